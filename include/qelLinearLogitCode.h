#ifndef qelLinearLogitCode_h
#define qelLinearLogitCode_h

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "qelLogitCodeTerms.h"
#include "qelTypes.h"

class qelError;
class qelFlatFormulaCode;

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
 * The terms of [GeneralizedUtilities] that qelLogitCodeTerms reads take
 * the same sweeps. A factor that an entry kept for the generalized
 * utilities holds, or that is computed from the row and the point (with
 * its derivatives in the parameters it moves with), is a row value: taken
 * once per observation before the draws, 0 for an alternative that is not
 * available (whose entry may be NaN). A coefficient of parameters and
 * draws is a group of its own whose value and gradient are computed once
 * per draw of the item (or of the observation, for draws of its own), in
 * one sequence of statements (qelFlatFormulaCode). The derivative of a
 * term in a parameter of its factor is the value of its coefficient part
 * times the factor's derivative, a row value; that of a coefficient of
 * parameters and draws in one of its parameters is its gradient entry
 * times the factor. Such terms are written alternative by alternative
 * only: a model that would need the tables is left to the writers of the
 * expressions (usable() is false).
 *
 * The statements use the names of the thread body: `observation` (or
 * `individual`), `x`, `success`, `altIndex`, `groupIndex` and
 * `scalesPerGroup` (when the group scales are not all one),
 * `logProbaOneObs` and, with derivatives, `gradientLogOneObs` (all 0.0) and
 * `hessianSum`; they declare `weight`.
 */
class qelLinearLogitCode {
 public:
  /// The layout of the terms `read` of the current specification, for
  /// items that are panel individuals when `panel` is set; with `hessian`,
  /// the slots of the derivative sums are the coefficients, as the exact
  /// Hessian needs. `err` is set and reported when a term cannot be
  /// written or the specification cannot be read.
  qelLinearLogitCode(const qelLogitCodeTerms& read, qelBoolean panel,
                     qelBoolean hessian, qelError*& err);
  ~qelLinearLogitCode();
  /// False when the terms need the tables and a form that they do not
  /// take: the caller then writes the utilities' expressions.
  qelBoolean usable() const { return usableLayout; }

  /// The declarations of the work arrays of `writeItem` with the same
  /// flags, written once per thread before its loop over the items, after
  /// `x` is declared; the coefficients of the point are copied there.
  void writeWorkArrays(std::ostream& out, qelBoolean derivatives,
                       qelBoolean sizes = qelFALSE) const;
  /// The statements of one item: `logProbaOneObs` and, with derivatives,
  /// the item's weighted gradient in `gradientLogOneObs` (and, with the
  /// Hessian of the construction, the item's terms in `hessianSum`). With
  /// `sizes` (derivatives, the factor's pass) also the sizes of the terms
  /// of the gradient's entries in `termSizesOneObs`, as kestrum's general
  /// path tells them (qelProbaMnlModel::addDrawTermSizes, or
  /// addPreparedDrawTermSizes for the prepared individuals of a panel):
  /// per draw and observation, |s mu| (1{j = c} + P_j) times the sizes of
  /// the terms of dV_j / d beta, and |s| and |mu| times those weights'
  /// sum of |V_j| along mu and an estimated scale; the draws weighed as
  /// their derivatives, times |w| over the item's simulated probability.
  void writeItem(std::ostream& out, qelBoolean derivatives, qelError*& err,
                 qelBoolean sizes = qelFALSE) const;
  /// The sizes of a panel individual's terms as kestrum takes them where
  /// its linear utility prepares the individual's observations
  /// (`prepared`: it holds every term): each term of each alternative's
  /// derivative on its own, where an observation evaluated alone sums an
  /// alternative's terms of each coefficient first.
  void setPreparedSizes(bool prepared);
  /// True when the per-alternative work is written as loops over tables.
  qelBoolean writesTables() const { return tables; }

