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
 * and on linear equalities: the restarts of the search that judges a point
 * (qelRiseSearch), for a model whose only constraints are its box and
 * linear equalities. Their first curvature is the Hessian at the point
 * judged, made positive (each eigenvalue by its size, those within a
 * floor raised to it, in the variables' units), so that a start near that
 * point goes back to it in a few steps, and one along a direction that
 * curves upward there goes up it; each step is updated by BFGS.
 *
 * A step is taken over the variables that no bound holds (one on a bound
 * that the step over the others pushes out of the box stays there, the
 * equalities taken with the gradient), in the directions
 * that the equalities leave free, no longer than a length in units that
 * doubles after a step taken whole, cut at the first bound it meets and
 * halved until the value falls enough (values alone); where no halving
 * falls, the curvature starts again from the units' own. The steps end where
 * the projected gradient per unit is within `gradientTolerance`, where a
 * step gains less than `gainTolerance`, where the point comes back within
 * `nearUnits` of `near` no lower than `nearValue` allows, where (after a
 * step) four times the fall that the quadratic model still promises, or
 * the fall of the steps left at the pace of the last one taken whole (from
 * the `paceAfter`th step on),
 * would not take the value below `nearValue` by more than `stopMargin`
 * (the steps would not rise above the point), where a step taken whole
 * gains less than `stopMargin` within it of `nearValue`, or at the
 * iteration limit.
 *
 * Where the function's passes keep a curvature of their own at each point
 * (the BHHH matrix of a likelihood, positive at any point), the first
 * `stepsWithCurvatureThere` steps take that one, with the floor added, in
 * place of the BFGS update, and the later ones update it: the steps from a
 * start far from the point go as a BHHH optimiser's go, and close in on a
 * maximum faster than its constant part a step.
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
    /// The function at x, and its gradient unless `gradient` is null;
    /// false where it cannot be evaluated there.
    std::function<bool(const trVector& x, qelReal* value, trVector* gradient)>
        evaluate;
    /// The curvature at the point of the last evaluation with a gradient
    /// (n x n, row-major), where its pass kept one (the BHHH matrix of a
    /// likelihood): each step then takes it, its floor added, in place of
    /// the update. None: BFGS.
    std::function<bool(std::vector<qelReal>* curvature)> curvatureThere;
    /// The function and its gradient at the start, where the caller has
    /// them already (an empty gradient: the start is evaluated).
    qelReal startValue = 0.0;
    trVector startGradient;
  };

  struct Limits {
    unsigned long iterations = 30;
    qelReal gradientTolerance = 1e-3;
    qelReal gainTolerance = 0.0;
    /// Where the steps come back within `nearUnits` of `near`, with
    /// a value no lower than nearValue, they end (empty: never).
    trVector near;
    qelReal nearValue = 0.0;
    /// How far below `nearValue` the steps must be able to go not to end.
    qelReal stopMargin = 0.0;
    /// Whether coming back beside `near` ends them (false: only where they
    /// cannot go below `nearValue`).
    bool endBeside = true;
  };

  enum class How { Converged, Returned, Short, Limit, Failed };
  struct Result {
    trVector point;
    qelReal value = 0.0;
    unsigned long iterations = 0;
    How how = How::Failed;
  };

  /// The steps from `start` (in the box, on the equalities).
  static Result run(const Problem& problem, const trVector& start,
                    const Limits& limits);

  /// The floor of the first curvature's eigenvalues, in the units.
  static constexpr qelReal curvatureFloor = 1e-2;
  /// How near `near` the steps end, in units of the variables.
  static constexpr qelReal nearUnits = 2.0;
  /// The longest first step, in units of the variables.
  static constexpr qelReal initialLongest = 10.0;
  /// The steps that take the curvature kept there; the later ones update
  /// the last of them by BFGS, which goes on where the BHHH matrix's own
  /// steps would close in on the maximum only by a constant part.
  static constexpr unsigned long stepsWithCurvatureThere = 2;
  /// The steps taken before the pace of the last one may end them: the
  /// first from a start far from the point go no farther than their cap
  /// and gain little beside what follows.
  static constexpr unsigned long paceAfter = 3;
};

#endif
