#ifndef qelErrMiscError_h
#define qelErrMiscError_h

#include "qelError.h"

/// Error with a free text, described as "Error: " and the text.
class qelErrMiscError : public qelError {
 public:
  explicit qelErrMiscError(const qelString& text);
  virtual ~qelErrMiscError();
  virtual qelString describe();
  virtual qelBoolean tryToRepair();
};

#endif
