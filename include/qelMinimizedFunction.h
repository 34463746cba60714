#ifndef qelMinimizedFunction_h
#define qelMinimizedFunction_h

#include <memory>
#include <ostream>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"
#include "trFunction.h"
#include "trVector.h"

class qelLikelihood;
class qelSecondDerivatives;
class trHessian;

/**
 * The objective that every optimiser minimises: minus the sample
 * log-likelihood as a function of the estimation vector (one value per
 * non-fixed parameter, in estimation-vector order).
 *
 * Each evaluation writes its point into the specification, asks the
 * likelihood for the log-likelihood (with derivatives for the gradient)
 * and changes its sign. A numerical failure of the likelihood gives the
 * value qelMaxReal with the success flag false, never a better value; the
 * row and the cause of the item that failed are kept with the result.
 *
 * One-point cache: the last evaluated point, with the number of draws in
 * use, its value and its success flag. A value asked again at that point
 * (for instance after a value-and-gradient evaluation, as the results
 * analysis does) is answered from it; the point is still written into the
 * specification. Value-and-gradient evaluations refresh it.
 *
 * The BHHH matrix of the last value-and-gradient evaluation is kept for
 * getCheapHessian. For a simple logit with BTRExactHessian set and mu
 * fixed, the analytic Hessian of that evaluation is kept as well and
 * computeHessian hands it out; otherwise the Hessian comes from finite
 * differences of the gradient.
 *
 * Built by the run driver over its likelihood (borrowed).
 */
class qelMinimizedFunction : public trFunction {
 public:
  explicit qelMinimizedFunction(qelLikelihood* likelihood);
  virtual ~qelMinimizedFunction();
  qelMinimizedFunction(const qelMinimizedFunction&) = delete;
  qelMinimizedFunction& operator=(const qelMinimizedFunction&) = delete;

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override;
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override;
  qelReal getFunctionAndGradient(trVector* x, trVector* grad,
                                 qelBoolean* success,
                                 qelError*& err) override;
  /// Not offered: "Not implemented".
  trVector getHessianTimesVector(trVector* x, const trVector* v,
                                 qelBoolean* success,
                                 qelError*& err) override;
  /// The analytic Hessian of the last value-and-gradient evaluation, or
  /// finite differences of the gradient.
  trHessian* computeHessian(trVector* x, trHessian& hessian,
                            qelBoolean* success, qelError*& err) override;
  /// The BHHH matrix of the last value-and-gradient evaluation (x is not
  /// read). A matrix of another dimension is refused.
  trHessian* getCheapHessian(trVector* x, trHessian& hessian,
                             qelBoolean* success, qelError*& err) override;
  qelBoolean isCheapHessianAvailable() override;
  qelBoolean isGradientAvailable(qelError*& err) const override;
  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const override;
  qelBoolean isHessianAvailable(qelError*& err) const override;
  unsigned long getDimension(qelError*& err) const override;
  /// Writes the source of the generated multi-threaded estimator.
  void generateCppCode(std::ostream& str, qelError*& err) override;

  /// True in analytic-Hessian mode.
  qelBoolean hasAnalyticHessian() const;
  /// Row id and cause of the item that failed at the point of the last
  /// evaluation (qelBadId and empty when it succeeded).
  unsigned long getFailedRowId() const;
  const qelString& getFailureCause() const;

 private:
  /// Sizes the derivative buffers and sets the compute flags from the
  /// fixed status of every parameter.
  void allocateMemory(qelError*& err);
  /// Keeps the point and its result as the one-point cache.
  void keep(const trVector& x, qelReal value, qelBoolean success);
  /// The estimator source up to its `main`: includes, thread record,
  /// class `myKestrum` and its members; the likelihood adds the thread
  /// functions after it.
  void writeFrame(std::ostream& out, qelError*& err);

  qelLikelihood* likelihood;
  qelBoolean firstTime;
  std::vector<qelBoolean> computeBetaDerivatives;
  qelVariables betaDerivatives;
  qelBoolean computeMuDerivative;
  qelReal muDerivative;
  std::vector<qelBoolean> computeModelDerivatives;
  qelVariables modelDerivatives;
  std::vector<qelBoolean> computeScaleDerivatives;
  qelVariables scaleDerivatives;
  std::vector<qelVariables> bhhh;
  std::unique_ptr<trHessian> trueHessian;
  qelBoolean computeBhhh;

  // The one-point cache.
  qelBoolean cacheValid;
  trVector lastPoint;
  unsigned long lastNbrDraws;
  qelReal lastValue;
  qelBoolean lastSuccess;
  unsigned long lastFailedRowId;
  qelString lastFailureCause;

  std::unique_ptr<qelSecondDerivatives> secondDerivatives;
};

#endif
