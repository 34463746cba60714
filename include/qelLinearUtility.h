#ifndef qelLinearUtility_h
#define qelLinearUtility_h

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "qelLinearTerms.h"
#include "qelValueBlock.h"
#include "qelPreparedUtilities.h"
#include "qelUtilTerm.h"
#include "qelUtility.h"

class qelDrawLayout;
class qelFlatFormula;
class qelGeneralizedUtility;
class qelParameters;
class qelValueVariables;

/**
 * The utility that is linear in the coefficients: per alternative, the sum
 * of its terms, each a coefficient times an attribute, times a draw for the
 * spread and covariance terms of a random coefficient. A term whose draw
 * fell on the probability mass at zero of its random coefficient is left
 * out, by the value, the derivatives and the generated code alike: every
 * term of a random coefficient with a mass at zero carries the
 * coefficient's own draw (`zeroDrawId`), whose flag drops them all.
 *
 * Each alternative's term list is borrowed from the specification the
 * first time any operation needs it and turned into two flat tables (terms
 * that do not depend on the draw, and terms that multiply a draw or may be
 * dropped by a flag of the draw), which the per-draw operations walk.
 *
 * The part of the value that does not depend on the draw is kept per
 * alternative and reused by the next draw of the same observation. Its key
 * holds the observation id, the draw number, the coefficient and attribute
 * vectors and the specification's parameter generation (raised whenever
 * parameter values are written), so a kept part computed with other
 * coefficient values or for another observation is never served.
 *
 * The probability models ask for a whole draw at once (computeUtilities,
 * addWeightedBetaDerivatives): the arguments and the published draw are
 * checked once per call, each draw attribute is read once from the draw's
 * row (through the sample's layout, looked up once per layout), and the
 * factors of the draw terms computed for the values are kept, with the key
 * of their draw, for the derivatives of that draw.
 *
 * The terms of [GeneralizedUtilities] that their split lists with a factor
 * the rows keep (a parameter, a random coefficient, or a coefficient of
 * parameters and random coefficients that reads no row, times that entry)
 * may be handed to this utility (takeGeneralizedTerms): a parameter's term
 * and each term of a random coefficient's linear expression join the flat
 * tables after the alternative's own terms, as a term of [Utilities] of
 * the same coefficient would, so that they cost what such terms cost, in
 * the prepared groups too; a coefficient of parameters and draws is
 * computed once per draw from its flat form (qelFlatFormula), value and
 * gradient, and its terms add that value times their entry. A random
 * coefficient's term whose factor moves with parameters but reads no
 * draw (a Box-Cox transform) is a random coefficient's term whose entry
 * starts a block of the row (qelRowConstantSubtrees): the factor's value,
 * its gradient and the parameters' values they were computed at. The
 * block is computed, from the factor's flat form (qelFlatFormula) or,
 * where that stops, its expression, once per row and evaluation (when
 * the parameters' values differ from those the block holds, at the first
 * draw of the row that a call evaluates); every draw then reads the value
 * as an attribute, and the derivative with respect to each parameter of
 * the factor is a cross term per term of the coefficient's linear
 * expression: that term's coefficient times the gradient's entry, times
 * its draw. Such a term keeps the rules of its own section: an entry that
 * holds the missing-value code is a number, and an entry that the reader
 * could not compute (NaN, or a factor that fails) makes the row fail with
 * the error of the factor's expression, which the generalized utility
 * gives. Only a utility that was handed terms takes the steps of any of
 * them, and only those of the kinds of terms it holds: the walk (qelWalk)
 * is chosen when the tables are built, and read once per call.
 */
class qelLinearUtility : public qelUtility {

 public:
  /// Tables sized by the specification's number of alternatives. The flag
  /// (whether the model is a mixture) is not needed: random terms are
  /// recognised term by term.
  explicit qelLinearUtility(qelBoolean isMixedLogit);
  ~qelLinearUtility() override;

  qelReal computeFunction(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  qelVariables* computeBetaDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelVariables* betaDerivatives, qelError*& err) override;
  /// Every available alternative in one pass: the arguments and the
  /// published draw are checked once, not once per alternative.
  qelBoolean computeUtilities(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, qelReal* V,
      qelError*& err) override;
  /// Walks the terms of each available alternative once, adding only at
  /// the ids of the flagged coefficients that occur in it.
  qelBoolean addWeightedBetaDerivatives(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
      qelBoolean& finite, qelError*& err,
      qelTermSet terms = qelALL_TERMS) override;
  /// 1: the terms that multiply a draw are kept apart.
  qelBoolean separatesDrawTerms() const override;
  qelBoolean computeBetaDerivativeRows(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability,
      const unsigned long* slotOf, std::size_t K, qelReal* rows,
      qelError*& err) override;
  /// Not provided: the error "Not yet implemented..." and an empty vector.
  qelVariables computeCharDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  /// "Linear-in-parameters".
  qelString getName() const override;
  /// 1.
  qelBoolean isLinearUtilitiesSection() const override;
  void generateCppCode(std::ostream& cppFile, unsigned long altIndex,
                       qelError*& err) override;
  /// The terms with a random coefficient or a mass at zero are those that
  /// depend on the draw.
  void generateCppTermsCode(std::ostream& cppFile, unsigned long altIndex,
                            qelTermSet terms, qelError*& err) override;
  void generateCppDerivativeCode(std::ostream& cppFile, unsigned long altIndex,
                                 unsigned long betaIndex,
                                 qelError*& err) override;

