#ifndef qelProbaPanelModel_h
#define qelProbaPanelModel_h

#include <ostream>
#include <vector>

#include "qelFailedUtility.h"
#include "qelItemTermSizes.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelAggregateObservationData;
class qelError;
class qelIndividualData;
class qelObservationData;
class qelProbaModel;
class qelUtility;

/**
 * Probability model of one panel individual: the weighted logarithm of
 * the probability of all of the individual's observed choices, the
 * product over its observations (or aggregate observations) within each
 * draw, averaged over the draws of a mixture and multiplied at each draw
 * by the SNP factor when SNP terms are declared, with its derivatives.
 *
 * The likelihood's panel pass and the discrete-parameter mixture call
 * `evalProbaLog` once per individual and trial point. The logit and GEV
 * panel families derive from this class; each hands this frame its
 * observation model (`qelProbaMnlModel`, `qelProbaGevModel`), whose
 * per-draw evaluation in log form is the one core of the observation
 * term for both the cross-sectional and the panel models.
 *
 * Everything is computed in the log domain: the walk over the items of a
 * draw yields L_r = sum_n ln f_n and the log-derivative sums g_r, and the
 * draws are averaged with a running maximum M,
 *   w (M + ln sum_r F_r e^(L_r - M) - ln R),
 * so that long panels (hundreds of observations) neither underflow nor
 * give NaN derivatives. `evalProbaPerDraw`, `evalProbaPerAggObs` and
 * `evalProbaPerObs` give the probabilities themselves (the exponentials
 * of the log forms) with the derivatives of those probabilities.
 *
 * Numerical failures (a non-finite value or derivative, an overflow, an
 * average of 0, a numerical error of the utility or of the generating
 * function) are no errors: the model writes false to the success flag,
 * adds nothing to any output and records the cause and the row id of the
 * failing observation. Only false is ever written to the flag. Other
 * errors (null pointers, unknown alternatives, sizes) stay errors.
 *
 * Derivative outputs are accumulators: only added to, and only once the
 * whole individual has been computed without failure. Work vectors are
 * members sized at the first use, so that an evaluation allocates
 * nothing; one model evaluates one individual at a time.
 */
class qelProbaPanelModel {
 public:
  explicit qelProbaPanelModel(qelUtility* utility = NULL);
  virtual ~qelProbaPanelModel();
  qelProbaPanelModel(const qelProbaPanelModel&) = delete;
  qelProbaPanelModel& operator=(const qelProbaPanelModel&) = delete;

  /// The individual's term of the sample log-likelihood, with the
  /// derivatives added into the flagged outputs. `scaleIndex`,
  /// `gradient`, `computeBHHH` and `bhhh` belong to the calling likelihood
  /// and are not used.
  virtual qelReal evalProbaLog(
      qelIndividualData* individual, qelVariables* beta,
      const qelVariables* x, qelReal scale, unsigned long scaleIndex,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelVariables* gradient,
      qelBoolean computeBHHH, std::vector<qelVariables>* bhhh,
      qelError*& err);

  /// Probability of one item at draw `drawNumber` (from 1): the
  /// observation when it is not null, else the aggregate observation (the
  /// sum of its members' probabilities times their aggregate weights).
  /// The derivatives of that probability are added into the outputs.
  virtual qelReal evalProbaPerAggObs(
      qelObservationData* observation, qelAggregateObservationData* aggregate,
      unsigned long drawNumber, qelVariables* beta, const qelVariables* x,
      qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelError*& err);

  /// Probability of the observation's choice at draw `drawNumber`, with
  /// its derivatives added into the outputs.
  virtual qelReal evalProbaPerObs(
      qelObservationData* observation, unsigned long drawNumber,
      qelVariables* beta, const qelVariables* x, qelReal scale,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelError*& err);

  /// Probability of all the individual's choices at one draw (the product
  /// over its items, without the SNP factor); the derivatives of that
  /// product, times `snpFactor` when `snpActive`, are added into the
  /// outputs.
  virtual qelReal evalProbaPerDraw(
      qelIndividualData* individual, unsigned long drawNumber,
      qelVariables* beta, const qelVariables* x, qelReal scale,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean snpActive, qelReal snpFactor,
      qelBoolean* success, qelError*& err);

  virtual qelString getModelName(qelError*& err) = 0;
  /// Run information: "No information available" here.
  virtual qelString getInfo();

