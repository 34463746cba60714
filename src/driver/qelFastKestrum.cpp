// The base of compiled objectives handed to a run in user-function mode:
// its own evaluations refuse, so that a derived class that leaves one out
// stops the run with a clear error instead of minimising nothing.

#include "qelFastKestrum.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"

namespace {

const char* const neverCalled = "This function should never be called";

// Replaces whatever err held by a new error with the text and reports it.
void refuse(const char* text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}

}  // namespace

qelFastKestrum::qelFastKestrum() : sample(NULL) {}

qelFastKestrum::~qelFastKestrum() {}

qelReal qelFastKestrum::getFunction(trVector* /*x*/, qelBoolean* /*success*/,
                                    qelError*& err) {
  refuse(neverCalled, err);
  return 0.0;
}

trVector* qelFastKestrum::getGradient(trVector* /*x*/, trVector* /*grad*/,
                                      qelBoolean* /*success*/,
                                      qelError*& err) {
  refuse(neverCalled, err);
  return NULL;
}

qelReal qelFastKestrum::getFunctionAndGradient(trVector* /*x*/,
                                               trVector* /*grad*/,
                                               qelBoolean* /*success*/,
                                               qelError*& err) {
  refuse(neverCalled, err);
  return 0.0;
}

trVector qelFastKestrum::getHessianTimesVector(trVector* /*x*/,
                                               const trVector* /*v*/,
                                               qelBoolean* /*success*/,
                                               qelError*& err) {
  refuse(neverCalled, err);
  return trVector();
}

trHessian* qelFastKestrum::computeHessian(trVector* /*x*/,
                                          trHessian& /*hessian*/,
                                          qelBoolean* /*success*/,
                                          qelError*& err) {
  refuse(neverCalled, err);
  return NULL;
}

trHessian* qelFastKestrum::getCheapHessian(trVector* /*x*/,
                                           trHessian& /*hessian*/,
                                           qelBoolean* /*success*/,
                                           qelError*& err) {
  refuse(neverCalled, err);
  return NULL;
}

qelBoolean qelFastKestrum::isCheapHessianAvailable() { return qelFALSE; }

qelBoolean qelFastKestrum::isHessianFromFiniteDifferences() const {
  return qelTRUE;
}

qelBoolean qelFastKestrum::isGradientAvailable(qelError*& /*err*/) const {
  return qelFALSE;
}

qelBoolean qelFastKestrum::isHessianTimesVectorAvailable(
    qelError*& /*err*/) const {
  return qelFALSE;
}

qelBoolean qelFastKestrum::isHessianAvailable(qelError*& /*err*/) const {
  return qelFALSE;
}

unsigned long qelFastKestrum::getDimension(qelError*& err) const {
  refuse(neverCalled, err);
  return 0;
}

void qelFastKestrum::generateCppCode(std::ostream& /*str*/, qelError*& err) {
  refuse("Not implemented", err);
}

qelBoolean qelFastKestrum::isUserBased() const { return qelFALSE; }

void qelFastKestrum::setSample(qelSample* s) { sample = s; }

qelSample* qelFastKestrum::getSample() const { return sample; }

trVector qelFastKestrum::getCurrentVariables(qelError*& err) const {
  refuse(neverCalled, err);
  return trVector();
}

std::vector<qelString> qelFastKestrum::getWrittenModel() const {
  return std::vector<qelString>();
}

long qelFastKestrum::getNumberOfThreads() const { return 1; }

trVector qelFastKestrum::servedCurvature() const { return trVector(); }
