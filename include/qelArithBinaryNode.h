#ifndef qelArithBinaryNode_h
#define qelArithBinaryNode_h

#include "qelArithNode.h"

/**
 * Common frame of the operators with two operands (arithmetic, modulo,
 * minimum, maximum, comparisons, logical connectives): node kind 1, the
 * test for a missing operand and the deep copy of both operands.
 */
class qelArithBinaryNode : public qelArithNode {

 public:
  qelArithBinaryNode(qelArithNode* par, qelArithNode* left,
                     qelArithNode* right);
  virtual ~qelArithBinaryNode();

  /// BINARY_OP for every operator of this frame.
  virtual qelOperatorType getOperatorType() const;

 protected:
  /// True when the left or the right operand is NULL; then a new
  /// qelErrNullPointer for "qelArithNode" is stored in err and reported.
  /// Inline: every evaluation of an operator asks it.
  qelBoolean isOperandMissing(qelError*& err) const {
    if (leftChild != NULL && rightChild != NULL) return qelFALSE;
    return operandMissing(err);
  }

  /// The values of both operands, left first, err tested after each (the
  /// right operand is not evaluated after a failing left one). On a
  /// missing operand or a failure, reports the error held in err and
  /// answers false.
  qelBoolean getOperandValues(qelReal& left, qelReal& right,
                              qelError*& err) const;

  /// Both values, then both derivatives for `index`, left before right,
  /// err tested after each call, as above.
  qelBoolean getOperandValuesAndDerivatives(unsigned long index, qelReal& left,
                                            qelReal& right, qelReal& dLeft,
                                            qelReal& dRight,
                                            qelError*& err) const;

  /// The values (`derivative` false) or the derivatives for `index` of
  /// both operands, left first, err tested once after both; false, with
  /// the error reported, on a missing operand or a failure. Each operand
  /// has its own error: where both fail, err holds the left one's and the
  /// right one's is released.
  qelBoolean getBothOperands(qelBoolean derivative, unsigned long index,
                             qelReal& left, qelReal& right,
                             qelError*& err) const;

  /// Copies of both operands (NULL for an absent operand); errors left by
  /// an operand's copy stay in err and are not tested.
  void copyOperands(qelArithNode*& leftCopy, qelArithNode*& rightCopy,
                    qelError*& err) const;

  /// The C++ value texts of both operands, left first. On a missing
  /// operand or an error left by an operand's text, reports the error held
  /// in err and answers false (the right operand is not asked after a
  /// failing left one).
  qelBoolean getOperandCodes(qelString& leftCode, qelString& rightCode,
                             qelError*& err);

  /// What the C++ derivative texts of the operators are made of.
  struct OperandTexts {
    qelString left;    ///< value text of the left operand
    qelString right;   ///< value text of the right operand
    qelString dLeft;   ///< derivative text of the left operand
    qelString dRight;  ///< derivative text of the right operand
    qelBoolean leftZero;   ///< left derivative structurally zero
    qelBoolean rightZero;  ///< right derivative structurally zero
  };

  /// On a missing operand: false, with the error stored and reported.
  /// Otherwise asks, left before right and without any test of err, the
  /// value texts (only `withValues`), the derivative texts for `index`
  /// and the structural-zero answers, and answers true.
  qelBoolean getOperandTexts(unsigned long index, qelBoolean withValues,
                             OperandTexts& texts, qelError*& err);

  /// Derivative text of the sum (`sign` '+') or of the difference ('-')
  /// of the operands, leaving out a term that is zero by structure.
  static qelString sumDerivativeText(const OperandTexts& texts, char sign);

  /// Makes `node` the parent of its own operands and returns it.
  static qelArithNode* adoptOperands(qelArithNode* node);

  /// Deep copy of a node of class T over copies of this node's operands.
  template <class T>
  qelArithNode* copyAs(qelError*& err) const {
    qelArithNode* l = NULL;
    qelArithNode* r = NULL;
    copyOperands(l, r, err);
    return adoptOperands(new T(NULL, l, r));
  }
};

#endif
