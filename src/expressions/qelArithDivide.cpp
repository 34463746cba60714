#include "qelArithDivide.h"

#include "qelDisplay.h"
#include "qelErrNumerical.h"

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
  qelReal numerator = leftChild->getValue(err);
  if (numerator == 0.0) {
    // A zero numerator gives 0 whatever the denominator; an error left by
    // the numerator stays in err for the caller.
    return 0.0;
  }
  qelReal denominator = rightChild->getValue(err);
  if (err != NULL) {
    // The operand's own failure, not a division by zero, is the cause.
    WARNING(err->describe());
    return 0.0;
  }
  if (denominator == 0.0) {
    divisionByZero(err);
    return 0.0;
  }
  return numerator / denominator;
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
  if (h == 0.0) {
    divisionByZero(err);
    return 0.0;
  }
  return (h * dg - dh * g) / (h * h);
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
  return "(" + left + ") / (" + right + ")";
}

qelString qelArithDivide::getCppDerivativeCode(unsigned long index,
                                               qelError*& err) {
  // err is not tested here: the caller tests it after the call.
  OperandTexts t;
  if (!getOperandTexts(index, qelTRUE, t, err)) {
    return qelString();
  }
  // Quotient rule written as ((R) * (dL) - (L) * (dR)) / ((R) * (R)).
  const qelString denominator = "((" + t.right + ") * (" + t.right + "))";
  if (t.leftZero && t.rightZero) {
    return "0.0";
  }
  if (t.leftZero) {
    if (t.left == "0.0" || t.dRight == "0.0") {
      return "0.0";
    }
    return "( - (" + t.left + ") * (" + t.dRight + ")) / " + denominator;
  }
  if (t.rightZero) {
    if (t.right == "0.0" || t.dLeft == "0.0") {
      return "0.0";
    }
    return "((" + t.right + ") * (" + t.dLeft + ")) / " + denominator;
  }
  return "((" + t.right + ") * (" + t.dLeft + ") - (" + t.left + ") * (" +
         t.dRight + ")) / " + denominator;
}
