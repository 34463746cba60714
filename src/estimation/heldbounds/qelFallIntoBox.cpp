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
#include "qelHeldModelStep.h"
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
  // As the selection of the active bounds tells a point on its bound.
  const bool onLower =
      qelActiveSetAtSolution::onBound(x - lower, x, lower, sigma);
  const bool onUpper =
      qelActiveSetAtSolution::onBound(upper - x, x, upper, sigma);
  if (onLower && onUpper) return (x - lower <= upper - x) ? -1 : 1;
  if (onLower) return -1;
  if (onUpper) return 1;
  return 0;
}

namespace {

// f at x, into *value; false where the evaluation fails (an error stays in
// err).
bool valueAt(trFunction& f, trVector x, qelReal* value, qelError*& err) {
  qelBoolean success = qelTRUE;
  *value = f.getFunction(&x, &success, err);
  return err == NULL && success && std::isfinite(*value);
}

}  // namespace

bool qelFallIntoBox::readsFall(const Point& p, unsigned long i, int side,
                               qelReal rounding, Held* found,
                               qelError*& err) {
  const trVector& x = *p.x;
  const unsigned long n = x.size();
  const qelReal h = p.hessian->rowPtr[i][i];
  const qelReal sigma = (*p.units)[i];
  const qelReal g = (*p.gradient)[i];
  const qelReal bound = side > 0 ? (*p.upper)[i] : (*p.lower)[i];
  const qelReal inward = -static_cast<qelReal>(side);
  // The quadratic of the point, centred at x_i.
  const auto quadratic = [&](qelReal z) {
    const qelReal dz = z - x[i];
    return g * dz + 0.5 * h * dz * dz;
  };
  // How the others follow a unit move of variable i in the model with it
  // held (qelHeldModelStep), each kept within its box.
  std::vector<unsigned long> others;
  for (unsigned long j = 0; j < n; ++j) {
    if (j != i && (*p.upper)[j] > (*p.lower)[j]) others.push_back(j);
  }
  trVector unit(n, 0.0);
  unit[i] = 1.0;
  const trVector follow =
      qelHeldModelStep(*p.hessian, others,
                       p.constraints != nullptr ? *p.constraints
                                                : std::vector<trVector>())
          .step(trVector(n, 0.0), unit);
  const auto followed = [&](qelReal z) {
    trVector to = x;
    to[i] = z;
    for (unsigned long j : others) {
      to[j] = std::min(std::max(x[j] + (z - x[i]) * follow[j], (*p.lower)[j]),
                       (*p.upper)[j]);
    }
    return to;
  };
  trVector atBound = x;
  atBound[i] = bound;
  qelReal heldAt = p.value;
  qelReal followingAt = p.value;
  // Where the others' follow cannot be evaluated (its cross terms, read by
  // finite differences across the bound, send them out of the model's
  // reach), it decides nothing.
  bool followingRead = bound == x[i];
  bool followingKnown = followingRead;
  if (bound != x[i] && !valueAt(*p.objective, atBound, &heldAt, err)) {
    return false;
  }
  for (const qelReal fraction : {firstStep, secondStep}) {
    const qelReal z = bound + inward * fraction * sigma;
    trVector moved = x;
    moved[i] = z;
    qelReal held = 0.0;
    if (!valueAt(*p.objective, moved, &held, err)) return false;
    const qelReal d = held - heldAt;
    const qelReal q = quadratic(z) - quadratic(bound);
    if (fraction == firstStep) {
      found->step = fraction * sigma;
      found->rise = d;
      found->modelled = q;
    }
    // A fall that the quadratic explains needs no value with the others
    // following: one value decides a smooth function at its bound.
    if (!unexplained(d, q, rounding)) return false;
    if (!followingRead) {
      followingKnown =
          valueAt(*p.objective, followed(bound), &followingAt, err);
      if (err != NULL) return false;
      followingRead = true;
    }
    if (!followingKnown) continue;
    qelReal following = 0.0;
    const bool known = valueAt(*p.objective, followed(z), &following, err);
    if (err != NULL) return false;
    if (!known) continue;
    // With the others held, a fall that the quadratic does not explain;
    // with them following, no rise beyond rounding: where they gain more
    // than the variable loses, the maximum lies in the box. Their follow
    // is the quadratic's, whose cross terms the finite differences read
    // at their own step as they read the curvature: a follow that they
    // send astray only raises the function, and decides nothing.
    if (following - followingAt < -rounding) return false;
  }
  return true;
}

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
    // The gradient decides a bound that it pushes against or pulls from.
    if (!(std::fabs((*p.gradient)[i] * sigma) <= qelActivePushTolerance)) {
      continue;
    }
    if (!(std::fabs(u - l) >= firstStep * sigma)) continue;
    Held found;
    if (!readsFall(p, i, side, rounding, &found, err)) {
      if (err != NULL) return reportError(err);
      continue;
    }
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
