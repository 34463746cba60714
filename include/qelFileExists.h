#ifndef qelFileExists_h
#define qelFileExists_h

#include <sys/stat.h>

#include <filesystem>

#include "qelTypes.h"

class qelFileIdentity;

// Tests whether a file is there to be read: the name must designate a
// regular file (after following symbolic links) that can be opened for
// reading right now. A directory, a missing file, an unreadable file and the
// empty name all count as absent. Nothing is read, created or reported, and
// no handle stays open after the call.
class qelFileExists {
public:
  qelBoolean operator()(const qelString& fileName) const;

  // True when anything at all (file, directory, unreadable file, dangling
  // symbolic link, device) stands under that name. Output names use this
  // test so that no existing entry is ever overwritten, readable or not.
  static qelBoolean isNameTaken(const qelString& fileName);

  // True when the two names designate one file: the same entry of the file
  // system (through links and relative paths alike) when both exist, else
  // the same path once resolved. Never true for an empty name.
  static qelBoolean sameFile(const qelString& first, const qelString& second);
  // The same test on names resolved once each (qelFileIdentity): comparing
  // one name with several others resolves it once.
  static qelBoolean sameFile(const qelFileIdentity& first,
                             const qelFileIdentity& second);
};

// A name as sameFile resolves it: the entry of the file system that it
// designates, looked up when the object is made, and its resolved path,
// worked out at the first comparison that needs it and kept.
class qelFileIdentity {
public:
  explicit qelFileIdentity(const qelString& name);
  const qelString& name() const { return theName; }

private:
  friend class qelFileExists;
  // The entry counts as there as std::filesystem::exists counts it.
  bool exists() const;
  // Whether the entry is there but is no regular file, directory or link.
  bool isOther() const;
  // Whether nothing is there: no entry, or a part of the path that is no
  // directory (any other failure to look is not known to be missing).
  bool missing() const;
  // Whether the name may hold a ".." (conservatively: it holds two dots).
  bool mayStepBack() const;
  // A name without a directory, "." apart.
  bool isPlainName() const;
  // The path made absolute and weakly canonical; false when that fails.
  bool resolvedPath(const std::filesystem::path*& path) const;

  qelString theName;
  // The result of stat(2) and its errno.
  bool found;
  int statError;
  struct stat info;
  mutable bool resolved;
  mutable bool resolveFailed;
  mutable std::filesystem::path resolvedForm;
};

#endif
