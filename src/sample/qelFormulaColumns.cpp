// How a formula of the rows reads the data columns (see the header): a
// walk of its tree and of the named expressions it reads, which notes the
// columns it meets and the comparisons of a column with the code.

#include "qelFormulaColumns.h"

#include <sstream>
#include <utility>
#include <vector>

#include "qelArithAttribute.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithLessEqual.h"
#include "qelArithNode.h"
#include "qelArithNotEqual.h"
#include "qelArithVariable.h"
#include "qelError.h"
#include "qelMissingCode.h"

namespace {

bool isLeaf(const qelArithNode* node) {
  return node->getOperatorType() == qelArithNode::ATTRIBUTE_OP ||
         node->getOperatorType() == qelArithNode::VARIABLE_OP;
}

// The named expression that a leaf is linked to; NULL for another node.
const qelArithNode* linkOf(const qelArithNode* node) {
  if (node->getOperatorType() == qelArithNode::ATTRIBUTE_OP) {
    return static_cast<const qelArithAttribute*>(node)->getLinkedExpression();
  }
  if (node->getOperatorType() == qelArithNode::VARIABLE_OP) {
    return static_cast<const qelArithVariable*>(node)->getLinkedExpression();
  }
  return NULL;
}

// A leaf or a constant as a message writes it: the infix text of a leaf
// ends with the blank that ends a name in the model file.
qelString termText(const qelArithNode* node) {
  if (isLeaf(node)) return node->getOperatorName();
  std::ostringstream text;
  text << *node;
  return text.str();
}

bool isComparison(const qelArithNode* node) {
  return dynamic_cast<const qelArithEqual*>(node) != NULL ||
         dynamic_cast<const qelArithNotEqual*>(node) != NULL ||
         dynamic_cast<const qelArithLess*>(node) != NULL ||
         dynamic_cast<const qelArithLessEqual*>(node) != NULL ||
         dynamic_cast<const qelArithGreater*>(node) != NULL ||
         dynamic_cast<const qelArithGreaterEqual*>(node) != NULL;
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
  std::map<qelString, qelString> tests;
  // Each root with the named expression of the formula that leads to it
  // (empty for the formula itself), walked once for each: a tree is walked
  // down to its leaves, and a leaf that stands for a named expression
  // makes that one a root.
  std::set<std::pair<const qelArithNode*, qelString> > entered;
  std::vector<std::pair<const qelArithNode*, qelString> > roots(
      1, std::make_pair(formula, qelString()));
  std::vector<const qelArithNode*> nodes;
  while (!roots.empty()) {
    const qelString via = roots.back().second;
    nodes.assign(1, roots.back().first);
    roots.pop_back();
    while (!nodes.empty()) {
      const qelArithNode* node = nodes.back();
      nodes.pop_back();
      if (node == NULL) continue;
      if (isComparison(node)) noteTest(node, tests);
      for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
        nodes.push_back(node->getOperand(k));
      }
      if (!isLeaf(node)) continue;
      const qelString name = node->getOperatorName();
      const qelArithNode* expr = linkOf(node);
      if (expr == NULL) expr = expression(name);
      if (expr != NULL) {
        const std::pair<const qelArithNode*, qelString> root(
            expr, via.empty() ? name : via);
        if (entered.insert(root).second) roots.push_back(root);
      } else if (column(name) != qelBadId) {
        Reading& r = columns[name];
        if (via.empty()) {
          r.direct = true;
        } else {
          r.expressions.insert(via);
        }
      }
    }
  }
  for (const auto& t : tests) {
    Readings::iterator c = columns.find(t.first);
    if (c != columns.end()) c->second.test = t.second;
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
    const qelArithNode* next = linkOf(node);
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
void qelFormulaColumns::noteTest(const qelArithNode* node,
                                 std::map<qelString, qelString>& tests) const {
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
    if (name.empty() || tests.count(name) != 0) continue;
    tests[name] = termText(left) + " " + node->getOperatorName() + " " +
                  termText(right);
  }
}
