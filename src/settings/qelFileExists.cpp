#include "qelFileExists.h"

#include <fstream>
#include <sys/stat.h>

qelBoolean qelFileExists::operator()(const qelString& fileName) const {
  if (fileName.empty()) {
    return qelFALSE;
  }
  // Look before opening: opening a directory "succeeds" on some systems and
  // opening a FIFO for reading would block until a writer appears.
  struct stat info;
  if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return qelFALSE;
  }
  std::ifstream probe(fileName.c_str(), std::ios::in);
  if (!probe.is_open()) {
    return qelFALSE;
  }
  probe.close();
  return qelTRUE;
}

qelBoolean qelFileExists::isNameTaken(const qelString& fileName) {
  if (fileName.empty()) {
    return qelFALSE;
  }
  struct stat info;
  // lstat: a dangling symbolic link still occupies the name.
  return (lstat(fileName.c_str(), &info) == 0) ? qelTRUE : qelFALSE;
}
