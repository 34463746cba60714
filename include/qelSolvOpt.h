#ifndef qelSolvOpt_h
#define qelSolvOpt_h

#include "mysolvopt.h"
#include "qelError.h"
#include "qelTypes.h"
#include "trNonLinearAlgo.h"
#include "trVector.h"

/**
 * The SolvOpt optimiser seen by the run driver: one call of the minimiser
 * `solvopt` on the problem, through the four plain callbacks below, from
 * the defined starting point. The problem is borrowed.
 *
 * `run` answers "SolvOpt: Normal termination." or, for a run that ended
 * on a limit or a warning (codes -8, -9, -11 to -14), the minimiser's text
 * of its code; the problem's Lagrange multipliers are then computed at the
 * solution, unless it misses a constraint (unmetConstraint), which the
 * run driver then refuses. A failure of the minimiser (codes -1, -3 to -7)
 * is an error at the point it reached (failedAtItsPoint); any error met
 * by the callbacks is an error that ends the run.
 */
class qelSolvOpt : public trNonLinearAlgo {
 public:
  /// Kinds of constraint among which the largest residual is sought.
  enum qelMaxConstraintType {
    qelNonLinEq = 0,
    qelLinEq = 1,
    qelNonLinIneq = 2,
    qelLinIneq = 3,
    qelUpperBound = 4,
    qelLowerBound = 5
  };

  explicit qelSolvOpt(qelNonLinearProblem* p);
  virtual ~qelSolvOpt();

  virtual qelString run(qelError*& err);
  /// 0: the minimiser's iterations are not counted here.
  virtual unsigned long nbrIter();
  virtual trVector getSolution(qelError*& err);
  /// The objective evaluated again at the solution.
  virtual qelReal getValueSolution(qelError*& err);
  /// Not available: a warning and an empty vector.
  virtual trVector getLowerBoundsLambda();
  virtual trVector getUpperBoundsLambda();
  virtual void defineStartingPoint(const trVector& x0);
  virtual qelString getName();

  /// Replaces the problem; the solution is resized to its variables.
  void setProblem(qelNonLinearProblem* p);
  qelNonLinearProblem* getProblem();
  trVector getStartingPoint();

 private:
  trVector startingPoint;
  trVector solution;
};

/// The options vector handed to the minimiser; every run starts it again
/// from solvoptInitialOptions before it sets entries 1 to 4.
extern double solvopt_options[solvoptOptionCount];

// The callbacks of the minimiser. They evaluate the problem installed by
// solvoptInstallProblem; a numerical failure becomes the value qelMaxReal
// (or an output array left as it was), any other error is kept, after
// which every callback answers qelMaxReal or leaves its array untouched.
double ObjectFunctionValue(double* x);
void ObjectFunctionGradient(double* x, double* g);
/// The largest constraint residual at x (0 when every constraint holds),
/// recording the constraint that attains it for GradMaxResConstr.
double MaxResidual(double* x);
/// Gradient of the residual recorded by the last MaxResidual call (zeros
/// when that point was feasible).
void GradMaxResConstr(double* x, double* g);

/// Makes p the problem of the callbacks and clears their state (the
/// recorded constraint, the bounds, a kept error).
void solvoptInstallProblem(qelNonLinearProblem* p);
/// Clears the problem of the callbacks and hands over the error they kept,
/// null when there is none.
qelError* solvoptReleaseProblem();

#endif
