// The readings that the variance step adds to its inversion's: each
// variable of the active set along which the log-likelihood is higher
// elsewhere over its reach (a probe's rise, with the partner, the giver and
// the other mass points it moved) becomes a reading of its own, risen, with
// the point it read; and every point read notes whether it keeps the class
// probabilities' sum. Called where the step keeps its inversion
// (qelVarianceStepInversion.cpp).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelPointRead.h"
#include "qelVarianceStep.h"

void qelVarianceStep::addRisesAcrossReach(const qelActiveSet& active) {
  const unsigned long n = nVariables();
  for (const qelProbeAlongVariable::Rise& r : active.risenAcrossReach) {
    qelFlatReading f;
    f.verdict = qelFlatReading::Verdict::Risen;
    f.withinRounding = true;
    f.acrossReach = true;
    f.acrossReachAt = r.at;
    f.acrossReachIntoBox = r.intoBox;
    f.acrossReachBound = r.bound;
    f.rise = r.rise;
    f.direction.assign(n, 0.0);
    if (r.variable < n) f.direction[r.variable] = 1.0;
    f.inReach.push_back(r.variable);
    // A partner moved from its bound with it: the direction of the point
    // read carries both, and both leave the inversion.
    if (r.hasPartner() && r.partner < n && r.variable < n) {
      f.acrossReachPartner = r.partner;
      f.direction[r.variable] = r.at - active.point[r.variable];
      f.direction[r.partner] = r.partnerAt - active.point[r.partner];
      // A latent class's probability moves with the class that gave it,
      // keeping their sum: the direction carries that one too.
      if (r.hasGiver() && r.giver < n) {
        f.acrossReachGiver = r.giver;
        f.acrossReachTwins = r.twins;
        f.acrossReachSmall = r.small;
        f.acrossReachReestimated = r.reestimated;
        f.direction[r.giver] = r.giverAt - active.point[r.giver];
        // And those that the equalities move with them.
        for (const auto& t : r.tied) {
          if (t.first >= n) continue;
          f.acrossReachTied.push_back(t.first);
          f.direction[t.first] = t.second - active.point[t.first];
        }
        // Twins' division of their probability is the data's at no point
        // near: the giver and its own coefficients have no figure either,
        // whichever twin the optimiser's end made the giver.
        if (r.twins) {
          inversion.risen.push_back(r.giver);
          for (unsigned long j : r.giverOwn) {
            if (j >= n) continue;
            f.acrossReachGiverOwn.push_back(j);
            inversion.risen.push_back(j);
          }
        }
      }
      // The class's other mass points moved with it leave the inversion
      // with it.
      for (unsigned long k = 0; k < r.others.size() && k < r.othersAt.size();
           ++k) {
        if (r.others[k] >= n) continue;
        f.direction[r.others[k]] = r.othersAt[k] - active.point[r.others[k]];
        inversion.risen.push_back(r.others[k]);
      }
      qelReal length = 0.0;
      for (qelReal e : f.direction) length += e * e;
      length = std::sqrt(length);
      if (length > 0.0) {
        for (qelReal& e : f.direction) e /= length;
      }
      f.inReach.push_back(r.partner);
      std::sort(f.inReach.begin(), f.inReach.end());
      inversion.risen.push_back(r.partner);
    }
    f.reading.measured = true;
    f.reading.rise = r.rise;
    f.reading.riseShown = true;
    f.risePoint = qelPointRead::of(
        r.moves(), active, r.rise,
        (r.reestimated || r.intoBox) ? qelPointRead::Others::Reestimated
                                     : qelPointRead::Others::Held);
    inversion.readings.push_back(f);
    inversion.risen.push_back(r.variable);
  }
  std::sort(inversion.risen.begin(), inversion.risen.end());
  inversion.risen.erase(
      std::unique(inversion.risen.begin(), inversion.risen.end()),
      inversion.risen.end());
  // A point read that moves two class probabilities or more keeps their
  // sum, as its words say, and one on the equalities is written on them.
  for (qelFlatReading& f : inversion.readings) {
    f.risePoint.keepsSumOf([this](unsigned long i) {
      return latentClassRules.isProbability(i);
    });
    f.risePoint.keepsEqualitiesOf(active.equalityMoves, active.point);
  }
}
