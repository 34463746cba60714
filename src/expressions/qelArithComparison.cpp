#include "qelArithComparison.h"

#include "qelMissingCode.h"

qelArithComparison::qelArithComparison(qelArithNode* par, qelArithNode* left,
                                       qelArithNode* right)
    : qelArithLogicalNode(par, left, right) {}

qelArithComparison::~qelArithComparison() {}

bool qelArithComparison::comparesCellWithNumber() const {
  if (cellWithNumber < 0) {
    const qelArithNode* l = leftChild;
    const qelArithNode* r = rightChild;
    const bool found = l != NULL && r != NULL &&
                       ((l->isWrittenNumber() && r->readsCell()) ||
                        (r->isWrittenNumber() && l->readsCell()));
    cellWithNumber = found ? 1 : 0;
  }
  return cellWithNumber != 0;
}

qelBoolean qelArithComparison::getComparedOperands(qelReal& left,
                                                   qelReal& right,
                                                   qelError*& err) const {
  if (!getBothOperands(qelFALSE, 0, left, right, err)) {
    return qelFALSE;
  }
  if (comparesCellWithNumber()) {
    left = qelMissingCode::asCompared(left);
    right = qelMissingCode::asCompared(right);
  }
  return qelTRUE;
}

qelString qelArithComparison::getCppCode(qelError*& err) {
  const qelString op = ") " + getOperatorName() + " (";
  if (!comparesCellWithNumber()) {
    return joinOperandCodes("qelBoolean((", op, "))", err);
  }
  const qelString rounded = "qelMissingCode::asCompared(";
  return joinOperandCodes("qelBoolean((" + rounded, ")" + op + rounded,
                          ")))", err);
}
