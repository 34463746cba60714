/*
 * Hands out, from one shared object, the names of the files a run reads and writes, most of them
 * built from the model name. An input name falls back on the default model when the model's own
 * file cannot be opened; a numbered output name gets "~1", "~2" and so on while the name is taken.
 * Such a name is settled at its first successful request and kept, a flag telling whether the
 * search is still pending, so later callers get the same name even once the file exists. The
 * searches create nothing: a name is occupied only when the caller makes the file.
 */
#include "qelFileNames.h"

#include <cassert>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileExists.h"
#include "qelParameters.h"

namespace {
// Highest number tried after "~". The plain name comes first, so 9999 allows 10000 files of one
// kind and 99 allows 100.
const unsigned short outputNumberLimit = 9999;
const unsigned short zhengNumberLimit = 99;
}  // namespace

qelFileNames* qelFileNames::the() {
  // The pointer is still null while the constructor runs: anything called from there that comes
  // back to the() would start building another object.
  static qelFileNames* singleInstance = NULL;
  if (singleInstance == NULL) {
    singleInstance = new qelFileNames();
    assert(singleInstance != NULL);
  }
  return singleInstance;
}

qelFileNames::qelFileNames()
    : modelName("default"),
      defaultModelName("default"),
      firstCcCode(qelTRUE),
      firstPar(qelTRUE),
      firstMod(qelTRUE),
      firstNormalDrawLog(qelTRUE),
      firstUnifDrawLog(qelTRUE),
      firstSta(qelTRUE),
      firstRep(qelTRUE),
      firstALogit(qelTRUE),
      firstHtml(qelTRUE),
      firstLatex(qelTRUE),
      firstEnu(qelTRUE),
      firstRes(qelTRUE),
      firstGnuplot(qelTRUE),
      firstLog(qelTRUE),
      firstBck(qelTRUE),
      firstZhengLatex(qelTRUE),
      firstZheng(qelTRUE),
      firstUtilList(qelTRUE),
      inputsVersion(0) {
  // No message may be issued here: the message channel is possibly being
  // created right now and asks this registry for the log file name.
  takeDirectorySettings();
}

qelFileNames::~qelFileNames() {}

// "." becomes the empty string and one trailing slash is dropped: "data/" gives "data".
qelString qelFileNames::trimDirectory(const qelString& value) {
  if (value == ".") {
    return qelString();
  }
  qelString result = value;
  if (!result.empty() && result[result.size() - 1] == '/') {
    result.erase(result.size() - 1);
  }
  return result;
}

// These are copies: a directory changed in the settings later is seen here only after
// resetProcessState. When both are reset, the settings have to go first.
void qelFileNames::takeDirectorySettings() {
  qelParameters* settings = qelParameters::the();
  inputDirectory = trimDirectory(settings->getgevInputDirectory());
  outputDirectory = trimDirectory(settings->getgevOutputDirectory());
  workingDirectory = trimDirectory(settings->getgevWorkingDirectory());
}

void qelFileNames::resetProcessState() {
  // The log file keeps its name: the message channel has it open.
  modelName = defaultModelName;
  samFiles.clear();
  normalDrawsFile.clear();
  unifDrawsFile.clear();
  // Each name here has its flag in the list below. The flag is what forces a new search; a kept
  // name whose flag is left out would come back unchanged after the reset.
  qelString* kept[] = {&ccCodeFile, &parFile, &modFile, &normalDrawLogFile,
                       &unifDrawLogFile, &staFile, &repFile, &aLogitFile,
                       &htmlFile, &latexFile, &enuFile, &resFile,
                       &gnuplotFile, &bckFile, &zhengFosgerauLatexFile,
                       &zhengFosgerauFile, &utilListFile};
  for (qelString* name : kept) {
    name->clear();
  }
  qelBoolean* flags[] = {&firstCcCode, &firstPar, &firstMod,
                         &firstNormalDrawLog, &firstUnifDrawLog, &firstSta,
                         &firstRep, &firstALogit, &firstHtml, &firstLatex,
                         &firstEnu, &firstRes, &firstGnuplot, &firstBck,
                         &firstZhengLatex, &firstZheng, &firstUtilList};
  for (qelBoolean* flag : flags) {
    *flag = qelTRUE;
  }
  // Counted up rather than set to zero, so a version remembered from before the reset does not
  // match.
  ++inputsVersion;
  takeDirectorySettings();
}

