// The mixture's gradient function of a latent class, read from passes of
// the class alone over the items, and its rise read on the values
// (qelGradientFunctionReading.h).

#include "qelGradientFunctionReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelCompensatedSum.h"

qelGradientFunctionReading::qelGradientFunctionReading(
    const Value& f, const ClassTerms& classTerms, const trVector& lower,
    const trVector& upper, qelReal base, qelReal beyond)
    : f(f),
      classTerms(classTerms),
      lower(lower),
      upper(upper),
      base(base),
      beyond(beyond) {}

bool qelGradientFunctionReading::Items::ready() const {
  if (mixture == nullptr) return false;
  const std::size_t n = mixture->size();
  return (weights == nullptr || weights->size() == n) &&
         (giverRatio.empty() ? wholeRatio > 0.0 : giverRatio.size() == n);
}

qelGradientFunctionReading::Slope qelGradientFunctionReading::slopeOf(
    const std::vector<qelReal>& terms, const Items& items) {
  Slope s;
  if (!items.ready() || terms.size() != items.mixture->size()) {
    s.d = std::numeric_limits<qelReal>::quiet_NaN();
    s.rounding = std::numeric_limits<qelReal>::infinity();
    return s;
  }
  const std::vector<qelReal>& mixture = *items.mixture;
  const std::size_t n = mixture.size();
  // Each term is w ln P, known to eps |w ln P|: the ratio of two items'
  // probabilities carries eps times the sum of the two terms, over w. The
  // giver's part is the same at every pass, summed once.
  qelReal rounding = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal w = items.weight(i);
    if (!(w > 0.0)) continue;
    const qelReal m = mixture[i];
    const qelReal rb = std::exp((terms[i] - m) / w);
    const qelReal q = rb - items.ratio(i);
    s.d += w * q;
    s.s += w * q * q;
    rounding += rb * (std::fabs(terms[i]) + std::fabs(m) + w);
  }
  s.rounding = qelCurvatureAlongDirection::roundingTimes * qelEPSILON *
               (rounding + items.giverRounding);
  if (!std::isfinite(s.d) || !std::isfinite(s.s)) {
    s.d = std::numeric_limits<qelReal>::quiet_NaN();
  }
  return s;
}

void qelGradientFunctionReading::prepareGiver(const std::vector<qelReal>& giver,
                                              Items* items) {
  Giver g;
  g.terms = &giver;
  prepareGivers({g}, items);
}

void qelGradientFunctionReading::prepareWholeGiver(qelReal probability,
                                                   Items* items) {
  items->clearGiver();
  if (items->mixture == nullptr || !(probability > 0.0)) return;
  // P = pi P_a: the giver's term is the mixture's less w ln pi.
  const qelReal ratio = 1.0 / probability;
  const qelReal logPi = std::log(probability);
  const std::vector<qelReal>& mixture = *items->mixture;
  items->mixtureAbsolute = 0.0;
  for (std::size_t i = 0; i < mixture.size(); ++i) {
    items->mixtureAbsolute += std::fabs(mixture[i]);
    const qelReal w = items->weight(i);
    if (!(w > 0.0)) continue;
    items->giverRounding += ratio * (std::fabs(mixture[i] - w * logPi) +
                                     std::fabs(mixture[i]) + w);
  }
  items->wholeRatio = ratio;
}

void qelGradientFunctionReading::prepareGivers(const std::vector<Giver>& givers,
                                               Items* items) {
  // A giver that holds the whole mixture: one ratio at every item.
  if (givers.size() == 1 && givers.front().change == -1.0 &&
      givers.front().terms == nullptr) {
    prepareWholeGiver(givers.front().probability, items);
    return;
  }
  items->clearGiver();
  if (items->mixture == nullptr) return;
  const std::vector<qelReal>& mixture = *items->mixture;
  const std::size_t n = mixture.size();
  std::vector<qelReal> ratio(n, 0.0);
  qelReal rounding = 0.0;
  for (const Giver& g : givers) {
    if (g.terms != nullptr ? g.terms->size() != n : !(g.probability > 0.0)) {
      return;
    }
    const qelReal logPi = g.terms == nullptr ? std::log(g.probability) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const qelReal w = items->weight(i);
      if (!(w > 0.0)) continue;
      // The class's term of the item: given, or the mixture's less w ln pi
      // where the class holds the whole mixture.
      const qelReal t =
          g.terms != nullptr ? (*g.terms)[i] : mixture[i] - w * logPi;
      const qelReal r = std::exp((t - mixture[i]) / w);
      ratio[i] -= g.change * r;
      rounding += std::fabs(g.change) * r *
                  (std::fabs(t) + std::fabs(mixture[i]) + w);
    }
  }
  items->mixtureAbsolute = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    items->mixtureAbsolute += std::fabs(mixture[i]);
  }
  items->giverRatio.swap(ratio);
  items->giverRounding = rounding;
}

