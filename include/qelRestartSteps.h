#ifndef qelRestartSteps_h
#define qelRestartSteps_h

#include <functional>
#include <utility>
#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * Quasi-Newton steps that minimise a function from a start within a box
 * and on linear equalities, to their own end: the restarts of the search
 * that judges a point (qelRiseSearch), for a model whose only constraints
 * are its box and linear equalities. From the point judged (its value and
 * gradient given), their first curvature is the Hessian there, made
 * positive (each eigenvalue by its size, those within a floor raised to
 * it, in the variables' units), so that its own steps polish it; from a
 * start of their own, the curvature that the function's pass keeps there
 * (below), as an estimation from that start would take it, so that a
 * start across the box goes where its own slopes lead rather than back to
 * the point; without one, the Hessian made positive again. Each step is
 * updated by BFGS.
 *
 * A step is taken over the variables that no bound holds (one on a bound
 * that the step over the others pushes out of the box stays there, the
 * equalities taken with the gradient), in the directions that the
 * equalities leave free, no longer than a length in units that doubles
 * after a step taken whole, cut at the first bound it meets and halved
 * until the value falls enough (values alone); where no halving falls, the
 * curvature starts again from the units' own, once. The steps end where
 * the projected gradient per unit is within `gradientTolerance`, where a
 * step taken whole and not cut to the longest length gains no more than
 * `gainTolerance`, where the last `stallSteps` steps together gain no more
 * than `stallTolerance`, where no step falls from the units' own curvature
 * either, or at the iteration limit: however high the start, they go as
 * far as they lead.
 *
 * Their passes ask for what the steps read. Where the function's passes can
 * keep a curvature of their own at a point (the BHHH matrix of a
 * likelihood, positive at any point), the first `stepsWithCurvatureThere`
 * steps take that one, with the floor added, in place of the BFGS update,
 * and the later ones update it: the steps from a start far from the point
 * go as a BHHH optimiser's go, and close in on a minimum faster than its
 * constant part a step. That pass (`evaluateWithCurvature`) is asked for
 * only at the points whose curvature the next step takes; every other
 * point is read by a probe (`evaluate`): its value alone where a step is
 * halved, with its gradient where a step is taken.
 *
 * The run driver's search calls it; it keeps no state between runs.
 */
class qelRestartSteps {
 public:
  struct Problem {
    trVector lower;
    trVector upper;
    /// The variables that may move, in increasing order.
    std::vector<unsigned long> free;
    /// a.x = b, each met at the start.
    std::vector<std::pair<trVector, qelReal> > equalities;
    /// Each variable's unit, positive and finite.
    trVector units;
    /// The Hessian of the function at the point judged (n x n, any
    /// signs); empty: the units' own curvature.
    qelMyMatrix curvature;
    /// The function at x, and its gradient unless `gradient` is null: a
    /// probe that computes nothing else; false where it cannot be
    /// evaluated there.
    std::function<bool(const trVector& x, qelReal* value, trVector* gradient)>
        evaluate;
    /// The function, its gradient and the curvature that its pass keeps at
    /// x (n x n, row-major: the BHHH matrix of a likelihood), in one pass;
    /// false where it cannot, or keeps none. None: BFGS from the first
    /// curvature on.
    std::function<bool(const trVector& x, qelReal* value, trVector* gradient,
                       std::vector<qelReal>* curvature)>
        evaluateWithCurvature;
    /// The function and its gradient at the start, where the caller has
    /// them already (an empty gradient: the start is evaluated).
    qelReal startValue = 0.0;
    trVector startGradient;
  };

  struct Limits {
    unsigned long iterations = 30;
    qelReal gradientTolerance = 1e-3;
    qelReal gainTolerance = 0.0;
    /// The steps end, converged as far as the values can tell, where the
    /// last stallSteps of them together gain no more than this (the
    /// values' rounding); 0: never.
    qelReal stallTolerance = 0.0;
  };

  enum class How { Converged, Limit, Failed };
  struct Result {
    trVector point;
    qelReal value = 0.0;
    unsigned long iterations = 0;
    How how = How::Failed;
    /// The passes that the steps asked for with the pass's curvature.
    unsigned long curvaturePasses = 0;
  };

  /// The steps from `start` (in the box, on the equalities).
  static Result run(const Problem& problem, const trVector& start,
                    const Limits& limits);

  /// How many steps the stall test reads.
  static constexpr unsigned long stallSteps = 10;
  /// The floor of the first curvature's eigenvalues, in the units.
  static constexpr qelReal curvatureFloor = 1e-2;
  /// The longest first step, in units of the variables.
  static constexpr qelReal initialLongest = 10.0;
  /// The steps that take the curvature kept there; the later ones update
  /// the last of them by BFGS, which goes on where the BHHH matrix's own
  /// steps would close in on the minimum only by a constant part.
  static constexpr unsigned long stepsWithCurvatureThere = 2;
};

#endif
