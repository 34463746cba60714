// Latent classes in the variance-covariance step (qelLatentClassRules.h):
// a class whose probability the optimiser leaves a hair above 0 is held
// there (empty), and classes that the point merges are one. The active
// set that calls them is qelActiveSetFinder.
//
// An empty class. At a probability of 0 the log-likelihood does not see
// the class's mass point; a hair above 0 it does, with a curvature of the
// size of the probability beside a coupling with the probability that
// does not vanish (the slope of the probability changes with the mass
// point). The free model's matrix then curves upward along the two, and
// the probability's push toward 0, in its standard error with the others
// held, can be any size: at the point on 0 the model is the one without
// the class. A probability that stops within a thousandth of its
// standard error of 0 is held there unless the gradient pulls it into the
// interior; where the class's mass point curves upward alone (a class
// sitting at the bottom of its slope: a saddle), nothing is held.
//
// Merged classes. Two classes of one distribution with equal mass points
// are one: the log-likelihood does not change as probability moves from
// one to the other, and a mixture's log-likelihood is concave along its
// probabilities, so that no reading along that division can be upward;
// where the mass points differ by a rounding of the optimiser, the
// readings see the terms of higher order along it, of either sign. The
// division of the probability and each class's mass point apart are not
// identified; the merged class is: the other parameters get the figures
// of the model with the two as one, which holding one probability at its
// value gives (the division is orthogonal to every other parameter's
// figure there).

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelGradientFunctionReading.h"
#include "qelSingularDirections.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

qelLatentClassRules::qelLatentClassRules(const qelLatentClasses& classes,
                                         const Lagrangian& lagrangian,
                                         qelReal precision, bool ownCurvature)
    : classes(classes),
      lagrangian(lagrangian),
      precision(precision),
      ownCurvature(ownCurvature) {}

std::vector<unsigned long> qelLatentClassRules::emptyClasses(
    const trVector& x, const trVector& lower, const qelVariables& units,
    const std::vector<unsigned long>& flat, const qelMyMatrix& hessian,
    const std::vector<unsigned long>& held) const {
  std::vector<unsigned long> empty;
  for (unsigned long i = 0; i < x.size() && i < units.size(); ++i) {
    if (!classes.isProbability(i) || lower[i] != 0.0) continue;
    if (std::binary_search(held.begin(), held.end(), i)) continue;
    const qelReal gap = x[i] - lower[i];
    if (!(gap >= 0.0) || !(gap <= precision * units[i])) continue;
    const std::vector<unsigned long> points = classes.massPointsOf(i);
    if (points.empty()) continue;
    bool upward = false;
    for (unsigned long j : points) {
      const bool withoutCurvature =
          std::binary_search(flat.begin(), flat.end(), j);
      if (!withoutCurvature && hessian.rowPtr[j][j] < 0.0) {
        upward = true;
      }
    }
    if (upward) continue;
    DEBUG_MESSAGE("Variable " << i << ", a latent class's probability, lies "
                              << gap
                              << " above 0: held there unless the "
                                 "gradient pulls it into the interior");
    empty.push_back(i);
  }
  return empty;
}

bool qelLatentClassRules::holdEmptyClasses(
    const trVector& x, const trVector& lower, const qelVariables& units,
    const std::vector<unsigned long>& flat, const qelMyMatrix& hessian,
    qelActiveSetAtSolution* selection) const {
  const std::vector<unsigned long> empty =
      emptyClasses(x, lower, units, flat, hessian, selection->getHeld());
  for (unsigned long i : empty) selection->holdUnlessPulledIn(i);
  return !empty.empty();
}

bool qelLatentClassRules::valueAt(const trVector& x, qelReal value,
                                  qelReal* f, qelError*& err) const {
  trVector here = x;
  *f = value;
  return lagrangian.constraintTerms(here, f, err);
}

unsigned long qelLatentClassRules::largestBeside(unsigned long c,
                                                 const trVector& x) const {
  unsigned long g = qelBadId;
  for (unsigned long d : classes.probabilitiesBeside(c)) {
    if (d < x.size() && (g == qelBadId || x[d] > x[g])) g = d;
  }
  return g;
}

