/*
 * Yields the smaller of two operands and, as derivative, that of the selected operand. The
 * selection is stated once for the value, once for the computed derivative and once for the
 * generated code, and these have to agree.
 */
#include "qelArithMin.h"

#include "qelError.h"

qelArithMin::qelArithMin(qelArithNode* par, qelArithNode* left,
                         qelArithNode* right)
    : qelArithBinaryOperator(par, left, right) {
}

qelArithMin::~qelArithMin() {
}

qelString qelArithMin::getOperatorName() const {
  return "min";
}

qelReal qelArithMin::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getOperandValuesRightFirst(left, right, err)) {
    return 0.0;
  }
  return qelMin<qelReal>(left, right);
}

qelString qelArithMin::getExpression(qelError*& err) const {
  return joinOperandTexts("min(", ",", ")", err);
}

qelArithNode* qelArithMin::getDeepCopy(qelError*& err) {
  return copyAs<qelArithMin>(err);
}

qelString qelArithMin::getCppCode(qelError*& err) {
  return joinOperandCodes("qelMin<qelReal>(", ",", ")", err);
}

namespace {
// The rule of the value: the left operand only when strictly smaller.
qelBoolean leftIsSelected(qelReal left, qelReal right) {
  // min(3, 3) selects the right operand, and so does NaN on either side, because the comparison is
  // then false.
  return left < right;
}
}  // namespace

qelReal qelArithMin::getDerivative(unsigned long index, qelError*& err) const {
  return derivativeOfSelectedOperand(index, leftIsSelected, err);
}

qelString qelArithMin::getCppDerivativeCode(unsigned long index,
                                          qelError*& err) {
  // Same rule as leftIsSelected, in text form; with <= a tie would take the left derivative
  // instead.
  return selectedOperandDerivativeCode(index, "<", err);
}
