#ifndef qelNotMaximumAdvice_h
#define qelNotMaximumAdvice_h

#include <vector>

#include "qelEstimationResult.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

class qelModelSpec;

/**
 * What the run driver says on the screen and in the log when an optimiser
 * ended at a point that is not a maximum of the log-likelihood (the
 * gradient along the free directions, per standard error, above the
 * optimality tolerance, or directions along which the log-likelihood
 * curves upward): the point, the measure, that the reports show the point
 * with standard errors taken there, and what to do for the cause at hand.
 * The reports say it in their own diagnostic (qelEstimationResult).
 *
 * Derivatives written in [Derivatives] that disagree with the
 * log-likelihood come first (qelEstimationResult::
 * withWrittenDerivativesFirst): the optimiser took its steps with them.
 * Then the causes, first match: a point named higher, by the search from
 * the point or by a reading of it (start again from that point, with the
 * .res); the optimiser said that it stopped at its
 * iteration limit (raise the setting, or start again from the .res that
 * the run wrote); a stopping tolerance of the optimiser differs from its
 * default (each such setting, its value and its default); the gradient is
 * largest along a coefficient whose standard error is far above its size,
 * in whose units every gradient test of the optimisers is met early (scale
 * its data where the data alone size its terms; where coefficients size
 * one, start them elsewhere or bound them; nothing of it where it
 * multiplies no data: termSizeOf decides); where a bound is active at the
 * point or near it, another optimiser first, those that take the bounds as constraints
 * before the simple-bounds ones (which can stop short of a maximum beside
 * a bound whatever their tolerance), then another start and a tighter
 * tolerance; otherwise another start, a tighter tolerance where the
 * optimiser has one to tighten, or another optimiser.
 */
class qelNotMaximumAdvice {
 public:
  /// One setting of the optimiser's stopping rule, as the parameters file
  /// writes it.
  struct Setting {
    qelString key;
    qelString value;
    qelString byDefault;
  };

  /// The files that the advice names.
  struct Files {
    qelString parameters;
    qelString model;
    qelString result;
    /// The run's own files (qelFileNames); err set where the .res has no
    /// name.
    static Files ofRun(qelError*& err);
  };

  /// The coefficient along which the gradient per standard error is
  /// largest: its name, its value and its standard error with the others
  /// held.
  struct Steepest {
    qelString name;
    qelReal value = 0.0;
    qelReal standardError = 1.0;
  };

  /// What the run can tell of why an optimiser crawled to its iteration
  /// limit, which the advice then names before the limit itself.
  struct SlowSteps {
    /// The steps take the BHHH matrix (a simple-bounds optimiser with
    /// BTRExactHessian = 0), and the `items` items (whose scores are the
    /// `itemsOwn`, "people's") are no more than the `parameters`
    /// estimated: their scores, which sum to zero at a maximum, leave it
    /// a rank of at most items - 1 there.
    bool bhhhRankShort = false;
    unsigned long items = 0;
    unsigned long parameters = 0;
    qelString itemsOwn;
    /// gevAutomaticScalingOfLinearUtility = 1 would act (it is 0, and the
    /// utilities are all linear), and the estimated coefficients'
    /// standard errors with the others held, `smallest` to `largest`, lie
    /// farScales or more apart: their columns' scales differ by orders
    /// of magnitude.
    bool scalesApart = false;
    Steepest smallest;
    Steepest largest;
  };
  /// Standard errors this many times apart make the advice to scale.
  static constexpr qelReal farScales = 1e3;
  SlowSteps slowSteps;
  /// The words that name the standard errors that the reports withhold
  /// (qelEstimationResult::figureOf), where they are others than those of
  /// the variables taken out along an upward curvature
  /// (qelEstimationResult::unavailableWords); empty where they are those.
  qelString unavailable;

  /// The stopping settings of the optimiser that gevAlgo names ("CFSQP",
  /// "DONLP2", "SOLVOPT", the simple-bounds "KES", "KESSG", "KESMC" and
  /// "BTRA") as they are now; empty for another name.
  static qelNotMaximumAdvice forAlgorithm(const qelString& gevAlgo);

  /// The warning for the final point of `result`, ended by the optimiser
  /// named `optimiser`; `steepest`, when given, names the coefficient of
  /// the largest gradient.
  qelString warning(const qelString& optimiser,
                    const qelEstimationResult& result, const Files& files,
                    const Steepest* steepest = nullptr) const;

  /// A standard error above this many times the coefficient's size
  /// (at least 1) makes the advice to scale its data, or to move the
  /// coefficients that make its terms small.
  static constexpr qelReal farFromItsSize = 1e3;

