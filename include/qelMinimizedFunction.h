#ifndef qelMinimizedFunction_h
#define qelMinimizedFunction_h

#include <memory>
#include <ostream>
#include <vector>

#include "qelKeptScoresAlong.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trFunction.h"
#include "trVector.h"

class qelLikelihood;
class qelSecondDerivatives;
class trHessian;

/**
 * The objective that every optimiser minimises: minus the sample
 * log-likelihood as a function of the estimation vector (one value per
 * non-fixed parameter, in estimation-vector order).
 *
 * Each evaluation writes its point into the specification, asks the
 * likelihood for the log-likelihood (with derivatives for the gradient)
 * and changes its sign. A numerical failure of the likelihood gives the
 * value qelMaxReal with the success flag false, never a better value; the
 * row and the cause of the item that failed are kept with the result.
 *
 * One-point cache: the last evaluated point, with the number of draws in
 * use, its value, its success flag and, when that pass computed them, its
 * gradient, BHHH matrix and analytic Hessian. A request at that point is
 * answered from it without a pass over the sample: a value after any
 * evaluation, a value and gradient after one that computed the
 * derivatives (the start after the trivial model, the accepted point of an
 * iteration, the results analysis, the variance-covariance step). A hit
 * writes the point into the specification as a miss would.
 *
 * The BHHH matrix of the last value-and-gradient evaluation is kept for
 * getCheapHessian; the robust BHHH matrix is computed on request
 * (getRobustBhhh). For a simple logit with BTRExactHessian set and mu
 * fixed, the analytic Hessian of that evaluation is kept as well and
 * computeHessian hands it out; otherwise the Hessian comes from finite
 * differences of the gradient. A value evaluation that also computes the
 * derivatives (getFunctionBeforeGradient) keeps them apart until a
 * value-and-gradient request at its point takes them over, so that these
 * matrices stay those of the last value-and-gradient evaluation.
 *
 * A gradient (getGradient: SOLVOPT, CFSQP and DONLP2, which read no
 * matrix) comes, in analytic-Hessian mode, from a pass that sums neither
 * matrix, unless it may be the optimiser's last (mayBeLastGradient), when
 * it sums them as getFunctionAndGradient does; the callers that read the
 * matrices of their point (KES, KESSG, KESMC, BTRA, the results analysis)
 * ask for getFunctionAndGradient. Such a gradient is kept as the last
 * value-and-gradient evaluation all the same, and a matrix asked for at
 * its point (the variance-covariance step's, at the optimiser's end) is
 * summed then, in one pass with every other matrix that a
 * value-and-gradient evaluation has and it lacks. Without the analytic
 * Hessian no such pass would be needed at the end: the BHHH matrix, summed
 * with every gradient, costs less. The finite differences of the gradient
 * take probes (getProbe), which sum no matrix.
 *
 * Built by the run driver over its likelihood (borrowed).
 */
class qelMinimizedFunction : public trFunction {
 public:
  explicit qelMinimizedFunction(qelLikelihood* likelihood);
  virtual ~qelMinimizedFunction();
  qelMinimizedFunction(const qelMinimizedFunction&) = delete;
  qelMinimizedFunction& operator=(const qelMinimizedFunction&) = delete;

