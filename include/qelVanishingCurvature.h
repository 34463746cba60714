#ifndef qelVanishingCurvature_h
#define qelVanishingCurvature_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The variables of a maximum-likelihood problem with which the
 * log-likelihood does not change at a point, found by the
 * variance-covariance step: the coefficients of an empty latent class (the
 * class enters the likelihood with a probability of 0), a coefficient of
 * an attribute that is 0 on every row, the probability of such a class.
 *
 * Each variable i has its reach R_i (reach(): its own size or the
 * farthest point of its box), and the rounding of the function is
 * qelEPSILON max(1, |f|).
 * - It has no curvature when moving it anywhere in its reach changes the
 *   function by no more than that rounding at second order:
 *   |H_ii| R_i^2 / 2 <= rounding. Its standard error with the others held,
 *   1 / sqrt(|H_ii|), is then no unit (it is infinite or a multiple of the
 *   rounding noise): the step measures it in its reach instead.
 * - It is not identified when, moreover, the point is a maximum along it,
 *   its gradient per standard error |g_i| / sqrt(|H_ii|) being at most
 *   qelOptimalityTolerance (a variable without curvature is so only when
 *   its gradient is 0 too), and the gradient does not change the function
 *   either: |g_i| R_i + |H_ii| R_i^2 / 2 <= rounding. Unless a bound holds
 *   it, the reports say so and the others get the matrix of the model
 *   without it.
 *
 * Every test is free of the variable's units: a column of the data
 * multiplied by c divides the coefficient, its reach and its standard
 * error by c and multiplies its gradient by c, so that no side changes. A
 * coefficient in small units, whose gradient and curvature are tiny in
 * those units, is thus judged as in any other units, and never at a point
 * that is not a maximum along it (its start, where an optimiser may stop
 * because its gradient is tiny there). A coefficient that the data
 * determine poorly but do determine (a large standard error) keeps its
 * curvature.
 */
class qelVanishingCurvature {
 public:
  /// h: the Hessian of the minimised function (or of the Lagrangian),
  /// n x n; g: its gradient at the point x, of value f; lower, upper: the
  /// bounds.
  qelVanishingCurvature(const qelMyMatrix& h, const trVector& g,
                        const trVector& x, const trVector& lower,
                        const trVector& upper, qelReal f);

  /// The variables without curvature, in increasing order.
  const std::vector<unsigned long>& withoutCurvature() const {
    return flat;
  }
  /// Those of them that are not identified, in increasing order.
  const std::vector<unsigned long>& notIdentified() const { return constant; }

  /// How far variable x can move: the largest of |x| and its distances to
  /// its bounds (an infinite bound gives an infinite reach), at least the
  /// smallest positive number.
  static qelReal reach(qelReal x, qelReal lower, qelReal upper);

 private:
  std::vector<unsigned long> flat;
  std::vector<unsigned long> constant;
};

#endif
