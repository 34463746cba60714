#ifndef qelWrittenDerivativeEntries_h
#define qelWrittenDerivativeEntries_h

#include <memory>
#include <vector>

#include "qelLinearTerms.h"
#include "qelTypes.h"

class qelArithNode;
class qelError;
class qelFlatFormula;

/**
 * The entries of [Derivatives] for the generalized utility of one
 * alternative, read against the split of its expression (qelLinearTerms),
 * as the generalized utility evaluates them.
 *
 * An entry whose coefficient enters the utility through one term alone, a
 * parameter times a factor of the row, and that reads the row's entry of
 * that factor (the analysis of the formulas, qelRowConstantSubtrees, gives
 * a derivative that depends on the row only the entry that holds the same
 * value: `TRAIN_CO` for `B_COST * TRAIN_CO`) is the derivative that the
 * term's factor gives in every row: the term stays a term of the flat
 * tables, and may be handed to the linear utility, whose derivative reads
 * that entry. Every other entry replaces the utility's derivative with
 * respect to its coefficient: its value comes from the row's entry that
 * holds it, from its flat form (qelFlatFormula) where it moves with
 * parameters or draws, or from its expression tree, and the terms that
 * move with its coefficient stay with the generalized utility, which
 * writes that value in place of theirs.
 *
 * The entries' trees are the specification's, borrowed.
 */
class qelWrittenDerivativeEntries {

 public:
  struct Entry {
    /// The coefficient id that the entry differentiates.
    unsigned long betaId;
    /// The derivative as written.
    const qelArithNode* node;
    /// The row's entry that holds its value (NaN where the reader could
    /// not compute it); qelBadId for none.
    unsigned long column;
    /// Its flat form, for an entry without column that has one.
    std::shared_ptr<const qelFlatFormula> flat;
  };

  /// Reads the entries of the alternative of internal index `altIndex`
  /// for the coefficient ids below `n`, against `split`, the split of its
  /// expression; false with `err` set on failure (an entry whose
  /// parameters cannot be found), with no entry kept.
  bool read(unsigned long altIndex, const qelLinearTerms& split,
            unsigned long n, qelError*& err);
  /// The entries that replace the utility's derivatives, by increasing
  /// coefficient id.
  const std::vector<Entry>& replacing() const { return entries; }
  /// Whether an entry replaces the derivative with respect to `betaId`.
  bool replaces(unsigned long betaId) const {
    return betaId < replaced.size() && replaced[betaId] != 0;
  }
  /// Whether no entry replaces a derivative that term `t` moves: its own
  /// derivatives are the utility's.
  bool leaves(const qelLinearTerms::Term& t) const;
  /// Forgets the entries: every derivative is the utility's own.
  void clear();

 private:
  /// Whether the derivative with respect to `betaId` of the utility of
  /// `split` is the factor of its one term, whose row entry is `column`.
  static bool isTermFactor(const qelLinearTerms& split, unsigned long betaId,
                           unsigned long column);
  std::vector<Entry> entries;
  /// By coefficient id, 1 where an entry replaces the derivative.
  std::vector<char> replaced;
};

#endif
