#include "qelArithComparison.h"

namespace {

// Whether `node` is a value of the rows: it reads a data cell or an
// observation's attribute, itself or through the named expressions it is
// linked to, and no parameter, draw or name that is neither.
bool isValueOfRows(const qelArithNode* node) {
  bool rows = false;
  bool other = false;
  qelArithNode::forEachReachable(node, [&](const qelArithNode* n) {
    switch (n->getOperatorType()) {
      case qelArithNode::VARIABLE_OP:
        if (qelArithNode::linkedExpressionOf(n) == NULL) {
          if (n->readsCell()) {
            rows = true;
          } else {
            other = true;
          }
        }
        break;
      case qelArithNode::ATTRIBUTE_OP:
        if (qelArithNode::linkedExpressionOf(n) == NULL) {
          rows = true;
        }
        break;
      case qelArithNode::NORMAL_RANDOM_OP:
      case qelArithNode::UNIF_RANDOM_OP:
        other = true;
        break;
      default:
        break;
    }
    return !other;
  });
  return rows && !other;
}

}  // namespace

qelArithComparison::qelArithComparison(qelArithNode* par, qelArithNode* left,
                                       qelArithNode* right)
    : qelArithLogicalNode(par, left, right) {}

qelArithComparison::~qelArithComparison() {}

bool qelArithComparison::comparesCellWithNumber() const {
  if (cellWithNumber < 0) {
    const qelArithNode* l = leftChild;
    const qelArithNode* r = rightChild;
    const bool found = l != NULL && r != NULL &&
                       ((l->isWrittenNumber() && isValueOfRows(r)) ||
                        (r->isWrittenNumber() && isValueOfRows(l)));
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