std::vector<std::pair<unsigned long, qelReal> >
qelGradientFunctionReading::Opening::changes() const {
  if (!moves.empty()) return moves;
  return {{giver, -1.0}};
}

qelReal qelGradientFunctionReading::Opening::room(
    const trVector& x, const trVector& lower, const trVector& upper) const {
  if (opened >= x.size()) return 0.0;
  qelReal room = upper[opened] - x[opened];
  for (const auto& m : changes()) {
    const unsigned long k = m.first;
    if (k >= x.size()) return 0.0;
    if (m.second < 0.0) {
      room = std::min(room, (x[k] - lower[k]) / -m.second);
    } else if (m.second > 0.0) {
      room = std::min(room, (upper[k] - x[k]) / m.second);
    }
  }
  return room;
}

trVector qelGradientFunctionReading::Opening::moved(
    const trVector& x, qelReal e, const trVector& lower,
    const trVector& upper) const {
  trVector to = x;
  if (opened >= x.size()) return to;
  to[opened] = std::min(upper[opened], x[opened] + e);
  for (const auto& m : changes()) {
    const unsigned long k = m.first;
    if (k >= x.size()) continue;
    to[k] = std::min(upper[k], std::max(lower[k], x[k] + m.second * e));
  }
  return to;
}

bool qelGradientFunctionReading::clearsRounding(qelReal rise,
                                                qelReal rounding) {
  return rounding > 0.0 &&
         rise > clearTimes * qelCurvatureAlongDirection::roundingTimes *
                    rounding;
}

qelReal qelGradientFunctionReading::termsRounding(qelReal absolute,
                                                  qelReal added) {
  return qelEPSILON * (absolute + std::fabs(added));
}

bool qelGradientFunctionReading::slopeAt(trVector& at, unsigned long j,
                                         qelReal t, const Items& items,
                                         Passes* passes, Slope* slope,
                                         qelError*& err) const {
  *slope = Slope();
  slope->d = std::numeric_limits<qelReal>::quiet_NaN();
  at[j] = t;
  if (!classTerms(at, &passes->terms, err)) return err == NULL;
  *slope = slopeOf(passes->terms, items);
  // The first pass of the highest D of the reading is the one at the
  // point that it ends at (read).
  if (passes->keep && slope->d > passes->highestD) {
    passes->highest.swap(passes->terms);
    passes->highestD = slope->d;
  }
  return true;
}

