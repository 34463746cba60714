// The variables flat alone along which, with another free variable, the
// Hessian curves upward (qelUpwardPairs.h). Called by the active set's
// finder (heldbounds/qelActiveSetFinder.cpp) before any variable is judged
// alone.

#include "qelUpwardPairs.h"

#include <algorithm>
#include <cmath>

#include "qelFlatDirectionReader.h"
#include "qelHessianInversion.h"
#include "qelSymmetricEigen.h"
#include "qelVanishingCurvature.h"

namespace {

// Variable i has no unit of its own within its reach.
bool inReach(const qelActiveSet& at, unsigned long i) {
  return qelVanishingCurvature::measuredInReach(
      std::fabs(at.hessian->rowPtr[i][i]),
      qelVanishingCurvature::reach(at.point[i], at.lower[i], at.upper[i]));
}

}  // namespace

bool qelUpwardPairs::curveUpward(const qelActiveSet& at, unsigned long i,
                                 unsigned long j) {
  const qelMyMatrix& h = *at.hessian;
  const std::vector<unsigned long> pair{i, j};
  qelMyMatrix block(2, 2);
  for (unsigned long a = 0; a < 2; ++a) {
    for (unsigned long b = 0; b < 2; ++b) {
      block.rowPtr[a][b] = h.rowPtr[pair[a]][pair[b]];
    }
  }
  const qelVariables scales =
      qelHessianInversion::equilibrationOf(block, pair, at);
  // The coupling's curvature alone: a variable's own upward curvature is
  // no pair's (the inversion reads it, or it is the rounding of finite
  // differences that the vanishing curvature judges), and the block keeps
  // of each diagonal only what curves downward.
  std::vector<qelReal> scaled(4, 0.0);
  for (unsigned long a = 0; a < 2; ++a) {
    for (unsigned long b = 0; b < 2; ++b) {
      block.rowPtr[a][b] *= scales[a] * scales[b];
      if (a == b) block.rowPtr[a][b] = std::max(block.rowPtr[a][b], 0.0);
      scaled[a * 2 + b] = block.rowPtr[a][b];
    }
  }
  if (!std::all_of(scaled.begin(), scaled.end(),
                   [](qelReal e) { return std::isfinite(e); })) {
    return false;
  }
  std::vector<qelReal> values;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(scaled, 2, &values, &vectors);
  const unsigned long lowest = values[0] <= values[1] ? 0 : 1;
  if (!(values[lowest] < 0.0)) return false;
  qelMyMatrix v(2, 2);
  for (unsigned long a = 0; a < 2; ++a) {
    for (unsigned long b = 0; b < 2; ++b) v.rowPtr[a][b] = vectors[a * 2 + b];
  }
  const std::vector<qelReal> rounding =
      qelHessianInversion::roundingAlong(block, v, pair, scales, nullptr, at);
  // Beyond the floor below which the inversion reads a direction along
  // itself, and so beyond the rounding that makes it upward.
  const qelReal floor =
      std::max(rounding[lowest] / qelFlatDirectionReader::readPrecision,
               qelFlatDirectionReader::determinedTo * rounding[lowest]);
  return -values[lowest] > floor;
}

std::vector<unsigned long> qelUpwardPairs::find(
    const qelActiveSet& at, const std::vector<unsigned long>& candidates) {
  std::vector<unsigned long> found;
  if (at.hessian == nullptr || at.curvatureFromBhhh) return found;
  const unsigned long n = std::min<unsigned long>(at.hessian->nRows,
                                                  at.point.size());
  std::vector<unsigned long> within;
  for (unsigned long i : candidates) {
    if (i < n && i < at.lower.size() && i < at.upper.size()) {
      within.push_back(i);
    }
  }
  for (unsigned long a = 0; a < within.size(); ++a) {
    const unsigned long i = within[a];
    if (!inReach(at, i)) continue;
    for (unsigned long b = 0; b < within.size(); ++b) {
      const unsigned long j = within[b];
      // A pair of two read alone is tried once.
      if (j == i || (b < a && inReach(at, j))) continue;
      // In any units the block, its diagonals kept where they curve
      // downward, curves upward only where H_ij^2 > H_ii H_jj: at a
      // maximum no pair does, and the test costs no more than that.
      const qelReal hij = at.hessian->rowPtr[i][j];
      const qelReal hii = std::max(at.hessian->rowPtr[i][i], 0.0);
      const qelReal hjj = std::max(at.hessian->rowPtr[j][j], 0.0);
      if (!(std::fabs(hij) > std::sqrt(hii) * std::sqrt(hjj)) ||
          !curveUpward(at, i, j)) {
        continue;
      }
      found.push_back(i);
      found.push_back(j);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}