  /// C++ text of one individual for the generated estimator: the loop
  /// over the draws around the product over the observations; with
  /// `termSizes` (the factor's pass, where cppTellsTermSizes), the sizes
  /// of the terms of the gradient's entries into `termSizesOneObs`, which
  /// the thread declares, combined over the observations and draws as the
  /// library's panel model combines them.
  virtual void generateCppCode(std::ostream& cppFile,
                               qelBoolean withDerivatives, qelError*& err,
                               qelBoolean termSizes = qelFALSE);
  /// Whether generateCppCode with `termSizes` writes them: where the
  /// observation model tells them (qelProbaModel::cppTellsTermSizes).
  qelBoolean cppTellsTermSizes();
  /// C++ text of one draw: the loop over the individual's observations
  /// (with the sizes of their terms into `sizeOfDraw` when `termSizes`).
  virtual void generateCppCodePerDraw(std::ostream& cppFile,
                                      qelBoolean withDerivatives,
                                      qelError*& err,
                                      qelBoolean termSizes = qelFALSE);
  /// Declarations of the work arrays of that text, written once per
  /// thread before its loop over the individuals (with those of the
  /// sizes of the terms when `termSizes`).
  void generateCppCodeWorkArrays(std::ostream& cppFile,
                                 qelBoolean withDerivatives, qelError*& err,
                                 qelBoolean termSizes = qelFALSE);
  /// C++ text of one observation's log-probability, added to `sumOfLogs`
  /// (and its gradient to `gradientPerDraw`, the sizes of its terms to
  /// `sizeOfDraw` when `termSizes`). This frame writes nothing and
  /// answers "Not yet implemented".
  virtual void generateCppCodePerObs(std::ostream& cppFile,
                                     qelBoolean withDerivatives,
                                     qelError*& err,
                                     qelBoolean termSizes = qelFALSE);

  void setUtility(qelUtility* utility);
  qelUtility* getUtility();

  /// The sizes of the terms of the derivatives that the next passes'
  /// individuals write (evalProbaLog), where the observation model tells
  /// them (the passes that fill the scores' factor): they combine over
  /// the observations and draws as the derivatives do. Null, the default,
  /// asks for none. Borrowed.
  void setTermSizes(qelItemTermSizes* sizes) { termSizes = sizes; }

  /// Cause of the last numerical failure (empty when none since
  /// construction or the last `clearFailureCause`), and the row id of
  /// the observation that failed (qelBadId when unknown).
  const qelString& getFailureCause() const;
  unsigned long getFailureRowId() const;
  /// The utility in which that failure was met, when a utility located it.
  const qelFailedUtility& getFailedUtility() const;
  void clearFailureCause();

 protected:
  /// Writes false to `success` and keeps `cause`, the row id and the
  /// utility that failed. Failure paths only.
  void recordFailure(qelBoolean* success, const qelString& cause,
                     unsigned long rowId = qelBadId,
                     const qelFailedUtility& utility = qelFailedUtility());
  /// The same for a failure that the observation model recorded.
  void recordObservationFailure(qelBoolean* success, unsigned long rowId);
  /// The family's observation model, whose per-draw evaluation in log
  /// form gives each observation term. Borrowed from the derived class,
  /// which owns it.
  void setObservationModel(qelProbaModel* model);
  /// True when the generated text stores the parts without draws of the
  /// utilities of each observation before the draws; `row` is then the
  /// C++ text of observation t's row in `fixedUtility`.
  qelBoolean cppFixedParts(qelString& row, qelError*& err);

  qelUtility* utility;

 private:
  /// The arguments handed unchanged from one level to the next.
  struct Request {
    qelVariables* beta;
    const qelVariables* x;
    qelReal scale;
    qelBoolean derivatives;
    const std::vector<qelBoolean>* compBeta;
    const std::vector<qelBoolean>* compParam;
    qelBoolean computeMu;
    qelBoolean computeScale;
    const qelReal* mu;
    /// The individual's observations were prepared by the observation
    /// model for its evaluation draw after draw.
    bool prepared;
  };
  /// Where an item adds its log-derivatives, and the sizes of their
  /// terms when they are asked.
  struct LogDerivatives {
    qelVariables* beta;
    qelVariables* param;
    qelReal* mu;
    qelReal* scale;
    qelItemTermSizes* sizes;
  };

