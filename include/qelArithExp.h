#ifndef qelArithExp_h
#define qelArithExp_h

#include "qelArithUnaryNode.h"

/**
 * Exponential "exp" of one sub-formula. An operand at or above
 * log(qelMaxReal), or NaN, is a numerical failure; exp(-inf) is 0. The
 * derivative is 0 where the operand's derivative is 0, whatever the
 * operand's value.
 */
class qelArithExp : public qelArithUnaryNode {

 public:
  qelArithExp(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithExp();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
