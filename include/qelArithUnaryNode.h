#ifndef qelArithUnaryNode_h
#define qelArithUnaryNode_h

#include "qelArithNode.h"

/**
 * Common frame of the functions of one operand: the operand is the left
 * child, the right child stays NULL, the node kind is 0.
 */
class qelArithUnaryNode : public qelArithNode {

 public:
  qelArithUnaryNode(qelArithNode* par, qelArithNode* child);
  virtual ~qelArithUnaryNode();

  /// UNARY_OP for every function of this frame.
  virtual qelOperatorType getOperatorType() const;

 protected:
  /// True when the operand is NULL; then a new qelErrNullPointer for
  /// "qelArithNode" is stored in err and reported. Inline: every
  /// evaluation of a function asks it.
  qelBoolean isOperandMissing(qelError*& err) const {
    if (leftChild != NULL) return qelFALSE;
    return operandMissing(err);
  }

  /// The operand's value. On a missing operand or an error left by the
  /// operand, reports the error held in err and answers false.
  qelBoolean getOperandValue(qelReal& value, qelError*& err) const;

  /// The operand's value, then its derivative for `index`; err is tested
  /// after each (a failing value skips the derivative), as above.
  qelBoolean getOperandValueAndDerivative(unsigned long index, qelReal& value,
                                          qelReal& derivative,
                                          qelError*& err) const;

  /// The operand's C++ value text, tested as above.
  qelBoolean getOperandCode(qelString& code, qelError*& err);

  /// `open`, the operand's C++ value text and `close`; the empty text
  /// after a failure, tested as above.
  qelString wrapOperandCode(const qelString& open, const qelString& close,
                            qelError*& err);

  /// The operand's C++ value text, then its derivative text for `index`;
  /// err is tested after each, as above.
  qelBoolean getOperandCodes(unsigned long index, qelString& code,
                             qelString& derivativeCode, qelError*& err);

  /// Deep copy of a node of class T over a copy of this node's operand.
  /// An error left by the operand's copy stays in err.
  template <class T>
  qelArithNode* copyAs(qelError*& err) const {
    qelArithNode* c = (leftChild != NULL) ? leftChild->getDeepCopy(err) : NULL;
    T* node = new T(NULL, c);
    if (c != NULL) {
      c->setParent(node);
    }
    return node;
  }
};

#endif
