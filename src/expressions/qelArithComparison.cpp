#include "qelArithComparison.h"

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

qelString qelArithComparison::getCppCode(qelError*& err) {
  const qelString op = ") " + getOperatorName() + " (";
  if (!comparesCellWithNumber()) {
    return joinOperandCodes("qelBoolean((", op, "))", err);
  }
  const qelString rounded = "qelMissingCode::asCompared(";
  return joinOperandCodes("qelBoolean((" + rounded, ")" + op + rounded,
                          ")))", err);
}
