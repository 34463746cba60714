/*
 * Comparison that gives 1.0 when the left operand is larger than or equal to the right one, else
 * 0.0.
 */
#include "qelArithGreaterEqual.h"

qelArithGreaterEqual::qelArithGreaterEqual(qelArithNode* par,
                                           qelArithNode* left,
                                           qelArithNode* right)
    : qelArithComparison(par, left, right) {
}

qelArithGreaterEqual::~qelArithGreaterEqual() {
}

qelString qelArithGreaterEqual::getOperatorName() const {
  return ">=";
}

qelReal qelArithGreaterEqual::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getComparedOperands(left, right, err)) {
    return 0.0;
  }
  // 2 >= 2 gives 1.0, but NaN on either side gives 0.0, as it does for <.
  return (left >= right) ? 1.0 : 0.0;
}

qelArithNode* qelArithGreaterEqual::getDeepCopy(qelError*& err) {
  return copyAs<qelArithGreaterEqual>(err);
}
