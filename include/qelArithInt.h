#ifndef qelArithInt_h
#define qelArithInt_h

#include "qelArithUnaryNode.h"

/**
 * Rounding "int" of one sub-formula to the nearest integer, halfway cases
 * to the even one (the default IEEE rounding, as rint does). The value is
 * piecewise constant, so its derivative is 0.
 */
class qelArithInt : public qelArithUnaryNode {

 public:
  qelArithInt(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithInt();

  virtual qelString getOperatorName() const;
  virtual qelReal getValue(qelError*& err) const;
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const;
  /// Always true (with an operand): the derivative is identically 0.
  virtual qelBoolean isDerivativeStructurallyZero(unsigned long index,
                                                  qelError*& err);
  virtual qelArithNode* getDeepCopy(qelError*& err);
  virtual qelString getCppCode(qelError*& err);
  virtual qelString getCppDerivativeCode(unsigned long index, qelError*& err);
};

#endif