  /// ln of the item's probability at the draw, its log-derivatives added
  /// into `out` (with the sizes of their terms into out.sizes when Sizes);
  /// -infinity for a probability of 0. False in `ok` after a failure or
  /// an error.
  template <bool Sizes>
  qelReal logProbaPerItem(qelObservationData* observation,
                          qelAggregateObservationData* aggregate,
                          unsigned long drawNumber, const Request& r,
                          const LogDerivatives& out, bool& ok,
                          qelBoolean* success, qelError*& err);
  template <bool Sizes>
  qelReal logProbaPerObs(qelObservationData* observation,
                         unsigned long drawNumber, const Request& r,
                         const LogDerivatives& out, bool& ok,
                         qelBoolean* success, qelError*& err);
  template <bool Sizes>
  qelReal logProbaPerAggregate(qelAggregateObservationData* aggregate,
                               unsigned long drawNumber, const Request& r,
                               const LogDerivatives& out, bool& ok,
                               qelBoolean* success, qelError*& err);
  /// L_r of the individual, the log-derivative sums in the draw vectors
  /// (the sizes of their terms in logSizes when Sizes).
  template <bool Sizes>
  qelReal logProbaPerDraw(qelIndividualData* individual,
                          unsigned long drawNumber, const Request& r,
                          bool& ok, qelBoolean* success, qelError*& err);
  /// The individual's term (evalProbaLog after its checks), with the
  /// sizes of the terms of its derivatives into termSizes when Sizes (a
  /// pass with derivatives that asks for them, out of line).
  template <bool Sizes>
  inline __attribute__((always_inline)) qelReal individualTerm(
      qelIndividualData* individual, qelVariables* beta,
      const qelVariables* x, qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelError*& err);
  __attribute__((noinline)) qelReal individualTermWithSizes(
      qelIndividualData* individual, qelVariables* beta,
      const qelVariables* x, qelReal scale,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelError*& err);
  /// Argument checks shared by the entries; false after an error.
  bool checkArguments(qelVariables* beta, const qelVariables* x,
                      qelBoolean noDerivative,
                      const std::vector<qelBoolean>& compBeta,
                      const std::vector<qelBoolean>& compParam,
                      qelBoolean computeMu, qelBoolean computeScale,
                      qelVariables* betaDeriv, qelVariables* paramDeriv,
                      qelReal* muDeriv, qelReal* scaleDeriv,
                      const qelReal* mu, qelBoolean* success, qelError*& err);
  /// A mixture needs R >= 1 draws, held by every observation; SNP terms
  /// need their values and coefficients.
  bool checkDraws(const qelIndividualData* individual, unsigned long R,
                  qelBoolean snp, const qelVariables* beta, qelError*& err);
  /// Asks the observation model to prepare the individual's observations
  /// for its evaluation draw after draw, after the checks that
  /// logProbaPerObs makes at each draw; false when it does not (each
  /// observation and draw is then evaluated on its own).
  bool prepareObservations(qelIndividualData* individual, unsigned long R,
                           const Request& r);
  /// Sizes the log-derivative vectors of one level and clears them.
  void prepare(qelVariables& betaWork, qelVariables& paramWork,
               qelReal& muWork, qelReal& scaleWork);
  /// Adds factor * (the work values) into the flagged outputs.
  void addScaled(qelReal factor, const qelVariables& betaWork,
                 const qelVariables& paramWork, qelReal muWork,
                 qelReal scaleWork, const Request& r, qelVariables* betaDeriv,
                 qelVariables* paramDeriv, qelReal* muDeriv,
                 qelReal* scaleDeriv) const;
  /// True when factor times every flagged work value is finite.
  bool finiteScaled(qelReal factor, const qelVariables& betaWork,
                    const qelVariables& paramWork, qelReal muWork,
                    qelReal scaleWork, const Request& r) const;
  /// After a call that set `err`: a numerical error is taken back as a
  /// failure of the observation; any other stays and is reported.
  void takeBackError(qelBoolean* success, unsigned long rowId,
                     qelError*& err);

  qelProbaModel* observationModel;
  /// Where evalProbaLog writes the sizes of the terms, or null; beside the
  /// derivative sums, those of the draws, of the current draw, of one
  /// member of an aggregate and of its members' weighted sum.
  qelItemTermSizes* termSizes = NULL;
  qelItemTermSizes drawSizes;
  qelItemTermSizes logSizes;
  qelItemTermSizes memberSizes;
  qelItemTermSizes aggSizes;
  qelBoolean isAggregateObserved;
  std::vector<unsigned long> idOfSnpBetaParameters;
  std::size_t nbrBeta;
  std::size_t nbrParam;

  // Sums over the draws of the scaled draw contributions' derivatives.
  qelVariables betaDrawDerivatives;
  qelVariables paramDrawDerivatives;
  qelReal muDrawDerivative;
  qelReal scaleDrawDerivative;
  // Log-derivative sums g_r of the current draw.
  qelVariables betaLogDerivatives;
  qelVariables paramLogDerivatives;
  qelReal muLogDerivative;
  qelReal scaleLogDerivative;
  // One member of an aggregate observation, and the weighted sums over
  // its members.
  qelVariables betaMemberDerivatives;
  qelVariables paramMemberDerivatives;
  qelReal muMemberDerivative;
  qelReal scaleMemberDerivative;
  qelVariables betaAggDerivatives;
  qelVariables paramAggDerivatives;
  qelReal muAggDerivative;
  qelReal scaleAggDerivative;
  // One item evaluated through the probability entries.
  qelVariables betaObsDerivatives;
  qelVariables paramObsDerivatives;
  qelReal muObsDerivative;
  qelReal scaleObsDerivative;

  qelString failureCause;
  unsigned long failureRowId;
  qelFailedUtility failedUtility;
};

#endif