bool qelLatentClassRules::changeOnMerging(const qelActiveSet& active,
                                          qelReal base, unsigned long from,
                                          unsigned long to, qelReal* change,
                                          qelError*& err) const {
  const trVector& x = active.point;
  const trVector& lower = active.lower;
  const trVector& upper = active.upper;
  const qelReal moved = std::min(x[from] - lower[from], upper[to] - x[to]);
  if (!(moved > 0.0)) return false;
  trVector at = x;
  at[from] = (moved == x[from] - lower[from]) ? lower[from] : x[from] - moved;
  at[to] += moved;
  qelReal there = 0.0;
  if (!lagrangian.value(at, &there, err)) return false;
  *change = there - base;
  return std::isfinite(*change);
}

bool qelLatentClassRules::riseIntoEmptyClass(
    const trVector& x, const trVector& lower, const trVector& upper,
    qelReal value, qelReal beyond, unsigned long b,
    qelProbeAlongVariable::Rise* rise, qelError*& err) const {
  const unsigned long n = x.size();
  if (b >= n || !(upper[b] > lower[b])) return true;
  // The largest other class gives the probability.
  const unsigned long a = largestBeside(b, x);
  if (a >= n) return true;
  qelReal base = 0.0;
  if (!valueAt(x, value, &base, err)) return err == NULL;
  qelGradientFunctionReading::Found found;
  if (!readOpened(x, lower, upper, base, beyond, b, a, &found, err)) {
    return false;
  }
  if (!found.stands) return true;
  const qelProbeAlongVariable::Rise& best = found.rise;
  DEBUG_MESSAGE("The empty latent class of probability "
                << b << " is no maximum: with its probability at "
                << best.partnerAt
                << ", variable " << a << " at " << best.giverAt
                << " and its mass point " << best.variable << " at "
                << best.at << ", the log-likelihood is " << best.rise
                << " higher");
  *rise = best;
  return true;
}

bool qelLatentClassRules::readOpened(const trVector& start,
                                     const trVector& lower,
                                     const trVector& upper, qelReal base,
                                     qelReal beyond, unsigned long b,
                                     unsigned long a,
                                     qelGradientFunctionReading::Found* found,
                                     qelError*& err) const {
  qelGradientFunctionReading::Opening opening;
  opening.opened = b;
  opening.inward = 1;
  opening.width = upper[b] - lower[b];
  opening.giver = a;
  const qelGradientFunctionReading reading(lagrangian.value, lower, upper,
                                           base, beyond);
  return reading.read(start, opening, classes.massPointsOf(b),
                      {emptySteps[0], emptySteps[1], emptySteps[2]}, found, err);
}

