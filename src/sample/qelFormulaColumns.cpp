// How a formula of the rows reads the data columns (see the header): a
// walk of its tree and of the named expressions it reads, which notes the
// columns it meets and the comparisons of a column with the code.

#include "qelFormulaColumns.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "qelArithComparison.h"
#include "qelArithLogicalNode.h"
#include "qelArithNode.h"
#include "qelArithNot.h"
#include "qelError.h"
#include "qelMissingCode.h"

namespace {

bool isLeaf(const qelArithNode* node) {
  return node->getOperatorType() == qelArithNode::ATTRIBUTE_OP ||
         node->getOperatorType() == qelArithNode::VARIABLE_OP;
}

// A leaf or a constant as a message writes it: the infix text of a leaf
// ends with the blank that ends a name in the model file.
qelString termText(const qelArithNode* node) {
  if (isLeaf(node)) return node->getOperatorName();
  std::ostringstream text;
  text << *node;
  return text.str();
}

// What an operator makes of its operands.
enum Operands { NUMBERS, TRUTHS, COMPARED };

// A comparison reads its operands as a truth, and so do a logical
// connective and a negation.
Operands operandsOf(const qelArithNode* node) {
  switch (node->getOperatorType()) {
    case qelArithNode::BINARY_OP: {
      const qelArithLogicalNode* logical =
          dynamic_cast<const qelArithLogicalNode*>(node);
      if (logical == NULL) return NUMBERS;
      return dynamic_cast<const qelArithComparison*>(logical) != NULL
                 ? COMPARED
                 : TRUTHS;
    }
    case qelArithNode::UNARY_OP:
      return dynamic_cast<const qelArithNot*>(node) != NULL ? TRUTHS
                                                            : NUMBERS;
    default:
      return NUMBERS;
  }
}

}  // namespace

qelFormulaColumns::qelFormulaColumns(ExpressionOf expressionOf,
                                     ColumnOf columnOf, float missing)
    : expression(std::move(expressionOf)),
      column(std::move(columnOf)),
      missing(missing) {}

qelFormulaColumns::Readings qelFormulaColumns::of(
    const qelArithNode* formula) const {
  Readings columns;
  std::vector<std::pair<qelString, qelString> > tests;
  // A node to walk, and whether the operator right above it reads it as a
  // truth (which matters for a leaf alone: the operands of a node below a
  // comparison enter that node's value as numbers).
  typedef std::pair<const qelArithNode*, bool> Node;
  // Each root with the named expression of the formula that leads to it
  // (empty for the formula itself) and how it is read, walked once for
  // each: a tree is walked down to its leaves, and a leaf that stands for
  // a named expression makes that one a root.
  typedef std::pair<Node, qelString> Root;
  std::vector<Root> entered;
  std::vector<Root> roots(1, Root(Node(formula, false), qelString()));
  std::vector<Node> nodes;
  nodes.reserve(16);
  while (!roots.empty()) {
    const qelString via = roots.back().second;
    nodes.assign(1, roots.back().first);
    roots.pop_back();
    while (!nodes.empty()) {
      const qelArithNode* node = nodes.back().first;
      const bool truth = nodes.back().second;
      nodes.pop_back();
      if (node == NULL) continue;
      const qelArithNode::qelOperatorType type = node->getOperatorType();
      if (type != qelArithNode::ATTRIBUTE_OP &&
          type != qelArithNode::VARIABLE_OP) {
        const Operands operands = operandsOf(node);
        if (operands == COMPARED) noteTest(node, tests);
        const bool below = operands != NUMBERS;
        for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
          nodes.push_back(Node(node->getOperand(k), below));
        }
        continue;
      }
      const qelArithNode* expr = qelArithNode::linkedExpressionOf(node);
      const qelString name = node->getOperatorName();
      if (expr == NULL) expr = expression(name);
      if (expr != NULL) {
        const Root root(Node(expr, truth), via.empty() ? name : via);
        if (std::find(entered.begin(), entered.end(), root) == entered.end()) {
          entered.push_back(root);
          roots.push_back(root);
        }
      } else if (column(name) != qelBadId) {
        Reading& r = columns[name];
        if (via.empty()) {
          r.direct = true;
        } else {
          r.expressions.insert(via);
        }
        if (!truth) r.asNumber = true;
      }
    }
  }
  for (const auto& t : tests) {
    Readings::iterator c = columns.find(t.first);
    if (c != columns.end() && c->second.test.empty()) c->second.test = t.second;
  }
  return columns;
}

// The data column whose value `node` is: a leaf of the column, directly or
// through named expressions that are themselves such a leaf; empty for
// any other node.
qelString qelFormulaColumns::columnValueOf(const qelArithNode* node) const {
  for (int depth = 0; node != NULL && depth < 64; ++depth) {
    if (!isLeaf(node)) return qelString();
    const qelString name = node->getOperatorName();
    const qelArithNode* next = qelArithNode::linkedExpressionOf(node);
    if (next == NULL) next = expression(name);
    if (next == NULL || next == node) {
      return (column(name) != qelBadId) ? name : qelString();
    }
    node = next;
  }
  return qelString();
}

// A comparison of a column with a number of the model file that is the
// code (-999.9 a negated constant), in either order, tests for the code in
// that column.
void qelFormulaColumns::noteTest(
    const qelArithNode* node,
    std::vector<std::pair<qelString, qelString> >& tests) const {
  const qelArithNode* left = node->getLeftChild();
  const qelArithNode* right = node->getRightChild();
  if (left == NULL || right == NULL) return;
  for (int order = 0; order < 2; ++order) {
    const qelArithNode* leaf = (order == 0) ? left : right;
    const qelArithNode* constant = (order == 0) ? right : left;
    if (!constant->isWrittenNumber()) continue;
    qelError* err = NULL;
    const qelReal value = constant->getValue(err);
    const bool failed = (err != NULL);
    delete err;
    if (failed || !qelMissingCode::holds(value, missing)) continue;
    const qelString name = columnValueOf(leaf);
    if (name.empty()) continue;
    tests.push_back(std::make_pair(
        name, termText(left) + " " + node->getOperatorName() + " " +
                  termText(right)));
  }
}
