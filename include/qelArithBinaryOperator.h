#ifndef qelArithBinaryOperator_h
#define qelArithBinaryOperator_h

#include "qelArithBinaryNode.h"

/**
 * Frame of the binary operators that have no analytic derivative of their
 * own (remainder, minimum, maximum; the comparisons and connectives refine
 * it): the refusal of both derivative requests and the joining of the
 * operands' texts around fixed pieces.
 */
class qelArithBinaryOperator : public qelArithBinaryNode {

 public:
  qelArithBinaryOperator(qelArithNode* par, qelArithNode* left,
                         qelArithNode* right);
  ~qelArithBinaryOperator() override;

  /// Refused with "No derivative available".
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// Refused with "No derivative available".
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 protected:
  /// Both operand values, the right one first, err tested once after both;
  /// false, with the error reported, on a missing operand or a failure.
  /// Where both fail, err holds the right one's error and the left one's
  /// is released.
  qelBoolean getOperandValuesRightFirst(qelReal& left, qelReal& right,
                                        qelError*& err) const;

  /// open, left infix text, middle, right infix text, close; left operand
  /// first and err tested after each; empty text on error.
  qelString joinOperandTexts(const qelString& open, const qelString& middle,
                             const qelString& close, qelError*& err) const;

  /// The same with the operands' C++ texts.
  qelString joinOperandCodes(const qelString& open, const qelString& middle,
                             const qelString& close, qelError*& err);

  /// Derivative of the operand that a minimum or maximum selects: the left
  /// one when `pickLeft(left, right)` holds for the operand values, else
  /// the right one (the same rule as the value, so ties take the right).
  qelReal derivativeOfSelectedOperand(unsigned long index,
                                      qelBoolean (*pickLeft)(qelReal, qelReal),
                                      qelError*& err) const;

  /// C++ text of that derivative: "((L) OP (R) ? (dL) : (dR))".
  qelString selectedOperandDerivativeCode(unsigned long index,
                                          const qelString& comparison,
                                          qelError*& err);

  /// Stores a new qelErrMiscError with `text` in err and reports it.
  static void refuse(const qelString& text, qelError*& err);
};

#endif
