// The data columns that the generalized utilities read, and the rows where
// they hold the missing-value code (see the header). The sample reader
// builds the record from the formulas when its used attributes are set up
// and notes the stored rows that hold the code in one of those columns.

#include "qelUtilityMissingCells.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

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

// How one formula reads one data column.
struct Reading {
  bool direct = false;
  std::set<qelString> expressions;
  qelString test;
};

// Walks one formula, and the named expressions it reads, for the data
// columns it reads and the comparisons of a column with the code.
class FormulaWalk {
 public:
  FormulaWalk(const qelUtilityMissingCells::ExpressionOf& expressionOf,
              const qelUtilityMissingCells::ColumnOf& columnOf, float missing)
      : expressionOf(expressionOf), columnOf(columnOf), missing(missing) {}

  std::map<qelString, Reading> walk(const qelArithNode* formula) {
    columns.clear();
    tests.clear();
    std::set<const qelArithNode*> entered;
    // Each root with the named expression of the formula that leads to it
    // (empty for the formula itself).
    std::vector<std::pair<const qelArithNode*, qelString> > roots(
        1, std::make_pair(formula, qelString()));
    while (!roots.empty()) {
      const qelArithNode* root = roots.back().first;
      const qelString via = roots.back().second;
      roots.pop_back();
      qelArithNode::forEachReachable(root, [&](const qelArithNode* node) {
        if (isComparison(node)) noteTest(node);
        if (!isLeaf(node) || linkOf(node) != NULL) return true;
        // A leaf that no link resolves: a name of the formula.
        const qelString name = node->getOperatorName();
        const qelArithNode* expr = expressionOf(name);
        if (expr != NULL) {
          if (entered.insert(expr).second) {
            roots.push_back(std::make_pair(expr, via.empty() ? name : via));
          }
        } else if (columnOf(name) != qelBadId) {
          Reading& r = columns[name];
          if (via.empty()) {
            r.direct = true;
          } else {
            r.expressions.insert(via);
          }
        }
        return true;
      });
    }
    for (const auto& t : tests) {
      std::map<qelString, Reading>::iterator c = columns.find(t.first);
      if (c != columns.end()) c->second.test = t.second;
    }
    return columns;
  }

 private:
  // The data column whose value `node` is: a leaf of the column, directly
  // or through named expressions that are themselves such a leaf; empty
  // for any other node.
  qelString columnValueOf(const qelArithNode* node) const {
    for (int depth = 0; node != NULL && depth < 64; ++depth) {
      if (!isLeaf(node)) return qelString();
      const qelString name = node->getOperatorName();
      const qelArithNode* next = linkOf(node);
      if (next == NULL) next = expressionOf(name);
      if (next == NULL || next == node) {
        return (columnOf(name) != qelBadId) ? name : qelString();
      }
      node = next;
    }
    return qelString();
  }

  // A comparison of a column with a number of the model file that is the
  // code (-999.9 a negated constant), in either order, tests for the code
  // in that column.
  void noteTest(const qelArithNode* node) {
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
      const qelString column = columnValueOf(leaf);
      if (column.empty() || tests.count(column) != 0) continue;
      tests[column] = termText(left) + " " + node->getOperatorName() + " " +
                      termText(right);
    }
  }

  const qelUtilityMissingCells::ExpressionOf& expressionOf;
  const qelUtilityMissingCells::ColumnOf& columnOf;
  const float missing;
  std::map<qelString, Reading> columns;
  std::map<qelString, qelString> tests;
};

}  // namespace

void qelUtilityMissingCells::watch(
    const std::vector<qelRowConstantSubtrees::qelFormula>& formulas,
    const ExpressionOf& expressionOf, const ColumnOf& columnOf,
    float missing) {
  watched.clear();
  FormulaWalk walk(expressionOf, columnOf, missing);
  std::map<qelString, std::size_t> byName;
  // Whether every formula that reads the column so far tests it.
  std::vector<bool> testedByAll;
  for (const qelRowConstantSubtrees::qelFormula& f : formulas) {
    for (const auto& c : walk.walk(f.first)) {
      const qelString& name = c.first;
      const Reading& r = c.second;
      std::map<qelString, std::size_t>::const_iterator at = byName.find(name);
      if (at == byName.end()) {
        at = byName.insert(std::make_pair(name, watched.size())).first;
        Watched w;
        w.name = name;
        w.column = columnOf(name);
        w.test = r.test;
        watched.push_back(w);
        testedByAll.push_back(true);
      }
      Watched& w = watched[at->second];
      w.alternatives.push_back(f.second);
      w.direct = w.direct || r.direct;
      w.expressions.insert(w.expressions.end(), r.expressions.begin(),
                           r.expressions.end());
      if (r.test.empty()) testedByAll[at->second] = false;
    }
  }
  for (std::size_t k = 0; k < watched.size(); ++k) {
    Watched& w = watched[k];
    if (!testedByAll[k]) w.test.clear();
    std::sort(w.alternatives.begin(), w.alternatives.end());
    w.alternatives.erase(
        std::unique(w.alternatives.begin(), w.alternatives.end()),
        w.alternatives.end());
    std::sort(w.expressions.begin(), w.expressions.end());
    w.expressions.erase(
        std::unique(w.expressions.begin(), w.expressions.end()),
        w.expressions.end());
  }
}

bool qelUtilityMissingCells::isRead(const Watched& w,
                                    const qelBoolean* available,
                                    unsigned long nAlternatives) {
  for (unsigned long alt : w.alternatives) {
    if (alt >= nAlternatives || available[alt]) return true;
  }
  return false;
}

void qelUtilityMissingCells::note(Watched& w, unsigned long rowId) {
  if (w.rows++ < shownRows) w.firstRows.push_back(rowId);
}
