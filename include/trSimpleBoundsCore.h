#ifndef trSimpleBoundsCore_h
#define trSimpleBoundsCore_h

#include <memory>
#include <sstream>
#include <vector>

#include "qelError.h"
#include "qelImportance.h"
#include "qelTypes.h"
#include "trBounds.h"
#include "trHessian.h"
#include "trMatrixVector.h"
#include "trNonLinearAlgo.h"
#include "trPrecond.h"
#include "trSecantUpdate.h"
#include "trVector.h"

class trFunction;

/**
 * The iteration that the simple-bounds trust-region optimisers share: the
 * objective is minimised inside the box of the problem's bounds. Each
 * iteration finds the generalized Cauchy point along minus the gradient,
 * improves it by preconditioned conjugate gradients on the variables still
 * free there, accepts or rejects the candidate by the ratio of actual to
 * predicted decrease, updates the radius and, after an accepted step,
 * refreshes the model matrix (exact Hessian, cheap BHHH Hessian, or a BFGS
 * or SR1 secant matrix). One log line is written per iteration.
 *
 * The variants ("KES" trSimpleBoundsAlgo, "KESSG" qelSingularTrustRegion,
 * "KESMC" trSimBasedSimpleBoundsAlgo) differ only through the protected
 * hooks below; none of them repeats the loop.
 *
 * Ends: convergence of the relative projected gradient (which stores the
 * bound multipliers of the point in the problem), the iteration limit, a
 * radius below its minimum, or the stop file, which ends the iterations at
 * the last accepted point with "Iterations interrupted by the user", no
 * multipliers and termStatus 0.
 */
class trSimpleBoundsCore : public trNonLinearAlgo {
 public:
  virtual ~trSimpleBoundsCore();

  virtual qelString run(qelError*& err);
  virtual unsigned long nbrIter();
  virtual trVector getSolution(qelError*& err);
  virtual qelReal getValueSolution(qelError*& err);
  virtual trVector getLowerBoundsLambda();
  virtual trVector getUpperBoundsLambda();
  /// Replaces the point from which the next run starts; no check.
  virtual void defineStartingPoint(const trVector& x0);

  /// 0 until a run reaches an end (and after the stop file), then 1 for
  /// the iteration limit, 2 for convergence, 3 for a too small radius.
  int getTermStatus() const;

  /// Whether to leave the loop: the stop file, an error of the projection,
  /// or the relative projected gradient below BTRTolerance (written into
  /// gmax).
  virtual qelBoolean stop(qelReal& gmax, qelError*& err);
  /// The relative projected gradient at the current point (checkOpt on the
  /// box's componentwise projected gradient, trBounds::getProjectedGradient),
  /// written into gmax: qelTRUE when it is below BTRTolerance (and when the
  /// projection fails, with err set and reported).
  qelBoolean projectedGradientTest(qelReal& gmax, qelError*& err);
  /// The model matrix at currentX: the objective's exact or cheap Hessian,
  /// or the secant matrix, built at the first call and updated from the
  /// step and the gradients afterwards. Null on failure (err set) and after
  /// an interruption of a finite-difference Hessian by the stop file (err
  /// empty, the run then ends as interrupted).
  trMatrixVector* computeHessian(trVector& previousX,
                                 trVector& previousGradient,
                                 trVector& currentX,
                                 trVector& currentGradient, qelError*& err);
  /// Relative optimality test: gmax = max_i max(1, |x_i|) |g_i| /
  /// max(|f|, BTRTypf) and qelTRUE when BTRTolerance > gmax. BTRTypf enters
  /// with its sign: the log-likelihood at the start that the run driver
  /// stores there is negative and leaves |f| alone. A term that is not a
  /// number makes gmax NaN and the answer qelFALSE.
  qelBoolean checkOpt(const trVector& x, const trVector& g, qelReal& gmax,
                      qelError*& err);
  /// Ratio of the actual to the predicted change, both shifted by
  /// 10 eps max(1, |f|); 1 when both shifted changes are below 10 eps.
  static qelReal computeRhoK(qelReal f, qelReal fCandidate,
                             qelReal modelChange);

 protected:
  /// messageSource names the variant's source file in every message. With
  /// err already set (a variant's own argument was unusable) it is
  /// reported and nothing is built.
  trSimpleBoundsCore(const char* messageSource, qelNonLinearProblem* problem,
                     const trVector& x0, qelReal radius, qelError*& err);

  /// The settings of one run, read once when it starts.
  struct Settings {
    qelReal eta1;
    qelReal eta2;
    qelReal gamma2;
    qelReal increase;
    unsigned long maxIter;
    qelReal minRadius;
    trVector lower;
    trVector upper;
  };

