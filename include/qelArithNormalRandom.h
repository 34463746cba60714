#ifndef qelArithNormalRandom_h
#define qelArithNormalRandom_h

#include <list>
#include <vector>

#include "qelArithRandom.h"

/**
 * Leaf of a normally distributed random coefficient, written
 * "location [ scale ]" in a formula. Its value for the current draw is the
 * sum over its linear expression: the location parameter, plus each further
 * term's parameter times the draw at the term's `xId` in the current draw
 * vector (the scale term with the coefficient's own draw, then one term per
 * correlated coefficient).
 */
class qelArithNormalRandom : public qelArithRandom {

 public:
  explicit qelArithNormalRandom(qelArithNode* par);
  ~qelArithNormalRandom() override;

  qelOperatorType getOperatorType() const override;
  /// Location name, " [ ", scale name, " ] ".
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  /// 1 for the location parameter's position, the draw for a later term's
  /// parameter, 0 for a position that no term carries (first term wins).
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// Always false: the draws make the derivative depend on the observation.
  qelBoolean isDerivativeStructurallyZero(unsigned long index,
                                          qelError*& err) override;
  qelString getExpression(qelError*& err) const override;
  void replaceInLiterals(qelString find, qelString replacement) override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// The linear combination with free parameters read from `x`, fixed ones
  /// as numbers and draws through `observation->getDraw(drawNumber, k)`.
  qelString getCppCode(qelError*& err) override;
  /// Derivative with respect to the free parameter at estimation index
  /// `index`; "0.0" when no free parameter of the coefficient sits there.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

  void setLinearExpression(const std::list<qelUtilTerm>& terms) override;
  qelDistribType getDistribution() const override;
  void addTermToLinearExpression(qelUtilTerm term) override;
  std::list<qelUtilTerm>* getLinearExpression() override;
  void addCovariance(qelString name) override;

  /// Names given to addCovariance, in call order.
  const std::vector<qelString>& getCovarianceNames() const;

 private:
  /// Common walk of both code writers: the value fragment, or with
  /// `derivative` set the derivative fragment for `derivativeIndex`.
  qelString writeCode(qelBoolean derivative, unsigned long derivativeIndex,
                      qelError*& err) const;

  std::list<qelUtilTerm> linearExpression;
  std::vector<qelString> covarianceNames;
};

#endif
