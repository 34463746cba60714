#ifndef qelErrNullPointer_h
#define qelErrNullPointer_h

#include "qelError.h"

/// Error naming the type of a pointer found null.
class qelErrNullPointer : public qelError {
 public:
  explicit qelErrNullPointer(const qelString& typeName);
  virtual ~qelErrNullPointer();
  /// "Error: Pointer to ", the type, " is NULL. " and the comment.
  virtual qelString describe();
  virtual qelBoolean tryToRepair();

 private:
  qelString type;
};

#endif
