// The source of the generated multi-threaded estimator.

#include "qelMinimizedFunction.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"

void qelMinimizedFunction::generateCppCode(std::ostream& out,
                                           qelError*& err) {
  writeFrame(out, err);
}

void qelMinimizedFunction::writeFrame(std::ostream&, qelError*& err) {
  err = new qelErrMiscError("Not yet implemented");
  WARNING(err->describe());
}
