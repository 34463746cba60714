// The identity preconditioner.
#include "trPrecond.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"

// Returns a copy of the vector it is given, so conjugate gradients run unpreconditioned; a pending
// error or a null vector yields an empty vector.
trPrecond::~trPrecond() {}

trVector trPrecond::solve(const trVector* v, qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  if (v == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return trVector();
  }
  return *v;
}

qelHybridMatrix trPrecond::getPrecond() { return qelHybridMatrix(); }
