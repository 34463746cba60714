// The mixture's gradient function of a latent class, read from passes of
// the class alone over the items, and its rise read on the values
// (qelGradientFunctionReading.h).

#include "qelGradientFunctionReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

qelGradientFunctionReading::qelGradientFunctionReading(
    const Value& f, const ClassTerms& classTerms, const trVector& lower,
    const trVector& upper, qelReal base, qelReal beyond)
    : f(f),
      classTerms(classTerms),
      lower(lower),
      upper(upper),
      base(base),
      beyond(beyond) {}

qelGradientFunctionReading::Slope qelGradientFunctionReading::slopeOf(
    const std::vector<qelReal>& terms, const Items& items) {
  Slope s;
  const std::size_t n = items.mixture.size();
  if (terms.size() != n || items.giver.size() != n ||
      items.weights.size() != n) {
    s.d = std::numeric_limits<qelReal>::quiet_NaN();
    s.rounding = std::numeric_limits<qelReal>::infinity();
    return s;
  }
  // Each term is w ln P, known to eps |w ln P|: the ratio of two items'
  // probabilities carries eps times the sum of the two terms, over w.
  const bool prepared =
      items.giverRatio.size() == n && items.giverRounding.size() == n;
  qelReal rounding = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal w = items.weights[i];
    if (!(w > 0.0)) continue;
    const qelReal m = items.mixture[i];
    const qelReal rb = std::exp((terms[i] - m) / w);
    const qelReal ra = prepared ? items.giverRatio[i] : giverRatioOf(items, i);
    const qelReal q = rb - ra;
    s.d += w * q;
    s.s += w * q * q;
    rounding += rb * (std::fabs(terms[i]) + std::fabs(m)) +
                (prepared ? items.giverRounding[i]
                          : giverRoundingOf(items, i, ra)) +
                w * (rb + ra);
  }
  s.rounding =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * rounding;
  if (!std::isfinite(s.d) || !std::isfinite(s.s)) {
    s.d = std::numeric_limits<qelReal>::quiet_NaN();
  }
  return s;
}

qelReal qelGradientFunctionReading::giverRatioOf(const Items& items,
                                                std::size_t i) {
  return std::exp((items.giver[i] - items.mixture[i]) / items.weights[i]);
}

qelReal qelGradientFunctionReading::giverRoundingOf(const Items& items,
                                                   std::size_t i,
                                                   qelReal ratio) {
  return ratio * (std::fabs(items.giver[i]) + std::fabs(items.mixture[i]));
}

void qelGradientFunctionReading::prepareGiver(Items* items) {
  const std::size_t n = items->mixture.size();
  items->giverRatio.clear();
  items->giverRounding.clear();
  if (items->giver.size() != n || items->weights.size() != n) return;
  items->giverRatio.assign(n, 0.0);
  items->giverRounding.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(items->weights[i] > 0.0)) continue;
    items->giverRatio[i] = giverRatioOf(*items, i);
    items->giverRounding[i] = giverRoundingOf(*items, i, items->giverRatio[i]);
  }
}

bool qelGradientFunctionReading::slopeAt(trVector& at, unsigned long j,
                                         qelReal t, const Items& items,
                                         Slope* slope, qelError*& err) const {
  *slope = Slope();
  slope->d = std::numeric_limits<qelReal>::quiet_NaN();
  at[j] = t;
  std::vector<qelReal> terms;
  if (!classTerms(at, &terms, err)) return err == NULL;
  *slope = slopeOf(terms, items);
  return true;
}

bool qelGradientFunctionReading::acrossBox(const trVector& from,
                                           unsigned long j, const Items& items,
                                           Slope* best, qelReal* at,
                                           qelError*& err) const {
  *best = Slope();
  best->d = -std::numeric_limits<qelReal>::infinity();
  *at = from[j];
  const qelReal low = lower[j];
  const qelReal high = upper[j];
  const auto point = [&](int g) {
    return low + (high - low) * static_cast<qelReal>(g) /
                     static_cast<qelReal>(grid - 1);
  };
  trVector moved = from;
  int top = -1;
  Slope onGrid[grid];
  for (int g = 0; g < grid; ++g) {
    if (!slopeAt(moved, j, point(g), items, &onGrid[g], err)) return false;
    if (onGrid[g].d > best->d) {
      *best = onGrid[g];
      top = g;
    }
  }
  if (top < 0) return true;
  *at = point(top);
  // Between the highest value's neighbours, by parabolas through the best
  // three values, each kept within the bracket: D is smooth in the
  // coefficient, and its highest value seldom lies on the grid. The
  // neighbours' values are the grid's.
  const int below = std::max(0, top - 1);
  const int above = std::min(grid - 1, top + 1);
  qelReal lo = point(below);
  qelReal hi = point(above);
  qelReal xb = *at;
  Slope sb = *best;
  Slope sl = onGrid[below];
  Slope sh = onGrid[above];
  for (int k = 0; k < refinements; ++k) {
    if (std::isnan(sl.d) || std::isnan(sh.d) || !(hi - lo > 0.0)) break;
    // The vertex of the parabola through (lo, xb, hi), or the middle of
    // the wider side where it is none inside.
    const qelReal p = (xb - lo) * (sb.d - sh.d);
    const qelReal q = (xb - hi) * (sb.d - sl.d);
    const qelReal den = 2.0 * ((xb - lo) * (sb.d - sh.d) - (xb - hi) * (sb.d - sl.d));
    qelReal t = xb - ((xb - lo) * p - (xb - hi) * q) / den;
    const qelReal margin = 1e-3 * (hi - lo);
    if (!std::isfinite(t) || !(t > lo + margin) || !(t < hi - margin) ||
        std::fabs(t - xb) < margin) {
      t = (xb - lo > hi - xb) ? 0.5 * (lo + xb) : 0.5 * (xb + hi);
    }
    Slope st;
    if (!slopeAt(moved, j, t, items, &st, err)) return false;
    // A pass that fails reads as none: the bracket moves away from it.
    if (!std::isnan(st.d) && st.d > sb.d) {
      if (t < xb) {
        hi = xb;
        sh = sb;
      } else {
        lo = xb;
        sl = sb;
      }
      xb = t;
      sb = st;
    } else if (t < xb) {
      lo = t;
      sl = st;
    } else {
      hi = t;
      sh = st;
    }
  }
  if (sb.d > best->d) {
    *best = sb;
    *at = xb;
  }
  return true;
}

