#include "qelDisplay.h"

#include <cassert>
#include <iostream>

#include "qelAbsTime.h"
#include "qelFileNames.h"
#include "qelVersion.h"

qelDisplay* qelDisplay::singleInstance = nullptr;

qelDisplay::qelDisplay()
    : screenImportance(qelImportance::qelDEBUG),
      logImportance(qelImportance::qelDEBUG),
      messages(),
      logFile(),
      logIsDataFile(false),
      userPointer(nullptr) {
  qelString logName = qelFileNames::the()->getLogFile();
  // A model named after a data file (data "m.log" for the model m) would
  // empty the data here; the run refuses such names at load.
  logIsDataFile = qelFileNames::the()->isSampleFile(logName);
  if (logIsDataFile) {
    return;
  }
  logFile.open(logName.c_str(), std::ios::out | std::ios::trunc);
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

qelDisplay::~qelDisplay() { logFile.close(); }

qelDisplay* qelDisplay::the() {
  if (singleInstance == nullptr) {
    singleInstance = new qelDisplay();
    assert(singleInstance != NULL);
    if (singleInstance->logIsDataFile) {
      WARNING("The log file " << qelFileNames::the()->getLogFile()
              << " is a data file of this run: it is left as it is and "
                 "messages are not logged");
    } else if (!singleInstance->logFile.is_open()) {
      // The channel cannot log its own failure: say so on the screen.
      WARNING("Cannot open the log file "
              << qelFileNames::the()->getLogFile()
              << ": messages are not logged");
    }
  }
  return singleInstance;
}

qelBoolean qelDisplay::exists() {
  return singleInstance != nullptr ? qelTRUE : qelFALSE;
}

void qelDisplay::addMessage(const qelImportance& aType, const qelString& text,
                            const qelString& fileName,
                            const qelString& lineNumber) {
  qelMessage message;
  message.theImportance = aType;
  message.text = text;
  message.fileName = fileName;
  message.lineNumber = lineNumber;
  messages.push_back(message);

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
  if (aType <= logImportance && logFile.is_open()) {
    qelString logged = (logImportance < qelImportance(qelImportance::qelDEBUG))
                           ? message.shortVersion()
                           : message.fullVersion();
    logFile << logged << '\n';
    logFile.flush();
    if (logFile.fail()) {
      // A full disk: the log stops here, and the screen says so once.
      logFile.close();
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
  messages.clear();
}
