// A latent class's rise confirmed (qelLatentClassRules.h): the rise that a
// reading of the mixture's gradient function found, measured from the
// point, taken from the point itself with the others held where they were
// re-estimated and that rises, else confirmed beyond the rounding of the
// values where it was read (qelProbeAlongVariable::riseStands) unless it
// was read from the items' terms far beyond their rounding, and, read with
// the others re-estimated, measured again at the point named with them at
// their best (riseAtNamedPoint). The readings of an empty, a twin and a
// small class call takeReading.

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "qelDisplay.h"
#include "qelGradientFunctionReading.h"
#include "qelProbeAlongVariable.h"

bool qelLatentClassRules::takeReading(
    const qelActiveSet* active, qelReal fx, const trVector& opened,
    const trVector& lower, const trVector& upper, qelReal base,
    const qelGradientFunctionReading::Found& found, bool atBest,
    bool reestimated, bool othersEmptied, qelReal beyond, qelReal promised,
    qelProbeAlongVariable::Rise* rise, qelError*& err) const {
  if (!found.stands) return true;
  qelProbeAlongVariable::Rise r = found.rise;
  r.rise += fx - base;
  r.othersAtBest = atBest;
  r.reestimated = reestimated;
  // Short of the others' best, a rise no larger than what the held
  // model's steps still promise may be theirs: the finder takes none
  // (takesRise), so none is confirmed.
  const bool mayTake = takesRise(r, promised);
  // The point itself with the others held, where it rises, is the rise
  // the words give in full; else the reading's, confirmed beyond the
  // rounding of the values where it was read.
  if ((reestimated || othersEmptied) && active != nullptr) {
    qelProbeAlongVariable::Rise held = r;
    bool took = false;
    const qelReal least = mayTake ? beyond : std::max(beyond, promised);
    if (!riseWithOthersHeld(*active, fx, opened, found, least, &held, &took,
                            err)) {
      return false;
    }
    if (took) {
      *rise = held;
      return true;
    }
    // Where the reading emptied other twins too, its point is none that
    // the words name: the rise is the point's with them as they are.
    if (othersEmptied) return true;
  }
  if (!mayTake) return true;
  // A rise read from the items' terms far beyond their rounding stands
  // without the jitters.
  bool stands = found.clear;
  if (!stands &&
      !qelProbeAlongVariable::riseStands(keptValues(), found.point, base,
                                         found.rise.rise, lower, upper,
                                         &stands, err)) {
    return false;
  }
  if (!stands) return true;
  // Read with the others re-estimated, the rise is that of the point that
  // the words name.
  if (reestimated && active != nullptr &&
      !riseAtNamedPoint(*active, fx, found.point, &r, err)) {
    return false;
  }
  *rise = r;
  return true;
}

bool qelLatentClassRules::riseAtNamedPoint(const qelActiveSet& active,
                                           qelReal fx, const trVector& read,
                                           qelProbeAlongVariable::Rise* rise,
                                           qelError*& err) const {
  // The point read holds the class's moves as the reading made them and
  // the others where their steps before it left them. The words name the
  // moves and say the others re-estimated: they are taken to their best
  // with the moves held, and the rise is that point's value, evaluated.
  std::vector<unsigned long> named;
  for (const auto& m : rise->moves()) named.push_back(m.first);
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  trVector point = read;
  qelReal value = 0.0;
  if (!evaluate(point, &value, err)) return err == NULL;
  // The class moved changes the others' curvature (a twin that takes its
  // partner's probability weighs its items more): the steps take it where
  // they start.
  qelMyMatrix curvature;
  bool got = false;
  if (!othersCurvatureAt(active, othersOf(active, named, point), point,
                         &curvature, &got, err)) {
    return false;
  }
  bool atBest = false;
  if (!reestimateOthers(active, named, &point, &value, &atBest, err,
                        got ? &curvature : nullptr)) {
    return false;
  }
  DEBUG_MESSAGE("The point read, the others re-estimated with the class's "
                "moves held: the log-likelihood "
                << fx - value << " higher than at the point (" << rise->rise
                << " as read)"
                << (atBest ? "" : ", the others' steps short of their best"));
  rise->rise = fx - value;
  // A probability that the re-estimation moved is named with the point:
  // the probabilities named, the others at their values, meet their
  // equalities.
  rise->reestimatedProbabilities.clear();
  for (unsigned long i = 0; i < point.size() && i < active.point.size(); ++i) {
    if (classes.isProbability(i) &&
        !std::binary_search(named.begin(), named.end(), i) &&
        point[i] != active.point[i]) {
      rise->reestimatedProbabilities.emplace_back(i, point[i]);
    }
  }
  return true;
}