 private:
  struct Coefficient {
    qelBoolean isFree;
    unsigned long index;
    qelReal value;
  };
  /// A coefficient times a draw (1 without) and a mass-at-zero flag, or
  /// a coefficient of parameters and draws (`derived` of the read terms,
  /// its gradient at `gradientCell` on).
  struct Group {
    std::size_t coefficient;
    unsigned long draw;
    unsigned long zeroDraw;
    /// Taken once per draw of the item (the individual's draws, or any
    /// draw of an observation item); else once per observation and draw,
    /// at `place` among such groups.
    bool perItem;
    std::size_t place;
    std::size_t derived = noGroup;
    std::size_t gradientCell = 0;
  };
  /// What multiplies a slot's sum in an owner's derivative beyond the
  /// draw of its group: the value of a coefficient (a term whose factor
  /// moves with the owner), of a group, or a gradient entry of a
  /// coefficient of parameters and draws.
  enum FactorKind { DRAW_FACTOR, COEFFICIENT_VALUE, GROUP_VALUE, GRADIENT };
  struct OwnerFactor {
    FactorKind kind;
    std::size_t source;
    std::size_t entry;
  };
  /// A value of the row, taken once per observation before the draws:
  /// the entry `entry` of the observation's attributes, or factor
  /// `factor` of the read terms (its derivative in the parameter of
  /// estimation index `index`, unless that is qelBadId), for alternative
  /// `alternative`, 0 when it is not available.
  struct RowValue {
    std::size_t alternative;
    unsigned long entry;
    std::size_t factor;
    unsigned long index;
  };
  /// The attribute of a term at rowValueBase + r or beyond is row value r.
  static const unsigned long rowValueBase = 1UL << 40;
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
    /// In `ownerFactors`, or noGroup for the draw factor of `group`.
    std::size_t factor = noGroup;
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
  static constexpr std::size_t noGroup = static_cast<std::size_t>(-1);
  /// A term of an alternative's derivative in the sizes of the scores'
  /// terms: its owner's factor times the attribute, from the term
  /// `source` of kestrum's utilities (of its generalized utility alone
  /// when `kept`).
  struct SizeEntry {
    std::size_t alternative;
    std::size_t owner;
    unsigned long attribute;
    std::size_t source;
    bool kept;
  };
  /// The terms whose sum one size takes: of the derivative of alternative
  /// `alternative` in the estimated parameter `index`.
  struct SizeGroup {
    std::size_t alternative;
    unsigned long index;
    std::vector<std::size_t> entries;
  };

  /// The terms, groups, owners and row values of the read terms.
  void layTerms(const qelLogitCodeTerms& read, qelError*& err);
  struct Indexes;
  /// Those of one term of alternative j.
  void layTerm(Indexes& indexes, std::size_t j,
               const qelLogitCodeTerms::Term& t, qelError*& err);
  /// Whether the draw (qelBadId: none) is taken once per draw of the item.
  bool perItemDraw(unsigned long draw, qelError*& err) const;
  // The coefficient, group, row value (as a term's attribute) and owner of
  // their keys, laid out when first met.
  std::size_t coefficientFor(Indexes& indexes, qelBoolean isFree,
                             unsigned long index, qelReal value);
  std::size_t groupFor(Indexes& indexes, std::size_t c, unsigned long draw,
                       unsigned long zeroDraw, qelError*& err);
  std::size_t derivedGroupFor(Indexes& indexes, std::size_t m,
                              qelError*& err);
  unsigned long rowValueFor(Indexes& indexes, std::size_t j,
                            unsigned long entry, std::size_t factor,
                            unsigned long index);
  std::size_t ownerFor(Indexes& indexes, unsigned long index,
                       const OwnerFactor& factor, unsigned long a,
                       unsigned long b, std::size_t group);
  /// The slots, entries and pairs of the owners, and the form.
  void laySlots(qelError*& err);

