#ifndef qelFlatFormula_h
#define qelFlatFormula_h

#include <cstddef>
#include <memory>
#include <vector>

#include "qelTypes.h"

class qelArithNode;

/**
 * A formula of parameters, numbers and random coefficients that reads no
 * row (such as exp( B [ S ] )), laid out as a flat list of operations
 * whose value and gradient with respect to the formula's parameters are
 * computed in one pass, without a call per node: the coefficient of a
 * utility's terms at one draw, computed once for every row and
 * alternative that the draw serves.
 *
 * Each operation computes what its node of the expression tree computes,
 * value and derivatives, with the same operations in the same order and
 * the same chain-rule terms (qelDerivativeTerms.h), so that the numbers
 * are the tree's. Where a node would fail (an overflow, a division by
 * zero, the logarithm of a number that is not positive, a value or a
 * derivative that is not finite) the pass stops and says so: the caller
 * then asks the tree, which fails with its own message, or gives what a
 * node that does not evaluate an operand gives (0 / x, 0 ^ x).
 *
 * A random coefficient is its linear expression (the location, then each
 * parameter times its draw), 0 with its derivatives at a draw that fell on
 * its mass at zero. The formula may hold parameters, numbers, random
 * coefficients and the operators -x, exp, log, sqrt, +, -, *, / and ^,
 * each written as two operands; `build` refuses another formula.
 *
 * The object keeps its work arrays: one evaluation at a time.
 */
class qelFlatFormula {

 public:
  /// The flat form of `root`, null when it holds a node of another kind
  /// (a row value, a named expression, a chain of operands, a function
  /// other than those above) or nests deeper than `maxDepth`.
  static std::unique_ptr<qelFlatFormula> build(const qelArithNode* root);
  static constexpr unsigned long maxDepth = 256;

  /// The parameter ids of the formula, increasing: the gradient has one
  /// entry per id, in that order.
  const std::vector<unsigned long>& getParameterIds() const;
  /// The draw ids that its random coefficients read (their draws and the
  /// draws of their mass-at-zero flags), increasing.
  const std::vector<unsigned long>& getDrawIds() const;

  /// The value and the gradient (getParameterIds().size() entries) at
  /// the parameters b (by parameter id), the draws by draw id and their
  /// mass-at-zero flags by draw id (null when none is kept). False, with
  /// `value` and `gradient` not to be read, where a node would fail.
  bool evaluate(const qelReal* b, const qelReal* draws,
                const qelBoolean* atZero, qelReal& value,
                qelReal* gradient) const;

 private:
  /// Writes the generated estimator's statements of these operations.
  friend class qelFlatFormulaCode;
  qelFlatFormula() = default;

  enum Kind {
    CONSTANT,
    PARAMETER,
    RANDOM,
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
  /// entry `index` of the gradient; a random coefficient's terms are
  /// terms[first] to terms[first + count - 1].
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
  };
  /// A term of a random coefficient: gradient entry `index`, times the
  /// draw `drawId` (qelBadId: the location, times 1).
  struct RandomTerm {
    unsigned int index;
    unsigned long parameterId;
    unsigned long drawId;
  };

  /// `evaluate` for N parameters (any number when N is 0).
  template <std::size_t N>
  bool pass(const qelReal* b, const qelReal* draws, const qelBoolean* atZero,
            qelReal& value, qelReal* gradient) const;
  /// Appends the operations of `node` (its operands first) and returns
  /// the index of its own; false when it cannot be written.
  bool add(const qelArithNode* node, unsigned long depth,
           unsigned int& index);

  std::vector<Operation> operations;
  std::vector<RandomTerm> terms;
  std::vector<unsigned long> parameterIds;
  std::vector<unsigned long> drawIds;
  /// The operation already written for a node written twice (a random
  /// coefficient shared by the store).
  std::vector<std::pair<const qelArithNode*, unsigned int> > written;
  /// Per operation its value and its gradient (P entries each).
  mutable std::vector<qelReal> values;
  mutable std::vector<qelReal> gradients;
};

#endif