bool qelLatentClassRules::areTwins(const qelLatentClasses::Pair& p,
                                   const qelVariables& units,
                                   const qelActiveSet& active, qelReal* apart,
                                   qelReal* change, qelError*& err) const {
  const trVector& x = active.point;
  const auto unitOf = [&](const qelLatentClasses::Class& c) {
    return (c.massPoint != qelBadId && c.massPoint < units.size())
               ? units[c.massPoint]
               : 0.0;
  };
  const unsigned long a = p.first.probability;
  const unsigned long b = p.second.probability;
  if (a >= x.size() || b >= x.size()) return false;
  *apart = std::fabs(qelLatentClasses::massPointAt(p.first, x) -
                     qelLatentClasses::massPointAt(p.second, x));
  const qelReal unit = std::max(unitOf(p.first), unitOf(p.second));
  if (!(*apart <= qelActiveGapTolerance * unit) && *apart != 0.0) return false;
  // Classes whose mass points the log-likelihood rises to move apart are
  // at a saddle, which the inversion reads as such. The BHHH matrix
  // never curves upward: where it stands for the Hessian, the values
  // tell. Mass points on one bound cannot move apart within the box:
  // that division is no direction of the model there.
  const auto onBound = [&](const qelLatentClasses::Class& c, qelReal bound) {
    return c.massPoint != qelBadId && c.massPoint < x.size() &&
           std::fabs(x[c.massPoint] - bound) <=
               1e-9 * std::max(1.0, std::fabs(bound));
  };
  bool apartInBox = true;
  if (p.first.massPoint < x.size() && p.second.massPoint < x.size()) {
    for (const trVector* side : {&active.lower, &active.upper}) {
      const qelReal bound = (*side)[p.first.massPoint];
      if (bound == (*side)[p.second.massPoint] && onBound(p.first, bound) &&
          onBound(p.second, bound)) {
        apartInBox = false;
      }
    }
  }
  if (apartInBox && ownCurvature) {
    const qelReal q = curvatureApart(p, x, *active.hessian);
    if (q < -precision) {
      DEBUG_MESSAGE("Latent classes of probabilities "
                    << a << " and " << b
                    << ": the log-likelihood curves upward as they move "
                       "apart ("
                    << q << ")");
      return false;
    }
  }
  // The function at the point, which the readings below move from.
  qelReal base = 0.0;
  if (!valueAt(x, active.value, &base, err)) {
    if (err != NULL) return reportError(err);
    return false;
  }
  if (apartInBox && !ownCurvature) {
    const bool upward = valuesCurveUpwardApart(p, units, active, base, err);
    if (err != NULL) return reportError(err);
    if (upward) return false;
  }
  qelReal one = 0.0;
  qelReal other = 0.0;
  if (!changeOnMerging(active, base, a, b, &one, err) ||
      !changeOnMerging(active, base, b, a, &other, err)) {
    if (err != NULL) return reportError(err);
    return false;
  }
  DEBUG_MESSAGE("Latent classes of probabilities "
                << a << " and " << b << ", mass points " << *apart
                << " apart: the function changes by " << one << " and "
                << other << " as the probability of one moves to the other");
  const qelReal band = 0.5 * qelActiveGapTolerance * qelActiveGapTolerance;
  if (!(std::fabs(one) <= band && std::fabs(other) <= band)) return false;
  *change = std::max(std::fabs(one), std::fabs(other));
  return true;
}

bool qelLatentClassRules::curvesUpwardWithItsMassPoints(
    unsigned long c, const trVector& x, const qelMyMatrix& h) const {
  const unsigned long n = x.size();
  if (c >= n || c >= h.nRows) return false;
  // The probability moved from the largest other class, which keeps their
  // sum, beside each mass point in turn, in the units in which each has a
  // curvature of 1.
  const unsigned long g = largestBeside(c, x);
  // The largest class is no small one: its probability moves to a smaller.
  if (g >= n || x[c] > x[g]) return false;
  const auto hd = [&](unsigned long i) {
    return h.rowPtr[i][c] - h.rowPtr[i][g];
  };
  const qelReal dd = hd(c) - hd(g);
  for (unsigned long m : classes.massPointsOf(c)) {
    if (m >= h.nRows) continue;
    const qelReal mm = h.rowPtr[m][m];
    if (!(std::fabs(dd) > 0.0) || !(std::fabs(mm) > 0.0) ||
        !std::isfinite(dd * mm)) {
      continue;
    }
    const qelReal off = hd(m) / std::sqrt(std::fabs(dd * mm));
    const qelReal a = dd / std::fabs(dd);
    const qelReal b = mm / std::fabs(mm);
    // The smaller eigenvalue of [[a, off], [off, b]].
    const qelReal smaller =
        0.5 * (a + b) - std::sqrt(0.25 * (a - b) * (a - b) + off * off);
    if (smaller < -precision) {
      DEBUG_MESSAGE("The latent class of probability "
                    << c << " and its mass point " << m
                    << ": the smaller eigenvalue of their block is " << smaller
                    << " in the equilibrated units; the class is read "
                       "across its box");
      return true;
    }
  }
  return false;
}

