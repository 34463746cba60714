/*
 * Decides whether one side of a comparison must be rounded to the precision of the data cells on
 * the other side. One walk asks whether an operand is built from written numbers alone, the other
 * whether it reads data rows and nothing else. decideRoundedOperand combines the two answers,
 * keeps the choice in roundedOperand and returns it. Both walks follow named expressions through
 * their links.
 */
#include "qelArithComparison.h"

#include <set>

#include "qelArithConstant.h"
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
        // A linked name adds nothing by itself: what its expression reads is what counts.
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
    // Once other is set, rows no longer matters, since isValueOfRows is false either way.
    return !*other;
  });
}

bool isValueOfRows(const qelArithNode* node) {
  bool rows = false;
  bool other = false;
  readingsOf(node, &rows, &other);
  return rows && !other;
}

}  // namespace

bool qelArithComparison::readsNumbersAlone(
    qelArithNode* operand, const ExpressionOf& expressionOf,
    std::vector<qelArithConstant*>* numbers) {
  // Each node once: named expressions may share the ones they use.
  std::set<const qelArithNode*> seen;
  std::vector<qelArithNode*> toVisit(1, operand);
  std::vector<qelArithConstant*> found;
  while (!toVisit.empty()) {
    qelArithNode* node = toVisit.back();
    toVisit.pop_back();
    // The seen set also ends the loop if names refer to each other in a circle.
    if (node == NULL || !seen.insert(node).second) continue;
    switch (node->getOperatorType()) {
      case UNARY_OP:
      case BINARY_OP:
        for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
          toVisit.push_back(node->getOperand(k));
        }
        break;
      case CONSTANT_OP: {
        qelArithConstant* number = dynamic_cast<qelArithConstant*>(node);
        if (number == NULL) return false;
        found.push_back(number);
        break;
      }
      case VARIABLE_OP:
      case ATTRIBUTE_OP: {
        qelArithNode* named = expressionOf(node);
        if (named == NULL) return false;
        toVisit.push_back(named);
        break;
      }
      default:
        // A draw.
        return false;
    }
  }
  // Written only on success, so a false return leaves the caller's list untouched.
  if (numbers != NULL) numbers->swap(found);
  return true;
}

qelArithComparison::qelArithComparison(qelArithNode* par, qelArithNode* left,
                                       qelArithNode* right)
    : qelArithLogicalNode(par, left, right) {}

qelArithComparison::~qelArithComparison() {}

qelArithComparison::Rounded qelArithComparison::decideRoundedOperand() const {
  // Reset first, so that an early return leaves NONE and not an older choice.
  roundedOperand = NONE;
  const qelArithNode* l = leftChild;
  const qelArithNode* r = rightChild;
  if (l == NULL || r == NULL ||
      !qelValueVariables::the()->cellsInSinglePrecision()) {
    return roundedOperand;
  }
  const ExpressionOf linked = &qelArithNode::linkedExpressionOf;
  // A cell holding 0.1 in single precision widens to about 0.100000001, which a plain 0.1 does not
  // equal; with that 0.1 on the left, LEFT is chosen. Numbers on both sides, or a parameter on
  // either, give NONE.
  if (readsNumbersAlone(leftChild, linked, NULL) && isValueOfRows(r)) {
    roundedOperand = LEFT;
  } else if (readsNumbersAlone(rightChild, linked, NULL) &&
             isValueOfRows(l)) {
    roundedOperand = RIGHT;
  }
  return roundedOperand;
}