// ---------------------------------------------------------------------------
// Model name and input files

qelString qelFileNames::getModelName() { return modelName; }

// The pending flags are not touched: a name already settled stays with the former model. Set the
// model before the first getter that should use it.
void qelFileNames::setModelName(const qelString& name) {
  modelName = name;
  ++inputsVersion;
}

// The silent counterpart of getInputFile, fit for const queries. With model "logit" and ".mod" it
// gives logit.mod if that opens as a regular file, otherwise default.mod, without checking that
// the latter is there.
qelString qelFileNames::resolveInputFile(const qelString& extension) const {
  const qelString name = modelName + extension;
  if (modelName == defaultModelName || qelFileExists()(name)) {
    return name;
  }
  return defaultModelName + extension;
}

qelString qelFileNames::modelNameHint() const {
  const qelString extension = ".mod";
  qelFileExists exists;
  // The size test comes first: it keeps the subtraction from wrapping around, and a name that is
  // just ".mod" has no stem to suggest.
  if (modelName.size() <= extension.size() ||
      modelName.compare(modelName.size() - extension.size(), extension.size(),
                        extension) != 0 ||
      !exists(modelName) || exists(modelName + extension)) {
    return qelString();
  }
  const qelString stem = modelName.substr(0, modelName.size() - extension.size());
  return ". The model name " + modelName +
         " already ends with \".mod\": the model file is the model name "
         "followed by \".mod\", so give the model name without it: " +
         stem;
}

qelString qelFileNames::getInputFile(qelString extension) {
  qelFileExists exists;
  qelString name = modelName + extension;
  if (exists(name)) {
    return name;
  }
  // Taken but not readable covers a directory, a dangling link or a file without read permission.
  if (qelFileExists::isNameTaken(name)) {
    WARNING(name << " exists but cannot be read as a file");
  }
  // The default model has nothing to fall back on, so the name is returned although it cannot be
  // opened; the caller must be ready for that.
  if (modelName == defaultModelName) {
    return name;
  }
  GENERAL_MESSAGE(name << " does not exist" << modelNameHint());
  name = resolveInputFile(extension);
  GENERAL_MESSAGE("Trying " << name << " instead");
  if (!exists(name) && qelFileExists::isNameTaken(name)) {
    WARNING(name << " exists but cannot be read as a file");
  }
  return name;
}

// The name is settled even when no file was found, so the messages of getInputFile appear once and
// a file created later does not change the answer.
qelString qelFileNames::keptInputName(const char* extension, qelString& kept,
                                      qelBoolean& pending) {
  if (pending) {
    kept = getInputFile(extension);
    pending = qelFALSE;
  }
  return kept;
}

qelString qelFileNames::getParFile() {
  return keptInputName(".par", parFile, firstPar);
}

qelString qelFileNames::getModFile() {
  return keptInputName(".mod", modFile, firstMod);
}

// ---------------------------------------------------------------------------
// Output names

qelString qelFileNames::freeNumberedName(const qelString& stem,
                                         const qelString& extension,
                                         unsigned short limit) {
  qelString candidate = stem + extension;
  // With logit.html and logit~1.html present the result is logit~2.html. The counter is wider than
  // the limit, so it can pass even the largest limit and end the loop. An empty result means that
  // every number is used up.
  for (unsigned long number = 1; qelFileExists::isNameTaken(candidate);
       ++number) {
    if (number > limit) {
      return qelString();
    }
    std::stringstream next;
    next << stem << "~" << number << extension;
    candidate = next.str();
  }
  return candidate;
}

qelString qelFileNames::firstFreeName(const qelString& stem,
                                      const qelString& extension,
                                      unsigned short limit, qelError*& err) {
  qelString candidate = freeNumberedName(stem, extension, limit);
  if (candidate.empty()) {
    std::stringstream text;
    text << stem;
    // The message names the last candidate tried, such as logit~9999.html, or the plain name when
    // the limit is 0.
    if (limit > 0) {
      text << "~" << limit;
    }
    text << extension << " exists. Too many files for model " << modelName
         << ". Please purge your files.";
    // The earlier error is released before it is replaced, so err must be null or point to an
    // object made with new.
    delete err;
    err = new qelErrMiscError(text.str());
    WARNING(err->describe());
  }
  return candidate;
}