bool qelLatentClassRules::riseOfSmallClass(const qelActiveSet& active,
                                           unsigned long c, qelReal beyond,
                                           qelProbeAlongVariable::Rise* rise,
                                           qelError*& err) const {
  const trVector& x = active.point;
  const unsigned long g = largestBeside(c, x);
  // The largest class is no small one.
  if (c >= x.size() || g >= x.size() || x[c] > x[g]) return true;
  if (!riseFromEmptied(active, c, g, beyond, rise, err)) return false;
  if (rise->rise > 0.0) rise->small = true;
  return true;
}

std::vector<qelLatentClasses::Pair> qelLatentClassRules::twinsAt(
    const qelVariables& units, const qelActiveSet& active,
    const std::vector<unsigned long>& out, qelError*& err) const {
  const trVector& x = active.point;
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::binary_search(v.begin(), v.end(), i);
  };
  std::vector<qelLatentClasses::Pair> twins;
  for (const qelLatentClasses::Pair& p : classes.pairsOf()) {
    const unsigned long a = p.first.probability;
    const unsigned long b = p.second.probability;
    if (a >= x.size() || b >= x.size() || listed(out, a) || listed(out, b) ||
        !(x[a] > active.lower[a]) || !(x[b] > active.lower[b])) {
      continue;
    }
    qelReal apart = 0.0;
    qelReal change = 0.0;
    if (areTwins(p, units, active, &apart, &change, err)) {
      twins.push_back(p);
    } else if (err != NULL) {
      return std::vector<qelLatentClasses::Pair>();
    }
  }
  return twins;
}

bool qelLatentClassRules::riseFromTwins(const qelActiveSet& active,
                                        const qelLatentClasses::Pair& twins,
                                        qelReal beyond,
                                        qelProbeAlongVariable::Rise* rise,
                                        qelError*& err) const {
  const trVector& x = active.point;
  const unsigned long a = twins.first.probability;
  const unsigned long b = twins.second.probability;
  if (a >= x.size() || b >= x.size()) return true;
  // The twin of the smaller probability is emptied into the other, at no
  // cost but the change on merging. A twin whose mass points are all
  // fixed cannot part from the other.
  unsigned long emptied = x[b] <= x[a] ? b : a;
  unsigned long giver = emptied == b ? a : b;
  if (classes.massPointsOf(emptied).empty()) std::swap(emptied, giver);
  if (classes.massPointsOf(emptied).empty()) return true;
  if (!riseFromEmptied(active, emptied, giver, beyond, rise, err)) {
    return false;
  }
  if (rise->rise > 0.0) rise->twins = true;
  return true;
}

bool qelLatentClassRules::riseFromEmptied(const qelActiveSet& active,
                                          unsigned long emptied,
                                          unsigned long giver, qelReal beyond,
                                          qelProbeAlongVariable::Rise* rise,
                                          qelError*& err) const {
  const trVector& x = active.point;
  const trVector& lower = active.lower;
  const trVector& upper = active.upper;
  const qelReal moved = x[emptied] - lower[emptied];
  if (!(x[giver] + moved <= upper[giver])) return true;
  qelReal fx = 0.0;
  if (!valueAt(x, active.value, &fx, err)) return err == NULL;
  trVector merged = x;
  merged[emptied] = lower[emptied];
  merged[giver] = x[giver] + moved;
  qelReal there = 0.0;
  {
    trVector at = merged;
    if (!lagrangian.value(at, &there, err)) return err == NULL;
  }
  // A rise is one above the point and above the point with the class
  // emptied: the gradient function's, not the emptying's.
  const qelReal base = std::min(fx, there);
  qelGradientFunctionReading::Found found;
  if (!readOpened(merged, lower, upper, base, beyond, emptied, giver, &found,
                  err)) {
    return false;
  }
  DEBUG_MESSAGE("The latent class of probability "
                << emptied << " emptied into " << giver
                << " (the function changing by " << there - fx << "): "
                << (found.stands ? "the highest rise across its box is "
                                 : "no rise across its box beyond the "
                                   "rounding ")
                << (found.stands ? found.rise.rise : 0.0));
  if (!found.stands) return true;
  *rise = found.rise;
  rise->rise += fx - base;
  return true;
}

