// Merged latent classes (qelLatentClassRules.h): the pairs of classes
// that the point takes as one (twins), the groups that they make and the
// figures withheld for them, and the reading of twins that may part. The
// active set (qelActiveSetFinder) calls twinsAt, riseFromTwins and
// findMergedClasses; the variance step, once its matrices are formed,
// withholdMergedClasses.
//
// Two classes of one distribution with equal mass points are one: the
// log-likelihood does not change as probability moves from one to the
// other, and a mixture's log-likelihood is concave along its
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

#include "qelDisplay.h"
#include "qelEqualityMoves.h"
#include "qelGradientFunctionReading.h"
#include "qelNullSpace.h"
#include "qelOptimalityTolerances.h"
#include "qelSingularDirections.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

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
  if (!evaluate(at, &there, err)) return false;
  *change = there - base;
  return std::isfinite(*change);
}

bool qelLatentClassRules::itemsSpread(const qelLatentClasses::Pair& p,
                                      const trVector& x, qelReal* spread,
                                      qelError*& err) const {
  const qelLatentClasses::Class* a = classOf(p.first.probability);
  const qelLatentClasses::Class* b = classOf(p.second.probability);
  if (a == nullptr || b == nullptr) return false;
  // The mixture from the distribution's classes, whose passes give the
  // pair's, or from its own pass where they do not give it.
  std::vector<ClassAt> in;
  qelKeptItemTerms::Terms mixture;
  qelKeptItemTerms::Terms first;
  qelKeptItemTerms::Terms second;
  if (classesAt(x, a->distribution, &in, err)) {
    for (const ClassAt& c : in) {
      if (c.of == a) first = c.terms;
      if (c.of == b) second = c.terms;
    }
  } else if (err != NULL) {
    return false;
  } else {
    in.clear();
  }
  if ((first == nullptr && !itemsAt(x, a, &first, err)) ||
      (second == nullptr && !itemsAt(x, b, &second, err))) {
    return false;
  }
  if (in.empty() && !itemsAt(x, nullptr, &mixture, err)) return false;
  const std::size_t n = first->size();
  if (second->size() != n || (mixture != nullptr && mixture->size() != n)) {
    return false;
  }
  qelReal s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal w = kept.weight(i);
    if (!(w > 0.0)) continue;
    const qelReal m =
        mixture != nullptr ? (*mixture)[i] : mixtureTerm(in, i, w);
    const qelReal q = std::exp(((*second)[i] - m) / w) -
                      std::exp(((*first)[i] - m) / w);
    s += w * q * q;
  }
  *spread = s;
  return std::isfinite(s);
}

