#ifndef qelProbaMnlModel_h
#define qelProbaMnlModel_h

#include <vector>

#include "qelLinearUtility.h"
#include "qelObservationData.h"
#include "qelPreparedUtilities.h"
#include "qelProbaModel.h"

class qelSample;


/**
 * The multinomial logit model of one observation and one draw:
 * P_c = exp(s mu V_c) / sum_j exp(s mu V_j) over the available
 * alternatives, s the group scale. With the logarithm (one draw) it adds
 * the gradient of ln P_c, its derivatives with respect to mu and the scale
 * and, on request, the second derivatives of the weighted term with
 * respect to the betas; with the probability (draws of a mixture) the
 * derivatives of P_c itself.
 *
 * Work arrays are sized at the object's first evaluation and reused; the
 * exponent statistics accumulate over the object's life for `getInfo`.
 * The per-draw evaluation in log form is also the observation term of
 * the panel logit model (`qelProbaMnlPanelModel`).
 */
class qelProbaMnlModel : public qelProbaModel {
 public:
  explicit qelProbaMnlModel(qelUtility* utility);
  virtual ~qelProbaMnlModel();

  qelReal evalProbaPerDraw(qelBoolean logOfProba,
                           qelObservationData* observation,
                           unsigned long drawNumber, qelVariables* beta,
                           const qelVariables* x, qelReal scale,
                           qelBoolean noDerivative,
                           const std::vector<qelBoolean>& compBeta,
                           const std::vector<qelBoolean>& compParam,
                           qelBoolean computeMu, qelBoolean computeScale,
                           qelVariables* betaDeriv, qelVariables* paramDeriv,
                           qelReal* muDeriv, qelReal* scaleDeriv,
                           const qelReal* mu, qelSecondDerivatives* secondDeriv,
                           qelBoolean snpActive, qelReal snpFactor,
                           qelBoolean* success, qelError*& err) override;

  /// "Multinomial Logit Model".
  qelString getModelName(qelError*& err) override;
  /// The smallest exponent argument met, then the underflow and overflow
  /// counts when not 0.
  qelString getInfo() override;
  ExpRecord getExpRecord() const override;
  void setExpRecord(const ExpRecord& record) override;
  void generateCppCodePerDraw(std::ostream& cppFile,
                              const qelCppDrawTarget& target,
                              qelBoolean derivatives, qelError*& err) override;
  /// The writer of qelLinearLogitCode when the utility is a
  /// qelLinearUtility, with the exact Hessian when asked and its condition
  /// holds (never for a panel individual).
  std::unique_ptr<qelLinearLogitCode> cppLinearCode(
      qelBoolean panel, qelBoolean derivatives, qelBoolean secondDerivatives,
      qelError*& err) override;
  /// True: the library tells the sizes of the terms of every logit that
  /// the generated estimator writes, from its plain terms or its general
  /// path (addDrawTermSizes), and so does the estimator's factor's pass.
  qelBoolean cppTellsTermSizes() override;
  /// True where the library's pass evaluates the observations from their
  /// plain terms (beginLinearPass: this class itself, no draws, the
  /// utility's terms each a coefficient times an attribute), whose sizes
  /// it tells the scores' factor (linearTermSizes).
  qelBoolean cppTellsPlainTermSizes() override;
  /// Those sizes, as linearTermSizes gives them, from the utility's plain
  /// terms (those of one coefficient in an alternative merged, as the pass
  /// merges them) and the observation's exponentials.
  void generateCppCodeTermSizes(std::ostream& cppFile,
                                const qelString& exponentials,
                                qelError*& err) override;
  /// The utility's arrays (a utility that is not linear: the linear ones
  /// are written by qelLinearLogitCode).
  void generateCppCodeWorkArraysPerDraw(std::ostream& cppFile,
                                        qelBoolean derivatives,
                                        const qelString& fixedRows,
                                        qelError*& err) override;

  /// With two draws or more and a utility that keeps its terms without
  /// draws apart, the draws add only the derivatives of the terms with a
  /// draw and sum their weights per alternative; `endDraws` adds the
  /// derivatives of the other terms once, with the summed weights.
  void beginDraws(unsigned long nbrDraws, qelBoolean derivatives) override;
  qelBoolean endDraws(qelObservationData* observation, unsigned long lastDraw,
                      qelVariables* beta,
                      const std::vector<qelBoolean>& compBeta,
                      qelVariables* betaDeriv, qelBoolean* success,
                      qelError*& err) override;
  void dropDraws() override;
  qelBoolean addsFlaggedDerivativesOnly() const override;

