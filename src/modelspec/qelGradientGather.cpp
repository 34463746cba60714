// The gathering of the items' derivatives of one likelihood pass into the
// gradient and the BHHH matrix over the estimation vector, and on request
// of their scores along given directions.

#include "qelGradientGather.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelItemTermSizes.h"
#include "qelModelSpec.h"
#include "qelScoresFactor.h"

namespace {

// Two doubles handled by one instruction where the machine has them.
typedef qelReal Pair __attribute__((vector_size(2 * sizeof(qelReal))));

qelError* outOfRange(unsigned long value, unsigned long size) {
  qelError* err = new qelErrOutOfRange<unsigned long>(value, 0, size - 1);
  WARNING(err->describe());
  return err;
}

qelError* failure(qelError* err) {
  WARNING(err->describe());
  return err;
}

// g[k] += c[k] * factor for k < n, two elements at a time (each element
// gets the same product and sum as one at a time; a factor of -1
// subtracts exactly).
inline void addScaled(qelReal* g, const qelReal* c, unsigned long n,
                      qelReal factor) {
  unsigned long k = 0;
  for (; k + 1 < n; k += 2) {
    Pair sums, terms;
    std::memcpy(&sums, g + k, sizeof(Pair));
    std::memcpy(&terms, c + k, sizeof(Pair));
    sums += terms * factor;
    std::memcpy(g + k, &sums, sizeof(Pair));
  }
  if (k < n) g[k] += c[k] * factor;
}

// Every slot fits the gradient and the derivative vector it reads.
bool slotsFit(const qelGradientGather::Slots& slots, unsigned long size,
              unsigned long nbrDerivatives, qelError*& err) {
  for (const auto& slot : slots) {
    if (slot.first >= size) {
      err = outOfRange(slot.first, size);
      return false;
    }
    if (slot.second >= nbrDerivatives) {
      err = outOfRange(slot.second, nbrDerivatives);
      return false;
    }
  }
  return true;
}

// A matrix of n rows of n entries.
bool isSquare(const std::vector<qelVariables>* matrix, unsigned long n) {
  bool square = (matrix != NULL && matrix->size() == n);
  for (unsigned long i = 0; square && i < n; ++i) {
    square = ((*matrix)[i].size() == n);
  }
  return square;
}

// The upper triangle of `matrix` into the row-major block, and back.
void loadTriangle(const std::vector<qelVariables>& matrix, unsigned long n,
                  std::vector<qelReal>& block) {
  block.assign(n * n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    std::copy(matrix[i].begin() + i, matrix[i].end(),
              block.begin() + i * n + i);
  }
}

void storeTriangle(const std::vector<qelReal>& block, unsigned long n,
                   std::vector<qelVariables>& matrix) {
  for (unsigned long i = 0; i < n; ++i) {
    std::copy(block.begin() + i * n + i, block.begin() + (i + 1) * n,
              matrix[i].begin() + i);
  }
}

// Adds the upper triangle of factor c c' to the block, row i from its
// diagonal on; the first row whose diagonal sum is no longer finite, or
// qelBadId.
// N is n when the size is one of the usual ones, the loop then being
// straight code, or 0 for any n.
template <unsigned long N>
unsigned long addOuterProductOf(qelReal* block, const qelReal* c,
                                unsigned long count, qelReal factor) {
  const unsigned long n = (N != 0) ? N : count;
  unsigned long nonFinite = qelBadId;
#pragma GCC unroll 16
  for (unsigned long i = 0; i < n; ++i) {
    addScaled(block + i * n + i, c + i, n - i, c[i] * factor);
    if (nonFinite == qelBadId && !std::isfinite(block[i * n + i])) {
      nonFinite = i;
    }
  }
  return nonFinite;
}

unsigned long addOuterProduct(qelReal* block, const qelReal* c,
                              unsigned long n, qelReal factor) {
  switch (n) {
#define QEL_OUTER_CASE(k) \
  case k:                 \
    return addOuterProductOf<k>(block, c, n, factor);
    QEL_OUTER_CASE(1)
    QEL_OUTER_CASE(2)
    QEL_OUTER_CASE(3)
    QEL_OUTER_CASE(4)
    QEL_OUTER_CASE(5)
    QEL_OUTER_CASE(6)
    QEL_OUTER_CASE(7)
    QEL_OUTER_CASE(8)
    QEL_OUTER_CASE(9)
    QEL_OUTER_CASE(10)
#undef QEL_OUTER_CASE
    default:
      return addOuterProductOf<0>(block, c, n, factor);
  }
}

}  // namespace

