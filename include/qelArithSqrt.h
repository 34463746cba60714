#ifndef qelArithSqrt_h
#define qelArithSqrt_h

#include "qelArithUnaryNode.h"

/**
 * Square root "sqrt" of one sub-formula, computed as a power of one half.
 * A value or derivative that is not finite (negative operand; derivative
 * at 0) is a numerical failure (qelErrNumerical); the derivative is 0
 * where the operand's derivative is 0, whatever the operand's value.
 */
class qelArithSqrt : public qelArithUnaryNode {

 public:
  qelArithSqrt(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithSqrt();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