// Nothing is kept here: once the caller has created the file, the next call gives the next number.
qelString qelFileNames::getOutputFile(qelString extension, qelError*& err) {
  return firstFreeName(modelName, extension, outputNumberLimit, err);
}

qelString qelFileNames::getOutputFileNoBackup(qelString extension) {
  return modelName + extension;
}

// Appends without looking for duplicates. If the list was read while empty, sample.dat is already
// in it and stays at index 0.
void qelFileNames::addSamFile(qelString name) {
  samFiles.push_back(name);
  ++inputsVersion;
}

qelString qelFileNames::keptName(const char* stemSuffix,
                                 const char* extension, unsigned short limit,
                                 qelBoolean reportAgain, qelString& kept,
                                 qelBoolean& pending, qelError*& err) {
  // An error from an earlier step stops the search: it is reported again, and the flag stays
  // pending.
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  // The flag is cleared only on success, so after a failure a later call with a null err searches
  // again.
  if (pending) {
    kept = firstFreeName(modelName + stemSuffix, extension, limit, err);
    if (err != NULL) {
      // The numbered outputs report the failure of their search once more,
      // as the caller of getOutputFile; the Zheng-Fosgerau reports do not.
      if (reportAgain) {
        WARNING(err->describe());
      }
      return qelString();
    }
    pending = qelFALSE;
  }
  return kept;
}

qelString qelFileNames::keptOutputName(const char* extension, qelString& kept,
                                       qelBoolean& pending, qelError*& err) {
  return keptName("", extension, outputNumberLimit, qelTRUE, kept, pending,
                  err);
}

// The suffix keeps these reports apart from the model's other outputs: logit_zheng.tex never
// competes with logit.tex.
qelString qelFileNames::keptZhengName(const char* extension, qelString& kept,
                                      qelBoolean& pending, qelError*& err) {
  return keptName("_zheng", extension, zhengNumberLimit, qelFALSE, kept,
                  pending, err);
}

qelString qelFileNames::getStaFile(qelError*& err) {
  return keptOutputName(".sta", staFile, firstSta, err);
}

qelString qelFileNames::getRepFile(qelError*& err) {
  return keptOutputName(".rep", repFile, firstRep, err);
}

qelString qelFileNames::getALogitFile(qelError*& err) {
  return keptOutputName(".F12", aLogitFile, firstALogit, err);
}

qelString qelFileNames::getHtmlFile(qelError*& err) {
  return keptOutputName(".html", htmlFile, firstHtml, err);
}

qelString qelFileNames::getLatexFile(qelError*& err) {
  return keptOutputName(".tex", latexFile, firstLatex, err);
}

qelString qelFileNames::getEnuFile(qelError*& err) {
  return keptOutputName(".enu", enuFile, firstEnu, err);
}

qelString qelFileNames::getResFile(qelError*& err) {
  return keptOutputName(".res", resFile, firstRes, err);
}

qelString qelFileNames::getBckFile(qelError*& err) {
  return keptOutputName(".bck", bckFile, firstBck, err);
}

qelString qelFileNames::getGnuplotFile(qelError*& err) {
  return keptOutputName(".gp", gnuplotFile, firstGnuplot, err);
}

qelString qelFileNames::getNormalDrawLogFile(qelError*& err) {
  return keptOutputName(".ndraws", normalDrawLogFile, firstNormalDrawLog,
                        err);
}

qelString qelFileNames::getUnifDrawLogFile(qelError*& err) {
  return keptOutputName(".udraws", unifDrawLogFile, firstUnifDrawLog, err);
}

qelString qelFileNames::getCcCode(qelError*& err) {
  return keptOutputName(".cc", ccCodeFile, firstCcCode, err);
}

qelString qelFileNames::getZhengFosgerauLatex(qelError*& err) {
  return keptZhengName(".tex", zhengFosgerauLatexFile, firstZhengLatex, err);
}

qelString qelFileNames::getZhengFosgerau(qelError*& err) {
  return keptZhengName(".enu", zhengFosgerauFile, firstZheng, err);
}

// The stem is "util" whatever the model, so models run in one directory share one series:
// util.lis, util~1.lis.
qelString qelFileNames::getUtilListFile(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  if (firstUtilList) {
    utilListFile = firstFreeName("util", ".lis", outputNumberLimit, err);
    if (err != NULL) {
      return qelString();
    }
    firstUtilList = qelFALSE;
  }
  return utilListFile;
}

