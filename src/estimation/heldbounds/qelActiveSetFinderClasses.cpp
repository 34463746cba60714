// The latent classes at a round's point, for the active set at the
// solution (qelActiveSetFinder.h): merged twins found before the held
// bounds' search, whose division it leaves alone, and, once it has
// decided, the empty classes, the twins and the classes of a small
// probability read across their boxes by the mixture's gradient function
// (qelLatentClassRules, qelGradientFunctionReading), their rises joining
// those across the reach.

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelActiveSetFinder.h"
#include "qelCurvatureAlongDirection.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

bool qelActiveSetFinder::readEmptyClasses(qelReal promised, bool* changed) {
  // An empty class is no maximum where its probability, moved into the
  // box, and its mass points elsewhere in their box raise the
  // log-likelihood: it is then a bound from which the values rise, not
  // held.
  if (empty.empty() || model.latentClassRules == nullptr) return true;
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(value);
  qelActiveSet at;
  describeClassReadingModel(&at);
  std::vector<unsigned long> stillEmpty;
  for (unsigned long e : empty) {
    qelProbeAlongVariable::Rise r;
    if (!model.latentClassRules->riseIntoEmptyClass(
            x, lower, upper, value, beyond, e, &r, err, &at, promised)) {
      return reportError(err);
    }
    if (!qelLatentClassRules::takesRise(r, promised)) {
      stillEmpty.push_back(e);
      continue;
    }
    takeClassRise(r);
    *changed = true;
  }
  empty = stillEmpty;
  sortRisesAcrossReach();
  return true;
}

void qelActiveSetFinder::describeClassReadingModel(qelActiveSet* at) const {
  // The search's model, its held variables held: the readings re-estimate
  // the others on its constraints.
  describeSearchModel(at);
  at->held = heldAtPoint;
  std::sort(at->held.begin(), at->held.end());
}

void qelActiveSetFinder::takeClassRise(const qelProbeAlongVariable::Rise& r) {
  risesAcrossReach.push_back(r);
  // The class that gives the probability, where it lies on its bound (a
  // single other class at 1), leaves it too: no bound holds it; and so do
  // the probabilities that the equalities move with them.
  std::vector<unsigned long> moved;
  if (r.hasGiver()) moved.push_back(r.giver);
  for (const auto& t : r.tied) moved.push_back(t.first);
  for (unsigned long g : moved) {
    if (g < n &&
        (qelActiveSetAtSolution::withinReach(x[g], upper[g]) ||
         qelActiveSetAtSolution::withinReach(x[g], lower[g])) &&
        !std::binary_search(leftFree.begin(), leftFree.end(), g)) {
      leftFree.insert(std::lower_bound(leftFree.begin(), leftFree.end(), g),
                      g);
    }
  }
}

bool qelActiveSetFinder::findTwins() {
  // Merged twins: the division of their probability is no direction of
  // the search, along which the values are flat but for rounding and
  // terms of the twins' distance.
  twins.clear();
  twinsDivision.clear();
  twinMembers.clear();
  if (model.latentClassRules == nullptr) return true;
  std::vector<unsigned long> out = heldAtPoint;
  out.insert(out.end(), empty.begin(), empty.end());
  std::sort(out.begin(), out.end());
  qelActiveSet at;
  describePoint(&at);
  twins = model.latentClassRules->twinsAt(units, at, out, err);
  if (err != NULL) return reportError(err);
  listTwins(false);
  return true;
}

void qelActiveSetFinder::listTwins(bool besideRises) {
  twinsDivision.clear();
  twinMembers.clear();
  for (const qelLatentClasses::Pair& p : twins) {
    twinMembers.push_back(p.first.probability);
    twinMembers.push_back(p.second.probability);
    const unsigned long i = std::max(p.first.probability, p.second.probability);
    if (!besideRises || !inClassRise(i)) twinsDivision.push_back(i);
  }
  std::sort(twinMembers.begin(), twinMembers.end());
  std::sort(twinsDivision.begin(), twinsDivision.end());
  twinsDivision.erase(std::unique(twinsDivision.begin(), twinsDivision.end()),
                      twinsDivision.end());
}

