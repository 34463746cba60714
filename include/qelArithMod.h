#ifndef qelArithMod_h
#define qelArithMod_h

#include "qelArithBinaryOperator.h"

/**
 * Remainder "%" of the two operands truncated toward zero to 32-bit
 * integers, with the sign of the left one (see qelModulo). A right operand
 * that truncates to 0, or an operand without a 32-bit integer part, is a
 * numerical failure of the evaluation (qelErrNumerical). The remainder of
 * truncated operands is constant between its jumps, so its derivative is 0
 * wherever it exists.
 */
class qelArithMod : public qelArithBinaryOperator {

 public:
  qelArithMod(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  ~qelArithMod() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated before err is tested.
  qelReal getValue(qelError*& err) const override;
  qelString getExpression(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// "qelModulo((", left, "),(", right, "))".
  qelString getCppCode(qelError*& err) override;
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  qelBoolean isDerivativeStructurallyZero(unsigned long index,
                                          qelError*& err) override;
  /// "0.0".
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;
};

#endif
