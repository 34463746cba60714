/*
 * Logical or of two operands, where any value other than 0 counts as true.
 */
#include "qelArithOr.h"

qelArithOr::qelArithOr(qelArithNode* par, qelArithNode* left, qelArithNode* right)
    : qelArithLogicalNode(par, left, right) {
}

qelArithOr::~qelArithOr() {
}

qelString qelArithOr::getOperatorName() const {
  return "||";
}

qelReal qelArithOr::getValue(qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  qelReal left = leftChild->computeValue(err);
  bool truth = true;
  // The right operand is evaluated only if the left one is 0, so its errors stay unseen otherwise.
  if (left == 0.0) {
    truth = (rightChild->computeValue(err) != 0.0);
  }
  return logicalValue(truth, err);
}

qelArithNode* qelArithOr::getDeepCopy(qelError*& err) {
  return copyAs<qelArithOr>(err);
}