bool qelGradientGather::begin(qelModelSpec* spec, qelVariables* gradient,
                              qelBoolean computeBHHH,
                              std::vector<qelVariables>* matrix,
                              std::vector<qelVariables>* robustMatrix,
                              const qelVariables* betaDeriv,
                              const qelVariables* paramDeriv,
                              const qelReal* muDeriv, qelError*& err) {
  end();
  if (spec == NULL) {
    err = failure(new qelErrNullPointer("qelModelSpec"));
    return false;
  }
  if (gradient == NULL) {
    err = failure(new qelErrNullPointer("trVector"));
    return false;
  }
  const unsigned long n = spec->getNbrNonFixedParameters();
  if (gradient->size() != n) {
    std::ostringstream str;
    str << "Gradient's dimension (" << gradient->size()
        << ") is incompatible with problem's dimension (" << n << ")";
    err = failure(new qelErrMiscError(str.str()));
    return false;
  }
  if (betaDeriv == NULL || paramDeriv == NULL) {
    err = failure(new qelErrNullPointer("qelVariables"));
    return false;
  }
  if (computeBHHH) {
    if (!isSquare(matrix, n) ||
        (robustMatrix != NULL && !isSquare(robustMatrix, n))) {
      err = failure(matrix == NULL ? static_cast<qelError*>(new qelErrNullPointer(
                                         "vector<qelVariables>"))
                                   : new qelErrMiscError(
                                         "BHHH matrix of wrong size"));
      return false;
    }
  }
  spec->getGradientSlots(betaSlots, modelSlots, err);
  if (err != NULL) return false;
  if (!slotsFit(*betaSlots, n, betaDeriv->size(), err) ||
      !slotsFit(*modelSlots, n, paramDeriv->size(), err)) {
    return false;
  }
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err != NULL) return false;
  muIndex = qelBadId;
  if (!mu.isFixed) {
    if (muDeriv == NULL) {
      err = failure(new qelErrNullPointer("qelReal"));
      return false;
    }
    if (mu.index >= n) {
      err = outOfRange(mu.index, n);
      return false;
    }
    muIndex = mu.index;
  }
  if (askedDirections != NULL) {
    if (askedProducts == NULL || askedAlongBoth == NULL) {
      err = failure(new qelErrNullPointer("vector<qelVariables>"));
      return false;
    }
    for (const qelVariables& d : *askedDirections) {
      if (d.size() != n) {
        std::ostringstream str;
        str << "A direction of dimension " << d.size()
            << " for an estimation vector of dimension " << n;
        err = failure(new qelErrMiscError(str.str()));
        return false;
      }
    }
  }

  size = n;
  grad = gradient;
  betaDerivatives = betaDeriv->data();
  paramDerivatives = paramDeriv->data();
  muDerivative = muDeriv;
  terms.assign(n, 0.0);
  // Every element is written by every item when no free parameter is a
  // group scale.
  slotsCoverAll = betaSlots->size() + modelSlots->size() +
                      (muIndex != qelBadId ? 1 : 0) ==
                  n;
  // The free parameters are the betas in id order (no fixed beta, no other
  // free parameter): an item's derivatives are read where they stand.
  inPlace = modelSlots->empty() && muIndex == qelBadId &&
            betaSlots->size() == n;
  for (unsigned long k = 0; inPlace && k < n; ++k) {
    inPlace = ((*betaSlots)[k].first == k && (*betaSlots)[k].second == k);
  }
  bhhh = computeBHHH ? matrix : NULL;
  robustBhhh = computeBHHH ? robustMatrix : NULL;
  if (bhhh != NULL) loadTriangle(*bhhh, n, triangle);
  if (robustBhhh != NULL) loadTriangle(*robustBhhh, n, robustTriangle);
  if (askedDirections != NULL) {
    const unsigned long m = askedDirections->size();
    directionBlock.resize(m * n);
    for (unsigned long k = 0; k < m; ++k) {
      std::copy((*askedDirections)[k].begin(), (*askedDirections)[k].end(),
                directionBlock.begin() + k * n);
    }
    productBlock.assign(m * n, 0.0);
    scores.assign(m, 0.0);
    alongBlock.assign(m * m, 0.0);
    scoreCount = m;
    scoreProducts = askedProducts;
    scoreAlongBoth = askedAlongBoth;
    scoreSlopes = askedSlopes;
    slopeBlock.assign(m, 0.0);
    scoresAlong(NULL, NULL, NULL);
  }
  factor = askedFactor;
  askedFactor = NULL;
  if (factor != NULL) factor->reset(n);
  sizeRow.assign(factor != NULL ? n : 0, 0.0);
  extras = scoreCount != 0 || factor != NULL;
  return true;
}