  /// The sizes of the terms of a draw's derivatives, from its weights,
  /// probabilities and utilities: along a coefficient the sum over the
  /// alternatives of |outer s mu| (1{j = c} + P_j), the size of the terms
  /// of the weight of alternative j, times the sizes of the terms of
  /// dV_j / dbeta (qelUtility::addWeightedDerivativeSizes); along mu and
  /// the scale |outer s| and |outer mu| times |V_c| + sum_j P_j |V_j|,
  /// each utility one term (outer: 1 in log form, else the draw's
  /// probability times its SNP factor).
  qelBoolean addDrawTermSizes(
      qelObservationData* observation, unsigned long drawNumber,
      qelVariables* beta, const std::vector<qelBoolean>& compBeta,
      qelBoolean logOfProba, qelBoolean snpActive, qelReal snpFactor,
      qelReal scale, const qelReal* mu, qelBoolean computeMu,
      qelBoolean computeScale, qelItemTermSizes& sizes,
      qelError*& err) override;
  /// The same for the prepared observations of the draw (log form: the
  /// weights s mu (1{j = c} - P_j)), from their utilities computed again:
  /// the derivatives, their sums and the statistics of the exponentials
  /// stay as the draw left them.
  void addPreparedDrawTermSizes(unsigned long drawNumber, qelReal scale,
                                const qelReal* mu, qelBoolean computeMu,
                                qelBoolean computeScale,
                                qelItemTermSizes& sizes) override;

  /// With a linear utility, the panel individual's observations are
  /// evaluated draw after draw from the utilities that the utility
  /// prepared for them (qelPreparedUtilities).
  qelBoolean prepareObservations(qelObservationData* obs, std::size_t count,
                                 qelVariables* beta, unsigned long nbrDraws,
                                 qelBoolean derivatives) override;
  qelReal sumOfLogProbaAtDraw(unsigned long drawNumber, qelVariables* beta,
                              qelReal scale, const qelReal* mu,
                              qelBoolean derivatives, qelBoolean computeMu,
                              qelBoolean computeScale,
                              qelVariables* betaDeriv, qelReal* muDeriv,
                              qelReal* scaleDeriv, std::size_t& failed,
                              qelBoolean* success, qelError*& err) override;

  /// The pass of a likelihood over observations without draws when the
  /// utility is linear: each observation's weighted log-probability and
  /// its derivatives from flat tables of (coefficient, attribute) per
  /// alternative, with nothing called per term: the plain terms of the
  /// utility (qelUtility::listPlainTerms), written in [Utilities] or
  /// [GeneralizedUtilities]. `beginLinearPass` builds the tables for the
  /// pass (the derivatives with respect to the betas
  /// that `compBeta` flags, the second derivatives into `secondDeriv` when
  /// it is not null) and says whether the model qualifies: a logit whose
  /// utility has plain terms only, no SNP terms, one beta value per
  /// beta of the specification. `evalLinearObservation` then gives the
  /// observation's term, sets (not adds) its weighted derivatives at the
  /// flagged ids of `betaDeriv` and in `muDeriv` and `scaleDeriv` when
  /// asked, and adds its second derivatives into the pass's sums; it
  /// returns false for an observation it cannot take (one of the checks
  /// of evalProbaPerDraw fails, a value is missing or not finite), whose
  /// second derivatives it leaves out; the caller then clears the
  /// derivative outputs and evaluates the observation with evalProbaLog,
  /// so that the failures and errors are those of that path.
  /// `endLinearPass` adds the sums into the table; it must come before the
  /// table is read.
  qelBoolean beginLinearPass(const qelVariables* beta, const qelReal* mu,
                             qelBoolean derivatives,
                             const std::vector<qelBoolean>& compBeta,
                             qelSecondDerivatives* secondDeriv);
  qelBoolean evalLinearObservation(const qelObservationData* observation,
                                   qelReal scale, qelBoolean computeMu,
                                   qelBoolean computeScale,
                                   qelVariables* betaDeriv, qelReal* muDeriv,
                                   qelReal* scaleDeriv, qelReal& term) {
    return (this->*linearStep)(observation, scale, computeMu, computeScale,
                               betaDeriv, muDeriv, scaleDeriv, term)
               ? qelTRUE
               : qelFALSE;
  }
  void endLinearPass();

