#ifndef KESTRUM_TEST_TR_TEST_FUNCTION_H
#define KESTRUM_TEST_TR_TEST_FUNCTION_H

#include <functional>
#include <utility>
#include <vector>

#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "trFunction.h"
#include "trHessian.h"

// An objective made of two plain functions (value and gradient) that
// records every point it is evaluated at. An evaluation can be made to fail
// numerically (success false) or with an error at a chosen call.
class TestFunction : public trFunction {
 public:
  typedef std::function<qelReal(const trVector&)> Value;
  typedef std::function<trVector(const trVector&)> Gradient;

  TestFunction(unsigned long n, Value f, Gradient g = Gradient())
      : dimension(n), value(std::move(f)), gradient(std::move(g)) {}

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override {
    valuePoints.push_back(*x);
    if (failAt(valuePoints.size(), success, err)) {
      return 0.0;
    }
    return value(*x);
  }
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override {
    gradientPoints.push_back(*x);
    if (onGradient) {
      onGradient(gradientPoints.size());
    }
    if (failAt(gradientPoints.size(), success, err)) {
      return NULL;
    }
    *grad = gradient(*x);
    return grad;
  }
  trVector getHessianTimesVector(trVector*, const trVector*,
                                 qelBoolean* success, qelError*&) override {
    *success = qelFALSE;
    return trVector();
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    return computeFinDiffHessian(x, h, success, err);
  }
  trHessian* getCheapHessian(trVector*, trHessian&, qelBoolean* success,
                             qelError*&) override {
    *success = qelFALSE;
    return NULL;
  }
  qelBoolean isCheapHessianAvailable() override { return qelFALSE; }
  qelBoolean isGradientAvailable(qelError*&) const override { return qelTRUE; }
  qelBoolean isHessianTimesVectorAvailable(qelError*&) const override {
    return qelFALSE;
  }
  qelBoolean isHessianAvailable(qelError*&) const override { return qelTRUE; }
  unsigned long getDimension(qelError*&) const override { return dimension; }
  void generateCppCode(std::ostream&, qelError*& err) override {
    err = new qelErrMiscError("no code");
  }

  unsigned long dimension;
  Value value;
  Gradient gradient;
  // Call number (from 1, counted per kind) that fails numerically, or that
  // stores an error; 0 for never.
  unsigned long numericalFailureAt = 0;
  unsigned long errorAt = 0;
  // Call number (per kind) that stores a numerical error with this text.
  unsigned long numericalErrorAt = 0;
  qelString numericalErrorText = "Divide by zero error";
  // Called before each gradient evaluation with its number.
  std::function<void(unsigned long)> onGradient;
  std::vector<trVector> valuePoints;
  std::vector<trVector> gradientPoints;

 private:
  bool failAt(unsigned long call, qelBoolean* success, qelError*& err) {
    if (call == errorAt) {
      err = new qelErrMiscError("evaluation failed");
      return true;
    }
    if (call == numericalErrorAt) {
      err = new qelErrNumerical(numericalErrorText);
      return true;
    }
    *success = (call == numericalFailureAt) ? qelFALSE : qelTRUE;
    return *success == qelFALSE;
  }
};

#endif
