// The verdicts of the directions that the variance step judged, decided
// in one place from what its parts found (qelDirectionVerdicts.h).

#include "qelDirectionVerdicts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "qelNearlyFlatMessages.h"
#include "qelPointRead.h"

namespace {

using Kind = qelDirectionVerdict::Kind;

qelVariables unitAlong(unsigned long i, unsigned long n) {
  qelVariables d(n, 0.0);
  if (i < n) d[i] = 1.0;
  return d;
}

// A variable of its own, for each of `variables`.
void addEach(const std::vector<unsigned long>& variables, Kind kind,
             unsigned long n, std::vector<qelDirectionVerdict>* into) {
  for (unsigned long i : variables) {
    qelDirectionVerdict v;
    v.kind = kind;
    v.direction = unitAlong(i, n);
    v.variables = {i};
    into->push_back(v);
  }
}

// The variables whose component of `direction` is at least `threshold`.
std::vector<unsigned long> componentsOf(const qelVariables& direction,
                                        qelReal threshold) {
  std::vector<unsigned long> along;
  for (unsigned long i = 0; i < direction.size(); ++i) {
    if (std::fabs(direction[i]) >= threshold) along.push_back(i);
  }
  return along;
}

// One verdict for each group of classes merged; `named` gives, of a
// group's variables, those that its words name.
template <class Named>
void addMerged(const qelLatentClassRules::Merged& merged, const Named& named,
               std::vector<qelDirectionVerdict>* into) {
  for (unsigned long g = 0; g < merged.probabilities.size(); ++g) {
    qelDirectionVerdict v;
    v.kind = Kind::Merged;
    v.probabilities = merged.probabilities[g];
    v.variables = v.probabilities;
    if (g < merged.massPoints.size()) {
      v.variables.insert(v.variables.end(), merged.massPoints[g].begin(),
                         merged.massPoints[g].end());
    }
    std::sort(v.variables.begin(), v.variables.end());
    // Their figures are withheld whatever else holds them; the words name
    // only those along which no rise is named, which have that verdict.
    v.named = named(v.variables);
    if (v.named.empty()) v.named = v.variables;
    v.apart = merged.apart;
    v.byMassPoints = merged.byMassPoints;
    v.ownTied = g < merged.ownTied.size() && merged.ownTied[g];
    v.change = merged.change;
    into->push_back(v);
  }
}

Kind kindOf(const qelFlatReading& f) {
  using Verdict = qelFlatReading::Verdict;
  if (f.acrossReach) return Kind::RisenAcrossReach;
  switch (f.verdict) {
    case Verdict::Determined:
      return Kind::Determined;
    case Verdict::Upward:
      return Kind::Upward;
    case Verdict::Flat:
      return Kind::Flat;
    case Verdict::Risen:
      return Kind::Risen;
    case Verdict::BeyondPrecision:
      return Kind::BeyondPrecision;
    case Verdict::Unread:
      return Kind::Unread;
  }
  return Kind::Unread;
}

// The invariances: the inversion took them out before anything read a
// direction, so that no other verdict stands along them.
void addInvariances(const qelInverse& inversion,
                    std::vector<qelDirectionVerdict>* into) {
  const qelScoreIdentification::Finding& inv = inversion.invariances;
  for (unsigned long l = 0; l < inv.directions.size(); ++l) {
    qelDirectionVerdict v;
    v.kind = Kind::Invariant;
    v.direction = inv.directions[l];
    if (l < inv.membersOf.size()) v.variables = inv.membersOf[l];
    // The figures that the normalisation moves are withheld with the
    // members of the first.
    if (l == 0) {
      v.variables.insert(v.variables.end(),
                         inversion.movedByNormalisation.begin(),
                         inversion.movedByNormalisation.end());
      std::sort(v.variables.begin(), v.variables.end());
    }
    into->push_back(v);
  }
}

// The variables along which a rise is named, increasing (with repeats):
// those of the readings risen across a reach or at a point read, and
// those taken out along an upward curvature that rose.
std::vector<unsigned long> risenVariables(
    const qelInverse& inversion, const qelActiveSet& active,
    const qelSaddleCheck::Finding& upward,
    const std::vector<unsigned long>& takenOut, unsigned long n) {
  std::vector<unsigned long> risenAlong;
  for (const qelFlatReading& f : inversion.readings) {
    const Kind kind = kindOf(f);
    if (kind == Kind::RisenAcrossReach) {
      risenAlong.insert(risenAlong.end(), f.inReach.begin(), f.inReach.end());
      // The class whose probability gave the share, and those that the
      // equalities tie to it, move along the rise too, which names them.
      if (f.acrossReachGiver < n) risenAlong.push_back(f.acrossReachGiver);
      risenAlong.insert(risenAlong.end(), f.acrossReachTied.begin(),
                        f.acrossReachTied.end());
    } else if (kind == Kind::Risen) {
      const std::vector<unsigned long> read =
          qelNearlyFlatMessages::combinationRead(f, active.hessian);
      risenAlong.insert(risenAlong.end(), read.begin(), read.end());
    }
  }
  if (upward.rise > 0.0) {
    risenAlong.insert(risenAlong.end(), takenOut.begin(), takenOut.end());
  }
  std::sort(risenAlong.begin(), risenAlong.end());
  return risenAlong;
}

// One upward verdict for the variables taken out along an upward
// curvature, whatever showed it (the matrix, a reading, a negative
// variance); of the readings that read it upward, the one of the largest
// rise is its reading.
qelDirectionVerdict upwardVerdict(const std::vector<unsigned long>& takenOut,
                                  const std::vector<unsigned long>& combination,
                                  const qelSaddleCheck::Finding& upward,
                                  const qelInverse& inversion,
                                  unsigned long n, qelReal threshold) {
  qelDirectionVerdict v;
  v.kind = Kind::Upward;
  v.takesOut = true;
  v.variables = takenOut;
  v.combination = combination;
  v.direction = upward.hasDirection ? upward.direction.units
                                    : unitAlong(takenOut.front(), n);
  v.rise = upward.rise;
  v.riseAt = upward.riseAt;
  v.risePoint = upward.point;
  if (!upward.heldAtBounds.empty()) {
    v.riseHeld = upward.heldAtBounds;
    v.riseAlong = componentsOf(
        qelVariables(upward.riseAlong.begin(), upward.riseAlong.end()),
        threshold);
  }
  for (unsigned long r = 0; r < inversion.readings.size(); ++r) {
    const qelFlatReading& f = inversion.readings[r];
    if (kindOf(f) != Kind::Upward) continue;
    if (v.reading < 0 || f.rise > inversion.readings[v.reading].rise) {
      v.reading = static_cast<long>(r);
    }
  }
  return v;
}

// The directions that no item's scores move along at the point alone,
// each held by one member in the figures.
void addNullsAtPoint(const qelDirectionVerdicts::Found& found,
                     std::vector<qelDirectionVerdict>* into) {
  if (found.nullDirections == nullptr || found.nullMembers == nullptr ||
      found.nullHeld == nullptr) {
    return;
  }
  for (unsigned long l = 0; l < found.nullDirections->size() &&
                            l < found.nullMembers->size() &&
                            l < found.nullHeld->size();
       ++l) {
    qelDirectionVerdict v;
    v.kind = Kind::NullAtPoint;
    v.direction = (*found.nullDirections)[l];
    v.variables = (*found.nullMembers)[l];
    v.held = (*found.nullHeld)[l];
    into->push_back(v);
  }
}

// The readings of the nearly flat directions; an upward one gives no
// verdict of its own where the upward verdict of the variables taken out
// stands.
void addReadings(const qelInverse& inversion, const qelActiveSet& active,
                 bool upwardTakesOut, std::vector<qelDirectionVerdict>* into) {
  for (unsigned long r = 0; r < inversion.readings.size(); ++r) {
    const qelFlatReading& f = inversion.readings[r];
    const Kind kind = kindOf(f);
    if (kind == Kind::Upward && upwardTakesOut) continue;
    qelDirectionVerdict v;
    v.kind = kind;
    v.direction = f.direction;
    v.variables = f.acrossReach ? f.inReach
                                : qelNearlyFlatMessages::combinationRead(
                                      f, active.hessian);
    v.rise = f.rise;
    v.riseAt = f.riseAt;
    v.risePoint = f.risePoint;
    v.reading = static_cast<long>(r);
    into->push_back(v);
  }
}

// Of the rises that the verdicts' readings showed, the largest one, of
// those risen without curvature where `withoutCurvature` (0 where none).
qelDirectionVerdicts::Rise largestReadRise(
    const std::vector<qelDirectionVerdict>& verdicts,
    const qelInverse& inversion, bool withoutCurvature, qelReal threshold) {
  qelDirectionVerdicts::Rise said;
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.reading < 0 ||
        static_cast<unsigned long>(v.reading) >= inversion.readings.size()) {
      continue;
    }
    const qelFlatReading& f = inversion.readings[v.reading];
    if (withoutCurvature && !v.risenWithoutCurvature()) continue;
    if (!(f.rise > said.rise)) continue;
    said.rise = f.rise;
    said.riseAt = f.riseAt;
    said.along = componentsOf(f.direction, threshold);
    said.intoBox = f.acrossReachIntoBox;
    said.point = f.risePoint;
  }
  return said;
}

