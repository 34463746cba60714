#include "qelArithDivide.h"

#include <cmath>

#include "qelDerivativeTerms.h"
#include "qelDisplay.h"
#include "qelErrNumerical.h"
#include "qelQuotient.h"

qelArithDivide::qelArithDivide(qelArithNode* par, qelArithNode* left,
                               qelArithNode* right)
    : qelArithBinaryNode(par, left, right) {}

qelArithDivide::~qelArithDivide() {}

qelString qelArithDivide::getOperatorName() const { return "/"; }

// Stores the numerical failure of a zero denominator in err and reports it.
// Callers come here only with an empty err.
static void divisionByZero(qelError*& err) {
  err = new qelErrNumerical("Divide by zero error");
  WARNING(err->describe());
}

qelReal qelArithDivide::getValue(qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  // Each operand is evaluated once.
  qelReal numerator = leftChild->computeValue(err);
  if (numerator == 0.0) {
    // A zero numerator gives 0 whatever the denominator; an error left by
    // the numerator stays in err for the caller.
    return 0.0;
  }
  qelReal denominator = rightChild->computeValue(err);
  if (err != NULL) {
    // The operand's own failure, not a division by zero, is the cause.
    WARNING(err->describe());
    return 0.0;
  }
  if (denominator == 0.0) {
    divisionByZero(err);
    return 0.0;
  }
  qelReal result = qelQuotient(numerator, denominator);
  if (!std::isfinite(result)) {
    return numericalFailure(
        numberText(numerator) + " / " + numberText(denominator), err);
  }
  return result;
}

qelReal qelArithDivide::getDerivative(unsigned long index,
                                      qelError*& err) const {
  qelReal g;
  qelReal h;
  qelReal dg;
  qelReal dh;
  if (!getOperandValuesAndDerivatives(index, g, h, dg, dh, err)) {
    return 0.0;
  }
  // Operands that do not move give 0, whatever their values.
  if (dg == 0.0 && dh == 0.0) {
    return 0.0;
  }
  if (h == 0.0) {
    divisionByZero(err);
    return 0.0;
  }
  qelReal result = qelQuotientDerivative(g, h, dg, dh);
  if (!std::isfinite(result)) {
    return numericalFailure("the derivative of " + getInfo(), err);
  }
  return result;
}

qelArithNode* qelArithDivide::getDeepCopy(qelError*& err) {
  return copyAs<qelArithDivide>(err);
}

qelString qelArithDivide::getCppCode(qelError*& err) {
  qelString left;
  qelString right;
  if (!getOperandCodes(left, right, err)) {
    return qelString();
  }
  // qelQuotient gives 0 for a numerator that is 0 at run time, as
  // getValue does, also over a zero denominator.
  return "qelQuotient(" + left + "," + right + ")";
}

qelString qelArithDivide::getCppDerivativeCode(unsigned long index,
                                               qelError*& err) {
  // err is not tested here: the caller tests it after the call.
  OperandTexts t;
  if (!getOperandTexts(index, qelTRUE, t, err)) {
    return qelString();
  }
  // The quotient rule is computed at run time as the library computes it:
  // 0 where both operands' derivatives are 0, even at a zero denominator.
  // An operand whose derivative is zero by structure gives "0.0" there.
  if (t.leftZero && t.rightZero) {
    return "0.0";
  }
  if (t.leftZero && (t.left == "0.0" || t.dRight == "0.0")) {
    return "0.0";
  }
  if (t.rightZero && (t.right == "0.0" || t.dLeft == "0.0")) {
    return "0.0";
  }
  const qelString dLeft = t.leftZero ? qelString("0.0") : t.dLeft;
  const qelString dRight = t.rightZero ? qelString("0.0") : t.dRight;
  return "qelQuotientDerivative(" + t.left + "," + t.right + "," + dLeft +
         "," + dRight + ")";
}
