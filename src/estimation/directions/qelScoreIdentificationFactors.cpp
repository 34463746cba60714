// The scores' factor of the identification from the items' scores, kept
// at each point read (the point and its second points): taken from the
// objective's pass, or from the pass that a reading foresaw, with the
// sizes of the scores' terms bounded or told (qelScoreIdentification.h).
// Every finding, reading and inverse of the class asks factorAt.

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "qelDisplay.h"
#include "qelScoreIdentification.h"
#include "qelScoresFactor.h"
#include "trFunction.h"

namespace {

// The points whose factors are kept: the point and its second points.
const unsigned long keptPoints = 4;

}  // namespace

const qelScoreIdentification::Kept* qelScoreIdentification::factorAt(
    const trVector& x, qelError*& err, const std::vector<trVector>& toRead,
    bool exact) const {
  // Once a decision needed the sizes, the next points (the second points
  // of its nulls) take them at once.
  if (exact) sizesNeeded = true;
  exact = exact || sizesNeeded;
  Kept* slot = nullptr;
  for (Kept& k : kept) {
    if (k.at != x) continue;
    if (!exact || !k.bounded || !k.ok) return k.ok ? &k : nullptr;
    slot = &k;
  }
  Kept k;
  k.at = x;
  qelScoresFactor factor(x.size());
  // A pass that could bound the sizes and did not leaves them unknown:
  // it is taken again with them told.
  expectColumnsAt(x, exact, &factor);
  for (int pass = 0; pass < 2; ++pass) {
    factor.allowTermBounds(!exact && pass == 0);
    qelBoolean success = qelTRUE;
    trVector at(x);
    if (!toRead.empty()) objective->foreseeScoresAlong(toRead);
    k.ok = objective->getScoresFactor(&at, &factor, &success, err) &&
           success != qelFALSE && err == NULL;
    if (err != NULL) return nullptr;
    if (!k.ok || factor.termsKnown()) break;
  }
  const bool ok = k.ok;
  k = keptOf(x, factor, ok);
  if (ok) {
    // A pass allowed to bound the sizes that told them found its bounds
    // not worth it: so would the next points'.
    if (!exact && !k.bounded) sizesNeeded = true;
    if (k.bounded) {
      DEBUG_MESSAGE("The scores' factor bounds the sizes of their terms");
    }
  }
  return keep(std::move(k), slot);
}

// The BHHH matrix at the point tells the columns' lengths, beside which
// the pass sees whether its bounds would keep the factor's own rounding.
void qelScoreIdentification::expectColumnsAt(const trVector& x, bool exact,
                                             qelScoresFactor* factor) const {
  if (exact || !productsKnownAt(x)) {
    return;
  }
  std::vector<qelReal> lengths(x.size(), 0.0);
  qelError* e = NULL;
  for (unsigned long i = 0; i < x.size() && e == NULL; ++i) {
    const qelReal d = knownProducts->getElement(i, i, e);
    lengths[i] = (d > 0.0 && std::isfinite(d)) ? std::sqrt(d) : 0.0;
  }
  delete e;
  factor->expectColumns(lengths, boundsRatio);
}

qelScoreIdentification::Kept qelScoreIdentification::keptOf(
    const trVector& x, const qelScoresFactor& factor, bool ok) {
  Kept k;
  k.at = x;
  k.ok = ok;
  if (ok) {
    k.r = factor.triangle();
    k.rows = factor.rows();
    k.termLengths = factor.termLengths(k.r);
    k.bounded = factor.termsBounded();
  }
  return k;
}

const qelScoreIdentification::Kept* qelScoreIdentification::keep(
    Kept k, Kept* slot) const {
  if (slot != nullptr) {
    *slot = std::move(k);
    return slot->ok ? slot : nullptr;
  }
  if (kept.size() == keptPoints) kept.erase(kept.begin());
  kept.push_back(std::move(k));
  return kept.back().ok ? &kept.back() : nullptr;
}

// The pass that fills the factor foreseen is set up as factorAt sets up
// its first: the factor kept is the one that find would take there.
void qelScoreIdentification::foreseeFactor(const trVector& x) {
  if (objective == NULL || !objective->isScoresFactorAvailable()) return;
  if (keptAt(x) != nullptr) return;
  foreseen.reset(new qelScoresFactor(x.size()));
  expectColumnsAt(x, sizesNeeded, foreseen.get());
  foreseen->allowTermBounds(!sizesNeeded);
  foreseenAt = x;
  objective->foreseeScoresFactor(foreseen.get());
}

void qelScoreIdentification::keepForeseenFactor() {
  if (objective == NULL || foreseen == nullptr || foreseenAt.empty()) return;
  objective->foreseeScoresFactor(nullptr);
  const trVector at = foreseenAt;
  foreseenAt.clear();
  std::unique_ptr<qelScoresFactor> filled = std::move(foreseen);
  // A pass that did not fill it, or that could bound the sizes and could
  // not, leaves it to find's own pass.
  if (filled->rows() == 0 || !filled->isFinite() || !filled->termsKnown()) {
    return;
  }
  Kept k = keptOf(at, *filled, true);
  if (filled->termBoundsAllowed() && !k.bounded) sizesNeeded = true;
  DEBUG_MESSAGE("The scores' factor is kept from the pass at its point"
                << (k.bounded ? ", the sizes of their terms bounded" : ""));
  Kept* slot = nullptr;
  for (Kept& kk : kept) {
    if (kk.at == at) slot = &kk;
  }
  keep(std::move(k), slot);
}

const qelScoreIdentification::Kept* qelScoreIdentification::keptAt(
    const trVector& x) const {
  for (const Kept& k : kept) {
    if (k.at == x && k.ok) return &k;
  }
  return nullptr;
}

const qelScoreIdentification::Kept* qelScoreIdentification::settledColumns(
    const Kept* factor, const std::vector<unsigned long>& columns,
    qelError*& err) const {
  if (factor == nullptr || !factor->bounded) return factor;
  for (unsigned long i : columns) {
    if (i >= factor->r.nCols) continue;
    bool rounding = false;
    unitOf(factor->r, i, factor->termLengths, &rounding);
    if (rounding) {
      DEBUG_MESSAGE("A column may lie within the bounds of its terms' "
                    "rounding: the sizes are told");
      return factorAt(factor->at, err, {}, true);
    }
  }
  return factor;
}
