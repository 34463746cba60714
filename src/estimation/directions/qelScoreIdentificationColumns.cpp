// The scores' identification column by column: each variable's unit and
// whether its scores are no more than the rounding of their terms, where
// the factor's pass is taken for such columns and which they are, and the
// figures that a normalisation moves (qelScoreIdentification.h).

#include <algorithm>
#include <cmath>

#include "qelDisplay.h"
#include "qelScoreIdentification.h"
#include "qelVanishingCurvature.h"
#include "trFunction.h"

// The length of column i of the upper triangle r: the length of variable
// i's column of scores.
qelReal qelScoreIdentification::columnLength(const qelMyMatrix& r,
                                              unsigned long i) {
  qelReal squares = 0.0;
  for (unsigned long row = 0; row <= i && row < r.nRows; ++row) {
    squares += r.rowPtr[row][i] * r.rowPtr[row][i];
  }
  return std::sqrt(squares);
}

// The unit of variable i's column of scores: its length, or, where that
// length lies within the rounding that the sizes of its terms give it
// (their bound, termMargin termRounding eps times their length `terms`,
// as along every direction), the terms' length, and
// `rounding` set. Every score of such a variable is what is left of terms
// that cancel (a column common to every alternative under one
// coefficient): its direction is null by itself, whatever the others, and
// the decomposition takes its column as 0, so that its rounding, as large
// as the column, joins no other direction. 0 where the column and its
// terms are 0.
qelReal qelScoreIdentification::unitOf(const qelMyMatrix& r, unsigned long i,
                                       const std::vector<qelReal>& terms,
                                       bool* rounding) {
  const qelReal length = columnLength(r, i);
  const qelReal t = i < terms.size() ? terms[i] : 0.0;
  *rounding = t > 0.0 && std::isfinite(t) &&
              !(length > termMargin * termRounding * qelEPSILON * t);
  return *rounding ? t : length;
}

bool qelScoreIdentification::mayHoldRoundingColumns(
    const std::vector<unsigned long>& free, const qelActiveSet& active) const {
  if (objective == NULL || !objective->isScoresFactorAvailable() ||
      free.empty()) {
    return false;
  }
  // Where the BHHH matrix stands for the Hessian (gevVarCovarFromBHHH),
  // its entries are the scores' own products: one of 0, or one that moves
  // the function by no more than its rounding over the reach, shows them.
  const unsigned long n = active.point.size();
  if (active.hessian == nullptr) return false;
  const bool products = productsKnownAt(active.point);
  const bool differences = active.asymmetry != nullptr;
  for (unsigned long i : free) {
    if (i >= n || i >= active.hessian->nRows) continue;
    const qelReal h = std::fabs(active.hessian->rowPtr[i][i]);
    if (h == 0.0) return true;
    // A curvature that moves the function by no more than its rounding
    // over the variable's reach.
    if (i < active.lower.size() && i < active.upper.size()) {
      const qelReal r = qelVanishingCurvature::reach(
          active.point[i], active.lower[i], active.upper[i]);
      if (std::isfinite(r) &&
          !(h * r * r > 2.0 * qelVanishingCurvature::rounding(active.value))) {
        return true;
      }
    }
    qelError* err = NULL;
    const qelReal b = products ? knownProducts->getElement(i, i, err) : -1.0;
    delete err;
    if (b == 0.0) return true;
    if (b > 0.0 && h * qelSQRT_EPSILON > b) return true;
    const std::vector<qelReal>* sizes = active.hessianTermSizes;
    if (!differences && sizes != nullptr && i < sizes->size()) {
      const qelReal t = (*sizes)[i];
      if (!(h > termMargin * qelEPSILON * active.hessianWeightsRoot * t * t)) {
        return true;
      }
    }
  }
  return false;
}