  /// The pass of a mixture over discrete parameters
  /// (qelDiscreteParameterProba) whose latent classes are this logit, each
  /// at the class that the beta vector holds: a class's term of an
  /// observation is evalProbaLog's (one draw, the log form), computed from
  /// flat tables of the alternatives' own terms by the same operations in
  /// the same order, so that the term and its derivatives are evalProbaLog's
  /// to the last bit, with none of its calls per class and alternative.
  /// `beginClassPass` builds the tables and says whether the model
  /// qualifies: this class's own evaluation, no mixture of draws nor SNP
  /// terms, one beta value per beta of the specification, a linear utility
  /// whose values sum its own terms alone (qelLinearUtility::listOwnTerms).
  /// `flags`, null in a pass without derivatives, are those the mixture
  /// hands every class of the pass, known by their address. `classTerm`
  /// then gives the class's term of `observation` (its weight times
  /// ln P_c) into `term`, with null `flags` its value alone, and with the
  /// pass's flags it adds its derivatives
  /// as evalProbaLog does into `betaDeriv` (at the flagged ids), into
  /// `paramDeriv` (weight times 0 at the ids `compParam` flags, where the
  /// observation's weight is not 1), and into `muDeriv` and `scaleDeriv`
  /// when asked. It returns false, with no output written and the exponent
  /// statistics as they were, wherever evalProbaLog would take other steps,
  /// fail or report (other flags, the sizes of the terms asked, a choice or
  /// an attribute out of the tables, a value that is not finite, an
  /// exponential that overflows): the caller then evaluates the class with
  /// evalProbaLog. `endClassPass` ends the pass.
  bool beginClassPass(const qelVariables* beta,
                      const std::vector<qelBoolean>* flags);
  bool classTerm(const qelObservationData& observation,
                 const qelVariables& beta, qelReal scale, const qelReal* mu,
                 const std::vector<qelBoolean>* flags,
                 const std::vector<qelBoolean>& compParam,
                 qelBoolean computeMu, qelBoolean computeScale,
                 qelVariables* betaDeriv, qelVariables* paramDeriv,
                 qelReal* muDeriv, qelReal* scaleDeriv, qelReal& term);
  void endClassPass() { classPass = false; }
  /// What the steps of one class read (qelProbaMnlClassTerm.cpp): each
  /// term of an alternative's utility, with whether the pass flags its
  /// coefficient; the number of alternatives, the observation's
  /// availabilities and attributes and the terms (alternative j's from
  /// terms[first[j]] on); and what the exponentials give: their sum, the
  /// smallest and largest arguments (this one from the largest so far) and
  /// the underflows.
  struct ClassTerm {
    unsigned int attrId;
    unsigned int betaId;
    bool flagged;
  };
  struct ClassTables {
    std::size_t J;
    const qelBoolean* available;
    const ClassTerm* terms;
    const std::size_t* first;
    const qelObservationData::qelAttributes* x;
  };
  struct ClassExponentials {
    qelReal sum;
    qelReal smallest;
    qelReal largest;
    unsigned long underflows;
  };
  /// Has the linear pass just begun with derivatives, and without the
  /// sizes told (setTermSizes), bound the sizes of its scores' terms for
  /// the whole pass, from the sample's ranges, rather than tell them item
  /// by item: the pass that fills the factor then costs what a pass of the
  /// derivatives does, for a pass that asks no derivative of mu or of a
  /// scale. False where it cannot (no sample, a term's attribute without a
  /// known range or shifted by the sample).
  bool boundTermSizes(const qelSample* sample);
  /// The same for a pass of the general path (no linear pass begun), from
  /// the utility's bounds over `sample` at `beta`
  /// (qelUtility::addDerivativeSizeBounds): false where it cannot (a
  /// model derived from this one, draws, SNP terms, a utility that bounds
  /// none).
  bool boundGeneralTermSizes(qelVariables* beta, const qelSample* sample);
  /// After that pass: false where it could not bound them after all (an
  /// observation that the general path took). Into `byBetaId`, for each flagged
  /// coefficient, b such that along it the terms of every observation's
  /// derivatives total at most b |w s mu| (w its weight, s its group's
  /// scale): twice the largest over the alternatives of the sum of |x|
  /// over its terms there, each |x| at most the larger magnitude of its
  /// attribute's range.
  bool termSizeBounds(std::vector<qelReal>* byBetaId) const;

  qelReal getMinExpArgument() const;
  qelReal getMaxExpArgument() const;
  unsigned long getUnderflow() const;
  unsigned long getOverflow() const;
  /// The most coefficients in every alternative that the linear pass's
  /// split takes (the logit's usual shape, whose derivative sums are the
  /// covariances of each observation).
  static constexpr std::size_t splitGenericLimit = 8;
  /// A coefficient in every alternative whose derivatives reach beyond
  /// `farFromZero` times their range (their largest magnitude over the
  /// range of the sample's derivatives over the alternatives) has its
  /// Hessian's sums taken as each observation's covariances, where
  /// sum_j P_j x_j^2 - m^2 would lose some twenty bits or more to terms of
  /// the mean's square (a shift common to every alternative); times in
  /// seconds or a year keep the sums' fewer steps.
  static constexpr qelReal farFromZero = 512.0;
  /// Each coefficient's derivatives over the sample as the pass sums them
  /// (by coefficient id): their largest magnitude, their range over the
  /// alternatives, and whether the pass takes its Hessian sums as
  /// covariances: a free coefficient in every alternative, beyond
  /// `farFromZero`, in the split (every free coefficient in every
  /// alternative, at most splitGenericLimit of them, or in one), which
  /// holds where `split`. `terms` as utilities list them, alternative j's
  /// from first[j] to first[j + 1] - 1.
  struct DerivativeBounds {
    std::vector<qelReal> magnitude;
    std::vector<qelReal> range;
    std::vector<bool> far;
    bool split = false;
  };
  static DerivativeBounds derivativeBounds(
      const qelSample& sample,
      const std::vector<qelUtility::qelPlainTerm>& terms,
      const std::vector<std::size_t>& first, const std::vector<bool>& free);
  /// The sample whose ranges tell derivativeBounds for the Hessian's
  /// passes (none: the sums of the derivatives); the bounds read from
  /// another are forgotten.
  void setSample(const qelSample* s) {
    rangesSample = s;
    linearFar.clear();
    linearFarFree.clear();
  }

