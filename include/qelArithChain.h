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
 * a bounded nesting of parentheses. The C++ texts are written without
 * them: (a) + (b) - (c), whose C++ grouping is the same, up to
 * maxFlatCppOperands operands; a longer chain's C++ text is a lambda that
 * accumulates the operands into a local, in pieces of bounded length.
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
  /// Longest chain, or list of derivative terms, whose C++ text is one
  /// expression; a longer one is written as statements.
  static const unsigned long maxFlatCppOperands = 100;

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

  /// The operands whose derivative with respect to the parameter at
  /// position i (the index of getDerivative) may not be 0: those of
  /// byParameter[i] (none for i beyond it) and those of `always`, both in
  /// increasing order of position. The derivative then walks only them.
  /// Set by the analysis of the formulas (qelRowConstantSubtrees) once the
  /// parameters are bound; until then the derivative walks every operand.
  void setMovingOperands(std::vector<std::vector<unsigned long> > byParameter,
                         std::vector<unsigned long> always);
  /// Back to walking every operand.
  void clearMovingOperands();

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

  /// The operands of setMovingOperands for one parameter, in increasing
  /// order of position, or every operand when they are not known.
  class MovingOperands {
   public:
    MovingOperands(const qelArithChain& chain, unsigned long index);
    /// Whether operand k moves; asked for increasing k.
    bool moves(unsigned long k);
    /// The next operand that moves (npos after the last), then past it.
    unsigned long next();
    static const unsigned long npos = ~0UL;
    /// True when no operand moves.
    bool none() const;

   private:
    /// True when every operand is walked: `position` is then the next.
    bool all;
    unsigned long count;
    unsigned long position;
    const unsigned long* a;
    const unsigned long* aEnd;
    const unsigned long* b;
    const unsigned long* bEnd;
    unsigned long peek() const;
  };
  qelReal sumDerivative(unsigned long index, qelError*& err) const;
  qelReal productDerivative(unsigned long index, qelError*& err) const;
  /// True when the derivative of operand k for `index` is not zero by
  /// structure: its C++ text is then in `code`. False too on an error,
  /// left in err.
  qelBoolean movingDerivativeCode(unsigned long k, unsigned long index,
                                  qelString& code, qelError*& err);
  /// The C++ texts of the operands' values, in `codes`; false, with the
  /// error in err, on failure.
  qelBoolean operandCodes(std::vector<qelString>& codes, qelError*& err);
  qelString sumDerivativeCode(unsigned long index, qelError*& err);
  qelString productDerivativeCode(unsigned long index, qelError*& err);
  qelString longProductDerivativeCode(unsigned long index,
                                      const std::vector<qelString>& codes,
                                      qelError*& err);

  std::vector<qelArithNode*> operands;
  /// operators[k] joins operands[k]; operators[0] is '+' or '*'.
  std::vector<char> operators;
  /// See setMovingOperands.
  qelBoolean movingKnown = qelFALSE;
  std::vector<std::vector<unsigned long> > movingByParameter;
  std::vector<unsigned long> movingAlways;
};

#endif
