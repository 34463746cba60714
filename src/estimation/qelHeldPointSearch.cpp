// The point of the variance-covariance step where variables are held at
// their bounds: a variable held at a bound that the optimiser left a
// little short of it, or beyond whose bound the maximum of the model
// without bounds lies, is set on it, and the others follow as the model
// with it held has them follow. The point reported is the held model's
// maximum, checked by its log-likelihood, which is never below the
// optimiser's own end beyond rounding: from the follow, or from an end on
// the bounds, Newton steps of the held model, each checked by its
// log-likelihood, go on until its gradient is within the optimality
// tolerance and a step gains less than the rounding of the
// log-likelihood; along a nearly flat combination they take the
// curvature that the inversion reads along it. Where they fall short,
// nothing is held, and the end is reported as it is, with the rise that
// the search met; at an end that was no maximum the others only follow,
// and the point is said to be that follow. Called by computeVarCovar
// (qelVarianceStep.cpp) after each round of its derivatives and
// active set.

#include "qelHeldPointSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelFreeNewtonStep.h"
#include "qelHeldModelStep.h"
#include "qelHessianInversion.h"
#include "qelMyMatrix.h"
#include "trFunction.h"

namespace {

// A Newton step that promises no more than this many times the rounding
// of the log-likelihood, and whose trials the values do not show lower, is
// taken to gain less than that rounding: its gain is within what the
// values can tell.
const qelReal untoldGain = 4.0;

// The decrease that a step of the line search must make, in its slope
// times its length (Armijo's rule).
const qelReal sufficientDecrease = 1e-4;

// The halvings of a Newton step before it is given up.
const int halvings = 30;

// The rounding of the value f of the minimised function at x, whose
// Hessian has the diagonal of h: that of the sum itself, and that which
// the last digits of the coefficients make, each x_i moved by eps |x_i|
// changing f by about that times sqrt(|H_ii|) over the items (a pair of
// coefficients of 1e5 whose terms cancel to a utility of 1 rounds at 1e5
// times the rounding of 1). Within a few times it, two points are alike.
qelReal valueRounding(qelReal f, const trVector& x, const qelMyMatrix& h) {
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < x.size() && i < h.nRows; ++i) {
    const qelReal term = x[i] * x[i] * std::fabs(h.rowPtr[i][i]);
    if (std::isfinite(term)) squares += term;
  }
  return 4.0 * qelEPSILON * (std::fabs(f) + std::sqrt(squares));
}

bool onItsBound(qelReal x, qelReal bound) {
  return x == bound || qelActiveSetAtSolution::withinReach(x, bound);
}

}  // namespace

qelHeldPointSearch::qelHeldPointSearch(trFunction* objective,
                                       qelFreeNewtonStep& freeStep,
                                       qelHessianInversion& inversion,
                                       bool nonLinear)
    : objective(objective),
      freeStep(freeStep),
      inversion(inversion),
      nonLinear(nonLinear) {}

void qelHeldPointSearch::note(const trVector& x, qelReal f) {
  if (!std::isfinite(f)) return;
  if (bestPoint.empty() || f < bestValue) {
    bestPoint = x;
    bestValue = f;
  }
}

