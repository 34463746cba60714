// The bounds that the held bounds' search holds, read along the reach of
// an invariance of the held model (qelReachAlongInvariance.h): the line
// followed toward each end of the pivot's box, and at each point read the
// held bounds whose slope pulls into the box read one Newton step in.
// Called by the active set's finder (qelActiveSetFinderRises.cpp).

#include "qelReachAlongInvariance.h"

#include <algorithm>
#include <cmath>

#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelHeldModelStep.h"
#include "qelOptimalityTolerances.h"
#include "qelValleyProfile.h"
#include "trFunction.h"

namespace {

// A point read, with the minimised function's value and gradient there.
struct Point {
  trVector at;
  qelReal value = 0.0;
  trVector gradient;
};

// The reading's one pass of the objective, its Newton steps and its box.
class Reader {
 public:
  Reader(const qelReachAlongInvariance::Model& m, const qelHeldModelStep& step,
         unsigned long* passes, qelError*& err)
      : m(m), step(step), passes(passes), err(err),
        negligible(qelEPSILON * std::max(1.0, std::fabs(m.value))) {}

  // The value and gradient at p (taken into the box) into r; false where
  // the evaluation fails (an error stays in err).
  bool probe(trVector p, Point* r) {
    for (unsigned long i = 0; i < p.size(); ++i) {
      p[i] = std::min(std::max(p[i], (*m.lower)[i]), (*m.upper)[i]);
    }
    r->at = p;
    r->gradient.assign(p.size(), 0.0);
    qelBoolean success = qelTRUE;
    ++*passes;
    r->value = m.objective->getProbe(&p, &r->gradient, &success, err);
    if (err != NULL || !success || !std::isfinite(r->value)) return false;
    return std::all_of(r->gradient.begin(), r->gradient.end(),
                       [](qelReal g) { return std::isfinite(g); });
  }

  // From `from`, the held variables moved by h and the others following,
  // into r; false where a variable would leave its box on the way or the
  // evaluation fails.
  bool moved(const Point& from, const trVector& h, Point* r) {
    const trVector dx = step.step(from.gradient, h);
    if (qelValleyProfile::withinBox(from.at, dx, *m.lower, *m.upper) < 1.0) {
      return false;
    }
    trVector p = from.at;
    for (unsigned long i = 0; i < p.size(); ++i) p[i] += dx[i];
    return probe(p, r) && settle(r);
  }

  // The others taken to their best from r by the held model's Newton
  // steps, each kept where it gains; false where an evaluation fails with
  // an error.
  bool settle(Point* r) {
    const trVector none(r->at.size(), 0.0);
    for (int k = 0; k < qelReachAlongInvariance::steps; ++k) {
      const trVector dy = step.step(r->gradient, none);
      if (!(step.promisedRise(r->gradient, dy) > negligible)) break;
      const qelReal s =
          qelValleyProfile::withinBox(r->at, dy, *m.lower, *m.upper);
      if (!(s > 0.0)) break;
      trVector q = r->at;
      for (unsigned long i = 0; i < q.size(); ++i) q[i] += s * dy[i];
      Point t;
      if (!probe(q, &t)) return err == NULL;
      if (!(t.value < r->value)) break;
      *r = std::move(t);
    }
    return true;
  }

  // From the point c of the line, variable i moved from its bound into
  // the box (toward `inward`) to the maximum of the profile along it, the
  // others re-estimated: Newton steps of its slope there, `slope` at c,
  // over the curvature that the last two slopes give (|H_ii| `h` first),
  // each kept where it gains, at most half of the box in all. Into r;
  // false where no step could be read.
  bool intoBox(const Point& c, unsigned long i, qelReal inward, qelReal slope,
               qelReal h, Point* r) {
    const qelReal most = 0.5 * ((*m.upper)[i] - (*m.lower)[i]);
    const trVector none(c.at.size(), 0.0);
    qelReal before = 0.0;
    qelReal slopeBefore = slope;
    qelReal t = std::min(slope / h, most);
    bool read = false;
    for (int k = 0; k < qelReachAlongInvariance::steps; ++k) {
      trVector move = none;
      move[i] = inward * t;
      Point there;
      if (!moved(c, move, &there)) break;
      if (read && !(there.value < r->value)) break;
      *r = std::move(there);
      read = true;
      // The next step, where it promises more than the values tell.
      const qelReal s = -r->gradient[i] * inward;
      qelReal curvature = (slopeBefore - s) / (t - before);
      if (!(curvature > 0.0) || !std::isfinite(curvature)) curvature = h;
      if (!(s > 0.0) || !(0.5 * s * s / curvature > negligible) ||
          !(t < most)) {
        break;
      }
      before = t;
      slopeBefore = s;
      t = std::min(t + s / curvature, most);
    }
    return read;
  }

