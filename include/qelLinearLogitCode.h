#ifndef qelLinearLogitCode_h
#define qelLinearLogitCode_h

#include <iosfwd>
#include <string>
#include <vector>

#include "qelTypes.h"

class qelError;
class qelLinearUtility;

/**
 * The generated estimator's statements of one logit item, an observation
 * or a panel individual, whose utilities are linear in the coefficients,
 * and the declarations of their work arrays.
 *
 * The terms of the utilities are laid out once: the terms without draw
 * (a coefficient times an attribute) make each alternative's part without
 * draws, computed once per observation before the draws; the terms with a
 * draw or a mass-at-zero flag belong to coefficient groups (a coefficient,
 * its draw and its flag), whose values are taken once per draw of a panel
 * individual for the individual's draws, and once per observation and
 * draw for the others. The derivatives are summed per slot: the
 * coefficients whose terms have the same attributes in the same
 * alternatives (the mean and the spread of a random coefficient) share
 * their sums, which their factors (1, or the draw) then multiply.
 *
 * A draw takes three sweeps over the item's observations, without a branch
 * on the data: the utilities of every alternative (an unavailable one's is
 * computed but left out), the largest available one and the arguments of
 * the exponentials of the other available alternatives, packed one after
 * the other, with the place of each alternative's exponential; the
 * exponentials of the whole draw in one loop, across whose calls no other
 * value lives; then the sums of the exponentials (the largest's being 1)
 * and, with derivatives, the sums of the exponentials times the
 * attributes, the chosen alternatives' part of the gradient being summed
 * once before the draws. The observations of a panel
 * individual add their chosen utilities and multiply their sums, so that a
 * draw takes one logarithm, and the draws are averaged in the log domain.
 * The exact Hessian of a logit without draws sums, per alternative, the
 * products of its pairs of terms, and the triangle of the mean
 * derivatives.
 *
 * The per-alternative work is written out alternative by alternative for
 * a small model (the whole-run benchmark's panel model of 4 alternatives
 * runs 1.4 times as long with the loops), and as loops over tables of the
 * terms (static arrays of the thread function) when the model has many
 * alternatives or terms, so that the source grows with the number of
 * terms, not with their product with the alternatives or the
 * coefficients.
 *
 * The statements use the names of the thread body: `observation` (or
 * `individual`), `x`, `success`, `altIndex`, `groupIndex` and
 * `scalesPerGroup` (when the group scales are not all one),
 * `logProbaOneObs` and, with derivatives, `gradientLogOneObs` (all 0.0) and
 * `hessianSum`; they declare `weight`.
 */
class qelLinearLogitCode {
 public:
  /// The layout of the terms of `utility` in the current specification,
  /// for items that are panel individuals when `panel` is set; with
  /// `hessian`, the slots of the derivative sums are the coefficients, as
  /// the exact Hessian needs. `err` is set and reported when a term cannot
  /// be written or the specification cannot be read.
  qelLinearLogitCode(qelLinearUtility& utility, qelBoolean panel,
                     qelBoolean hessian, qelError*& err);

  /// The declarations of the work arrays of `writeItem` with the same
  /// flags, written once per thread before its loop over the items, after
  /// `x` is declared; the coefficients of the point are copied there.
  void writeWorkArrays(std::ostream& out, qelBoolean derivatives) const;
  /// The statements of one item: `logProbaOneObs` and, with derivatives,
  /// the item's weighted gradient in `gradientLogOneObs` (and, with the
  /// Hessian of the construction, the item's terms in `hessianSum`).
  void writeItem(std::ostream& out, qelBoolean derivatives,
                 qelError*& err) const;
  /// True when the per-alternative work is written as loops over tables.
  qelBoolean writesTables() const { return tables; }

 private:
  struct Coefficient {
    qelBoolean isFree;
    unsigned long index;
    qelReal value;
  };
  /// A coefficient times a draw (1 without) and a mass-at-zero flag.
  struct Group {
    std::size_t coefficient;
    unsigned long draw;
    unsigned long zeroDraw;
    /// Taken once per draw of the item (the individual's draws, or any
    /// draw of an observation item); else once per observation and draw,
    /// at `place` among such groups.
    bool perItem;
    std::size_t place;
  };
  /// A term of an alternative: the coefficient (plain term) or the group
  /// (term with a draw) times the attribute.
  struct Term {
    std::size_t source;
    unsigned long attribute;
  };
  /// A term of the derivatives: its slot times the attribute.
  struct Entry {
    std::size_t slot;
    unsigned long attribute;
  };
  /// The derivative of coefficient `index` (in the estimation vector) is
  /// its factor times the sum of its slot; `group` is the group of its
  /// factor, or `noGroup` for the factor 1.
  struct Owner {
    unsigned long index;
    std::size_t slot;
    std::size_t group;
  };
  struct Slot {
    /// Summed over the item's observations, its owners' factors being
    /// the same for all of them.
    bool perItem;
    std::vector<std::size_t> owners;
  };
  /// Two terms of the derivatives of one alternative and the cell of the
  /// Hessian's upper triangle that their product goes to, twice for two
  /// terms of one coefficient.
  struct Pair {
    std::size_t first;
    std::size_t second;
    unsigned long cell;
    unsigned times;
  };
  static const std::size_t noGroup = static_cast<std::size_t>(-1);

  // The writers of the parts of the item, each for both forms.
  void writeTables(std::ostream& out, qelBoolean derivatives) const;
  void writeBeforeDraws(std::ostream& out, qelBoolean derivatives) const;
  void writeChosenParts(std::ostream& out) const;
  void writeGroupsOfItem(std::ostream& out) const;
  void writeGroupsOfObservation(std::ostream& out) const;
  void writeUtilities(std::ostream& out) const;
  std::string scaleFactorText() const;
  void writeSums(std::ostream& out, qelBoolean derivatives) const;
  void writeDerivatives(std::ostream& out) const;
  void writeHessian(std::ostream& out) const;
  void writeItemFlush(std::ostream& out) const;
  void writeFailure(std::ostream& out, const char* indent) const;

  std::string coefficientText(std::size_t c) const;
  std::string factorText(const Group& g) const;
  std::string attributeText(unsigned long attribute) const;
  /// Per slot, the texts of the exponentials times the attributes of its
  /// entries (the straight form's sums).
  std::vector<std::vector<std::string> > slotSummands() const;
  std::string observationLoop() const;
  std::string targetName() const;

  qelBoolean panel;
  qelBoolean hessian;
  qelBoolean tables;
  std::size_t J;
  unsigned long K;
  unsigned long R;
  /// The group scales (not all one), the scale parameters estimated, and
  /// mu as a text (empty for a fixed 1) estimated or not.
  qelBoolean scaled;
  qelBoolean scalesEstimated;
  std::string muText;
  qelBoolean muEstimated;
  unsigned long muIndex;

  std::vector<Coefficient> coefficients;
  std::vector<Group> groups;
  std::size_t observationGroups;
  /// Some slot is an observation's (not summed over the item's
  /// observations).
  qelBoolean observationSlots;
  /// Per alternative j, the plain terms plainFirst[j] to plainFirst[j + 1]
  /// - 1, and likewise for the terms with a draw and the entries.
  std::vector<Term> plainTerms;
  std::vector<std::size_t> plainFirst;
  std::vector<Term> drawTerms;
  std::vector<std::size_t> drawFirst;
  std::vector<Entry> entries;
  std::vector<std::size_t> entryFirst;
  std::vector<Owner> owners;
  std::vector<Slot> slots;
  std::vector<Pair> pairs;
  std::vector<std::size_t> pairFirst;
};

#endif
