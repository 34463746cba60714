#ifndef qelArithUnifRandom_h
#define qelArithUnifRandom_h

#include <list>

#include "qelArithRandom.h"

/**
 * Uniformly distributed random coefficient. Its value is the linear
 * expression that the specification gives it: the location term's
 * parameter, plus each further term's parameter times the draw at the
 * term's `xId` in the current draw vector.
 */
class qelArithUnifRandom : public qelArithRandom {

 public:
  explicit qelArithUnifRandom(qelArithNode* par);
  ~qelArithUnifRandom() override;

  qelOperatorType getOperatorType() const override;
  /// Location, " { ", scale, " } ".
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  /// Weight of the first term that holds parameter `k`: 1 for the
  /// location term, the draw for another term; 0 when none holds it.
  qelReal getDerivative(unsigned long k, qelError*& err) const override;
  qelString getExpression(qelError*& err) const override;
  void replaceInLiterals(qelString find, qelString replacement) override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// Refused: the generated estimator has no uniform coefficients.
  qelString getCppCode(qelError*& err) override;
  qelString getCppDerivativeCode(unsigned long k, qelError*& err) override;

  void setLinearExpression(const std::list<qelUtilTerm>& terms) override;
  qelDistribType getDistribution() const override;
  void addTermToLinearExpression(qelUtilTerm term) override;
  std::list<qelUtilTerm>* getLinearExpression() override;
  /// A uniform coefficient has no covariance: ends the process.
  void addCovariance(qelString name) override;

 private:
  std::list<qelUtilTerm> linearExpression;
};

#endif