void qelGradientGather::scoresAlong(
    const std::vector<qelVariables>* directions,
    std::vector<qelVariables>* products, std::vector<qelVariables>* alongBoth,
    std::vector<qelReal>* slopes) {
  askedDirections = directions;
  askedProducts = directions != NULL ? products : NULL;
  askedAlongBoth = directions != NULL ? alongBoth : NULL;
  askedSlopes = directions != NULL ? slopes : NULL;
}

// s_k = c'd_k, each a sum over the estimation vector in its order; then
// products[k] += c s_k and alongBoth[k][l] += s_k s_l, every element summed
// item by item as the BHHH sums are.
void qelGradientGather::addScores(const qelReal* c, qelReal sign) {
  const unsigned long n = size;
  const unsigned long m = scoreCount;
  qelReal* const s = scores.data();
  const qelReal* d = directionBlock.data();
  for (unsigned long k = 0; k < m; ++k, d += n) {
    qelReal sum = 0.0;
    for (unsigned long j = 0; j < n; ++j) sum += c[j] * d[j];
    s[k] = sum;
  }
  for (unsigned long k = 0; k < m; ++k) {
    addScaled(productBlock.data() + k * n, c, n, s[k]);
    addScaled(alongBlock.data() + k * m, s, m, s[k]);
  }
  addScaled(slopeBlock.data(), s, m, sign);
}

bool qelGradientGather::factorAllowsTermBounds() const {
  return factor != NULL && factor->termBoundsAllowed();
}

void qelGradientGather::factorTermsUnknown() {
  if (factor != NULL) factor->markTermsUnknown();
}

bool qelGradientGather::factorBoundsLikely(
    const std::vector<qelReal>& byBetaId, qelReal common,
    qelReal weights) const {
  if (factor == NULL) return false;
  const std::vector<qelReal>& expected = factor->expectedColumns();
  if (expected.empty()) return true;
  const qelReal ratio = factor->expectedBoundRatio();
  for (const auto& slot : *betaSlots) {
    if (slot.first >= expected.size() || slot.second >= byBetaId.size()) {
      continue;
    }
    const qelReal bound = byBetaId[slot.second] * common * std::sqrt(weights);
    if (!(bound <= ratio * expected[slot.first])) return false;
  }
  return true;
}

bool qelGradientGather::boundFactorTerms(const std::vector<qelReal>& byBetaId,
                                         qelReal common) {
  if (factor == NULL) return false;
  std::vector<bool> covered(size, false);
  std::vector<qelReal> bounds(size, 0.0);
  for (const auto& slot : *betaSlots) {
    if (slot.first >= size) continue;
    covered[slot.first] = true;
    if (slot.second < byBetaId.size()) {
      bounds[slot.first] = byBetaId[slot.second] * common;
    }
  }
  if (!std::all_of(covered.begin(), covered.end(), [](bool c) { return c; })) {
    factor->markTermsUnknown();
    return false;
  }
  // A row of weight w enters with factor 1 / sqrt(w): its terms total at
  // most b w / sqrt(w).
  factor->boundTerms(bounds);
  return true;
}

const qelReal* qelGradientGather::sizesByIndex(unsigned long scaleIndex) {
  qelItemTermSizes& s = *itemSizes;
  std::fill(sizeRow.begin(), sizeRow.end(), 0.0);
  qelReal* const t = sizeRow.data();
  for (const auto& slot : *betaSlots) {
    if (slot.second < s.beta.size()) t[slot.first] = s.beta[slot.second];
  }
  if (muIndex != qelBadId) t[muIndex] = s.mu;
  if (scaleIndex != qelBadId && scaleIndex < size) t[scaleIndex] = s.scale;
  for (const auto& slot : *modelSlots) {
    if (slot.second < s.param.size()) t[slot.first] = s.param[slot.second];
  }
  // The next item's model adds its own sizes to zeros.
  s.clear();
  return t;
}

