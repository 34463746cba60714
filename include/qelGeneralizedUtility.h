#ifndef qelGeneralizedUtility_h
#define qelGeneralizedUtility_h

#include <memory>
#include <vector>

#include "qelLinearTerms.h"
#include "qelUtility.h"
#include "qelWrittenDerivativeEntries.h"

class qelArithNode;
class qelFlatFormula;
class qelLinearUtility;

/**
 * The utility of the alternatives that [GeneralizedUtilities] gives as an
 * expression of coefficients, attributes and random coefficients. The
 * expressions and the user derivatives of [Derivatives] are the
 * specification's own trees, borrowed, never copied or freed. An
 * alternative without expression has utility 0.
 *
 * Coefficient derivatives come from the user's expression of a pair
 * (alternative, coefficient) when [Derivatives] gives one, and from the
 * analytic derivative of the utility expression otherwise. The entries
 * are read for the specification's coefficients when an alternative is
 * first looked up; a coefficient vector of another size is refused.
 *
 * Each expression is taken as the analysis of the formulas split it
 * (qelLinearTerms): its terms linear in the coefficients (a parameter, a
 * random coefficient, or a coefficient of parameters and random
 * coefficients) are evaluated from a flat table of (coefficient, factor
 * entry of the observation), the factor computed by its sub-tree only for
 * a row that does not hold it, and only the rest is left to the tree,
 * whose derivatives are taken for the coefficients it holds. The value and
 * the derivatives are those of the expression, up to the order of the
 * additions. An entry of [Derivatives] that reads the row's entry of its
 * term's factor is that term's derivative (qelWrittenDerivativeEntries);
 * any other entry replaces the derivative with respect to its coefficient,
 * computed from its row entry, its flat form or its tree. The
 * specification's sum of utilities hands the terms whose factors the rows
 * keep, and whose derivatives no entry replaces, to the linear utility
 * (handTermsTo), which evaluates them with the terms of [Utilities]; this
 * utility then evaluates the others and the rest, and is zero when none
 * is left.
 *
 * It publishes the coefficient vector it is given in qelValueVariables;
 * the caller has published the attributes and the draw.
 */
class qelGeneralizedUtility : public qelUtility {

 public:
  qelGeneralizedUtility();
  ~qelGeneralizedUtility() override;

  qelReal computeFunction(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  /// Assigns every entry 0 to size-1 of `betaDerivatives` (an alternative
  /// without expression leaves it as it is).
  qelVariables* computeBetaDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelVariables* betaDerivatives, qelError*& err) override;
  /// Every available alternative, the arguments checked and the
  /// coefficients published once.
  qelBoolean computeUtilities(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, qelReal* V,
      qelError*& err) override;
  /// Kept: the gradients of the parts with a flat form, computed with
  /// their values.
  void keepForDerivatives(bool keep) override;
  /// The entries of [Derivatives] are no longer read: every derivative is
  /// that of the utility's expression.
  void setAsideWrittenDerivatives() override;
  /// 1: every part of the expressions is taken as depending on the draw,
  /// so that qelFIXED_TERMS adds nothing and qelDRAW_TERMS every part.
  qelBoolean separatesDrawTerms() const override;
  /// Each available alternative's derivatives, at the ids that its
  /// expression moves with, weighted and added at the flagged ones; a
  /// derivative that is not finite is an error, as for
  /// computeBetaDerivative.
  qelBoolean addWeightedBetaDerivatives(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
      qelBoolean& finite, qelError*& err,
      qelTermSet terms = qelALL_TERMS) override;
  /// The sizes of those derivatives' terms, each alternative's derivative
  /// as its only term (as qelUtility's default), from the same plans in
  /// one call, at the ids that each expression moves with.
  qelBoolean addWeightedDerivativeSizes(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelReal* sizes,
      qelError*& err) override;
  /// Of terms whose factors are attributes of known ranges (no random
  /// coefficient, no factor that moves with the parameters) and parts of
  /// the rest with a flat form of sums and products of such attributes,
  /// numbers and coefficients (qelFlatFormula::boundGradient): over an
  /// alternative along k, each factor's largest magnitude times
  /// |d coefficient / dbeta_k| at `beta`, plus the rest's bounds.
  bool addDerivativeSizeBounds(qelVariables* beta, const qelSample& sample,
                               qelReal* bounds) override;
  /// Not provided: the error "Not yet implemented..." and an empty vector.
  qelVariables computeCharDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  /// "Nonlinear stochastic utility function".
  qelString getName() const override;
  /// 0: generalized utilities never make a simple logit.
  qelBoolean isLinearUtilitiesSection() const override;
  /// True when no alternative's expression has a rest beyond its linear
  /// terms, and no entry of [Derivatives] replaces a derivative.
  qelBoolean evaluatesFromFlatTables() const override;
  /// When every expression is made of linear terms whose factors the rows
  /// hold (an attribute, a kept part or a factor entry).
  bool listPlainTerms(std::vector<qelPlainTerm>& terms,
                      std::vector<std::size_t>& first,
                      unsigned long& maxBetaId,
                      unsigned long& maxAttrId) override;
  /// The expression's C++ text followed by " ; ", framed by comment lines.
  void generateCppCode(std::ostream& cppFile, unsigned long altIndex,
                       qelError*& err) override;
  /// The analytic derivative's C++ text, framed by comment lines.
  void generateCppDerivativeCode(std::ostream& cppFile, unsigned long altIndex,
                                 unsigned long betaIndex,
                                 qelError*& err) override;

