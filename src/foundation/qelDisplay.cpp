#include "qelDisplay.h"

#include <cassert>
#include <iostream>

#include "qelAbsTime.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelVerdictWords.h"
#include "qelMessageSilence.h"
#include "qelVersion.h"

qelDisplay* qelDisplay::singleInstance = nullptr;

qelDisplay::qelDisplay()
    : screenImportance(qelImportance::qelDEBUG),
      logImportance(qelImportance::qelDEBUG),
      logFile(),
      logPath(qelFileNames::the()->getLogPath()),
      checkedInputs(0),
      inputsChecked(false),
      logIsInput(false),
      logGivenUp(false),
      userPointer(nullptr) {}

qelDisplay::~qelDisplay() { logFile.close(); }

qelDisplay* qelDisplay::the() {
  if (singleInstance == nullptr) {
    singleInstance = new qelDisplay();
    assert(singleInstance != NULL);
  }
  return singleInstance;
}

bool qelDisplay::wants(qelImportance::type level) {
  const qelImportance importance(level);
  // A fatal message ends the process: it is never silenced.
  if (qelMessageSilence::active() &&
      qelImportance(qelImportance::qelFATAL) < importance) {
    return false;
  }
  const qelDisplay* channel = the();
  return importance <= channel->screenImportance ||
         importance <= channel->logImportance || channel->logWorkPending();
}

namespace {

bool sameNames(const std::vector<qelFileNames::qelInputFile>& a,
               const std::vector<qelFileNames::qelInputFile>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool qelDisplay::logWorkPending() const {
  if (!inputsChecked ||
      qelFileNames::the()->getInputsVersion() != checkedInputs) {
    return true;
  }
  return !logIsInput && !logGivenUp && !logFile.is_open();
}

bool qelDisplay::logWritable() {
  qelFileNames* names = qelFileNames::the();
  const unsigned long inputs = names->getInputsVersion();
  if (!inputsChecked || inputs != checkedInputs) {
    // Set before the warning below, which comes back here.
    const bool firstCheck = !inputsChecked;
    inputsChecked = true;
    checkedInputs = inputs;
    // Input names given again (a reset and the same names once more) are
    // not compared again.
    std::vector<qelFileNames::qelInputFile> files = names->inputFiles();
    if (firstCheck || !sameNames(files, checkedFiles)) {
      qelString role;
      if (openLogIdentity) {
        role = qelFileNames::roleAmong(*openLogIdentity, files);
      } else {
        role = qelFileNames::roleAmong(qelFileIdentity(logPath), files);
      }
      checkedFiles = std::move(files);
      const bool wasInput = logIsInput;
      logIsInput = !role.empty();
      if (logIsInput && !wasInput) {
        WARNING("The log file " << names->getLogFile() << " is " << role
                << " of this run: it is left as it is and messages are not "
                   "logged");
      }
    }
  }
  if (logIsInput || logGivenUp) {
    return false;
  }
  if (!logFile.is_open()) {
    logFile.open(logPath.c_str(), std::ios::out | std::ios::trunc);
    if (!logFile.is_open()) {
      logGivenUp = true;
      // The channel cannot log its own failure: say so on the screen.
      WARNING("Cannot open the log file " << names->getLogFile()
              << ": messages are not logged");
      return false;
    }
    // The file written from now on: later comparisons take it as it is
    // now, whatever happens to its name.
    openLogIdentity.reset(new qelFileIdentity(logPath));
    qelAbsTime now;
    logFile << "This file has automatically been generated." << '\n';
    logFile << now.getTimeString(qelTsfFULL) << '\n';
    logFile << qelVersion::the()->getCopyright() << '\n';
    logFile << '\n';
    logFile << qelVersion::the()->getVersionInfoDate() << '\n';
    logFile << qelVersion::the()->getVersionInfoAuthor() << '\n';
    logFile << '\n';
    logFile.flush();
  }
  return true;
}

qelBoolean qelDisplay::exists() {
  return singleInstance != nullptr ? qelTRUE : qelFALSE;
}

void qelDisplay::addMessage(const qelImportance& aType, const qelString& text,
                            const qelString& fileName,
                            const qelString& lineNumber) {
  // A fatal message ends the process: it is never silenced.
  if (qelMessageSilence::active() &&
      qelImportance(qelImportance::qelFATAL) < aType) {
    return;
  }
  // The screen words of a verdict that is still to be decided are kept.
  if (qelVerdictWords::keeps(aType)) {
    qelVerdictWords::active()->keep(aType, text, fileName, lineNumber);
    return;
  }
  qelMessage message;
  message.theImportance = aType;
  message.text = text;
  message.fileName = fileName;
  message.lineNumber = lineNumber;

  if (aType <= screenImportance) {
    qelString shown = (screenImportance < qelImportance(qelImportance::qelDEBUG))
                          ? message.shortVersion()
                          : message.fullVersion();
    if (userPointer != nullptr) {
      userPointer->addLogMessage(shown);
    } else {
      std::cout << shown << std::endl;
    }
  }
  // The log is opened at the first message, whatever its level.
  if (logWritable() && aType <= logImportance) {
    qelString logged = (logImportance < qelImportance(qelImportance::qelDEBUG))
                           ? message.shortVersion()
                           : message.fullVersion();
    logFile << logged << '\n';
    logFile.flush();
    if (logFile.fail()) {
      // A full disk: the log stops here, and the screen says so once.
      logFile.close();
      logGivenUp = true;
      WARNING("The log file " << qelFileNames::the()->getLogFile()
              << " could not be written: messages are no longer logged");
    }
  }
}

void qelDisplay::setScreenImportanceLevel(const qelImportance& aType) {
  screenImportance = aType;
}

void qelDisplay::setLogImportanceLevel(const qelImportance& aType) {
  logImportance = aType;
}

void qelDisplay::initProgressReport(const qelString /*message*/,
                                    unsigned long /*upperBound*/) {}

qelBoolean qelDisplay::updateProgressReport(unsigned long /*currentValue*/) {
  return qelTRUE;
}

void qelDisplay::terminateProgressReport() {}

void qelDisplay::setUserPointer(qelScreen* p) { userPointer = p; }

void qelDisplay::resetProcessState() {
  screenImportance = qelImportance(qelImportance::qelDEBUG);
  logImportance = qelImportance(qelImportance::qelDEBUG);
}