  /// One term of an alternative's utility as the generated estimator
  /// computes it: the coefficient (its place in the estimation vector, or
  /// its fixed value) times the attribute, times the draw `drawId` when
  /// there is one, and zero at a draw where the mass-at-zero flag of
  /// `zeroDrawId` is set (qelBadId: none).
  struct qelCodeTerm {
    qelBoolean isFree;
    unsigned long index;
    qelReal value;
    unsigned long attrId;
    unsigned long drawId;
    unsigned long zeroDrawId;
  };
  /// The terms of alternative `altIndex` in their order, those of a
  /// coefficient fixed at zero left out; false with `err` set (and
  /// reported) when the term list cannot be fetched or a coefficient is
  /// unknown, fixed at a value that is not finite, or has no position in
  /// the estimation vector, as for the texts of the utility.
  qelBoolean listCodeTerms(unsigned long altIndex,
                           std::vector<qelCodeTerm>& terms, qelError*& err);

  /// Prepares the observations obs[0] to obs[count - 1] (one panel
  /// individual) for the evaluation of draws 1 to `nbrDraws` in turn at the
  /// coefficients `beta`: every check that a whole-draw evaluation makes is
  /// made once, and the part of each available alternative's utility
  /// without draws is computed once. Null, with nothing reported, when the
  /// observations do not qualify (a table not fetched yet, vectors that do
  /// not fit, a missing value, draws that are not held): the caller then
  /// evaluates them one by one, which reports what is wrong. The prepared
  /// group belongs to this utility and holds until the next call.
  qelPreparedUtilities* prepareObservations(const qelObservationData* obs,
                                            std::size_t count,
                                            const qelVariables* beta,
                                            unsigned long nbrDraws);
  /// The numerical error of a utility of alternative `userId` that is not
  /// finite; it names that utility of [Utilities] (qelFailedUtility).
  static qelError* notFinite(unsigned long userId, qelReal value);
  /// The numerical error of the utility of alternative altIndex of a
  /// prepared observation `o` at draw `drawNumber` that is not finite: in
  /// [Utilities] when the alternative has no handed term or its own terms
  /// alone are not finite, in [GeneralizedUtilities] otherwise.
  qelError* notFiniteAt(const qelObservationData& o,
                        unsigned long drawNumber, std::size_t altIndex,
                        qelReal value, const qelVariables* beta) const;

  /// When no term carries a draw or a mass-at-zero flag: the terms of every
  /// alternative in their order, alternative j's from terms[first[j]] to
  /// terms[first[j + 1] - 1], with the largest coefficient and attribute
  /// ids (0 without terms). The term lists not fetched yet are fetched as
  /// for an evaluation, which reports a failure; false when one cannot be
  /// fetched or when a term depends on the draw.
  bool listPlainTerms(std::vector<qelPlainTerm>& terms,
                      std::vector<std::size_t>& first,
                      unsigned long& maxBetaId,
                      unsigned long& maxAttrId) override;
  /// listPlainTerms where a whole-draw value call (computeUtilities) sums
  /// each alternative's own terms of [Utilities] alone, reading nothing but
  /// their attributes and coefficients: no term handed to the utility,
  /// none with a draw or a mass-at-zero flag, every table fetched and no
  /// attribute tested for the missing-value code. Alternative j's value is
  /// then ((0 + x_1 b_1) + x_2 b_2) + ... over its listed terms, in their
  /// order, a value that is not finite being the call's error. False
  /// otherwise.
  bool listOwnTerms(std::vector<qelPlainTerm>& terms,
                    std::vector<std::size_t>& first, unsigned long& maxBetaId,
                    unsigned long& maxAttrId);

  /// Builds the flat tables of an alternative from its fetched term list
  /// and the terms handed to it; warns "Utility i is not defined" when the
  /// list is missing.
  void initPointers(unsigned long altIndex);

