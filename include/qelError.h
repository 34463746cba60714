#ifndef qelError_h
#define qelError_h

#include <ostream>

#include "qelAbsTime.h"
#include "qelTypes.h"

/// Abstract base of every error object. Errors travel up the call chain
/// through a qelError*& argument; whoever holds the pointer owns the object.
class qelError {
 public:
  qelError();
  virtual ~qelError();
  /// The text shown to the user.
  virtual qelString describe() = 0;
  /// Every kind reports that it cannot repair and answers qelFALSE.
  virtual qelBoolean tryToRepair() = 0;
  qelAbsTime time() const;
  void setComment(const qelString& text);
  const qelString& getComment() const;

 protected:
  qelString comment;
  qelAbsTime creationTime;
};

/// "Error detected at ", the time, a line break, describe() and a line break.
std::ostream& operator<<(std::ostream& os, qelError& e);

#endif