bool qelLatentClassRules::findMergedClasses(const qelVariables& units,
                                            qelActiveSet* active,
                                            Merged* merged,
                                            qelError*& err) const {
  *merged = Merged();
  const trVector& x = active->point;
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::binary_search(v.begin(), v.end(), i);
  };
  // Groups of merged probabilities, as a partition (each probability's
  // group, its first member).
  std::vector<unsigned long> groupOf(x.size(), qelBadId);
  const auto root = [&](unsigned long i) {
    while (groupOf[i] != qelBadId && groupOf[i] != i) i = groupOf[i];
    return i;
  };
  std::vector<unsigned long> massPoints;
  for (const qelLatentClasses::Pair& p : classes.pairsOf()) {
    const unsigned long a = p.first.probability;
    const unsigned long b = p.second.probability;
    if (a >= x.size() || b >= x.size()) continue;
    bool free = true;
    for (const std::vector<unsigned long>* out :
         {&active->held, &active->notIdentified, &active->rising}) {
      if (listed(*out, a) || listed(*out, b)) free = false;
    }
    // A class that took probability with a rise is no twin.
    for (const qelProbeAlongVariable::Rise& r : active->risenAcrossReach) {
      if (r.hasPartner() && (r.partner == a || r.partner == b)) free = false;
    }
    if (!free) continue;
    qelReal apart = 0.0;
    qelReal change = 0.0;
    if (!areTwins(p, units, *active, &apart, &change, err)) {
      if (err != NULL) return false;
      continue;
    }
    merged->change = std::max(merged->change, change);
    merged->apart = std::max(merged->apart, apart);
    for (unsigned long i : {a, b}) {
      if (groupOf[i] == qelBadId) groupOf[i] = i;
    }
    const unsigned long ra = root(a);
    const unsigned long rb = root(b);
    if (ra != rb) groupOf[std::max(ra, rb)] = std::min(ra, rb);
    // A mass point held at a bound is the bound's, with its standard
    // error of 0: only the free ones are the classes' to tell apart.
    for (const qelLatentClasses::Class* c : {&p.first, &p.second}) {
      if (c->massPoint != qelBadId && !listed(active->held, c->massPoint)) {
        massPoints.push_back(c->massPoint);
      }
    }
  }
  for (unsigned long i = 0; i < x.size(); ++i) {
    if (groupOf[i] == qelBadId || root(i) != i) continue;
    std::vector<unsigned long> group;
    std::vector<unsigned long> points;
    for (unsigned long k = i; k < x.size(); ++k) {
      if (groupOf[k] == qelBadId || root(k) != i) continue;
      group.push_back(k);
      if (k != i) active->mergedOut.push_back(k);
      for (unsigned long m : classes.massPointsOf(k)) {
        if (std::find(massPoints.begin(), massPoints.end(), m) !=
            massPoints.end()) {
          points.push_back(m);
        }
      }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    active->merged.insert(active->merged.end(), group.begin(), group.end());
    active->merged.insert(active->merged.end(), points.begin(), points.end());
    merged->probabilities.push_back(group);
    merged->massPoints.push_back(points);
    // One coefficient's mass points of the group, distribution by
    // distribution: the classes as one have one mass point each.
    std::vector<unsigned long> sortedGroup = group;
    std::sort(sortedGroup.begin(), sortedGroup.end());
    for (const std::vector<unsigned long>& d :
         classes.massPointsByDistribution(sortedGroup)) {
      std::vector<unsigned long> together;
      for (unsigned long m : d) {
        if (std::binary_search(points.begin(), points.end(), m)) {
          together.push_back(m);
        }
      }
      if (together.size() >= 2) merged->tied.push_back(together);
    }
  }
  std::sort(active->merged.begin(), active->merged.end());
  active->merged.erase(
      std::unique(active->merged.begin(), active->merged.end()),
      active->merged.end());
  std::sort(active->mergedOut.begin(), active->mergedOut.end());
  return true;
}

