// The run driver: the run object with its members and ownership, the reset
// of the process state between runs, and the loading chain that takes a
// run from its settings to a ready probability model.

#include "qelKestrum.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <system_error>


#include "mycfsqp.h"
#include "qelArithNode.h"
#include "qelCNL.h"
#include "qelCenteredUniform.h"
#include "qelCfsqp.h"
#include "qelDisplay.h"
#include "qelDrawsFromFile.h"
#include "qelErrMiscError.h"
#include "qelGeneratedFileHeader.h"
#include "qelErrNullPointer.h"
#include "qelFastKestrum.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelGEV.h"
#include "qelHalton.h"
#include "qelHessTrain.h"
#include "qelLikelihood.h"
#include "qelLineReader.h"
#include "qelMaxLikeProblem.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNL.h"
#include "qelNormalWichura.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelPartialOutputFile.h"
#include "qelProbaGevModel.h"
#include "qelProbaGevPanelModel.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "qelProbaOrdinalLogit.h"
#include "qelProbaPanelModel.h"
#include "qelProbaProbitModel.h"
#include "qelRandomNumberGenerator.h"
#include "qelRunFiles.h"
#include "qelSample.h"
#include "qelScaledProblem.h"
#include "qelSampleEnuGetIndices.h"
#include "qelSimBasedMaxLikeOptimization.h"
#include "qelThreadCapacity.h"
#include "qelUniform.h"
#include "qelUnixUniform.h"
#include "qelUtility.h"
#include "qelValueVariables.h"
#include "qelWrittenModel.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trNonLinearAlgo.h"

namespace {

// The binary sample files of the runs under way. A run normally removes
// its file when the sample is destroyed; a run that ends the process from
// inside (a fatal message ends it with exit) never destroys its sample, so
// the files still listed when this list is destroyed at the end of the
// process are removed then.
class qelRunDataFiles {
 public:
  ~qelRunDataFiles() {
    for (const qelString& name : names) {
      std::remove(name.c_str());
    }
  }
  std::set<qelString> names;
};

qelRunDataFiles& runDataFiles() {
  static qelRunDataFiles files;
  return files;
}

}  // namespace

qelKestrum::qelKestrum()
    : runMode(0),
      userFunction(NULL),
      normalGenerator(NULL),
      rectangularGenerator(NULL),
      uniformSource(NULL),
      gevModel(NULL),
      sample(NULL),
      utility(NULL),
      probaModel(NULL),
      probaPanelModel(NULL),
      likelihood(NULL),
      minimizedFunction(NULL),
      dimension(0),
      bounds(NULL),
      algorithm(NULL),
      problem(NULL),
      simulatedProblem(NULL),
      varCovarMatrix(NULL),
      robustVarCovarMatrix(NULL),
      dataArray(NULL),
      nbrRows(0),
      nbrColumns(0),
      gevModelOwned(qelFALSE) {}

qelKestrum::~qelKestrum() {
  delete normalGenerator;
  normalGenerator = NULL;
  delete rectangularGenerator;
  rectangularGenerator = NULL;
  delete uniformSource;
  uniformSource = NULL;
  hessTrainShiftSource.reset();
  if (gevModelOwned) {
    delete gevModel;
  }
  gevModel = NULL;
  delete utility;
  utility = NULL;
  delete probaModel;
  probaModel = NULL;
  delete sample;
  sample = NULL;
  if (!binaryDataFile.empty()) {
    // The sample's store has removed its file.
    runDataFiles().names.erase(binaryDataFile);
  }
  delete probaPanelModel;
  probaPanelModel = NULL;
  delete likelihood;
  likelihood = NULL;
  if (minimizedFunction != userFunction) {
    delete minimizedFunction;
  }
  minimizedFunction = NULL;
  delete bounds;
  bounds = NULL;
  delete algorithm;
  algorithm = NULL;
  delete problem;
  problem = NULL;
  delete simulatedProblem;
  simulatedProblem = NULL;
  delete varCovarMatrix;
  varCovarMatrix = NULL;
  delete robustVarCovarMatrix;
  robustVarCovarMatrix = NULL;
}

