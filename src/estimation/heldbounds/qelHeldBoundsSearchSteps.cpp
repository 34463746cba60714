// The held model's steps of the held bounds' search's program
// (qelHeldBoundsSearchProgram.h): the slopes that the items' scores give
// along the directions read, the held model's Newton step and its part
// along a combination that the values read beyond double precision, that
// step as far as the box lets it, the step up a combination that the
// matrix does not hold, the bound that a step meets joining the held
// ones, and the Newton steps' own property kept along the free directions.

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelHeldBoundsSearchProgram.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelTruncatedSolve.h"

namespace {

// A column within this (relative to its unit length) of the span of the
// columns before it adds no direction.
const qelReal rankTolerance = qelSQRT_EPSILON;

}  // namespace

void qelHeldBoundsSearch::Program::takeSlopesOf(const qelInverse* inverse) {
  if (inverse == nullptr) return;
  std::vector<const qelFlatReading*> known;
  for (const qelFlatReading& f : inverse->readings) {
    if (f.scoresSlopeKnown && f.direction.size() == n && !f.acrossReach) {
      known.push_back(&f);
    }
  }
  const unsigned long m = known.size();
  if (m == 0) return;
  qelMyMatrix normal(m, m);
  qelVariables rhs(m, 0.0);
  for (unsigned long k = 0; k < m; ++k) {
    const qelVariables& dk = known[k]->direction;
    qelReal along = 0.0;
    for (unsigned long i = 0; i < n; ++i) along += r[i] * dk[i];
    rhs[k] = known[k]->scoresSlope - along;
    for (unsigned long l = 0; l < m; ++l) {
      normal.rowPtr[k][l] = qelDot(dk, known[l]->direction);
    }
  }
  const std::vector<qelReal> c =
      qelTruncatedSolve::solve(normal, rhs, qelSQRT_EPSILON);
  for (unsigned long k = 0; k < m && k < c.size(); ++k) {
    for (unsigned long i = 0; i < n; ++i) {
      r[i] += c[k] * known[k]->direction[i];
    }
    DEBUG_MESSAGE("The slope along a direction read, from the items' "
                  "scores: "
                  << known[k]->scoresSlope << " (the gradient's product: "
                  << known[k]->scoresSlope - rhs[k] << ")");
  }
}

bool qelHeldBoundsSearch::Program::steppedAlongItself(
    const qelFlatReading& f) const {
  return f.verdict == qelFlatReading::Verdict::BeyondPrecision &&
         f.scoresSlopeKnown && f.direction.size() == n &&
         f.curvature > f.error && f.directionLength > 0.0;
}

