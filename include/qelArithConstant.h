#ifndef qelArithConstant_h
#define qelArithConstant_h

#include "qelArithNode.h"

/// Leaf holding a number written in a formula.
class qelArithConstant : public qelArithNode {

 public:
  explicit qelArithConstant(qelArithNode* par);
  ~qelArithConstant() override;

  void setValue(qelReal val);

  qelOperatorType getOperatorType() const override;
  /// The number text of the infix form.
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  /// True.
  qelBoolean isWrittenNumber() const override;
  /// 0 for every parameter.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  qelString getExpression(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// The value as a double literal with 17 significant digits; a value
  /// that is not finite cannot be written and is an error.
  qelString getCppCode(qelError*& err) override;
  /// "0.0" for every parameter.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 private:
  qelReal theValue;
};

#endif
