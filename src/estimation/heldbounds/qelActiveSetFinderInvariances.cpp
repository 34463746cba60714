// The held bounds that a combination of the items' scores carries: those
// that the values may release, as the bound lies across a combination that
// the data do not see; and of the bounds held by a multiplier within the
// push tolerance, those beside a nearly collinear partner that only such
// a combination lets the values read (qelActiveSetFinder.h).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelActiveSetFinder.h"
#include "qelDisplay.h"
#include "qelFallIntoBox.h"
#include "qelScoreIdentification.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

bool qelActiveSetFinder::takesFactorPass(
    const std::vector<unsigned long>& over) const {
  if (model.identification == nullptr) return false;
  qelActiveSet at;
  describeSearchModel(&at);
  return model.identification->takesFactorPass(over, at);
}

bool qelActiveSetFinder::carriedByInvariances(
    const std::vector<unsigned long>& over,
    const std::vector<unsigned long>& variables,
    std::vector<unsigned long>* carried) {
  carried->clear();
  if (variables.empty() || model.identification == nullptr) return true;
  qelActiveSet at;
  describeSearchModel(&at);
  qelScoreIdentification::Finding found;
  if (!model.identification->find(over, at, &found, err)) {
    return reportError(err);
  }
  for (unsigned long i : variables) {
    for (const std::vector<unsigned long>& members : found.membersOf) {
      if (std::binary_search(members.begin(), members.end(), i)) {
        carried->push_back(i);
        break;
      }
    }
  }
  return true;
}

// The curvature of the profile along variable i, the others of `over`
// re-estimated, as a share of its curvature with them held: the last pivot
// of the equilibrated Hessian over `over` with i last. -1 where the
// elimination meets a pivot that is not positive beyond rounding (no such
// profile to read).
qelReal qelActiveSetFinder::profileShare(
    unsigned long i, const std::vector<unsigned long>& over) const {
  std::vector<unsigned long> order;
  for (unsigned long j : over) {
    if (j != i) order.push_back(j);
  }
  order.push_back(i);
  const unsigned long m = order.size();
  const qelMyMatrix& h = *hessian;
  std::vector<qelReal> d(m, 0.0);
  for (unsigned long a = 0; a < m; ++a) {
    const qelReal hii = h.rowPtr[order[a]][order[a]];
    if (!(hii > 0.0) || !std::isfinite(hii)) return -1.0;
    d[a] = 1.0 / std::sqrt(hii);
  }
  std::vector<qelReal> s(m * m, 0.0);
  for (unsigned long a = 0; a < m; ++a) {
    for (unsigned long b = 0; b < m; ++b) {
      s[a * m + b] = h.rowPtr[order[a]][order[b]] * d[a] * d[b];
    }
  }
  for (unsigned long k = 0; k + 1 < m; ++k) {
    const qelReal pivot = s[k * m + k];
    if (!(pivot > qelSQRT_EPSILON)) return -1.0;
    for (unsigned long a = k + 1; a < m; ++a) {
      const qelReal f = s[a * m + k] / pivot;
      if (f == 0.0) continue;
      for (unsigned long b = k + 1; b < m; ++b) s[a * m + b] -= f * s[k * m + b];
    }
  }
  return s[(m - 1) * m + (m - 1)];
}

