#ifndef qelFileExists_h
#define qelFileExists_h

#include "qelTypes.h"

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
};

#endif
