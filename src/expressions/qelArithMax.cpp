/*
 * Yields the larger of two operands and, as derivative, that of the selected operand. The value,
 * the computed derivative and the generated code each state the selection separately, so a change
 * to one has to be made in the others.
 */
#include "qelArithMax.h"

#include "qelError.h"

qelArithMax::qelArithMax(qelArithNode* par, qelArithNode* left,
                         qelArithNode* right)
    : qelArithBinaryOperator(par, left, right) {
}

qelArithMax::~qelArithMax() {
}

qelString qelArithMax::getOperatorName() const {
  return "max";
}

qelReal qelArithMax::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getOperandValuesRightFirst(left, right, err)) {
    return 0.0;
  }
  return qelMax<qelReal>(left, right);
}

qelString qelArithMax::getExpression(qelError*& err) const {
  return joinOperandTexts("max(", ",", ")", err);
}

qelArithNode* qelArithMax::getDeepCopy(qelError*& err) {
  return copyAs<qelArithMax>(err);
}

qelString qelArithMax::getCppCode(qelError*& err) {
  return joinOperandCodes("qelMax<qelReal>(", ",", ")", err);
}

namespace {
// The rule of the value: the left operand only when strictly larger.
qelBoolean leftIsSelected(qelReal left, qelReal right) {
  // max(3, 3) selects the right operand, so its derivative is used at a tie.
  return left > right;
}
}  // namespace

qelReal qelArithMax::getDerivative(unsigned long index, qelError*& err) const {
  return derivativeOfSelectedOperand(index, leftIsSelected, err);
}

qelString qelArithMax::getCppDerivativeCode(unsigned long index,
                                          qelError*& err) {
  // The operator text must match leftIsSelected, or generated derivatives would differ from
  // computed ones.
  return selectedOperandDerivativeCode(index, ">", err);
}