  /// Hands to `linear` the terms of each alternative's split whose factor
  /// the rows keep (qelLinearUtility::takeGeneralizedTerms), which it
  /// evaluates from then on with its own terms: this utility evaluates
  /// what is left, the rest and the terms whose factor no entry holds.
  /// A term whose derivative an entry of [Derivatives] replaces is not
  /// handed. Once, before the first evaluation; the C++ texts keep
  /// writing the whole expressions.
  void handTermsTo(qelLinearUtility& linear);
  /// True when every term was handed and no rest is left.
  qelBoolean isZero() const override;
  /// The error of a handed term of the alternative whose factor entry the
  /// reader could not compute: the factor computed by its expression, in
  /// the published environment, fails with its own message (when it does
  /// not, the utility is not finite); reported and located as a failure
  /// of this utility.
  qelError* failedFactor(unsigned long altIndex,
                         const qelLinearTerms::Term& t) const;
  /// The error of a handed term whose factor moves with parameters, whose
  /// derivative with respect to the coefficient of id `betaId` the linear
  /// utility could not compute: the factor's derivative, computed by its
  /// expression in the published environment, fails with its own message
  /// (when it does not, the derivative is not finite); reported and
  /// located as a failure of this utility's derivative.
  qelError* failedFactorDerivative(unsigned long altIndex,
                                   const qelLinearTerms::Term& t,
                                   unsigned long betaId) const;
  /// Reports `err`, met in the generalized utility of the alternative (in
  /// its derivative with respect to the coefficient of id `betaId` unless
  /// that is qelBadId), as an evaluation of it reports it, and locates it.
  void failedIn(qelError* err, unsigned long altIndex,
                unsigned long betaId) const;
  /// The numerical error of a utility of the alternative that is not
  /// finite, located in its generalized utility.
  static qelError* notFiniteUtility(unsigned long altIndex, qelReal value);

 private:
  /// Looks up the expression of the alternative once, and its split;
  /// false with `err` set on failure. The slot stays null for an
  /// alternative without expression.
  qelBoolean lookup(unsigned long altIndex, qelError*& err);
  /// lookup for an alternative not looked up yet.
  qelBoolean lookupFirst(unsigned long altIndex, qelError*& err);

