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
 * Two kinds of candidates along which the point is not a maximum (its
 * gradient beyond the tolerance in its unit), whose ascent leads away from
 * 0, are handed to the caller, whose one evaluation decides:
 * - one without curvature within rounding over its reach (`flat`, unit
 *   its reach): the function is linear along it; lower nearer 0
 *   (qelProbeAlongVariable::toward), it rose to the point and keeps
 *   rising (flatAway(); an attribute that separates the choices, where
 *   every probability it moves rounds to 0 or 1 and the curvature to 0,
 *   with no bound to the reach);
 * - one whose scores push one way (|l_i| >= sqrt(B_ii)) and spread far
 *   less than its curvature says, B_ii d_i^2 <= narrowScores: the items
 *   are predicted better than their probabilities say, as where an
 *   attribute separates the choices and the optimiser stopped at a point
 *   along it (at a maximum B_ii and H_ii are about equal); higher twice
 *   as far from 0 (qelProbeAlongVariable::farther), the log-likelihood
 *   keeps rising along it (steepAway()).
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
  /// the variables to judge, in increasing order; x: the point; flat:
  /// the candidates without curvature (unit their reach), in increasing
  /// order.
  /// `scoresTell` false where the items are no more than the variables
  /// (one person's panel): each variable's scores then sum to a gradient
  /// as large as their spread at any point, a maximum included, and tell
  /// nothing; only the `flat` candidates are read.
  qelUnattainedMaximum(const qelVariables& units, const trVector& lagrangian,
                       const trVector& bhhh,
                       const std::vector<unsigned long>& candidates,
                       const trVector& x,
                       const std::vector<unsigned long>& flat,
                       bool scoresTell = true);

  /// The variables found, in increasing order.
  const std::vector<unsigned long>& variables() const { return found; }
  /// The candidates for a probe toward 0, and for one farther from 0, in
  /// increasing order (see the class).
  const std::vector<unsigned long>& flatAway() const { return flatAwayFrom; }
  const std::vector<unsigned long>& steepAway() const {
    return steepAwayFrom;
  }

  /// The scores spread far less than the curvature says when B_ii d_i^2
  /// is at most this (about 1 at a maximum).
  static constexpr qelReal narrowScores = 0.1;

 private:
  std::vector<unsigned long> found;
  std::vector<unsigned long> flatAwayFrom;
  std::vector<unsigned long> steepAwayFrom;
};

#endif
