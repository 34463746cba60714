#ifndef qelArithMax_h
#define qelArithMax_h

#include "qelArithBinaryOperator.h"

/// Larger "max" of the two operands: the left value when it is strictly
/// greater than the right one, else the right one (ties and NaN give the
/// right operand). Its derivative is that of the selected operand, which
/// is right wherever the two operands differ.
class qelArithMax : public qelArithBinaryOperator {

 public:
  qelArithMax(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  ~qelArithMax() override;

  qelString getOperatorName() const override;
  /// Both operands are evaluated, the right one first, before err is
  /// tested.
  qelReal getValue(qelError*& err) const override;
  /// "max(", left, ",", right, ")".
  qelString getExpression(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// "qelMax<qelReal>(", left, ",", right, ")".
  qelString getCppCode(qelError*& err) override;
  /// Derivative of the selected operand.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// "((left) > (right) ? (dleft) : (dright))", or "0.0" when both
  /// operands' derivatives vanish structurally.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;
};

#endif