  /// One attribute of a merged term: `times` the number of the terms of
  /// its coefficient, in its alternative, that it is the attribute of.
  struct LinearSource {
    unsigned int attrId;
    qelReal times;
  };
  /// The terms of `terms` (alternative j's from first[j] to first[j + 1]
  /// - 1) with those of one coefficient in one alternative merged, in the
  /// order of each coefficient's first term: into `merged` and
  /// `mergedFirst` as `terms` and `first` are laid out, and merged term
  /// t's attributes into `sources` from sourcesFirst[t] to
  /// sourcesFirst[t + 1] - 1. The library's linear pass and the generated
  /// estimator's sizes of the terms merge them so.
  static void mergeByCoefficient(
      const std::vector<qelUtility::qelPlainTerm>& terms,
      const std::vector<std::size_t>& first,
      std::vector<qelUtility::qelPlainTerm>* merged,
      std::vector<std::size_t>* mergedFirst, std::vector<LinearSource>* sources,
      std::vector<std::size_t>* sourcesFirst);

 private:
  /// Utilities of the available alternatives and the utility of the one
  /// with the largest argument s mu V; false after an error of the
  /// utility function.
  bool computeUtilities(qelObservationData* observation,
                        unsigned long drawNumber, qelVariables* beta,
                        qelReal sm, qelError*& err);
  /// Lists the betas that `flags` mark (hessianIds, slotOfBeta) and sizes
  /// the work arrays of the second derivatives, when the flags changed.
  void listFlaggedBetas(const std::vector<qelBoolean>& flags);
  /// Derivatives of every available utility with respect to the betas
  /// flagged in `compBeta` into `utilDerivatives`, for the second
  /// derivatives.
  bool computeUtilityDerivatives(qelObservationData* observation,
                                 unsigned long drawNumber, qelVariables* beta,
                                 const std::vector<qelBoolean>& compBeta,
                                 qelError*& err);
  /// Adds the second derivatives of the observation's weighted term with
  /// respect to the flagged betas into the upper triangle of the table.
  bool addSecondDerivatives(qelObservationData* observation, qelReal factor,
                            qelSecondDerivatives* secondDeriv,
                            qelError*& err);
  /// Whether the internal index of the alternative of user id `choice` is
  /// kept; keepEveryChoiceIndex keeps those of every alternative.
  bool choiceIndexKept(unsigned long choice) const;
  void keepEveryChoiceIndex();
  /// Keeps `index` as the internal index of user id `userId`, unless the
  /// id is larger than `largestKeptChoiceId`: user ids are small numbers,
  /// and a very large one is looked up again each time.
  void keepChoiceIndex(unsigned long userId, unsigned long index);
  static constexpr unsigned long largestKeptChoiceId = 65535;
  /// Sizes the work arrays at the first evaluation.
  void setUp(const qelVariables* beta);
  /// `maxUtility`: the utility of the available alternative with the
  /// largest argument s mu V.
  void findLargestUtility(const qelBoolean* available, qelReal sm);
  /// From the utilities V: the shifted utilities, the exponentials and
  /// their sum; the exponent statistics. False after an overflow,
  /// recorded in `success`.
  template <class Alternatives>
  bool exponentials(const Alternatives& alternatives, qelReal sm,
                    qelBoolean* success);
  /// `exponentials` for the `count` listed alternatives alt of a prepared
  /// observation, alt[top] the first with the largest argument (none when
  /// top is count), for a finite sm: that alternative's exponential is 1,
  /// the others are computed.
  bool exponentialsBelowLargest(const unsigned int* alt, std::size_t count,
                                std::size_t top, qelReal sm,
                                qelBoolean* success);
  /// `exponentials` for the `count` listed alternatives alt, out of the
  /// line of the draws' steps, which take it only where s mu is not finite
  /// or an argument overflows.
  __attribute__((noinline)) bool listedExponentials(const unsigned int* alt,
                                                    std::size_t count,
                                                    qelReal sm,
                                                    qelBoolean* success);
  /// The prepared observations' logit terms at a finite s mu through the
  /// fused loop of their layout, added into `sums`; returns the first
  /// observation left to the general steps (0 for a layout it does not
  /// take).
  std::size_t uniformLogitDraw(qelPreparedUtilities& p,
                               qelBoolean derivatives, qelReal sm,
                               qelPreparedUtilities::LogitDraw& sums);
  /// `result`, ln P_c, from the exponentials. False, recorded in
  /// `success`, when it is not a number, or not finite in log form.
  bool logOfChoice(qelBoolean logOfProba, qelReal scale, const qelReal* mu,
                   qelBoolean* success);
  /// The failures of logOfChoice and of `exponentials`, recorded in
  /// `success` with their causes, out of the line of the steps.
  __attribute__((noinline)) void failLogOfChoice(qelReal scale,
                                                 const qelReal* mu,
                                                 qelBoolean* success);
  __attribute__((noinline)) void failOverflow(unsigned long alternative,
                                              qelBoolean* success);
  /// The weights of the utility derivatives, and the probabilities when
  /// StoreProbabilities.
  template <bool StoreProbabilities, class Alternatives>
  void setWeights(const Alternatives& alternatives, qelReal common,
                  qelBoolean deferFixed);
  /// Adds the mu and scale derivatives asked for; false after a failure.
  template <class Alternatives>
  bool addMuAndScaleDerivatives(const Alternatives& alternatives,
                                qelReal outer, qelReal scale, const qelReal* mu,
                                qelBoolean computeMu, qelBoolean computeScale,
                                qelReal* muDeriv, qelReal* scaleDeriv,
                                qelBoolean* success);
  /// The sizes of the weights of a draw's utility derivatives, for
  /// addDrawTermSizes.
  qelVariables weightSizes;
  void failDerivative(qelBoolean* success, const qelString& which);
  /// The failure of an observation whose second derivatives with respect
  /// to the beta of id `betaId` are not finite.
  void failSecondDerivative(qelBoolean* success,
                            qelObservationData* observation,
                            qelVariables* beta, unsigned long betaId);

