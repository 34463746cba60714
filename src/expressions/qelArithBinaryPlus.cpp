/*
 * Addition of two operands: value, derivative, C++ text and deep copy. Numeric results are tested
 * before they are returned, and a deep copy is all or nothing: if one operand cannot be copied,
 * what was already copied is released and NULL is returned.
 */
#include "qelArithBinaryPlus.h"

#include <cmath>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrNullPointer.h"

qelArithBinaryPlus::qelArithBinaryPlus(qelArithNode* par, qelArithNode* left,
                                       qelArithNode* right)
    : qelArithBinaryNode(par, left, right) {}

qelArithBinaryPlus::~qelArithBinaryPlus() {}

qelString qelArithBinaryPlus::getOperatorName() const { return "+"; }

qelReal qelArithBinaryPlus::getValue(qelError*& err) const {
  qelReal left;
  qelReal right;
  // Unlike the derivative below, the value stops at a failing left operand without asking the
  // right one.
  if (!getOperandValues(left, right, err)) {
    return 0.0;
  }
  qelReal result = left + right;
  // Finite operands can still overflow: in double precision 1e308 + 1e308 is infinite and is
  // reported as a failure.
  if (!std::isfinite(result)) {
    return numericalFailure(numberText(left) + " + " + numberText(right), err);
  }
  return result;
}

qelReal qelArithBinaryPlus::getDerivative(unsigned long index,
                                          qelError*& err) const {
  qelReal left;
  qelReal right;
  if (!getBothOperands(qelTRUE, index, left, right, err)) {
    return 0.0;
  }
  qelReal result = left + right;
  if (!std::isfinite(result)) {
    return numericalFailure("the derivative of " + getInfo(), err);
  }
  return result;
}

qelBoolean qelArithBinaryPlus::copyOperand(qelArithNode* operand,
                                           qelArithNode*& copy,
                                           qelError*& err) {
  copy = NULL;
  // A missing operand counts as copied, with copy left NULL, so qelTRUE does not promise a node.
  if (operand == NULL) {
    return qelTRUE;
  }
  copy = operand->getDeepCopy(err);
  // A NULL copy of an existing operand becomes an error; otherwise the sum would silently lose
  // that operand.
  if (err == NULL && copy == NULL) {
    err = new qelErrNullPointer("qelArithNode");
  }
  if (err != NULL) {
    WARNING(err->describe());
    // A copy delivered together with an error is released here, since the caller gets only NULL.
    if (copy != NULL) {
      deleteChild(copy);
      copy = NULL;
    }
    return qelFALSE;
  }
  return qelTRUE;
}

qelArithNode* qelArithBinaryPlus::getDeepCopy(qelError*& err) {
  qelArithNode* left = NULL;
  qelArithNode* right = NULL;
  if (!copyOperand(leftChild, left, err)) {
    return NULL;
  }
  if (!copyOperand(rightChild, right, err)) {
    // The left copy is referenced by nothing else.
    if (left != NULL) {
      deleteChild(left);
    }
    return NULL;
  }
  // The new node has no parent yet; adoptOperands makes it the parent of both copies.
  return adoptOperands(new qelArithBinaryPlus(NULL, left, right));
}

qelString qelArithBinaryPlus::getCppCode(qelError*& err) {
  qelString left;
  qelString right;
  if (!getOperandCodes(left, right, err)) {
    return qelString();
  }
  return "(" + left + ") + (" + right + ")";
}

qelString qelArithBinaryPlus::getCppDerivativeCode(unsigned long index,
                                                   qelError*& err) {
  // err is not tested here: the caller tests it after the call.
  OperandTexts texts;
  if (!getOperandTexts(index, qelFALSE, texts, err)) {
    return qelString();
  }
  return sumDerivativeText(texts, '+');
}