  /// Takes over `terms` of the generalized utility `source` for the
  /// alternative: each has a factor entry (its column) and is linear in a
  /// parameter, in a random coefficient or in a coefficient of parameters
  /// and random coefficients. They are borrowed from `source`, which
  /// evaluates them no more, outlives this utility and gives the error of
  /// a term whose entry is NaN. Before the first evaluation.
  void takeGeneralizedTerms(unsigned long altIndex,
                            std::vector<const qelLinearTerms::Term*> terms,
                            const qelGeneralizedUtility* source);
  qelLinearUtility* linearUtilityOfEveryTerm() override;
  void setSampleHoldsMissingCode(qelBoolean holds) override;
  qelError* missingValueOf(const qelObservationData& o,
                           const qelNumbersOfCode& numbers) override;

  /// The columns that a shift common to every alternative leaves out of
  /// every probability: each entry lists, per alternative of the model in
  /// its order, the attribute that one family of terms (a coefficient, a
  /// coefficient with its draw and flag, or a coefficient of parameters
  /// and draws) reads there, where every family that reads those
  /// attributes has one term in every alternative and reads them alike, so
  /// that subtracting one value per row from all of them moves every
  /// utility of the row by the same amount (a list of one attribute, a
  /// column common to every alternative, among them). Models with factors
  /// that move with parameters are left out. Empty where a term list cannot be
  /// fetched, or where no term reads an attribute that `mayBeFar` keeps
  /// (the lists are then not looked for).
  std::vector<std::vector<unsigned long> > sharedShiftColumns(
      const std::function<bool(unsigned long)>& mayBeFar);
  /// The values that the sample subtracted from its attributes
  /// (qelSample::getAttributeShifts, borrowed; null for none): the sizes
  /// of the scores' terms are taken on the values as read, value plus
  /// shift, the rounding that the data themselves carry.
  void setAttributeShifts(const std::vector<qelReal>* shifts);
  /// The default's sizes (each alternative's derivative as its only
  /// term), on the attributes as read where the sample shifted some, the
  /// arguments checked once for all the alternatives.
  qelBoolean addWeightedDerivativeSizes(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelReal* sizes,
      qelError*& err) override;

  /// Of plain terms only (no random coefficient), from the ranges of their
  /// attributes; none where the sample shifted one.
  bool addDerivativeSizeBounds(qelVariables* beta, const qelSample& sample,
                               qelReal* bounds) override;

  /// Debug listing: traces every term and writes the util-list file of the
  /// registry, one line per alternative and one cell per coefficient id
  /// (the attribute id plus one of the alternative's term on that
  /// coefficient, 0 for none). A coefficient id not below `nbrBeta` and a
  /// file that cannot be opened are errors.
  void printFileForVarek(unsigned long nbrBeta, qelError*& err);

 private:
  struct qelFlatTerm {
    unsigned long betaId;
    unsigned long attrId;
    /// Position of the draw in the current draw vector; qelBadId for a
    /// term without a draw.
    unsigned long drawId;
    /// Draw whose mass-at-zero flag drops the term; qelBadId for none.
    unsigned long zeroDrawId;
  };

  /// A term of a coefficient of parameters and draws: that coefficient
  /// (its place in `derived`) times the attribute entry.
  struct qelDerivedTerm {
    unsigned long coefficient;
    unsigned long attrId;
  };

  /// A term of the derivative with respect to parameter `target` of a
  /// factor that moves: the coefficient of `term` times its factor, the
  /// gradient's entry `term.attrId` times `term`'s draw (0 when dropped).
  struct qelCrossTerm {
    qelFlatTerm term;
    unsigned long target;
    /// The term of the generalized utility, which says why a gradient's
    /// entry is not a number.
    const qelLinearTerms::Term* source;
  };

  /// A factor that moves with parameters: its term of the generalized
  /// utility, its flat form (null when it has none: the expression is
  /// evaluated), the first entry of its block and its parameters.
  struct qelMovingFactor {
    const qelLinearTerms::Term* source = NULL;
    std::shared_ptr<const qelFlatFormula> flat;
    unsigned long entry = 0;
    std::vector<unsigned long> ids;
  };

