#ifndef qelArithAbs_h
#define qelArithAbs_h

#include "qelArithUnaryNode.h"

/**
 * Absolute value "abs" of one sub-formula. Its generated code calls
 * qelAbs (qelAbs.h).
 */
class qelArithAbs : public qelArithUnaryNode {

 public:
  qelArithAbs(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithAbs();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
