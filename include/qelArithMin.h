#ifndef qelArithMin_h
#define qelArithMin_h

#include "qelArithBinaryOperator.h"

/// Smaller "min" of the two operands: the left value when it is strictly
/// less than the right one, else the right one (ties and NaN give the
/// right operand). No derivative.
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
  /// "qelMin<qelReal>(", left, ",", right, ")".
  qelString getCppCode(qelError*& err) override;
};

#endif