  qelReal getFunction(trVector* x, qelBoolean* success,
                      qelError*& err) override;
  /// For a logit on cross-section or panel data, the value computed with
  /// the derivatives (see `derivativesWithValue`); otherwise getFunction.
  qelReal getFunctionBeforeGradient(trVector* x, qelBoolean* success,
                                    qelError*& err) override;
  /// The gradient of the cache at x, or of a pass that sums no matrix in
  /// analytic-Hessian mode unless the gradient may be the optimiser's last,
  /// and that of getFunctionAndGradient otherwise.
  trVector* getGradient(trVector* x, trVector* grad, qelBoolean* success,
                        qelError*& err) override;
  /// The value and gradient of the cache at x, or of a pass that sums the
  /// matrices of a value-and-gradient evaluation (evaluationSums).
  qelReal getFunctionAndGradient(trVector* x, trVector* grad,
                                 qelBoolean* success,
                                 qelError*& err) override;
  /// A value pass, or a pass with the gradient alone (no BHHH matrix, no
  /// Hessian), that leaves the one-point cache and the served derivatives
  /// as they were.
  qelReal getProbe(trVector* x, trVector* gradient, qelBoolean* success,
                   qelError*& err) override;
  /// A value pass at x that writes each item's term (its weighted
  /// log-probability) and weight into `terms` and `weights` (cleared
  /// first), of the mixture over the discrete parameters, or, with
  /// `parameter` not qelBadId, of that parameter's latent class `term`
  /// alone (qelDiscreteParameterProba::keepOneClass). It leaves the
  /// one-point cache as it was, as getProbe does. False on a numerical
  /// failure, or with err set on an error.
  /// With `limit` above 0, the first `limit` items alone. The pass's value
  /// (minus the sum of the terms, as getProbe gives it) into `value` where
  /// given.
  bool getItemTerms(const trVector& x, unsigned long parameter,
                    unsigned long term, std::vector<qelReal>* terms,
                    std::vector<qelReal>* weights, qelError*& err,
                    unsigned long limit = 0, qelReal* value = nullptr);
  /// Not offered: "Not implemented".
  trVector getHessianTimesVector(trVector* x, const trVector* v,
                                 qelBoolean* success,
                                 qelError*& err) override;
  /// The analytic Hessian of the last value-and-gradient evaluation (x is
  /// not read), summed by one more pass at its point when that evaluation
  /// left it out; or finite differences of the gradient.
  trHessian* computeHessian(trVector* x, trHessian& hessian,
                            qelBoolean* success, qelError*& err) override;
  /// The BHHH matrix of the last value-and-gradient evaluation (x is not
  /// read): the sum over the items of w g g', g the gradient of the
  /// log-probability of an item of weight w, which grows as the weight
  /// like the Hessian. Where that evaluation left it out, one more pass at
  /// its point sums it, with the analytic Hessian when that is missing
  /// too. A matrix of another dimension is refused.
  trHessian* getCheapHessian(trVector* x, trHessian& hessian,
                             qelBoolean* success, qelError*& err) override;
  /// The robust BHHH matrix at x, the sum of w^2 g g': the BHHH matrix of
  /// the value-and-gradient evaluation at x when the sample has no
  /// weights; otherwise one more pass at x, which sums both (and the
  /// analytic Hessian where the evaluation at x left it out).
  trHessian* getRobustBhhh(trVector* x, trHessian& hessian,
                           qelBoolean* success, qelError*& err) override;
  /// The robust BHHH products along the directions from each item's
  /// scores: one pass at x with the gradient alone (no BHHH matrix, no
  /// Hessian) that leaves the one-point cache and the served derivatives
  /// as they were, as getProbe does. No directions take no pass.
  bool getRobustBhhhAlong(trVector* x, const std::vector<trVector>& directions,
                          std::vector<trVector>* products,
                          std::vector<std::vector<qelReal> >* alongBoth,
                          qelBoolean* success, qelError*& err) override;
  /// The slopes along the directions from each item's scores, in one pass
  /// with the gradient alone that leaves the cache as getProbe does.
  bool getSlopesAlong(trVector* x, const std::vector<trVector>& directions,
                      std::vector<qelReal>* slopes, qelBoolean* success,
                      qelError*& err) override;
  /// The items' scores' factor from one pass at x with the gradient alone,
  /// which leaves the cache and the served derivatives as getProbe does.
  bool isScoresFactorAvailable() const override { return true; }
  bool getScoresFactor(trVector* x, qelScoresFactor* factor,
                       qelBoolean* success, qelError*& err) override;
  void foreseeScoresAlong(const std::vector<trVector>& directions) override;
  /// The next served pass (a value-and-gradient evaluation's) fills the
  /// factor too.
  void foreseeScoresFactor(qelScoresFactor* factor) override;
  /// The rows of the likelihood's sample.
  unsigned long scoresRowsAtMost() const override;
  bool getHessianTermSizes(std::vector<qelReal>* sizes,
                           qelReal* weightsRoot) const override;
  unsigned long scoresItems() const override;
  qelBoolean isCheapHessianAvailable() override;
  /// True unless the Hessian is analytic (hasAnalyticHessian).
  qelBoolean isHessianFromFiniteDifferences() const override;
  /// True when the BHHH matrix is part of the last value-and-gradient
  /// evaluation: its pass summed it, or every pass with matrices sums it
  /// (after a gradient alone, getCheapHessian then sums it with the other
  /// matrices that evaluation lacks).
  qelBoolean isCheapHessianKept() const override;
  qelBoolean isGradientAvailable(qelError*& err) const override;
  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const override;
  qelBoolean isHessianAvailable(qelError*& err) const override;
  unsigned long getDimension(qelError*& err) const override;
  /// Writes the source of the generated multi-threaded estimator.
  void generateCppCode(std::ostream& str, qelError*& err) override;