// The rise that the held bounds' search met, said in place of `said` where
// it is the larger (the caller asks only where no rise without curvature
// says one already).
void sayHeldRise(const qelDirectionVerdicts::Found& found,
                 const qelActiveSet& active, qelReal threshold,
                 qelDirectionVerdicts::Rise* said) {
  if (!(found.heldRise > said->rise)) return;
  said->rise = found.heldRise;
  said->riseAt = 0.0;
  said->intoBox = false;
  said->along = found.heldRiseAlong != nullptr
                    ? componentsOf(*found.heldRiseAlong, threshold)
                    : std::vector<unsigned long>();
  said->point = qelPointRead();
  if (found.heldRisePoint != nullptr &&
      found.heldRisePoint->size() == active.point.size()) {
    said->point =
        qelPointRead::between(active, *found.heldRisePoint, found.heldRise);
  }
}

// A point read written with the digits that keep the class probabilities'
// sum (where `isProbability` tells them) and the equalities at `active`'s
// point.
void writtenAsKept(const std::function<bool(unsigned long)>& isProbability,
                   const qelActiveSet& active, qelPointRead* point) {
  if (isProbability) point->keepsSumOf(isProbability);
  point->keepsEqualitiesOf(active.equalityMoves, active.point);
}

}  // namespace

