/*
 * Comparison that gives 1.0 when the left operand is strictly smaller, else 0.0.
 */
#include "qelArithLess.h"

qelArithLess::qelArithLess(qelArithNode* par, qelArithNode* left,
                           qelArithNode* right)
    : qelArithComparison(par, left, right) {
}

qelArithLess::~qelArithLess() {
}

qelString qelArithLess::getOperatorName() const {
  return "<";
}

qelReal qelArithLess::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getComparedOperands(left, right, err)) {
    return 0.0;
  }
  // Equal operands give 0.0, so 2 < 2 is false; NaN on either side also gives 0.0.
  return (left < right) ? 1.0 : 0.0;
}

qelArithNode* qelArithLess::getDeepCopy(qelError*& err) {
  return copyAs<qelArithLess>(err);
}
