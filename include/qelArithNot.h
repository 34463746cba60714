#ifndef qelArithNot_h
#define qelArithNot_h

#include "qelArithUnaryNode.h"

/// Logical negation "!": 1.0 when the operand equals 0.0 (negative zero
/// included), else 0.0 (NaN included). Its derivative is 0.
class qelArithNot : public qelArithUnaryNode {

 public:
  qelArithNot(qelArithNode* par, qelArithNode* child);
  ~qelArithNot() override;

  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  /// 0 for every parameter, without error.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// "!(", operand text, ")".
  qelString getExpression(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// "qelBoolean(!(", operand code, "))".
  qelString getCppCode(qelError*& err) override;
  /// "0.0" for every parameter, without error.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;
};

#endif
