#ifndef qelProbaModel_h
#define qelProbaModel_h

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

#include "qelFailedUtility.h"
#include "qelItemTermSizes.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelAggregateObservationData;
class qelError;
class qelLinearLogitCode;
class qelObservationData;
class qelSecondDerivatives;
class qelUtility;

/**
 * Probability model of one observation: the abstract frame shared by the
 * logit, GEV, binary probit and ordinal logit families.
 *
 * A family supplies the probability of the observed choice for one draw
 * (`evalProbaPerDraw`); this class turns the draws into the observation's
 * term of the sample log-likelihood (`evalProbaLog`): the weight times the
 * logarithm of the probability averaged over the draws (times the SNP
 * factor of each draw when SNP terms are declared), or, for an aggregate
 * observation, its weight times the logarithm of the sum over its members
 * of non-zero weight of their aggregate weights times their probabilities.
 *
 * The likelihood calls `evalProbaLog` once per item and trial point, the
 * discrete-parameter mixture once per combination, the sample enumeration
 * without derivatives. The utility function is borrowed (the run driver
 * owns it).
 *
 * Numerical failures. A family or a utility that meets a value it cannot
 * compute (a non-finite value or derivative, an overflow that reaches the
 * result, a chosen probability of 0) does not raise an error: it writes
 * false to the success flag and records the cause, which the pass reads
 * with `getFailureCause`. A `qelErrNumerical` error of the utility is
 * taken back here the same way, and the utility it names is kept with the
 * cause (`getFailedUtility`). A failed draw stops the observation and
 * its term is 0, never summed. Only false is ever written to the flag.
 *
 * Derivative outputs are accumulators: they are only added to, and only
 * after the whole item has been computed without failure.
 */
class qelProbaModel {
 public:
  explicit qelProbaModel(qelUtility* utility);
  virtual ~qelProbaModel();
  qelProbaModel(const qelProbaModel&) = delete;
  qelProbaModel& operator=(const qelProbaModel&) = delete;

  /// The item's term of the sample log-likelihood, with its derivatives
  /// added into the four outputs (for the flagged entries). An observation
  /// when `observation` is not null, else the aggregate observation.
  /// `scaleIndex`, `gradient`, `computeBHHH` and `bhhh` belong to the
  /// calling likelihood, which gathers the derivatives; they are not read
  /// here.
  virtual qelReal evalProbaLog(
      qelObservationData* observation,
      qelAggregateObservationData* aggObservation, qelVariables* beta,
      const qelVariables* x, qelReal scale, unsigned long scaleIndex,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean* success, qelVariables* gradient, qelBoolean computeBHHH,
      std::vector<qelVariables>* bhhh, qelError*& err);

  /// Probability of the observed choice for draw `drawNumber` (from 1), or
  /// its logarithm when `logOfProba` is set; the derivatives of the
  /// returned quantity are added into the outputs (each multiplied by
  /// `snpFactor` when `snpActive` is set and the probability is returned).
  virtual qelReal evalProbaPerDraw(
      qelBoolean logOfProba, qelObservationData* observation,
      unsigned long drawNumber, qelVariables* beta, const qelVariables* x,
      qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean snpActive, qelReal snpFactor, qelBoolean* success,
      qelError*& err) = 0;

  /// The observations obs[0] to obs[count - 1] of one panel individual,
  /// prepared for `sumOfLogProbaAtDraw` at the coefficients `beta` (with
  /// `derivatives` as they will be asked) for draws 1 to `nbrDraws`: what
  /// does not change between the draws is computed and checked once.
  /// False, with nothing reported, when the model has no such evaluation
  /// or an observation does not qualify; the caller then evaluates each
  /// observation and draw with evalProbaPerDraw, which reports what is
  /// wrong. This default says no.
  virtual qelBoolean prepareObservations(qelObservationData* obs,
                                         std::size_t count,
                                         qelVariables* beta,
                                         unsigned long nbrDraws,
                                         qelBoolean derivatives);
  /// The sum over the prepared observations of the logarithm of the
  /// probability of the choice at draw `drawNumber`, with the derivatives
  /// of each added into `betaDeriv` (every coefficient of a term, whatever
  /// the flags: the caller reads the flagged ones only), `muDeriv` and
  /// `scaleDeriv`, as evalProbaPerDraw in log form adds them observation
  /// by observation (to the rounding), with its failures and errors. After
  /// a failure (false in `success`) or an error, `failed` is the index of
  /// the observation that met it.
  virtual qelReal sumOfLogProbaAtDraw(
      unsigned long drawNumber, qelVariables* beta, qelReal scale,
      const qelReal* mu, qelBoolean derivatives, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv, qelReal* muDeriv,
      qelReal* scaleDeriv, std::size_t& failed, qelBoolean* success,
      qelError*& err);

