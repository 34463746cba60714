#ifndef qelConstraintMiss_h
#define qelConstraintMiss_h

#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * What a constraint's miss at an optimiser's final point makes of the
 * estimates, in terms that neither the units of the data nor a factor
 * multiplying the constraint change. The run driver judges every
 * optimiser's point by it.
 *
 * Each coefficient is measured in its standard error with the others held,
 * d_i = 1 / sqrt(|H_ii|), H the Hessian of the Lagrangian at the point (the
 * units of the variance-covariance step). With a the gradient of the
 * constraint there, its side moves by sigma = sqrt(sum_i (a_i d_i)^2) when
 * the point moves by one such standard error across it, so that:
 * - the miss in standard errors is m = miss / sigma;
 * - the push of the constraint is |lambda| sigma, lambda its Lagrange
 *   multiplier: the log-likelihood that one standard error across it buys;
 * - the log-likelihood that the miss buys is about |lambda| miss + m^2 / 2:
 *   the multiplier's first order, and the second order of a log-likelihood
 *   that curves by 1 per standard error squared, all that a constraint the
 *   maximum does not press against leaves.
 *
 * A column of the data multiplied by c divides its coefficient and the
 * coefficient's standard error by c and multiplies a_i by c; a constraint
 * multiplied by K multiplies a, the miss and sigma by K and divides lambda
 * by K: neither changes m, the push or the log-likelihood.
 *
 * A coefficient with which the log-likelihood does not change (H_ii = 0)
 * has an infinite unit: a miss through it costs no standard error, and is
 * judged by its multiplier alone. A miss that no unit can move
 * (sigma = 0, the gradient of the constraint vanishing at the point) is
 * infinitely many standard errors.
 */
class qelConstraintMiss {
 public:
  /// gradient: the constraint's gradient at the point; miss: how far its
  /// value is from meeting it (0 when it is met), in its own units;
  /// multiplier: its Lagrange multiplier; units: the d_i, one per
  /// variable.
  qelConstraintMiss(const trVector& gradient, qelReal miss,
                    qelReal multiplier, const qelVariables& units);

  qelReal inStandardErrors() const { return standardErrors; }
  qelReal push() const { return pushPerStandardError; }
  /// Infinite when the measure is not a number.
  qelReal logLikelihood() const { return gain; }
  /// The gain is at most qelMissTolerance.
  bool isMet() const;

 private:
  qelReal standardErrors;
  qelReal pushPerStandardError;
  qelReal gain;
};

/// The largest log-likelihood that a constraint's miss may buy at a point
/// that meets it (qelConstraintMiss): what a point a tenth of a standard
/// error from the maximum loses (0.1^2 / 2), the accuracy to which the
/// optimality test takes a point for the maximum
/// (qelOptimalityTolerance). A constraint that the maximum does not press
/// against may thus be missed by a tenth of a standard error, one that
/// presses by 5 per standard error by a thousandth. The optimisers leave
/// well-scaled problems a few millionths of a standard error or less, whose
/// miss buys 3e-5 of log-likelihood at most.
const qelReal qelMissTolerance = 0.005;

#endif