bool qelLatentClassRules::areTwins(const qelLatentClasses::Pair& p,
                                   const qelVariables& units,
                                   const qelActiveSet& active, qelReal* apart,
                                   qelReal* change, qelError*& err) const {
  const trVector& x = active.point;
  const unsigned long a = p.first.probability;
  const unsigned long b = p.second.probability;
  if (a >= x.size() || b >= x.size()) return false;
  // Classes whose coefficients the log-likelihood rises to move apart are
  // at a saddle, which the inversion reads as such. The BHHH matrix
  // never curves upward: where it stands for the Hessian, the values
  // tell. Coefficients on one bound cannot move apart within the box:
  // that division is no direction of the model there, nor where the
  // equalities tie them. The Hessian's
  // curvature takes no pass: it goes before the classes' passes over the
  // items, the values' after them.
  const auto onBound = [&](unsigned long i, qelReal bound) {
    return i < x.size() &&
           std::fabs(x[i] - bound) <= 1e-9 * std::max(1.0, std::fabs(bound));
  };
  const auto matched = qelLatentClasses::matchedOwn(p.first, p.second);
  bool apartInBox = false;
  for (const auto& m : matched) {
    if (m.first >= x.size() || m.second >= x.size()) continue;
    bool together = false;
    for (const trVector* side : {&active.lower, &active.upper}) {
      const qelReal bound = (*side)[m.first];
      if (bound == (*side)[m.second] && onBound(m.first, bound) &&
          onBound(m.second, bound)) {
        together = true;
      }
    }
    // Nor can coefficients that the equalities tie (BT_1 - BT_3 = 0).
    if (!together &&
        tiedByEqualities(std::vector<unsigned long>{m.first, m.second},
                         active)) {
      together = true;
    }
    if (!together) apartInBox = true;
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
  if (!sameItems(p, units, x, apart, err)) {
    if (err != NULL) return reportError(err);
    return false;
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

bool qelLatentClassRules::sameItems(const qelLatentClasses::Pair& p,
                                    const qelVariables& units,
                                    const trVector& x, qelReal* apart,
                                    qelError*& err) const {
  *apart = qelLatentClasses::apartAt(p.first, p.second, x);
  qelReal unit = 0.0;
  for (const auto& m : qelLatentClasses::matchedOwn(p.first, p.second)) {
    for (unsigned long i : {m.first, m.second}) {
      if (i < units.size()) unit = std::max(unit, units[i]);
    }
  }
  const bool near =
      *apart == 0.0 || *apart <= qelActiveGapTolerance * unit;
  if (!classes.readsItems()) return near;
  // Classes whose coefficients lie a standard error apart are none.
  if (std::isfinite(*apart) && unit > 0.0 && *apart > unit) return false;
  // Two classes are one where their probabilities of the items are: the
  // whole probability of either moved to the other then loses, to second
  // order, half the larger probability squared times the spread of their
  // ratios, which must stay within half the square of the tolerance.
  qelReal spread = 0.0;
  if (!itemsSpread(p, x, &spread, err)) return false;
  const qelReal larger = std::max(x[p.first.probability],
                                  x[p.second.probability]);
  const bool same = larger * larger * spread <=
                    qelActiveGapTolerance * qelActiveGapTolerance;
  DEBUG_MESSAGE("Latent classes of probabilities "
                << p.first.probability << " and " << p.second.probability
                << ": the spread of their probabilities of the items is "
                << spread << (same ? ": one class" : ""));
  if (!std::isfinite(*apart)) *apart = 0.0;
  return same;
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
  const std::vector<bool> free = dividedFreely(twins, active);
  std::vector<qelLatentClasses::Pair> kept;
  for (std::size_t j = 0; j < twins.size(); ++j) {
    if (free[j]) kept.push_back(twins[j]);
  }
  return kept;
}

namespace {

// The gradients of the point's equalities.
const std::vector<trVector>& equalityRows(const qelActiveSet& active) {
  return active.equalityMoves != nullptr
             ? active.equalityMoves->gradientsAtPoint()
             : active.gradients;
}

}  // namespace

bool qelLatentClassRules::tiedByEqualities(
    const std::vector<unsigned long>& coefficients,
    const qelActiveSet& active) {
  // Tied where no move that the equalities leave free changes the
  // difference of any two of them: every direction of their null space
  // moves them alike (BT_1 - BT_3 = 0), where one that moves another
  // coefficient with one of them (BT_1 - X = 0) or a ratio (BT_1 - 2 BT_3 =
  // 0) parts them. The bounds aside: mass points that bounds hold are held,
  // not tied.
  const std::vector<trVector>& rows = equalityRows(active);
  if (coefficients.size() < 2 || rows.empty()) return false;
  const unsigned long n = rows.front().size();
  std::vector<unsigned long> every(n);
  for (unsigned long i = 0; i < n; ++i) every[i] = i;
  const qelMyMatrix z =
      qelFreeDirections(rows, every, std::vector<qelReal>(n, 1.0));
  const auto entry = [&z, n](unsigned long r, unsigned long i) {
    return i < n ? z.rowPtr[r][i] : 0.0;
  };
  const qelReal tolerance = std::sqrt(qelEPSILON);
  for (unsigned long r = 0; r < z.nRows; ++r) {
    for (std::size_t k = 1; k < coefficients.size(); ++k) {
      if (std::fabs(entry(r, coefficients[k]) -
                    entry(r, coefficients[k - 1])) > tolerance) {
        return false;
      }
    }
  }
  return true;
}

std::vector<bool> qelLatentClassRules::dividedFreely(
    const std::vector<qelLatentClasses::Pair>& pairs,
    const qelActiveSet& active) {
  // Classes alike are one only where the equalities leave the division of
  // probability between them free: a ratio of probabilities or a tie tells
  // them apart, and the model's figures are read as they stand.
  const std::vector<bool> free =
      qelLatentClasses::freeDivisions(pairs, equalityRows(active));
  for (std::size_t j = 0; j < pairs.size(); ++j) {
    if (free[j]) continue;
    DEBUG_MESSAGE("Latent classes of probabilities "
                  << pairs[j].first.probability << " and "
                  << pairs[j].second.probability
                  << " are alike, but the equalities determine how "
                     "probability divides between them: no twins");
  }
  return free;
}

bool qelLatentClassRules::riseFromTwins(
    const qelActiveSet& active, const std::vector<unsigned long>& twins,
    qelReal beyond, qelProbeAlongVariable::Rise* rise, qelError*& err,
    qelReal promised) const {
  const trVector& x = active.point;
  for (unsigned long i : twins) {
    if (i >= x.size()) return true;
  }
  if (twins.size() < 2) return true;
  // Twins whose own coefficients the equalities tie together cannot part:
  // an emptied twin's coefficients move only with the others'.
  const std::vector<std::vector<unsigned long> > own =
      classes.ownByDistribution(twins);
  if (!own.empty() &&
      std::all_of(own.begin(), own.end(),
                  [&active](const std::vector<unsigned long>& d) {
                    return d.size() >= 2 && tiedByEqualities(d, active);
                  })) {
    return true;
  }
  // The twins are one class: the whole probability moved to the largest
  // costs nothing but the change on merging, and one of the others,
  // emptied, is read (the smallest with own coefficients: a twin whose
  // coefficients are all fixed cannot part from the others).
  // The giver is the twin into which emptying the others lowers the
  // function most: at an end short of the best division of their
  // probability, the emptying in its favour gains what the division lacks.
  unsigned long giver = qelBadId;
  qelReal lowest = 0.0;
  for (unsigned long g : twins) {
    const trVector merged = mergedInto(x, active.lower, twins, g, false);
    if (!(merged[g] <= active.upper[g])) continue;
    qelReal there = 0.0;
    if (!evaluateWithItems(merged, &there, err)) {
      if (err != NULL) return false;
      continue;
    }
    if (giver == qelBadId || there < lowest) {
      giver = g;
      lowest = there;
    }
  }
  if (giver == qelBadId) return true;
  unsigned long read = qelBadId;
  for (unsigned long i : twins) {
    if (i == giver || classes.ownOf(i).empty()) continue;
    if (read == qelBadId || x[i] < x[read]) read = i;
  }
  if (read == qelBadId) {
    if (classes.ownOf(giver).empty()) return true;
    // Only the largest can part: it is the one read, the next largest
    // taking the probability.
    read = giver;
    giver = qelBadId;
    for (unsigned long i : twins) {
      if (i != read && (giver == qelBadId || x[i] > x[giver])) giver = i;
    }
  }
  std::vector<unsigned long> emptied;
  for (unsigned long i : twins) {
    if (i != giver) emptied.push_back(i);
  }
  if (!riseFromEmptied(active, emptied, read, giver, beyond, rise, err,
                       promised)) {
    return false;
  }
  if (rise->rise > 0.0) {
    rise->twins = true;
    if (rise->hasGiver()) rise->giverOwn = classes.ownOf(rise->giver);
  }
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
  std::vector<qelLatentClasses::Pair> candidates;
  std::vector<qelReal> changes;
  std::vector<qelReal> aparts;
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
    candidates.push_back(p);
    changes.push_back(change);
    aparts.push_back(apart);
  }
  const std::vector<bool> free = dividedFreely(candidates, *active);
  std::vector<qelLatentClasses::Pair> twins;
  std::vector<unsigned long> massPoints;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (!free[j]) continue;
    const qelLatentClasses::Pair& p = candidates[j];
    const qelReal change = changes[j];
    const qelReal apart = aparts[j];
    merged->change = std::max(merged->change, change);
    merged->apart = std::max(merged->apart, apart);
    if (p.first.massPoint == qelBadId || p.second.massPoint == qelBadId) {
      merged->byMassPoints = false;
    }
    twins.push_back(p);
    // A mass point held at a bound is the bound's, with its standard
    // error of 0: only the free ones are the classes' to tell apart.
    for (const qelLatentClasses::Class* c : {&p.first, &p.second}) {
      for (unsigned long m : c->own) {
        if (!listed(active->held, m)) massPoints.push_back(m);
      }
    }
  }
  // Groups of merged probabilities, in increasing order of their first
  // member.
  std::vector<std::vector<unsigned long> > groups =
      qelLatentClasses::groupsOf(twins);
  std::sort(groups.begin(), groups.end());
  for (const std::vector<unsigned long>& group : groups) {
    std::vector<unsigned long> points;
    for (unsigned long k : group) {
      for (unsigned long m : classes.ownOf(k)) {
        if (std::find(massPoints.begin(), massPoints.end(), m) !=
            massPoints.end()) {
          points.push_back(m);
        }
      }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // One coefficient's mass points that the equalities tie together
    // cannot part: they are the merged class's mass point, which the data
    // determine, and keep their figures.
    bool ownTied = false;
    for (const std::vector<unsigned long>& d :
         classes.ownByDistribution(group)) {
      if (d.size() < 2 || !tiedByEqualities(d, *active)) continue;
      ownTied = true;
      for (unsigned long m : d) {
        const auto at = std::lower_bound(points.begin(), points.end(), m);
        if (at != points.end() && *at == m) points.erase(at);
      }
    }
    active->merged.insert(active->merged.end(), group.begin(), group.end());
    active->merged.insert(active->merged.end(), points.begin(), points.end());
    merged->probabilities.push_back(group);
    merged->massPoints.push_back(points);
    merged->ownTied.push_back(ownTied);
    // One coefficient's mass points of the group, distribution by
    // distribution: the classes as one have one mass point each.
    for (const std::vector<unsigned long>& d :
         classes.ownByDistribution(group)) {
      std::vector<unsigned long> together;
      for (unsigned long m : d) {
        if (std::binary_search(points.begin(), points.end(), m)) {
          together.push_back(m);
        }
      }
      if (together.size() >= 2) merged->tied.push_back(together);
    }
  }
  active->mergedOut = heldForDivisions(twins, groups, *active);
  std::sort(active->merged.begin(), active->merged.end());
  active->merged.erase(
      std::unique(active->merged.begin(), active->merged.end()),
      active->merged.end());
  return true;
}

std::vector<unsigned long> qelLatentClassRules::heldForDivisions(
    const std::vector<qelLatentClasses::Pair>& twins,
    const std::vector<std::vector<unsigned long> >& groups,
    const qelActiveSet& active) {
  // The divisions that the equalities leave free, and of the groups'
  // probabilities but their first ones, one held for each division, the
  // division taken along it then fixed: as many held as the data leave
  // undetermined. Without an equality that ties them, every probability
  // of a group but its first; beside a ratio of two groups' probabilities,
  // one for both.
  std::vector<unsigned long> at;
  std::vector<std::vector<qelReal> > free =
      qelLatentClasses::freeDivisionDirections(twins, equalityRows(active),
                                               &at);
  const qelReal beyond = std::sqrt(qelEPSILON);
  std::vector<unsigned long> held;
  for (const std::vector<unsigned long>& group : groups) {
    for (std::size_t g = 1; g < group.size() && !free.empty(); ++g) {
      const std::size_t k = static_cast<std::size_t>(
          std::lower_bound(at.begin(), at.end(), group[g]) - at.begin());
      if (k >= at.size() || at[k] != group[g]) continue;
      std::size_t pivot = 0;
      for (std::size_t d = 1; d < free.size(); ++d) {
        if (std::fabs(free[d][k]) > std::fabs(free[pivot][k])) pivot = d;
      }
      if (!(std::fabs(free[pivot][k]) > beyond)) continue;
      held.push_back(group[g]);
      const std::vector<qelReal> f = free[pivot];
      free.erase(free.begin() + static_cast<std::ptrdiff_t>(pivot));
      for (std::vector<qelReal>& d : free) {
        const qelReal share = d[k] / f[k];
        for (std::size_t i = 0; i < d.size(); ++i) d[i] -= share * f[i];
      }
    }
  }
  std::sort(held.begin(), held.end());
  return held;
}

qelReal qelLatentClassRules::curvatureApart(const qelLatentClasses::Pair& pair,
                                            const trVector& x,
                                            const qelMyMatrix& h) {
  // The division w_b e_a - w_a e_b of each matched pair of own
  // coefficients, over those that are free, in the equilibrated units.
  std::vector<unsigned long> at;
  std::vector<qelReal> y;
  std::vector<qelReal> d;
  for (const auto& m : qelLatentClasses::matchedOwn(pair.first, pair.second)) {
    const unsigned long both[2] = {m.first, m.second};
    const qelReal weight[2] = {x[pair.second.probability],
                               -x[pair.first.probability]};
    for (int k = 0; k < 2; ++k) {
      if (both[k] >= h.nRows) continue;
      const qelReal hkk = std::fabs(h.rowPtr[both[k]][both[k]]);
      if (!(hkk > 0.0) || !std::isfinite(hkk)) continue;
      at.push_back(both[k]);
      d.push_back(1.0 / std::sqrt(hkk));
      y.push_back(weight[k] * std::sqrt(hkk));
    }
  }
  qelReal squared = 0.0;
  for (qelReal v : y) squared += v * v;
  if (!(squared > 0.0) || !std::isfinite(squared)) return 0.0;
  qelReal q = 0.0;
  for (std::size_t k = 0; k < at.size(); ++k) {
    for (std::size_t l = 0; l < at.size(); ++l) {
      if (y[k] == 0.0 || y[l] == 0.0) continue;
      q += y[k] * h.rowPtr[at[k]][at[l]] * d[k] * d[l] * y[l];
    }
  }
  return q / squared;
}

bool qelLatentClassRules::valuesCurveUpwardApart(
    const qelLatentClasses::Pair& pair, const qelVariables& units,
    const qelActiveSet& active, qelReal fx, qelError*& err) const {
  const trVector& x = active.point;
  // The division w_b e_a - w_a e_b of each matched pair of own
  // coefficients, over those that are free, in the variables' units, and
  // its squared length in the equilibrated ones.
  const qelReal weight[2] = {x[pair.second.probability],
                             -x[pair.first.probability]};
  trVector d(x.size(), 0.0);
  qelReal squared = 0.0;
  for (const auto& m : qelLatentClasses::matchedOwn(pair.first, pair.second)) {
    const unsigned long at[2] = {m.first, m.second};
    for (int k = 0; k < 2; ++k) {
      if (at[k] >= x.size() || at[k] >= units.size() ||
          !(active.upper[at[k]] > active.lower[at[k]])) {
        continue;
      }
      const qelReal unit = units[at[k]];
      if (!(unit > 0.0) || !std::isfinite(unit)) continue;
      d[at[k]] = weight[k];
      squared += (weight[k] / unit) * (weight[k] / unit);
    }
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
    if (!evaluate(at, &sides[k], err)) return false;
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
