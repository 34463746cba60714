#ifndef qelArithBinaryPlus_h
#define qelArithBinaryPlus_h

#include "qelArithBinaryNode.h"

/**
 * Sum "+" of two sub-formulas. A value or derivative that is not finite
 * is a numerical failure (qelErrNumerical).
 */
class qelArithBinaryPlus : public qelArithBinaryNode {

 public:
  qelArithBinaryPlus(qelArithNode* par, qelArithNode* left,
                     qelArithNode* right);
  virtual ~qelArithBinaryPlus();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);

 private:
  /// Copies one operand for getDeepCopy (NULL for an absent operand).
  /// Answers false, with the error reported and left in err and no copy
  /// kept, when the copy fails or yields no node.
  qelBoolean copyOperand(qelArithNode* operand, qelArithNode*& copy,
                         qelError*& err);
};

#endif