  virtual qelString getModelName(qelError*& err) = 0;
  /// Run information shown at the end of an estimation.
  virtual qelString getInfo();
  /// What getInfo() reports of the exponentials that the passes met: the
  /// smallest and the largest argument, the underflows and the overflows.
  struct ExpRecord {
    qelReal smallest = 1.0;
    qelReal largest = 1.0;
    unsigned long underflows = 0;
    unsigned long overflows = 0;
  };
  /// The record so far, and the record put back: evaluations beside the
  /// estimation (the run driver's search from its end) leave the
  /// estimation's own. A model that keeps none gives the empty record and
  /// ignores the one put back.
  virtual ExpRecord getExpRecord() const;
  virtual void setExpRecord(const ExpRecord& record);
  /// Where the generated statements of one draw of an observation put
  /// what they compute.
  struct qelCppDrawTarget {
    /// True: the draw's log-probability goes to `logProbaForOnlyDraw` and
    /// the gradient of that logarithm is added into `gradient`. False: the
    /// draw's probability goes to `probaPerDraw` and the probability times
    /// the gradient of its logarithm is added into `gradient`.
    qelBoolean logOfProba;
    /// Name of the generated vector that the derivatives are added to.
    qelString gradient;
    /// True when the parts without draws of the utilities were stored
    /// before the draws in fixedUtility[fixedRow + i] (`fixedRow` is the
    /// C++ text of the row, "" or "t * 4 + ").
    qelBoolean fixedParts;
    qelString fixedRow;
    /// The utility's block for this target: the fixed row when there is
    /// one, else null.
    const qelString* fixedRowOrNull() const {
      return fixedParts ? &fixedRow : nullptr;
    }
    /// With `logOfProba`, true when the logarithm is left to the caller:
    /// the draw adds its chosen utility into `chosenUtilities` and
    /// multiplies `productOfSums` by its sum of exponentials (the caller
    /// declares both, and `logOfProducts`, into which the product is taken
    /// before it could leave the range of a double), so that the
    /// observations of a panel individual take one logarithm per draw.
    qelBoolean deferredLog = qelFALSE;
    /// True when the caller copied the current draw of every panel draw
    /// attribute into `drawValue`, once per draw of the individual.
    qelBoolean panelDrawsFetched = qelFALSE;
    /// In the factor's pass, the generated vector (by estimation index)
    /// that the sizes of the terms of the draw's derivatives are added to,
    /// weighed as the derivatives are (times the draw's probability in
    /// the probability form); empty for none. The caller declares it and
    /// `sizeUtility`, the utilities before their scale.
    qelString termSizes = qelString();
  };

  /// C++ text of one draw for the generated estimator, with its gradient
  /// when `derivatives` is set. (The exact Hessian of a logit is written
  /// by qelLinearLogitCode, which writes the whole item.)
  virtual void generateCppCodePerDraw(std::ostream& cppFile,
                                      const qelCppDrawTarget& target,
                                      qelBoolean derivatives,
                                      qelError*& err) = 0;
  /// Declarations of the work arrays that the text of one draw uses,
  /// written once per thread of the generated estimator; `fixedRows` is
  /// the number of rows of `fixedUtility` to declare (a C++ expression;
  /// empty for none). This default writes nothing.
  virtual void generateCppCodeWorkArraysPerDraw(std::ostream& cppFile,
                                                qelBoolean derivatives,
                                                const qelString& fixedRows,
                                                qelError*& err);