  // The writers of the parts of the item, each for both forms.
  void writeTables(std::ostream& out, qelBoolean derivatives) const;
  void writeBeforeDraws(std::ostream& out, qelBoolean derivatives) const;
  void writeChosenParts(std::ostream& out) const;
  void writeGroupsOfItem(std::ostream& out, qelBoolean derivatives) const;
  void writeGroupsOfObservation(std::ostream& out,
                                qelBoolean derivatives) const;
  /// The statements of a coefficient of parameters and draws.
  void writeDerivedGroup(std::ostream& out, std::size_t g,
                         qelBoolean derivatives) const;
  void writeRowValues(std::ostream& out, qelBoolean derivatives) const;
  /// Row value r, a computed factor, and its derivatives in `rows` after
  /// it (in the order of the factor's indices).
  void writeComputedFactor(std::ostream& out, std::size_t r,
                           const std::vector<std::size_t>& rows,
                           qelBoolean derivatives) const;
  /// The statements of factor `factor` from its flat form `code`: its
  /// value to `factorValue` and, for `derivatives` of them (0 or all),
  /// its derivatives to `factorDerivative<k>`, k its indices' order.
  void writeFlatFactor(std::ostream& out, const qelFlatFormulaCode& code,
                       std::size_t factor, std::size_t derivatives) const;
  void writeUtilities(std::ostream& out, qelBoolean derivatives,
                      qelBoolean sizes) const;
  std::string scaleFactorText() const;
  void writeSums(std::ostream& out, qelBoolean derivatives,
                 qelBoolean sizes) const;
  /// The groups of the sizes, alternative by alternative: an
  /// alternative's terms of one parameter in each of kestrum's utilities,
  /// or each term of kestrum's on its own (preparedSizes).
  std::vector<SizeGroup> sizeGroups() const;
  void writeSizeTables(std::ostream& out) const;
  /// In the sums of observation t, the sizes of its terms at the draw
  /// into `sizeOfDraw`.
  void writeSizesOfObservation(std::ostream& out) const;
  /// Whether the sizes take those of the utilities (mu or a scale
  /// estimated).
  bool utilitySizes() const;
  void writeDerivatives(std::ostream& out) const;
  void writeHessian(std::ostream& out) const;
  /// Its parts: the pairs from the tables or written out, then the mean
  /// products over the whole triangle, or over the pairs of
  /// `specificSlots`.
  void writeHessianFromTables(std::ostream& out) const;
  void writeHessianStraight(std::ostream& out) const;
  void writeMeanTriangle(std::ostream& out) const;
  void writeSpecificMeans(std::ostream& out) const;
  void writeItemFlush(std::ostream& out) const;
  void writeFailure(std::ostream& out, const char* indent) const;

  std::string coefficientText(std::size_t c) const;
  /// The factor of an owner's derivative beyond its slot's sum, followed
  /// by " * ", or empty for 1 (at observation t of the item).
  std::string ownerFactorText(const Owner& owner) const;
  bool ownerPerItem(const Owner& owner) const;
  std::string factorText(const Group& g) const;
  std::string attributeText(unsigned long attribute) const;
  /// Per slot, the texts of the exponentials times the attributes of its
  /// entries (the straight form's sums).
  std::vector<std::vector<std::string> > slotSummands() const;
  std::string observationLoop() const;
  /// `R`, the row values of observation t, to read.
  void writeRowPointer(std::ostream& out, const char* indent) const;
  /// Whether some entry of the derivatives is a row value, or an attribute.
  bool entriesReadRows() const;
  bool entriesReadAttributes() const;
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
  /// The exact Hessian summed as each observation's covariances of the
  /// derivatives, as the library's linear pass sums them in the logit's
  /// usual shape (every coefficient in every alternative, at most
  /// qelProbaMnlModel::splitGenericLimit of them, or in one): by entry,
  /// whether its value is taken as its deviation from the mean
  /// (coefficients in every alternative), and the slots of the
  /// coefficients in one alternative, increasing, whose pairs' mean
  /// products alone are taken away. Empty outside that shape.
  /// By entry too, the position in its alternative of the first entry of
  /// its slot there (its lead), into which the pairs sum the slot's
  /// attributes, the other entries of the slot taking 0.
  bool centred = false;
  std::vector<bool> entryCentred;
  std::vector<std::size_t> entryLead;
  std::vector<unsigned long> specificSlots;
  /// Lays out `centred` and its tables once the entries are known.
  void layCentred();
  /// By owner, the (alternative, attribute) of its terms.
  std::vector<std::vector<std::pair<std::size_t, unsigned long> > >
      ownerTerms;
  std::vector<OwnerFactor> ownerFactors;
  std::vector<RowValue> rowValues;
  std::vector<qelLogitCodeTerms::Factor> factors;
  /// By factor, the C++ texts of its sign, operands (numerators first)
  /// and their derivatives in the factor's indices, taken once.
  struct FactorText {
    std::string sign;
    std::vector<std::string> operands;
    std::size_t numerators = 0;
    std::vector<std::vector<std::string> > derivatives;
  };
  std::vector<FactorText> factorTexts;
  /// The texts of every factor of the read terms.
  void takeFactorTexts(qelError*& err);
  /// By derived coefficient of the read terms, its statements.
  std::vector<std::unique_ptr<qelFlatFormulaCode> > derivedCodes;
  /// Gradient entries of the derived groups, and whether some group's
  /// value or gradient is an owner's factor per observation.
  std::size_t gradientCells = 0;
  bool observationValues = false;
  bool observationGradients = false;
  qelBoolean usableLayout = qelTRUE;
  std::vector<SizeEntry> sizeEntries;
  bool preparedSizes = false;
};

#endif