qelReal qelHeldBoundsSearch::Program::newtonStep(
    const std::vector<unsigned long>& free, const qelInverse* inverse,
    trVector* s, Ray* ray, qelReal* alongCurved) {
  s->assign(n, 0.0);
  *ray = Ray();
  *alongCurved = 0.0;
  untaken.clear();
  if (inverse == nullptr || inverse->outcome != qelInverse::Outcome::Done ||
      inverse->matrix.nRows != free.size() || !inverse->matrix.isFinite()) {
    return 0.0;
  }
  const qelMyMatrix& v = inverse->matrix;
  qelReal rise = 0.0;
  // The directions read that the inverse leaves out and that no step
  // below takes: the step leaves the gradient along them as it is.
  for (const qelFlatReading& f : inverse->readings) {
    const bool inInverse = f.verdict == qelFlatReading::Verdict::Determined ||
                           f.verdict == qelFlatReading::Verdict::Upward;
    if (!inInverse && !steppedAlongItself(f) && !f.acrossReach &&
        f.direction.size() == n) {
      untaken.push_back(trVector(f.direction.begin(), f.direction.end()));
    }
  }
  for (unsigned long a = 0; a < free.size(); ++a) {
    qelReal t = 0.0;
    for (unsigned long b = 0; b < free.size(); ++b) {
      t -= v.rowPtr[a][b] * r[free[b]];
    }
    if (!std::isfinite(t)) {
      s->assign(n, 0.0);
      return 0.0;
    }
    (*s)[free[a]] = t;
    rise -= 0.5 * r[free[a]] * t;
  }
  for (const qelFlatReading& f : inverse->readings) {
    if (!steppedAlongItself(f)) continue;
    const qelReal curvature =
        f.curvature / (f.directionLength * f.directionLength);
    // The slope at the point moved by the steps so far, along it.
    qelReal slope = 0.0;
    for (unsigned long i = 0; i < n; ++i) slope += r[i] * f.direction[i];
    const qelReal t = -slope / curvature;
    if (!std::isfinite(t)) continue;
    for (unsigned long i : free) (*s)[i] += t * f.direction[i];
    const qelReal gain = 0.5 * slope * slope / curvature;
    rise += gain;
    *alongCurved += gain;
  }
  // A variable without a curvature (the mass point of an empty latent
  // class) stays where it is: the function does not see it.
  for (unsigned long i : free) {
    if (still[i]) (*s)[i] = 0.0;
  }
  // A combination along which the values rose leads up its slope, to
  // the maximum that its curvature puts along it where the values tell
  // one, else to the bound that it meets; one whose values they leave
  // within rounding but for a slope (two latent classes merged, flat to
  // the second order), only to a bound within reach of the point: an
  // end that the optimiser's own tolerance left beside it counts as on
  // it, and elsewhere the combination is not identified where it is.
  for (const qelFlatReading& f : inverse->readings) {
    const bool risen = f.verdict == qelFlatReading::Verdict::Risen;
    if (!risen && f.verdict != qelFlatReading::Verdict::Flat &&
        f.verdict != qelFlatReading::Verdict::BeyondPrecision) {
      continue;
    }
    const qelCurvatureAlongDirection::Reading& reading = f.reading;
    const qelReal length = f.directionLength;
    // A rise read at the bound where the combination meets it leads
    // there, whatever the slope at the point.
    const bool toReach = risen && reading.riseAtReach;
    if (!reading.measured ||
        (!toReach &&
         !(std::fabs(reading.slope) * reading.step > reading.beyond())) ||
        f.direction.size() != n || !(length > 0.0) ||
        !std::isfinite(length)) {
      continue;
    }
    // Not along a variable that the function does not see.
    bool unseen = false;
    for (unsigned long i = 0; i < n; ++i) {
      unseen = unseen || (still[i] && std::fabs(f.direction[i]) > 0.1);
    }
    if (unseen) continue;
    const qelReal sign =
        toReach ? (reading.riseAt > 0.0 ? 1.0 : -1.0)
                : ((reading.slope > 0.0) ? -1.0 : 1.0);
    ray->direction.assign(n, 0.0);
    for (unsigned long i = 0; i < n; ++i) {
      if (!still[i]) ray->direction[i] = sign * f.direction[i];
    }
    ray->slope = std::fabs(reading.slope) / length;
    ray->curvature = (f.curvature > f.error && std::isfinite(f.curvature))
                         ? f.curvature / (length * length)
                         : 0.0;
    // As far as the values read it higher, where they rose (riseAt is
    // signed along the reading's direction): beyond, the next round reads
    // it again. A ray to a rise read at a bound is stopped by the bound.
    const qelReal toRise = sign * reading.riseAt;
    ray->longest = (risen && toRise > 0.0 && !toReach) ? toRise * length
                                                        : endless;
    ray->rise = risen ? reading.rise : 0.0;
    ray->onlyNear = !risen;
    break;
  }
  return std::max(0.0, rise);
}

bool qelHeldBoundsSearch::Program::newtonStepWithin(
    const std::vector<unsigned long>& free, const trVector& s, qelReal promise,
    qelReal alongCurved) {
  unsigned long blocking = n;
  int blockingSide = 0;
  const qelReal alpha = longestStep(free, s, &blocking, &blockingSide);
  trVector dx(n, 0.0);
  for (unsigned long i : free) dx[i] = alpha * s[i];
  if (blocking < n) dx[blocking] = gapTo(blocking, blockingSide);
  const trVector before = r;
  moveBy(dx);
  keepNewtonProperty(free, before, alpha);
  promised += promise * alpha * (2.0 - alpha);
  modelled += (promise - alongCurved) * alpha * (2.0 - alpha);
  return blocking == n || join(blocking, blockingSide);
}

qelHeldBoundsSearch::Program::Along qelHeldBoundsSearch::Program::stepAlong(
    const std::vector<unsigned long>& free, const Ray& ray) {
  unsigned long blocking = n;
  int blockingSide = 0;
  const qelReal t = longestStep(free, ray.direction, &blocking,
                                &blockingSide, ray.longest);
  if (!std::isfinite(t) || !(t > 0.0)) return Along::None;
  if (ray.onlyNear &&
      (blocking == n ||
       !qelActiveSetAtSolution::withinReach(
           model.point[blocking] + y[blocking],
           blockingSide > 0 ? model.upper[blocking]
                            : model.lower[blocking]))) {
    return Along::None;
  }
  trVector dx(n, 0.0);
  for (unsigned long i : free) dx[i] = t * ray.direction[i];
  if (blocking < n) dx[blocking] = gapTo(blocking, blockingSide);
  // The gradient moves along the combination by the curvature that the
  // values read there, not by the Hessian's product: over a step of
  // thousands of its standard errors that product is the Hessian's
  // rounding along it, which would swamp the multiplier of the bound
  // that the step meets.
  for (unsigned long i = 0; i < n; ++i) {
    y[i] += dx[i];
    r[i] += t * ray.curvature * ray.direction[i];
  }
  // The rise that the values read, or the slope's over a shorter step.
  promised += (blocking == n && ray.rise > 0.0)
                  ? ray.rise
                  : std::min(ray.slope * t,
                             ray.rise > 0.0 ? ray.rise : endless);
  if (blocking == n) return Along::Moved;
  return join(blocking, blockingSide) ? Along::Joined : Along::Moved;
}

