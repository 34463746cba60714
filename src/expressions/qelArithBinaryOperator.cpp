/*
 * Base for two-operand operators that refuse derivatives unless a subclass overrides them. It adds
 * right-first evaluation, the joining of operand texts around fixed pieces, and helpers for
 * operators whose result is one of their two operands, where the derivative is that of the
 * selected operand. When a step fails, err holds the error and the returned number or string
 * carries no result.
 */
#include "qelArithBinaryOperator.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"

qelArithBinaryOperator::qelArithBinaryOperator(qelArithNode* par,
                                               qelArithNode* left,
                                               qelArithNode* right)
    : qelArithBinaryNode(par, left, right) {
}

qelArithBinaryOperator::~qelArithBinaryOperator() {
}

qelReal qelArithBinaryOperator::getDerivative(unsigned long /*index*/,
                                              qelError*& err) const {
  // The refusal is an error, not a zero slope: the 0.0 below must not be read as a derivative.
  refuse("No derivative available", err);
  return 0.0;
}

qelString qelArithBinaryOperator::getCppDerivativeCode(unsigned long /*index*/,
                                                       qelError*& err) {
  refuse("No derivative available", err);
  return qelString();
}

qelBoolean qelArithBinaryOperator::getOperandValuesRightFirst(
    qelReal& left, qelReal& right, qelError*& err) const {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  right = rightChild->computeValue(err);
  if (err == NULL) {
    left = leftChild->computeValue(err);
  } else {
    // The left operand is still asked, with an error of its own, which is
    // released: it never takes the place of the right one's, which would
    // then have no owner.
    qelError* leftErr = NULL;
    left = leftChild->computeValue(leftErr);
    delete leftErr;
  }
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  return qelTRUE;
}

qelString qelArithBinaryOperator::joinOperandTexts(const qelString& open,
                                                   const qelString& middle,
                                                   const qelString& close,
                                                   qelError*& err) const {
  if (isOperandMissing(err)) {
    return qelString();
  }
  qelString leftText = leftChild->getExpression(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  qelString rightText = rightChild->getExpression(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  // With open "f(", middle "," and close ")", operands a and b give f(a,b). Operands get no
  // parentheses of their own, so the pieces must supply any that are needed.
  return open + leftText + middle + rightText + close;
}

qelString qelArithBinaryOperator::joinOperandCodes(const qelString& open,
                                                   const qelString& middle,
                                                   const qelString& close,
                                                   qelError*& err) {
  qelString leftCode;
  qelString rightCode;
  if (!getOperandCodes(leftCode, rightCode, err)) {
    return qelString();
  }
  return open + leftCode + middle + rightCode + close;
}

qelReal qelArithBinaryOperator::derivativeOfSelectedOperand(
    unsigned long index, qelBoolean (*pickLeft)(qelReal, qelReal),
    qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  qelReal dLeft = 0.0;
  qelReal dRight = 0.0;
  // Both derivatives are computed before the selection, so a failure in the operand that would not
  // be selected fails the call too.
  if (!getOperandValuesAndDerivatives(index, left, right, dLeft, dRight,
                                      err)) {
    return 0.0;
  }
  // If pickLeft tests left >= right, values 2 and 5 select dRight. pickLeft also settles ties, so
  // the comparison given to selectedOperandDerivativeCode must match it for the generated code to
  // agree.
  return pickLeft(left, right) ? dLeft : dRight;
}

qelString qelArithBinaryOperator::selectedOperandDerivativeCode(
    unsigned long index, const qelString& comparison, qelError*& err) {
  OperandTexts texts;
  if (!getOperandTexts(index, qelTRUE, texts, err)) {
    return qelString();
  }
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  // One zero derivative is not enough to shorten the text, since the comparison still decides
  // between it and the other.
  if (texts.leftZero && texts.rightZero) {
    return "0.0";
  }
  return "((" + texts.left + ") " + comparison + " (" + texts.right +
         ") ? (" + texts.dLeft + ") : (" + texts.dRight + "))";
}

void qelArithBinaryOperator::refuse(const qelString& text, qelError*& err) {
  // err is overwritten without being tested, so it must hold no error on entry.
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}
