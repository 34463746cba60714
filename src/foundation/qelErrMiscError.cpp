/*
 * Carries a free text that describe() returns after "Error: ", and answers a repair attempt with a
 * warning and false.
 */
#include "qelErrMiscError.h"

#include "qelDisplay.h"

qelErrMiscError::qelErrMiscError(const qelString& text) : qelError() {
  comment = text;
}

qelErrMiscError::~qelErrMiscError() {}

qelString qelErrMiscError::describe() { return qelString("Error: ") + comment; }

qelBoolean qelErrMiscError::tryToRepair() {
  WARNING("Sorry. I don't know how to repair that error.");
  return qelFALSE;
}