// The figures withheld as not identified: the not-identified verdicts'
// own, and those that the readings leave undetermined, increasing.
std::vector<unsigned long> qelDirectionVerdicts::withheldAsNotIdentified(
    const std::vector<qelDirectionVerdict>& verdicts,
    const qelInverse& inversion) {
  using Kind = qelDirectionVerdict::Kind;
  std::vector<unsigned long> withheld;
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.kind == Kind::Unseen || v.kind == Kind::Unattained ||
        v.kind == Kind::Merged) {
      withheld.insert(withheld.end(), v.variables.begin(), v.variables.end());
    }
  }
  withheld.insert(withheld.end(), inversion.undetermined.begin(),
                  inversion.undetermined.end());
  std::sort(withheld.begin(), withheld.end());
  withheld.erase(std::unique(withheld.begin(), withheld.end()),
                 withheld.end());
  return withheld;
}

qelDirectionVerdicts qelDirectionVerdicts::decide(const Found& found,
                                                 unsigned long n,
                                                 qelReal threshold) {
  static const std::vector<unsigned long> none;
  static const qelInverse noInversion;
  static const qelActiveSet noActive;
  static const qelSaddleCheck::Finding noUpward;
  static const qelLatentClassRules::Merged noMerged;
  const qelInverse& inversion = found.inversion ? *found.inversion : noInversion;
  const qelActiveSet& active = found.active ? *found.active : noActive;
  const std::vector<unsigned long>& unseen = found.unseen ? *found.unseen : none;
  const std::vector<unsigned long>& takenOut =
      found.takenOut ? *found.takenOut : none;
  const std::vector<unsigned long>& combination =
      found.combination ? *found.combination : none;
  const qelSaddleCheck::Finding& upward = found.upward ? *found.upward : noUpward;
  const qelLatentClassRules::Merged& merged =
      found.merged ? *found.merged : noMerged;

  qelDirectionVerdicts decided;
  std::vector<qelDirectionVerdict>& verdicts = decided.verdicts;
  addInvariances(inversion, &verdicts);
  // A variable along which a rise is named has that verdict alone: the
  // values rose along it, which is no flat nor unattained maximum.
  const std::vector<unsigned long> risenAlong =
      risenVariables(inversion, active, upward, takenOut, n);
  const auto withoutRisen = [&risenAlong](std::vector<unsigned long> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::vector<unsigned long> kept;
    std::set_difference(v.begin(), v.end(), risenAlong.begin(),
                        risenAlong.end(), std::back_inserter(kept));
    return kept;
  };
  // The variables that the active set took out of the inversion.
  std::vector<unsigned long> unseenAll = active.notIdentified;
  unseenAll.insert(unseenAll.end(), unseen.begin(), unseen.end());
  addEach(withoutRisen(unseenAll), Kind::Unseen, n, &verdicts);
  addEach(withoutRisen(active.rising), Kind::Unattained, n, &verdicts);
  // One verdict for each group of classes merged.
  addMerged(merged, withoutRisen, &verdicts);
  if (!takenOut.empty()) {
    verdicts.push_back(upwardVerdict(takenOut, combination, upward, inversion,
                                     n, threshold));
  }
  addNullsAtPoint(found, &verdicts);
  addReadings(inversion, active, !takenOut.empty(), &verdicts);

  decided.withheldUnidentified = withheldAsNotIdentified(verdicts, inversion);

  // The point's rise: a rise along a combination whose curvature the
  // values do not tell (or over a variable's reach) makes the point no
  // maximum, whatever the slope per standard error; the largest such rise
  // is the one said, else the largest that a direction read showed.
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.risenWithoutCurvature()) decided.withoutCurvature = true;
  }
  decided.said = largestReadRise(verdicts, inversion, decided.withoutCurvature,
                                 threshold);
  // Where the held bounds' search fell short of the optimiser's end, the
  // point is not a maximum; the rise that the search met is the one said
  // where it is the larger and no rise without curvature says it already.
  if (found.heldRise > 0.0) {
    decided.heldFellShort = true;
    if (!decided.withoutCurvature) {
      sayHeldRise(found, active, threshold, &decided.said);
    }
  }
  // The class probabilities that a point read moves keep their sum, and
  // the equalities that it meets are met as written.
  for (qelDirectionVerdict& v : verdicts) {
    writtenAsKept(found.isProbability, active, &v.risePoint);
  }
  writtenAsKept(found.isProbability, active, &decided.said.point);
  return decided;
}

const qelDirectionVerdict* qelDirectionVerdicts::takingOut() const {
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.takesOut) return &v;
  }
  return nullptr;
}

std::vector<unsigned long> qelDirectionVerdicts::variablesOf(
    std::initializer_list<qelDirectionVerdict::Kind> kinds) const {
  std::vector<unsigned long> all;
  for (const qelDirectionVerdict& v : verdicts) {
    if (std::find(kinds.begin(), kinds.end(), v.kind) == kinds.end()) continue;
    all.insert(all.end(), v.variables.begin(), v.variables.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}
