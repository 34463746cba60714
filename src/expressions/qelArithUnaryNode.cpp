/*
 * Shared steps for nodes with one operand, which is kept as the left child while the right one
 * stays NULL. Each helper first checks that the operand exists, then asks it for a value, a
 * derivative or code, and returns qelFALSE on failure with the reason in err. Derived nodes stop
 * at qelFALSE and use the output arguments only after qelTRUE.
 */
#include "qelArithUnaryNode.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"

qelArithUnaryNode::qelArithUnaryNode(qelArithNode* par, qelArithNode* child)
    : qelArithNode(par, child, NULL) {}

qelArithUnaryNode::~qelArithUnaryNode() {}

qelArithNode::qelOperatorType qelArithUnaryNode::getOperatorType() const {
  return UNARY_OP;
}



qelBoolean qelArithUnaryNode::getOperandValue(qelReal& value,
                                              qelError*& err) const {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  value = leftChild->computeValue(err);
  return operandSucceeded(err);
}

qelBoolean qelArithUnaryNode::getOperandValueAndDerivative(
    unsigned long index, qelReal& value, qelReal& derivative,
    qelError*& err) const {
  // The value comes first, and its failure stops the call before the derivative is asked for.
  if (!getOperandValue(value, err)) {
    return qelFALSE;
  }
  derivative = leftChild->computeDerivative(index, err);
  return operandSucceeded(err);
}

qelBoolean qelArithUnaryNode::getOperandCode(qelString& code,
                                             qelError*& err) {
  if (isOperandMissing(err)) {
    return qelFALSE;
  }
  code = leftChild->writeCppCode(err);
  return operandSucceeded(err);
}

qelString qelArithUnaryNode::wrapOperandCode(const qelString& open,
                                             const qelString& close,
                                             qelError*& err) {
  qelString code;
  if (!getOperandCode(code, err)) {
    return qelString();
  }
  // The square root passes "pow(" and ",0.5)", so an operand written as y becomes pow(y,0.5). On
  // failure the text is empty and err tells why.
  return open + code + close;
}

qelBoolean qelArithUnaryNode::getOperandCodes(unsigned long index,
                                              qelString& code,
                                              qelString& derivativeCode,
                                              qelError*& err) {
  if (!getOperandCode(code, err)) {
    return qelFALSE;
  }
  // Both texts are needed together by rules such as the square root's, whose derivative uses the
  // operand and its derivative.
  derivativeCode = leftChild->writeCppDerivativeCode(index, err);
  return operandSucceeded(err);
}
