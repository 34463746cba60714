// The figures of free variables that the inverse of the whole model leaves
// without variance, the constraints pinning them to no held coefficient:
// those of the model with the coefficients that have no figure held at
// their values (qelFiguresWithOthersHeld.h). Called by the variance step
// once its inverse is formed (qelVarianceStepInversion.cpp).

#include "qelFiguresWithOthersHeld.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelHeldByConstraints.h"
#include "qelHessianInversion.h"
#include "qelInverse.h"
#include "qelSaddleCheck.h"

namespace {

bool listed(const std::vector<unsigned long>& v, unsigned long i) {
  return std::binary_search(v.begin(), v.end(), i);
}

// The position of i in the increasing list v (i is in it).
unsigned long positionOf(const std::vector<unsigned long>& v, unsigned long i) {
  return static_cast<unsigned long>(std::lower_bound(v.begin(), v.end(), i) -
                                    v.begin());
}

}  // namespace

bool qelFiguresWithOthersHeld::hasVariance(qelReal variance,
                                           const qelMyMatrix& hessian,
                                           unsigned long i, qelReal share) {
  // The inverse D Z (Z' D H D Z)^-1 Z' D of a positive definite Hessian
  // gives each free variable at least share^2 / |H_ii| over the order of
  // the equilibrated matrix, share the length of its row of Z: its
  // variance with the others held, 1 / |H_ii|, without a constraint, and
  // k^2 times less, about, where an equality ties it to another variable
  // by a factor k, a figure however small. A variance below 1e-12 of it
  // (a standard error a millionth of that one) comes only from the
  // directions that the readings take out, or is the rounding of the
  // projected inverse: 1e-12, some 4500 eps, lies between the two.
  const qelReal curvature = std::fabs(hessian.rowPtr[i][i]);
  const bool curved = curvature > 0.0 && std::isfinite(curvature);
  const qelReal least = share * share / curvature;
  return variance > (curved && least > 0.0 ? 1e-12 * least : 0.0);
}

qelFiguresWithOthersHeld::qelFiguresWithOthersHeld(
    qelHessianInversion& inversion)
    : inversion(inversion) {}

bool qelFiguresWithOthersHeld::isPinned(unsigned long a,
                                        const std::vector<unsigned long>& free,
                                        const qelActiveSet& active) {
  return a < free.size() &&
         qelHeldByConstraints::pinnedOver(free, active.gradients)[a];
}

qelFiguresWithOthersHeld::Outcome qelFiguresWithOthersHeld::give(
    const std::vector<unsigned long>& unpinned,
    const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& figureless, const qelActiveSet& active,
    const qelMyMatrix& hessian, bool judged, qelMyMatrix* inverse,
    qelError*& err) {
  Outcome out;
  std::vector<unsigned long> kept;
  for (unsigned long i : free) {
    (listed(figureless, i) ? out.held : kept).push_back(i);
  }
  if (out.held.empty() || unpinned.empty()) {
    out.withheld = unpinned;
    return out;
  }
  const qelInverse again = inversion.invertOver(kept, active, judged, err);
  if (err != NULL) return out;
  bool formed = again.outcome == qelInverse::Outcome::Done &&
                again.matrix.isFinite();
  out.upward = formed && (!again.saddles.empty() ||
                          qelSaddleCheck::mostNegativeVariance(
                              again.matrix, kept, hessian) != kept.size());
  formed = formed && !out.upward;
  const std::vector<qelReal> shares =
      qelHessianInversion::freeShares(kept, active);
  for (unsigned long i : unpinned) {
    const unsigned long b = positionOf(kept, i);
    const bool figure =
        formed &&
        hasVariance(again.matrix.rowPtr[b][b], hessian, i, shares[b]) &&
        !listed(again.undetermined, i) && !listed(again.imprecise, i) &&
        !listed(again.risen, i);
    (figure ? out.given : out.withheld).push_back(i);
  }
  // Their block of the held model's inverse, and nothing with the others:
  // the inverse stays a variance-covariance matrix.
  for (unsigned long i : out.given) {
    const unsigned long a = positionOf(free, i);
    for (unsigned long c = 0; c < free.size(); ++c) {
      inverse->rowPtr[a][c] = 0.0;
      inverse->rowPtr[c][a] = 0.0;
    }
  }
  for (unsigned long i : out.given) {
    for (unsigned long j : out.given) {
      inverse->rowPtr[positionOf(free, i)][positionOf(free, j)] =
          again.matrix.rowPtr[positionOf(kept, i)][positionOf(kept, j)];
    }
  }
  return out;
}
