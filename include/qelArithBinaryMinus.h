#ifndef qelArithBinaryMinus_h
#define qelArithBinaryMinus_h

#include "qelArithBinaryNode.h"

/**
 * Difference "-": left operand minus right operand. A value or
 * derivative that is not finite is a numerical failure (qelErrNumerical).
 */
class qelArithBinaryMinus : public qelArithBinaryNode {

 public:
  qelArithBinaryMinus(qelArithNode* par, qelArithNode* left,
                      qelArithNode* right);
  virtual ~qelArithBinaryMinus();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
