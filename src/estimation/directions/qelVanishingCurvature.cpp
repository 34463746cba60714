// The variables with which the log-likelihood does not change at a point,
// for the variance-covariance step.

#include "qelVanishingCurvature.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trFinDiffHessian.h"

namespace {

// a r^2 / 2 <= b for a, b >= 0, compared so that no product overflows.
bool withinOverReach(qelReal a, qelReal r, qelReal b) {
  return !(a > 0.0) || r <= std::sqrt(2.0 * b / a);
}

}  // namespace

qelReal qelVanishingCurvature::reach(qelReal x, qelReal lower, qelReal upper) {
  qelReal r = std::fabs(x);
  if (upper - x > r) r = upper - x;
  if (x - lower > r) r = x - lower;
  if (std::isnan(r)) r = std::numeric_limits<qelReal>::infinity();
  return (r > 0.0) ? r : std::numeric_limits<qelReal>::min();
}

qelReal qelVanishingCurvature::rounding(qelReal f) {
  return qelEPSILON *
         ((std::isfinite(f) && std::fabs(f) > 1.0) ? std::fabs(f) : 1.0);
}

bool qelVanishingCurvature::measuredInReach(qelReal curvature, qelReal reach) {
  return std::isfinite(reach) &&
         (!(curvature >= qelMinReal) || curvature * reach * reach < 1.0);
}

qelVanishingCurvature::qelVanishingCurvature(
    const qelMyMatrix& h, const trVector& g, const trVector& x,
    const trVector& lower, const trVector& upper, qelReal f,
    const trVector& bhhh, bool finiteDifferences, const trVector& scales) {
  const qelReal rho = rounding(f);
  const unsigned long n = std::min<unsigned long>(
      std::min(h.nRows, h.nCols),
      std::min(std::min(g.size(), x.size()),
               std::min(lower.size(), upper.size())));
  const bool withBhhh = bhhh.size() >= n;
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal curvature = std::fabs(h.rowPtr[i][i]);
    if (!std::isfinite(curvature)) continue;
    const qelReal r = reach(x[i], lower[i], upper[i]);
    // The items' scores along it, and whether they are rounding: the
    // spread of the gradient times the reach within rho.
    const qelReal scores = withBhhh ? std::fabs(bhhh[i]) : -1.0;
    const bool roundingScores =
        scores >= 0.0 && std::isfinite(scores) &&
        !(std::sqrt(scores) > rho / r);
    const qelReal slope = std::fabs(g[i]);
    bool withoutCurvature = withinOverReach(curvature, r, rho);
    if (!withoutCurvature && roundingScores &&
        (finiteDifferences || scores > 0.0)) {
      if (finiteDifferences) {
        // The change of the gradient over the step: rounding when it is
        // within two gradients of rounding rho / r each, and the gradient
        // moved by at least a tenth of its own size, as a gradient that is
        // nothing but rounding does (a gradient of the function, however
        // small, changes smoothly over so short a step).
        const qelReal change =
            curvature *
            trFinDiffHessian::step(x[i], (i < scales.size()) ? scales[i] : 1.0);
        const bool withinRounding = change * r <= 2.0 * rho;
        withoutCurvature = withinRounding && !(10.0 * change < slope);
        // The gradient's rounding at x and at x + h need not be
        // unrelated: its change over the step then says nothing.
        if (withinRounding && !withoutCurvature) open.push_back(i);
      } else {
        // Each item's score is what is left of terms of some size t,
        // about qelEPSILON t; its curvature term rounds to about
        // qelEPSILON t^2, which is s^2 / qelEPSILON, whereas a curvature of
        // its own is of order t^2, s^2 / qelEPSILON^2. Between the two.
        withoutCurvature = curvature <= scores / (qelEPSILON * qelSQRT_EPSILON);
      }
    }
    if (!withoutCurvature) continue;
    flat.push_back(i);
    // slope r <= rho, compared so that an infinite reach gives false.
    const bool noGradient = std::isfinite(slope) && !(slope > rho / r);
    if (roundingScores || noGradient) constant.push_back(i);
  }
}