// Beside a nearly collinear partner that the data see, a bound pushes by
// no more than rounding per standard error with the others held, and its
// sign decides (qelHeldBoundsSearch): its values are read, whatever the
// gradient, only where a combination that no item's score moves along may
// carry it, over the search's free variables and the bounds so held. Any
// other bound so held is read by its values.
bool qelActiveSetFinder::keepWeakAcrossInvariances(
    std::vector<unsigned long>* weaklyHeld) {
  if (weaklyHeld->empty()) return true;
  std::vector<unsigned long> over = searchFree();
  over.insert(over.end(), weaklyHeld->begin(), weaklyHeld->end());
  std::sort(over.begin(), over.end());
  over.erase(std::unique(over.begin(), over.end()), over.end());
  std::vector<unsigned long> beside;
  std::vector<unsigned long> read;
  for (unsigned long i : *weaklyHeld) {
    const qelReal share = profileShare(i, over);
    if (share >= 0.0 && share < collinearShare) {
      beside.push_back(i);
    } else {
      read.push_back(i);
    }
  }
  if (beside.empty()) return true;
  std::vector<unsigned long> carried;
  qelFallIntoBox* reader = model.fallIntoBox;
  if (const std::vector<unsigned long>* kept =
          reader != nullptr ? reader->keptCarried(x, over, beside)
                            : nullptr) {
    carried = *kept;
  } else if (model.mayDeferFactor && takesFactorPass(over)) {
    // Only the scores' factor tells, and none is at hand: the next
    // round's pass fills it where the point moves, and the question is
    // answered there (the round's point and the next lie within the
    // reading's step, so that its answer is this one's).
    DEBUG_MESSAGE("Whether an invariance of the items' scores carries a "
                  "bound held beside a nearly collinear partner waits for "
                  "the factor of the next pass");
    factorDeferred = true;
  } else {
    if (!carriedByInvariances(over, beside, &carried)) return false;
    if (reader != nullptr) reader->keepCarried({x, units, over, beside, carried});
  }
  if (carried.size() != beside.size() && !factorDeferred) {
    DEBUG_MESSAGE(beside.size() - carried.size()
                  << " of the bounds held by a multiplier within the push "
                     "tolerance lie beside a nearly collinear partner, "
                     "across no combination that the items' scores leave "
                     "null: the multiplier's sign holds them");
  }
  read.insert(read.end(), carried.begin(), carried.end());
  std::sort(read.begin(), read.end());
  weaklyHeld->swap(read);
  return true;
}

bool qelActiveSetFinder::releaseAcrossInvariances(
    const std::vector<unsigned long>& flat, qelFallIntoBox& reader) {
  if (flat.empty() || model.identification == nullptr) return true;
  // Over the search's free variables and these, set free.
  std::vector<unsigned long> over = searchFree();
  over.insert(over.end(), flat.begin(), flat.end());
  std::sort(over.begin(), over.end());
  over.erase(std::unique(over.begin(), over.end()), over.end());
  qelFallIntoBox::Release release;
  if (const std::vector<unsigned long>* kept = reader.keptRelease(over, flat)) {
    release.released = *kept;
  } else {
    if (!carriedByInvariances(over, flat, &release.released)) return false;
    release.over = std::move(over);
    release.flat = flat;
    reader.keepRelease(release);
  }
  for (unsigned long i : release.released) {
    DEBUG_MESSAGE("Variable " << i << ", held at its bound by a multiplier "
                                 "within the push tolerance, where the "
                                 "values stay within their rounding into "
                                 "the box with the others re-estimated: no "
                                 "observation's scores move along a "
                                 "combination that carries it, and the "
                                 "bound holds nothing");
    leftFree.insert(std::lower_bound(leftFree.begin(), leftFree.end(), i), i);
  }
  return true;
}

void qelActiveSetFinder::describeSearchModel(qelActiveSet* at) const {
  describePoint(at);
  // The variables of the rises across a reach leave the search's model
  // held at their values.
  at->risenAcrossReach = risesAcrossReach;
  at->gradients = equalities;
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    if (selection->isInequalityActive(k)) {
      at->gradients.push_back(inequalities[k]);
    }
  }
}

std::vector<unsigned long> qelActiveSetFinder::searchFree() const {
  const std::vector<unsigned long>& heldBySelection = selection->getHeld();
  const std::vector<unsigned long> rises = risingVariables();
  const std::vector<unsigned long> acrossReach = risenAcrossReach();
  std::vector<unsigned long> free;
  for (unsigned long i = 0; i < n; ++i) {
    const bool out =
        std::binary_search(heldBySelection.begin(), heldBySelection.end(), i) ||
        std::binary_search(rises.begin(), rises.end(), i) ||
        std::binary_search(acrossReach.begin(), acrossReach.end(), i) ||
        std::binary_search(beyond.begin(), beyond.end(), i) ||
        std::binary_search(risen.begin(), risen.end(), i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        std::binary_search(twinsDivision.begin(), twinsDivision.end(), i);
    if (!out) free.push_back(i);
  }
  return free;
}

