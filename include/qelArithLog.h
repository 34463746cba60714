#ifndef qelArithLog_h
#define qelArithLog_h

#include "qelArithUnaryNode.h"

/**
 * Natural logarithm "log" of one sub-formula. A value or derivative that
 * is not finite (operand 0, negative or infinite) is a numerical failure
 * (qelErrNumerical); the derivative is 0 where the operand's derivative is
 * 0, whatever the operand's value.
 */
class qelArithLog : public qelArithUnaryNode {

 public:
  qelArithLog(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithLog();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
