/*
 * Logical conjunction of two operands, evaluated from the left so that the right one is asked only
 * when it can change the result.
 */
#include "qelArithAnd.h"

qelArithAnd::qelArithAnd(qelArithNode* par, qelArithNode* left, qelArithNode* right)
    : qelArithLogicalNode(par, left, right) {
}

qelArithAnd::~qelArithAnd() {
}

qelString qelArithAnd::getOperatorName() const {
  return "&&";
}

qelReal qelArithAnd::getValue(qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  qelReal left = leftChild->computeValue(err);
  bool truth = false;
  // Nonzero counts as true, negatives included: -2 and 0.5 give true.
  if (left != 0.0) {
    truth = (rightChild->computeValue(err) != 0.0);
  }
  return logicalValue(truth, err);
}

qelArithNode* qelArithAnd::getDeepCopy(qelError*& err) {
  return copyAs<qelArithAnd>(err);
}
