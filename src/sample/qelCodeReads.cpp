// Whether an expression of the rows reads a cell of the missing-value code
// as a number on a row (see the header): its steps, laid out once, and
// the two passes over them that a row holding the code takes.

#include "qelCodeReads.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "qelArithChain.h"
#include "qelArithComparison.h"
#include "qelArithLogicalNode.h"
#include "qelArithMult.h"
#include "qelArithNode.h"
#include "qelArithNot.h"
#include "qelError.h"
#include "qelMessageSilence.h"
#include "qelMissingCode.h"

namespace {

bool isLeaf(const qelArithNode* node) {
  return node->getOperatorType() == qelArithNode::ATTRIBUTE_OP ||
         node->getOperatorType() == qelArithNode::VARIABLE_OP;
}

// The node that `node` stands for: through leaves that stand for named
// expressions, the first node that is no such leaf.
const qelArithNode* resolved(const qelArithNode* node,
                             const qelFormulaColumns& columns) {
  for (int depth = 0; node != NULL && depth < 64 && isLeaf(node); ++depth) {
    const qelArithNode* next = qelArithNode::linkedExpressionOf(node);
    if (next == NULL) next = columns.expressionOf()(node->getOperatorName());
    if (next == NULL || next == node) break;
    node = next;
  }
  return node;
}

bool readsTruths(const qelArithNode* node) {
  switch (node->getOperatorType()) {
    case qelArithNode::BINARY_OP:
      return dynamic_cast<const qelArithLogicalNode*>(node) != NULL;
    case qelArithNode::UNARY_OP:
      return dynamic_cast<const qelArithNot*>(node) != NULL;
    default:
      return false;
  }
}

bool isProduct(const qelArithNode* node) {
  if (dynamic_cast<const qelArithMult*>(node) != NULL) return true;
  const qelArithChain* chain = dynamic_cast<const qelArithChain*>(node);
  return chain != NULL && chain->getNbrOperands() > 0 &&
         chain->getOperatorOf(0) == '*';
}

}  // namespace

qelCodeReads::qelCodeReads(const qelArithNode* formula,
                           const qelFormulaColumns& columns,
                           const std::vector<unsigned long>& watched)
    : root(noStep) {
  root = stepOf(formula, columns, watched);
  reads.assign(steps.size(), 0);
  reaches.assign(steps.size(), 0);
}

unsigned long qelCodeReads::stepOf(const qelArithNode* formula,
                                   const qelFormulaColumns& columns,
                                   const std::vector<unsigned long>& watched) {
  std::unordered_map<const qelArithNode*, unsigned long> done;
  std::unordered_map<unsigned long, unsigned long> cells;
  // A node and whether its operands are on the stack already.
  std::vector<std::pair<const qelArithNode*, bool> > stack;
  const qelArithNode* top = resolved(formula, columns);
  if (top == NULL) return noStep;
  stack.push_back(std::make_pair(top, false));
  while (!stack.empty()) {
    const qelArithNode* node = stack.back().first;
    if (done.count(node) != 0) {
      stack.pop_back();
      continue;
    }
    const qelArithNode::qelOperatorType type = node->getOperatorType();
    if (isLeaf(node)) {
      // A data column, read as a number where it stands.
      unsigned long step = noStep;
      const unsigned long column = columns.columnOf()(node->getOperatorName());
      const std::vector<unsigned long>::const_iterator at =
          std::find(watched.begin(), watched.end(), column);
      if (column != qelBadId && at != watched.end()) {
        const auto cell = cells.find(column);
        if (cell != cells.end()) {
          step = cell->second;
        } else {
          step = steps.size();
          steps.push_back(Step{CELL,
                               static_cast<unsigned long>(at - watched.begin()),
                               column, 0, 0});
          cells[column] = step;
        }
      }
      done[node] = step;
      stack.pop_back();
      continue;
    }
    if (type != qelArithNode::BINARY_OP && type != qelArithNode::UNARY_OP) {
      // A number, a parameter or a draw reads no cell.
      done[node] = noStep;
      stack.pop_back();
      continue;
    }
    const unsigned long n = node->getNbrOperands();
    if (!stack.back().second) {
      stack.back().second = true;
      for (unsigned long k = 0; k < n; ++k) {
        const qelArithNode* operand = resolved(node->getOperand(k), columns);
        if (operand != NULL && done.count(operand) == 0) {
          stack.push_back(std::make_pair(operand, false));
        }
      }
      continue;
    }
    stack.pop_back();
    const bool truths = readsTruths(node);
    const bool product = !truths && isProduct(node);
    Step step{truths ? TRUTHS : product ? PRODUCT : OTHER, 0, 0,
              operands.size(), 0};
    bool anyRead = false;
    for (unsigned long k = 0; k < n; ++k) {
      const qelArithNode* operand = node->getOperand(k);
      const qelArithNode* target = resolved(operand, columns);
      unsigned long s = (target == NULL) ? noStep : done[target];
      // A cell that a comparison or a logical operator reads directly is
      // read as a truth.
      if (truths && operand != NULL &&
          !columns.columnValueOf(operand).empty()) {
        s = noStep;
      }
      anyRead = anyRead || s != noStep;
      if (s == noStep && !product) continue;
      operands.push_back(s);
      operandNodes.push_back(operand);
      ++step.count;
    }
    if (!anyRead) {
      operands.resize(step.first);
      operandNodes.resize(step.first);
      done[node] = noStep;
      continue;
    }
    done[node] = steps.size();
    steps.push_back(step);
  }
  return done[top];
}

bool qelCodeReads::onRow(const qelReal* row, float missing,
                         std::vector<char>& read) {
  if (root == noStep) return false;
  const qelMessageSilence silence;
  for (unsigned long i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.kind == CELL) {
      reads[i] = qelMissingCode::holds(row[s.column], missing);
      continue;
    }
    bool any = false;
    for (unsigned long k = s.first; k < s.first + s.count; ++k) {
      if (operands[k] != noStep && reads[operands[k]]) any = true;
    }
    reads[i] = any;
    if (s.kind != PRODUCT || !any) continue;
    // A factor of 0 cancels what the others read, unless its 0 is itself
    // computed from the code; a factor that cannot be computed cancels
    // nothing.
    for (unsigned long k = 0; k < s.count; ++k) {
      const unsigned long op = operands[s.first + k];
      if (op != noStep && reads[op]) continue;
      qelError* err = NULL;
      const qelReal v = operandNodes[s.first + k]->getValue(err);
      const bool failed = err != NULL;
      delete err;
      if (!failed && v == 0.0) {
        reads[i] = 0;
        break;
      }
    }
  }
  if (!reads[root]) return false;
  std::fill(reaches.begin(), reaches.end(), 0);
  reaches[root] = 1;
  for (unsigned long i = root + 1; i-- > 0;) {
    if (!reaches[i]) continue;
    const Step& s = steps[i];
    if (s.kind == CELL) {
      read[s.place] = 1;
      continue;
    }
    for (unsigned long k = 0; k < s.count; ++k) {
      const unsigned long op = operands[s.first + k];
      if (op != noStep && reads[op]) reaches[op] = 1;
    }
  }
  return true;
}
