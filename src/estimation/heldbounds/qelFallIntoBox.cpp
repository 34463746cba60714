// The bounds that the values of the log-likelihood hold, where the
// gradient at the point neither pushes nor pulls and the function falls
// into the box by what the quadratic of the point does not explain. Called
// by the active set finder (qelActiveSetFinder) once per round, for the
// variables that no other rule decides.

#include "qelFallIntoBox.h"

#include <algorithm>
#include <cmath>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelOptimalityTolerances.h"
#include "qelProbeAlongVariable.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"

using qelVarCovarErrors::reportError;

bool qelFallIntoBox::unexplained(qelReal d, qelReal q, qelReal rounding) {
  if (!std::isfinite(d) || !(d > rounding)) return false;
  if (!std::isfinite(q)) return false;
  return d > quadraticFactor * q || quadraticFactor * d < q;
}

int qelFallIntoBox::sideOn(qelReal x, qelReal lower, qelReal upper,
                           qelReal sigma) {
  if (!(upper > lower) || !(sigma > 0.0) || !std::isfinite(sigma)) return 0;
  const auto on = [&](qelReal bound) {
    return qelActiveSetAtSolution::withinReach(x, bound) &&
           std::fabs(x - bound) <= qelActiveGapTolerance * sigma;
  };
  const bool onLower = on(lower);
  const bool onUpper = on(upper);
  if (onLower && onUpper) return (x - lower <= upper - x) ? -1 : 1;
  if (onLower) return -1;
  if (onUpper) return 1;
  return 0;
}

namespace {

// f at x with variable i at `to`, into *value; false where the evaluation
// fails (an error stays in err).
bool valueAt(trFunction& f, const trVector& x, unsigned long i, qelReal to,
             qelReal* value, qelError*& err) {
  trVector moved = x;
  moved[i] = to;
  qelBoolean success = qelTRUE;
  *value = f.getFunction(&moved, &success, err);
  return err == NULL && success && std::isfinite(*value);
}

}  // namespace

bool qelFallIntoBox::find(const Point& p,
                          const std::vector<unsigned long>& candidates,
                          std::vector<Held>* held, qelError*& err) {
  held->clear();
  if (p.objective == nullptr || p.x == nullptr || p.gradient == nullptr ||
      p.hessian == nullptr || p.lower == nullptr || p.upper == nullptr ||
      p.units == nullptr) {
    return true;
  }
  const trVector& x = *p.x;
  const qelReal rounding =
      qelProbeAlongVariable::rounding * std::max(1.0, std::fabs(p.value));
  for (unsigned long i : candidates) {
    if (i >= x.size() || i >= p.hessian->nRows || i >= p.units->size()) {
      continue;
    }
    const qelReal h = p.hessian->rowPtr[i][i];
    const qelReal sigma = (*p.units)[i];
    const qelReal l = (*p.lower)[i];
    const qelReal u = (*p.upper)[i];
    if (!(h > 0.0) || !std::isfinite(h)) continue;
    const int side = sideOn(x[i], l, u, sigma);
    if (side == 0) continue;
    const qelReal g = (*p.gradient)[i];
    // The gradient decides a bound that it pushes against or pulls from.
    if (!(std::fabs(g * sigma) <= qelActivePushTolerance)) continue;
    const qelReal bound = side > 0 ? u : l;
    const qelReal inward = -static_cast<qelReal>(side);
    if (!(std::fabs(u - l) >= firstStep * sigma)) continue;
    // The quadratic of the point, centred at x_i.
    const auto quadratic = [&](qelReal z) {
      const qelReal dz = z - x[i];
      return g * dz + 0.5 * h * dz * dz;
    };
    qelReal atBound = p.value;
    if (bound != x[i] && !valueAt(*p.objective, x, i, bound, &atBound, err)) {
      if (err != NULL) return reportError(err);
      continue;
    }
    bool falls = true;
    Held found;
    for (const qelReal fraction : {firstStep, secondStep}) {
      const qelReal to = bound + inward * fraction * sigma;
      qelReal there = 0.0;
      if (!valueAt(*p.objective, x, i, to, &there, err)) {
        if (err != NULL) return reportError(err);
        falls = false;
        break;
      }
      const qelReal d = there - atBound;
      const qelReal q = quadratic(to) - quadratic(bound);
      if (fraction == firstStep) {
        found.step = fraction * sigma;
        found.rise = d;
        found.modelled = q;
      }
      if (!unexplained(d, q, rounding)) {
        falls = false;
        break;
      }
    }
    if (!falls) continue;
    found.variable = i;
    found.side = side;
    DEBUG_MESSAGE("Variable " << i << ", on its "
                              << (side > 0 ? "upper" : "lower")
                              << " bound: the log-likelihood falls by "
                              << found.rise << " at " << found.step
                              << " into the box, where the curvature at the "
                                 "point gives "
                              << found.modelled << ": the bound holds it");
    held->push_back(found);
  }
  std::sort(held->begin(), held->end(), [](const Held& a, const Held& b) {
    return a.variable < b.variable;
  });
  return true;
}
