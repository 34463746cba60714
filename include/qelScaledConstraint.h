#ifndef qelScaledConstraint_h
#define qelScaledConstraint_h

#include <ostream>

#include "qelError.h"
#include "qelTypes.h"
#include "qelWrappedFunction.h"

class trHessian;

/**
 * A nonlinear constraint multiplied by a positive factor, as the
 * optimisers see it: c(x) = factor * h(x), with its gradient and Hessians
 * multiplied alike. h(x) = 0 and c(x) = 0 are one constraint, but the
 * optimisers' tests (feasibility, stationarity, step acceptance) take the
 * constraint's values as they are: the maximum-likelihood problem divides
 * each nonlinear equality by its size at the starting point (that of its
 * gradient, or of its value where the gradient vanishes) through this
 * class, so that a constraint written 1e20 * (A - B) is met,
 * and its multiplier found, like A - B.
 *
 * The constraint h is borrowed (qelWrappedFunction).
 */
class qelScaledConstraint : public qelWrappedFunction {
 public:
  qelScaledConstraint(trFunction* h, qelReal factor);

  qelReal getFactor() const { return factor; }

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override;
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override;
  trVector* getFinDiffGradient(trVector* x, trVector* grad,
                               qelBoolean* success, qelError*& err) override;
  trVector getHessianTimesVector(trVector* x, const trVector* v,
                                 qelBoolean* success, qelError*& err) override;
  trHessian* computeHessian(trVector* x, trHessian& hessian,
                            qelBoolean* success, qelError*& err) override;
  trHessian* getCheapHessian(trVector* x, trHessian& hessian,
                             qelBoolean* success, qelError*& err) override;

 private:
  /// hessian <- factor * hessian; null on error.
  trHessian* scaled(trHessian* result, trHessian& hessian, qelError*& err);

  qelReal factor;
};

/**
 * The factor by which the problem multiplies a nonlinear equality whose
 * gradient at the starting point has the Euclidean norm `gradientSize`
 * and whose value there is `value`, a power of two (exact, so that the
 * scaled values round like the constraint's own):
 * - from the gradient when its size is positive and finite: 1 when it
 *   lies within [1/16, 16], else the factor that brings it into [1, 2);
 * - otherwise from the value, when it is not 0 and finite: the factor that
 *   brings its absolute value into [1/4, 1/2). The linearisation at the
 *   start is flat there (1e30 * (A * A - 0.09) at A = 0): the optimisers
 *   can leave the point only through the log-likelihood, which DONLP2
 *   takes into account while the constraints are missed by less than 1 in
 *   all, with full steps below 1/2;
 * - otherwise 1: nothing at the start says the constraint's scale
 *   (qelConstraintScaleIsKnown).
 */
qelReal qelConstraintScaleFactor(qelReal gradientSize, qelReal value);

/// False when neither the gradient's size nor the value at the start is
/// positive (in absolute value) and finite: A * B at A = B = 0.
qelBoolean qelConstraintScaleIsKnown(qelReal gradientSize, qelReal value);

#endif
