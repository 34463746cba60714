// An output file that takes its name only once it is complete: its writer
// opens it, writes all of it, then completes it.

#include "qelPartialOutputFile.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "qelErrMiscError.h"
#include "qelFileExists.h"

qelPartialOutputFile::qelPartialOutputFile(const qelString& fileName)
    : fileName(fileName),
      temporaryName(fileName + "." +
                    std::to_string(static_cast<long>(getpid())) + ".tmp"),
      created(false) {}

qelPartialOutputFile::~qelPartialOutputFile() { removeTemporary(); }

qelBoolean qelPartialOutputFile::open(std::ofstream& out) {
  if (!created && !qelFileExists::isNameTaken(temporaryName)) {
    out.open(temporaryName.c_str(), std::ios::out | std::ios::trunc);
    created = out.is_open();
  }
  return created ? qelTRUE : qelFALSE;
}

qelBoolean qelPartialOutputFile::complete(std::ofstream& out,
                                          qelError*& err) {
  if (!created) {
    if (err == NULL) {
      err = new qelErrMiscError("Error while writing the file " + fileName);
    }
    return qelFALSE;
  }
  // A full disk shows at the latest here, when the last buffered bytes
  // are written.
  out.close();
  if (out.fail() || std::rename(temporaryName.c_str(), fileName.c_str()) != 0) {
    removeTemporary();
    if (err == NULL) {
      err = new qelErrMiscError("Error while writing the file " + fileName);
    }
    return qelFALSE;
  }
  created = false;
  return qelTRUE;
}

qelString qelPartialOutputFile::describeTakenName(const qelString& what) const {
  if (created || !qelFileExists::isNameTaken(temporaryName)) return "";
  return "Cannot open file " + temporaryName + ": the name is taken. " +
         what + " is written under that name until it is complete, then " +
         "takes its own, " + fileName + ". Move or remove " + temporaryName +
         " and run again";
}

void qelPartialOutputFile::removeTemporary() {
  if (!created) return;
  std::remove(temporaryName.c_str());
  created = false;
}
