#include "qelFileExists.h"

#include <filesystem>
#include <fstream>
#include <system_error>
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

qelBoolean qelFileExists::sameFile(const qelString& first,
                                   const qelString& second) {
  if (first.empty() || second.empty()) {
    return qelFALSE;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(first, ec) && fs::exists(second, ec)) {
    const bool same = fs::equivalent(first, second, ec);
    if (!ec) {
      return same ? qelTRUE : qelFALSE;
    }
  }
  ec.clear();
  const fs::path a = fs::weakly_canonical(fs::absolute(first, ec), ec);
  if (ec) {
    return (first == second) ? qelTRUE : qelFALSE;
  }
  const fs::path b = fs::weakly_canonical(fs::absolute(second, ec), ec);
  if (ec) {
    return (first == second) ? qelTRUE : qelFALSE;
  }
  return (a == b) ? qelTRUE : qelFALSE;
}