  // The rounding of the values at p, whose value is fp.
  qelReal roundingAt(const trVector& p, qelReal fp) {
    const qelCurvatureAlongDirection::Value value =
        [this](trVector& x, qelReal* f, qelError*& e) {
          qelBoolean success = qelTRUE;
          ++*passes;
          *f = m.objective->getFunction(&x, &success, e);
          return e == NULL && success && std::isfinite(*f);
        };
    return qelCurvatureAlongDirection::roundingAt(value, p, fp, *m.lower,
                                                  *m.upper, err);
  }

  const qelReachAlongInvariance::Model& m;
  const qelHeldModelStep& step;
  unsigned long* passes;
  qelError*& err;
  const qelReal negligible;
};

// The largest rise into the box from the held bounds at the point c of
// the line, into best (kept where it is larger than best's).
bool readBoundsAt(Reader& reader, const Point& c,
                  const qelReachAlongInvariance::Invariance& invariance,
                  qelReachAlongInvariance::Found* best, trVector* bestAt) {
  const qelReachAlongInvariance::Model& m = reader.m;
  const unsigned long n = c.at.size();
  for (unsigned long k = 0; k < m.held->size() && k < m.sides->size(); ++k) {
    const unsigned long i = (*m.held)[k];
    const int side = (*m.sides)[k];
    if (i >= n || side == 0) continue;
    // The log-likelihood's slope into the box, per standard error with
    // the others held: the minimised function's gradient points out of
    // the box where the bound holds.
    const qelReal inward = side > 0 ? -1.0 : 1.0;
    const qelReal slope = -c.gradient[i] * inward;
    const qelReal h = std::fabs(m.hessian->rowPtr[i][i]);
    if (!(slope * (*m.units)[i] > qelActivePushTolerance) || !(h > 0.0)) {
      continue;
    }
    Point r;
    if (!reader.intoBox(c, i, inward, slope, h, &r)) {
      if (reader.err != NULL) return false;
      continue;
    }
    const qelReal rise = m.value - r.value;
    if (!(rise > best->rise.rise)) continue;
    best->rise = qelProbeAlongVariable::Rise();
    best->rise.variable = i;
    best->rise.rise = rise;
    best->rise.at = r.at[i];
    best->rise.intoBox = true;
    best->rise.bound = side > 0 ? (*m.upper)[i] : (*m.lower)[i];
    best->rise.reestimated = true;
    best->rise.along = *invariance.members;
    for (unsigned long j : best->rise.along) {
      best->rise.alongAt.push_back(j < n ? r.at[j] : 0.0);
    }
    *bestAt = r.at;
  }
  return true;
}

}  // namespace

bool qelReachAlongInvariance::read(const Model& m, const Invariance& invariance,
                                   Found* found, qelError*& err) {
  *found = Found();
  const trVector& x = *m.x;
  const unsigned long n = x.size();
  const unsigned long p = invariance.pivot;
  if (p >= n || m.held->empty() || m.hessian == nullptr ||
      m.hessian->nRows != n) {
    return true;
  }
  // The others of the held model follow and are re-estimated; the pivot
  // is held where the reading sets it.
  std::vector<unsigned long> others;
  for (unsigned long j : *m.free) {
    if (j != p && j < n && (*m.upper)[j] > (*m.lower)[j]) others.push_back(j);
  }
  const qelHeldModelStep step(*m.hessian, others, std::vector<trVector>());
  Reader reader(m, step, &found->passes, err);
  Found best;
  trVector bestAt;
  for (const qelReal end : {(*m.upper)[p], (*m.lower)[p]}) {
    if (!(std::fabs(end - x[p]) > 0.0) || !std::isfinite(end)) continue;
    Point c;
    c.at = x;
    c.value = m.value;
    c.gradient = *m.gradient;
    for (int k = 1; k <= points; ++k) {
      const qelReal z =
          k == points ? end : x[p] + (end - x[p]) * k / static_cast<qelReal>(points);
      trVector h(n, 0.0);
      h[p] = z - c.at[p];
      Point next;
      if (!reader.moved(c, h, &next)) {
        if (err != NULL) return false;
        break;
      }
      c = std::move(next);
      if (!readBoundsAt(reader, c, invariance, &best, &bestAt)) return false;
    }
  }
  if (!(best.rise.rise > 0.0)) return true;
  // The rise counts beyond the rounding of the values where it was read
  // and at the point.
  const qelReal there = reader.roundingAt(bestAt, m.value - best.rise.rise);
  if (err != NULL) return false;
  const qelReal here = reader.roundingAt(x, m.value);
  if (err != NULL) return false;
  const qelReal rounding = std::max(
      {there, here, qelEPSILON * std::fabs(m.value)});
  DEBUG_MESSAGE("Along the invariance of pivot "
                << p << ", variable " << best.rise.variable
                << " moved from its bound into the box to " << best.rise.at
                << " raises the log-likelihood by " << best.rise.rise
                << " (rounding " << rounding << "), " << found->passes
                << " passes");
  if (!(there >= 0.0) || !(here >= 0.0) ||
      !(best.rise.rise >
        qelCurvatureAlongDirection::roundingTimes * rounding)) {
    return true;
  }
  found->risen = true;
  found->rise = best.rise;
  return true;
}