bool qelHeldBoundsSearch::Program::join(unsigned long i, int towards) {
  if (!candidate[i] || !reachable(i, towards)) {
    DEBUG_MESSAGE("The held model's step meets the bound of variable "
                  << i << ", which the search does not hold: it ends there");
    return false;
  }
  DEBUG_MESSAGE("The held model's step meets the "
                << (towards > 0 ? "upper" : "lower") << " bound of variable "
                << i << ", which joins the held ones");
  side[i] = towards;
  changed = true;
  return true;
}

qelReal qelHeldBoundsSearch::Program::longestStep(
    const std::vector<unsigned long>& free, const trVector& s,
    unsigned long* blocking, int* blockingSide, qelReal most) const {
  qelReal alpha = most;
  for (unsigned long i : free) {
    if (s[i] == 0.0 || !std::isfinite(s[i])) continue;
    const qelReal at = model.point[i] + y[i];
    const qelReal bound = s[i] > 0.0 ? model.upper[i] : model.lower[i];
    if (!std::isfinite(bound)) continue;
    const qelReal room = std::max(0.0, (bound - at) / s[i]);
    if (room < alpha) {
      alpha = room;
      *blocking = i;
      *blockingSide = s[i] > 0.0 ? 1 : -1;
    }
  }
  return alpha;
}

void qelHeldBoundsSearch::Program::keepNewtonProperty(
    const std::vector<unsigned long>& free, const trVector& before,
    qelReal alpha, trVector* after) const {
  const unsigned long f = free.size();
  if (f == 0) return;
  qelVariables d(f, 1.0);
  for (unsigned long a = 0; a < f; ++a) {
    const qelReal u = units[free[a]];
    if (u > 0.0 && std::isfinite(u)) d[a] = u;
  }
  qelVariables is(f, 0.0);
  qelVariables was(f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    is[a] = d[a] * (*after)[free[a]];
    was[a] = d[a] * before[free[a]];
  }
  // What the step leaves: (1 - alpha) of the gradient, but along the
  // directions that it does not take, which keep theirs (a combination
  // whose values rose, left out of the inverse, keeps its slope).
  qelVariables target(f, 0.0);
  for (unsigned long a = 0; a < f; ++a) target[a] = (1.0 - alpha) * was[a];
  std::vector<qelVariables> kept;
  for (const trVector& u : untaken) {
    qelVariables e(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) e[a] = u[free[a]] / d[a];
    for (int twice = 0; twice < 2; ++twice) {
      for (const qelVariables& k : kept) {
        const qelReal dot = qelDot(e, k);
        for (unsigned long a = 0; a < f; ++a) e[a] -= dot * k[a];
      }
    }
    const qelReal length = std::sqrt(qelDot(e, e));
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    for (qelReal& v : e) v /= length;
    const qelReal along = qelDot(was, e);
    for (unsigned long a = 0; a < f; ++a) target[a] += alpha * along * e[a];
    kept.push_back(e);
  }
  const std::vector<qelVariables> rows = constraintRows(free, d);
  if (rows.empty()) {
    is = target;
  } else {
    const qelMyMatrix z = qelNullSpaceBasis(rows, f, rankTolerance);
    for (unsigned long k = 0; k < z.nRows; ++k) {
      qelReal now = 0.0;
      qelReal then = 0.0;
      for (unsigned long a = 0; a < f; ++a) {
        now += z.rowPtr[k][a] * is[a];
        then += z.rowPtr[k][a] * target[a];
      }
      const qelReal change = then - now;
      for (unsigned long a = 0; a < f; ++a) is[a] += change * z.rowPtr[k][a];
    }
  }
  for (unsigned long a = 0; a < f; ++a) (*after)[free[a]] = is[a] / d[a];
}

std::vector<qelVariables> qelHeldBoundsSearch::Program::constraintRows(
    const std::vector<unsigned long>& free, const qelVariables& d) const {
  std::vector<qelVariables> rows;
  for (const trVector& a : model.gradients) {
    qelVariables row(free.size(), 0.0);
    qelReal length = 0.0;
    for (unsigned long k = 0; k < free.size(); ++k) {
      row[k] = (free[k] < a.size()) ? a[free[k]] * d[k] : 0.0;
      length += row[k] * row[k];
    }
    if (length > 0.0 && std::isfinite(length)) rows.push_back(row);
  }
  return rows;
}
