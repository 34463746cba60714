#ifndef qelArithPower_h
#define qelArithPower_h

#include "qelArithBinaryNode.h"

/**
 * Power "^": left operand (base) to the right operand (exponent). A base
 * of exactly 0 gives 0; a power that is not finite is a numerical failure.
 */
class qelArithPower : public qelArithBinaryNode {

 public:
  qelArithPower(qelArithNode* par, qelArithNode* left, qelArithNode* right);
  virtual ~qelArithPower();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  /// Like the infix text, with " ** " between the operands.
  virtual qelString getGnuplot(qelError*& err) const;
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);

 private:
  /// Stores and reports the numerical failure of the derivative; 0.
  qelReal numericalProblem(qelError*& err) const;
};

#endif
