#include "qelArithConstant.h"

#include <cmath>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelCppLiteral.h"

qelArithConstant::qelArithConstant(qelArithNode* par)
    : qelArithNode(par, NULL, NULL), theValue(0.0) {
}

qelArithConstant::~qelArithConstant() {
}

void qelArithConstant::setValue(qelReal val) {
  theValue = val;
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

qelString qelArithConstant::getExpression(qelError*& err) const {
  return qelArithNode::getExpression(err);
}

qelArithNode* qelArithConstant::getDeepCopy(qelError*& /*err*/) {
  qelArithConstant* copy = new qelArithConstant(NULL);
  copy->setValue(theValue);
  return copy;
}

qelString qelArithConstant::getCppCode(qelError*& err) {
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
