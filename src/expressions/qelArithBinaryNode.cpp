/*
 * Shared services for nodes with two operands: they fetch the operands' values, derivatives and
 * C++ texts, copy the operands, and merge two derivative texts into a signed sum. The fetching
 * helpers check that both operands exist before using them. Their outputs are meant to be read
 * only after qelTRUE, and after getOperandTexts err has to be tested as well.
 */
#include "qelArithBinaryNode.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"

qelArithBinaryNode::qelArithBinaryNode(qelArithNode* par, qelArithNode* left,
                                       qelArithNode* right)
    : qelArithNode(par, left, right) {}

qelArithBinaryNode::~qelArithBinaryNode() {}

qelArithNode::qelOperatorType qelArithBinaryNode::getOperatorType() const {
  return BINARY_OP;
}



qelBoolean qelArithBinaryNode::getOperandValues(qelReal& left, qelReal& right,
                                                qelError*& err) const {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  left = leftChild->computeValue(err);
  // The right operand is not evaluated once the left has failed, so right may then stay unset.
  if (!operandSucceeded(err)) {
    return qelFALSE;
  }
  right = rightChild->computeValue(err);
  return operandSucceeded(err);
}

qelBoolean qelArithBinaryNode::getOperandValuesAndDerivatives(
    unsigned long index, qelReal& left, qelReal& right, qelReal& dLeft,
    qelReal& dRight, qelError*& err) const {
  // Values come before derivatives: a failure in either value ends the call before anything is
  // differentiated.
  if (!getOperandValues(left, right, err)) {
    return qelFALSE;
  }
  dLeft = leftChild->computeDerivative(index, err);
  if (!operandSucceeded(err)) {
    return qelFALSE;
  }
  dRight = rightChild->computeDerivative(index, err);
  return operandSucceeded(err);
}

qelBoolean qelArithBinaryNode::getBothOperands(qelBoolean derivative,
                                               unsigned long index,
                                               qelReal& left, qelReal& right,
                                               qelError*& err) const {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  // One flag selects what both outputs hold: derivatives with respect to index, or values, in
  // which case index is unused.
  if (derivative) {
    left = leftChild->computeDerivative(index, err);
    if (err == NULL) {
      right = rightChild->computeDerivative(index, err);
      return operandSucceeded(err);
    }
  } else {
    left = leftChild->computeValue(err);
    if (err == NULL) {
      right = rightChild->computeValue(err);
      return operandSucceeded(err);
    }
  }
  // The left operand failed. The right one is still asked, with an error
  // of its own, which is released: it never takes the place of the left
  // one's, which would then have no owner.
  qelError* rightErr = NULL;
  right = derivative ? rightChild->computeDerivative(index, rightErr)
                     : rightChild->computeValue(rightErr);
  delete rightErr;
  return operandSucceeded(err);
}

void qelArithBinaryNode::copyOperands(qelArithNode*& leftCopy,
                                      qelArithNode*& rightCopy,
                                      qelError*& err) const {
  // A missing operand gives a NULL copy and raises no error here.
  leftCopy = (leftChild != NULL) ? leftChild->getDeepCopy(err) : NULL;
  rightCopy = (rightChild != NULL) ? rightChild->getDeepCopy(err) : NULL;
}

// Copied operands need their parent set to the new node. The node itself is returned so that the
// call can wrap a new expression; a NULL child is skipped.
qelArithNode* qelArithBinaryNode::adoptOperands(qelArithNode* node) {
  if (node->getLeftChild() != NULL) {
    node->getLeftChild()->setParent(node);
  }
  if (node->getRightChild() != NULL) {
    node->getRightChild()->setParent(node);
  }
  return node;
}

qelBoolean qelArithBinaryNode::getOperandCodes(qelString& leftCode,
                                               qelString& rightCode,
                                               qelError*& err) {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  leftCode = leftChild->writeCppCode(err);
  if (!operandSucceeded(err)) {
    return qelFALSE;
  }
  rightCode = rightChild->writeCppCode(err);
  return operandSucceeded(err);
}

qelBoolean qelArithBinaryNode::getOperandTexts(unsigned long index,
                                               qelBoolean withValues,
                                               OperandTexts& texts,
                                               qelError*& err) {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  // Without withValues, texts.left and texts.right are not filled, only the derivative texts and
  // the zero flags.
  if (withValues) {
    texts.left = leftChild->writeCppCode(err);
    texts.right = rightChild->writeCppCode(err);
  }
  texts.dLeft = leftChild->writeCppDerivativeCode(index, err);
  texts.dRight = rightChild->writeCppDerivativeCode(index, err);
  texts.leftZero = leftChild->isDerivativeStructurallyZero(index, err);
  texts.rightZero = rightChild->isDerivativeStructurallyZero(index, err);
  // qelTRUE only means that both operands exist; the calls above may have set err.
  return qelTRUE;
}

qelString qelArithBinaryNode::sumDerivativeText(const OperandTexts& texts,
                                                char sign) {
  if (texts.leftZero && texts.rightZero) {
    return "0.0";
  }
  if (texts.leftZero) {
    // A zero left term can be dropped from a sum, but a difference has to keep its sign: with
    // dRight equal to k the text is - ( k).
    return (sign == '+') ? texts.dRight : "- ( " + texts.dRight + ")";
  }
  if (texts.rightZero) {
    return texts.dLeft;
  }
  // Terms a and b with '-' give ( a) - ( b), with no parentheses around the whole.
  return "( " + texts.dLeft + ") " + sign + " ( " + texts.dRight + ")";
}