  /// True in analytic-Hessian mode.
  qelBoolean hasAnalyticHessian() const;
  /// The diagonal of a curvature that the last value-and-gradient pass
  /// computed, for no pass of its own: its BHHH matrix when the pass summed
  /// it, else its analytic Hessian; empty when it has neither.
  trVector servedCurvature() const;
  /// The model's derivatives changed (those written in [Derivatives] set
  /// aside): nothing that an evaluation kept is served again, and the next
  /// request takes a pass.
  void forgetEvaluations();
  /// Row id and cause of the item that failed at the point of the last
  /// evaluation (qelBadId and empty when it succeeded).
  unsigned long getFailedRowId() const;
  const qelString& getFailureCause() const;

 private:
  /// A pass with the gradient alone at x, into the probe's gradient, that
  /// leaves the cache and the served derivatives as getProbe does, with
  /// whatever request of the items' scores the likelihood holds; false on
  /// a numerical failure or with err set on an error.
  bool probePass(trVector* x, qelBoolean* success, qelError*& err);
  /// One pass with the gradient alone at x that sums the items' scores
  /// along `directions` (no request where there is none) into products,
  /// alongBoth and summed, and fills `factor` (none where null); *finite:
  /// those sums are. False where the pass failed.
  bool passAlong(trVector* x, const std::vector<trVector>& directions,
                 qelScoresFactor* factor, std::vector<trVector>* products,
                 std::vector<std::vector<qelReal> >* alongBoth,
                 std::vector<qelReal>* summed, bool* finite,
                 qelBoolean* success, qelError*& err);
  /// The products, the sums along both and the slopes of a pass of the
  /// scores along directions are all finite.
  static bool finiteScoresAlong(
      const std::vector<trVector>& products,
      const std::vector<std::vector<qelReal> >& alongBoth,
      const std::vector<qelReal>& slopes);
  /// The pass of getRobustBhhhAlong and getSlopesAlong: the robust
  /// products along the directions, and their slopes where `slopes` is
  /// given.
  bool scoresPass(trVector* x, const std::vector<trVector>& directions,
                  std::vector<trVector>* products,
                  std::vector<std::vector<qelReal> >* alongBoth,
                  std::vector<qelReal>* slopes, qelBoolean* success,
                  qelError*& err);
  /// A gradient with the BHHH matrix and the analytic Hessian of its pass.
  struct Derivatives {
    trVector gradient;
    std::vector<qelVariables> bhhh;
    std::unique_ptr<trHessian> hessian;
    /// The point of its pass, and whether `bhhh` and `hessian` are those
    /// of that point.
    trVector point;
    bool withBhhh = false;
    bool withHessian = false;
  };
  /// What a pass with derivatives sums besides the value and the gradient:
  /// the BHHH matrix, the analytic Hessian (where there is one), the
  /// robust BHHH matrix (with the BHHH matrix). None for a gradient alone.
  struct Sums {
    bool bhhh = false;
    bool hessian = false;
    bool robust = false;
  };
  /// Where the derivatives of the cached point are.
  enum CachedDerivatives { NO_DERIVATIVES, SERVED_DERIVATIVES, SPARE_DERIVATIVES };

  /// Sizes the derivative buffers and sets the compute flags from the
  /// fixed status of every parameter.
  void allocateMemory(qelError*& err);
  /// getFunction, whose pass computes the derivatives as well when
  /// `withDerivatives` is set.
  qelReal value(trVector* x, qelBoolean withDerivatives, qelBoolean* success,
                qelError*& err);
  /// True when the cache holds the point x with the number of draws in use.
  bool cachedAt(const trVector& x) const;
  /// True when the cache holds the point x with its derivatives.
  bool derivativesCachedAt(const trVector& x) const;
  /// Whether a gradient at x, which takes a pass, may be the optimiser's
  /// last and sums the matrices of a value-and-gradient evaluation for the
  /// variance-covariance step (see the definition).
  bool mayBeLastGradient(const trVector& x) const;
  /// One pass over the sample at the point written into the
  /// specification: the value only, or with the derivatives into `into`
  /// (its gradient sized like the point and set to zero by the caller).
  qelReal valuePass(qelBoolean* success, qelError*& err);
  /// What the pass of a value-and-gradient evaluation sums: the BHHH
  /// matrix when every pass sums it, and the analytic Hessian.
  Sums evaluationSums() const;
  /// The robust BHHH matrix goes into `robustBhhh`; the flags of `into`
  /// say what the pass summed (a matrix it did not sum is no longer that
  /// of its point).
  qelReal derivativePass(Derivatives& into, const Sums& sums,
                         qelBoolean* success, qelError*& err);
  /// The value-and-gradient pass at x, already written into the
  /// specification, into the served derivatives, kept as the one-point
  /// cache. Minus the log-likelihood, or qelMaxReal after a numerical
  /// failure.
  qelReal servedPass(const trVector& x, const Sums& sums, qelBoolean* success,
                     qelError*& err);
  /// The checks of a request for the gradient at x into grad; false with
  /// `err` set (or kept) when one fails.
  bool gradientRequestValid(trVector* x, trVector* grad, qelBoolean* success,
                            qelError*& err) const;
  /// The gradient requests once their arguments are checked: the cache's
  /// derivatives at x, else a served pass that sums `sums`.
  qelReal servedGradient(trVector* x, trVector* grad, const Sums& sums,
                         qelBoolean* success, qelError*& err);
  /// Makes the served derivatives hold the analytic Hessian and the BHHH
  /// matrix when `bhhh` is set or every pass sums it: as they are when
  /// they hold them, else by one pass at their point that sums what they
  /// lack and keeps what they hold. `robust` asks that pass for the robust
  /// BHHH matrix too (into `robustBhhh`), which is never kept. False on a
  /// failure.
  bool servedMatrices(bool bhhh, bool robust, qelBoolean* success,
                      qelError*& err);
  /// The upper triangle of `bhhh` into `hessian`, of the same dimension.
  trHessian* copyBhhh(const std::vector<qelVariables>& bhhh,
                      trHessian& hessian, qelBoolean* success,
                      qelError*& err);
  /// Keeps the point and its result as the one-point cache.
  void keep(const trVector& x, qelReal value, qelBoolean success,
            CachedDerivatives derivatives);
  /// The estimator source up to its `main`: includes, thread record,
  /// class `myKestrum` and its members; the likelihood adds the thread
  /// functions after it.
  void writeFrame(std::ostream& out, qelError*& err);