  struct qelAltTerms {
    /// Borrowed from the specification; null until fetched.
    std::list<qelUtilTerm>* terms = NULL;
    /// User id of the alternative, set when the list is fetched.
    unsigned long userId = qelBadId;
    /// The alternative's terms of [Utilities] first, then those handed by
    /// the generalized utility: the first `ownFixed` and `ownDraw` are
    /// its own, and each of the others has its term of the generalized
    /// utility in `fixedSources` and `drawSources`, by rank after them.
    std::vector<qelFlatTerm> fixedTerms;
    std::vector<qelFlatTerm> drawTerms;
    std::size_t ownFixed = 0;
    std::size_t ownDraw = 0;
    std::vector<const qelLinearTerms::Term*> fixedSources;
    std::vector<const qelLinearTerms::Term*> drawSources;
    /// The handed terms of coefficients of parameters and draws, and
    /// theirs in the generalized utility.
    std::vector<qelDerivedTerm> derivedTerms;
    std::vector<const qelLinearTerms::Term*> derivedSources;
    /// The cross terms of the factors that move, those without draw or
    /// flag and the others, and the factors (places in `moving`).
    std::vector<qelCrossTerm> fixedCross;
    std::vector<qelCrossTerm> drawCross;
    std::vector<unsigned long> movingFactors;
    /// Largest coefficient and attribute ids of the terms, so that one
    /// comparison per call checks every term against the vectors.
    unsigned long maxBetaId = 0;
    unsigned long maxAttrId = 0;
    /// Largest draw id (draw or mass-at-zero flag) of the draw terms and
    /// of the coefficients of the derived terms.
    unsigned long maxDrawId = 0;
    qelBoolean empty = qelTRUE;
    /// Counted in `nbrFetched`.
    bool counted = false;
    /// Whether its derivative at each coefficient is the sum of its
    /// fixed terms' attributes (no draw, derived term or moving factor).
    bool plain() const {
      return drawTerms.empty() && derivedTerms.empty() && movingFactors.empty();
    }
  };

  /// What the value call of an alternative kept for the next draw.
  struct qelCacheCell {
    qelReal fixedPart = 0.0;
    unsigned long obsId = qelBadId;
    unsigned long drawNumber = qelBadId;
    unsigned long generation = qelBadId;
    const qelVariables* beta = NULL;
    const qelObservationData::qelAttributeBlock* attributes = NULL;
  };

  /// The whole-draw value call whose fixed parts `drawFixedParts` hold:
  /// the next draw of the same observation, with the same vectors, the
  /// same availability and the same parameter generation, reuses them.
  struct qelDrawKey {
    unsigned long obsId = qelBadId;
    unsigned long drawNumber = qelBadId;
    unsigned long generation = qelBadId;
    const qelVariables* beta = NULL;
    const qelObservationData::qelAttributeBlock* attributes = NULL;
    const qelValueBlock<qelBoolean>* availability = NULL;
  };

  /// The draw whose factors `keptDrawValues` hold: the value call of
  /// every available alternative of that draw sets it, a value call of one
  /// alternative clears it (null availability).
  struct qelKeptDraw {
    unsigned long obsId = qelBadId;
    unsigned long drawNumber = qelBadId;
    const qelObservationData::qelAttributeBlock* attributes = NULL;
    const qelObservationData* observation = NULL;
    unsigned long publishedDraw = 0;
    const qelValueBlock<qelBoolean>* availability = NULL;
    /// The coefficients and the sizes that the value call checked.
    const qelVariables* beta = NULL;
    unsigned long betaSize = 0;
    unsigned long attrSize = 0;
    /// How the value call read the draws (Call), for the cross terms,
    /// and whether the gradients of the factors that move of its row are
    /// numbers.
    bool movingGradientsFinite = true;
    qelBoolean directDraws = qelFALSE;
    const qelReal* draws = NULL;
    const qelBoolean* atZero = NULL;
    unsigned long checkedDrawId = 0;
  };

  /// What every term of one call reads, set up once per call.
  struct Call {
    /// Every field zero (null, false).
    Call()
        : obsId(0),
          drawNumber(0),
          beta(NULL),
          attributes(NULL),
          b(NULL),
          x(NULL),
          betaSize(0),
          attrSize(0),
          missing(0.0f),
          testsCode(true),
          generation(0),
          env(NULL),
          drawsChecked(qelFALSE),
          directDraws(qelFALSE),
          observation(NULL),
          publishedDraw(0),
          checkedDrawId(0),
          draws(NULL),
          atZero(NULL) {}
    /// For a call that beginCall sets up, which writes every other field:
    /// the fields that it leaves alone, zero, and no field written twice
    /// in a call made per observation and draw.
    struct Begun {};
    explicit Call(Begun) : checkedDrawId(0), draws(NULL), atZero(NULL) {}

    unsigned long obsId;
    unsigned long drawNumber;
    const qelVariables* beta;
    const qelObservationData::qelAttributeBlock* attributes;
    const qelReal* b;
    /// The attributes, which the caller hands over writable: the blocks
    /// of the factors that move are filled there.
    const qelObservationData::qelAttributes* x;
    unsigned long betaSize;
    unsigned long attrSize;
    /// The missing-value code (qelMissingCode), and whether the terms'
    /// attributes are tested for it (sampleHoldsCode).
    float missing;
    bool testsCode;
    unsigned long generation;
    qelValueVariables* env;
    /// The published draw: read in place when `directDraws` is set (the
    /// observation holds draw `publishedDraw` of every draw id up to
    /// `checkedDrawId`), else through the environment.
    qelBoolean drawsChecked;
    qelBoolean directDraws;
    const qelObservationData* observation;
    unsigned long publishedDraw;
    unsigned long checkedDrawId;
    /// With `directDraws`: the published draw by draw id, and its
    /// mass-at-zero flags (null when the sample keeps none).
    const qelReal* draws;
    const qelBoolean* atZero;
  };