  /// How an alternative's expression is evaluated: its split, a term
  /// reading its signed factor from entry `column` of the observation, or
  /// computing it from `factor` (1 when null) times `sign` where the entry
  /// is not held.
  struct Plan : qelLinearTerms {
    /// Largest coefficient id of the terms, of restIds and of the written
    /// entries (0 for none).
    unsigned long maxBetaId = 0;
    /// The coefficient ids that the derivatives may move with and those
    /// that a written entry gives, increasing (every id when
    /// restAnyParameter).
    std::vector<unsigned long> ids;
    /// The entries of [Derivatives] that replace derivatives.
    qelWrittenDerivativeEntries written;
    /// No term, no rest and no written entry: every term was handed.
    bool idle = false;
    /// Some written entry replaces a derivative.
    bool rewrites = false;
    /// Per part of the rest, its flat form (null when it has none: the
    /// tree evaluates it), whose gradient's entries are the part's ids,
    /// and where its gradient starts in the alternative's kept gradients.
    std::vector<std::shared_ptr<const qelFlatFormula> > restFlat;
    std::vector<std::size_t> restGradientFirst;
    /// Sets maxBetaId, ids, idle and rewrites from the terms, restIds and
    /// the written entries.
    void findMaxBetaId();
    /// How many entries of n coefficients the derivatives write, and the
    /// id of the i-th: the plan's ids, or every id.
    std::size_t idCount(std::size_t n) const {
      return restAnyParameter ? n : ids.size();
    }
    unsigned long idAt(std::size_t i) const {
      return restAnyParameter ? i : ids[i];
    }
  };
  /// The plan of the expression `expr` (not null).
  static Plan planOf(const qelArithNode* expr);
  /// The utility of the looked-up alternative, the coefficients b
  /// published; 0 with `err` set, reported and located, on failure.
  qelReal utilityOf(unsigned long altIndex, const qelVariables* beta,
                    qelObservationData::qelAttributeBlock* attributes,
                    bool keep, qelError*& err);
  /// Adds the derivatives of the plan of the looked-up alternative into
  /// d (n entries), whose entries at plan.ids the caller has cleared;
  /// false with `err` set, located, on failure or for a derivative that
  /// is not finite.
  /// With `useKept`, the gradients of the parts of the rest with a flat
  /// form are those that the value call of the same draw kept.
  bool addPlanDerivatives(unsigned long altIndex, const qelReal* b,
                          const qelObservationData::qelAttributeBlock& x,
                          unsigned long n, bool useKept, qelReal* d,
                          qelError*& err);
  /// The value of part r of the rest of `plan`, from its flat form where
  /// it has one and it does not stop, from its tree otherwise; with a
  /// `gradient`, the flat form's gradient goes there in the same pass, and
  /// `kept` becomes false where the tree computes the value.
  qelReal restValue(const Plan& plan, std::size_t r, const qelReal* b,
                    const qelObservationData::qelAttributeBlock& x,
                    qelReal* gradient, bool& kept, qelError*& err);
  /// Adds the derivatives of part r of the rest of `plan`, at its ids (at
  /// every coefficient id below n for a part that may move with any), as
  /// restValue computes them, or those of `kept` when not null; false
  /// with `err` set, located, on failure. The tree leaves out the ids
  /// whose derivatives a written entry replaces.
  bool addRestDerivatives(const Plan& plan, std::size_t r, const qelReal* b,
                          const qelObservationData::qelAttributeBlock& x,
                          unsigned long n, unsigned long altIndex,
                          const qelReal* kept, qelReal* d, qelError*& err);
  /// Whether computeUtilities keeps the gradients (keepForDerivatives).
  bool keepsGradients = true;
  /// Whether the value call of the current draw kept the gradients.
  bool keptFor(unsigned long obsId, unsigned long drawNumber,
               const qelVariables* beta,
               const qelObservationData::qelAttributeBlock* attributes) const;
  /// Whether `flat` can read `x` and the published draw: the draws of
  /// every flat form (flatDrawIds) are read into flatDraws and flatAtZero
  /// once per call; false when the formula reads a row beyond `x` or a
  /// draw that is not published (the tree then says why).
  bool readyFor(const qelFlatFormula& flat,
                const qelObservationData::qelAttributeBlock& x);
  /// Reads the draws of flatDrawIds into flatDraws and flatAtZero, and
  /// sets drawsRead.
  void readDraws();
  /// The checks and the published coefficients of one call.
  bool beginCall(qelVariables* beta,
                 qelObservationData::qelAttributeBlock* attributes,
                 qelError*& err);
  /// The signed factor of `t` for the observation's attributes.
  static qelReal factorValue(
      const qelLinearTerms::Term& t,
      const qelObservationData::qelAttributeBlock& x,
      qelError*& err);
  /// Adds, for a term whose factor moves with parameters, its
  /// coefficient times the derivatives of its signed factor at the
  /// factor's parameters, but at the ids that `written` replaces; false
  /// with `err` set, located, on failure.
  static bool addFactorDerivatives(const qelLinearTerms::Term& t,
                                   const qelWrittenDerivativeEntries& written,
                                   unsigned long altIndex, qelReal* d,
                                   qelError*& err);
  /// Writes into d the value of each written entry of `plan` in place of
  /// the utility's derivative: from the row's entry that holds it, its
  /// flat form, or its tree; false with `err` set, located, on failure or
  /// for a value that is not finite.
  bool writeWrittenDerivatives(const Plan& plan, unsigned long altIndex,
                               const qelReal* b,
                               const qelObservationData::qelAttributeBlock& x,
                               qelReal* d, qelError*& err);
  /// Reads the entries of [Derivatives] of the looked-up alternative into
  /// its plan, and the draws of their flat forms; false with `err` set on
  /// failure.
  bool readWrittenDerivatives(unsigned long altIndex, qelError*& err);
  /// The error of a derivative call with a coefficient vector whose size
  /// is not that of the entries read (with [Derivatives] only); false then.
  bool fitsWrittenDerivatives(unsigned long n, qelError*& err) const {
    return !userDerivativesAvailable || n == nbrBeta ||
           refuseWrittenSize(n, err);
  }
  /// That error, and false.
  bool refuseWrittenSize(unsigned long n, qelError*& err) const;
  /// evaluatesFromFlatTables, asked of the specification's analysis once.
  bool findLinearInCoefficients() const;
  mutable int linearInCoefficients = -1;
  /// The error of a derivative that is not finite, located.
  static void notFiniteDerivative(unsigned long altIndex,
                                  unsigned long betaId, qelReal value,
                                  qelError*& err);
  /// Says in a numerical error `err` that it was met in the generalized
  /// utility of the alternative, in its derivative with respect to the
  /// coefficient of id `betaId` unless that is qelBadId; other errors are
  /// left as they are. Failure paths only.
  static void locateFailure(qelError* err, unsigned long altIndex,
                            unsigned long betaId = qelBadId);

