#ifndef qelFlatFormula_h
#define qelFlatFormula_h

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "qelObservationData.h"
#include "qelTypes.h"

class qelArithNode;

/**
 * A formula laid out as a flat list of operations whose value and
 * gradient with respect to the formula's parameters are computed in one
 * pass, without a call per node. Two kinds are built:
 *
 * - a formula of parameters, numbers and random coefficients that reads
 *   no row (such as exp( B [ S ] )): the coefficient of a utility's terms
 *   at one draw, computed once for every row and alternative that the
 *   draw serves (`build`);
 * - a formula that also reads the row (its attributes, the parts of it
 *   that the rows keep, and the factors of linear terms, qelLinearFactor):
 *   the factor of a term that depends on the row and on parameters, such
 *   as a Box-Cox transform, computed once per row and evaluation, or a
 *   part of a utility that no flat table takes, computed per row and draw
 *   (`buildOfRow`).
 *
 * Each operation computes what its node of the expression tree computes,
 * value and derivatives, with the same operations in the same order and
 * the same chain-rule terms (qelDerivativeTerms.h), so that the numbers
 * are the tree's; a chain of three operands or more is the chain of
 * binary operations that it stands for. An operation that moves with no
 * parameter (a part of the row, a number) has no gradient to compute, as
 * the tree does not differentiate a row-constant operand. Where a node
 * would fail (an overflow, a division by zero, the logarithm of a number
 * that is not positive, a value or a derivative that is not finite, a
 * kept part that the reader could not compute) the pass stops and says
 * so: the caller then asks the tree, which fails with its own message, or
 * gives what a node that does not evaluate an operand gives (0 / x, 0 ^ x).
 *
 * A random coefficient is its linear expression (the location, then each
 * parameter times its draw), 0 with its derivatives at a draw that fell on
 * its mass at zero. The formula may hold parameters, numbers, random
 * coefficients and the operators -x, exp, log, sqrt, +, -, *, / and ^ and
 * their chains; `build` refuses another formula, `buildOfRow` one that
 * holds another node than those and the row's values.
 *
 * The object keeps its work arrays: one evaluation at a time.
 */
class qelFlatFormula {

 public:
  /// The flat form of `root`, null when it holds a node of another kind
  /// (a row value, a named expression, a function other than those above)
  /// or nests deeper than `maxDepth`.
  static std::unique_ptr<qelFlatFormula> build(const qelArithNode* root);
  /// The flat form of `root`, which may also read the row's attributes,
  /// its kept parts and the factors of linear terms; null as for `build`.
  static std::unique_ptr<qelFlatFormula> buildOfRow(const qelArithNode* root);
  static constexpr unsigned long maxDepth = 256;

  /// The parameter ids of the formula, increasing: the gradient has one
  /// entry per id, in that order.
  const std::vector<unsigned long>& getParameterIds() const;
  /// The draw ids that its random coefficients read (their draws and the
  /// draws of their mass-at-zero flags), increasing.
  const std::vector<unsigned long>& getDrawIds() const;
  /// The largest attribute entry that it reads; qelBadId for none.
  unsigned long getLargestAttributeId() const;

  /// The value and the gradient (getParameterIds().size() entries) at
  /// the parameters b (by parameter id), the row's attributes x (by
  /// entry; null when the formula reads none), the draws by draw id and
  /// their mass-at-zero flags by draw id (null when none is kept). False,
  /// with `value` and `gradient` not to be read, where a node would fail.
  bool evaluate(const qelReal* b, const qelReal* draws,
                const qelBoolean* atZero, qelReal& value,
                qelReal* gradient) const;
  bool evaluate(const qelReal* b,
                const qelObservationData::qelAttributes* x,
                const qelReal* draws, const qelBoolean* atZero,
                qelReal& value, qelReal* gradient) const;
  /// The value alone, false where a node's value would fail.
  bool evaluateValue(const qelReal* b,
                     const qelObservationData::qelAttributes* x,
                     const qelReal* draws, const qelBoolean* atZero,
                     qelReal& value) const;

