/*
 * Leaf of the expression tree that holds one number in two forms: theValue, used for evaluation,
 * text and generated code, and writtenValue, the number before any rounding to float. setNumber
 * can make them differ, and readAsWritten switches evaluation to the written form.
 */
#include "qelArithConstant.h"

#include <cmath>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelCppLiteral.h"

qelArithConstant::qelArithConstant(qelArithNode* par)
    : qelArithNode(par, NULL, NULL),
      theValue(0.0),
      writtenValue(0.0),
      asWritten(false) {}

qelArithConstant::~qelArithConstant() {
}

void qelArithConstant::setValue(qelReal val) {
  theValue = val;
  writtenValue = val;
}

// A written 0.1 is kept as about 0.100000001 in theValue, while writtenValue stays 0.1 until
// readAsWritten copies it over.
void qelArithConstant::setNumber(float kept, qelReal written) {
  theValue = static_cast<qelReal>(kept);
  writtenValue = written;
}

// The single-precision value is overwritten, so going back needs a new setNumber; asWritten tells
// constantText which form it is given.
void qelArithConstant::readAsWritten() {
  theValue = writtenValue;
  asWritten = true;
}

qelArithNode::qelOperatorType qelArithConstant::getOperatorType() const {
  return CONSTANT_OP;
}

qelString qelArithConstant::getOperatorName() const {
  qelError* ownErr = NULL;
  qelString text = getExpression(ownErr);
  delete ownErr;
  return text;
}

qelReal qelArithConstant::getValue(qelError*& /*err*/) const {
  return theValue;
}

qelReal qelArithConstant::getDerivative(unsigned long /*index*/,
                                        qelError*& /*err*/) const {
  return 0.0;
}

qelString qelArithConstant::getExpression(qelError*& /*err*/) const {
  return constantText(theValue, asWritten);
}

qelArithNode* qelArithConstant::getDeepCopy(qelError*& /*err*/) {
  qelArithConstant* copy = new qelArithConstant(NULL);
  copy->theValue = theValue;
  copy->writtenValue = writtenValue;
  copy->asWritten = asWritten;
  return copy;
}

qelString qelArithConstant::getCppCode(qelError*& err) {
  // Infinity and NaN have no C++ literal, so they end in an error and an empty string.
  if (!std::isfinite(theValue)) {
    err = new qelErrMiscError("The constant " + numberText(theValue) +
                              " is not finite and cannot be written in C++");
    WARNING(err->describe());
    return qelString();
  }
  return qelCppLiteral(theValue);
}

qelString qelArithConstant::getCppDerivativeCode(unsigned long /*index*/,
                                                 qelError*& /*err*/) {
  return "0.0";
}

qelBoolean qelArithConstant::isWrittenNumber() const { return qelTRUE; }