  /// Checks the vectors and reads the settings of one call: every field
  /// of `call` but checkedDrawId, draws and atZero.
  qelBoolean beginCall(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes, Call& call,
      qelError*& err) const;
  /// The tables of the alternative exist and its ids fit the vectors.
  qelBoolean ready(unsigned long altIndex, const Call& call, qelError*& err);
  /// Checks the published draw against the draw ids of `alt`, when not
  /// done yet for them in this call.
  void checkDraws(unsigned long maxDrawId, Call& call);
  /// The rows of the published draw, or the environment's reads.
  void findDrawRows(unsigned long maxDrawId, Call& call);
  /// Read in place: false when the term is dropped, else its factor.
  static bool directFactor(const qelFlatTerm& t, const Call& call,
                           qelReal& factor);
  /// directFactor from the attributes x, the draws by draw id and their
  /// flags (null when none is kept).
  static bool factorAt(const qelFlatTerm& t,
                       const qelObservationData::qelAttributes* x,
                       const qelReal* draws, const qelBoolean* atZero,
                       qelReal& factor);
  /// Where each draw attribute of `layout` is held.
  void resolveDrawColumns(const std::shared_ptr<const qelDrawLayout>& layout);
  /// Attribute times draw of a draw term; `dropped` when its draw is at
  /// the mass at zero.
  qelReal drawTermValue(const qelFlatTerm& t, const Call& call,
                        qelBoolean& dropped, qelError*& err) const;
  /// The first of the `count` terms from `terms` whose attribute (of `x`,
  /// `size` entries) holds the code `missing`, or null; out of line, so
  /// that the value's steps stay small where no attribute of the sample
  /// holds the code.
  static const qelFlatTerm* firstTermOfCode(
      const qelFlatTerm* terms, std::size_t count,
      const qelObservationData::qelAttributes* x, std::size_t size,
      float missing);
  /// The same among the attributes of observation `o`, which tells its
  /// numbers of the code's value (`numbers`) apart from missing cells
  /// (qelObservationData::attributeIsMissing).
  static const qelFlatTerm* firstTermOfCode(const qelFlatTerm* terms,
                                            std::size_t count,
                                            const qelObservationData& o,
                                            float missing,
                                            const qelNumbersOfCode& numbers);
  /// The reported error of a missing attribute value in a term.
  /// (The coefficient's name comes from the alternative's term list, so
  /// that a flat term stays four words long.)
  static qelError* missingValue(const qelAltTerms& alt, const qelFlatTerm& t);
  /// The utility of alternative j, whose tables are ready, and its part
  /// without draws in `fixedPart`: read when `reuse` is set (the previous
  /// draw of the same observation computed it, and checked every
  /// attribute of the alternative), written otherwise. `Handed` when some
  /// terms were handed to this utility.
  template <bool Handed>
  bool valueOf(std::size_t j, bool reuse, bool drawsFound,
               qelReal& fixedPart, qelReal& value, Call& call,
               qelError*& err);
  /// The utilities of the alternatives 0 to n - 1 that `available` marks,
  /// their parts without draws in `fixedParts`, as valueOf.
  template <bool Handed>
  qelBoolean valuesOf(std::size_t n, const qelBoolean* available,
                      qelReal* V, qelReal* fixedParts, bool reuse, Call& call,
                      qelError*& err);
  /// The draw terms of alternative j added into `value`, their factors
  /// kept in `kept`; the attributes are checked for the missing-value
  /// code (the handed terms' for NaN) unless `checked`.
  template <bool Handed>
  bool addDrawTerms(std::size_t j, bool checked, qelReal* kept,
                    qelReal& value, Call& call, qelError*& err);
  /// The derived terms of alternative j added into `value`, their entries
  /// checked for NaN unless `checked`.
  bool addDerivedTerms(std::size_t j, bool checked, qelReal& value,
                       Call& call, qelError*& err);
  /// The steps that the whole-draw walks take: the terms of [Utilities]
  /// alone (qelOWN_WALK); every step of handed terms, the factors that
  /// move with parameters and their cross terms included
  /// (qelMOVING_WALK); the checks of handed terms (qelHANDED_WALK); those
  /// and the coefficients of parameters and draws (qelDERIVED_WALK). A
  /// utility takes the walk of the handed terms it holds, so that terms
  /// that need fewer steps do not pay for the others; until every
  /// alternative's tables are built, the walk of every step. The first
  /// two, the examples' and the factors' that move, are told apart by one
  /// comparison.
  enum qelWalk {
    qelOWN_WALK,
    qelMOVING_WALK,
    qelHANDED_WALK,
    qelDERIVED_WALK
  };
  /// Whether the walk w takes the steps of handed terms, of the
  /// coefficients of parameters and draws, of the factors that move.
  static constexpr bool takesHanded(qelWalk w) { return w != qelOWN_WALK; }
  static constexpr bool takesDerived(qelWalk w) {
    return w == qelMOVING_WALK || w == qelDERIVED_WALK;
  }
  static constexpr bool takesMoving(qelWalk w) { return w == qelMOVING_WALK; }
  /// Sets `walk` from the handed terms and the tables built.
  void chooseWalk();
  /// computeUtilities by the walk W.
  template <qelWalk W>
  qelBoolean utilitiesOfDraw(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, qelReal* V,
      qelError*& err);
  /// The whole-draw values when every table is ready and the draws are
  /// read in place; `Reuse` for a draw after the first of an observation,
  /// by the walk W.
  template <bool Reuse, qelWalk W>
  bool wholeDrawValues(std::size_t n, const qelBoolean* available,
                       qelReal* V, Call& call, qelError*& err);
  /// The part of alternative j's utility without draws; false with `err`
  /// set for a missing value (or a handed term's entry that is NaN).
  template <bool Handed>
  bool fixedPartOf(std::size_t j, const Call& call, qelReal& value,
                   qelError*& err) const;
  /// The draw terms of alternative j read in place, no mass at zero kept;
  /// `Check` tests the attributes for the missing-value code (the handed
  /// terms' for NaN).
  template <bool Check, bool Handed>
  bool directDrawTerms(std::size_t j, qelReal* kept, qelReal& value,
                       const Call& call, qelError*& err) const;
  /// Fills the blocks of the factors that move of alternative j in the
  /// call's row, those whose parameters' values differ from the call's.
  void refreshMovingFactors(std::size_t j, const Call& call);
  /// Fills the block of factor `m` in `rows` at the coefficients b.
  void computeMovingFactor(const qelMovingFactor& m, const qelReal* b,
                           const qelVariables* beta,
                           qelObservationData::qelAttributes* rows);
  /// The moving factor of the handed term `t`, added when first met.
  unsigned long movingFactorOf(const qelLinearTerms::Term& t);
  /// Whether every alternative's tables exist and fit the call's vectors.
  bool allReady(const Call& call) const;
  /// Adds `weight` times the derivatives of the terms of the set `terms`
  /// of alternative j, whose tables are ready, into `d` at the flagged
  /// ids; `check` becomes non-zero when an added value is not finite.
  template <bool Handed>
  bool derivativesOf(std::size_t j, qelReal weight, const qelBoolean* flags,
                     qelBoolean useKept, qelTermSet terms, qelReal* d,
                     Call& call, qelReal& check, qelError*& err);
  /// derivativesOf for a range of alternatives, their weights in
  /// `weights`.
  template <bool Handed>
  qelBoolean addDerivativesOf(std::size_t first, std::size_t last,
                              const qelBoolean* available,
                              const qelReal* weights,
                              const qelBoolean* flags, qelBoolean useKept,
                              qelTermSet terms, qelReal* d, Call& call,
                              qelReal& check, qelError*& err);
  /// addWeightedDerivativeSizes on the attributes given.
  qelBoolean derivativeSizesOn(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelReal* sizes,
      qelError*& err);
  /// addDerivativesOf, chosen by anyHandedTerm.
  qelBoolean addDerivativesOfAny(std::size_t first, std::size_t last,
                                 const qelBoolean* available,
                                 const qelReal* weights,
                                 const qelBoolean* flags, qelBoolean useKept,
                                 qelTermSet terms, qelReal* d, Call& call,
                                 qelReal& check, qelError*& err);