bool qelActiveSetFinder::inClassRise(unsigned long i) const {
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    if (r.variable == i || r.partner == i || r.giver == i) return true;
    for (const auto& t : r.tied) {
      if (t.first == i) return true;
    }
  }
  return false;
}

bool qelActiveSetFinder::readMergedTwins(qelReal promised, bool* changed) {
  // Merged twins reach an empty class at no cost: read from there, they
  // are no maximum where an emptied twin's own coefficients raise the
  // log-likelihood somewhere in their box with a little probability. The
  // twins of one group are one class: one reading for the group.
  if (twins.empty()) return true;
  qelActiveSet at;
  describeClassReadingModel(&at);
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(value);
  std::vector<unsigned long> parted;
  for (const std::vector<unsigned long>& g :
       qelLatentClasses::groupsOf(twins)) {
    // Twins that a rise already reads leave the division to it.
    if (std::any_of(g.begin(), g.end(),
                    [this](unsigned long i) { return inClassRise(i); })) {
      parted.insert(parted.end(), g.begin(), g.end());
      continue;
    }
    qelProbeAlongVariable::Rise r;
    if (!model.latentClassRules->riseFromTwins(at, g, beyond, &r, err,
                                               promised)) {
      return reportError(err);
    }
    if (!qelLatentClassRules::takesRise(r, promised)) continue;
    takeClassRise(r);
    parted.insert(parted.end(), g.begin(), g.end());
    *changed = true;
  }
  if (parted.empty()) return true;
  // The twins that parted leave the division to the rise's reading.
  std::vector<qelLatentClasses::Pair> kept;
  for (const qelLatentClasses::Pair& p : twins) {
    if (std::find(parted.begin(), parted.end(), p.first.probability) ==
        parted.end()) {
      kept.push_back(p);
    }
  }
  twins = kept;
  listTwins(true);
  // The twins that parted were read as one class: none of them is read
  // again as a small class.
  twinMembers.insert(twinMembers.end(), parted.begin(), parted.end());
  std::sort(twinMembers.begin(), twinMembers.end());
  twinMembers.erase(std::unique(twinMembers.begin(), twinMembers.end()),
                    twinMembers.end());
  sortRisesAcrossReach();
  return true;
}

bool qelActiveSetFinder::readSmallClasses(qelReal promised, bool* changed) {
  // A class of a small probability: the point sees its mass point only
  // through it (where the two curve upward together, a mixture being
  // concave along its probabilities, that curvature is the mass point's);
  // emptied, the values across the mass point's box tell whether the
  // class belongs elsewhere.
  if (model.latentClassRules == nullptr) return true;
  const qelLatentClassRules& rules = *model.latentClassRules;
  // A class that gave probability to another's rise is read too: its own
  // mass point may belong elsewhere.
  const auto inRise = [this](unsigned long i) {
    for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
      if (r.variable == i || r.partner == i) return true;
    }
    return false;
  };
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::binary_search(v.begin(), v.end(), i);
  };
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(value);
  qelActiveSet at;
  describeClassReadingModel(&at);
  for (unsigned long c = 0; c < n; ++c) {
    if (!rules.isProbability(c) || !(x[c] > lower[c]) || inRise(c) ||
        listed(heldAtPoint, c) || listed(empty, c) || listed(twinMembers, c)) {
      continue;
    }
    // Small: within a standard error (the others held) of 0, or curving
    // upward with its mass point.
    if (!(x[c] - lower[c] < units[c]) &&
        !rules.curvesUpwardWithItsMassPoints(c, x, *hessian)) {
      continue;
    }
    qelProbeAlongVariable::Rise r;
    if (!rules.riseOfSmallClass(at, c, beyond, &r, err, promised)) {
      return reportError(err);
    }
    if (!qelLatentClassRules::takesRise(r, promised) || inRise(r.variable)) {
      continue;
    }
    takeClassRise(r);
    *changed = true;
  }
  sortRisesAcrossReach();
  return true;
}