qelHeldPointSearch::Outcome qelHeldPointSearch::next(
    int round, const qelActiveSet& active, const trVector& gradient,
    qelReal value, qelReal measure, const trVector& lower,
    const trVector& upper, trVector* point, qelError*& err) {
  if (released) return Outcome::Reached;
  if (round == 0) {
    endPoint = *point;
    endValue = value;
    rounding = valueRounding(value, *point, *active.hessian);
    endMeasuredMaximum = measure >= 0.0 && measure <= qelOptimalityTolerance;
  } else {
    note(*point, value);
  }
  // As the main inversion first judges the point: nothing taken out along
  // which it curves upward.
  const bool judged = measure <= qelOptimalityTolerance;
  const bool lastRound = round >= maximumRounds;
  bool off = false;
  for (unsigned long k = 0; k < active.held.size(); ++k) {
    const qelReal bound = active.heldBounds[k];
    if (std::isfinite(bound) && (*point)[active.held[k]] != bound) off = true;
  }
  if (off && !lastRound) {
    const trVector before = *point;
    takeOntoBounds(active, gradient, lower, upper, point);
    if (*point != before) {
      pointMoved = true;
      return Outcome::Moved;
    }
  }
  const bool below = value > endValue + rounding;
  // Else Newton steps of the held model, where the end was a maximum with
  // the held variables where it left them (the move onto the bounds, or
  // the optimiser's own tests, leave the others short of the held model's
  // maximum), and the constraints are linear (a nonlinear one the follow
  // keeps to first order only). At an end that was no maximum the others
  // only follow the held variables: the point is not below the end, and
  // is said to be that follow, not the held model's maximum.
  const bool iterate = endMeasuredMaximum && !nonLinear &&
                       (round > 0 || holdsABound(active, lower, upper));
  if (!iterate) {
    if (round == 0 || !below) return Outcome::Reached;
    release(point);
    return Outcome::Moved;
  }
  Step taken;
  if (!lastRound) {
    const trVector before = *point;
    if (!newtonStep(active, gradient, value, lower, upper, rounding, judged,
                    point, &taken, err)) {
      return Outcome::Reached;
    }
    DEBUG_MESSAGE("The held model's Newton step promises "
                  << taken.promised << " of log-likelihood, at a point "
                  << (below ? "below" : "not below") << " the optimiser's end");
    if (*point != before) {
      pointMoved = true;
      return Outcome::Moved;
    }
  }
  // Reached where its gradient is within the optimality tolerance and a
  // step gains less than the rounding of the log-likelihood: it promises
  // less, or, promising about that rounding, gains nothing that the
  // values can tell.
  const bool gainsNothing = !(taken.promised > rounding) ||
                            (taken.tried && !taken.lower &&
                             !(taken.promised > untoldGain * rounding));
  if (!lastRound && !below && gainsNothing &&
      measure <= qelOptimalityTolerance) {
    atMaximum = pointMoved;
    return Outcome::Reached;
  }
  // An end on the bounds from which no step gains is judged as the
  // optimiser left it.
  if (round == 0) return Outcome::Reached;
  release(point);
  return Outcome::Moved;
}

bool qelHeldPointSearch::holdsABound(const qelActiveSet& active,
                                     const trVector& lower,
                                     const trVector& upper) {
  for (unsigned long i : active.held) {
    if (i < lower.size() && i < upper.size() && upper[i] > lower[i]) {
      return true;
    }
  }
  return false;
}

void qelHeldPointSearch::release(trVector* point) {
  const trVector& end = endPoint;
  DEBUG_MESSAGE(
      "With the held variables on their bounds, the minimised "
      "function does not reach its value "
      << endValue << " at the optimiser's end: nothing is held there");
  rise = 0.0;
  riseAlong.clear();
  if (!bestPoint.empty() && endValue - bestValue > rounding) {
    rise = endValue - bestValue;
    qelVariables along(end.size(), 0.0);
    qelReal length = 0.0;
    for (unsigned long i = 0; i < end.size(); ++i) {
      along[i] = bestPoint[i] - end[i];
      length += along[i] * along[i];
    }
    length = std::sqrt(length);
    if (length > 0.0) {
      for (qelReal& a : along) a /= length;
      riseAlong = along;
    }
  }
  *point = end;
  released = true;
  pointMoved = false;
}

