// The bounds that the values hold where the gradient does not decide them
// (qelActiveSetFinder.h): of the variables on a bound that no other rule
// decides, those that the values hold there or rise from into the box
// (qelFallIntoBox), read with the others re-estimated and, where the point
// does not see some coefficients, those moved across their box; and
// whether a variable's standard error lies beyond its reach. The finder's
// find calls findFalls once the held bounds' search has decided.

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelActiveSetFinder.h"
#include "qelEqualityMoves.h"
#include "qelFallIntoBox.h"
#include "qelOptimalityTolerances.h"
#include "qelVanishingCurvature.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

bool qelActiveSetFinder::findFalls(
    const qelHeldBoundsSearch::Decision& decision, bool* changed) {
  falls.clear();
  *changed = false;
  if (model.released) return true;
  // The search's decision holds what it holds at the end (it may release
  // a bound that the selection handed it); the values may contradict a
  // bound that it holds by a multiplier within the push tolerance.
  const auto heldAlready = [&](unsigned long i) {
    return std::find(decision.held.begin(), decision.held.end(), i) !=
           decision.held.end();
  };
  // Only a variable that no other rule decides, and that no constraint
  // ties to others: moved alone, it reads the function along itself.
  const std::vector<unsigned long> across = risenAcrossReach();
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0; i < n; ++i) {
    if (decidedBySelection(i) || inConstraint(i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        std::binary_search(across.begin(), across.end(), i)) {
      continue;
    }
    candidates.push_back(i);
  }
  // The bounds that the search holds by a multiplier within the push
  // tolerance: a bound across a combination that the items' scores do
  // not see holds nothing where the values neither fall nor rise.
  std::vector<unsigned long> weaklyHeld;
  for (unsigned long k = 0; k < decision.held.size(); ++k) {
    const qelReal push =
        k < decision.pushes.size() ? decision.pushes[k] : qelReal(0.0);
    if (std::fabs(push) <= qelActivePushTolerance) {
      weaklyHeld.push_back(decision.held[k]);
    }
  }
  std::sort(weaklyHeld.begin(), weaklyHeld.end());
  if (!keepWeakAcrossInvariances(&weaklyHeld)) return false;
  // A bound that the search holds otherwise pushes outward beyond the
  // push tolerance, or beyond rounding beside a partner that the data
  // see: its values into the box can only fall, and are not read (but
  // beside unseen coefficients, below).
  candidates.erase(
      std::remove_if(candidates.begin(), candidates.end(),
                     [&](unsigned long i) {
                       return heldAlready(i) &&
                              !std::binary_search(weaklyHeld.begin(),
                                                  weaklyHeld.end(), i);
                     }),
      candidates.end());
  // The others that the re-estimation leaves where they are: those
  // without curvature, those that other rules decide, and the bounds that
  // the search holds.
  std::vector<unsigned long> still = flat;
  still.insert(still.end(), constant.begin(), constant.end());
  still.insert(still.end(), risen.begin(), risen.end());
  still.insert(still.end(), empty.begin(), empty.end());
  still.insert(still.end(), across.begin(), across.end());
  still.insert(still.end(), decision.held.begin(), decision.held.end());
  // Nor the division of merged twins' probability, along which the values
  // are flat: a Newton step along it has no length to keep.
  still.insert(still.end(), twinsDivision.begin(), twinsDivision.end());
  std::sort(still.begin(), still.end());
  still.erase(std::unique(still.begin(), still.end()), still.end());
  qelFallIntoBox::Point p;
  p.objective = model.objective;
  p.x = &x;
  p.value = value;
  p.gradient = &gradient;
  p.hessian = hessian;
  p.lower = &lower;
  p.upper = &upper;
  p.units = &units;
  p.constraints = &equalities;
  p.equalityMoves = &equalityMoves();
  p.still = &still;
  // Those that the point does not see, read across their box: without
  // curvature, or with a standard error (the others held) beyond their
  // reach, where the data at the point cannot tell where in the box they
  // lie (a nest's coefficient beside an alpha a hair above 0).
  std::vector<unsigned long> unseen;
  for (unsigned long i = 0; i < n; ++i) {
    const bool without =
        std::binary_search(flat.begin(), flat.end(), i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        beyondReach(i);
    if (without && !heldAlready(i) && upper[i] > lower[i]) unseen.push_back(i);
  }
  std::sort(unseen.begin(), unseen.end());
  unseen.erase(std::unique(unseen.begin(), unseen.end()), unseen.end());
  p.unseen = &unseen;
  p.weaklyHeld = &weaklyHeld;
  std::vector<unsigned long> besideUnseen;
  if (!unseen.empty()) {
    for (unsigned long i : decision.held) {
      if (!std::binary_search(weaklyHeld.begin(), weaklyHeld.end(), i) &&
          !inConstraint(i) &&
          !std::binary_search(across.begin(), across.end(), i)) {
        besideUnseen.push_back(i);
      }
    }
    std::sort(besideUnseen.begin(), besideUnseen.end());
    for (unsigned long i : besideUnseen) {
      if (!std::binary_search(candidates.begin(), candidates.end(), i)) {
        candidates.insert(
            std::lower_bound(candidates.begin(), candidates.end(), i), i);
      }
    }
  }
  p.besideUnseen = &besideUnseen;
  qelFallIntoBox local;
  qelFallIntoBox& reader =
      model.fallIntoBox != nullptr ? *model.fallIntoBox : local;
  if (!reader.find(p, candidates, &falls, err)) return reportError(err);
  for (const qelFallIntoBox::Held& h : falls) {
    if (!heldAlready(h.variable)) *changed = true;
  }
  for (const qelProbeAlongVariable::Rise& r : reader.risen()) {
    risesAcrossReach.push_back(r);
    *changed = true;
  }
  std::vector<unsigned long> flatHeld;
  for (unsigned long i : reader.flatIntoBox()) {
    if (heldAlready(i)) flatHeld.push_back(i);
  }
  const unsigned long before = leftFree.size();
  if (!releaseAcrossInvariances(flatHeld, reader)) return false;
  if (leftFree.size() != before) *changed = true;
  sortRisesAcrossReach();
  return true;
}

int qelActiveSetFinder::sideOfFall(unsigned long i) const {
  for (const qelFallIntoBox::Held& h : falls) {
    if (h.variable == i) return h.side;
  }
  return 0;
}

bool qelActiveSetFinder::beyondReach(unsigned long i) const {
  const qelReal reach = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
  if (!equalityMoves().ties(i)) return units[i] > reach;
  // Moved within the equalities, with the held bounds held: the others
  // that they tie to it move with it, and their curvature is its own
  // (PUBLIC_Plane, whose alpha^10 term leaves it none alone, moves FAST_
  // Plane, which the data see).
  const trVector d = equalityMoves().along(i, heldAtPoint);
  return !d.empty() && qelEqualityMoves::unitAlong(d, *hessian) > reach;
}