  qelReal minExpArgument;
  qelReal maxExpArgument;
  unsigned long overflow;
  unsigned long underflow;

  /// The utility that the steps of a draw call: the linear utility that
  /// holds every term of the model's utility (the terms of its generalized
  /// utilities handed to it), or that utility itself; set at the first
  /// evaluation.
  qelUtility* utilityOfTheDraws() const;
  qelUtility* drawUtility = NULL;

  qelObservationData::qelAttributeBlock* attributes;
  unsigned long choice;
  unsigned long obsId;
  unsigned long nbrAlternatives;
  qelVariables V;
  qelVariables expV;
  qelVariables expArgument;
  qelReal maxUtility;
  qelReal sumExp;
  qelVariables probVec;
  qelReal result;
  unsigned long choiceIndex;
  /// The choice whose internal index `choiceIndex` holds.
  unsigned long indexedChoice;
  /// By user id of the choice, its internal index (qelBadId until looked
  /// up once), so that a change of choice costs no look-up.
  std::vector<unsigned long> choiceIndexById;
  unsigned long nbrBeta;
  /// The specification's number of betas, read with `nbrBeta`.
  unsigned long specBetaCount = 0;
  /// Per alternative, the factor of its utility derivatives in the
  /// gradient of the draw.
  qelVariables weights;
  // The second derivatives, over the K betas flagged for derivatives.
  /// The flags `hessianIds` was built from.
  std::vector<qelBoolean> hessianFlags;
  /// The flagged beta ids, ascending.
  std::vector<unsigned long> hessianIds;
  /// Per beta id, its position among the flagged ones (qelBadId when not
  /// flagged).
  std::vector<unsigned long> slotOfBeta;
  /// Row j (K values): dV_j / dbeta, as the utility writes them; zeros
  /// for an unavailable alternative.
  qelVariables utilDerivatives;
  /// Row a (one value per alternative): the deviations of the
  /// derivatives with respect to flagged beta a from their mean under P,
  /// and the same times P_j (0 for an unavailable alternative).
  qelVariables deviationsByBeta;
  qelVariables weightedByBeta;
  /// P_j, 0 for an unavailable alternative.
  qelVariables maskedProbabilities;
  bool first;
  /// Set between beginDraws and the end of the observation's draws when
  /// the derivatives of the terms without draws wait for the end.
  qelBoolean sumDrawWeights;
  /// Per alternative, the sum of `weights` over the draws so far.
  qelVariables drawWeightSums;
  /// The observations prepared by prepareObservations (null when none),
  /// with the internal index of each one's choice. The prepared utilities
  /// read the observations' draws in place, so the observations stay
  /// alive and unchanged while they are evaluated; their row ids are read
  /// from them.
  qelPreparedUtilities* prepared = NULL;
  /// The linear utility that prepared them.
  qelLinearUtility* preparedLinear = NULL;
  std::vector<unsigned long> preparedChoices;
  const qelObservationData* preparedObservations = NULL;

