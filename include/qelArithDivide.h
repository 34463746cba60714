#ifndef qelArithDivide_h
#define qelArithDivide_h

#include "qelArithBinaryNode.h"

/**
 * Quotient "/": left operand (numerator) over right operand (denominator).
 * A zero numerator gives 0; a zero denominator, or a value or derivative
 * that is not finite, is a numerical failure. The derivative is 0 where
 * both operands' derivatives are 0, whatever their values.
 */
class qelArithDivide : public qelArithBinaryNode {

 public:
  qelArithDivide(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  virtual ~qelArithDivide();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
