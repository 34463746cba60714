#ifndef qelVanishingCurvature_h
#define qelVanishingCurvature_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The variables of a maximum-likelihood problem along which the
 * log-likelihood has no curvature that its rounding can show: moving
 * variable i by its own size R_i = max(1, |x_i|) changes the function by
 * |H_ii| R_i^2 / 2 at second order, and that is at most the rounding of
 * the function, qelEPSILON max(1, |f|). The coefficients of an empty latent
 * class are such variables (the class enters the likelihood with a
 * probability of 0), and so is a coefficient whose attribute is 0 on every
 * row.
 *
 * Their standard error with the others held, 1 / sqrt(|H_ii|), is then no
 * unit: it is infinite or a multiple of the rounding noise. The
 * variance-covariance step measures such a variable in its own size R_i,
 * and, unless a bound holds it, reports it as not identified and computes
 * the others' matrix without it. A coefficient that the data determine
 * poorly but do determine (a large standard error) keeps its curvature and
 * is not one of these.
 *
 * h: the Hessian of the minimised function (or of the Lagrangian), n x n;
 * x: the point; f: the function's value there. The indices in increasing
 * order.
 */
std::vector<unsigned long> qelVariablesOfVanishingCurvature(
    const qelMyMatrix& h, const trVector& x, qelReal f);

/// The size of a variable that measures it when its curvature vanishes:
/// max(1, |x|).
qelReal qelOwnSize(qelReal x);

#endif
