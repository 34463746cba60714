// The curvature of a function along a direction by central differences of
// its gradient, for the variance-covariance step of the maximum-likelihood
// problem (qelMaxLikeProblem::invertOver).

#include "qelCurvatureAlongDirection.h"

#include <algorithm>
#include <cmath>

namespace {

// d . (g(x + t d) - g(x - t d)) / (2 t), with the difference of the two
// gradients over 2 t into action; false when an evaluation failed.
bool centralDifference(const qelCurvatureAlongDirection::Gradient& gradient,
                       const trVector& x, const trVector& d, qelReal t,
                       qelReal* curvature, trVector* action, qelError*& err) {
  const unsigned long n = x.size();
  trVector forward(x);
  trVector backward(x);
  for (unsigned long i = 0; i < n; ++i) {
    forward[i] += t * d[i];
    backward[i] -= t * d[i];
  }
  trVector gForward(n, 0.0);
  trVector gBackward(n, 0.0);
  if (!gradient(forward, &gForward, err) || err != NULL) return false;
  if (!gradient(backward, &gBackward, err) || err != NULL) return false;
  qelReal c = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal difference = (gForward[i] - gBackward[i]) / (2.0 * t);
    if (!std::isfinite(difference)) return false;
    c += d[i] * difference;
    (*action)[i] = difference;
  }
  *curvature = c;
  return std::isfinite(c);
}

}  // namespace

bool qelCurvatureAlongDirection::Reading::determined() const {
  if (!measured) return false;
  const qelReal size = std::fabs(curvature);
  return size > determinedTo * rounding &&
         std::fabs(curvature - atTwice) <= agreement * size;
}

qelReal qelCurvatureAlongDirection::Reading::openTo() const {
  return std::max(std::max(std::fabs(curvature), std::fabs(atTwice)),
                  determinedTo * rounding);
}

qelReal qelCurvatureAlongDirection::longestStep(const trVector& x,
                                                const trVector& d,
                                                const trVector& lower,
                                                const trVector& upper,
                                                qelReal longest) {
  qelReal t = longest;
  for (unsigned long i = 0; i < x.size() && i < d.size(); ++i) {
    const qelReal move = std::fabs(d[i]);
    if (!(move > 0.0)) continue;
    // Both signs are taken: the nearer bound limits the step.
    const qelReal room = std::min(x[i] - lower[i], upper[i] - x[i]);
    if (!(room > 0.0)) return 0.0;
    t = std::min(t, room / move);
  }
  return t;
}

qelCurvatureAlongDirection::Reading qelCurvatureAlongDirection::measure(
    const Gradient& gradient, const trVector& x, const trVector& d,
    const trVector& lower, const trVector& upper, qelReal gradientRounding,
    qelError*& err) {
  Reading reading;
  if (d.size() != x.size() || lower.size() != x.size() ||
      upper.size() != x.size()) {
    return reading;
  }
  const qelReal longer = longestStep(x, d, lower, upper, longerStep);
  if (!(longer > 0.0)) return reading;
  reading.step = longer / 2.0;
  reading.rounding = gradientRounding / reading.step;
  reading.action.assign(x.size(), 0.0);
  reading.actionAtTwice.assign(x.size(), 0.0);
  if (!centralDifference(gradient, x, d, reading.step, &reading.curvature,
                         &reading.action, err) ||
      !centralDifference(gradient, x, d, longer, &reading.atTwice,
                         &reading.actionAtTwice, err)) {
    reading.action.clear();
    reading.actionAtTwice.clear();
    return reading;
  }
  reading.measured = true;
  return reading;
}
