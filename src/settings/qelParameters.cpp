#include "qelParameters.h"

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <string>
#include <system_error>
#include <unistd.h>

#include "qelAbsTime.h"
#include "qelDisplay.h"
#include "qelFileExists.h"
#include "qelParameterDescriptor.h"
#include "qelParserParam.h"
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

qelParameters::qelParameters() : directorySeparator('/') {
  // No message may be issued here: the message channel may be under
  // construction and reaches the settings through the file-name registry.
  setDefaults();
  openFirstReadLog();
}

void qelParameters::setDefaults() {
#define QEL_DEFAULT_(section, key, def) \
  key = def;                            \
  first_##key = qelTRUE;
  QEL_PARAMETER_CATALOGUE(QEL_DEFAULT_, QEL_DEFAULT_, QEL_DEFAULT_)
#undef QEL_DEFAULT_
}

void qelParameters::openFirstReadLog() {
  if (firstReadLog.is_open()) {
    firstReadLog.close();
  }
  firstReadLog.clear();
  // Numbers in the log are written in the classic form whatever the global
  // locale of the program.
  firstReadLog.imbue(std::locale::classic());
  // The log stays where it was first created, even when the program has
  // changed its working directory since (the window does, when a file is
  // chosen).
  if (firstReadLogPath.empty()) {
    std::error_code ec;
    std::filesystem::path where = std::filesystem::absolute("parameters.out", ec);
    firstReadLogPath = ec ? qelString("parameters.out") : where.string();
  }
  firstReadLog.open(firstReadLogPath.c_str(), std::ios::out | std::ios::trunc);
}

void qelParameters::resetProcessState() {
  setDefaults();
  openFirstReadLog();
}

void qelParameters::logFirstRead(const char* key, long value) {
  firstReadLog << key << " = " << value << std::endl;
}

void qelParameters::logFirstRead(const char* key, float value) {
  // Default stream notation, six significant digits.
  firstReadLog << key << " = " << static_cast<double>(value) << std::endl;
}

void qelParameters::logFirstRead(const char* key, const qelString& value) {
  firstReadLog << key << " = " << value << std::endl;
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
  const qelString partial =
      fileName + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
  std::ofstream out(partial.c_str(), std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    WARNING("Cannot create the parameters file " << fileName);
  }
  // The settings are read (and their first reads logged) in any case.
  writeMinimumParameters(out);
  if (!out.is_open()) {
    return;
  }
  out.close();
  if (out.fail() || std::rename(partial.c_str(), fileName.c_str()) != 0) {
    std::remove(partial.c_str());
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
