/*
 * Evaluates to the derivative of its operand with respect to the parameter called paramName.
 * computeParamId must first turn that name into an id through the model specification; getValue
 * then passes the id to the operand's getDerivative. The node has a value but no derivative of its
 * own.
 */
#include "qelArithDeriv.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelModelSpec.h"

qelArithDeriv::qelArithDeriv(qelArithNode* par, qelArithNode* child,
                             qelString name)
    : qelArithUnaryNode(par, child),
      paramName(name),
      paramIdPending(qelTRUE),
      paramId(qelBadId) {
}

qelArithDeriv::~qelArithDeriv() {
}

qelString qelArithDeriv::getOperatorName() const {
  return "$DERIV";
}

// Before computeParamId has run, paramId is qelBadId, and that is the index the operand receives.
qelReal qelArithDeriv::getValue(qelError*& err) const {
  if (isOperandMissing(err)) {
    return 0.0;
  }
  qelReal result = leftChild->getDerivative(paramId, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return result;
}

qelReal qelArithDeriv::getDerivative(unsigned long /*index*/,
                                     qelError*& err) const {
  err = new qelErrMiscError("Operator " + getOperatorName() +
                            " can be used only in the specification of "
                            "derivatives");
  WARNING(err->describe());
  return 0.0;
}

qelString qelArithDeriv::getExpression(qelError*& err) const {
  if (isOperandMissing(err)) {
    return qelString();
  }
  qelString childText = leftChild->getExpression(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  return "$DERIV(" + childText + " , " + paramName + " )";
}

void qelArithDeriv::computeParamId(qelError*& err) {
  if (!paramIdPending) {
    return;
  }
  paramId = qelModelSpec::the(qelFALSE)->getBetaId(paramName, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Cleared only on success, so a failed lookup is tried again at the next call, while an id once
  // found is kept.
  paramIdPending = qelFALSE;
}

qelArithNode* qelArithDeriv::getDeepCopy(qelError*& err) {
  qelArithNode* childCopy =
      (leftChild != NULL) ? leftChild->getDeepCopy(err) : NULL;
  // The copy starts with its id pending, even if this node's id is known, so computeParamId has to
  // run on it too.
  qelArithDeriv* copy = new qelArithDeriv(NULL, childCopy, paramName);
  if (childCopy != NULL) {
    childCopy->setParent(copy);
  }
  return copy;
}

qelString qelArithDeriv::getCppCode(qelError*& err) {
  err = new qelErrMiscError("Not yet implemented");
  WARNING(err->describe());
  return qelString();
}

qelString qelArithDeriv::getCppDerivativeCode(unsigned long /*index*/,
                                              qelError*& err) {
  return getCppCode(err);
}