  /// The writer of the generated statements of an item (an observation,
  /// or a panel individual with `panel`) for a family that writes its own
  /// when the utility is linear in the coefficients; null otherwise, and
  /// this default. `err` is set when the writer cannot lay out the terms.
  virtual std::unique_ptr<qelLinearLogitCode> cppLinearCode(
      qelBoolean panel, qelBoolean derivatives, qelBoolean secondDerivatives,
      qelError*& err);
  /// The statements that fill `termSizesOneObs` after the observation's
  /// statements, where `exponentials` names the array of the exponentials
  /// of its utilities (relative to the largest; read for the available
  /// alternatives only). Nothing by default.
  virtual void generateCppCodeTermSizes(std::ostream& cppFile,
                                        const qelString& exponentials,
                                        qelError*& err);

  /// C++ text of the weighted log-probability of one observation (and of
  /// its gradient when `derivatives` is set) for the generated estimator;
  /// with `termSizes` as well, where the family tells them
  /// (cppTellsTermSizes), the sizes of the terms of the gradient's entries
  /// into `termSizesOneObs`, which the thread declares.
  void generateCppCode(std::ostream& cppFile, qelBoolean derivatives,
                       qelBoolean secondDerivatives, qelError*& err,
                       qelBoolean termSizes = qelFALSE);
  /// Whether the statements of generateCppCode with `termSizes` fill
  /// `termSizesOneObs` (by estimation index, as the library's pass tells
  /// them to the scores' factor, qelItemTermSizes). False by default: the
  /// factor's pass then hands no sizes.
  virtual qelBoolean cppTellsTermSizes();
  /// Whether the general path's sizes need the utilities before their
  /// scale (`sizeUtility`): only where mu or a group scale is estimated.
  static bool cppKeepsUnscaledUtilities();
  /// Whether the library's pass takes the observations from their plain
  /// terms, whose sizes generateCppCodeTermSizes writes; the others take
  /// the sizes of the general path, written with the draws' statements.
  /// False by default.
  virtual qelBoolean cppTellsPlainTermSizes();
  /// Declarations of the work arrays of that text, written once per
  /// thread before its loop over the observations (with those of the
  /// sizes of the terms when `termSizes`).
  void generateCppCodeWorkArrays(std::ostream& cppFile, qelBoolean derivatives,
                                 qelBoolean secondDerivatives, qelError*& err,
                                 qelBoolean termSizes = qelFALSE);

  void setUtility(qelUtility* u);
  qelUtility* getUtility();

  /// The sizes of the terms of the derivatives that the next passes'
  /// items write, where the model tells them (the passes that fill the
  /// scores' factor); null, the default, asks for none. Borrowed.
  void setTermSizes(qelItemTermSizes* sizes) { termSizes = sizes; }
  /// After evalProbaPerDraw with derivatives (draw `drawNumber`, in log
  /// form when `logOfProba`, times `snpFactor` when `snpActive`), adds
  /// the sizes of the terms of the derivatives that it added into
  /// `sizes`, from what the draw left; false after an error, as that
  /// draw. A model that tells none adds nothing: this default.
  virtual qelBoolean addDrawTermSizes(
      qelObservationData* observation, unsigned long drawNumber,
      qelVariables* beta, const std::vector<qelBoolean>& compBeta,
      qelBoolean logOfProba, qelBoolean snpActive, qelReal snpFactor,
      qelReal scale, const qelReal* mu, qelBoolean computeMu,
      qelBoolean computeScale, qelItemTermSizes& sizes, qelError*& err);
  /// The same after sumOfLogProbaAtDraw with derivatives, for the
  /// prepared observations' derivatives at that draw.
  virtual void addPreparedDrawTermSizes(unsigned long drawNumber,
                                        qelReal scale, const qelReal* mu,
                                        qelBoolean computeMu,
                                        qelBoolean computeScale,
                                        qelItemTermSizes& sizes);

  /// Cause of the last numerical failure met by this model (empty when
  /// none since construction or the last `clearFailureCause`).
  const qelString& getFailureCause() const;
  /// The utility in which that failure was met, when the failure was a
  /// numerical error that a utility located; nothing known otherwise.
  const qelFailedUtility& getFailedUtility() const;
  void clearFailureCause();

  /// Number of draws of one observation: 1 without random coefficients.
  static unsigned long drawCount();

