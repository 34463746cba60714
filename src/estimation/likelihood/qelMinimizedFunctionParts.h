// The helpers of the minimised function's errors, which its two sources
// share: qelMinimizedFunction.cpp (the value, gradient and matrices with
// their cache) and qelMinimizedFunctionProbes.cpp (the probes and the
// passes of the items' scores).
#ifndef qelMinimizedFunctionParts_h
#define qelMinimizedFunctionParts_h

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "trVector.h"

namespace qelMinimizedFunctionParts {

inline qelError* nullPointer(const char* type) {
  qelError* e = new qelErrNullPointer(type);
  WARNING(e->describe());
  return e;
}

inline qelError* sizeMismatch(const trVector* x, const trVector* grad) {
  std::ostringstream str;
  str << "Incompatible sizes between x (" << x->size() << ") and grad ("
      << grad->size() << ")";
  return new qelErrMiscError(str.str());
}

}  // namespace qelMinimizedFunctionParts

#endif
