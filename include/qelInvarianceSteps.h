#ifndef qelInvarianceSteps_h
#define qelInvarianceSteps_h

#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelScoreIdentification;
class trFunction;

/**
 * Steps toward the maximum of the model with one member of each invariance
 * of the items' scores fixed (the pivots), from the BHHH matrix alone: the
 * steps that the variance step takes before its first Hessian of finite
 * differences where its rounds would otherwise take that Hessian twice,
 * once at the optimiser's end and once at the point that their step from it
 * reaches (an optimiser's steps along a combination that no score sees
 * stall its convergence short of that maximum).
 *
 * The invariances are first order: the scores tell them (qelScore-
 * Identification), and the directions that they leave are those of the
 * BHHH matrix with the pivots held, which the scores sum and which no
 * Hessian is needed for. Each step is the Newton step of that matrix over
 * the moving variables, corrected along the steps taken by the changes of
 * the gradient, and checked by the value at its end, whose pass gives the
 * gradient of the next: the matrix need only point the way, as the value
 * and the gradient measure the gain. The steps end where the next promises
 * no more than the rounding of the values, so that the one Hessian is
 * taken at the point whose figures are read, the maximum as far as the
 * values can tell it.
 *
 * Called by the variance step (qelVarianceStep::stepBeforeHessian), which
 * decides where the rounds would take these steps; the objective is
 * borrowed.
 */
class qelInvarianceSteps {
 public:
  /// A point of the minimised function: its value and gradient. The BHHH
  /// matrix (n x n, the objective's units) is the start's throughout, and
  /// every reader takes it as an argument of its own.
  struct Point {
    trVector x;
    qelReal value = 0.0;
    trVector gradient;
  };

  /// The directions over `free` along which the BHHH matrix `bhhh` is
  /// nearly null (an eigenvalue of the matrix equilibrated to a diagonal of
  /// 1 at or below nullLevel, where every invariance lies and a Newton step
  /// has no length to take), each over `free` in the units of the columns
  /// of scores (the roots of the diagonal), of length 1, into `nulls`.
  /// False where a free variable has no positive BHHH entry.
  static bool nearlyNull(const qelMyMatrix& bhhh,
                         const std::vector<unsigned long>& free,
                         std::vector<qelVariables>* nulls);
  /// An eigenvalue of the equilibrated BHHH matrix at or below this is
  /// nearly null: the scores along it are within a ten-thousandth of their
  /// length, where a Newton step cannot be taken.
  static constexpr qelReal nullLevel = 1e-8;

  /// The Newton step over `moving` of `matrix` (moving x moving, the
  /// variables' units), from the gradient at `p`: where the step goes, the
  /// rise it promises, its length in the units of the diagonal of the BHHH
  /// matrix `bhhh` (about the standard errors with the others held), and
  /// each moving variable's standard error under `matrix` (over `moving`).
  /// Not `valid` where `matrix` is not positive definite beyond nullLevel.
  struct Step {
    bool valid = false;
    trVector to;
    qelReal promised = 0.0;
    qelReal length = 0.0;
    std::vector<qelReal> errors;
  };
  static Step newtonStep(const Point& p, const qelMyMatrix& bhhh,
                         const std::vector<unsigned long>& moving,
                         const qelMyMatrix& matrix);
  /// Each moving variable of `x` lies beyond the reach of its bounds, a
  /// tenth of its standard error `errors` (over `moving`) inside them
  /// (qelActiveGapTolerance): the held bounds' search would hold none.
  static bool insideBox(const trVector& x,
                        const std::vector<unsigned long>& moving,
                        const std::vector<qelReal>& errors,
                        const trVector& lower, const trVector& upper);
  /// The BHHH matrix `bhhh` over `moving`.
  static qelMyMatrix over(const qelMyMatrix& bhhh,
                          const std::vector<unsigned long>& moving);

  /// What the steps reached: the point (the start where none was taken),
  /// the steps taken and what the next one promises there.
  struct Reached {
    Point point;
    int steps = 0;
    qelReal promised = 0.0;
  };
  /// The steps from `start`, whose BHHH matrix is `bhhh`, over `moving`
  /// (the free variables but the pivots, which stay), each kept beyond the
  /// reach of the box (insideBox) `lower`, `upper` at its end, until the next promises no more than the
  /// rounding of the values (qelHeldBoundsSearch::valueRounding), a step
  /// gains less than Armijo's rule asks, the matrix is not positive
  /// definite beyond nullLevel, or maximumSteps were taken. The pass at the
  /// end of the step that is likely the last fills the items' scores'
  /// factor there too (qelScoreIdentification::foreseeFactor), which the
  /// first round reads. False with err set on an error; a failed
  /// evaluation ends the steps where they are.
  static bool take(trFunction* objective,
                   qelScoreIdentification& identification, const Point& start,
                   const qelMyMatrix& bhhh,
                   const std::vector<unsigned long>& moving,
                   const trVector& lower, const trVector& upper,
                   Reached* reached, qelError*& err);
  static constexpr int maximumSteps = 8;
};

#endif