  unsigned long altId;
  qelReal utilityValue;
  qelBoolean userDerivativesAvailable;
  /// Number of coefficients the entries of [Derivatives] are read for.
  unsigned long nbrBeta;
  std::vector<qelArithNode*> utilExpressions;
  /// By alternative, the evaluation of its expression (empty until looked
  /// up, and for an alternative without expression).
  std::vector<Plan> plans;
  /// 1 once the specification has been asked for the alternative's
  /// expression: an alternative without one is not asked again at every
  /// evaluation.
  std::vector<qelBoolean> lookedUp;
  /// setAsideWrittenDerivatives was called.
  bool writtenSetAside = false;
  /// By alternative, the terms handed to the linear utility, which
  /// borrows them.
  std::vector<std::vector<qelLinearTerms::Term> > handed;
  bool zero = false;
  /// The draws that the flat forms of the rests read (their ids,
  /// increasing), by draw id, their mass-at-zero flags, whether they are
  /// read for the current call (0: not yet, 1: read, 2: not published),
  /// and a gradient.
  std::vector<unsigned long> flatDrawIds;
  std::vector<qelReal> flatDraws;
  std::vector<qelBoolean> flatAtZero;
  int drawsRead = 0;
  std::vector<qelReal> flatGradient;
  /// One alternative's derivatives, for the weighted ones.
  std::vector<qelReal> derivativeScratch;
  /// The draw whose whole-draw value call kept, per alternative, the
  /// gradients of the parts of the rest with a flat form (computed with
  /// the values, in one pass), and whether every one was kept.
  struct KeptDraw {
    unsigned long obsId = qelBadId;
    unsigned long drawNumber = qelBadId;
    unsigned long generation = qelBadId;
    const qelVariables* beta = NULL;
    const qelObservationData::qelAttributeBlock* attributes = NULL;
    const qelObservationData* observation = NULL;
    unsigned long publishedDraw = 0;
  };
  KeptDraw keptDraw;
  std::vector<std::vector<qelReal> > keptGradients;
  std::vector<char> keptValid;
};

#endif
