#ifndef qelInvarianceSteps_h
#define qelInvarianceSteps_h

#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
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
 * the moving variables, checked by the value at its end, whose pass gives
 * the gradient and the BHHH matrix of the next: the matrix need only point
 * the way, as the value and the gradient measure the gain. The steps end
 * where the next promises no more than the rounding of the values, so that
 * the one Hessian is taken at the point whose figures are read, the
 * maximum as far as the values can tell it.
 *
 * Called by the variance step (qelVarianceStep::stepBeforeHessian), which
 * decides where the rounds would take these steps; the objective is
 * borrowed.
 */
class qelInvarianceSteps {
 public:
  /// A point of the minimised function: its value, gradient and BHHH
  /// matrix (n x n, the objective's units).
  struct Point {
    trVector x;
    qelReal value = 0.0;
    trVector gradient;
    qelMyMatrix bhhh;
  };

  /// The Newton step of the BHHH matrix at `p` over `free`, its nearly null
  /// directions left out (an eigenvalue of the equilibrated matrix at or
  /// below nullLevel, where every invariance lies and the step has no
  /// length to take): how many were left out, the rise that the step
  /// promises, its length in the units of the matrix's diagonal (about the
  /// standard errors with the others held), and each free variable's
  /// standard error on the directions kept (into `errors`, over `free`).
  /// Nothing is predicted (`valid` false) where a free variable has no
  /// positive BHHH entry.
  struct Prediction {
    bool valid = false;
    unsigned long nullDirections = 0;
    qelReal promised = 0.0;
    qelReal length = 0.0;
    std::vector<qelReal> errors;
  };
  static Prediction predict(const Point& p,
                            const std::vector<unsigned long>& free);
  /// An eigenvalue of the equilibrated BHHH matrix (its diagonal 1) at or
  /// below this is nearly null: the scores along it are within a
  /// ten-thousandth of their length, where a Newton step cannot be taken.
  static constexpr qelReal nullLevel = 1e-8;

  /// What the steps reached: the point (the start where none was taken),
  /// the steps taken and what the next one promises there.
  struct Reached {
    Point point;
    int steps = 0;
    qelReal promised = 0.0;
  };
  /// The steps from `start` over `moving` (the free variables but the
  /// pivots, which stay), each kept a standard error of the BHHH matrix's
  /// inverse inside the box `lower`, `upper` at its end, until the next
  /// promises no more than the rounding of the values
  /// (qelHeldBoundsSearch::valueRounding), a step gains less than Armijo's
  /// rule asks, the matrix over the moving variables is not positive
  /// definite beyond nullLevel, or maximumSteps were taken. False with err
  /// set on an error; a failed evaluation ends the steps where they are.
  /// Each step's pass fills the items' scores' factor at its end too
  /// (qelScoreIdentification::foreseeFactor), which the first round reads
  /// where the steps end.
  static bool take(trFunction* objective,
                   qelScoreIdentification& identification,
                   const Point& start,
                   const std::vector<unsigned long>& moving,
                   const trVector& lower, const trVector& upper,
                   Reached* reached, qelError*& err);
  static constexpr int maximumSteps = 8;
};

#endif
