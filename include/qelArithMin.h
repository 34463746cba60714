#ifndef qelArithMin_h
#define qelArithMin_h

#include "qelArithBinaryOperator.h"

/// Smaller "min" of the two operands: the left value when it is strictly
/// less than the right one, else the right one (ties and NaN give the
/// right operand). Its derivative is that of the selected operand, which
/// is right wherever the two operands differ.
class qelArithMin : public qelArithBinaryOperator {

 public:
  qelArithMin(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  ~qelArithMin() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the right one first, before err is
  /// tested.
  qelReal getValue(qelError*& err) const override;
  /// "min(", left, ",", right, ")".
  qelString getExpression(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  qelString getCppCode(qelError*& err) override;
  /// Derivative of the selected operand.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// "((left) < (right) ? (dleft) : (dright))", or "0.0" when both
  /// operands' derivatives vanish structurally.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;
};

#endif
