// The errors that end a phase of the variance-covariance step.

#include "qelVarCovarErrors.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"

namespace qelVarCovarErrors {

bool fail(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
  return false;
}

bool reportError(qelError*& err) {
  WARNING(err->describe());
  return false;
}

}  // namespace qelVarCovarErrors
