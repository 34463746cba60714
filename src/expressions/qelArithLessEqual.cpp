/*
 * Comparison that gives 1.0 when the left operand is smaller than or equal to the right one, else
 * 0.0.
 */
#include "qelArithLessEqual.h"

qelArithLessEqual::qelArithLessEqual(qelArithNode* par, qelArithNode* left,
                                     qelArithNode* right)
    : qelArithComparison(par, left, right) {
}

qelArithLessEqual::~qelArithLessEqual() {
}

qelString qelArithLessEqual::getOperatorName() const {
  return "<=";
}

qelReal qelArithLessEqual::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getComparedOperands(left, right, err)) {
    return 0.0;
  }
  // 2 <= 2 gives 1.0; NaN on either side gives 0.0.
  return (left <= right) ? 1.0 : 0.0;
}

qelArithNode* qelArithLessEqual::getDeepCopy(qelError*& err) {
  return copyAs<qelArithLessEqual>(err);
}