  // ---- Hooks of the variants ----
  /// The loop head, before every iteration: true to make one more. By
  /// default the stop test (an error there is left in err and ends the
  /// run), the iteration limit and the minimum radius.
  virtual bool loopContinues(const Settings& s, qelReal& gmax,
                             qelError*& err);
  /// At the start of an iteration, once the first fields of its line are
  /// written and before the Cauchy point.
  virtual void onIterationStart(qelError*& err);
  /// Once the header is out, before the first loop head.
  virtual void beforeLoop(qelError*& err);
  /// After the value and gradient at the start have been evaluated.
  virtual void onStart();
  /// After every new model matrix (the first one and after each accepted
  /// step).
  virtual void onNewModelMatrix(qelError*& err);
  /// The model matrix reduced to the free variables; owned by the model.
  virtual trMatrixVector* reduceModel(
      const std::vector<trBounds::qelActivityStatus>& activity,
      qelError*& err);
  /// After a conjugate-gradient step, with the step over all variables
  /// (zero where not free), before the candidate is evaluated.
  virtual void onSubspaceStep(const trVector& fullStep, qelError*& err);
  /// On the convergence end, after its message.
  virtual void onConvergence();
  /// Whether a conjugate-gradient step whose model value vanishes
  /// (|value| <= qelEPSILON) while BTRUsePreconditioner is on switches the
  /// setting off until the run ends and is rejected (model value qelMaxReal).
  /// true by default.
  virtual bool switchesPreconditionerOff() const;
  /// Whether an interruption by the stop file ends like the other ends,
  /// with a line end on standard output and its text at the general level.
  /// true by default.
  virtual bool endsInterruptedRun() const;
  /// The header of the iteration log.
  virtual const char* logHeader() const;
  /// The first fields of an iteration's line.
  virtual void writeLineHead(std::ostream& line, qelReal gmax);
  /// The conjugate-gradient status field of an iteration's line.
  virtual void writeStatus(std::ostream& line, const qelString& name);

  /// The dumps "Solution = " and "gk=" at the detailed level.
  void reportSolutionAndGradient() const;

  /// One message from this optimiser, naming its source file.
  void message(qelImportance::type level, const qelString& text,
               long line) const;

  // Member names: modelHessian is the matrix the iterations use, borrowed
  // from objectiveHessian (exact or cheap Hessian, owned) or secantUpdate
  // (BFGS or SR1, owned).
  int termStatus;
  trFunction* objective;
  std::unique_ptr<trBounds> bounds;
  trVector solution;
  qelReal functionValue;
  trVector gradient;
  qelReal radius;
  trMatrixVector* modelHessian;
  std::unique_ptr<trHessian> objectiveHessian;
  std::unique_ptr<trSecantUpdate> secantUpdate;
  std::unique_ptr<trPrecond> preconditioner;
  trVector oldSolution;
  trVector oldGradient;
  qelBoolean initSecantUpdate;
  trVector lowerBoundsLambda;
  trVector upperBoundsLambda;
  std::unique_ptr<std::stringstream> iterLog;
  qelBoolean exactHessian;
  unsigned long iterNumber;
  // Set when the stop file ended the iterations or a finite-difference
  // Hessian.
  bool interrupted;

 private:
  struct Trial;

  qelString fail(qelError*& err) const;
  bool startRun(qelError*& err);
  void iterate(const Settings& s, qelReal& gmax, qelError*& err);
  void subspaceStep(const Settings& s,
                    const std::vector<trBounds::qelActivityStatus>& activity,
                    const trVector& freeGradient, Trial& trial,
                    qelError*& err);
  void cauchyCandidate(const trVector& cauchyPoint, qelReal cauchyValue,
                       const trVector& onBounds, Trial& trial,
                       qelError*& err);
  void decide(const Settings& s, const Trial& trial, unsigned long nFree,
              qelError*& err);
  void endIteration();
  qelString finish(const Settings& s, qelError*& err);
  void endOfLoop(const char* text);
  void storeMultipliers(qelError*& err);
  trMatrixVector* refreshModel(qelError*& err);
  bool hessianInterrupted(qelBoolean success);

  const char* messageSource;
  // The last iteration that made a conjugate-gradient step used the
  // reduced matrix's own preconditioner (" P" in the log).
  bool preconditionedStep;
  // BTRUsePreconditioner switched off by a vanishing model value: the
  // value to put back when the run ends.
  bool preconditionerSwitchedOff;
  long preconditionerSetting;
};

#endif