  /// The refusal of a model that the generated estimator's writer cannot
  /// write: the writer's own `text` ("Not yet implemented"), then that the
  /// estimator does not compute `what` (e.g. "aggregate observations"),
  /// the `sections` of the model file that hold it, and to estimate the
  /// model with kestrum.
  static qelString unwrittenSection(const qelString& text,
                                    const qelString& what,
                                    const qelString& sections);
  /// The refusals of unwrittenSection for each section that the estimator
  /// does not compute: aggregate observations, the SNP transform of the
  /// specification's base coefficient, and the mixture over the mass
  /// points of discrete parameters (which has its own text).
  static qelString unwrittenAggregates(const qelString& text);
  static qelString unwrittenSnp(const qelString& text);
  static qelString unwrittenDiscreteParameters();
  /// The refusal of the first of those sections that the specification's
  /// model has, as the writer says it before it writes anything; empty
  /// when the model has none of them.
  static qelString unwrittenSectionOfModel();

  /// For the message of a failed item only: ": the derivative of the
  /// utility of alternative <user id> with respect to <betaName> is <d>",
  /// d the derivative of largest magnitude with respect to the beta of id
  /// `betaId` among the available alternatives of `observation` (first
  /// draw); empty when none can be computed.
  qelString largestUtilityDerivativeText(qelObservationData* observation,
                                         qelVariables* beta,
                                         unsigned long betaId,
                                         const qelString& betaName);
  /// The same text for the utility `u`; `magnitude`, when given, receives
  /// the absolute value of that derivative.
  static qelString largestUtilityDerivativeText(
      qelUtility* u, qelObservationData* observation, qelVariables* beta,
      unsigned long betaId, const qelString& betaName,
      qelReal* magnitude = NULL);

  /// True when every flagged entry of factor * v is finite.
  static bool flaggedFinite(const qelVariables& v,
                            const std::vector<qelBoolean>& flags,
                            qelReal factor);
  /// out[k] += factor * v[k] for every flagged k (nothing is added when out
  /// is null); true when every flagged product is finite. One pass where
  /// the caller fails the item when a product is not finite.
  static bool addFlaggedFinite(qelVariables* out, const qelVariables& v,
                               const std::vector<qelBoolean>& flags,
                               qelReal factor);
  /// out[k] += factor * v[k] for every flagged k (nothing when out is null).
  static void addFlagged(qelVariables* out, const qelVariables& v,
                         const std::vector<qelBoolean>& flags,
                         qelReal factor);

 protected:
  /// Writes false to `success` and keeps `cause`. Failure paths only.
  void recordFailure(qelBoolean* success, const qelString& cause);
  /// After a call that set `err`: a numerical error is taken back as a
  /// failure (deleted, `err` cleared, false written to `success`); any
  /// other error is reported at warning level and stays. True when the
  /// call failed either way.
  qelBoolean takeBackError(qelBoolean* success, qelError*& err);

  /// Around the draws of one observation's average over two draws or
  /// more (a single draw is not bracketed): `beginDraws` before
  /// the first draw, `endDraws` after the last one (draw `lastDraw`, still
  /// published) with the sums over the draws of the beta derivatives, which
  /// it completes with what the model left to the end of the draws (false
  /// after an error or a failure, as evalProbaPerDraw), and `dropDraws`
  /// whenever the observation ends, so that nothing is left over for a
  /// draw evaluated on its own. The defaults do nothing.
  virtual void beginDraws(unsigned long nbrDraws, qelBoolean derivatives);
  virtual qelBoolean endDraws(qelObservationData* observation,
                              unsigned long lastDraw, qelVariables* beta,
                              const std::vector<qelBoolean>& compBeta,
                              qelVariables* betaDeriv, qelBoolean* success,
                              qelError*& err);
  virtual void dropDraws();
  /// Whether evalProbaPerDraw adds the beta derivatives of the coefficients
  /// that the flags mark and no others, and adds (never sets) every
  /// derivative output. Then an observation of one draw and weight 1 lets
  /// the draw add into the caller's outputs, with no sums of its own. The
  /// default says no.
  virtual qelBoolean addsFlaggedDerivativesOnly() const;

  qelUtility* utility;
  /// Where the items write the sizes of their derivatives' terms, or null.
  qelItemTermSizes* termSizes = NULL;

