/*
 * Subtraction of two operands: its value, its derivative and the C++ text of both. Numbers are
 * obtained through getBothOperands, texts through getOperandCodes or getOperandTexts. Each numeric
 * result is tested before it is returned, so an overflow or a NaN ends in numericalFailure.
 */
#include "qelArithBinaryMinus.h"

#include <cmath>

#include "qelDisplay.h"
#include "qelError.h"

qelArithBinaryMinus::qelArithBinaryMinus(qelArithNode* par,
                                         qelArithNode* left,
                                         qelArithNode* right)
    : qelArithBinaryNode(par, left, right) {}

qelArithBinaryMinus::~qelArithBinaryMinus() {}

qelString qelArithBinaryMinus::getOperatorName() const { return "-"; }

qelReal qelArithBinaryMinus::getValue(qelError*& err) const {
  // Both operands are evaluated before err is tested.
  qelReal left;
  qelReal right;
  if (!getBothOperands(qelFALSE, 0, left, right, err)) {
    return 0.0;
  }
  qelReal result = left - right;
  if (!std::isfinite(result)) {
    return numericalFailure(numberText(left) + " - " + numberText(right), err);
  }
  return result;
}

qelReal qelArithBinaryMinus::getDerivative(unsigned long index,
                                           qelError*& err) const {
  qelReal left;
  qelReal right;
  // With qelTRUE, left and right receive derivatives, not values: slopes 3 and 5 give -2.
  if (!getBothOperands(qelTRUE, index, left, right, err)) {
    return 0.0;
  }
  qelReal result = left - right;
  if (!std::isfinite(result)) {
    return numericalFailure("the derivative of " + getInfo(), err);
  }
  return result;
}

qelArithNode* qelArithBinaryMinus::getDeepCopy(qelError*& err) {
  return copyAs<qelArithBinaryMinus>(err);
}

qelString qelArithBinaryMinus::getCppCode(qelError*& err) {
  qelString left;
  qelString right;
  if (!getOperandCodes(left, right, err)) {
    return qelString();
  }
  // The operand parentheses keep the grouping: a - (b - c) must not become a - b - c. None enclose
  // the whole difference, so code that embeds it has to add them.
  return "(" + left + ") - (" + right + ")";
}

qelString qelArithBinaryMinus::getCppDerivativeCode(unsigned long index,
                                                    qelError*& err) {
  // err is not tested here: the caller tests it after the call.
  OperandTexts texts;
  if (!getOperandTexts(index, qelFALSE, texts, err)) {
    return qelString();
  }
  return sumDerivativeText(texts, '-');
}
