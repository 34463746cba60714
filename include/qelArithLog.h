#ifndef qelArithLog_h
#define qelArithLog_h

#include "qelArithUnaryNode.h"

/**
 * Natural logarithm "log" of one sub-formula.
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
