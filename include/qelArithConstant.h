#ifndef qelArithConstant_h
#define qelArithConstant_h

#include "qelArithNode.h"

/**
 * Leaf holding a number written in a formula. The model file's reader
 * gives it two values: the number rounded to single precision, in which
 * the model file keeps its numbers, and the double nearest its text. It
 * is the first until readAsWritten() makes it the second, as for a number
 * that a comparison reads (`INC > 50000`, `X == 0.6 / 2`): then the model
 * file's texts write it with the digits that give that double back.
 */
class qelArithConstant : public qelArithNode {

 public:
  explicit qelArithConstant(qelArithNode* par);
  ~qelArithConstant() override;

  /// A number that no text stands for: `val` is both values.
  void setValue(qelReal val);
  /// A number of the model file: `kept`, its single-precision value, and
  /// `written`, the double nearest its text.
  void setNumber(float kept, qelReal written);
  /// The value is from now on the number as written.
  void readAsWritten();
  bool isReadAsWritten() const { return asWritten; }

  qelOperatorType getOperatorType() const override;
  /// The number text of the infix form.
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  /// True.
  qelBoolean isWrittenNumber() const override;
  /// 0 for every parameter.
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  /// The number as the texts of formulas write it (constantText), the
  /// number as written with the digits of a double.
  qelString getExpression(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  /// The value as a double literal with 17 significant digits; a value
  /// that is not finite cannot be written and is an error.
  qelString getCppCode(qelError*& err) override;
  /// "0.0" for every parameter.
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 private:
  qelReal theValue;
  qelReal writtenValue;
  bool asWritten;
};

#endif
