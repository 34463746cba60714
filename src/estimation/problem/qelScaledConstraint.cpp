// A nonlinear constraint multiplied by a positive factor for the
// optimisers, and the choice of that factor.

#include "qelScaledConstraint.h"

#include <cmath>

#include "trHessian.h"

// Passes each evaluation to the wrapped function and multiplies the answer by one factor, so that
// value, gradients and Hessians stay derivatives of the same scaled function. The free functions
// at the end choose that factor as a power of two, from the size of the gradient or, where that is
// zero or not finite, from the size of the value.
qelScaledConstraint::qelScaledConstraint(trFunction* constraint, qelReal f)
    : qelWrappedFunction(constraint), factor(f) {}

qelReal qelScaledConstraint::getFunction(trVector* x, qelBoolean* success,
                                         qelError*& err) {
  return factor * wrapped->getFunction(x, success, err);
}

trVector* qelScaledConstraint::getGradient(trVector* x, trVector* grad,
                                           qelBoolean* success,
                                           qelError*& err) {
  trVector* result = wrapped->getGradient(x, grad, success, err);
  // The wrapped function may give no gradient; NULL is then passed on, with success and err as it
  // left them.
  if (result != NULL) {
    for (qelReal& g : *result) g *= factor;
  }
  return result;
}

trVector* qelScaledConstraint::getFinDiffGradient(trVector* x, trVector* grad,
                                                  qelBoolean* success,
                                                  qelError*& err) {
  trVector* result = wrapped->getFinDiffGradient(x, grad, success, err);
  if (result != NULL) {
    for (qelReal& g : *result) g *= factor;
  }
  return result;
}

trVector qelScaledConstraint::getHessianTimesVector(trVector* x,
                                                    const trVector* v,
                                                    qelBoolean* success,
                                                    qelError*& err) {
  trVector result = wrapped->getHessianTimesVector(x, v, success, err);
  for (qelReal& r : result) r *= factor;
  return result;
}

trHessian* qelScaledConstraint::scaled(trHessian* result, trHessian& hessian,
                                       qelError*& err) {
  if (result == NULL || err != NULL) return result;
  // The copy must be taken before the matrix is cleared, since add() puts factor times the old
  // entries into the zeros. The entries are read from `hessian` and not from `result`, so the
  // wrapped function must have filled the caller's matrix.
  const trHessian copy(hessian);
  hessian.setToZero();
  hessian.add(factor, copy, err);
  return err == NULL ? &hessian : NULL;
}

trHessian* qelScaledConstraint::computeHessian(trVector* x,
                                               trHessian& hessian,
                                               qelBoolean* success,
                                               qelError*& err) {
  // hessian and err go by reference, so scaled() sees what the wrapped call left in them.
  return scaled(wrapped->computeHessian(x, hessian, success, err), hessian, err);
}

trHessian* qelScaledConstraint::getCheapHessian(trVector* x,
                                                trHessian& hessian,
                                                qelBoolean* success,
                                                qelError*& err) {
  return scaled(wrapped->getCheapHessian(x, hessian, success, err), hessian, err);
}

namespace {

bool positiveAndFinite(qelReal v) { return v > 0.0 && std::isfinite(v); }

// 2^k with size 2^k in [low, 2 low), low a power of two.
qelReal powerOfTwoInto(qelReal size, qelReal low) {
  // size = m 2^e with m in [0.5, 1).
  int e = 0;
  std::frexp(size, &e);
  int l = 0;
  std::frexp(low, &l);
  // As low = 2^(l-1), the result times size is m 2^l. For size 100 and low 1, e = 7 and l = 1 give
  // 1/64, and 100/64 = 1.5625.
  return std::ldexp(1.0, l - e);
}

}  // namespace

qelBoolean qelConstraintScaleIsKnown(qelReal gradientSize, qelReal value) {
  return (positiveAndFinite(gradientSize) ||
          positiveAndFinite(std::fabs(value)))
             ? qelTRUE
             : qelFALSE;
}

qelReal qelConstraintScaleFactor(qelReal gradientSize, qelReal value) {
  if (positiveAndFinite(gradientSize)) {
    // A gradient within a factor of 16 of 1 keeps its size; 0.01 does not, and gets 128, which
    // makes it 1.28.
    if (gradientSize >= 1.0 / 16.0 && gradientSize <= 16.0) return 1.0;
    return powerOfTwoInto(gradientSize, 1.0);
  }
  const qelReal size = std::fabs(value);
  if (!positiveAndFinite(size)) return 1.0;
  // A flat linearisation: the optimisers can leave the start only through
  // the log-likelihood, which DONLP2 uses while the infeasibility stays
  // below 1, with full steps below 1/2.
  return powerOfTwoInto(size, 0.25);
}