void qelKestrum::resetProcessState() {
  // "parameters.out" waits for the run's input names (see openSettingsLog).
  qelParameters::the()->holdFirstReadLog();
  qelParameters::the()->resetProcessState();
  qelFileNames::the()->resetProcessState();
  // A channel not yet created starts at its defaults; creating it here
  // would open the log file before the front end has named the model.
  if (qelDisplay::exists()) {
    qelDisplay::the()->resetProcessState();
  }
  qelModelSpec::resetProcessState();
  qelValueVariables::the()->reset();
  resetCfsqpRunState();
}

void qelKestrum::externalData(float** data, unsigned long rows,
                              unsigned long cols,
                              std::vector<qelString> columnNames) {
  dataArray = data;
  nbrRows = rows;
  nbrColumns = cols;
  headers = columnNames;
}

// ---------------------------------------------------------------------
// The loading chain.

void qelKestrum::loadModelAndSample(qelError*& err) {
  openSettingsLog();
  readParameterFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  checkOutputFiles(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Reported once, by the caller.
  refuseSettingsOfGeneratedEstimator(err);
  if (err != NULL) return;
  initLogFiles(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  sample = new qelSample();
  binaryDataFile = sample->getDataFileName();
  if (!binaryDataFile.empty()) {
    std::error_code ec;
    std::filesystem::path where =
        std::filesystem::absolute(binaryDataFile, ec);
    if (!ec) binaryDataFile = where.string();
    runDataFiles().names.insert(binaryDataFile);
  }
  qelModelSpec* spec = qelModelSpec::the();
  // The backups written during the iterations use the same writer as the
  // debug copy and the result file.
  spec->setSpecFileWriter([](const qelString& fileName, qelError*& e) {
    qelModelSpec::the()->writeSpecFile(fileName, e);
  });

  if (dataArray != NULL) {
    // The table's shape is checked before anything is read from it.
    bool nullRow = false;
    for (unsigned long r = 0; r < nbrRows && !nullRow; ++r) {
      nullRow = (dataArray[r] == NULL);
    }
    if (nbrRows == 0 || nbrColumns == 0 || headers.size() != nbrColumns ||
        nullRow) {
      std::ostringstream str;
      str << "The data table has " << nbrRows << " rows, " << nbrColumns
          << " columns and " << headers.size()
          << " column names" << (nullRow ? ", and a missing row" : "")
          << ": it needs at least one row, one column and one name per "
             "column";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
    sample->externalDataStructure(dataArray, nbrRows,
                                  static_cast<unsigned int>(nbrColumns));
    spec->setDataHeader(headers);
  } else {
    checkSampleFiles(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    readDataHeaders(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  if (userFunction != NULL) {
    userFunction->setSample(sample);
  }
  readModelSpecification(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (runMode != 0 && spec->utilDerivativesAvailableFromUser()) {
    err = new qelErrMiscError(
        "When kestrum is not used in normal mode, please do not include "
        "user-defined derivatives. Please remove the section [Derivatives] "
        "and start again.");
    WARNING(err->describe());
    return;
  }
  // The loading steps in their order; the first that fails stops the chain
  // with its error reported.
  using Step = void (qelKestrum::*)(qelError*&);
  auto runSteps = [this](std::initializer_list<Step> steps, qelError*& e) {
    for (Step step : steps) {
      (this->*step)(e);
      if (e != NULL) {
        WARNING(e->describe());
        return false;
      }
    }
    return true;
  };
  if (!runSteps({&qelKestrum::initRandomNumberGenerators,
                 &qelKestrum::readSummaryParameters,
                 &qelKestrum::defineGevModel,
                 &qelKestrum::checkBetaParameters},
                err)) {
    return;
  }
  // Before the sample is read, so that a refused model costs no pass over
  // the data; reported once, by the caller.
  checkModelOfGeneratedEstimator(err);
  if (err != NULL) return;
  runSteps({&qelKestrum::readSampleFiles, &qelKestrum::scaleUtilityFunctions,
            &qelKestrum::initProbaModel},
           err);
}

// ---------------------------------------------------------------------
// The generated estimator: what its writer refuses, and the model that a
// compiled one was written from.

namespace {

// The .par file and the setting, for the messages: "gevNumberOfThreads =
// 0 in default.par".
qelString settingText(const char* name, long value) {
  std::ostringstream str;
  str << name << " = " << value << " in "
      << qelFileNames::the()->getParFile();
  return str.str();
}

// The range of thread counts that this machine can run: "1 to 96332".
qelString threadRange(long most) {
  std::ostringstream str;
  str << "1 to " << most;
  return str.str();
}

// A source starts gevNumberOfThreads - 1 threads on every pass (the
// calling thread takes the first slice of the sample): a count below 1,
// beyond the system's limits or beyond what can actually be started at
// once is refused, naming the setting, its file and the range.
void refuseThreadCount(qelError*& err) {
  const long threads = qelParameters::the()->getgevNumberOfThreads();
  const long limit = qelThreadCapacity::systemLimit();
  std::ostringstream str;
  if (threads < 1) {
    str << settingText("gevNumberOfThreads", threads)
        << ": the generated estimator runs on at least one thread. Set "
           "gevNumberOfThreads to a count from "
        << (limit > 0 ? threadRange(limit) : qelString("1 up"));
  } else if (limit > 0 && threads > limit) {
    str << settingText("gevNumberOfThreads", threads)
        << ": this system lets a process run at most " << limit
        << " threads (the smallest of the kernel's threads-max, the user's "
           "process limit and the control group's pids.max). Set "
           "gevNumberOfThreads to a count from "
        << threadRange(limit);
  } else {
    const long started = qelThreadCapacity::startTogether(threads - 1);
    if (started == threads - 1) return;
    str << settingText("gevNumberOfThreads", threads)
        << ": only " << started + 1
        << " threads could run at once on this machine. Set "
           "gevNumberOfThreads to a count from "
        << threadRange(started + 1);
  }
  err = new qelErrMiscError(str.str());
}

}  // namespace

void qelKestrum::refuseSettingsOfGeneratedEstimator(qelError*& err) {
  if (runMode == 0) return;
  if (qelParameters::the()->getgevStoreDataOnFile() != 0) {
    err = new qelErrMiscError(
        settingText("gevStoreDataOnFile", 1) +
        ": the generated estimator reads the sample from memory only. Set "
        "gevStoreDataOnFile = 0");
    return;
  }
  if (runMode == 1) refuseThreadCount(err);
}

namespace {

// The first uniform random coefficient below `node`, NULL when none.
const qelArithNode* uniformCoefficientIn(const qelArithNode* node) {
  if (node == NULL) return NULL;
  if (node->getOperatorType() == qelArithNode::UNIF_RANDOM_OP) return node;
  for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
    const qelArithNode* found = uniformCoefficientIn(node->getOperand(k));
    if (found != NULL) return found;
  }
  return NULL;
}

// The source writes the generalized utilities as C++ expressions, which a
// uniform random coefficient has none of; in [Utilities] it has.
void refuseUniformInGeneralizedUtilities(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<unsigned long> ids;
  for (unsigned long i = 0; i < spec->getNbrAlternatives(); ++i) {
    ids.push_back(spec->getAltId(i, err));
    if (err != NULL) return;
  }
  // The first in the order of the model file's ids.
  std::sort(ids.begin(), ids.end());
  for (const unsigned long id : ids) {
    const qelArithNode* uniform =
        uniformCoefficientIn(spec->getNonLinearUtilExpr(id, err));
    if (err != NULL) return;
    if (uniform == NULL) continue;
    qelString written = uniform->getOperatorName();
    while (!written.empty() && written.back() == ' ') written.pop_back();
    std::ostringstream str;
    str << "The generated estimator does not write the uniform random "
           "coefficient "
        << written << " of the generalized utility of alternative " << id
        << spec->entryPlace(spec->getGeneralizedUtilityLine(id))
        << ": it takes uniform random coefficients in [Utilities] only. "
           "Write the term in the [Utilities] entry of alternative "
        << id << ", or estimate the model with kestrum";
    err = new qelErrMiscError(str.str());
    return;
  }
}

}  // namespace

void qelKestrum::checkModelOfGeneratedEstimator(qelError*& err) {
  if (runMode == 1) {
    refuseUniformInGeneralizedUtilities(err);
    return;
  }
  if (runMode != 2 || userFunction == NULL) return;
  const qelWrittenModel written(userFunction->getWrittenModel());
  if (written.isEmpty()) return;
  const qelWrittenModel now = qelWrittenModel::of(*qelModelSpec::the(), err);
  if (err != NULL) return;
  const qelString differences = written.differencesFrom(now);
  if (differences.empty()) return;
  // A new source takes a numbered name beside an earlier one.
  const qelString model = qelFileNames::the()->getModelName();
  err = new qelErrMiscError(
      "The model file " + qelFileNames::the()->getModFile() +
      " differs from the model that this estimator was written from:\n" +
      differences +
      "Write the estimator's source again from this model file (with a "
      "program that calls fastKestrum(NULL) before estimate) and compile "
      "the file that the writer says it has created (" + model +
      ".cc, or a numbered name such as " + model + "~1.cc when " + model +
      ".cc exists), or run it on the model file it was written from");
}

// ---------------------------------------------------------------------
// Parameters file and message levels.

void qelKestrum::openSettingsLog() {
  // The front end has named the model and the data files: the log of the
  // settings is written unless it is one of those files, which the check of
  // the outputs then refuses.
  qelParameters* settings = qelParameters::the();
  const qelString role =
      qelFileNames::the()->inputRoleOf(settings->getFirstReadLogPath());
  if (!role.empty()) {
    WARNING("The log of the settings " << settings->getFirstReadLogPath()
            << " is " << role
            << " of this run: it is left as it is and the settings are not "
               "logged");
  }
  settings->releaseFirstReadLog(role.empty() ? qelTRUE : qelFALSE);
}

void qelKestrum::readParameterFile(qelError*& err) {
  const qelString parFile = qelFileNames::the()->getParFile();
  qelParameters* settings = qelParameters::the();
  qelFileExists exists;
  if (exists(parFile)) {
    DEBUG_MESSAGE("Read " << parFile);
    settings->readParameterFile(parFile);
  } else if (qelFileExists::isNameTaken(parFile)) {
    // Something stands under that name but cannot be read: it is neither
    // read nor replaced.
    err = new qelErrMiscError("The parameters file " + parFile +
                              " exists but cannot be read");
    WARNING(err->describe());
    return;
  } else {
    GENERAL_MESSAGE("File " << parFile
                            << " does not exist. Default values will be used");
    settings->generateMinimumParameterFile(parFile);
    if (exists(parFile)) {
      GENERAL_MESSAGE("A file " << parFile << " has been created");
    } else {
      WARNING("The parameters file " << parFile << " could not be created");
    }
  }
  const qelString stopFile = settings->getgevStopFileName();
  if (exists(stopFile)) {
    err = new qelErrMiscError("Please remove the file " + stopFile +
                              " or change the parameter gevStopFileName");
    WARNING(err->describe());
    return;
  }
  // An unknown gevAlgo is refused where the optimiser is built
  // (initAlgorithm): a simulation builds none and runs whatever it says.
  if (!qelCfsqp::isAvailable() && settings->getgevAlgo() == "CFSQP") {
    err = new qelErrMiscError(
        "Algorithm CFSQP is not available. Please change parameter gevAlgo "
        "in " +
        parFile);
    WARNING(err->describe());
    return;
  }
}

void qelKestrum::checkOutputFiles(qelError*& err) {
  qelRunFiles::checkOutputsAreNotInputs(dataArray == NULL ? qelTRUE : qelFALSE,
                                        err);
}

namespace {

// Message level chosen by a print-level setting: 1, 2, 3 give general,
// detailed, debug; false for any other value, which leaves the level.
bool levelOfSetting(long value, qelImportance& level) {
  switch (value) {
    case 1:
      level = qelImportance(qelImportance::qelGENERAL);
      return true;
    case 2:
      level = qelImportance(qelImportance::qelDETAILED);
      return true;
    case 3:
      level = qelImportance(qelImportance::qelDEBUG);
      return true;
    default:
      return false;
  }
}

}  // namespace

void qelKestrum::initLogFiles(qelError*& /*err*/) {
  specDebugFile = qelFileNames::the()->getSpecDebug();
  qelParameters* settings = qelParameters::the();
  qelImportance level(qelImportance::qelDEBUG);
  if (levelOfSetting(settings->getgevScreenPrintLevel(), level)) {
    qelDisplay::the()->setScreenImportanceLevel(level);
  }
  if (levelOfSetting(settings->getgevLogFilePrintLevel(), level)) {
    qelDisplay::the()->setLogImportanceLevel(level);
  }
}

// ---------------------------------------------------------------------
// Sample files and data headers.

namespace {

// Why a data file that is not there to be read is missing, when something
// stands under its name: "d is a directory, not a file"; empty when
// nothing does.
qelString whyMissing(const qelString& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(name, ec))) return qelString();
  const fs::file_status target = fs::status(name, ec);
  if (!fs::exists(target)) {
    return name + " is a symbolic link to a file that does not exist";
  }
  if (fs::is_directory(target)) return name + " is a directory, not a file";
  if (!fs::is_regular_file(target)) return name + " is not a regular file";
  return name + " exists but cannot be read";
}

// What is wrong with the first line of a data file that the check
// refuses: its file holds nothing, or no line end.
qelString firstLineFault(const qelLineReader& lines, bool gotLine) {
  if (lines.failed()) return ": the file cannot be read";
  if (!gotLine) {
    return ": the file is empty. A data file starts with a line of column "
           "names, ended by a line end, followed by one line per "
           "observation";
  }
  return ": its first line, which names the columns, has no line end, so "
         "the file holds no data row. End that line and add one line per "
         "observation";
}

}  // namespace

void qelKestrum::checkSampleFiles(qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  const unsigned short n = names->getNbrSampleFiles();
  std::vector<long> firstLineLength(n, 0);
  std::vector<qelString> missing;
  std::vector<qelString> reasons;
  qelFileExists exists;
  for (unsigned short i = 0; i < n; ++i) {
    const qelString name = names->getSamFile(i, err);
    if (!exists(name)) {
      missing.push_back(name);
      const qelString why = whyMissing(name);
      if (!why.empty()) reasons.push_back(why);
      continue;
    }
    // Only the first line is read, with the line reader of the sample
    // (a line ends at "\n", "\r\n" or a lone "\r"): the check costs
    // nothing per data row and agrees with the reader on the header.
    std::ifstream in(name.c_str(), std::ios::binary);
    qelLineReader lines(in);
    const char* begin = NULL;
    const char* end = NULL;
    const bool gotLine = in.is_open() && lines.nextLine(begin, end);
    if (!in.is_open() || !gotLine || !lines.lineEnded()) {
      err = new qelErrMiscError(
          "Error in reading " + name +
          (in.is_open() ? firstLineFault(lines, gotLine)
                        : qelString(": the file cannot be opened")));
      WARNING(err->describe());
      return;
    }
    firstLineLength[i] = static_cast<long>(end - begin);
  }
  if (!missing.empty()) {
    std::ostringstream str;
    if (missing.size() == 1) {
      str << "File " << missing[0] << " is missing";
      if (!reasons.empty()) str << ": " << reasons[0];
      str << std::endl;
    } else {
      str << "The following files are missing: ";
      for (const qelString& m : missing) {
        str << "[" << m << "]";
      }
      for (const qelString& r : reasons) {
        str << "; " << r;
      }
    }
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  const long bufferSize = qelParameters::the()->getgevBufferSize();
  std::ostringstream str;
  bool tooLong = false;
  for (unsigned short i = 0; i < n; ++i) {
    const qelString name = names->getSamFile(i, err);
    if (firstLineLength[i] >= bufferSize) {
      tooLong = true;
      str << "First line of " << name << " contains " << firstLineLength[i]
          << " chars." << std::endl;
      str << "     Increase the value of parameters gevBufferSize in "
          << names->getParFile() << " (currently " << bufferSize << ")"
          << std::endl;
    }
  }
  if (tooLong) {
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

void qelKestrum::readDataHeaders(qelError*& err) {
  qelModelSpec::the()->readDataHeader(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

// ---------------------------------------------------------------------
// Model specification.

void qelKestrum::readModelSpecification(qelError*& err) {
  const qelString modFile = qelFileNames::the()->getModFile();
  DETAILED_MESSAGE("Read file " << modFile);
  qelFileExists exists;
  if (!exists(modFile)) {
    err = new qelErrMiscError("File " + modFile + " does not exist" +
                              qelFileNames::the()->modelNameHint());
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  spec->readFile(modFile, err);
  if (err != NULL) {
    DEBUG_MESSAGE(err->describe());
    return;
  }
  // The data headers were read first: a name that neither the data nor
  // the model file defines is refused before any row is read.
  spec->checkNamesOfEvaluatedExpressions(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The debug copy serves only the user's inspection: a copy that cannot
  // be written is a warning, and the run goes on.
  spec->writeSpecFile(specDebugFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    delete err;
    err = NULL;
  }
  if (spec->isSimpleMnlModel() &&
      qelParameters::the()->getBTRForceExactHessianIfMnl() != 0) {
    qelParameters::the()->setBTRExactHessian(1);
  }
}

// ---------------------------------------------------------------------
// Draw generators.

void qelKestrum::initRandomNumberGenerators(qelError*& err) {
  qelParameters* settings = qelParameters::the();
  qelModelSpec* spec = qelModelSpec::the();
  if (settings->getgevReadDrawsFromFile() != 0) {
    normalGenerator = new qelDrawsFromFile(settings->getgevNormalDrawsFile(),
                                           NORMAL_DIST, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    rectangularGenerator = new qelDrawsFromFile(
        settings->getgevRectangularDrawsFile(), UNIF_DIST, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelFALSE;
    return;
  }
  const qelString distrib = settings->getgevRandomDistrib();
  if (distrib == "HALTON") {
    estimationResult.halton = qelTRUE;
    estimationResult.hessTrain = qelFALSE;
    const unsigned long n = spec->getNbrDrawAttributesPerObservation();
    DETAILED_MESSAGE("Prepare Halton draws for " << n << " random parameters");
    uniformSource = new qelHalton(static_cast<unsigned int>(n), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  } else if (distrib == "MLHS") {
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelTRUE;
    hessTrainShiftSource.reset(new qelUnixUniform(settings->getgevSeed()));
    uniformSource =
        new qelHessTrain(spec->getNumberOfDraws(), hessTrainShiftSource.get());
  } else if (distrib == "PSEUDO") {
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelFALSE;
    uniformSource = new qelUnixUniform(settings->getgevSeed());
  } else {
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelFALSE;
    const char* valid =
        "Valid entries are \"HALTON\", \"PSEUDO\" and \"MLHS\".";
    // A model that needs draws cannot go on without a generator.
    if (spec->isMixedLogit() && spec->getNumberOfDraws() > 0) {
      err = new qelErrMiscError("Unknown value \"" + distrib +
                                "\" of the parameter gevRandomDistrib. " +
                                valid);
      WARNING(err->describe());
      return;
    }
    WARNING("Unknown value of the parameter gevRandomDistrib");
    WARNING(valid);
    return;
  }
  qelNormalWichura* normal = new qelNormalWichura();
  normal->setUniform(uniformSource);
  normalGenerator = normal;
  qelCenteredUniform* rectangular = new qelCenteredUniform();
  rectangular->setUniform(uniformSource);
  rectangularGenerator = rectangular;
}

// ---------------------------------------------------------------------
// Summary parameters, GEV generating function, parameter-use check.

void qelKestrum::readSummaryParameters(qelError*& err) {
  qelModelSpec::the()->readSummaryParameters(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelKestrum::defineGevModel(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  DEBUG_MESSAGE("Model type=" << spec->modelTypeName());
  const qelBoolean simple = spec->isSimpleMnlModel();
  DEBUG_MESSAGE("Is is a simple MNL model: " << static_cast<int>(simple));
  if (!spec->isGEV() || spec->isMNL()) {
    return;
  }
  if (spec->isCNL()) {
    gevModel = new qelCNL();
    gevModelOwned = qelTRUE;
    return;
  }
  if (spec->isNL()) {
    gevModel = new qelNL(err);
    gevModelOwned = qelTRUE;
    if (err != NULL) {
      WARNING(err->describe());
    }
    return;
  }
  if (spec->isNetworkGEV()) {
    // The specification builds the network once and keeps it.
    gevModel = spec->getNetworkGevModel();
    gevModelOwned = qelFALSE;
    if (gevModel == NULL) {
      err = new qelErrMiscError("The network GEV model cannot be built");
      WARNING(err->describe());
    }
    return;
  }
  err = new qelErrMiscError("Unknown gev model");
}

void qelKestrum::checkBetaParameters(qelError*& err) {
  qelModelSpec::the()->checkAllBetaUsed(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

// ---------------------------------------------------------------------
// Sample reading.

void qelKestrum::readSampleFiles(qelError*& err) {
  DEBUG_MESSAGE("Read data file");
  if (runMode == 1) {
    return;
  }
  sample->readDataFile(normalGenerator, rectangularGenerator, err);
  for (qelRandomNumberGenerator* g : {normalGenerator, rectangularGenerator}) {
    if (err == NULL && g != NULL) g->closeDump(err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  // With aggregate observations, each aggregate is one observed choice.
  estimationResult.numberOfObservations =
      spec->isAggregateObserved() ? sample->getNumberOfAggregateObservations()
                                  : sample->getNumberOfObservations();
  estimationResult.numberOfIndividuals = sample->getNumberOfIndividuals();
  if (sample->getSampleSize() > 0) {
    estimationResult.cteLoglikelihood = sample->computeLogLikeWithCte(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  DETAILED_MESSAGE("Nbr of attributes: " << spec->getNbrAttributes());
  DETAILED_MESSAGE("Nbr of alternatives: " << spec->getNbrAlternatives());
  DETAILED_MESSAGE("Sample size: " << sample->getSampleSize());
  DETAILED_MESSAGE("Nbr of groups: " << sample->numberOfGroups());
  DETAILED_MESSAGE("Nbr of betas: " << spec->getNbrOrigBeta());
  if (spec->isMixedLogit()) {
    DETAILED_MESSAGE("Nbr of draws: " << spec->getNumberOfDraws());
  }
  if (sample->getSampleSize() == 0) {
    err = new qelErrMiscError("No data in the sample");
    WARNING(err->describe());
    return;
  }
  fixScalesWithoutObservations(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelKestrum::fixScalesWithoutObservations(qelError*& err) {
  // Only the data can tell: the scale of a group that no row has is
  // estimated from nothing (its gradient is 0), which is most often a
  // mistyped group number. Left free, it makes the Hessian singular and
  // takes every standard error with it.
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<long> unobserved;
  for (const auto& entry : spec->getScaleEntryLines()) {
    if (sample->hasGroup(entry.first)) continue;
    qelError* scaleErr = NULL;
    const qelBetaLikeParameter scale =
        spec->getScale(static_cast<unsigned long>(entry.first), scaleErr);
    const bool estimated = scaleErr == NULL && !scale.isFixed;
    delete scaleErr;
    std::ostringstream hint;
    if (estimated) {
      hint << ": " << scale.name << " is kept out of the estimation at its "
           << "starting value " << scale.defaultValue
           << ", as if it were fixed, so that the other parameters keep "
              "their standard errors. Correct the group number, or fix the "
              "scale";
      unobserved.push_back(entry.first);
    }
    WARNING("The scale of group " << entry.first << " declared"
                                  << spec->entryLocation(entry.second)
                                  << " is the scale of no observation: no "
                                     "row of the data has group "
                                  << entry.first << hint.str());
  }
  if (unobserved.empty()) return;
  spec->fixScales(unobserved, err);
  if (err != NULL) return;
  // The numbering was made again: the network GEV generating function is
  // the graph that the specification built on it (the former one is
  // gone). The nested and cross-nested ones read their parameters from
  // the specification when they compute.
  if (spec->isNetworkGEV() && !gevModelOwned) {
    gevModel = spec->getNetworkGevModel();
    if (gevModel == NULL) {
      err = new qelErrMiscError("The network GEV model cannot be built");
    }
  }
}

// ---------------------------------------------------------------------
// Utility and its automatic scaling.

void qelKestrum::scaleUtilityFunctions(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  utility = spec->getFullUtilityFunction(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return;
  }
  // In code-generation mode the sample is empty: nothing to scale.
  if (runMode == 1 ||
      qelParameters::the()->getgevAutomaticScalingOfLinearUtility() == 0 ||
      !utility->isLinearUtilitiesSection()) {
    return;
  }
  // A user-defined function reads the attributes as they are in the data
  // and holds its fixed coefficients as written: scaled attributes would
  // change its model.
  if (runMode == 2) {
    WARNING("Automatic scaling of the linear utility is not applied to a "
            "user-defined function");
    return;
  }
  qelVariables* levels = sample->getLevelOfMagnitude(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->identifyScales(levels, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  sample->scaleAttributes(spec->getAttributesScale(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->automaticScaling = qelTRUE;
  spec->scaleBetaParameters();
}

// ---------------------------------------------------------------------
// Probability model.

void qelKestrum::initProbaModel(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->isMixedLogit()) {
    const unsigned long draws = spec->getNumberOfDraws();
    const long lowDraws = qelParameters::the()->getgevWarningLowDraws();
    if (lowDraws > 0 && draws < static_cast<unsigned long>(lowDraws)) {
      const qelString rule(37, '*');
      WARNING(rule);
      WARNING("* The number of draws is low: " << draws);
      WARNING(rule);
    }
  }
  if (utility == NULL) {
    utility = spec->getFullUtilityFunction(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  if (spec->isPanelData()) {
    if (spec->isBP()) {
      err = new qelErrMiscError("No panel data with binary probit... Sorry.");
      WARNING(err->describe());
      return;
    }
    if (spec->isOL()) {
      err = new qelErrMiscError("No panel data with ordinal logit... Sorry.");
      WARNING(err->describe());
      return;
    }
    initPanelProbaModel(err);
    if (err != NULL) {
      return;
    }
  } else if (spec->isBP()) {
    probaModel = new qelProbaProbitModel(utility);
  } else if (spec->isOL()) {
    probaModel = new qelProbaOrdinalLogit(utility);
  } else if (spec->isMNL()) {
    probaModel = new qelProbaMnlModel(utility);
  } else {
    if (gevModel == NULL) {
      err = new qelErrNullPointer("qelGEV");
      WARNING(err->describe());
      return;
    }
    probaModel = new qelProbaGevModel(gevModel, utility);
  }
  writeModelDebugFile();
}

void qelKestrum::initPanelProbaModel(qelError*& err) {
  if (qelModelSpec::the()->isMNL()) {
    probaPanelModel = new qelProbaMnlPanelModel(utility);
    return;
  }
  if (gevModel == NULL) {
    err = new qelErrNullPointer("qelGEV");
    WARNING(err->describe());
    return;
  }
  probaPanelModel = new qelProbaGevPanelModel(gevModel, utility);
}

void qelKestrum::writeModelDebugFile() {
  const qelString name = qelFileNames::the()->getModelDebug();
  std::ofstream out(name.c_str(), std::ios::out | std::ios::trunc);
  if (out.is_open()) {
    out << *qelModelSpec::the();
  }
  qelCloseDebugFile(out, name, "model description");
}

// ---------------------------------------------------------------------
// Likelihood function.

namespace {

// Writes the generated estimator's source, headed by its comment lines,
// under a temporary name in the folder of `ccFile`, and gives it that name
// once it is whole: a model that the writer refuses half-way, or a write
// that fails, leaves no file behind, and no file of the user is touched.
void writeEstimatorSource(trFunction* function, const qelString& ccFile,
                          qelError*& err) {
  qelPartialOutputFile source(ccFile);
  std::ofstream out;
  if (!source.open(out)) {
    const qelString taken = source.describeTakenName("The estimator's source");
    err = new qelErrMiscError(taken.empty() ? "Cannot create the file " + ccFile
                                            : taken);
    return;
  }
  out << "// File name: " << ccFile << std::endl;
  qelWriteGeneratedFileHeader(out);
  function->generateCppCode(out, err);
  if (err != NULL) return;
  source.complete(out, err);
}

}  // namespace

qelBoolean qelKestrum::initLikelihoodFunction(qelError*& err) {
  likelihood = new qelLikelihood(probaModel, probaPanelModel, sample, err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  if (runMode == 1) {
    if (!qelModelSpec::the()->isMNL()) {
      err = new qelErrMiscError(
          "fastkestrum can only be used with MNL specifications. Sorry.");
      WARNING(err->describe());
      return qelFALSE;
    }
    minimizedFunction = new qelMinimizedFunction(likelihood);
    const qelString ccFile = qelFileNames::the()->getCcCode(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    writeEstimatorSource(minimizedFunction, ccFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    GENERAL_MESSAGE("File " << ccFile << " has been created");
    const qelString first = qelFileNames::the()->getModelName() + ".cc";
    if (ccFile != first) {
      // The source of an earlier run is kept: the new one, which a build of
      // the first would miss, has a numbered name.
      GENERAL_MESSAGE("The estimator is built from " << ccFile << ": "
                      << first << " exists and is kept as it was");
    }
    return qelFALSE;
  }
  if (runMode == 2) {
    DEBUG_MESSAGE("WE USE USER DEFINED FUNCTION");
    minimizedFunction = userFunction;
    if (minimizedFunction == NULL) {
      err = new qelErrNullPointer("trFunction");
      WARNING(err->describe());
      return qelFALSE;
    }
  } else {
    DEBUG_MESSAGE("Original kestrum function");
    minimizedFunction = new qelMinimizedFunction(likelihood);
  }
  dimension = minimizedFunction->getDimension(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  DETAILED_MESSAGE("Dimension of the optimisation problem = " << dimension);
  return qelTRUE;
}