bool qelGradientFunctionReading::riseOfMove(const trVector& read,
                                            const Opening& opening, qelReal e,
                                            qelReal* rise, trVector* moved,
                                            qelError*& err) const {
  *rise = std::numeric_limits<qelReal>::quiet_NaN();
  *moved = read;
  (*moved)[opening.opened] = std::min(upper[opening.opened],
                                      read[opening.opened] + e);
  (*moved)[opening.giver] = std::max(lower[opening.giver],
                                     read[opening.giver] - e);
  trVector at = *moved;
  qelReal there = 0.0;
  if (!f(at, &there, err)) return err == NULL;
  *rise = base - there;
  return true;
}

bool qelGradientFunctionReading::read(const trVector& start,
                                      const Items& items,
                                      const Opening& opening,
                                      const std::vector<unsigned long>& across,
                                      Found* found, qelError*& err) const {
  *found = Found();
  const unsigned long n = start.size();
  const unsigned long b = opening.opened;
  const unsigned long a = opening.giver;
  if (b >= n || a >= n || b == a) return true;
  const auto finiteBox = [&](unsigned long j) {
    return j < n && j != b && j != a && std::isfinite(lower[j]) &&
           std::isfinite(upper[j]) && lower[j] > -qelMaxReal &&
           upper[j] < qelMaxReal && upper[j] > lower[j];
  };
  std::vector<unsigned long> read;
  for (const unsigned long j : across) {
    if (finiteBox(j)) read.push_back(j);
  }
  if (read.empty()) return true;
  // Each coefficient alone, then, where the class has several, all of them
  // in turn from the highest values found, twice: a class of two
  // coefficients may rise only where both move.
  Slope highest;
  highest.d = -std::numeric_limits<qelReal>::infinity();
  unsigned long variable = read.front();
  trVector current = start;
  for (int sweep = 0; sweep < (read.size() > 1 ? 3 : 1); ++sweep) {
    for (const unsigned long j : read) {
      Slope s;
      qelReal at = 0.0;
      if (!acrossBox(sweep == 0 ? start : current, j, items, &s, &at, err)) {
        return false;
      }
      if (!(s.d > highest.d)) continue;
      highest = s;
      variable = j;
      if (sweep == 0) current = start;
      current[j] = at;
    }
  }
  found->highest = highest;
  if (!(highest.d > highest.rounding)) return true;
  // The move that D and S size, within the two probabilities' boxes; a
  // quarter of it where the terms beyond S take it back.
  const qelReal room = std::min(upper[b] - start[b], start[a] - lower[a]);
  if (!(room > 0.0)) return true;
  const qelReal sized =
      highest.s > 0.0 ? std::min(room, highest.d / highest.s) : room;
  qelReal rise = -std::numeric_limits<qelReal>::infinity();
  trVector point;
  for (const qelReal fraction : {1.0, 0.25}) {
    qelReal r = 0.0;
    trVector moved;
    if (!riseOfMove(current, opening, fraction * sized, &r, &moved, err)) {
      return false;
    }
    if (r > rise) {
      rise = r;
      point = moved;
    }
    if (rise > beyond) break;
  }
  if (!std::isfinite(rise)) return true;
  if (!(rise > beyond)) return true;
  qelProbeAlongVariable::Rise& best = found->rise;
  best.takeHigher(variable, rise, point[variable], b, point[b]);
  best.giver = a;
  best.giverAt = point[a];
  for (const unsigned long k : read) {
    if (k != variable && point[k] != start[k]) {
      best.others.push_back(k);
      best.othersAt.push_back(point[k]);
    }
  }
  found->point = point;
  found->stands = true;
  return true;
}
