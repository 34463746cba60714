/*
 * Compares two operands for inequality and gives 1.0 or 0.0.
 */
#include "qelArithNotEqual.h"

qelArithNotEqual::qelArithNotEqual(qelArithNode* par, qelArithNode* left,
                                   qelArithNode* right)
    : qelArithComparison(par, left, right) {
}

qelArithNotEqual::~qelArithNotEqual() {
}

qelString qelArithNotEqual::getOperatorName() const {
  return "!=";
}

qelReal qelArithNotEqual::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getComparedOperands(left, right, err)) {
    return 0.0;
  }
  // The comparison is exact, without tolerance: operands that differ only by rounding give 1.0.
  return (left != right) ? 1.0 : 0.0;
}

qelArithNode* qelArithNotEqual::getDeepCopy(qelError*& err) {
  return copyAs<qelArithNotEqual>(err);
}