  /// The derivatives of the derived terms of alternative j, its weight
  /// times each term's entry times the gradient of its coefficient, at
  /// the ids that `flags` marks (every one when null).
  bool addDerivedDerivatives(std::size_t j, qelReal weight,
                             const qelBoolean* flags, qelReal* d, Call& call,
                             qelReal& check, qelError*& err);
  /// The cross terms of `cross` of alternative j, its weight times each
  /// term's coefficient times its factor (from `factorOf`, false when the
  /// term is dropped), at the target ids that `flags` marks (every one
  /// when null).
  template <class FactorOf>
  static void addCrossDerivatives(const std::vector<qelCrossTerm>& cross,
                                  qelReal weight, const qelBoolean* flags,
                                  const qelReal* b, qelReal* d,
                                  qelReal& check, FactorOf factorOf);
  /// addCrossDerivatives at the call's draw, `err` set (from the
  /// generalized utility) for a gradient's entry that is not a number.
  bool addCrossDerivativesAt(std::size_t j,
                             const std::vector<qelCrossTerm>& cross,
                             qelReal weight, const qelBoolean* flags,
                             qelReal* d, Call& call, qelReal& check,
                             qelError*& err);
  /// The derivatives of the draw that the value call kept, when the flags
  /// mark every coefficient of the terms of the set: each available
  /// alternative's weight times each factor at its coefficient's id, by
  /// the walk W (qelOWN_WALK for every walk without the steps of the
  /// coefficients of parameters and draws); the cross terms read the
  /// coefficients b and the value call's draws.
  template <qelWalk W>
  void addKeptDerivatives(std::size_t n, const qelBoolean* available,
                          const qelReal* weights, qelTermSet terms,
                          const qelObservationData::qelAttributes* x,
                          const qelReal* b, qelReal* d, qelReal& check) const;

