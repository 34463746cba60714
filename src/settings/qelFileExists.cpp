#include "qelFileExists.h"

#include <cerrno>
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
  return sameFile(qelFileIdentity(first), qelFileIdentity(second));
}

// Both there: the same entry (std::filesystem::equivalent, from one stat of
// each name). Otherwise, or when the entries cannot be compared, the same
// absolute weakly canonical path; when a name cannot be resolved so, the
// same name.
qelBoolean qelFileExists::sameFile(const qelFileIdentity& first,
                                   const qelFileIdentity& second) {
  if (first.name().empty() || second.name().empty()) {
    return qelFALSE;
  }
  if (first.exists() && second.exists() && first.found && second.found) {
    const bool otherFirst = first.isOther();
    const bool otherSecond = second.isOther();
    if (!(otherFirst && otherSecond)) {
      if (otherFirst || otherSecond) {
        return qelFALSE;
      }
      return (first.info.st_dev == second.info.st_dev &&
              first.info.st_ino == second.info.st_ino)
                 ? qelTRUE
                 : qelFALSE;
    }
  }
  // The resolved path of a missing name is the resolved path of the
  // longest part of it that is there, followed by the rest: a name that
  // no ".." steps back in resolves to a path where nothing is, never to
  // that of a name that is there; and two missing names without a
  // directory resolve to the working directory followed by each name.
  if (first.missing() || second.missing()) {
    const bool steps = first.mayStepBack() || second.mayStepBack();
    if (!steps && (first.found || second.found)) {
      return qelFALSE;
    }
    if (!steps && first.missing() && second.missing() && first.isPlainName() &&
        second.isPlainName()) {
      return (first.name() == second.name()) ? qelTRUE : qelFALSE;
    }
  }
  const std::filesystem::path* a = nullptr;
  if (!first.resolvedPath(a)) {
    return (first.name() == second.name()) ? qelTRUE : qelFALSE;
  }
  const std::filesystem::path* b = nullptr;
  if (!second.resolvedPath(b)) {
    return (first.name() == second.name()) ? qelTRUE : qelFALSE;
  }
  return (*a == *b) ? qelTRUE : qelFALSE;
}

qelFileIdentity::qelFileIdentity(const qelString& name)
    : theName(name), found(false), statError(0), info(), resolved(false),
      resolveFailed(false), resolvedForm() {
  if (theName.empty()) {
    return;
  }
  found = ::stat(theName.c_str(), &info) == 0;
  statError = found ? 0 : errno;
}

bool qelFileIdentity::exists() const {
  // As std::filesystem::status: a missing entry or directory is not there;
  // a size beyond the stat structure still is; any other failure is
  // unknown, which counts as not there.
  return found || statError == EOVERFLOW;
}

bool qelFileIdentity::missing() const {
  return !found && (statError == ENOENT || statError == ENOTDIR);
}

bool qelFileIdentity::mayStepBack() const {
  return theName.find("..") != qelString::npos;
}

bool qelFileIdentity::isPlainName() const {
  return theName.find('/') == qelString::npos && theName != ".";
}

bool qelFileIdentity::isOther() const {
  return found && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) &&
         !S_ISLNK(info.st_mode);
}

bool qelFileIdentity::resolvedPath(const std::filesystem::path*& path) const {
  if (!resolved) {
    namespace fs = std::filesystem;
    std::error_code ec;
    resolvedForm = fs::weakly_canonical(fs::absolute(theName, ec), ec);
    resolveFailed = static_cast<bool>(ec);
    resolved = true;
  }
  path = &resolvedForm;
  return !resolveFailed;
}
