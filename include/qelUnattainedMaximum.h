#ifndef qelUnattainedMaximum_h
#define qelUnattainedMaximum_h

#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * The variables along which the log-likelihood keeps rising at a point
 * where the optimiser stopped, toward a bound far away or without end: the
 * constant of an alternative that is never chosen, the coefficient of an
 * attribute that predicts the choice perfectly. Their supremum is not
 * attained; the estimate is wherever the optimiser stopped, and its
 * standard errors (classical or robust) measure nothing. The
 * variance-covariance step finds them, without a pass of its own, from
 * what it computed at the point: the diagonal of the BHHH matrix B (the
 * sum of w g g' over the items), the gradient of the Lagrangian l that the
 * active constraints leave, and the unit d_i in which it measures each
 * variable (qelActiveSetAtSolution: its standard error with the others
 * held, 1 / sqrt(H_ii), or its reach when it has no curvature).
 *
 * A candidate variable i (free, and without an upward curvature of its
 * own) is one of them when
 * - the point is a maximum along it as the step measures it: |l_i| d_i is
 *   at most qelOptimalityTolerance (its gradient per standard error);
 * - yet its gradient is at least the spread of its items' scores,
 *   |l_i| >= sqrt(B_ii) > 0: the scores do not cancel, as they do around a
 *   maximum, where the gradient is the optimiser's residual and the
 *   spread about sqrt(H_ii). When every item's score has the same sign
 *   (each row's probability of the never-chosen alternative pushes its
 *   constant down) the gradient exceeds that spread; the curvature, which
 *   falls with the scores but not as their square, then reads far more
 *   than the information that B gives (B_ii and H_ii differ by orders);
 * - and the ascent leads away from 0 (x_i l_i < 0, l the gradient of the
 *   minimised function). A coefficient that enters through its square,
 *   or a spread that enters through symmetric draws, has its maximum at 0
 *   with scores that vanish there in proportion to the coefficient: near
 *   that maximum its gradient may exceed its scores' spread too, but the
 *   ascent leads back to 0.
 *
 * However far the optimiser went, the scores keep their signs and the
 * ratios stay: the constant of a never-chosen alternative is not
 * identified at -16 or at -50. Where the probabilities vanish altogether
 * (at a bound far enough), nothing is left to measure and
 * qelVanishingCurvature says that the function does not change with it.
 *
 * The tests are free of the units: a column multiplied by c multiplies
 * l_i and sqrt(B_ii) by c and divides x_i and d_i by c. A coefficient that
 * the data determine poorly but do determine (a large standard error, B
 * about H) has a gradient far below its scores' spread at a maximum; one
 * held at a bound is no candidate; one along which the log-likelihood
 * curves upward is no candidate, or has scores of 0 (b in b^2 z at
 * b = 0).
 */
class qelUnattainedMaximum {
 public:
  /// units: the unit of each variable; lagrangian: the gradient of the
  /// Lagrangian of the minimised function; bhhh: the diagonal of the BHHH
  /// matrix (empty: none is known, and no variable is found); candidates:
  /// the variables to judge, in increasing order; x: the point.
  qelUnattainedMaximum(const qelVariables& units, const trVector& lagrangian,
                       const trVector& bhhh,
                       const std::vector<unsigned long>& candidates,
                       const trVector& x);

  /// The variables found, in increasing order.
  const std::vector<unsigned long>& variables() const { return found; }

 private:
  std::vector<unsigned long> found;
};

#endif
