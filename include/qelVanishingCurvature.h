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
 * an attribute that is 0 on every row, the nest coefficient of a nest of
 * one alternative, a constant added to every utility.
 *
 * Each variable i has its reach R_i (reach(): its own size or the
 * farthest point of its box), and the rounding of the function is
 * rho = qelEPSILON max(1, |f|) (rounding()).
 * - Its scores are rounding when the BHHH matrix is given and
 *   sqrt(B_ii) R_i <= rho: sqrt(B_ii) is the spread of the gradient over
 *   the items, and times the reach the spread of the first-order change
 *   of the function as the variable crosses it. The items' scores along
 *   a variable that the function does not see are what is left of terms
 *   that cancel.
 * - The Hessian that measured its curvature has a floor. Any Hessian (or
 *   the BHHH matrix in its place) carries the rounding of the function: a
 *   curvature that changes the function by no more than rho over the
 *   reach, |H_ii| R_i^2 / 2 <= rho, is none. Where the scores are rounding
 *   (and not all exactly 0, which leaves the derivatives exact), the
 *   Hessian carries theirs as well:
 *   - an analytic one: each item's score is what is left of terms of some
 *     size t, about qelEPSILON t, and its curvature term rounds to about
 *     qelEPSILON t^2, that is s^2 / qelEPSILON, where a curvature of its
 *     own would be of order t^2, s^2 / qelEPSILON^2; the floor is
 *     B_ii / qelEPSILON^(3/2), between the two (a constant added to every
 *     utility, whose column is not 1);
 *   - finite differences of the gradient carry the gradient's rounding
 *     divided by their step h_i (trFinDiffHessian::step): the
 *     gradient may be a sum of roundings, rho / R_i, and the difference of
 *     two over h_i at most 2 rho / (R_i h_i). It is that when, moreover,
 *     the gradient moved over the step by at least a tenth of its own
 *     size, as a gradient that is nothing but rounding does (its roundings
 *     at x and at x + h are unrelated); a gradient of the function, however
 *     small (the coefficient of a class whose probability is 1e-14),
 *     changes smoothly over so short a step, and its curvature stands.
 *   A variable whose scores are all 0 but whose curvature is real (b in
 *   b^2 z at b = 0) keeps it.
 * - It has no curvature when |H_ii| is at most that floor. Its standard
 *   error with the others held, 1 / sqrt(|H_ii|), is then no unit (it is
 *   infinite or a multiple of the rounding noise): the step measures it
 *   in its reach instead.
 * - It is not identified when, moreover, the function does not change
 *   with it to first order: its scores are rounding, or its gradient
 *   changes the function by no more than rho over the reach,
 *   |g_i| R_i <= rho (a gradient of that size is rounding, whatever its
 *   ratio to a curvature that is none). Unless a bound holds it, the
 *   reports say so and the others get the matrix of the model without it.
 *
 * Every test is free of the variable's units: a column of the data
 * multiplied by c divides the coefficient, its reach and its standard
 * error by c and multiplies its gradient and the square roots of its
 * curvature and of its BHHH entry by c, so that no side changes (a finite
 * difference step follows the coefficient's size once it exceeds its
 * scale). A coefficient in small units, whose gradient and curvature are
 * tiny in those units, is thus judged as in any other units, and never at
 * a point where the function changes with it (its start, where an
 * optimiser may stop because its gradient is tiny there). A coefficient
 * that the data determine poorly but do determine (a large standard error)
 * keeps its curvature.
 */
class qelVanishingCurvature {
 public:
  /// h: the Hessian of the minimised function (or of the Lagrangian),
  /// n x n; g: its gradient at the point x, of value f; lower, upper: the
  /// bounds; bhhh: the diagonal of the BHHH matrix at x (the sum of w g g'
  /// over the items), empty when it was not computed; finiteDifferences:
  /// h comes from finite differences of the gradient, taken in the scales
  /// given (trFinDiffHessian; empty: every scale 1).
  qelVanishingCurvature(const qelMyMatrix& h, const trVector& g,
                        const trVector& x, const trVector& lower,
                        const trVector& upper, qelReal f,
                        const trVector& bhhh = trVector(),
                        bool finiteDifferences = false,
                        const trVector& scales = trVector());

  /// The variables without curvature, in increasing order.
  const std::vector<unsigned long>& withoutCurvature() const {
    return flat;
  }
  /// Those of them that are not identified, in increasing order.
  const std::vector<unsigned long>& notIdentified() const { return constant; }
  /// The variables whose scores are rounding and whose finite-difference
  /// curvature lies within what two gradients of rounding give, but whose
  /// gradient moved by less than a tenth of its size over the step: a
  /// curvature of the function, or the rounding of a gradient that the
  /// step hardly changes. Neither list holds them; in increasing order.
  const std::vector<unsigned long>& undecided() const { return open; }

  /// How far variable x can move: the largest of |x| and its distances to
  /// its bounds (an infinite bound gives an infinite reach), at least the
  /// smallest positive number.
  static qelReal reach(qelReal x, qelReal lower, qelReal upper);
  /// The rounding of a function of value f: qelEPSILON max(1, |f|), or
  /// qelEPSILON when f is not finite.
  static qelReal rounding(qelReal f);
  /// The variance step measures a variable of curvature `curvature` (the
  /// size of its diagonal entry of the Hessian) in its reach `reach`, not
  /// in its standard error with the others held, 1 / sqrt(curvature),
  /// where that standard error lies beyond a finite reach or the
  /// curvature gives none: within its reach the function does not tell
  /// where the variable lies.
  static bool measuredInReach(qelReal curvature, qelReal reach);

 private:
  std::vector<unsigned long> flat;
  std::vector<unsigned long> constant;
  std::vector<unsigned long> open;
};

#endif
