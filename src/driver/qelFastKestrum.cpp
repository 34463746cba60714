#include "qelFastKestrum.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"

qelFastKestrum::qelFastKestrum() : sample(NULL) {}

qelFastKestrum::~qelFastKestrum() {}

qelBoolean qelFastKestrum::isUserBased() { return qelTRUE; }

void qelFastKestrum::setSample(qelSample* s) { sample = s; }

qelSample* qelFastKestrum::getSample() const { return sample; }

unsigned long qelFastKestrum::getDimension(qelError*& err) const {
  err = new qelErrMiscError("This function should never be called");
  WARNING(err->describe());
  return 0;
}
