#ifndef qelPartialOutputFile_h
#define qelPartialOutputFile_h

#include <fstream>

#include "qelTypes.h"

class qelError;

/**
 * An output file written under a temporary name, "<file>.<pid>.tmp" in
 * the folder of the file, and given its own name once it is whole and
 * closed without error. A run that stops half-way, or a write that fails,
 * leaves neither the file nor the temporary one: the destructor removes a
 * temporary file that was not completed. The temporary name is never one
 * that exists, so no file of the user is touched.
 *
 * The caller opens a stream of its own on it, writes, then completes it;
 * the object must outlive the stream or the stream be closed first. The
 * sample enumeration, the generated estimator's source and the minimal
 * parameters file are written through it.
 */
class qelPartialOutputFile {
 public:
  explicit qelPartialOutputFile(const qelString& fileName);
  ~qelPartialOutputFile();
  qelPartialOutputFile(const qelPartialOutputFile&) = delete;
  qelPartialOutputFile& operator=(const qelPartialOutputFile&) = delete;

  /// Opens `out` on the temporary name. False when that name is taken or
  /// the file cannot be created: the caller says so in its own words.
  qelBoolean open(std::ofstream& out);
  /// Closes `out` and renames the temporary file to the file's name. False,
  /// with `err` set to "Error while writing the file " and the name (unless
  /// it holds an error already), when a write or the renaming failed; the
  /// temporary file is then removed.
  qelBoolean complete(std::ofstream& out, qelError*& err);

  const qelString& getTemporaryName() const { return temporaryName; }
  /// After a failed open, when a file of that name exists: "Cannot open
  /// file <temporary name>: the name is taken", then that `what` (e.g.
  /// "The sample enumeration") is written under it until it is complete and
  /// what to do. Empty when the temporary name is free (the file could not
  /// be created).
  qelString describeTakenName(const qelString& what) const;

 private:
  void removeTemporary();

  qelString fileName;
  qelString temporaryName;
  bool created;
};

#endif
