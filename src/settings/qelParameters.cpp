#include "qelParameters.h"

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

#include "qelAbsTime.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelFileExists.h"
#include "qelOutputFile.h"
#include "qelParameterDescriptor.h"
#include "qelParserParam.h"
#include "qelPartialOutputFile.h"
#include "qelStringUtils.h"
#include "qelVersion.h"

namespace {

#define QEL_DESCRIPTOR_LONG_(section, key, def)                           \
  {#key, "[" #section "]", qelParameterDescriptor::qelLONG,               \
   &qelParameters::set##key, nullptr, nullptr},
#define QEL_DESCRIPTOR_FLOAT_(section, key, def)                          \
  {#key, "[" #section "]", qelParameterDescriptor::qelFLOAT, nullptr,     \
   &qelParameters::set##key, nullptr},
#define QEL_DESCRIPTOR_STRING_(section, key, def)                         \
  {#key, "[" #section "]", qelParameterDescriptor::qelSTRING, nullptr,    \
   nullptr, &qelParameters::set##key},

const qelParameterDescriptor theCatalogue[] = {
    QEL_PARAMETER_CATALOGUE(QEL_DESCRIPTOR_LONG_, QEL_DESCRIPTOR_FLOAT_,
                            QEL_DESCRIPTOR_STRING_)};

#undef QEL_DESCRIPTOR_LONG_
#undef QEL_DESCRIPTOR_FLOAT_
#undef QEL_DESCRIPTOR_STRING_

}  // namespace

qelParameters* qelParameters::the() {
  static qelParameters* singleInstance = NULL;
  if (singleInstance == NULL) {
    singleInstance = new qelParameters();
    assert(singleInstance != NULL);
  }
  return singleInstance;
}

qelParameters::qelParameters()
    : directorySeparator('/'),
      firstReadLogHeld(false),
      firstReadLogRefused(false) {
  // No message may be issued here: the message channel may be under
  // construction and reaches the settings through the file-name registry.
  setDefaults();
  // The log stays where the program started, even when it changes its
  // working directory later (the window does, when a file is chosen).
  std::error_code ec;
  std::filesystem::path where = std::filesystem::absolute("parameters.out", ec);
  firstReadLogPath = ec ? qelString("parameters.out") : where.string();
}

void qelParameters::setDefaults() {
#define QEL_DEFAULT_(section, key, def) \
  key = def;                            \
  first_##key = qelTRUE;
  QEL_PARAMETER_CATALOGUE(QEL_DEFAULT_, QEL_DEFAULT_, QEL_DEFAULT_)
#undef QEL_DEFAULT_
  writtenReals.clear();
}

void qelParameters::noteWrittenReal(const char* key, double written) {
  writtenReals[key] = written;
}

bool qelParameters::writtenReal(const char* key, float value,
                                double* written) const {
  const std::map<qelString, double>::const_iterator found =
      writtenReals.find(key);
  if (found == writtenReals.end() ||
      static_cast<float>(found->second) != value) {
    return false;
  }
  *written = found->second;
  return true;
}

void qelParameters::openFirstReadLog() {
  heldLines.clear();
  firstReadLogRefused = false;
  firstReadLogFailureUnsaid = false;
  if (firstReadLog.is_open()) {
    // The file is ours: it is emptied now.
    firstReadLog.close();
    firstReadLog.clear();
    firstReadLog.open(firstReadLogPath.c_str(),
                      std::ios::out | std::ios::trunc);
  }
}

void qelParameters::writeFirstReadLine(const qelString& line) {
  sayFirstReadLogFailure();
  if (firstReadLogHeld) {
    heldLines += line + "\n";
    return;
  }
  if (firstReadLogRefused) {
    return;
  }
  if (!firstReadLog.is_open()) {
    firstReadLog.clear();
    firstReadLog.open(firstReadLogPath.c_str(),
                      std::ios::out | std::ios::trunc);
    if (!firstReadLog.is_open()) {
      firstReadLogFailed();
      return;
    }
  }
  // Each line is flushed: a full disk shows at once.
  firstReadLog << line << std::endl;
  if (firstReadLog.fail()) {
    firstReadLogFailed();
  }
}

void qelParameters::firstReadLogFailed() {
  // Not tried again before the next reset.
  firstReadLogRefused = true;
  if (firstReadLog.is_open()) {
    firstReadLog.close();
  }
  firstReadLogFailureUnsaid = true;
  sayFirstReadLogFailure();
}

void qelParameters::sayFirstReadLogFailure() {
  if (!firstReadLogFailureUnsaid || !qelDisplay::exists()) {
    return;
  }
  // Cleared first: the message channel reads settings, which come back
  // here.
  firstReadLogFailureUnsaid = false;
  qelWarnDebugFileNotWritten("log of the settings", "parameters.out");
}

void qelParameters::holdFirstReadLog() {
  firstReadLogHeld = true;
  if (firstReadLog.is_open()) {
    firstReadLog.close();
  }
}

void qelParameters::releaseFirstReadLog(qelBoolean write) {
  const bool held = firstReadLogHeld;
  firstReadLogHeld = false;
  const qelString kept = heldLines;
  heldLines.clear();
  if (!write) {
    firstReadLogRefused = true;
    if (firstReadLog.is_open()) {
      firstReadLog.close();
    }
    return;
  }
  if (!held) {
    // Nothing was kept: the file goes on as it is.
    return;
  }
  firstReadLog.close();
  firstReadLog.clear();
  firstReadLog.open(firstReadLogPath.c_str(), std::ios::out | std::ios::trunc);
  firstReadLog << kept << std::flush;
  if (!firstReadLog.is_open() || firstReadLog.fail()) {
    firstReadLogFailed();
  }
}

void qelParameters::resetProcessState() {
  setDefaults();
  openFirstReadLog();
}

// Numbers in the log are written in the classic form whatever the global
// locale of the program.
void qelParameters::logFirstRead(const char* key, long value) {
  std::ostringstream line;
  line.imbue(std::locale::classic());
  line << key << " = " << value;
  writeFirstReadLine(line.str());
}

void qelParameters::logFirstRead(const char* key, float value) {
  // Default stream notation, six significant digits, unless they lose the
  // number that the file wrote: then the fewest that give it back.
  double written = 0.0;
  if (writtenReal(key, value, &written)) {
    writeFirstReadLine(qelString(key) + " = " + textGivingBack(written));
    return;
  }
  std::ostringstream line;
  line.imbue(std::locale::classic());
  line << key << " = " << static_cast<double>(value);
  writeFirstReadLine(line.str());
}

void qelParameters::logFirstRead(const char* key, const qelString& value) {
  writeFirstReadLine(qelString(key) + " = " + value);
}

const qelParameterDescriptor* qelParameters::catalogue() {
  return theCatalogue;
}

unsigned long qelParameters::catalogueSize() {
  return sizeof(theCatalogue) / sizeof(theCatalogue[0]);
}

void qelParameters::readParameterFile(const qelString& fileName) {
  qelParserParam parser(fileName);
  parser.pParameters = this;
  parser.yyparse();
}

void qelParameters::generateMinimumParameterFile(const qelString& fileName) {
  // A file of that name, readable or not, is never replaced.
  if (qelFileExists::isNameTaken(fileName)) {
    WARNING("The parameters file " << fileName
            << " exists and is not replaced by a new one");
    return;
  }
  // A later run reads this file: it takes its name only once it is whole,
  // so that a full disk or an interrupted run never leaves a part of it.
  // The temporary name carries the process id: two runs that start at the
  // same time in one folder do not write into one file.
  qelPartialOutputFile file(fileName);
  std::ofstream out;
  if (!file.open(out)) {
    WARNING("Cannot create the parameters file " << fileName);
  }
  // The settings are read (and their first reads logged) in any case.
  writeMinimumParameters(out);
  if (!out.is_open()) {
    return;
  }
  qelError* err = NULL;
  if (!file.complete(out, err)) {
    delete err;
    WARNING("Error while writing the parameters file " << fileName
            << ": it is not created");
  }
}

void qelParameters::writeMinimumParameters(std::ostream& out) {
  out.imbue(std::locale::classic());
  qelAbsTime now;
  out << "// This file has automatically been generated." << std::endl;
  out << "// " << now.getTimeString(qelTsfFULL) << std::endl;
  out << "// " << qelVersion::the()->getCopyright() << std::endl;
  out << std::endl;
  out << "// " << qelVersion::the()->getVersionInfoDate() << std::endl;
  out << "// " << qelVersion::the()->getVersionInfoAuthor() << std::endl;
  out << std::endl;
  out << "[GEV]" << std::endl;
  out << "gevAlgo = \"" << getgevAlgo() << "\"" << std::endl;
  out << "gevScreenPrintLevel = " << getgevScreenPrintLevel() << std::endl;
  out << "gevLogFilePrintLevel = " << getgevLogFilePrintLevel() << std::endl;
  out << "gevRandomDistrib = \"" << getgevRandomDistrib() << "\""
      << std::endl;
  out << "gevPrintVarCovarAsList = " << getgevPrintVarCovarAsList()
      << std::endl;
  out << "gevPrintVarCovarAsMatrix = " << getgevPrintVarCovarAsMatrix()
      << std::endl;
  out << "gevPrintPValue  = " << getgevPrintPValue() << std::endl;
  out << "gevDecimalDigitsStats = " << getgevDecimalDigitsStats()
      << std::endl;
  out << "gevSignificantDigitsParameters = "
      << getgevSignificantDigitsParameters() << std::endl;
  out << "gevDecimalDigitsTTest  = " << getgevDecimalDigitsTTest()
      << std::endl;
  out << "gevNumberOfThreads  = " << getgevNumberOfThreads() << std::endl;
  out << std::endl;
  out << "[BasicTrustRegion]" << std::endl;
  out << "BTRMaxIter = " << getBTRMaxIter() << std::endl;
  out << std::endl;
  out << "[cfsqp]" << std::endl;
  out << "cfsqpMaxIter = " << getcfsqpMaxIter() << std::endl;
  out << std::endl;
  out << "[solvopt]" << std::endl;
  out << "solvoptMaxIter = " << getsolvoptMaxIter() << std::endl;
}

qelString qelParameters::appendDirFile(const qelString& dir,
                                       const qelString& file) {
  if (!dir.empty() && dir[dir.size() - 1] == directorySeparator) {
    return dir + file;
  }
  return dir + directorySeparator + file;
}
