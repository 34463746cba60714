#ifndef qelScaledConstraint_h
#define qelScaledConstraint_h

#include <ostream>

#include "qelError.h"
#include "qelTypes.h"
#include "trFunction.h"

class trHessian;

/**
 * A nonlinear constraint multiplied by a positive factor, as the
 * optimisers see it: c(x) = factor * h(x), with its gradient and Hessians
 * multiplied alike. h(x) = 0 and c(x) = 0 are one constraint, but the
 * optimisers' tests (feasibility, stationarity, step acceptance) take the
 * constraint's values as they are: the maximum-likelihood problem divides
 * each nonlinear equality by the size of its gradient at the starting point
 * through this class, so that a constraint written 1e20 * (A - B) is met,
 * and its multiplier found, like A - B.
 *
 * The constraint h is borrowed.
 */
class qelScaledConstraint : public trFunction {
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
  qelBoolean isCheapHessianAvailable() override;
  qelBoolean isGradientAvailable(qelError*& err) const override;
  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const override;
  qelBoolean isHessianAvailable(qelError*& err) const override;
  unsigned long getDimension(qelError*& err) const override;
  void generateCppCode(std::ostream& str, qelError*& err) override;

 private:
  /// hessian <- factor * hessian; null on error.
  trHessian* scaled(trHessian* result, trHessian& hessian, qelError*& err);

  trFunction* h;
  qelReal factor;
};

/**
 * The factor by which the problem multiplies a nonlinear equality whose
 * gradient at the starting point has the Euclidean norm `gradientSize`:
 * 1 when that size lies within [1/16, 16], or is 0 or not finite (the
 * start says nothing of the constraint's scale then: B_TIME * B_COST -
 * 0.024 at 0), else the power of two that brings it into [1, 2) (exact,
 * so that the scaled values round like the constraint's own).
 */
qelReal qelConstraintScaleFactor(qelReal gradientSize);

#endif
