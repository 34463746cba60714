/*
 * Base for operators whose result is a truth value, 1.0 or 0.0. Such a result moves only in jumps,
 * so the computed derivative and its generated code are both a constant zero.
 */
#include "qelArithLogicalNode.h"

#include "qelDisplay.h"
#include "qelError.h"

qelArithLogicalNode::qelArithLogicalNode(qelArithNode* par,
                                         qelArithNode* left,
                                         qelArithNode* right)
    : qelArithBinaryOperator(par, left, right) {
}

qelArithLogicalNode::~qelArithLogicalNode() {
}

qelReal qelArithLogicalNode::getDerivative(unsigned long /*index*/,
                                           qelError*& /*err*/) const {
  return 0.0;
}

qelString qelArithLogicalNode::getExpression(qelError*& err) const {
  return qelArithNode::getExpression(err);
}

// For < with operands a and b the text is qelBoolean((a) < (b)); the inner parentheses keep each
// operand's own operators together.
qelString qelArithLogicalNode::getCppCode(qelError*& err) {
  return joinOperandCodes("qelBoolean((", ") " + getOperatorName() + " (", "))",
                          err);
}

qelString qelArithLogicalNode::getCppDerivativeCode(unsigned long /*index*/,
                                                    qelError*& /*err*/) {
  return "0.0";
}

qelReal qelArithLogicalNode::logicalValue(bool truth, qelError*& err) {
  // A pending error wins over truth, so a failed operand yields 0.0.
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return truth ? 1.0 : 0.0;
}