qelReal qelLatentClassRules::curvatureApart(const qelLatentClasses::Pair& pair,
                                            const trVector& x,
                                            const qelMyMatrix& h) {
  // The division w_b e_a - w_a e_b of the mass points a and b, over those
  // that are free, in the equilibrated units.
  const unsigned long at[2] = {pair.first.massPoint, pair.second.massPoint};
  const qelReal weight[2] = {x[pair.second.probability],
                             -x[pair.first.probability]};
  qelReal y[2] = {0.0, 0.0};
  qelReal d[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    if (at[k] == qelBadId || at[k] >= h.nRows) continue;
    const qelReal hkk = std::fabs(h.rowPtr[at[k]][at[k]]);
    if (!(hkk > 0.0) || !std::isfinite(hkk)) continue;
    d[k] = 1.0 / std::sqrt(hkk);
    y[k] = weight[k] / d[k];
  }
  const qelReal length = std::hypot(y[0], y[1]);
  if (!(length > 0.0) || !std::isfinite(length)) return 0.0;
  qelReal q = 0.0;
  for (int k = 0; k < 2; ++k) {
    for (int l = 0; l < 2; ++l) {
      if (y[k] == 0.0 || y[l] == 0.0) continue;
      q += y[k] * h.rowPtr[at[k]][at[l]] * d[k] * d[l] * y[l];
    }
  }
  return q / (length * length);
}

bool qelLatentClassRules::valuesCurveUpwardApart(
    const qelLatentClasses::Pair& pair, const qelVariables& units,
    const qelActiveSet& active, qelReal fx, qelError*& err) const {
  const trVector& x = active.point;
  // The division w_b e_a - w_a e_b, over the mass points that are free, in
  // the variables' units, and its squared length in the equilibrated ones.
  const unsigned long at[2] = {pair.first.massPoint, pair.second.massPoint};
  const qelReal weight[2] = {x[pair.second.probability],
                             -x[pair.first.probability]};
  trVector d(x.size(), 0.0);
  qelReal squared = 0.0;
  for (int k = 0; k < 2; ++k) {
    if (at[k] == qelBadId || at[k] >= x.size() || at[k] >= units.size() ||
        !(active.upper[at[k]] > active.lower[at[k]])) {
      continue;
    }
    const qelReal unit = units[at[k]];
    if (!(unit > 0.0) || !std::isfinite(unit)) continue;
    d[at[k]] = weight[k];
    squared += (weight[k] / unit) * (weight[k] / unit);
  }
  if (!(squared > 0.0) || !std::isfinite(squared)) return false;
  // One equilibrated unit each way, as far as the box allows: the drop
  // of the values on average is half the curvature there, and a drop
  // below minus the values' rounding is a rise of the log-likelihood.
  const qelReal unit = 1.0 / std::sqrt(squared);
  const qelReal t = std::min(
      qelCurvatureAlongDirection::roomAlong(x, d, active.lower, active.upper,
                                            1.0, unit),
      qelCurvatureAlongDirection::roomAlong(x, d, active.lower, active.upper,
                                            -1.0, unit));
  if (!(t > 0.0)) return false;
  qelReal sides[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    trVector at = x;
    const qelReal sign = k == 0 ? 1.0 : -1.0;
    for (unsigned long i = 0; i < x.size(); ++i) at[i] += sign * t * d[i];
    if (!lagrangian.value(at, &sides[k], err)) return false;
  }
  const qelReal drop = 0.5 * (sides[0] + sides[1]) - fx;
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(fx);
  const qelReal q = 2.0 * drop / (t * t * squared);
  const bool upward = drop < -beyond && q < -precision;
  DEBUG_MESSAGE("Latent classes of probabilities "
                << pair.first.probability << " and "
                << pair.second.probability
                << ": the values one standard error each way along the "
                   "division of their mass points drop by "
                << drop << " on average (curvature " << q << ")"
                << (upward ? ": they curve upward as the classes move apart"
                           : ""));
  return upward;
}

void qelLatentClassRules::withholdMergedClasses(
    const std::vector<unsigned long>& merged, bool filled,
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar) const {
  if (merged.empty() || !filled) return;
  qelClearVariables(merged, *varCovar);
  if (robustVarCovar != NULL) qelClearVariables(merged, *robustVarCovar);
}
