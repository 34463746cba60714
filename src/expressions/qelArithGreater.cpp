/*
 * Comparison that gives 1.0 when the left operand is strictly larger, else 0.0.
 */
#include "qelArithGreater.h"

qelArithGreater::qelArithGreater(qelArithNode* par, qelArithNode* left,
                                 qelArithNode* right)
    : qelArithComparison(par, left, right) {
}

qelArithGreater::~qelArithGreater() {
}

qelString qelArithGreater::getOperatorName() const {
  return ">";
}

qelReal qelArithGreater::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getComparedOperands(left, right, err)) {
    return 0.0;
  }
  // Equal operands give 0.0, as does NaN on either side: 2 > 2 is false.
  return (left > right) ? 1.0 : 0.0;
}

qelArithNode* qelArithGreater::getDeepCopy(qelError*& err) {
  return copyAs<qelArithGreater>(err);
}
