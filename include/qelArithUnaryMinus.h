#ifndef qelArithUnaryMinus_h
#define qelArithUnaryMinus_h

#include "qelArithUnaryNode.h"

/**
 * Negation "-" of one sub-formula.
 */
class qelArithUnaryMinus : public qelArithUnaryNode {

 public:
  qelArithUnaryMinus(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithUnaryMinus();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  /// Whether the operand is a number of the model file (-999.9).
  qelBoolean isWrittenNumber() const override;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
