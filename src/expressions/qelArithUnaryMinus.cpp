/*
 * Negates its single operand, both as a number and as generated C++ text. The checks for a missing
 * or failing operand come from the unary base class, and a failure is reported through err with
 * 0.0 or an empty string as the result.
 */
#include "qelArithUnaryMinus.h"

#include "qelDisplay.h"
#include "qelError.h"

qelArithUnaryMinus::qelArithUnaryMinus(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {}

qelArithUnaryMinus::~qelArithUnaryMinus() {}

qelString qelArithUnaryMinus::getOperatorName() const { return "-"; }

qelReal qelArithUnaryMinus::getValue(qelError*& err) const {
  qelReal x;
  if (!getOperandValue(x, err)) {
    return 0.0;
  }
  return -x;
}

// The minus sign keeps a written number a written number, and the question passes down through
// nested signs, so - - 3 counts as well.
qelBoolean qelArithUnaryMinus::isWrittenNumber() const {
  return (leftChild != NULL && leftChild->isWrittenNumber()) ? qelTRUE
                                                             : qelFALSE;
}

qelReal qelArithUnaryMinus::getDerivative(unsigned long index,
                                          qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  // The derivative of -x needs only dx, so the operand's value is not computed here.
  qelReal dx = leftChild->computeDerivative(index, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return -dx;
}

qelArithNode* qelArithUnaryMinus::getDeepCopy(qelError*& err) {
  return copyAs<qelArithUnaryMinus>(err);
}

qelString qelArithUnaryMinus::getCppCode(qelError*& err) {
  // The parentheses make the sign apply to the whole operand: a+b becomes -(a+b), not -a+b.
  return wrapOperandCode("-(", ")", err);
}

qelString qelArithUnaryMinus::getCppDerivativeCode(unsigned long index,
                                                   qelError*& err) {
  if (isOperandMissing(err)) {
    return qelString();
  }
  // err is not tested here: the caller tests it after the call.
  if (leftChild->isDerivativeStructurallyZero(index, err)) {
    return "0.0";
  }
  return "- (" + leftChild->writeCppDerivativeCode(index, err) + " )";
}