  /// Bounds over every row of the formula's gradient at the parameters b:
  /// into gradientBound (getParameterIds().size() entries) a bound of the
  /// magnitude of each entry, for rows whose attributes and kept parts
  /// have magnitudes within `magnitude` (false for an entry it cannot
  /// bound), by |a + c| <= |a| + |c| and |a c| <= |a| |c| and the same
  /// for their derivatives. False for a formula that holds another
  /// operation than numbers, parameters, the row's values, -x, +, - and *.
  bool boundGradient(
      const qelReal* b,
      const std::function<bool(unsigned long, qelReal*)>& magnitude,
      qelReal* gradientBound) const;

 private:
  /// Writes the generated estimator's statements of these operations.
  friend class qelFlatFormulaCode;
  qelFlatFormula() = default;
  /// The formula of `root`, reading the row when `row`.
  static std::unique_ptr<qelFlatFormula> make(const qelArithNode* root,
                                              bool row);

  enum Kind {
    CONSTANT,
    PARAMETER,
    RANDOM,
    ATTRIBUTE,
    KEPT,
    NEGATE,
    EXPONENTIAL,
    LOGARITHM,
    ROOT,
    ADD,
    SUBTRACT,
    MULTIPLY,
    DIVIDE,
    POWER
  };
  /// One operation: its operands are earlier operations; a parameter is
  /// entry `index` of the gradient, an attribute or a kept part entry
  /// `index` of the row; a random coefficient's terms are terms[first]
  /// to terms[first + count - 1]. `moves` when its gradient may not be 0;
  /// the gradients of its operands are rows `leftRow` and `rightRow` of
  /// the gradients (the last row, of zeros, for an operand that does not
  /// move).
  struct Operation {
    Kind kind;
    unsigned int left;
    unsigned int right;
    unsigned int index;
    unsigned int first;
    unsigned int count;
    qelReal constant;
    /// The draw of the mass-at-zero flag, qelBadId for none.
    unsigned long zeroDraw;
    bool moves;
    unsigned int leftRow;
    unsigned int rightRow;
  };
  /// A term of a random coefficient: gradient entry `index`, times the
  /// draw `drawId` (qelBadId: the location, times 1).
  struct RandomTerm {
    unsigned int index;
    unsigned long parameterId;
    unsigned long drawId;
  };

  /// `evaluate` for N parameters (any number when N is 0), the gradient
  /// with Gradient; `EveryMoves` for a formula whose every operation
  /// moves (parameters and random coefficients alone, as exp( B [ S ] ),
  /// which reads no row): no operation's flag is read.
  template <std::size_t N, bool Gradient, bool EveryMoves>
  bool pass(const qelReal* b, const qelObservationData::qelAttributes* x,
            const qelReal* draws, const qelBoolean* atZero, qelReal& value,
            qelReal* gradient) const;
  /// pass of a formula whose every operation moves, with its steps in
  /// place (out of line, pass inlined) and no row, so that its arguments
  /// stay in registers.
  template <std::size_t N>
  __attribute__((noinline, flatten)) bool movingPass(
      const qelReal* b, const qelReal* draws, const qelBoolean* atZero,
      qelReal& value, qelReal* gradient) const;
  /// Appends the operations of `node` (its operands first) and returns
  /// the index of its own; false when it cannot be written.
  bool add(const qelArithNode* node, unsigned long depth,
           unsigned int& index);
  /// The operations of a chain, a factor of linear terms, and of a leaf
  /// of the row.
  bool addChain(const qelArithNode* node, unsigned long depth,
                unsigned int& index);
  bool addFactor(const qelArithNode* node, unsigned long depth,
                 unsigned int& index);
  bool addRowLeaf(const qelArithNode* node, unsigned int& index);
  /// Appends `op` and returns its index.
  unsigned int push(const Operation& op);
  /// An operation of `kind` on the operations `left` and `right`.
  unsigned int push(Kind kind, unsigned int left, unsigned int right);

  bool readsRow = false;
  /// Whether every operation moves (pass).
  bool everyOperationMoves = false;
  std::vector<Operation> operations;
  std::vector<RandomTerm> terms;
  std::vector<unsigned long> parameterIds;
  std::vector<unsigned long> drawIds;
  unsigned long largestAttributeId = qelBadId;
  /// The operation already written for a node written twice (a random
  /// coefficient shared by the store).
  std::vector<std::pair<const qelArithNode*, unsigned int> > written;
  /// Per operation its value and its gradient (P entries each), then a
  /// row of P zeros.
  mutable std::vector<qelReal> values;
  mutable std::vector<qelReal> gradients;
};

#endif