  qelLikelihood* likelihood;
  qelBoolean firstTime;
  std::vector<qelBoolean> computeBetaDerivatives;
  qelVariables betaDerivatives;
  qelBoolean computeMuDerivative;
  qelReal muDerivative;
  std::vector<qelBoolean> computeModelDerivatives;
  qelVariables modelDerivatives;
  std::vector<qelBoolean> computeScaleDerivatives;
  qelVariables scaleDerivatives;
  qelBoolean computeBhhh;
  /// Whether every pass with derivatives sums the BHHH matrix. It does
  /// unless the analytic Hessian is computed for many coefficients
  /// (bhhhOnRequestFrom or more): the optimiser then takes that Hessian,
  /// only the variance-covariance step reads the BHHH matrix, at the
  /// solution, and its sums cost K^2/2 products per observation, as much
  /// as the Hessian's, in every pass; one more pass at the solution costs
  /// less. With few coefficients the sums cost little and that pass more.
  bool bhhhEachPass;
  static constexpr unsigned long bhhhOnRequestFrom = 32;
  /// The gradients alone whose savings pay for the pass that sums the
  /// matrices at the optimiser's end, and the relative change of the value
  /// from the last gradient's under which a gradient may be the last.
  static constexpr unsigned long gradientsAloneForTheEnd = 6;
  static constexpr qelReal lastGradientTolerance = 1e-7;
  /// Those of the last value-and-gradient evaluation, which
  /// getCheapHessian and computeHessian hand out.
  Derivatives served;
  /// Those that a value evaluation computed as well; sized only when
  /// `derivativesWithValue` is set.
  Derivatives spare;
  /// The gradient of the last probe (getProbe, getRobustBhhhAlong), which
  /// no other request reads.
  Derivatives probe;
  /// Set when getFunctionBeforeGradient computes the derivatives with the
  /// value: for a model whose derivatives cost little more than its value,
  /// the value-and-gradient request that follows at an accepted point then
  /// needs no second pass.
  qelBoolean derivativesWithValue;
  /// The last pass of the scores along directions (its slopes always
  /// summed), which the readers of its point along its directions share.
  qelKeptScoresAlong scoresAlongKept;
  /// The directions that the next factor pass takes the scores along too
  /// (foreseeScoresAlong).
  std::vector<trVector> foreseen;
  /// The factor that the next served pass fills too (foreseeScoresFactor).
  qelScoresFactor* foreseenFactor = nullptr;
  /// The robust BHHH matrix of the last getRobustBhhh on a weighted
  /// sample; sized by its first call.
  std::vector<qelVariables> robustBhhh;

  // The one-point cache.
  qelBoolean cacheValid;
  trVector lastPoint;
  unsigned long lastNbrDraws;
  qelReal lastValue;
  qelBoolean lastSuccess;
  CachedDerivatives lastDerivatives;
  unsigned long lastFailedRowId;
  qelString lastFailureCause;

  /// The value of the last value-and-gradient evaluation, once there was
  /// one, and the passes of gradients that summed no matrix: what
  /// mayBeLastGradient reads.
  qelReal gradientValue;
  bool gradientValueKnown;
  unsigned long gradientsAlone;

  std::unique_ptr<qelSecondDerivatives> secondDerivatives;
};

#endif
