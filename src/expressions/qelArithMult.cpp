/*
 * Multiplies two operands and applies the product rule for the derivative. Numeric results must be
 * finite, otherwise numericalFailure supplies the return value. The code generators drop terms
 * known to be zero, either by the flags from getOperandTexts or by the exact text 0.0.
 */
#include "qelArithMult.h"

#include <cmath>

#include "qelDerivativeTerms.h"


qelArithMult::qelArithMult(qelArithNode* par, qelArithNode* left,
                           qelArithNode* right)
    : qelArithBinaryNode(par, left, right) {}

qelArithMult::~qelArithMult() {}

qelString qelArithMult::getOperatorName() const { return "*"; }

qelReal qelArithMult::getValue(qelError*& err) const {
  qelReal left;
  qelReal right;
  if (!getOperandValues(left, right, err)) {
    return 0.0;
  }
  qelReal result = left * right;
  // Finite operands can still overflow: 1e200 * 1e200 is infinite in double precision.
  if (!std::isfinite(result)) {
    return numericalFailure(numberText(left) + " * " + numberText(right), err);
  }
  return result;
}

qelReal qelArithMult::getDerivative(unsigned long index,
                                    qelError*& err) const {
  // Both values, then both derivatives; every call is tested.
  qelReal left;
  qelReal right;
  qelReal dLeft;
  qelReal dRight;
  if (!getOperandValuesAndDerivatives(index, left, right, dLeft, dRight,
                                      err)) {
    return 0.0;
  }
  const qelReal result = qelProductDerivative(left, right, dLeft, dRight);
  if (!std::isfinite(result)) {
    return numericalFailure("the derivative of " + getInfo(), err);
  }
  return result;
}

qelArithNode* qelArithMult::getDeepCopy(qelError*& err) {
  return copyAs<qelArithMult>(err);
}

qelString qelArithMult::getCppCode(qelError*& err) {
  qelString left;
  qelString right;
  if (!getOperandCodes(left, right, err)) {
    return qelString();
  }
  // This compares text, so only the exact spelling 0.0 is folded, not 0 or 0.00.
  if (left == "0.0" || right == "0.0") {
    return "0.0";
  }
  return "(" + left + ") * (" + right + ")";
}

qelString qelArithMult::getCppDerivativeCode(unsigned long index,
                                             qelError*& err) {
  // err is not tested here: the caller tests it after the call.
  OperandTexts t;
  if (!getOperandTexts(index, qelTRUE, t, err)) {
    return qelString();
  }
  // Product rule written as (L * dR) + (dL * R).
  const qelString rightTerm = "(" + t.left + ") * (" + t.dRight + ")";
  const qelString leftTerm = "(" + t.dLeft + ") * (" + t.right + ")";
  // The flags are tested before the texts, so an operand flagged zero loses its term whatever its
  // derivative text holds. For X * B derived by B, leftZero is set and the result is (X) * (1.0)
  // when dRight is 1.0.
  if (t.leftZero && t.rightZero) {
    return "0.0";
  }
  if (t.leftZero) {
    return rightTerm;
  }
  const qelBoolean leftTermZero = (t.dLeft == "0.0" || t.right == "0.0");
  if (t.rightZero) {
    return leftTermZero ? qelString("0.0") : leftTerm;
  }
  const qelBoolean rightTermZero = (t.left == "0.0" || t.dRight == "0.0");
  if (rightTermZero && leftTermZero) {
    return "0.0";
  }
  if (rightTermZero) {
    return leftTerm;
  }
  if (leftTermZero) {
    return rightTerm;
  }
  // Neither term is known to be zero, so both stay; every factor has its own parentheses, so the
  // sum needs none inside.
  return rightTerm + " + " + leftTerm;
}
