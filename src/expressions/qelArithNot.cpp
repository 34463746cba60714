/*
 * Negates its operand, where exactly 0 counts as false and anything else as true, both in direct
 * evaluation and in the generated C++.
 */
#include "qelArithNot.h"

#include "qelDisplay.h"
#include "qelError.h"

qelArithNot::qelArithNot(qelArithNode* par, qelArithNode* child)
    : qelArithUnaryNode(par, child) {
}

qelArithNot::~qelArithNot() {
}

qelString qelArithNot::getOperatorName() const {
  return "!";
}

qelReal qelArithNot::getValue(qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  qelReal value = leftChild->computeValue(err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  // An operand of 0.3 gives 0.0, and so does NaN, since it does not compare equal to 0.
  return (value == 0.0) ? 1.0 : 0.0;
}

// The result is a step function, so the derivative is taken as 0 without evaluating the operand.
qelReal qelArithNot::getDerivative(unsigned long /*index*/,
                                   qelError*& /*err*/) const {
  return 0.0;
}

qelString qelArithNot::getExpression(qelError*& err) const {
  return qelArithNode::getExpression(err);
}

qelArithNode* qelArithNot::getDeepCopy(qelError*& err) {
  return copyAs<qelArithNot>(err);
}

qelString qelArithNot::getCppCode(qelError*& err) {
  if (isOperandMissing(err)) {
    return qelString();
  }
  qelString code = leftChild->writeCppCode(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  // The inner parentheses make the negation cover the whole operand: a + b becomes !(a + b).
  return "qelBoolean(!(" + code + "))";
}

qelString qelArithNot::getCppDerivativeCode(unsigned long /*index*/,
                                            qelError*& /*err*/) {
  return "0.0";
}
