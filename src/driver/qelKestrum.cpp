// The run driver: the run object with its members and ownership, the reset
// of the process state between runs, the loading chain that takes a run
// from its settings to a ready probability model, and its first steps:
// the parameters file, the check of the outputs and the message levels.
// The other steps of the chain are in qelKestrumSample.cpp and
// qelKestrumModel.cpp; the generated estimator's in
// qelKestrumGeneratedEstimator.cpp.

#include "qelKestrum.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <sstream>
#include <system_error>

#include "mycfsqp.h"
#include "qelCfsqp.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFastKestrum.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelGEV.h"
#include "qelLikelihood.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "qelProbaModel.h"
#include "qelProbaPanelModel.h"
#include "qelRandomNumberGenerator.h"
#include "qelReportedPointMove.h"
#include "qelRunFiles.h"
#include "qelSample.h"
#include "qelSampleEnuGetIndices.h"
#include "qelScaledProblem.h"
#include "qelSimBasedMaxLikeOptimization.h"
#include "qelUniform.h"
#include "qelUnixUniform.h"
#include "qelUtility.h"
#include "qelValueVariables.h"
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
  // A channel not yet created starts at its defaults; creating it here
  // would open the log file before the front end has named the model.
  if (qelDisplay::exists()) {
    qelDisplay::the()->resetProcessState();
  }
  // The store is released under the input names of the run that used it:
  // the messages of its release do not make the channel compare its log
  // with the names of the reset, which the front end replaces next.
  qelModelSpec::resetProcessState();
  qelFileNames::the()->resetProcessState();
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
  // the data; reported once, by the caller. The writer's refusals of the
  // settings come here too, after those of the model.
  checkModelOfGeneratedEstimator(err);
  if (err != NULL) return;
  runSteps({&qelKestrum::readSampleFiles, &qelKestrum::scaleUtilityFunctions,
            &qelKestrum::checkMissingCells,
            &qelKestrum::initProbaModel},
           err);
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

