// The model file's numbers that a comparison reads: an operand made of
// numbers alone, directly or through names of [Expressions], is read as
// written, the double nearest each number's text, so that the comparison
// sets a value of the rows beside the number the user wrote, whatever
// single precision would have made of it. The names of [Expressions] may
// be defined after the comparisons that read them: what those read is
// decided once the whole file is read.

#include "qelSpecParser.h"

#include <set>
#include <sstream>
#include <vector>

#include "qelArithComparison.h"
#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelModelSpec.h"

qelArithNode* qelSpecParser::namedExpressionOf(const qelArithNode* leaf) {
  qelArithNode* linked = qelArithNode::linkedExpressionOf(leaf);
  if (linked != NULL || leaf->getOperatorType() != qelArithNode::VARIABLE_OP) {
    return linked;
  }
  // Only a name handed to the store as a named expression: a column or a
  // parameter stands for none, and so does an expression that is the
  // leaf of its own name (`X = X`, the column X), as the links say.
  const qelString name = leaf->getOperatorName();
  if (expressionLines.count(name) == 0) return NULL;
  qelError* err = NULL;
  qelArithNode* tree = pModel->getVariableExpr(name, err);
  if (err != NULL) {
    delete err;
    return NULL;
  }
  return (tree == NULL || tree->getOperatorName() == name) ? NULL : tree;
}

void qelSpecParser::readComparedNumbers(qelArithNode* operand) {
  if (operand == NULL) return;
  bool readsName = false;
  std::vector<qelArithConstant*> numbers;
  const bool numbersAlone = qelArithComparison::readsNumbersAlone(
      operand,
      [&](const qelArithNode* leaf) {
        readsName = true;
        return namedExpressionOf(leaf);
      },
      &numbers);
  if (!numbersAlone) {
    // A name that the file may define later, as a number.
    if (readsName) comparisonReadsName = true;
    return;
  }
  for (qelArithConstant* number : numbers) number->readAsWritten();
}

qelString qelSpecParser::lostNumberProblem(const LostNumber& lost) {
  if (lost.node != NULL && lost.node->isReadAsWritten()) {
    qelError* err = NULL;
    const qelReal written = lost.node->getValue(err);
    delete err;
    return doublePrecisionProblem(lost.text, written);
  }
  return lost.problem;
}

void qelSpecParser::refuseLostNumber(const LostNumber& lost) {
  if (lost.node == NULL || !lost.node->isReadAsWritten()) {
    refuseLostNumber(lost.text, lost.section, lost.problem, lost.line, true);
    return;
  }
  std::ostringstream str;
  str << "The number " << lost.text << " in " << lost.section
      << lostNumberProblem(lost)
      << ", in which a comparison reads the number as written: double "
         "precision holds numbers up to about 1.8e308 in magnitude and down "
         "to about 4.9e-324 (with fewer digits below 2.2e-308), and 0. "
         "Write a number within that range";
  refuseAt(lost.line, str.str());
}

void qelSpecParser::readNamedComparedNumbers() {
  std::vector<qelArithNode*> roots = handedTrees;
  for (const std::pair<const qelString, int>& entry : expressionLines) {
    qelError* err = NULL;
    qelArithNode* tree = pModel->getVariableExpr(entry.first, err);
    if (err == NULL) {
      roots.push_back(tree);
    } else {
      delete err;
    }
  }
  // The comparisons of each tree, its links aside: a named expression is
  // a root of its own.
  std::set<const qelArithNode*> seen;
  std::vector<qelArithNode*> toVisit(roots.rbegin(), roots.rend());
  while (!toVisit.empty()) {
    qelArithNode* node = toVisit.back();
    toVisit.pop_back();
    if (node == NULL || !seen.insert(node).second) continue;
    for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
      toVisit.push_back(node->getOperand(k));
    }
    if (dynamic_cast<const qelArithComparison*>(node) != NULL) {
      readComparedNumbers(node->getLeftChild());
      readComparedNumbers(node->getRightChild());
    }
  }
  refuseFirstLost(deferredLostNumbers);
  deferredLostNumbers.clear();
}

bool qelSpecParser::refuseFirstLost(const std::vector<LostNumber>& lost) {
  for (const LostNumber& l : lost) {
    if (lostNumberProblem(l).empty()) continue;
    refuseLostNumber(l);
    return true;
  }
  return false;
}