  /// Fetches the term list of the alternative when it is not kept yet and
  /// builds its tables; false with `err` set on failure.
  qelBoolean prepare(unsigned long altIndex, qelError*& err);
  /// Fetches the term list from the specification, whether kept or not.
  qelBoolean fetch(unsigned long altIndex, qelError*& err);
  /// Checks the index and the vectors against the alternative's ids.
  qelBoolean checkSizes(const qelAltTerms& alt, unsigned long betaSize,
                        unsigned long attrSize, qelError*& err) const;
  /// Text of the coefficient of a term ("(*x)[i]" or the fixed value); an
  /// empty text when a fixed coefficient is zero; false with `err` set when
  /// the coefficient is unknown, not finite or has no estimation index.
  qelBoolean coefficientText(const qelUtilTerm& term, qelString& text,
                             qelBoolean& isFree, unsigned long& index,
                             qelError*& err) const;
  /// `expression`, the text of a term, guarded by the mass-at-zero flag
  /// of its coefficient's draw when it has one.
  static qelString guardedByMassAtZero(const qelUtilTerm& term,
                                       const qelString& expression);

  /// The tables of `prepared` for the current term tables and `layout`
  /// (null when no term has a draw).
  void buildPreparedTables(const qelDrawLayout* layout);
  /// The slots of the derivative sums of the prepared tables' groups.
  void assignSlots();
  /// Fills the blocks of the factors that move of the observation's
  /// available alternatives at the coefficients beta; false when it does
  /// not qualify.
  bool refreshPreparedRow(const qelObservationData& o,
                          const qelVariables* beta);
  /// The draw table of the prepared coefficients of parameters and draws
  /// for the individual of `o`, its draws 1 to nbrDraws at b; false when
  /// a flat form stops.
  bool prepareDerivedTable(const qelObservationData& o, const qelReal* b,
                           unsigned long nbrDraws);
  /// Checks observation n of a group, computes its fixed parts and lists
  /// its entries, by the walk W; false when it does not qualify.
  template <qelWalk W>
  bool prepareObservation(const qelObservationData& o, const qelReal* b,
                          float missing, std::size_t n);

  /// A coefficient of parameters and draws of the handed terms: its
  /// expression (the generalized utility's own sub-tree), its flat form
  /// (null when it has none: the expression is then evaluated), the
  /// parameters of its gradient and the draws it reads.
  struct qelDerivedCoefficient {
    const qelArithNode* expression = NULL;
    std::shared_ptr<const qelFlatFormula> flat;
    std::vector<unsigned long> ids;
    std::vector<unsigned long> drawIds;
    std::string key;
  };
  /// The coefficient of the key, added when first met.
  unsigned long derivedCoefficientOf(const qelLinearTerms::Term& t);
  /// The value of coefficient m at the call's draw, and with `gradient`
  /// its gradient, computed once per call (`callStamp`); false with `err`
  /// set, the error located in the generalized utility of the
  /// alternative, when it cannot be computed.
  bool derivedReady(unsigned long m, bool gradient, std::size_t altIndex,
                    Call& call, qelError*& err);
  /// Whether every coefficient of the available alternatives' derived
  /// terms has its gradient for the call.
  bool derivedGradientsKnown(std::size_t n, const qelBoolean* available) const;
  /// The error of a handed term whose entry the reader could not compute:
  /// the generalized utility's, for the row's values.
  qelError* handedFailure(std::size_t altIndex, const qelLinearTerms::Term* t,
                          const qelVariables* beta) const;
  /// The error of a utility that is not finite: in [Utilities] when the
  /// alternative has no handed term or its own terms alone are not
  /// finite, in [GeneralizedUtilities] otherwise.
  qelError* notFiniteUtility(std::size_t altIndex, qelReal value,
                             const Call& call) const;
  template <class FactorOf>
  qelError* notFiniteOf(std::size_t altIndex, qelReal value,
                        const qelReal* b,
                        const qelObservationData::qelAttributes* x,
                        FactorOf factorOf) const;

