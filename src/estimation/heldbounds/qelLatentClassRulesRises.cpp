// A latent class's rise confirmed (qelLatentClassRules.h): the rise that a
// reading of the mixture's gradient function found, measured from the
// point, taken from the point itself with the others held where they were
// re-estimated and that rises, else confirmed beyond the rounding of the
// values where it was read (qelProbeAlongVariable::riseStands). The
// readings of an empty, a twin and a small class call takeReading.

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cstddef>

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
  bool stands = false;
  if (!qelProbeAlongVariable::riseStands(keptValues(), found.point, base,
                                         found.rise.rise, lower, upper,
                                         &stands, err)) {
    return false;
  }
  if (stands) *rise = r;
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
  trVector held = opened;
  const qelReal e = r.partnerAt - held[r.partner];
  held[r.partner] = r.partnerAt;
  held[r.giver] -= e;
  held[r.variable] = r.at;
  for (std::size_t k = 0; k < r.others.size() && k < r.othersAt.size(); ++k) {
    if (r.others[k] < held.size()) held[r.others[k]] = r.othersAt[k];
  }
  if (!(held[r.giver] >= active.lower[r.giver])) return true;
  trVector at = held;
  qelReal there = 0.0;
  if (!evaluate(at, &there, err)) return err == NULL;
  if (!(fx - there > beyond)) return true;
  bool stands = false;
  if (!qelProbeAlongVariable::riseStands(keptValues(), held, fx,
                                         fx - there, active.lower,
                                         active.upper, &stands, err)) {
    return false;
  }
  if (!stands) return true;
  rise->rise = fx - there;
  rise->giverAt = held[r.giver];
  rise->reestimated = false;
  *took = true;
  return true;
}
