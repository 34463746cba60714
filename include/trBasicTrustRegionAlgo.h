#ifndef trBasicTrustRegionAlgo_h
#define trBasicTrustRegionAlgo_h

#include <memory>

#include "qelError.h"
#include "qelTypes.h"
#include "trBFGS.h"
#include "trFunction.h"
#include "trHessian.h"
#include "trMatrixVector.h"
#include "trNonLinearAlgo.h"
#include "trPrecond.h"
#include "trVector.h"

class qelNonLinearProblem;

/**
 * The unconstrained trust-region optimiser ("BTRA"): minimises one
 * objective over all its variables, ignoring the bounds and constraints of
 * the problem. Each iteration solves the trust-region subproblem by
 * truncated conjugate gradients (trTointSteihaug), evaluates the objective
 * at the candidate, accepts or rejects it by the ratio of actual to
 * predicted change and adapts the radius. The model matrix is the exact
 * Hessian when the objective offers one and BTRExactHessian is set (decided
 * at construction), else a BFGS matrix created by run. The iterations end
 * on a relative-gradient test, after BTRMaxIter iterations, or once the
 * radius has fallen below BTRMinTRRadius: no step that short changes the
 * point or its log-likelihood by more than their rounding.
 *
 * run writes one line per iteration on standard output (the pieces of
 * trBasicTrustRegionLog); its header goes through the message channel.
 *
 * The run driver builds it from the estimation problem, gives it the
 * starting point, runs it and deletes it through trNonLinearAlgo. The
 * problem and the objective are borrowed; the optimiser owns its exact
 * Hessian, its BFGS matrix and its preconditioner.
 */
class trBasicTrustRegionAlgo : public trNonLinearAlgo {
 public:
  /// Takes the objective from the problem and the radius from
  /// BTRInitRadius. A null problem or objective sets err; the object is
  /// then only to be destroyed.
  trBasicTrustRegionAlgo(qelNonLinearProblem* problem, qelError*& err);
  /// Minimises f from x0 with the given initial radius; no problem.
  trBasicTrustRegionAlgo(trFunction* f, const trVector& x0, qelReal radius,
                         qelError*& err);
  virtual ~trBasicTrustRegionAlgo();
  trBasicTrustRegionAlgo(const trBasicTrustRegionAlgo&) = delete;
  trBasicTrustRegionAlgo& operator=(const trBasicTrustRegionAlgo&) = delete;

  /// "Convergence reached...", "Maximum number of iterations reached",
  /// "Radius of the trust region is too small", or "UNKNOWN" with the
  /// error left in err.
  virtual qelString run(qelError*& err);
  virtual unsigned long nbrIter();
  /// A copy of the current point.
  virtual trVector getSolution(qelError*& err);
  /// The objective evaluated anew at the current point.
  virtual qelReal getValueSolution(qelError*& err);
  /// Not computed: a warning and zeros.
  virtual trVector getLowerBoundsLambda();
  virtual trVector getUpperBoundsLambda();
  /// Copies x0 into the current point; nothing else changes.
  virtual void defineStartingPoint(const trVector& x0);
  /// "BTRA".
  virtual qelString getName();

  /// Always 0: how a run ended is told by the text run returns.
  int getTermStatus() const;

  /// The relative-gradient test at the current point: true when
  /// max_i |g_i| max(1, |x_i|) / max(|f|, BTRTypf) is below BTRTolerance.
  /// Writes that maximum as the first field of the log line. A term that
  /// is not a number makes the maximum not a number and the test fail.
  qelBoolean stop(qelError*& err);

  /// The acceptance test of a step: the model predicts a decrease and the
  /// ratio is at least eta1. A NaN ratio, or a zero model value (whatever
  /// the change of f), is a rejection.
  static bool isAccepted(qelReal modelValue, qelReal ratio, qelReal eta1);

 private:
  /// The settings read once at the start of a run.
  struct RunSettings {
    qelReal eta1;
    qelReal eta2;
    qelReal gamma2;
    qelReal increase;
    long maxIter;
    qelReal minRadius;
  };

  /// Creates the exact Hessian, of the objective's dimension, when the
  /// objective offers one and BTRExactHessian is set.
  void createExactHessian(qelError*& err);
  /// Value, gradient and, in exact-Hessian mode, Hessian at the starting
  /// point; in BFGS mode with BTRInitQuasiNewtonWithTrueHessian set, the
  /// starting Hessian into startHessian. False when the run must end.
  bool startUp(qelBoolean* success, std::unique_ptr<trHessian>& startHessian,
               qelError*& err);
  /// A new BFGS matrix, from startHessian or from the identity.
  bool createQuasiNewton(std::unique_ptr<trHessian>& startHessian,
                         qelError*& err);
  /// Replaces the preconditioner by a new one for the current matrix.
  bool choosePreconditioner(qelError*& err);
  /// One iteration from the current point; false when the run must end.
  bool iterate(const RunSettings& settings, qelBoolean* success,
               trVector& candidate, trVector& candidateGradient,
               trVector& oldGradient, qelError*& err);
  /// After an accepted step: the exact Hessian at the new point or the
  /// BFGS update with the step's pair, then a new preconditioner.
  bool refreshModel(const trVector& step, const trVector& oldGradient,
                    qelBoolean* success, qelError*& err);
  /// Stores a new error of the optimiser's own and reports it.
  void fail(qelError* newError, qelError*& err);

  trFunction* objective;
  int termStatus;
  trVector solution;
  qelReal functionValue;
  trVector gradient;
  qelReal radius;
  // The matrix of the quadratic model: trueHessian or quasiNewton.
  trMatrixVector* hessian;
  std::unique_ptr<trHessian> trueHessian;
  std::unique_ptr<trBFGS> quasiNewton;
  std::unique_ptr<trPrecond> preconditioner;
  int iterCount;
};

#endif
