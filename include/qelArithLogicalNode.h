#ifndef qelArithLogicalNode_h
#define qelArithLogicalNode_h

#include "qelArithBinaryOperator.h"

/**
 * Frame of the comparisons and logical connectives: their value is
 * exactly 1.0 or 0.0, their derivative is 0 (the value is piecewise
 * constant), their infix text is the base binary form with the operator
 * text, and their C++ text is "qelBoolean((", left, ") ", operator, " (",
 * right, "))".
 */
class qelArithLogicalNode : public qelArithBinaryOperator {

 public:
  qelArithLogicalNode(qelArithNode* par, qelArithNode* left,
                      qelArithNode* right);
  ~qelArithLogicalNode() override;

  /// 0 for every parameter, without error.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  qelString getExpression(qelError*& err) const override;
  qelString getCppCode(qelError*& err) override;
  /// "0.0" for every parameter, without error.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 protected:
  /// 1.0 or 0.0 from `truth`, or 0.0 after reporting when err is set
  /// (the connectives test err once, after the operands they evaluated).
  static qelReal logicalValue(bool truth, qelError*& err);
};

#endif
