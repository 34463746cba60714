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

bool qelFallIntoBox::unshapedByQuadratic(qelReal d1, qelReal t1, qelReal d2,
                                         qelReal t2, qelReal slope,
                                         qelReal offset, qelReal rounding) {
  if (!std::isfinite(d1) || !std::isfinite(d2) || !(d1 > rounding)) {
    return false;
  }
  if (!(t2 > 0.0) || !(t1 > t2) || !(t1 > 2.0 * offset)) return false;
  const qelReal q = throughFirstStep(d1, t1, t2, slope, offset);
  if (!std::isfinite(q)) return false;
  // The rounding of d2 moves it toward the band before it is judged.
  const qelReal r = 2.0 * rounding;
  if (!(d2 > r)) return false;
  return d2 - r > quadraticFactor * q || quadraticFactor * (d2 + r) < q;
}

qelReal qelFallIntoBox::throughFirstStep(qelReal d1, qelReal t1, qelReal t2,
                                         qelReal slope, qelReal offset) {
  // Centred at the point, e inside the bound: slope (u - e) + c (u - e)^2
  // / 2 at u into the box from the bound, less its value at the bound,
  // is slope u + c (u^2 - 2 e u) / 2; through (t1, d1), at t2.
  const qelReal c = 2.0 * (d1 - slope * t1) / (t1 * (t1 - 2.0 * offset));
  return slope * t2 + 0.5 * c * t2 * (t2 - 2.0 * offset);
}

qelReal qelFallIntoBox::stepScale(qelReal sigma, qelReal width) {
  return std::fabs(width) >= firstStep * sigma ? sigma : std::fabs(width);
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
                               qelReal scale, qelReal rounding, Held* found,
                               qelError*& err) {
  const trVector& x = *p.x;
  const unsigned long n = x.size();
  const qelReal h = p.hessian->rowPtr[i][i];
  const qelReal g = (*p.gradient)[i];
  const qelReal bound = side > 0 ? (*p.upper)[i] : (*p.lower)[i];
  const qelReal inward = -static_cast<qelReal>(side);
  // The quadratic of the point, centred at x_i.
  const auto quadratic = [&](qelReal z) {
    const qelReal dz = z - x[i];
    return g * dz + 0.5 * h * dz * dz;
  };
  const qelReal fractions[2] = {firstStep, secondStep};
  qelReal steps[2] = {0.0, 0.0};
  qelReal rises[2] = {0.0, 0.0};
  qelReal heldAt = p.value;
  trVector atBound = x;
  atBound[i] = bound;
  if (bound != x[i] && !valueAt(*p.objective, atBound, &heldAt, err)) {
    return false;
  }
  // With the others held: a fall beyond rounding that the quadratic of
  // the point does not explain, or, without the log-likelihood's own
  // curvature, one whose two steps make no quadratic.
  for (int k = 0; k < 2; ++k) {
    steps[k] = fractions[k] * scale;
    trVector moved = x;
    moved[i] = bound + inward * steps[k];
    qelReal held = 0.0;
    if (!valueAt(*p.objective, moved, &held, err)) return false;
    rises[k] = held - heldAt;
    const qelReal q = quadratic(moved[i]) - quadratic(bound);
    if (k == 0) {
      found->step = steps[0];
      found->rise = rises[0];
      found->modelled = q;
    }
    // A fall that the quadratic of the point explains needs no value
    // more: one value decides a smooth function at its bound. Without its
    // curvature, the first step's fall gives the quadratic that the
    // second's is set against.
    if (p.ownCurvature) {
      if (!unexplained(rises[k], q, rounding)) return false;
    } else if (k == 0 && !(rises[0] > rounding)) {
      return false;
    }
  }
  if (!p.ownCurvature) {
    const qelReal offset = std::fabs(x[i] - bound);
    if (!unshapedByQuadratic(rises[0], steps[0], rises[1], steps[1],
                             inward * g, offset, rounding)) {
      return false;
    }
    found->step = steps[1];
    found->rise = rises[1];
    found->modelled =
        throughFirstStep(rises[0], steps[0], steps[1], inward * g, offset);
  }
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
  // Where the others' follow cannot be evaluated (its cross terms, read by
  // finite differences across the bound, send them out of the model's
  // reach), it decides nothing.
  qelReal followingAt = p.value;
  if (bound != x[i]) {
    const bool known =
        valueAt(*p.objective, followed(bound), &followingAt, err);
    if (err != NULL) return false;
    if (!known) return true;
  }
  for (int k = 0; k < 2; ++k) {
    qelReal following = 0.0;
    const bool known = valueAt(*p.objective,
                               followed(bound + inward * steps[k]),
                               &following, err);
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

const qelFallIntoBox::Reading* qelFallIntoBox::keptReading(
    const Point& p, unsigned long i, int side, qelReal bound) const {
  const trVector& x = *p.x;
  for (const Reading& r : readings) {
    if (r.variable != i || r.side != side || r.bound != bound ||
        r.at.size() != x.size() || r.units.size() != x.size()) {
      continue;
    }
    // The gradient and the side are those of the new point (find reads
    // them first); a move within the smaller step leaves the values along
    // the variable as they were read, to the reading's own resolution.
    bool still = true;
    for (unsigned long j = 0; j < x.size() && still; ++j) {
      const qelReal step = j == i ? r.smallerStep : secondStep * r.units[j];
      still = std::fabs(x[j] - r.at[j]) < step;
    }
    if (still) return &r;
  }
  return nullptr;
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
  std::vector<Reading> made;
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
    const qelReal scale = stepScale(sigma, u - l);
    if (!(scale > 0.0) || !std::isfinite(scale)) continue;
    const qelReal bound = side > 0 ? u : l;
    Reading r;
    if (const Reading* kept = keptReading(p, i, side, bound)) {
      r = *kept;
      DEBUG_MESSAGE("Variable " << i << ", on its "
                                << (side > 0 ? "upper" : "lower")
                                << " bound: read where the point stood "
                                   "within the reading's smaller step, "
                                   "the bound "
                                << (r.holds ? "holds" : "does not hold")
                                << " it");
    } else {
      r.variable = i;
      r.side = side;
      r.bound = bound;
      r.at = x;
      r.units = *p.units;
      r.smallerStep = secondStep * scale;
      r.holds = readsFall(p, i, side, scale, rounding, &r.found, err);
      if (err != NULL) return reportError(err);
      r.found.variable = i;
      r.found.side = side;
      if (r.holds) {
        DEBUG_MESSAGE("Variable " << i << ", on its "
                                  << (side > 0 ? "upper" : "lower")
                                  << " bound: the log-likelihood falls by "
                                  << r.found.rise << " at " << r.found.step
                                  << " into the box, where "
                                  << (p.ownCurvature
                                          ? "the curvature at the point "
                                            "gives "
                                          : "the quadratic through its "
                                            "fall at ten times that step "
                                            "gives ")
                                  << r.found.modelled
                                  << ": the bound holds it");
      }
    }
    if (r.holds) held->push_back(r.found);
    made.push_back(std::move(r));
  }
  readings = std::move(made);
  std::sort(held->begin(), held->end(), [](const Held& a, const Held& b) {
    return a.variable < b.variable;
  });
  return true;
}