bool qelGradientGather::addExtras(const qelReal* c, bool negated,
                                  qelReal weight, unsigned long scaleIndex) {
  if (scoreCount != 0) addScores(c, negated ? -1.0 : 1.0);
  // The item's scores as a row of the factor: sqrt(w) g, whose outer
  // product is the BHHH matrix's w g g', with the sizes of their terms.
  if (factor == NULL || !(weight > 0.0) ||
      factor->addRow(c, 1.0 / std::sqrt(weight),
                     itemSizes != NULL && itemSizes->told
                         ? sizesByIndex(scaleIndex)
                         : NULL)) {
    return true;
  }
  for (unsigned long k = 0; k < size && nonFinite == qelBadId; ++k) {
    if (!std::isfinite(c[k])) nonFinite = k;
  }
  if (nonFinite == qelBadId) nonFinite = 0;
  return false;
}

bool qelGradientGather::add(const qelReal* scaleDerivative,
                            unsigned long scaleIndex, qelReal weight,
                            qelError*& err) {
  const unsigned long n = size;
  qelReal* const g = grad->data();
  // The vector whose outer product goes into the BHHH sums, and the sign
  // of the minimised function's gradient in it.
  const qelReal* c = betaDerivatives;
  const bool negated = inPlace && scaleIndex == qelBadId;
  if (negated) {
    // The item's contribution is minus its derivatives: adding it is
    // subtracting them, and the products of two contributions are the
    // products of the derivatives, so the sums are bit for bit those of the
    // general case.
    addScaled(g, c, n, -1.0);
  } else {
    qelReal* const t = terms.data();
    // Only the scales of the other groups keep the zeros of the last item.
    if (!slotsCoverAll) {
      for (unsigned long k = 0; k < n; ++k) t[k] = 0.0;
    }
    for (const auto& slot : *betaSlots) {
      t[slot.first] = -betaDerivatives[slot.second];
    }
    if (muIndex != qelBadId) t[muIndex] = -(*muDerivative);
    if (scaleIndex != qelBadId) {
      if (scaleIndex >= n) {
        err = outOfRange(scaleIndex, n);
        return false;
      }
      if (scaleDerivative == NULL) {
        err = failure(new qelErrNullPointer("qelReal"));
        return false;
      }
      t[scaleIndex] = -(*scaleDerivative);
    }
    for (const auto& slot : *modelSlots) {
      t[slot.first] = -paramDerivatives[slot.second];
    }
    addScaled(g, t, n, 1.0);
    c = t;
  }
  // c is minus the derivatives, or in place the derivatives themselves:
  // the sign enters both factors of every product, which it leaves as is.
  nonFinite = qelBadId;
  // The scores along directions and the factor's row, one test for both
  // on the passes that ask for neither.
  if (extras && !addExtras(c, negated, weight, scaleIndex)) return true;
  // An item of weight 0 has derivatives 0.
  if (bhhh == NULL || weight == 0.0) return true;
  // The upper triangles of the outer product of the item's contribution:
  // divided by the weight for the BHHH matrix (1 / 1 is 1 exactly), as it
  // stands for the robust one.
  nonFinite = addOuterProduct(triangle.data(), c, n, 1.0 / weight);
  if (robustBhhh != NULL) {
    const unsigned long robust =
        addOuterProduct(robustTriangle.data(), c, n, 1.0);
    if (nonFinite == qelBadId) nonFinite = robust;
  }
  return true;
}

void qelGradientGather::end() {
  if (bhhh != NULL) storeTriangle(triangle, size, *bhhh);
  if (robustBhhh != NULL) storeTriangle(robustTriangle, size, *robustBhhh);
  if (scoreProducts != NULL) {
    const unsigned long m = scoreCount;
    scoreProducts->resize(m);
    scoreAlongBoth->resize(m);
    for (unsigned long k = 0; k < m; ++k) {
      (*scoreProducts)[k].assign(productBlock.begin() + k * size,
                                 productBlock.begin() + (k + 1) * size);
      (*scoreAlongBoth)[k].assign(alongBlock.begin() + k * m,
                                  alongBlock.begin() + (k + 1) * m);
    }
    if (scoreSlopes != NULL) scoreSlopes->assign(slopeBlock.begin(),
                                                 slopeBlock.end());
  }
  scoreCount = 0;
  scoreProducts = NULL;
  scoreAlongBoth = NULL;
  scoreSlopes = NULL;
  factor = NULL;
  extras = false;
  bhhh = NULL;
  robustBhhh = NULL;
  grad = NULL;
}
