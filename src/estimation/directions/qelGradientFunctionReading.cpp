// A parameter that the point does not see, read across its box with a
// variable beside it opened (qelGradientFunctionReading.h): for a mixture,
// its gradient function D(b) read from the values.

#include "qelGradientFunctionReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

qelGradientFunctionReading::qelGradientFunctionReading(const Value& f,
                                                       const trVector& lower,
                                                       const trVector& upper,
                                                       qelReal base,
                                                       qelReal beyond)
    : f(f), lower(lower), upper(upper), base(base), beyond(beyond) {}

bool qelGradientFunctionReading::riseAt(trVector& at, unsigned long j,
                                        qelReal t, qelReal* rise,
                                        qelError*& err) const {
  *rise = std::numeric_limits<qelReal>::quiet_NaN();
  at[j] = t;
  trVector read = at;
  qelReal there = 0.0;
  if (!f(read, &there, err)) return err == NULL;
  *rise = base - there;
  return true;
}

bool qelGradientFunctionReading::acrossBox(const trVector& opened,
                                           unsigned long j, qelReal* rise,
                                           qelReal* at, qelError*& err) const {
  *rise = 0.0;
  *at = opened[j];
  const qelReal low = lower[j];
  const qelReal high = upper[j];
  const auto point = [&](int g) {
    return low + (high - low) * static_cast<qelReal>(g) /
                     static_cast<qelReal>(grid - 1);
  };
  trVector moved = opened;
  qelReal best = -std::numeric_limits<qelReal>::infinity();
  int top = -1;
  for (int g = 0; g < grid; ++g) {
    qelReal r = 0.0;
    if (!riseAt(moved, j, point(g), &r, err)) return false;
    if (r > best) {
      best = r;
      top = g;
    }
  }
  if (top < 0) return true;
  *rise = best;
  *at = point(top);
  // Between the highest value's neighbours, by golden sections, whether or
  // not it rises: D is smooth in the mass point, its highest value seldom
  // lies on the grid, and where it rises only over a stretch narrower
  // than the grid's step, it rises there.
  qelReal a = point(std::max(0, top - 1));
  qelReal b = point(std::min(grid - 1, top + 1));
  const qelReal ratio = 0.5 * (std::sqrt(5.0) - 1.0);
  qelReal c = b - ratio * (b - a);
  qelReal d = a + ratio * (b - a);
  qelReal rc = 0.0;
  qelReal rd = 0.0;
  if (!riseAt(moved, j, c, &rc, err) || !riseAt(moved, j, d, &rd, err)) {
    return false;
  }
  for (int k = 2; k < refinements; ++k) {
    // A value that fails reads as none: the section moves away from it.
    const bool left = std::isnan(rd) || (!std::isnan(rc) && rc > rd);
    if (left) {
      b = d;
      d = c;
      rd = rc;
      c = b - ratio * (b - a);
      if (!riseAt(moved, j, c, &rc, err)) return false;
    } else {
      a = c;
      c = d;
      rc = rd;
      d = a + ratio * (b - a);
      if (!riseAt(moved, j, d, &rd, err)) return false;
    }
  }
  for (const auto& v : {std::make_pair(rc, c), std::make_pair(rd, d)}) {
    if (v.first > *rise) {
      *rise = v.first;
      *at = v.second;
    }
  }
  return true;
}

bool qelGradientFunctionReading::read(const trVector& start,
                                      const Opening& opening,
                                      const std::vector<unsigned long>& across,
                                      const std::vector<qelReal>& fractions,
                                      Found* found, qelError*& err) const {
  *found = Found();
  const unsigned long n = start.size();
  const unsigned long b = opening.opened;
  const unsigned long a = opening.giver;
  // Nothing to open: the variables are read across their box from the
  // start itself, once.
  const bool opens = b < n;
  if (opens && !(opening.width > 0.0)) return true;
  const bool giving = opens && a < n;
  const auto finiteBox = [&](unsigned long j) {
    return j < n && (!opens || j != b) && (!giving || j != a) &&
           std::isfinite(lower[j]) &&
           std::isfinite(upper[j]) && lower[j] > -qelMaxReal &&
           upper[j] < qelMaxReal && upper[j] > lower[j];
  };
  qelProbeAlongVariable::Rise& best = found->rise;
  const std::vector<qelReal> once = {0.0};
  for (const qelReal fraction : opens ? fractions : once) {
    trVector opened = start;
    const qelReal to =
        opens ? start[b] + static_cast<qelReal>(opening.inward) * fraction *
                               opening.width
              : 0.0;
    const qelReal giverTo = giving ? start[a] - (to - start[b]) : 0.0;
    if (opens && (!(to >= lower[b]) || !(to <= upper[b]))) continue;
    if (giving && (!(giverTo >= lower[a]) || !(giverTo <= upper[a]))) continue;
    if (opens) opened[b] = to;
    if (giving) opened[a] = giverTo;
    std::vector<unsigned long> read;
    for (const unsigned long j : across) {
      if (finiteBox(j)) read.push_back(j);
    }
    // Each mass point alone, then, where the class has several, all of
    // them in turn from the highest values found, twice: a class of two
    // coefficients may rise only where both move.
    trVector current = opened;
    qelReal highest = -std::numeric_limits<qelReal>::infinity();
    for (int sweep = 0; sweep < (read.size() > 1 ? 3 : 1); ++sweep) {
      for (const unsigned long j : read) {
        qelReal rise = 0.0;
        qelReal at = 0.0;
        if (!acrossBox(sweep == 0 ? opened : current, j, &rise, &at, err)) {
          return false;
        }
        if (sweep > 0 && rise > highest) {
          highest = rise;
          current[j] = at;
        } else if (sweep == 0 && rise > highest) {
          highest = rise;
          current = opened;
          current[j] = at;
        }
        if (!(rise > beyond) || !(rise > best.rise)) continue;
        best.takeHigher(j, rise, at, opens ? b : qelBadId, to);
        best.giver = giving ? a : qelBadId;
        best.giverAt = giverTo;
        best.others.clear();
        best.othersAt.clear();
        found->point = sweep == 0 ? opened : current;
        found->point[j] = at;
        for (const unsigned long k : read) {
          if (k != j && found->point[k] != start[k]) {
            best.others.push_back(k);
            best.othersAt.push_back(found->point[k]);
          }
        }
      }
    }
  }
  if (!(best.rise > 0.0)) return true;
  // The jitter of the rounding stays within the box: a probability on 0
  // is no probability below it.
  return qelProbeAlongVariable::riseStands(f, found->point, base, best.rise,
                                           lower, upper, &found->stands, err);
}