void qelHeldPointSearch::takeOntoBounds(const qelActiveSet& active,
                                        const trVector& gradient,
                                        const trVector& lower,
                                        const trVector& upper,
                                        trVector* point) {
  const trVector before = *point;
  const trVector step = freeStep.modelStep(gradient);
  // Those on their bound first; then those that the free Newton step
  // crosses, by the fraction of it at which it does.
  std::vector<unsigned long> taken;
  std::vector<qelReal> bounds;
  std::vector<std::pair<qelReal, unsigned long> > crossed;
  for (unsigned long k = 0; k < active.held.size(); ++k) {
    const unsigned long i = active.held[k];
    const qelReal bound = active.heldBounds[k];
    if (!std::isfinite(bound)) continue;
    const qelReal toward = step.empty() ? 0.0 : step[i] * (bound - before[i]);
    if (onItsBound(before[i], bound) || !(toward > 0.0)) {
      taken.push_back(i);
      bounds.push_back(bound);
    } else {
      crossed.push_back(std::make_pair((bound - before[i]) / step[i], k));
    }
  }
  std::sort(crossed.begin(), crossed.end());
  // Each is held while the maximum of the model with those before it
  // held still lies on or beyond its bound.
  for (const auto& c : crossed) {
    const unsigned long i = active.held[c.second];
    const qelReal bound = active.heldBounds[c.second];
    const qelReal given = freeStep.maximumGiven(i, before, step, taken, bounds);
    if (!((given - bound) * (bound - before[i]) >= 0.0) &&
        !onItsBound(given, bound)) {
      DEBUG_MESSAGE("Variable " << i
                                << " is not held: with the others "
                                   "held, the maximum puts it at "
                                << given << ", within its bound " << bound);
      continue;
    }
    taken.push_back(i);
    bounds.push_back(bound);
  }
  for (unsigned long k = 0; k < taken.size(); ++k) {
    if ((*point)[taken[k]] == bounds[k]) continue;
    DEBUG_MESSAGE("Variable " << taken[k] << ", held at its bound " << bounds[k]
                              << ", is taken there from "
                              << (*point)[taken[k]]);
    (*point)[taken[k]] = bounds[k];
  }
  if (*point == before) return;
  // The others follow as the model with them held has them follow, so
  // that a nearly collinear partner keeps the combination that the data
  // determine, and the active equalities stay met.
  followHeld(before, taken, active, lower, upper, point);
}

bool qelHeldPointSearch::stepFromInverse(const qelActiveSet& active,
                                         const trVector& gradient,
                                         const trVector& point, bool judged,
                                         trVector* dx, qelReal* promised,
                                         qelError*& err) {
  std::vector<unsigned long> free;
  const qelInverse* found = heldModelInverse(active, judged, &free, err);
  if (found == nullptr || found->outcome != qelInverse::Outcome::Done ||
      found->matrix.nRows != free.size()) {
    return false;
  }
  const auto read = [](const qelFlatReading& f) {
    return f.verdict == qelFlatReading::Verdict::Determined;
  };
  if (std::none_of(found->readings.begin(), found->readings.end(), read)) {
    return false;
  }
  const qelMyMatrix& v = found->matrix;
  dx->assign(point.size(), 0.0);
  qelReal slope = 0.0;
  for (unsigned long a = 0; a < free.size(); ++a) {
    qelReal s = 0.0;
    for (unsigned long b = 0; b < free.size(); ++b) {
      s -= v.rowPtr[a][b] * gradient[free[b]];
    }
    if (!std::isfinite(s)) return false;
    (*dx)[free[a]] = s;
    slope += gradient[free[a]] * s;
  }
  // A free variable on a bound that the step would carry out of the box:
  // the Hessian's step takes it again without that variable.
  for (unsigned long i : free) {
    if (((*dx)[i] > 0.0 && point[i] >= active.upper[i]) ||
        ((*dx)[i] < 0.0 && point[i] <= active.lower[i])) {
      return false;
    }
  }
  *promised = -0.5 * slope;
  return true;
}

