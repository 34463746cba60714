#ifndef qelScaledFunction_h
#define qelScaledFunction_h

#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "qelWrappedFunction.h"
#include "trVector.h"

/**
 * A function of the variables y = x / s, s a vector of positive scales
 * (powers of two, so that x = s y is exact): F(y) = f(s y), its gradient
 * s g and its Hessians S H S (S = diag(s)). qelScaledProblem gives the
 * optimisers its objective and nonlinear constraints in this form.
 *
 * The wrapped function is borrowed and sees exactly the points x = s y, so
 * that its caches and what it writes into the specification are those of
 * an optimiser working on x. Finite differences are taken in y, as the
 * optimiser that asks for them works in y.
 */
class qelScaledFunction : public qelWrappedFunction {
 public:
  qelScaledFunction(trFunction* f, const trVector& s);

  qelReal getFunction(trVector* y, qelBoolean* success,
                      qelError*& err) override;
  trVector* getGradient(trVector* y, trVector* grad, qelBoolean* success,
                        qelError*& err) override;
  qelReal getFunctionAndGradient(trVector* y, trVector* grad,
                                 qelBoolean* success, qelError*& err) override;
  qelReal getFunctionBeforeGradient(trVector* y, qelBoolean* success,
                                    qelError*& err) override;
  trVector getHessianTimesVector(trVector* y, const trVector* v,
                                 qelBoolean* success, qelError*& err) override;
  trHessian* computeHessian(trVector* y, trHessian& hessian,
                            qelBoolean* success, qelError*& err) override;
  trHessian* getCheapHessian(trVector* y, trHessian& hessian,
                             qelBoolean* success, qelError*& err) override;
  trHessian* getRobustBhhh(trVector* y, trHessian& hessian,
                           qelBoolean* success, qelError*& err) override;
  /// The wrapped function's products along s d (S B S d = S (B (S d))),
  /// scaled by s; the scores along the directions are those at x.
  bool getRobustBhhhAlong(trVector* y, const std::vector<trVector>& directions,
                          std::vector<trVector>* products,
                          std::vector<std::vector<qelReal> >* alongBoth,
                          qelBoolean* success, qelError*& err) override;

  /// The wrapped function's slopes along s d.
  bool getSlopesAlong(trVector* y, const std::vector<trVector>& directions,
                      std::vector<qelReal>* slopes, qelBoolean* success,
                      qelError*& err) override;
  /// The wrapped function's factor at x, its columns scaled by s: the
  /// scores in y are those in x times s.
  bool isScoresFactorAvailable() const override;
  bool getScoresFactor(trVector* y, qelScoresFactor* factor,
                       qelBoolean* success, qelError*& err) override;
  void foreseeScoresAlong(const std::vector<trVector>& directions) override;
  unsigned long scoresRowsAtMost() const override;
  bool getHessianTermSizes(std::vector<qelReal>* sizes,
                           qelReal* weightsRoot) const override;
  unsigned long scoresItems() const override;

 private:
  /// s y into point, sized once.
  trVector& pointOf(const trVector& y);
  /// g := s g, in place.
  void scaleGradient(trVector* g) const;
  /// H := S H S, in place; h itself, or null when h is.
  trHessian* scaleHessian(trHessian* h, qelError*& err) const;

  trVector s;
  trVector point;
};

#endif