  /// The tables and sums of the linear pass.
  struct LinearTerm {
    unsigned int attrId;
    unsigned int betaId;
    /// Where the utilities leave the term's attribute for the
    /// derivatives.
    unsigned int position;
  };
  /// The evaluation of one observation, for J = N alternatives (any J
  /// when N is 0), with the derivatives when Derivatives is true.
  template <std::size_t N, bool Derivatives>
  bool linearObservation(const qelObservationData* observation,
                         qelReal scale, qelBoolean computeMu,
                         qelBoolean computeScale, qelVariables* betaDeriv,
                         qelReal* muDeriv, qelReal* scaleDeriv,
                         qelReal& term);
  // The steps of linearObservation, inlined into it so that the pass
  // over the observations keeps its instructions.
  /// The utilities V of the available alternatives into v (with their
  /// terms' attributes into z where Derivatives), and the alternative of
  /// the largest argument s mu V; J where a utility is not finite.
  template <std::size_t N, bool Derivatives>
  inline __attribute__((always_inline)) std::size_t linearUtilities(
      const qelObservationData::qelAttributes* x, const qelBoolean* available,
      std::size_t J, qelReal sm, qelReal* __restrict v,
      qelReal* __restrict z);
  /// The probabilities P into p and the mean D of the utility derivatives
  /// under them into mean; the slotted terms' attributes, contiguous.
  struct SlottedTerm;
  inline __attribute__((always_inline)) const qelReal* linearMeanDerivatives(
      std::size_t J, std::size_t K, const SlottedTerm* slotted,
      const std::size_t* firstSlotted, std::size_t nbrSlotted,
      const qelBoolean* available, const qelReal* __restrict e,
      qelReal sumExp, const qelReal* __restrict z, qelReal* __restrict p,
      qelReal* __restrict mean);
  /// The gradient w s mu (D_c - D) at the flagged ids of betaDeriv, and
  /// where asked the terms of mu and of the scale; the sum of the parts
  /// times 0, which is 0 only where every one is finite.
  inline __attribute__((always_inline)) qelReal linearGradient(
      std::size_t J, std::size_t K, const SlottedTerm* slotted,
      const std::size_t* firstSlotted, const qelBoolean* available,
      std::size_t c, qelReal weight, qelReal scale, qelReal sm,
      const qelReal* __restrict p, const qelReal* __restrict v,
      const qelReal* __restrict z, const qelReal* __restrict mean,
      qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
      qelReal* muTerm, qelReal* scaleTerm);
  /// The observation's second derivatives added into the pass's sums;
  /// false where a diagonal sum is not finite, the sums then flushed into
  /// the table.
  inline __attribute__((always_inline)) bool linearHessianSums(
      std::size_t J, std::size_t K, const std::size_t* firstSlotted,
      const qelBoolean* available, qelReal weight, qelReal sm,
      const qelReal* __restrict p, const qelReal* __restrict z,
      const qelReal* __restrict sv, const qelReal* __restrict mean);
  /// linearObservation with the derivatives, then the sizes of their
  /// terms (linearTermSizes): the step of the passes that fill the scores'
  /// factor.
  template <std::size_t N>
  bool linearObservationWithSizes(const qelObservationData* observation,
                                  qelReal scale, qelBoolean computeMu,
                                  qelBoolean computeScale,
                                  qelVariables* betaDeriv, qelReal* muDeriv,
                                  qelReal* scaleDeriv, qelReal& term);
  /// The evaluation of the pass's number of alternatives, with or
  /// without the derivatives, chosen by beginLinearPass.
  typedef bool (qelProbaMnlModel::*LinearStep)(const qelObservationData*,
                                               qelReal, qelBoolean,
                                               qelBoolean, qelVariables*,
                                               qelReal*, qelReal*, qelReal&);
  LinearStep linearStep = NULL;
  /// linearObservation with the derivatives, in a pass that bounds the
  /// sizes of their terms: an observation that the general path takes
  /// leaves the pass without its bounds.
  template <std::size_t N>
  bool linearObservationBounded(const qelObservationData* observation,
                                qelReal scale, qelBoolean computeMu,
                                qelBoolean computeScale,
                                qelVariables* betaDeriv, qelReal* muDeriv,
                                qelReal* scaleDeriv, qelReal& term);
  /// The bounds of termSizeBounds by slot, from the sample's ranges, and
  /// whether the pass holds them.
  void prepareSizeBounds(const qelSample& sample);
  bool linearBoundsHeld = false;
  qelVariables linearSizeBounds;
  /// boundGeneralTermSizes' bounds by coefficient id, and whether the
  /// pass holds them.
  bool generalBoundsHeld = false;
  qelVariables generalSizeBounds;
  /// Adds the second-derivative sums into the table and clears them.
  void flushLinearSums();
  /// The sizes of the terms of the observation's derivatives, into
  /// termSizes, from the linear pass's probabilities and term values of
  /// the observation just evaluated: along a coefficient, |w s mu| (|x_c| +
  /// sum_j P_j |x_j|) over its terms; along mu and the scale, |w s| and
  /// |w mu| times |V_c| + sum_j P_j |V_j|, |V_j| the sum of the sizes of
  /// alternative j's terms. Out of line: only the passes that fill the
  /// scores' factor ask for them.
  __attribute__((noinline)) void linearTermSizes(
      std::size_t J, const qelBoolean* available, std::size_t chosen,
      qelReal common, qelReal muFactor, qelReal scaleFactor);
  /// Its sums over the flagged coefficients, sized by the pass.
  qelVariables linearSizeSums;
  std::vector<LinearTerm> linearTerms;
  /// The coefficient of each term of linearTerms, gathered by the pass.
  qelVariables linearCoefficients;
  std::vector<std::size_t> linearFirst;
  /// The terms of flagged coefficients: the position of their attribute
  /// among the observation's term values (LinearTerm::position) and their
  /// coefficient's position among the flagged betas, alternative j's from
  /// linearSlotted[linearSlottedFirst[j]] on.
  struct SlottedTerm {
    unsigned int term;
    unsigned int slot;
  };
  std::vector<SlottedTerm> linearSlotted;
  std::vector<std::size_t> linearSlottedFirst;
  /// Whether every term is flagged, in order: the slotted values are then
  /// the term values themselves.
  bool linearAllSlotted = false;
  /// Work areas of one observation: the attribute of each term, read once
  /// by the utilities, and those of the slotted terms, contiguous.
  qelVariables linearValues;
  qelVariables linearSlottedValues;
  /// The plain term lists as the utility gave them, then with the terms
  /// of one coefficient in one alternative merged (mergePlainTerms).
  std::vector<qelUtility::qelPlainTerm> plainTerms;
  /// When some alternative has several terms of one coefficient, their
  /// utilities are summed from merged terms: term t of linearTerms is the
  /// sum of times * attribute over linearSources[linearSourcesFirst[t]]
  /// to linearSources[linearSourcesFirst[t + 1] - 1] (each attribute once,
  /// `times` the number of its terms), so that the derivatives and the
  /// second-derivative sums take one term per coefficient.
  bool linearMerged = false;
  std::vector<LinearSource> linearSources;
  std::vector<std::size_t> linearSourcesFirst;
  /// Merges the terms of one coefficient within each alternative of
  /// plainTerms, in the order of each coefficient's first term, and fills
  /// the sources; leaves everything as it is (linearMerged false) when no
  /// alternative has two terms of one coefficient.
  void mergePlainTerms();
  /// Whether the linear pass can take this model from its plain terms,
  /// whatever the point: this class's own evaluation, no mixture nor SNP
  /// terms, every utility a sum of plain terms (listed into `terms` and
  /// `first`, the largest attribute id into `maxAttrId`) whose ids the
  /// tables hold.
  bool takesPlainTerms(std::vector<qelUtility::qelPlainTerm>* terms,
                       std::vector<std::size_t>* first,
                       unsigned long* maxAttrId);
  unsigned long linearAttrLimit = 0;
  qelReal linearMu = 1.0;
  /// The number K of betas with derivatives in the pass: those of
  /// `hessianIds` (with their slots in `slotOfBeta`), none in a pass
  /// without derivatives.
  std::size_t linearK = 0;
  /// Per alternative, the pairs (s, t >= s) of its slotted terms, in the
  /// order of the nested loop over them: the cell of the K by K sums each
  /// pair's sum goes to, times 2 for two terms of one coefficient;
  /// alternative j's from linearPairs[linearPairsFirst[j]] on.
  struct LinearPair {
    std::size_t cell;
    qelReal times;
  };
  std::vector<LinearPair> linearPairs;
  std::vector<std::size_t> linearPairsFirst;
  /// Work areas of one observation: the mean of the utility derivatives
  /// under the probabilities by slot, and the probabilities.
  qelVariables linearMean;
  qelVariables linearProbabilities;
  /// The second-derivative sums of the pass by slot (K by K, upper
  /// triangle) and the table they go to (null when none is asked).
  qelVariables linearSums;
  qelSecondDerivatives* linearTable = NULL;
  /// The usual shape of a logit's coefficients, taken by the derivative
  /// sums when every flagged coefficient is either generic (one term in
  /// every alternative) or specific (one term in one alternative), with at
  /// most 8 generic ones. The utilities then leave each term's attribute
  /// at its position in a dense block: alternative j's generic ones at
  /// j * G + g (g in the order of linearGenericSlots), the specific ones
  /// after them in the order of linearSpecificSlots, the others last; the
  /// covariances of the generic pairs of the observation are summed over
  /// the alternatives in locals, from the attributes' deviations from their
  /// mean, and those of each specific term with itself and the generic
  /// slots go to a dense block of their own, added to the K by K sums when
  /// these are flushed: only the mean products of the specific slots are
  /// taken away, so that attributes far from 0 beside their spread leave
  /// no terms that cancel (qelLogitHessianTerms).
  bool linearSplit = false;
  std::vector<unsigned int> linearGenericSlots;
  /// The specific terms' slots and alternatives, by alternative.
  std::vector<unsigned int> linearSpecificSlots;
  std::vector<unsigned int> linearSpecificAlternatives;
  /// The pass's sums over the generic pairs (upper triangle packed by
  /// rows) and, for specific term i, with itself then with each generic
  /// slot from linearSpecificSums[i * (G + 1)] on; the cells of the K by K
  /// sums each goes to.
  qelVariables linearGenericSums;
  qelVariables linearSpecificSums;
  std::vector<std::size_t> linearGenericCells;
  std::vector<std::size_t> linearSpecificCells;
  /// The pairs of two specific terms of one alternative (positions and
  /// cell), alternative j's from linearSpecificPairsFirst[j] on.
  struct SpecificPair {
    unsigned int first;
    unsigned int second;
    std::size_t cell;
  };
  std::vector<SpecificPair> linearSpecificPairs;
  std::vector<std::size_t> linearSpecificPairsFirst;
  /// Builds the split and the terms' positions when the shape allows it;
  /// false otherwise (the positions are then the terms' order).
  bool splitLinearSlots();
  /// The mean of the utility derivatives by slot, and with Hessian the
  /// observation's sums over the pairs of generic slots (N of them),
  /// sum_j P_j x_jg x_jh, into `block`, in the split shape.
  template <std::size_t N, bool Hessian>
  void splitMean(std::size_t J, const qelBoolean* available,
                 const qelReal* p, const qelReal* z, qelReal* mean,
                 qelReal* block) const;
  /// The same where the pass is centred (linearCentred): the covariances
  /// of the pairs of generic slots themselves into `block`, followed by
  /// their N means.
  template <std::size_t N>
  void splitMeanCentred(std::size_t J, const qelBoolean* available,
                        const qelReal* p, const qelReal* z, qelReal* mean,
                        qelReal* block) const;
  /// Adds the observation's second-derivative sums times `factor` in the
  /// split shape, the generic block from `block`: Centred, the block's
  /// covariances, the specific terms' with the generic slots from their
  /// deviations and the mean products of the specific slots from the
  /// observation's mean (linearMean, by slot); otherwise the sums, every
  /// mean product being taken away after. Returns the diagonal sums it
  /// changed times 0.
  template <std::size_t N, bool Centred>
  qelReal addSplitSums(std::size_t J, const qelBoolean* available,
                       const qelReal* p, const qelReal* z, qelReal factor,
                       const qelReal* block);
  typedef void (qelProbaMnlModel::*SplitMean)(std::size_t, const qelBoolean*,
                                              const qelReal*, const qelReal*,
                                              qelReal*, qelReal*) const;
  typedef qelReal (qelProbaMnlModel::*SplitSums)(std::size_t,
                                                 const qelBoolean*,
                                                 const qelReal*,
                                                 const qelReal*, qelReal,
                                                 const qelReal*);
  /// The split's steps for the pass's number of generic slots.
  SplitMean splitMeanStep = NULL;
  SplitSums splitSumsStep = NULL;
  /// The pass's second derivatives summed as covariances (a generic
  /// coefficient of those far from 0, in the split shape).
  bool linearCentred = false;
  /// By term position, what the sample's shift took from each term's
  /// value (empty where it shifted none or the pass tells no sizes), for
  /// the sizes of the scores' terms; kept by keepTermShifts.
  std::vector<qelReal> linearShifts;
  void keepTermShifts();
  const qelSample* rangesSample = NULL;
  /// By coefficient id, derivativeBounds' `far` for the pass.
  std::vector<bool> linearFar;
  /// The free coefficients and the number of terms that `linearFar` was
  /// read for, from rangesSample: its ranges and the terms stay those of
  /// the run, so that a pass with the same free coefficients reads them
  /// again.
  std::vector<bool> linearFarFree;
  std::size_t linearFarTerms = 0;
  /// The generic block of one observation: the covariances, then the
  /// means.
  qelVariables linearBlock;

  /// The derivative steps of classTerm for one class, after its
  /// exponentials; false, nothing written, where evalProbaLog would fail.
  bool classDerivatives(const ClassTables& tables, std::size_t chosen,
                        qelReal weight, qelReal scale, qelReal mu,
                        qelReal sumOfExponentials,
                        const std::vector<qelBoolean>& compParam,
                        qelBoolean computeMu, qelBoolean computeScale,
                        qelVariables* betaDeriv, qelVariables* paramDeriv,
                        qelReal* muDeriv, qelReal* scaleDeriv);
  /// The tables of the latent classes' pass (beginClassPass): whether it
  /// holds, the flags it was built for, each alternative's own terms
  /// (alternative j's from classTerms[classFirst[j]] on), the largest
  /// attribute id of a term plus one, and the flagged ids, ascending, with
  /// their sums over the terms of one class and those sums weighted, before
  /// they are added (by beta id).
  bool classPass = false;
  const std::vector<qelBoolean>* classFlags = NULL;
  std::vector<ClassTerm> classTerms;
  std::vector<std::size_t> classFirst;
  std::size_t classAttrLimit = 0;
  std::vector<unsigned long> classFlaggedIds;
  qelVariables classSums;
  qelVariables classAdded;
};

#endif
