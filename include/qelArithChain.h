#ifndef qelArithChain_h
#define qelArithChain_h

#include <vector>

#include "qelArithNode.h"

/**
 * A chain of operands joined by operators of one level that group from the
 * left, kept as one node with the list of its operands: a sum, each term
 * after the first added ("+") or subtracted ("-"), or a product ("*"). The
 * reader builds one for three operands or more (a + b - c, a * b * c), so
 * that a chain of any length is evaluated, differentiated, printed,
 * copied, bound and destroyed by loops over its operands, never by a
 * recursion as deep as the chain is long.
 *
 * The chain stands for the tree of binary operators that groups from the
 * left, ((a + b) - c) + ...: its value is the result of that tree,
 * computed left to right with the same tests (a failing operand stops the
 * evaluation, a result that is not finite is a numerical failure), and so
 * is its derivative. Its infix and gnuplot texts are those of that tree,
 * each partial chain in parentheses, up to maxNestedTextOperands operands;
 * a longer chain is written without those parentheses (a + b - c ...), so
 * that the text can be read back by the model file's reader, which takes
 * a bounded nesting of parentheses. The C++ texts are always written
 * without them: (a) + (b) - (c), whose C++ grouping is the same.
 *
 * The node kind is BINARY_OP and the operator name that of the last
 * operator, as for the root of the binary tree. The chain owns its
 * operands (but for nodes kept by the store) and has no left or right
 * child: walks reach the operands through getNbrOperands and getOperand,
 * and the binding passes, the literals and the structural-zero test of
 * qelArithNode, which go through them, serve the chain as they are.
 */
class qelArithChain : public qelArithNode {

 public:
  /// Longest chain whose texts put each partial chain in parentheses.
  static const unsigned long maxNestedTextOperands = 100;

  /// The chain `first` `op` `second`, of the two operands it takes over
  /// (their parent becomes the chain): a sum for `op` '+' or '-', a
  /// product for '*'.
  qelArithChain(qelArithNode* par, qelArithNode* first, char op,
                qelArithNode* second);
  ~qelArithChain() override;

  /// Appends `operand`, taken over likewise, joined by `op`: '+' or '-' in
  /// a sum, '*' in a product.
  void append(char op, qelArithNode* operand);

  /// The operator that joins operand k to the operands before it ('+' for
  /// the first operand of a sum, '*' for that of a product).
  char getOperatorOf(unsigned long k) const;

  unsigned long getNbrOperands() const override;
  qelArithNode* getOperand(unsigned long k) const override;

  qelOperatorType getOperatorType() const override;
  /// The last operator: "+", "-" or "*".
  qelString getOperatorName() const override;
  qelReal getValue(qelError*& err) const override;
  qelReal getDerivative(unsigned long index, qelError*& err) const override;
  qelString getExpression(qelError*& err) const override;
  qelString getGnuplot(qelError*& err) const override;
  qelArithNode* getDeepCopy(qelError*& err) override;
  qelString getCppCode(qelError*& err) override;
  qelString getCppDerivativeCode(unsigned long index, qelError*& err) override;

 protected:
  void setOperand(unsigned long k, qelArithNode* node) override;

 private:
  qelBoolean isProduct() const;

  /// The infix (`gnuplot` false) or gnuplot texts of the operands joined
  /// as described above; empty text on error.
  qelString chainText(qelBoolean gnuplot, qelError*& err) const;

  /// Value of operand k; false, with the error reported, on failure.
  qelBoolean operandValue(unsigned long k, qelReal& value,
                          qelError*& err) const;
  /// Derivative of operand k for `index`; false, with the error reported,
  /// on failure.
  qelBoolean operandDerivative(unsigned long k, unsigned long index,
                               qelReal& value, qelError*& err) const;

  qelReal sumDerivative(unsigned long index, qelError*& err) const;
  qelReal productDerivative(unsigned long index, qelError*& err) const;
  /// True when the derivative of operand k for `index` is not zero by
  /// structure: its C++ text is then in `code`. False too on an error,
  /// left in err.
  qelBoolean movingDerivativeCode(unsigned long k, unsigned long index,
                                  qelString& code, qelError*& err);
  qelString sumDerivativeCode(unsigned long index, qelError*& err);
  qelString productDerivativeCode(unsigned long index, qelError*& err);

  std::vector<qelArithNode*> operands;
  /// operators[k] joins operands[k]; operators[0] is '+' or '*'.
  std::vector<char> operators;
};

#endif
