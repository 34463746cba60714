#ifndef qelArithMult_h
#define qelArithMult_h

#include "qelArithBinaryNode.h"

/**
 * Product "*" of two sub-formulas. A value or derivative that is not
 * finite is a numerical failure (qelErrNumerical).
 */
class qelArithMult : public qelArithBinaryNode {

 public:
  qelArithMult(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  virtual ~qelArithMult();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