 private:
  /// The observation's term: `weight` times the logarithm of its
  /// probability averaged over the draws (the members of an aggregate
  /// observation are evaluated with the weight 1).
  qelReal evalObservation(
      qelObservationData* observation, qelReal weight, qelVariables* beta,
      const qelVariables* x, qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean* success, qelError*& err);
  /// Its steps, with the sizes of the terms of the derivatives into
  /// termSizes when Sizes (evalObservationWithSizes, out of line, for a
  /// pass with derivatives that asks for them), without them otherwise
  /// (evalObservation).
  template <bool Sizes>
  inline __attribute__((always_inline)) qelReal evalObservationOf(
      qelObservationData* observation, qelReal weight, qelVariables* beta,
      const qelVariables* x, qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean* success, qelError*& err);
  // The steps of evalObservationOf around its loop over the draws,
  // inlined into it so that the pass over the observations keeps its
  // instructions.
  /// The observation holds the draws and SNP values that an average over
  /// R draws reads; false with err set otherwise.
  inline __attribute__((always_inline)) bool averageable(
      const qelObservationData* observation, const qelVariables* beta,
      unsigned long R, qelBoolean mixed, qelBoolean snp, qelError*& err);
  /// The sums over the draws of the derivatives (`sums`) and of their
  /// terms' sizes (`sizes`) cleared, and the SNP denominator of beta (of
  /// nbrSnp SNP terms).
  inline __attribute__((always_inline)) void startObservationSums(
      bool sums, bool sizes, const qelVariables* beta, const qelVariables* x,
      const qelVariables* paramDeriv, qelBoolean snp, std::size_t nbrSnp);
  /// The observation's term from the sum of its draws' probabilities into
  /// `term`; false, the failure recorded, where the average is not
  /// positive or the term not finite.
  inline __attribute__((always_inline)) bool averagedTerm(
      const qelObservationData* observation, unsigned long R, qelReal weight,
      qelReal sumOfProba, qelReal* term, qelBoolean* success);
  /// The sums over the draws added into the derivatives asked for, each
  /// checked as it is added (with the SNP terms' own after R >= 2 draws,
  /// and the terms' sizes when Sizes); false, the failure recorded, where
  /// one is not finite.
  template <bool Sizes>
  inline __attribute__((always_inline)) bool addObservationDerivatives(
      const qelObservationData* observation, unsigned long R, qelReal weight,
      qelReal sumOfProba, const qelVariables* beta,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      qelBoolean snp, std::size_t nbrSnp, qelBoolean* success);
  __attribute__((noinline)) qelReal evalObservationWithSizes(
      qelObservationData* observation, qelReal weight, qelVariables* beta,
      const qelVariables* x, qelReal scale,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean* success, qelError*& err);
  qelReal evalAggregate(
      qelAggregateObservationData* aggObservation, qelVariables* beta,
      const qelVariables* x, qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean* success, qelError*& err);
  /// Makes the draw `drawNumber` of the observation the current draw of
  /// the evaluation environment. The one place that publishes draws.
  static void publishDraw(qelObservationData* observation,
                          unsigned long drawNumber);

  // Single observation: the per-draw evaluations add into these.
  qelVariables sumOfBetaDeriv;
  qelVariables sumOfParamDeriv;
  qelReal sumOfMuDeriv;
  qelReal sumOfScaleDeriv;
  // Aggregate observation: one member's derivatives, and the sums over the
  // members weighted by their (shifted) contributions.
  qelVariables memberBetaDeriv;
  qelVariables memberParamDeriv;
  qelReal memberMuDeriv;
  qelReal memberScaleDeriv;
  qelVariables aggBetaDeriv;
  qelVariables aggParamDeriv;
  qelReal aggMuDeriv;
  qelReal aggScaleDeriv;
  /// The sizes of the terms beside those sums, where they are asked: of
  /// the draws' derivatives summed, of a member's, and of the members'
  /// weighted sum.
  qelItemTermSizes observationSizes;
  qelItemTermSizes memberSizes;
  qelItemTermSizes aggregateSizes;

  /// Per SNP term, the id of its coefficient in the beta vector, taken
  /// from the specification when the model is built.
  std::vector<unsigned long> idOfSnpBetaParameters;
  qelReal snpDenominator;
  qelReal snpPolynomial;
  qelReal drawSnpFactor;
  qelReal drawProba;
  qelReal drawWeightedProba;

  qelString failureCause;
  qelFailedUtility failedUtility;
};

#endif