bool qelLatentClassRules::riseWithOthersHeld(
    const qelActiveSet& active, qelReal fx, const trVector& opened,
    const qelGradientFunctionReading::Found& found, qelReal beyond,
    qelProbeAlongVariable::Rise* rise, bool* took, qelError*& err) const {
  *took = false;
  // The class's move applied to the point itself (`opened`, the point with
  // the classes emptied as the reading emptied them), the others held at
  // their values: where that rises beyond the rounding, it is the rise the
  // words can give in full.
  const qelProbeAlongVariable::Rise& r = found.rise;
  if (!r.hasPartner() || !r.hasGiver() || r.partner >= opened.size() ||
      r.giver >= opened.size() || r.variable >= opened.size()) {
    return true;
  }
  // The opened probability's move as the reading made it, those that the
  // equalities move with it moved with it from `opened`.
  trVector held = opened;
  const qelReal e = r.partnerAt - held[r.partner];
  held[r.partner] = r.partnerAt;
  const auto changes = found.opening.giver == r.giver
                           ? found.opening.changes()
                           : std::vector<std::pair<unsigned long, qelReal> >{
                                 {r.giver, -1.0}};
  for (const auto& m : changes) {
    if (m.first >= held.size()) return true;
    held[m.first] += m.second * e;
    if (!(held[m.first] >= active.lower[m.first]) ||
        !(held[m.first] <= active.upper[m.first])) {
      return true;
    }
  }
  held[r.variable] = r.at;
  for (std::size_t k = 0; k < r.others.size() && k < r.othersAt.size(); ++k) {
    if (r.others[k] < held.size()) held[r.others[k]] = r.othersAt[k];
  }
  // The held point differs from `opened` only in the probabilities and the
  // read class's own coefficients: its mixture from the other classes'
  // passes kept at `opened` and one pass of the read class, where they
  // are kept and the rise so read clears their rounding; else its value
  // and the rise confirmed beyond the rounding of the values there.
  qelReal there = 0.0;
  bool clear = false;
  const qelLatentClasses::Class* read = classOf(r.partner);
  // A rise that the reading puts below what clears the rounding of the
  // function's values takes no passes of the classes: it is read on f.
  if (read != nullptr && qelGradientFunctionReading::clearsRounding(
                             rise->rise, qelEPSILON * std::fabs(fx))) {
    qelReal rounding = 0.0;
    bool got = false;
    if (!valueFromClasses(held, opened, *read, &there, &rounding, &got,
                          err)) {
      return false;
    }
    clear = got && fx - there > beyond &&
            qelGradientFunctionReading::clearsRounding(fx - there, rounding);
  }
  if (!clear) {
    trVector at = held;
    if (!evaluate(at, &there, err)) return err == NULL;
    if (!(fx - there > beyond)) return true;
    bool stands = false;
    if (!qelProbeAlongVariable::riseStands(keptValues(), held, fx,
                                           fx - there, active.lower,
                                           active.upper, &stands, err)) {
      return false;
    }
    if (!stands) return true;
  }
  rise->rise = fx - there;
  rise->giverAt = held[r.giver];
  for (auto& t : rise->tied) {
    if (t.first < held.size()) t.second = held[t.first];
  }
  rise->reestimated = false;
  *took = true;
  return true;
}
