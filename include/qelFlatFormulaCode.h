#ifndef qelFlatFormulaCode_h
#define qelFlatFormulaCode_h

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qelTypes.h"

class qelArithNode;
class qelError;
class qelFlatFormula;

/**
 * The generated estimator's statements of a formula's flat form
 * (qelFlatFormula): its value and its gradient with respect to its
 * estimated parameters in one sequence of statements, each operation
 * once, with the same operations, chain-rule terms and failures as the
 * library's pass, so that both programs compute the same numbers. The
 * linear logit's writer (qelLinearLogitCode) writes two kinds:
 *
 * - a coefficient of parameters and random coefficients that reads no row
 *   (such as exp( B [ S ] )), once per draw of the item that the draw
 *   serves (`build`);
 * - a factor of the row and of parameters that reads no draw (a Box-Cox
 *   transform), once per row and evaluation, as kestrum's linear utility
 *   computes the block of such a factor (`buildOfRow`).
 *
 * A fixed parameter is its value; a random coefficient is its linear
 * expression at the draw, 0 at a draw on its mass at zero; an attribute
 * or a part that the rows keep is the observation's entry. Where the flat
 * form would stop (an overflow, a division by zero, a value or a
 * derivative that is not finite, a kept part that the reader left NaN)
 * the statements run the failure text, as the library's tree fails there
 * too.
 *
 * The texts read the attributes of `observation`, its draws at
 * `drawNumber` (qelObservationData::cppDrawText) and the point through
 * `x`.
 */
class qelFlatFormulaCode {

 public:
  /// The statements of `root`; null when it has no flat form, or holds a
  /// parameter that the specification does not know. `err` is set for a
  /// fixed value that is not finite.
  static std::unique_ptr<qelFlatFormulaCode> build(const qelArithNode* root,
                                                   qelError*& err);
  /// The statements of `root`, which may also read the row (see
  /// qelFlatFormula::buildOfRow); null and `err` as for `build`.
  static std::unique_ptr<qelFlatFormulaCode> buildOfRow(
      const qelArithNode* root, qelError*& err);
  ~qelFlatFormulaCode();

  /// The estimation indices of the formula's estimated parameters, in the
  /// order of their coefficient ids: the gradient's entries.
  const std::vector<unsigned long>& getIndices() const { return indices; }
  /// The draw ids that its random coefficients read (draws and flags).
  const std::vector<unsigned long>& getDrawIds() const;

  /// Statements, each line after `indent`, that assign the value to the
  /// lvalue `value` and, when `gradient` is not empty (one text per
  /// index), gradient entry p to `gradient[p]`, and run `failure` where
  /// the formula cannot be computed: without a gradient, where its value
  /// cannot. They declare their temporaries in a block of their own.
  void write(std::ostream& out, const std::string& indent,
             const std::string& value,
             const std::vector<std::string>& gradient,
             const std::string& failure) const;

 private:
  /// The statements of each kind of operation that write writes.
  struct Statements;
  qelFlatFormulaCode() = default;
  /// The statements of `flat`; null for a null one.
  static std::unique_ptr<qelFlatFormulaCode> make(
      std::unique_ptr<qelFlatFormula> flat, qelError*& err);

  /// Per operation and gradient entry of the flat form, whether the
  /// derivative can be other than 0 (those of fixed parameters cannot).
  std::vector<std::vector<bool> > movingEntries() const;
  /// The text of parameter `id`: the point's entry or the fixed value.
  std::string parameterText(unsigned long id) const;

  std::unique_ptr<qelFlatFormula> flat;
  /// By gradient entry of the flat form: the place of its estimated
  /// parameter among `indices`, or noEntry for a fixed one.
  std::vector<std::size_t> entryOf;
  std::vector<unsigned long> indices;
  /// By gradient entry: the estimation index, or the fixed value.
  std::vector<unsigned long> estimationIndex;
  std::vector<qelReal> fixedValue;
  static const std::size_t noEntry = static_cast<std::size_t>(-1);
};

#endif