// Never numbered: an existing log does not change the name. The absolute path is taken at this
// first call, so a later change of working directory does not move it; if it cannot be worked out,
// the relative name stands in.
qelString qelFileNames::getLogFile() {
  if (firstLog) {
    logFile = getOutputFileNoBackup(".log");
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::absolute(logFile, ec);
    logPath = ec ? logFile : where.string();
    firstLog = qelFALSE;
  }
  return logFile;
}

qelString qelFileNames::getLogPath() {
  // Called for its effect: it fills logPath on first use.
  getLogFile();
  return logPath;
}

qelString qelFileNames::getModelDebug() { return "model.debug"; }

qelString qelFileNames::getHessFile() { return "hess.lis"; }

// qelParameters spells out the same name for its own log instead of asking here; the two must
// agree.
qelString qelFileNames::getParamDebug() { return "parameters.out"; }

qelString qelFileNames::getSpecDebug() { return "__specFile.debug"; }

// ---------------------------------------------------------------------------
// Sample files

void qelFileNames::ensureSampleList() {
  // inputsVersion stays as it is: inputFiles() already reports sample.dat for an empty list, so
  // its answer does not change.
  if (samFiles.empty()) {
    samFiles.push_back("sample.dat");
  }
}

unsigned short qelFileNames::getNbrSampleFiles() {
  ensureSampleList();
  return static_cast<unsigned short>(samFiles.size());
}

qelString qelFileNames::getSamFile(unsigned short index, qelError*& err) {
  ensureSampleList();
  // The list has at least one entry by now, so size() - 1 below cannot wrap. With two files, index
  // 2 is refused as "numbered from 0 to 1".
  if (index >= samFiles.size()) {
    std::stringstream text;
    text << "Sample file #" << index << " does not exist. Only "
         << samFiles.size() << " files, numbered from 0 to "
         << samFiles.size() - 1;
    // The caller owns the error it passed in; it is replaced by this one.
    delete err;
    err = new qelErrMiscError(text.str());
    WARNING(err->describe());
    return qelString();
  }
  return samFiles[index];
}

// Compares the files, not the spelling: "./a.dat" matches "a.dat".
qelBoolean qelFileNames::isSampleFile(const qelString& name) const {
  for (const qelString& sample : samFiles) {
    if (qelFileExists::sameFile(name, sample)) {
      return qelTRUE;
    }
  }
  return qelFALSE;
}

std::vector<qelFileNames::qelInputFile> qelFileNames::inputFiles() const {
  std::vector<qelInputFile> files;
  // A name not yet settled is worked out silently and its flag left alone, so asking for the list
  // neither prints messages nor fixes a name.
  const qelString par = firstPar ? resolveInputFile(".par") : parFile;
  files.push_back({par, "the parameters file " + par});
  const qelString mod = firstMod ? resolveInputFile(".mod") : modFile;
  files.push_back({mod, "the model file " + mod});
  if (samFiles.empty()) {
    files.push_back({"sample.dat", "the data file sample.dat"});
  }
  for (const qelString& sample : samFiles) {
    files.push_back({sample, "the data file " + sample});
  }
  return files;
}

qelString qelFileNames::inputRoleOf(const qelString& name) const {
  return roleAmong(qelFileIdentity(name), inputFiles());
}

// The caller looks up the file once for all comparisons. The first match wins, in the order
// parameters, model, data; no match gives an empty string.
qelString qelFileNames::roleAmong(const qelFileIdentity& file,
                                  const std::vector<qelInputFile>& inputs) {
  for (const qelInputFile& input : inputs) {
    if (qelFileExists::sameFile(file, qelFileIdentity(input.name))) {
      return input.role;
    }
  }
  return qelString();
}

// Meant for comparison only. It does not move when a getter settles a name or when files appear on
// disk.
unsigned long qelFileNames::getInputsVersion() const { return inputsVersion; }

// ---------------------------------------------------------------------------
// Draws-file names

void qelFileNames::setNormalDrawsFile(qelString name) {
  normalDrawsFile = name;
}

void qelFileNames::setUnifDrawsFile(qelString name) { unifDrawsFile = name; }

// err is neither read nor set: an empty result is the only sign that no name was given.
qelString qelFileNames::getNormalDrawsFile(qelError*& /*err*/) {
  return normalDrawsFile;
}

qelString qelFileNames::getUnifDrawsFile(qelError*& /*err*/) {
  return unifDrawsFile;
}
