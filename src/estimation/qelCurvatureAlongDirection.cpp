// The curvature of a function along a direction by differences of its
// gradient, for the variance-covariance step of the maximum-likelihood
// problem (qelMaxLikeProblem::invertOver).

#include "qelCurvatureAlongDirection.h"

#include <algorithm>
#include <cmath>

namespace {

// The gradient at x + t d into g; false when the evaluation failed or an
// entry is not finite.
bool gradientAt(const qelCurvatureAlongDirection::Gradient& gradient,
                const trVector& x, const trVector& d, qelReal t, trVector* g,
                qelError*& err) {
  trVector at(x);
  for (unsigned long i = 0; i < at.size(); ++i) at[i] += t * d[i];
  g->assign(x.size(), 0.0);
  if (!gradient(at, g, err) || err != NULL) return false;
  if (g->size() < x.size()) return false;
  for (unsigned long i = 0; i < x.size(); ++i) {
    if (!std::isfinite((*g)[i])) return false;
  }
  return true;
}

// One difference of the gradients: the action sum_k w_k g_k / (2 t) and
// its curvature d . action.
qelReal difference(const trVector& d, const trVector* const* g,
                   const qelReal* w, int terms, qelReal t, trVector* action) {
  action->assign(d.size(), 0.0);
  qelReal c = 0.0;
  for (unsigned long i = 0; i < d.size(); ++i) {
    qelReal sum = 0.0;
    for (int k = 0; k < terms; ++k) sum += w[k] * (*g[k])[i];
    (*action)[i] = sum / (2.0 * t);
    c += d[i] * (*action)[i];
  }
  return c;
}

// The rounding of the gradients that a difference takes, over its step:
// each entry known to eps of its size.
qelReal representationOf(const trVector& d, const trVector* const* g,
                         const qelReal* w, int terms, qelReal t) {
  qelReal sum = 0.0;
  for (unsigned long i = 0; i < d.size(); ++i) {
    qelReal size = 0.0;
    for (int k = 0; k < terms; ++k) size += std::fabs(w[k] * (*g[k])[i]);
    sum += std::fabs(d[i]) * size;
  }
  return qelEPSILON * sum / (2.0 * t);
}

}  // namespace

void qelCurvatureAlongDirection::Reading::setCurvatures(qelReal atStep,
                                                        qelReal twice,
                                                        qelReal shortStep) {
  curvature = atStep;
  atTwice = twice;
  atShort = shortStep;
  const qelReal f = shortFraction;
  // What the short step would read with the truncation that the two longer
  // ones show (of the order of the step squared) and no rounding.
  const qelReal expected =
      atStep - (twice - atStep) * (1.0 - f * f) / 3.0;
  const qelReal departure = std::fabs(shortStep - expected) * f;
  rounding = std::isfinite(departure) ? std::max(representation, departure)
                                      : departure;
}

bool qelCurvatureAlongDirection::Reading::determined() const {
  if (!measured) return false;
  const qelReal size = std::fabs(curvature);
  return size > determinedTo * rounding &&
         std::fabs(curvature - atTwice) <= agreement * size;
}

bool qelCurvatureAlongDirection::Reading::curvesUpward() const {
  if (!measured) return false;
  const qelReal beyond = determinedTo * rounding;
  return curvature < -beyond && atTwice < -beyond;
}

qelReal qelCurvatureAlongDirection::Reading::openTo() const {
  return std::max(std::max(std::fabs(curvature), std::fabs(atTwice)),
                  determinedTo * rounding);
}

qelReal qelCurvatureAlongDirection::roomAlong(const trVector& x,
                                              const trVector& d,
                                              const trVector& lower,
                                              const trVector& upper,
                                              qelReal sign, qelReal longest) {
  qelReal t = longest;
  for (unsigned long i = 0; i < x.size() && i < d.size(); ++i) {
    const qelReal move = sign * d[i];
    if (move > 0.0) {
      const qelReal room = upper[i] - x[i];
      if (!(room > 0.0)) return 0.0;
      t = std::min(t, room / move);
    } else if (move < 0.0) {
      const qelReal room = x[i] - lower[i];
      if (!(room > 0.0)) return 0.0;
      t = std::min(t, room / -move);
    }
  }
  return t;
}

qelCurvatureAlongDirection::Reading qelCurvatureAlongDirection::measure(
    const Gradient& gradient, const trVector& x, const trVector& d,
    const trVector& lower, const trVector& upper, qelError*& err) {
  Reading reading;
  const unsigned long n = x.size();
  if (d.size() != n || lower.size() != n || upper.size() != n) return reading;
  // Central differences need twice the longer step on both sides; those on
  // one side twice as much on that side alone.
  const qelReal room = 2.0 * longerStep;
  const qelReal forward = roomAlong(x, d, lower, upper, 1.0, room);
  const qelReal backward = roomAlong(x, d, lower, upper, -1.0, room);
  const qelReal central = std::min(forward, backward) / longerStep;
  const qelReal oneSide = std::max(forward, backward) / (2.0 * longerStep);
  const qelReal fullStep = 1.0;
  reading.oneSided = central < fullStep && oneSide > central;
  const qelReal t = std::min(fullStep, reading.oneSided ? oneSide : central);
  if (!(t > 0.0)) return reading;
  reading.step = t;
  // The steps of the three readings.
  const qelReal steps[3] = {t, longerStep * t, shortFraction * t};
  qelReal curvatures[3] = {0.0, 0.0, 0.0};
  trVector* actions[3] = {&reading.action, &reading.actionAtTwice,
                          &reading.actionAtShort};
  const auto failed = [&]() {
    for (trVector* a : actions) a->clear();
    return reading;
  };
  if (reading.oneSided) {
    const qelReal sign = (forward >= backward) ? 1.0 : -1.0;
    trVector g0;
    if (!gradientAt(gradient, x, d, 0.0, &g0, err)) return failed();
    const qelReal w[3] = {-3.0, 4.0, -1.0};
    for (int s = 0; s < 3; ++s) {
      trVector g1;
      trVector g2;
      if (!gradientAt(gradient, x, d, sign * steps[s], &g1, err) ||
          !gradientAt(gradient, x, d, 2.0 * sign * steps[s], &g2, err)) {
        return failed();
      }
      const trVector* g[3] = {&g0, &g1, &g2};
      // Over the signed step h: -3 g(x) + 4 g(x + h d) - g(x + 2 h d) is
      // 2 h H d to the third order, whichever the sign of h.
      curvatures[s] = difference(d, g, w, 3, sign * steps[s], actions[s]);
      if (s == 0) reading.representation = representationOf(d, g, w, 3, steps[s]);
    }
  } else {
    const qelReal w[2] = {1.0, -1.0};
    for (int s = 0; s < 3; ++s) {
      trVector gForward;
      trVector gBackward;
      if (!gradientAt(gradient, x, d, steps[s], &gForward, err) ||
          !gradientAt(gradient, x, d, -steps[s], &gBackward, err)) {
        return failed();
      }
      const trVector* g[2] = {&gForward, &gBackward};
      curvatures[s] = difference(d, g, w, 2, steps[s], actions[s]);
      if (s == 0) reading.representation = representationOf(d, g, w, 2, steps[s]);
    }
  }
  for (const qelReal c : curvatures) {
    if (!std::isfinite(c)) return failed();
  }
  reading.setCurvatures(curvatures[0], curvatures[1], curvatures[2]);
  reading.measured = true;
  return reading;
}
