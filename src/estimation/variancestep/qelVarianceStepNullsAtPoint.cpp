// The directions along which the items' scores do not move at the point
// alone: at nests alike, or at a nest of every alternative on its bound 1
// (whose coefficient then moves every probability as the scale of the
// utilities does, to the first order), each observation's score along
// such a direction is 0 whatever its choice, so that the data give the
// direction no first-order information there. The BHHH matrix has no
// variance along it, and the Hessian's curvature there is of the second
// order alone: neither is a standard error. One member of each is held at
// its value in the figures of either matrix, chosen as the invariances'
// pivots are, and the others get the figures of the model with it held
// (qelVarianceStep::holdsNullAtPoint).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelDisplay.h"
#include "qelNearlyFlatMessages.h"
#include "qelVarianceStep.h"

namespace {

// Variable i of `active` lies on a bound: within a thousandth of its own
// size and a tenth of its standard error with the others held.
bool isOnItsBound(unsigned long i, const qelActiveSet& active) {
  if (i >= active.point.size() || i >= active.lower.size() ||
      i >= active.upper.size() || active.hessian == nullptr ||
      i >= active.hessian->nRows) {
    return false;
  }
  const qelReal x = active.point[i];
  const qelReal unit = std::sqrt(std::fabs(active.hessian->rowPtr[i][i]));
  for (const qelReal bound : {active.lower[i], active.upper[i]}) {
    const qelReal distance = std::fabs(x - bound);
    if (distance <= 1e-3 * std::fabs(x) && distance * unit <= 0.1) return true;
  }
  return false;
}

}  // namespace

bool qelVarianceStep::holdsNullAtPoint(const std::vector<unsigned long>& free,
                                       const qelInverse& found,
                                       const qelActiveSet& active,
                                       qelError*& err) {
  // Only where the scores at the point are known without a pass of their
  // own, and can tell a null from the count of the items.
  if (found.outcome != qelInverse::Outcome::Done ||
      found.invariances.cannotTell() ||
      !scoreIdentification.knowsScoresAt(active.point)) {
    return false;
  }
  // The invariances' members, the directions that the values read (a rise
  // along weight moved between classes merged short of the maximum is
  // their verdict), and the classes' probabilities and merged mass points,
  // whose verdicts the latent-class rules decide, keep their own: the
  // directions over the others, with those held.
  std::vector<unsigned long> read;
  for (const qelFlatReading& f : found.readings) {
    const std::vector<unsigned long> along =
        f.acrossReach ? f.inReach
                      : qelNearlyFlatMessages::combinationRead(f, active.hessian);
    read.insert(read.end(), along.begin(), along.end());
  }
  std::sort(read.begin(), read.end());
  const std::vector<unsigned long> judged =
      unionOf({&found.invariances.members, &found.undetermined, &found.risen,
               &found.imprecise, &read, &active.merged});
  std::vector<unsigned long> over;
  for (unsigned long i : free) {
    if (!std::binary_search(judged.begin(), judged.end(), i) &&
        !latentClassRules.isProbability(i)) {
      over.push_back(i);
    }
  }
  if (over.empty()) return false;
  // Nulls that stay null at a second point are the invariances' and the
  // rounding's, which the values read over their reach (a copy of a
  // column that differs from it by rounding): only where every null at
  // the point leaves it are they the point's own.
  qelScoreIdentification::Finding persisting;
  if (!scoreIdentification.find(over, active, &persisting, err)) return false;
  if (persisting.cannotTell() || !persisting.directions.empty() ||
      persisting.passing == 0) {
    return false;
  }
  qelScoreIdentification::Finding nulls;
  if (!scoreIdentification.nullsAtPoint(over, active, &nulls, err)) {
    return false;
  }
  if (nulls.cannotTell() || nulls.directions.empty() ||
      nulls.pivots.empty() || nulls.membersOf.empty()) {
    return false;
  }
  // One direction at a time, the next inversion reading the others again.
  // Its member on a bound is held, where it has one: the null comes from
  // the point's own value there (a nest's coefficient at 1, where its nest
  // of every alternative scales the utilities), and the model with it
  // held is the model at that bound. Otherwise its pivot, chosen as the
  // invariances' are.
  const std::vector<unsigned long>& members = nulls.membersOf.front();
  unsigned long held = nulls.pivots.front();
  for (unsigned long i : members) {
    if (isOnItsBound(i, active)) held = i;
  }
  nullsHeld.directions.push_back(nulls.directions.front());
  nullsHeld.members.push_back(members);
  nullsHeld.held.push_back(held);
  DEBUG_MESSAGE("The items' scores do not move at the point along a "
                "direction of "
                << members.size()
                << " variables that no invariance explains: variable "
                << held << " is held at its value");
  return true;
}