bool qelGradientFunctionReading::acrossBox(const trVector& from,
                                           unsigned long j, const Items& items,
                                           Passes* passes, Slope* best,
                                           qelReal* at, qelError*& err) const {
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
    if (!slopeAt(moved, j, point(g), items, passes, &onGrid[g], err)) {
      return false;
    }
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
    if (!slopeAt(moved, j, t, items, passes, &st, err)) return false;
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

bool qelGradientFunctionReading::riseOfMove(
    const trVector& read, const Items& items, const Opened* opened,
    const Opening& opening, qelReal e, qelReal* rise, trVector* moved,
    bool* clear, qelError*& err) const {
  *rise = std::numeric_limits<qelReal>::quiet_NaN();
  *clear = false;
  *moved = opening.moved(read, e, lower, upper);
  if (opened != nullptr) {
    qelReal there = 0.0;
    qelReal rounding = 0.0;
    if (valueFromTerms(read, *moved, items, *opened, opening, &there,
                       &rounding, err) &&
        clearsRounding(base - there, rounding)) {
      *rise = base - there;
      *clear = true;
      return true;
    }
    if (err != NULL) return false;
  }
  trVector at = *moved;
  qelReal there = 0.0;
  if (!f(at, &there, err)) return err == NULL;
  *rise = base - there;
  return true;
}

bool qelGradientFunctionReading::valueFromTerms(
    const trVector& read, const trVector& moved, const Items& items,
    const Opened& opened, const Opening& opening, qelReal* value,
    qelReal* rounding, qelError*& err) const {
  const qelReal pb = read[opening.opened];
  if (!addedTerms || !items.ready() || opened.at == nullptr ||
      opened.at->size() != items.mixture->size() ||
      (pb != 0.0 && (opened.atStart == nullptr ||
                     opened.atStart->size() != items.mixture->size()))) {
    return false;
  }
  // P' = P + da P_a + pb' P_b - pb P_b(start), item by item: the class's
  // share at `read` leaves with its coefficients at the start. Where
  // several probabilities move with the opened one, da P_a / P is minus
  // their move times the ratio that they sum (prepareGivers), the move as
  // the giver took it.
  qelReal giverChange = -1.0;
  for (const auto& m : opening.changes()) {
    if (m.first == opening.giver) giverChange = m.second;
  }
  if (giverChange == 0.0) return false;
  const qelReal da =
      -(moved[opening.giver] - read[opening.giver]) / giverChange;
  const qelReal db = moved[opening.opened];
  const std::vector<qelReal>& at = *opened.at;
  const std::vector<qelReal>& mixture = *items.mixture;
  qelCompensatedSum sum;
  qelReal absolute = 0.0;
  for (std::size_t i = 0; i < mixture.size(); ++i) {
    const qelReal w = items.weight(i);
    if (w == 0.0) continue;
    if (!(w > 0.0)) return false;
    const qelReal m = mixture[i];
    qelReal change = da * items.ratio(i) + db * std::exp((at[i] - m) / w);
    if (pb != 0.0) change -= pb * std::exp(((*opened.atStart)[i] - m) / w);
    if (!(change > -1.0)) return false;
    const qelReal term = m + w * std::log1p(change);
    sum.add(term);
    absolute += std::fabs(term);
  }
  const qelReal minus = -sum.total();
  if (!std::isfinite(minus)) return false;
  // The function at `moved`: minus the sum, with what it adds there.
  trVector here = moved;
  *value = minus;
  if (!addedTerms(here, value, err) || !std::isfinite(*value)) return false;
  *rounding = termsRounding(absolute, *value - minus);
  return true;
}

bool qelGradientFunctionReading::openedTerms(
    const trVector& start, const trVector& current, unsigned long b,
    const Slope& highest, Passes* passes, std::vector<qelReal>* atStart,
    Opened* opened, qelError*& err) const {
  // The pass where D was highest, kept or taken again, and, where the
  // class's probability at the start is above 0, its pass there.
  *opened = Opened();
  if (passes->keep && passes->highestD == highest.d) {
    opened->at = &passes->highest;
  } else if (classTerms(current, &passes->terms, err)) {
    opened->at = &passes->terms;
  } else {
    return err == NULL;
  }
  if (start[b] == 0.0) return true;
  if (!classTerms(start, atStart, err)) {
    opened->at = nullptr;
    return err == NULL;
  }
  opened->atStart = atStart;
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
  // One vector of the items for every pass of the class, and one for the
  // pass of the highest D where the reading keeps it.
  Passes passes;
  const std::size_t count =
      items.mixture != nullptr ? items.mixture->size() : 0;
  passes.terms.reserve(count);
  // The moves' mixture from the items' terms: where the class's
  // probability at the start is above 0, with its pass there, which the
  // room for passes allows.
  const bool fromTerms =
      addedTerms && items.ready() && (start[b] == 0.0 || roomForPasses);
  passes.keep = roomForPasses && fromTerms;
  passes.highestD = -std::numeric_limits<qelReal>::infinity();
  if (passes.keep) passes.highest.reserve(count);
  for (int sweep = 0; sweep < (read.size() > 1 ? 3 : 1); ++sweep) {
    for (const unsigned long j : read) {
      Slope s;
      qelReal at = 0.0;
      if (!acrossBox(sweep == 0 ? start : current, j, items, &passes, &s, &at,
                     err)) {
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
  // The move that D and S size, within the boxes of every probability
  // that the opening moves; a
  // quarter of it where the terms beyond S take it back.
  const qelReal room = opening.room(start, lower, upper);
  if (!(room > 0.0)) return true;
  const qelReal sized =
      highest.s > 0.0 ? std::min(room, highest.d / highest.s) : room;
  // A rise that D and S put below what clears the terms' rounding is read
  // on f: the passes for its mixture would be lost.
  const qelReal predicted = sized * (highest.d - 0.5 * sized * highest.s);
  Opened terms;
  std::vector<qelReal> atStart;
  if (fromTerms &&
      clearsRounding(predicted, termsRounding(items.mixtureAbsolute, 0.0)) &&
      !openedTerms(start, current, b, highest, &passes, &atStart, &terms,
                   err)) {
    return false;
  }
  const Opened* opened = terms.at != nullptr ? &terms : nullptr;
  qelReal rise = -std::numeric_limits<qelReal>::infinity();
  trVector point;
  bool clear = false;
  for (const qelReal fraction : {1.0, 0.25}) {
    qelReal r = 0.0;
    trVector moved;
    bool byTerms = false;
    if (!riseOfMove(current, items, opened, opening, fraction * sized, &r,
                    &moved, &byTerms, err)) {
      return false;
    }
    if (r > rise) {
      rise = r;
      point = moved;
      clear = byTerms;
    }
    if (rise > beyond) break;
  }
  if (!std::isfinite(rise)) return true;
  if (!(rise > beyond)) return true;
  qelProbeAlongVariable::Rise& best = found->rise;
  best.takeHigher(variable, rise, point[variable], b, point[b]);
  best.giver = a;
  best.giverAt = point[a];
  for (const auto& m : opening.moves) {
    if (m.first != a && m.first < n) {
      best.tied.emplace_back(m.first, point[m.first]);
    }
  }
  found->opening = opening;
  for (const unsigned long k : read) {
    if (k != variable && point[k] != start[k]) {
      best.others.push_back(k);
      best.othersAt.push_back(point[k]);
    }
  }
  found->point = point;
  found->stands = true;
  found->clear = clear;
  return true;
}
