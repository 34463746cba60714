// Temporary definitions of the run driver's estimation and simulation
// entries: the estimation half of the driver is not part of this tree yet,
// so each entry answers with an error and the front ends stop there.

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelKestrum.h"

void qelKestrum::estimate(qelPythonResults* /*results*/, qelError*& err) {
  err = new qelErrMiscError("The estimation chain is not built");
  WARNING(err->describe());
}

void qelKestrum::sampleEnumeration(float** /*output*/, unsigned long /*rows*/,
                                   unsigned long /*columns*/, qelError*& err) {
  err = new qelErrMiscError("The sample enumeration is not built");
  WARNING(err->describe());
}