  std::vector<qelAltTerms> altTerms;
  /// By alternative, the terms handed by the generalized utility.
  std::vector<std::vector<const qelLinearTerms::Term*> > handedTerms;
  const qelGeneralizedUtility* handedBy = NULL;
  std::vector<qelDerivedCoefficient> derived;
  /// Per derived coefficient: its value and, from derivedFirst[m] on, its
  /// gradient at the draw of the call whose stamp it holds (valueStamp,
  /// gradientStamp).
  std::vector<qelReal> derivedValues;
  std::vector<qelReal> derivedGradients;
  std::vector<std::size_t> derivedFirst;
  std::vector<unsigned long> valueStamp;
  std::vector<unsigned long> gradientStamp;
  /// Raised by each call that evaluates a draw anew; a derivative call of
  /// the draw that a value call kept keeps its stamp.
  unsigned long callStamp = 0;
  /// The stamp of the last call that computed a coefficient from its
  /// expression.
  unsigned long treeStamp = 0;
  /// True when some alternative has a derived term, a handed term, and a
  /// factor that moves.
  bool anyDerivedTerm = false;
  bool anyHandedTerm = false;
  bool anyMovingFactor = false;
  /// See setAttributeShifts; the attributes as read, for the sizes.
  const std::vector<qelReal>* attributeShifts = nullptr;
  qelObservationData::qelAttributeBlock attributesAsRead;
  /// The walk of the whole-draw calls (chooseWalk).
  qelWalk walk = qelOWN_WALK;
  /// The factors that move of the handed terms.
  std::vector<qelMovingFactor> moving;
  /// The tree's gradient of a factor where its flat form stops.
  std::vector<qelReal> movingGradient;
  /// Whether the gradients of the factors that move of the rows checked
  /// since the last observation's first draw are numbers.
  bool movingGradientsFinite = true;
  std::vector<qelCacheCell> fixedPartCache;
  /// Per alternative, the fixed part of the last whole-draw value call,
  /// and that call's key.
  std::vector<qelReal> drawFixedParts;
  qelDrawKey drawKey;
  /// Per alternative, the factors of its draw terms (attribute times
  /// draw, 0 when dropped) in the last value call.
  std::vector<std::vector<qelReal> > keptDrawValues;
  qelKeptDraw keptDraw;
  /// Every coefficient id that a term of a fetched alternative uses, and
  /// those that a draw term uses.
  std::vector<unsigned long> usedBetaIds;
  std::vector<unsigned long> usedDrawBetaIds;
  /// The largest of them (0 when there is none).
  unsigned long maxUsedBetaId = 0;
  /// How many alternatives are fetched, and the largest attribute id and
  /// draw id of their terms, so that one test per call finds every table
  /// ready for the call's vectors.
  std::size_t nbrFetched = 0;
  unsigned long maxUsedAttrId = 0;
  unsigned long maxUsedDrawId = 0;
  qelBoolean anyDrawTerm = qelFALSE;
  /// The layout whose columns the draw terms hold; null when none is.
  std::shared_ptr<const qelDrawLayout> resolvedLayout;
  /// By draw id, in the resolved layout: 1 when the individual holds the
  /// draw, and its column in its block.
  std::vector<unsigned short> drawInPanel;
  std::vector<unsigned long> drawColumns;
  /// 1 when every draw attribute is held by the observation, in the column
  /// of its id: the draws are then read in place from the draw's row.
  qelBoolean ownColumnsInOrder = qelFALSE;
  /// By draw id, the draw and the mass-at-zero flag of the current call.
  std::vector<qelReal> publishedDraws;
  std::vector<qelBoolean> publishedAtZero;
  /// The prepared group, and the layout its tables were built for (they
  /// are built again when the term tables change).
  qelPreparedUtilities prepared;
  std::shared_ptr<const qelDrawLayout> preparedLayout;
  bool preparedTablesBuilt = false;
  /// Where each coefficient of parameters and draws starts in a row of the
  /// draw table, and whether the tables can take them all (each has a flat
  /// form and reads the individual's draws only); the draws of one
  /// computation, by draw id.
  std::vector<std::size_t> derivedColumns;
  bool preparedDerived = true;
  std::vector<qelReal> derivedDraws;
  std::vector<qelBoolean> derivedAtZero;
  /// The settings and the published values, objects of the whole process.
  qelParameters* settings;
  /// Whether an attribute of the sample may hold the missing-value code:
  /// where none does, no term's attribute is tested for it. The run
  /// driver tests every observation once when the data are read
  /// (missingValueOf, which tells a number of the code's value from a
  /// missing cell) and then clears it, so that no pass tests a cell; an
  /// evaluation that nobody checked tests each term's value.
  bool sampleHoldsCode = true;
  qelValueVariables* environment;
  /// User id of the alternative fetched last.
  unsigned long altId;
};

#endif