  /// What gives the terms of a coefficient their size in the utilities,
  /// and so what mends a standard error far above it.
  struct TermSize {
    enum class Through {
      /// Every term is linear in it with a factor of the row only: a
      /// column of [Utilities] (a random coefficient's location and spread
      /// alike), or a product or quotient of it and data in a generalized
      /// utility. The data as the rows hold them size it: scale them.
      Data,
      /// A term of it moves with coefficients: with others (`B * X ^ P`,
      /// `B * exp( G * X )`, `B * G * X`, a Box-Cox factor), or with its
      /// own value alone (`exp( B ) * X`, `B ^ 2 * X`). Scaling the data
      /// does not set its size; moving those coefficients does.
      Coefficients,
      /// It stands in no term (a nest's or a group's parameter, a class
      /// probability): it multiplies no data.
      Nothing
    };
    /// A coefficient that sizes the term beside the one asked of.
    struct Other {
      qelString name;
      qelReal value = 0.0;
      bool fixed = false;
    };
    Through through = Through::Nothing;
    /// For Coefficients: the first such term, as the formula writes it,
    /// and the user id of the alternative whose utility holds it.
    qelString term;
    unsigned long alternative = 0;
    /// For Coefficients: the coefficients beside it that size its terms,
    /// in the order of their ids; empty where its own value alone does.
    std::vector<Other> others;
  };
  /// What sizes the terms of the coefficient called `name` in the
  /// utilities of `spec`, once the model is indexed: the one place that
  /// tells a term small through its data from one small through
  /// coefficients. Nothing for a name that is no coefficient of [Beta].
  /// Values are those of the last estimate.
  static TermSize termSizeOf(qelModelSpec& spec, const qelString& name);

  /// Those of `tolerances` whose value differs from their default.
  std::vector<Setting> changedTolerances() const;

  /// A bound on which a coefficient lies.
  struct ActiveBound {
    unsigned long index;
    bool upper;
    qelReal bound;
  };
  /// The bounds on which x lies, to the rounding of their values, in the
  /// coefficients' order. A bound that the point only nears, however
  /// small the gap in standard errors (a standard error of 30,000 puts
  /// many bounds within a tenth of one), does not stop an optimiser.
  static std::vector<ActiveBound> activeBounds(const trVector& x,
                                               const trVector& lower,
                                               const trVector& upper);
  /// Whether a bound may stop the optimiser at x: x lies on one, or a
  /// reading along a flat direction of the variance step met one
  /// (readingMetBound).
  static bool isBoundActive(const trVector& x, const trVector& lower,
                                  const trVector& upper,
                                  bool readingMetBound);

  /// Section of the optimiser's settings in the parameters file ("cfsqp").
  qelString section;
  /// Its iteration-limit setting; the key is empty when the limit is not
  /// a setting (DONLP2), whose value is then fixedIterationLimit.
  Setting iterationLimit;
  unsigned long fixedIterationLimit = 0;
  /// The tolerances of its stopping test.
  std::vector<Setting> tolerances;
  /// Whether the advice may say to tighten them (a relative gradient test
  /// that a tighter value makes go on).
  bool tolerancesTighten = false;
  /// The gevAlgo values of the other optimisers that take its problem.
  std::vector<qelString> otherOptimisers;

  /// Start again from the point that the words name (the search's end,
  /// or the point where a reading measured the rise), with the .res, the
  /// starting values of `names` set to those of that point: whatever else
  /// the run could advise, a start from a higher point leads higher.
  static qelString namedPointAdvice(const qelString& names,
                                    const Files& files);

 private:
  qelString advice(const qelEstimationResult& result, const Files& files,
                   const Steepest* steepest) const;
  /// ", or try another optimiser (gevAlgo = ...)", naming the others that
  /// take the model; empty where there are none.
  qelString otherOptimiserText() const;
  qelString limitAdvice(const Files& files) const;
  /// Where the point is no maximum along a combination of variables each
  /// flat alone (qelEstimationResult::upwardFlatAlone), with a point named
  /// along it: start again from that point.
  static qelString flatAloneAdvice(const qelEstimationResult& result,
                                   const Files& files);
  /// The advice of slowSteps, sentences ending in "."; empty when it has
  /// none.
  qelString slowStepsAdvice(const Files& files) const;
  qelString toleranceAdvice(const std::vector<Setting>& changed,
                            const Files& files) const;
  /// The first sentence of the advice for a coefficient whose standard
  /// error is far above its size.
  static qelString steepestText(const Steepest& steepest);
  qelString scaleAdvice(const Steepest& steepest) const;
  /// Where coefficients make its terms small: name them and what to do.
  qelString smallTermAdvice(const Steepest& steepest, const TermSize& size,
                            const Files& files) const;
  qelString otherStartAdvice(const Files& files) const;
  qelString boundAdvice(const qelEstimationResult& result,
                        const Files& files) const;
  /// "set a tighter T (now V) in the section [S] of P" where the
  /// tolerances may be tightened; empty otherwise.
  qelString tighterText(const Files& files) const;
};

#endif
