#include "qelArithComparison.h"

#include "qelValueVariables.h"

namespace {

// What the nodes reachable from `node` read: a data cell or an
// observation's attribute, itself or through the named expressions it is
// linked to (`rows`), and a parameter, a draw or a name that is neither
// (`other`).
void readingsOf(const qelArithNode* node, bool* rows, bool* other) {
  *rows = false;
  *other = false;
  qelArithNode::forEachReachable(node, [&](const qelArithNode* n) {
    switch (n->getOperatorType()) {
      case qelArithNode::VARIABLE_OP:
        if (qelArithNode::linkedExpressionOf(n) == NULL) {
          if (n->readsCell()) {
            *rows = true;
          } else {
            *other = true;
          }
        }
        break;
      case qelArithNode::ATTRIBUTE_OP:
        if (qelArithNode::linkedExpressionOf(n) == NULL) {
          *rows = true;
        }
        break;
      case qelArithNode::NORMAL_RANDOM_OP:
      case qelArithNode::UNIF_RANDOM_OP:
        *other = true;
        break;
      default:
        break;
    }
    return !*other;
  });
}

bool isValueOfRows(const qelArithNode* node) {
  bool rows = false;
  bool other = false;
  readingsOf(node, &rows, &other);
  return rows && !other;
}

bool isMadeOfNumbers(const qelArithNode* node) {
  bool rows = false;
  bool other = false;
  readingsOf(node, &rows, &other);
  return !rows && !other;
}

}  // namespace

qelArithComparison::qelArithComparison(qelArithNode* par, qelArithNode* left,
                                       qelArithNode* right)
    : qelArithLogicalNode(par, left, right) {}

qelArithComparison::~qelArithComparison() {}

qelArithComparison::Rounded qelArithComparison::decideRoundedOperand() const {
  roundedOperand = NONE;
  const qelArithNode* l = leftChild;
  const qelArithNode* r = rightChild;
  if (l == NULL || r == NULL ||
      !qelValueVariables::the()->cellsInSinglePrecision()) {
    return roundedOperand;
  }
  if (isMadeOfNumbers(l) && isValueOfRows(r)) {
    roundedOperand = LEFT;
  } else if (isMadeOfNumbers(r) && isValueOfRows(l)) {
    roundedOperand = RIGHT;
  }
  return roundedOperand;
}