std::vector<unsigned long> qelScoreIdentification::roundingColumns(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    qelError*& err) {
  std::vector<unsigned long> found;
  if (!mayHoldRoundingColumns(free, active)) return found;
  // The matrices see a column that may lie within its rounding: its
  // sizes decide, told at once.
  const Kept* factor = factorAt(active.point, err, {}, true);
  if (factor == nullptr) return found;
  for (unsigned long i : free) {
    if (i >= factor->r.nCols) continue;
    bool rounding = false;
    unitOf(factor->r, i, factor->termLengths, &rounding);
    if (rounding) found.push_back(i);
  }
  // Scores that saturate (a separating attribute's, far along its ascent,
  // every probability it moves at 0 or 1) lie within their terms' rounding
  // there and not nearer 0, where terms that cancel still cancel: the
  // columns are read again with their variables at 0 (or at the bound
  // nearest it), and only those within their rounding there too are kept.
  // A variable already within sqrt(eps) of that value (a coefficient of
  // -1e-15 that no probability sees) stays: its scores there are those
  // just read, and the point's own pass is not taken again.
  trVector second(active.point);
  bool moved = false;
  for (unsigned long i : found) {
    qelReal at = 0.0;
    if (i < active.lower.size() && at < active.lower[i]) at = active.lower[i];
    if (i < active.upper.size() && at > active.upper[i]) at = active.upper[i];
    if (!(std::fabs(second[i] - at) >
          qelSQRT_EPSILON * std::max(1.0, std::fabs(at)))) {
      continue;
    }
    moved = true;
    second[i] = at;
  }
  if (moved) {
    const Kept* there = factorAt(second, err);
    if (there == nullptr) {
      found.clear();
      return found;
    }
    std::vector<unsigned long> kept;
    for (unsigned long i : found) {
      bool rounding = false;
      unitOf(there->r, i, there->termLengths, &rounding);
      if (rounding) kept.push_back(i);
    }
    found = std::move(kept);
  }
  if (!found.empty()) {
    DEBUG_MESSAGE("The scores of " << found.size()
                                   << " variables lie within the rounding "
                                      "of their terms: they are left to the "
                                      "scores' identification");
  }
  return found;
}

std::vector<unsigned long> qelScoreIdentification::movedByNormalisation(
    const Finding& finding, const std::vector<unsigned long>& reduced,
    const qelMyMatrix& inverse, qelReal precision) {
  std::vector<unsigned long> moved;
  const unsigned long k = finding.pivots.size();
  const qelMyMatrix& e = finding.echelon;
  for (unsigned long a = 0; a < reduced.size(); ++a) {
    const unsigned long i = reduced[a];
    if (i >= e.nRows ||
        std::binary_search(finding.members.begin(), finding.members.end(), i)) {
      continue;
    }
    const qelReal varI = inverse.rowPtr[a][a];
    if (!(varI > 0.0)) continue;
    bool moves = false;
    for (unsigned long l = 0; l < k && l < finding.membersOf.size() && !moves;
         ++l) {
      const qelReal ei = e.rowPtr[i][l];
      if (ei == 0.0) continue;
      // Each member of direction l that may be fixed in place of its
      // pivot (a member of another direction has a component of rounding
      // along this one).
      const std::vector<unsigned long>& ofL = finding.membersOf[l];
      for (unsigned long b = 0; b < reduced.size() && !moves; ++b) {
        const unsigned long q = reduced[b];
        if (!std::binary_search(ofL.begin(), ofL.end(), q)) continue;
        const qelReal eq = e.rowPtr[q][l];
        const qelReal varQ = inverse.rowPtr[b][b];
        if (q == i || eq == 0.0 || !(varQ > 0.0)) continue;
        const qelReal ratio = ei / eq;
        const qelReal along = std::fabs(ratio) * std::sqrt(varQ / varI);
        const qelReal changed = std::fabs(-2.0 * ratio * inverse.rowPtr[a][b] +
                                          ratio * ratio * varQ) /
                                varI;
        moves = along > precision || changed > 2.0 * precision;
      }
    }
    if (moves) moved.push_back(i);
  }
  return moved;
}