bool qelHeldPointSearch::newtonStep(const qelActiveSet& active,
                                    const trVector& gradient, qelReal value,
                                    const trVector& lower,
                                    const trVector& upper, qelReal worth,
                                    bool judged, trVector* point, Step* taken,
                                    qelError*& err) {
  const unsigned long n = point->size();
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::find(v.begin(), v.end(), i) != v.end();
  };
  std::vector<unsigned long> free;
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal hii = active.hessian->rowPtr[i][i];
    if (upper[i] > lower[i] && hii != 0.0 && std::isfinite(hii) &&
        !listed(active.held, i) && !listed(active.notIdentified, i) &&
        !listed(active.rising, i)) {
      free.push_back(i);
    }
  }
  trVector dx;
  qelReal* promised = &taken->promised;
  const bool fromInverse =
      stepFromInverse(active, gradient, *point, judged, &dx, promised, err);
  if (err != NULL) return false;
  // A free variable on a bound that the step would carry out of the box
  // stays there: the step is taken again without it.
  while (!fromInverse) {
    const qelHeldModelStep model(*active.hessian, free, active.gradients);
    dx = model.step(gradient, trVector(n, 0.0));
    *promised = model.promisedRise(gradient, dx);
    const auto out =
        std::find_if(free.begin(), free.end(), [&](unsigned long i) {
          return (dx[i] > 0.0 && (*point)[i] >= upper[i]) ||
                 (dx[i] < 0.0 && (*point)[i] <= lower[i]);
        });
    if (out == free.end()) break;
    free.erase(out);
  }
  qelReal slope = 0.0;
  for (unsigned long i = 0; i < n; ++i) slope += gradient[i] * dx[i];
  if (!(*promised > worth) || !(slope < 0.0)) return true;
  taken->tried = true;
  // The longest step within the box, and the variable it stops at.
  qelReal longest = 1.0;
  unsigned long blocking = n;
  std::vector<unsigned long> moving;
  for (unsigned long i = 0; i < n; ++i) {
    if (dx[i] != 0.0) moving.push_back(i);
  }
  for (unsigned long i : moving) {
    const qelReal room =
        (dx[i] > 0.0) ? upper[i] - (*point)[i] : lower[i] - (*point)[i];
    if (dx[i] != 0.0 && room / dx[i] < longest) {
      longest = std::max(0.0, room / dx[i]);
      blocking = i;
    }
  }
  qelReal length = longest;
  for (int k = 0; k <= halvings && length > 0.0; ++k, length *= 0.5) {
    trVector trial = *point;
    for (unsigned long i : moving) {
      trial[i] =
          std::min(std::max(trial[i] + length * dx[i], lower[i]), upper[i]);
    }
    if (k == 0 && blocking < n) {
      trial[blocking] =
          (dx[blocking] > 0.0) ? upper[blocking] : lower[blocking];
    }
    qelBoolean success = qelTRUE;
    const qelReal f = objective->getProbe(&trial, NULL, &success, err);
    if (err != NULL) return false;
    if (!success || !std::isfinite(f)) continue;
    note(trial, f);
    if (f <= value + sufficientDecrease * length * slope) {
      *point = trial;
      taken->lower = true;
      return true;
    }
  }
  return true;
}

// The free variables are those not held whose bounds do not meet and whose
// curvature is known.
void qelHeldPointSearch::followHeld(const trVector& before,
                                    const std::vector<unsigned long>& held,
                                    const qelActiveSet& active,
                                    const trVector& lower,
                                    const trVector& upper, trVector* point) {
  const unsigned long n = point->size();
  trVector h(n, 0.0);
  std::vector<unsigned long> free;
  for (unsigned long i = 0; i < n; ++i) {
    h[i] = (*point)[i] - before[i];
    const bool isHeld = std::find(held.begin(), held.end(), i) != held.end();
    const qelReal hii = active.hessian->rowPtr[i][i];
    if (!isHeld && upper[i] > lower[i] && hii != 0.0 && std::isfinite(hii)) {
      free.push_back(i);
    }
  }
  const qelHeldModelStep model(*active.hessian, free, active.gradients);
  const trVector dx = model.step(trVector(n, 0.0), h);
  for (unsigned long i : free) {
    if (dx[i] == 0.0) continue;
    (*point)[i] = std::min(std::max((*point)[i] + dx[i], lower[i]), upper[i]);
  }
}

const qelInverse* qelHeldPointSearch::keptInverse(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    bool judged) const {
  const bool same = heldJudged == judged && heldInverse.isOver(free, active);
  return same ? heldInverse.inverse.get() : nullptr;
}

const qelInverse* qelHeldPointSearch::heldModelInverse(
    const qelActiveSet& active, bool judged, std::vector<unsigned long>* free,
    qelError*& err) {
  *free = qelActiveSet::complementOf(active.leftOut(), active.point.size());
  if (const qelInverse* kept = keptInverse(*free, active, judged)) {
    return kept;
  }
  qelInverse found = inversion.invertOver(*free, active, judged, err);
  if (err != NULL) return nullptr;
  heldInverse.keep(std::move(found), *free, active);
  heldJudged = judged;
  return heldInverse.inverse.get();
}
