// The verdicts of the directions that the variance step judged, decided
// in one place from what its parts found (qelDirectionVerdicts.h).

#include "qelDirectionVerdicts.h"

#include <algorithm>
#include <cmath>

#include "qelNearlyFlatMessages.h"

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

}  // namespace

std::vector<qelDirectionVerdict> qelDirectionVerdicts::decide(
    const qelInverse& inversion, const qelActiveSet& active,
    const std::vector<unsigned long>& unseen,
    const std::vector<unsigned long>& takenOut,
    const std::vector<unsigned long>& combination,
    const qelSaddleCheck::Finding& upward, unsigned long n) {
  std::vector<qelDirectionVerdict> verdicts;
  // The invariances first: the inversion took them out before anything
  // read a direction, so that no other verdict stands along them.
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
    verdicts.push_back(v);
  }
  // The variables that the active set took out of the inversion.
  std::vector<unsigned long> unseenAll = active.notIdentified;
  unseenAll.insert(unseenAll.end(), unseen.begin(), unseen.end());
  std::sort(unseenAll.begin(), unseenAll.end());
  unseenAll.erase(std::unique(unseenAll.begin(), unseenAll.end()),
                  unseenAll.end());
  addEach(unseenAll, Kind::Unseen, n, &verdicts);
  addEach(active.rising, Kind::Unattained, n, &verdicts);
  if (!active.merged.empty()) {
    qelDirectionVerdict v;
    v.kind = Kind::Merged;
    v.variables = active.merged;
    verdicts.push_back(v);
  }
  // One upward verdict for the variables taken out along an upward
  // curvature, whatever showed it (the matrix, a reading, a negative
  // variance); of the readings that read it upward, the one of the
  // largest rise is its reading.
  if (!takenOut.empty()) {
    qelDirectionVerdict v;
    v.kind = Kind::Upward;
    v.takesOut = true;
    v.variables = takenOut;
    v.combination = combination;
    v.direction = upward.hasDirection ? upward.direction.units
                                      : unitAlong(takenOut.front(), n);
    v.rise = upward.rise;
    v.riseAt = upward.riseAt;
    for (unsigned long r = 0; r < inversion.readings.size(); ++r) {
      const qelFlatReading& f = inversion.readings[r];
      if (kindOf(f) != Kind::Upward) continue;
      if (v.reading < 0 || f.rise > inversion.readings[v.reading].rise) {
        v.reading = static_cast<long>(r);
      }
    }
    verdicts.push_back(v);
  }
  // The readings of the nearly flat directions.
  for (unsigned long r = 0; r < inversion.readings.size(); ++r) {
    const qelFlatReading& f = inversion.readings[r];
    const Kind kind = kindOf(f);
    if (kind == Kind::Upward && !takenOut.empty()) continue;
    qelDirectionVerdict v;
    v.kind = kind;
    v.direction = f.direction;
    v.variables = f.acrossReach ? f.inReach
                                : qelNearlyFlatMessages::combinationRead(
                                      f, active.hessian);
    v.rise = f.rise;
    v.riseAt = f.riseAt;
    v.reading = static_cast<long>(r);
    verdicts.push_back(v);
  }
  return verdicts;
}

std::vector<unsigned long> qelDirectionVerdicts::variablesOf(
    const std::vector<qelDirectionVerdict>& verdicts,
    std::initializer_list<qelDirectionVerdict::Kind> kinds) {
  std::vector<unsigned long> all;
  for (const qelDirectionVerdict& v : verdicts) {
    if (std::find(kinds.begin(), kinds.end(), v.kind) == kinds.end()) continue;
    all.insert(all.end(), v.variables.begin(), v.variables.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}
