#ifndef trSimBasedSimpleBoundsAlgo_h
#define trSimBasedSimpleBoundsAlgo_h

#include "trSimpleBoundsCore.h"

class qelSimBasedOptimizationProblem;

/**
 * The optimiser of a simulated likelihood ("KESMC"): the simple-bounds
 * trust-region iteration of trSimpleBoundsCore, started with few draws
 * (BTRStartDraws) and raising their number by the factor BTRIncreaseDraws
 * whenever the relative projected gradient has come close enough to the
 * tolerance for the current number, up to the user's number of draws.
 * Convergence counts only at the user's number.
 *
 * A growth restores the initial radius, evaluates value and gradient
 * again at the current point with the new draws and starts a fresh model.
 * Every loop head saves the backup of the model specification, then looks
 * at the stop file. Whatever the end, run puts the user's number of draws
 * back in force before it returns, so that the final log-likelihood and the
 * variance-covariance use all the draws.
 */
class trSimBasedSimpleBoundsAlgo : public trSimpleBoundsCore {
 public:
  /// simProblem (borrowed) wraps the problem optimised; a null one is an
  /// error. The start is projected onto the box when outside, with a
  /// warning.
  trSimBasedSimpleBoundsAlgo(qelSimBasedOptimizationProblem* simProblem,
                             const trVector& x0, qelReal radius,
                             qelError*& err);
  virtual ~trSimBasedSimpleBoundsAlgo();

  /// Checks BTRStartDraws (at least 1) and BTRIncreaseDraws (above 1),
  /// then iterates.
  virtual qelString run(qelError*& err);
  /// "Sim. based Trust region algorithm with simple bounds (KRW2000)".
  virtual qelString getName();
  /// The projected-gradient test alone: the stop file is looked at by the
  /// loop head, after the backup.
  virtual qelBoolean stop(qelReal& gmax, qelError*& err);

  /// The count that follows n draws: min(user, max(n + 1, trunc(float(n) *
  /// factor))), the product taken in double of the single-precision values.
  static unsigned long nextNbrOfDraws(unsigned long n, float factor,
                                      unsigned long user);
  /// The log's ratio column: 100 ln(gmax) / ln(tolerance) divided by the
  /// share of the user's draws in use, truncated, within [0, 100]; 0 when
  /// not a number.
  static unsigned int ratioPercent(qelReal gradientProgress,
                                   qelReal drawsProgress);

 protected:
  virtual bool loopContinues(const Settings& s, qelReal& gmax,
                             qelError*& err);
  virtual void beforeLoop(qelError*& err);
  virtual void onIterationStart(qelError*& err);
  virtual void onConvergence();
  /// false: the iteration never changes BTRUsePreconditioner and takes the
  /// model value as the solver gives it.
  virtual bool switchesPreconditionerOff() const;
  /// false: the loop head's warning naming the stop file is the only
  /// message of an interrupted run.
  virtual bool endsInterruptedRun() const;
  virtual const char* logHeader() const;
  virtual void writeLineHead(std::ostream& line, qelReal gmax);
  virtual void writeStatus(std::ostream& line, const qelString& name);

 private:
  /// Value, gradient and a fresh model at the current point with the
  /// draws now in force.
  void evaluateWithNewDraws(qelError*& err);

  qelSimBasedOptimizationProblem* simProblem;
  qelReal initialRadius;
  unsigned long userNbrOfDraws;
  unsigned long algoNbrOfDraws;
  // Draws schedule of the current pass, from the gmax of its loop head.
  qelReal gradientProgress;
  qelReal drawsProgress;
  unsigned int ratio;
};

#endif
