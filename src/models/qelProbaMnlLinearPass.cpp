// The logit pass over observations without draws whose utilities are
// linear in the coefficients: the likelihood's loop over the observations
// calls evalLinearObservation for each one instead of the general frame
// (evalProbaLog, evalProbaPerDraw and the utility's calls per alternative).
//
// Per observation: the utilities from the flat list of (coefficient,
// attribute) of each alternative, the logarithm of the sum of the
// exponentials shifted by the largest argument, and with derivatives the
// mean D of the utility derivatives under the probabilities, the gradient
// s mu (D_c - D) and the second derivatives
// -w (s mu)^2 (sum_j P_j D_j D_j' - D D') over the flagged coefficients
// only, upper triangle. In the usual shape of a logit's coefficients (each
// generic, with a term in every alternative, or specific to one
// alternative, qelProbaMnlSplit.cpp) the first sum is taken over the
// generic pairs in locals and over each specific term's own cells, and,
// where a generic attribute lies far from 0 beside its spread, as each
// observation's covariances; otherwise over the pairs of terms of each
// alternative (its derivative row D_j is sparse). Anything
// out of the ordinary (a check of the general path that fails, a missing
// or non-finite value) hands the observation back to the general path,
// which reports it.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qelItemTermSizes.h"
#include "qelLogitSteps.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelParameters.h"
#include "qelProbaMnlModel.h"
#include "qelSample.h"
#include "qelSecondDerivatives.h"

namespace {

// Adds f (times a_s) a_t to the cells of the sums of the pairs (s, t >= s)
// of the n = N terms of one alternative (any n when N is 0), in the order
// of the nested loop.
template <std::size_t N, class Pair>
inline void addPairs(qelReal* __restrict sums, const Pair* __restrict pair,
                     qelReal f, const qelReal* __restrict a,
                     std::size_t count) {
  const std::size_t n = (N != 0) ? N : count;
  // Unrolled for the fixed sizes, whose pairs are then straight code.
#pragma GCC unroll 8
  for (std::size_t s = 0; s < n; ++s) {
    const qelReal as = a[s];
#pragma GCC unroll 8
    for (std::size_t t = s; t < n; ++t, ++pair) {
      sums[pair->cell] += f * (pair->times * as * a[t]);
    }
  }
}

// addPairs of any size, out of line: inlined into the pass, whose frame
// holds many values, its loop keeps the count on the stack across each
// run of unrolled pairs, two more instructions per term.
template <class Pair>
__attribute__((noinline)) void addPairsOfAnySize(qelReal* __restrict sums,
                                                 const Pair* __restrict pair,
                                                 qelReal f,
                                                 const qelReal* __restrict a,
                                                 std::size_t count) {
  addPairs<0>(sums, pair, f, a, count);
}

// Adds f m_a m_b to the upper triangle of the K = N by K sums (any K when N
// is 0); returns the diagonal sums times 0.
template <std::size_t N>
inline qelReal subtractMeanProduct(qelReal* __restrict sums, qelReal f,
                                   const qelReal* __restrict mean,
                                   std::size_t count) {
  const std::size_t K = (N != 0) ? N : count;
  qelReal check = 0.0;
#pragma GCC unroll 16
  for (std::size_t a = 0; a < K; ++a) {
    const qelReal fa = f * mean[a];
    qelReal* row = sums + a * K;
#pragma GCC unroll 16
    for (std::size_t b = a; b < K; ++b) row[b] += fa * mean[b];
    check += row[a] * 0.0;
  }
  return check;
}

// The utility of one alternative from its n terms, in their order (straight
// code for n = N below 7, a loop from N = 7 on); with Store, each term's
// attribute left at its position for the derivatives. No attribute of the
// observation holds the missing-value code: the reader said so.
template <std::size_t N, bool Store, class Term>
inline qelReal termSum(const qelObservationData::qelAttributes* __restrict x,
                       const Term* __restrict terms,
                       const qelReal* __restrict b, std::size_t count,
                       qelReal* __restrict z) {
  const std::size_t n = (N < 7) ? N : count;
  qelReal sum = 0.0;
#pragma GCC unroll 6
  for (std::size_t t = 0; t < n; ++t) {
    const qelReal attribute = x[terms[t].attrId].value;
    sum += attribute * b[t];
    if (Store) z[terms[t].position] = attribute;
  }
  return sum;
}

// termSum for merged terms: each term's value is the sum of its sources,
// times their counts.
template <bool Store, class Term, class Source>
inline qelReal mergedTermSum(
    const qelObservationData::qelAttributes* __restrict x,
    const Term* __restrict terms, const qelReal* __restrict b,
    std::size_t count, const Source* __restrict sources,
    const std::size_t* __restrict firstSource, qelReal* __restrict z) {
  qelReal sum = 0.0;
  for (std::size_t t = 0; t < count; ++t) {
    qelReal value = 0.0;
    for (std::size_t s = firstSource[t]; s < firstSource[t + 1]; ++s) {
      const qelReal attribute = x[sources[s].attrId].value;
      value += sources[s].times * attribute;
    }
    sum += value * b[t];
    if (Store) z[terms[t].position] = value;
  }
  return sum;
}

}  // namespace

qelBoolean qelProbaMnlModel::beginLinearPass(
    const qelVariables* beta, const qelReal* mu, qelBoolean derivatives,
    const std::vector<qelBoolean>& compBeta,
    qelSecondDerivatives* secondDeriv) {
  linearTable = NULL;
  if (beta == NULL || mu == NULL || !std::isfinite(*mu)) return qelFALSE;
  const std::size_t nBeta = beta->size();
  if (nBeta != qelModelSpec::the()->getNbrTotalBeta()) return qelFALSE;
  if (derivatives && compBeta.size() < nBeta) return qelFALSE;
  if (secondDeriv != NULL && (!derivatives || secondDeriv->size() < nBeta)) {
    return qelFALSE;
  }
  unsigned long maxAttrId = 0;
  if (!takesPlainTerms(&plainTerms, &linearFirst, &maxAttrId)) {
    return qelFALSE;
  }
  if (secondDeriv != NULL && rangesSample != NULL) {
    std::vector<bool> free(nBeta, false);
    for (std::size_t b = 0; b < nBeta; ++b) free[b] = compBeta[b] != qelFALSE;
    if (free != linearFarFree || linearFarTerms != plainTerms.size()) {
      linearFar =
          derivativeBounds(*rangesSample, plainTerms, linearFirst, free).far;
      linearFarFree.swap(free);
      linearFarTerms = plainTerms.size();
    }
  }
  mergePlainTerms();
  if (first) setUp(beta);
  keepEveryChoiceIndex();

  // The derivatives are those of the flagged betas, whose slots the
  // second derivatives of the general path use too.
  if (derivatives) listFlaggedBetas(compBeta);
  linearK = derivatives ? hessianIds.size() : 0;
  linearTerms.clear();
  linearSlotted.clear();
  linearSlottedFirst.assign(1, 0);
  for (std::size_t j = 0; j < nbrAlternatives; ++j) {
    for (std::size_t t = linearFirst[j]; t < linearFirst[j + 1]; ++t) {
      const qelLinearUtility::qelPlainTerm& term = plainTerms[t];
      const unsigned int attrId = static_cast<unsigned int>(term.attrId);
      if (derivatives && slotOfBeta[term.betaId] != qelBadId) {
        linearSlotted.push_back(
            {static_cast<unsigned int>(linearTerms.size()),
             static_cast<unsigned int>(slotOfBeta[term.betaId])});
      }
      linearTerms.push_back({attrId, static_cast<unsigned int>(term.betaId),
                             static_cast<unsigned int>(linearTerms.size())});
    }
    linearSlottedFirst.push_back(linearSlotted.size());
  }
  linearAllSlotted = linearSlotted.size() == linearTerms.size();
  // The coefficient of each term, in term order, for the pass.
  linearCoefficients.resize(linearTerms.size());
  for (std::size_t t = 0; t < linearTerms.size(); ++t) {
    linearCoefficients[t] = (*beta)[linearTerms[t].betaId];
  }
  linearValues.assign(linearTerms.size(), 0.0);
  linearSlottedValues.assign(linearSlotted.size(), 0.0);
  const std::size_t K = linearK;
  linearAttrLimit = plainTerms.empty() ? 0 : maxAttrId + 1;
  linearMean.assign(K, 0.0);
  linearSizeSums.assign(K, 0.0);
  linearProbabilities.assign(nbrAlternatives, 0.0);
  if (secondDeriv != NULL) {
    linearSums.assign(K * K, 0.0);
    linearTable = secondDeriv;
  }
  linearMu = *mu;
  switch (nbrAlternatives) {
#define QEL_LINEAR_CASE(n)                                               \
  case n:                                                                \
    linearStep = !derivatives ? &qelProbaMnlModel::linearObservation<n, false> \
                 : termSizes != NULL                                       \
                     ? &qelProbaMnlModel::linearObservationWithSizes<n>    \
                     : &qelProbaMnlModel::linearObservation<n, true>;      \
    break;
    QEL_LINEAR_CASE(2)
    QEL_LINEAR_CASE(3)
    QEL_LINEAR_CASE(4)
    QEL_LINEAR_CASE(5)
    QEL_LINEAR_CASE(6)
    QEL_LINEAR_CASE(7)
    QEL_LINEAR_CASE(8)
#undef QEL_LINEAR_CASE
    default:
      linearStep = !derivatives ? &qelProbaMnlModel::linearObservation<0, false>
                   : termSizes != NULL
                       ? &qelProbaMnlModel::linearObservationWithSizes<0>
                       : &qelProbaMnlModel::linearObservation<0, true>;
      break;
  }
  linearSplit = derivatives && splitLinearSlots();
  // Outside the split shape, the pairs of terms of each alternative with
  // derivatives, for the sums of P_j D_j D_j': a term with itself, two
  // terms with one coefficient twice, two terms with different
  // coefficients once, in the upper triangle.
  linearPairs.clear();
  linearPairsFirst.assign(1, 0);
  for (std::size_t j = 0; j < nbrAlternatives && !linearSplit; ++j) {
    for (std::size_t s = linearSlottedFirst[j]; s < linearSlottedFirst[j + 1];
         ++s) {
      for (std::size_t t = s; t < linearSlottedFirst[j + 1]; ++t) {
        const SlottedTerm& u = linearSlotted[s];
        const SlottedTerm& w = linearSlotted[t];
        const std::size_t lo = std::min(u.slot, w.slot);
        const std::size_t hi = std::max(u.slot, w.slot);
        const qelReal times = (s != t && u.slot == w.slot) ? 2.0 : 1.0;
        linearPairs.push_back({lo * K + hi, times});
      }
    }
    linearPairsFirst.push_back(linearPairs.size());
  }
  linearCentred = false;
  if (linearSplit) {
    const bool hessian = linearTable != NULL;
    // The covariances themselves where a generic attribute lies far from 0
    // beside its spread (derivativeBounds, read before the terms merged).
    bool centre = false;
    for (unsigned int g : linearGenericSlots) {
      const unsigned long id = hessianIds[g];
      centre = centre || (id < linearFar.size() && linearFar[id]);
    }
    centre = centre && hessian;
    switch (linearGenericSlots.size()) {
#define QEL_SPLIT_CASE(n)                                              \
  case n:                                                              \
    splitMeanStep = !hessian ? &qelProbaMnlModel::splitMean<n, false>  \
                    : centre ? &qelProbaMnlModel::splitMeanCentred<n>  \
                             : &qelProbaMnlModel::splitMean<n, true>;  \
    splitSumsStep = centre ? &qelProbaMnlModel::addSplitSums<n, true>  \
                           : &qelProbaMnlModel::addSplitSums<n, false>; \
    break;
      QEL_SPLIT_CASE(0)
      QEL_SPLIT_CASE(1)
      QEL_SPLIT_CASE(2)
      QEL_SPLIT_CASE(3)
      QEL_SPLIT_CASE(4)
      QEL_SPLIT_CASE(5)
      QEL_SPLIT_CASE(6)
      QEL_SPLIT_CASE(7)
      QEL_SPLIT_CASE(8)
#undef QEL_SPLIT_CASE
      default:
        linearSplit = false;
        centre = false;
        break;
    }
    linearCentred = centre;
  }
  keepTermShifts();
  return qelTRUE;
}

bool qelProbaMnlModel::boundTermSizes(const qelSample* sample) {
  linearBoundsHeld = false;
  generalBoundsHeld = false;
  if (linearStep == NULL || linearK == 0 || termSizes != NULL ||
      sample == NULL) {
    return false;
  }
  prepareSizeBounds(*sample);
  if (!linearBoundsHeld) return false;
  switch (nbrAlternatives) {
#define QEL_BOUNDED_CASE(n)                                       \
  case n:                                                         \
    linearStep = &qelProbaMnlModel::linearObservationBounded<n>; \
    break;
    QEL_BOUNDED_CASE(2)
    QEL_BOUNDED_CASE(3)
    QEL_BOUNDED_CASE(4)
    QEL_BOUNDED_CASE(5)
    QEL_BOUNDED_CASE(6)
    QEL_BOUNDED_CASE(7)
    QEL_BOUNDED_CASE(8)
#undef QEL_BOUNDED_CASE
    default:
      linearStep = &qelProbaMnlModel::linearObservationBounded<0>;
      break;
  }
  return true;
}

template <std::size_t N>
bool qelProbaMnlModel::linearObservationBounded(
    const qelObservationData* observation, qelReal scale,
    qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, qelReal& term) {
  if (!linearObservation<N, true>(observation, scale, computeMu, computeScale,
                                  betaDeriv, muDeriv, scaleDeriv, term)) {
    linearBoundsHeld = false;
    return false;
  }
  return true;
}

template <std::size_t N, bool Hessian>
void qelProbaMnlModel::splitMean(std::size_t J, const qelBoolean* available,
                                 const qelReal* p, const qelReal* z,
                                 qelReal* __restrict mean,
                                 qelReal* __restrict block) const {
  constexpr std::size_t M = (N != 0) ? N : 1;
  qelReal genericMean[M] = {};
  qelReal sums[M * (M + 1) / 2] = {};
  // The slots of no term keep the zeros of the pass's start.
  const qelReal* __restrict specific = z + J * N;
  const unsigned int* __restrict slots = linearSpecificSlots.data();
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const qelReal pj = p[j];
    const qelReal* __restrict x = z + j * N;
    std::size_t i = 0;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < N; ++g) {
      const qelReal px = pj * x[g];
      genericMean[g] += px;
      if (Hessian) {
#pragma GCC unroll 8
        for (std::size_t h = g; h < N; ++h, ++i) sums[i] += px * x[h];
      }
    }
  }
  // The specific terms of an unavailable alternative have a mean of 0:
  // their values are not this observation's and are not read.
  const unsigned int* alternative = linearSpecificAlternatives.data();
  const std::size_t nbrSpecific = linearSpecificSlots.size();
  for (std::size_t s = 0; s < nbrSpecific; ++s) {
    const std::size_t j = alternative[s];
    mean[slots[s]] = available[j] ? p[j] * specific[s] : 0.0;
  }
  const unsigned int* genericSlots = linearGenericSlots.data();
#pragma GCC unroll 8
  for (std::size_t g = 0; g < N; ++g) mean[genericSlots[g]] = genericMean[g];
  if (Hessian) {
#pragma GCC unroll 36
    for (std::size_t i = 0; i < N * (N + 1) / 2; ++i) block[i] = sums[i];
  }
}

template <std::size_t N>
void qelProbaMnlModel::splitMeanCentred(std::size_t J,
                                        const qelBoolean* available,
                                        const qelReal* p, const qelReal* z,
                                        qelReal* __restrict mean,
                                        qelReal* __restrict block) const {
  // The means as the split takes them, then the covariances of the
  // generic attributes from their differences d_j = x_j - x_r with those
  // of a reference alternative r (the first available):
  // sum_j P_j d_j d_j' - e e', e = sum_j P_j d_j, both of the spread's size
  // where sum_j P_j x_j x_j' - m m' cancels terms of the mean's square.
  splitMean<N, false>(J, available, p, z, mean, block);
  constexpr std::size_t M = (N != 0) ? N : 1;
  qelReal sums[M * (M + 1) / 2] = {};
  qelReal shifted[M] = {};
  qelReal r[M] = {};
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < N; ++g) r[g] = z[j * N + g];
    break;
  }
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const qelReal pj = p[j];
    const qelReal* __restrict x = z + j * N;
    qelReal d[M];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < N; ++g) d[g] = x[g] - r[g];
    std::size_t i = 0;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < N; ++g) {
      const qelReal pd = pj * d[g];
      shifted[g] += pd;
#pragma GCC unroll 8
      for (std::size_t h = g; h < N; ++h, ++i) sums[i] += pd * d[h];
    }
  }
  std::size_t i = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < N; ++g) {
#pragma GCC unroll 8
    for (std::size_t h = g; h < N; ++h, ++i) {
      block[i] = sums[i] - shifted[g] * shifted[h];
    }
  }
  // The generic means after the covariances, for the specific terms'
  // sums with the generic slots.
  const unsigned int* genericSlots = linearGenericSlots.data();
#pragma GCC unroll 8
  for (std::size_t g = 0; g < N; ++g) {
    block[N * (N + 1) / 2 + g] = mean[genericSlots[g]];
  }
}

template <std::size_t N, bool Centred>
qelReal qelProbaMnlModel::addSplitSums(std::size_t J,
                                       const qelBoolean* available,
                                       const qelReal* p, const qelReal* z,
                                       qelReal factor, const qelReal* block) {
  const qelReal* mean = linearMean.data();
  qelReal* __restrict generic = linearGenericSums.data();
#pragma GCC unroll 36
  for (std::size_t i = 0; i < N * (N + 1) / 2; ++i) {
    generic[i] += factor * block[i];
  }
  qelReal check = 0.0;
  std::size_t i = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < N; i += N - g, ++g) check += generic[i] * 0.0;
  // Centred, a specific term a of alternative j with a generic slot g adds
  // P_j a (x_jg - m_g), the covariance itself, and only the mean products
  // of the specific slots are taken away; otherwise P_j a x_jg, the mean
  // products of every slot being taken away after.
  const qelReal* __restrict genericMean = block + N * (N + 1) / 2;
  const qelReal* __restrict specific = z + J * N;
  qelReal* __restrict sums = linearSpecificSums.data();
  const unsigned int* alternative = linearSpecificAlternatives.data();
  const std::size_t nbrSpecific = linearSpecificSlots.size();
  for (std::size_t s = 0; s < nbrSpecific; ++s) {
    const std::size_t j = alternative[s];
    if (!available[j]) continue;
    const qelReal a = specific[s];
    const qelReal fa = (factor * p[j]) * a;
    const qelReal* __restrict x = z + j * N;
    qelReal* __restrict row = sums + s * (N + 1);
    row[0] += fa * a;
    check += row[0] * 0.0;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < N; ++g) {
      row[g + 1] += Centred ? fa * (x[g] - genericMean[g]) : fa * x[g];
    }
  }
  qelReal* __restrict cells = linearSums.data();
  if (!linearSpecificPairs.empty()) {
    const SpecificPair* pairs = linearSpecificPairs.data();
    const std::size_t* firstPair = linearSpecificPairsFirst.data();
    for (std::size_t j = 0; j < J; ++j) {
      if (!available[j]) continue;
      const qelReal fp = factor * p[j];
      for (std::size_t q = firstPair[j]; q < firstPair[j + 1]; ++q) {
        cells[pairs[q].cell] += fp * (z[pairs[q].first] * z[pairs[q].second]);
      }
    }
  }
  if (!Centred) return check;
  // The mean products of the pairs of specific slots: their sums do not
  // cancel (P_j (1 - P_j) a b within one alternative, -P_j P_k a b across
  // two).
  const unsigned int* slots = linearSpecificSlots.data();
  const std::size_t K = linearK;
  for (std::size_t s = 0; s < nbrSpecific; ++s) {
    const std::size_t a = slots[s];
    const qelReal fm = -factor * mean[a];
    cells[a * K + a] += fm * mean[a];
    check += cells[a * K + a] * 0.0;
    for (std::size_t t = s + 1; t < nbrSpecific; ++t) {
      const std::size_t b = slots[t];
      cells[std::min(a, b) * K + std::max(a, b)] += fm * mean[b];
    }
  }
  return check;
}

void qelProbaMnlModel::flushLinearSums() {
  if (linearTable == NULL) return;
  const std::size_t K = linearK;
  qelReal* sums = linearSums.data();
  if (linearSplit) {
    for (std::size_t i = 0; i < linearGenericSums.size(); ++i) {
      sums[linearGenericCells[i]] += linearGenericSums[i];
      linearGenericSums[i] = 0.0;
    }
    for (std::size_t i = 0; i < linearSpecificSums.size(); ++i) {
      sums[linearSpecificCells[i]] += linearSpecificSums[i];
      linearSpecificSums[i] = 0.0;
    }
  }
  for (std::size_t a = 0; a < K; ++a) {
    qelReal* row = (*linearTable)[hessianIds[a]];
    qelReal* rowSums = sums + a * K;
    for (std::size_t b = a; b < K; ++b) {
      row[hessianIds[b]] += rowSums[b];
      rowSums[b] = 0.0;
    }
  }
}

void qelProbaMnlModel::linearTermSizes(std::size_t J,
                                       const qelBoolean* available,
                                       std::size_t chosen, qelReal common,
                                       qelReal muFactor, qelReal scaleFactor) {
  qelItemTermSizes& sizes = *termSizes;
  sizes.told = true;
  const qelReal* p = linearProbabilities.data();
  const qelReal* z = linearValues.data();
  // Each value as read, where the sample shifted it.
  const qelReal* shift = linearShifts.empty() ? NULL : linearShifts.data();
  const auto asRead = [z, shift](std::size_t position) {
    return (shift != NULL) ? z[position] + shift[position] : z[position];
  };
  const SlottedTerm* slotted = linearSlotted.data();
  const std::size_t* first = linearSlottedFirst.data();
  qelReal* sums = linearSizeSums.data();
  const std::size_t K = linearK;
  for (std::size_t a = 0; a < K; ++a) sums[a] = 0.0;
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const qelReal weight = (j == chosen) ? 1.0 + p[j] : p[j];
    if (shift == NULL) {
      for (std::size_t s = first[j]; s < first[j + 1]; ++s) {
        sums[slotted[s].slot] += weight * std::fabs(z[slotted[s].term]);
      }
      continue;
    }
    for (std::size_t s = first[j]; s < first[j + 1]; ++s) {
      sums[slotted[s].slot] += weight * std::fabs(asRead(slotted[s].term));
    }
  }
  const unsigned long* ids = hessianIds.data();
  for (std::size_t a = 0; a < K; ++a) {
    if (ids[a] < sizes.beta.size()) {
      sizes.beta[ids[a]] = std::fabs(common) * sums[a];
    }
  }
  if (muFactor == 0.0 && scaleFactor == 0.0) return;
  // The utilities' own terms, b_t times the term's value.
  const LinearTerm* terms = linearTerms.data();
  const qelReal* b = linearCoefficients.data();
  const std::size_t* firstTerm = linearFirst.data();
  qelReal utilities = 0.0;
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    qelReal size = 0.0;
    for (std::size_t t = firstTerm[j]; t < firstTerm[j + 1]; ++t) {
      size += std::fabs(b[t] * asRead(terms[t].position));
    }
    utilities += ((j == chosen) ? 1.0 + p[j] : p[j]) * size;
  }
  sizes.mu = std::fabs(muFactor) * utilities;
  sizes.scale = std::fabs(scaleFactor) * utilities;
}

// The pass that fills the scores' factor: the observation's evaluation,
// then the sizes of its derivatives' terms from what it left in the work
// areas (its probabilities and term values), so that the other passes
// take no test for them.
template <std::size_t N>
bool qelProbaMnlModel::linearObservationWithSizes(
    const qelObservationData* observation, qelReal scale,
    qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, qelReal& term) {
  if (!linearObservation<N, true>(observation, scale, computeMu, computeScale,
                                  betaDeriv, muDeriv, scaleDeriv, term)) {
    return false;
  }
  const std::size_t J = (N != 0) ? N : nbrAlternatives;
  const qelReal weight = observation->weight;
  linearTermSizes(J, observation->availability.data(),
                  choiceIndexById[observation->choice],
                  weight * scale * linearMu, computeMu ? weight * scale : 0.0,
                  computeScale ? weight * linearMu : 0.0);
  return true;
}

void qelProbaMnlModel::endLinearPass() {
  flushLinearSums();
  linearTable = NULL;
}

template <std::size_t N, bool Derivatives>
inline std::size_t qelProbaMnlModel::linearUtilities(
    const qelObservationData::qelAttributes* x, const qelBoolean* available,
    std::size_t J, qelReal sm, qelReal* __restrict v, qelReal* __restrict z) {
  const qelReal* __restrict b = linearCoefficients.data();
  const LinearTerm* terms = linearTerms.data();
  const std::size_t* firstTerm = linearFirst.data();
  qelLogitSteps::Largest largest(J);
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const std::size_t f = firstTerm[j];
    const std::size_t n = firstTerm[j + 1] - f;
    qelReal sum = 0.0;
    if (linearMerged) {
      sum = mergedTermSum<Derivatives>(x, terms + f, b + f, n,
                                       linearSources.data(),
                                       linearSourcesFirst.data() + f, z);
    } else {
      switch (n) {
#define QEL_TERMS_CASE(k)                                                    \
    case k:                                                                  \
      sum = termSum<k, Derivatives>(x, terms + f, b + f, n, z);             \
      break;
        QEL_TERMS_CASE(0)
        QEL_TERMS_CASE(1)
        QEL_TERMS_CASE(2)
        QEL_TERMS_CASE(3)
        QEL_TERMS_CASE(4)
        QEL_TERMS_CASE(5)
        QEL_TERMS_CASE(6)
#undef QEL_TERMS_CASE
        default:
          sum = termSum<7, Derivatives>(x, terms + f, b + f, n, z);
          break;
      }
    }
    if (!std::isfinite(sum)) return J;
    v[j] = sum;
    largest.note(j, sm, sum);
  }
  return largest.at;
}

inline const qelReal* qelProbaMnlModel::linearMeanDerivatives(
    std::size_t J, std::size_t K, const SlottedTerm* slotted,
    const std::size_t* firstSlotted, std::size_t nbrSlotted,
    const qelBoolean* available, const qelReal* __restrict e, qelReal sumExp,
    const qelReal* __restrict z, qelReal* __restrict p,
    qelReal* __restrict mean) {
  for (std::size_t j = 0; j < J; ++j) {
    p[j] = available[j] ? qelLogitSteps::probability(e, j, sumExp) : 0.0;
  }
  // The mean D of the utility derivatives under P, over the terms.
  // The attributes of the slotted terms, contiguous: those of the terms
  // when every term is slotted. Those of an unavailable alternative are
  // read but not used.
  const qelReal* __restrict sv = z;
  if (linearSplit) {
    (this->*splitMeanStep)(J, available, p, z, mean, linearBlock.data());
  } else {
    if (!linearAllSlotted) {
      qelReal* __restrict gathered = linearSlottedValues.data();
      for (std::size_t s = 0; s < nbrSlotted; ++s) {
        gathered[s] = z[slotted[s].term];
      }
      sv = gathered;
    }
    for (std::size_t a = 0; a < K; ++a) mean[a] = 0.0;
    for (std::size_t j = 0; j < J; ++j) {
      if (!available[j]) continue;
      const qelReal pj = p[j];
      for (std::size_t s = firstSlotted[j]; s < firstSlotted[j + 1]; ++s) {
        mean[slotted[s].slot] += pj * sv[s];
      }
    }
  }
  return sv;
}

inline qelReal qelProbaMnlModel::linearGradient(
    std::size_t J, std::size_t K, const SlottedTerm* slotted,
    const std::size_t* firstSlotted, const qelBoolean* available,
    std::size_t c, qelReal weight, qelReal scale, qelReal sm,
    const qelReal* __restrict p, const qelReal* __restrict v,
    const qelReal* __restrict z, const qelReal* __restrict mean,
    qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
    qelReal* muTerm, qelReal* scaleTerm) {
  // The gradient of w ln P_c, w s mu (D_c - D), at the flagged ids,
  // checked after: the caller clears the outputs before the general path
  // takes an observation.
  qelReal* __restrict d = betaDeriv->data();
  const unsigned long* ids = hessianIds.data();
  const qelReal common = weight * sm;
  // The check sums the parts of the gradient that are not finite; with
  // the chosen alternative's additions checked where they land.
  qelReal check = 0.0;
  for (std::size_t a = 0; a < K; ++a) {
    const qelReal g = -common * mean[a];
    d[ids[a]] = g;
    check += g * 0.0;
  }
  for (std::size_t s = firstSlotted[c]; s < firstSlotted[c + 1]; ++s) {
    qelReal& g = d[ids[slotted[s].slot]];
    g += common * z[slotted[s].term];
    check += g * 0.0;
  }
  *muTerm = 0.0;
  *scaleTerm = 0.0;
  if (computeMu || computeScale) {
    const qelLogitSteps::Marked alternatives = {available, J};
    const qelReal centred =
        qelLogitSteps::centredUtility(alternatives, c, p, v);
    *muTerm = weight * scale * centred;
    *scaleTerm = weight * linearMu * centred;
    check += *muTerm * 0.0 + *scaleTerm * 0.0;
  }
  return check;
}

inline bool qelProbaMnlModel::linearHessianSums(
    std::size_t J, std::size_t K, const std::size_t* firstSlotted,
    const qelBoolean* available, qelReal weight, qelReal sm,
    const qelReal* __restrict p, const qelReal* __restrict z,
    const qelReal* __restrict sv, const qelReal* __restrict mean) {
  // -w (s mu)^2 (sum_j P_j D_j D_j' - D D'): the first sum over the
  // pairs of slotted terms of each alternative, whose rows D_j are
  // sparse, the second over the triangle; each diagonal sum bounds the
  // elements of its row and column.
  const qelReal factor = -weight * sm * sm;
  qelReal* __restrict sums = linearSums.data();
  const LinearPair* pairs = linearPairs.data();
  const std::size_t* firstPair = linearPairsFirst.data();
  qelReal diagonal = 0.0;
  // Centred (linearSplit only), the observation's covariances
  // themselves and the mean products of the specific slots alone: no
  // mean product is taken away after.
  if (linearSplit) {
    diagonal += (this->*splitSumsStep)(J, available, p, z, factor,
                                       linearBlock.data());
  } else {
    for (std::size_t j = 0; j < J; ++j) {
      if (!available[j]) continue;
      const qelReal fp = factor * p[j];
      const LinearPair* q = pairs + firstPair[j];
      const qelReal* a = sv + firstSlotted[j];
      const std::size_t n = firstSlotted[j + 1] - firstSlotted[j];
      switch (n) {
        case 0: break;
        case 1: addPairs<1>(sums, q, fp, a, n); break;
        case 2: addPairs<2>(sums, q, fp, a, n); break;
        case 3: addPairs<3>(sums, q, fp, a, n); break;
        case 4: addPairs<4>(sums, q, fp, a, n); break;
        case 5: addPairs<5>(sums, q, fp, a, n); break;
        case 6: addPairs<6>(sums, q, fp, a, n); break;
        default: addPairsOfAnySize(sums, q, fp, a, n); break;
      }
    }
  }
  if (!linearCentred) {
    switch (K) {
      case 1: diagonal += subtractMeanProduct<1>(sums, -factor, mean, K); break;
      case 2: diagonal += subtractMeanProduct<2>(sums, -factor, mean, K); break;
      case 3: diagonal += subtractMeanProduct<3>(sums, -factor, mean, K); break;
      case 4: diagonal += subtractMeanProduct<4>(sums, -factor, mean, K); break;
      case 5: diagonal += subtractMeanProduct<5>(sums, -factor, mean, K); break;
      case 6: diagonal += subtractMeanProduct<6>(sums, -factor, mean, K); break;
      case 7: diagonal += subtractMeanProduct<7>(sums, -factor, mean, K); break;
      case 8: diagonal += subtractMeanProduct<8>(sums, -factor, mean, K); break;
      case 9: diagonal += subtractMeanProduct<9>(sums, -factor, mean, K); break;
      case 10: diagonal += subtractMeanProduct<10>(sums, -factor, mean, K); break;
      default: diagonal += subtractMeanProduct<0>(sums, -factor, mean, K); break;
    }
  }
  // Each diagonal sum bounds the elements of its row and column.
  if (diagonal != 0.0) {
    // The table gets the sums with this observation's terms, and the
    // general path finds them not finite and says which.
    flushLinearSums();
    return false;
  }
  return true;
}

template <std::size_t N, bool Derivatives>
bool qelProbaMnlModel::linearObservation(
    const qelObservationData* observation, qelReal scale,
    qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, qelReal& term) {
  const std::size_t J = (N != 0) ? N : nbrAlternatives;
  // The checks of evalProbaPerDraw and of the utility, each once. An
  // observation of which an attribute may hold the missing-value code
  // takes the general path, which tests each term's.
  if (observation->holdsMissingCode ||
      observation->availability.size() < J ||
      observation->attributes.size() < linearAttrLimit) {
    return false;
  }
  const unsigned long choiceId = observation->choice;
  if (choiceId >= choiceIndexById.size()) return false;
  const std::size_t c = choiceIndexById[choiceId];
  const qelBoolean* available = observation->availability.data();
  if (c >= J || !available[c]) return false;
  const qelReal sm = scale * linearMu;
  if (!std::isfinite(sm)) return false;

  // Utilities, and the alternative with the largest argument s mu V.
  qelReal* __restrict v = V.data();
  qelReal* __restrict z = linearValues.data();
  const std::size_t largest = linearUtilities<N, Derivatives>(
      observation->attributes.data(), available, J, sm, v, z);
  if (largest >= J) return false;

  // Shifted utilities, their exponentials and the logarithm of the sum;
  // the largest argument is 0, whose exponential is 1 exactly, and the
  // sum starts from it. The value alone does not need the shifted
  // utilities.
  const qelLogitSteps::Marked alternatives = {available, J};
  const qelReal bound = qelLogMaxReal::the();
  const qelReal shift = v[largest];
  qelReal* __restrict arguments = expArgument.data();
  qelReal* __restrict e = expV.data();
  qelLogitSteps::Extremes extremes = {
      std::numeric_limits<qelReal>::infinity(), maxExpArgument};
  // The arguments first, then their exponentials in a loop of their own,
  // across whose calls only the sum lives.
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const qelReal argument = qelLogitSteps::shiftUtility<Derivatives>(
        j, shift, sm, v, arguments, extremes);
    if (argument >= bound) return false;
  }
  const qelReal sumExp = qelLogitSteps::sumOfExponentials<true>(
      alternatives, largest, arguments, e);
  const qelReal logProba = qelLogitSteps::logOfChoice(arguments, c, sumExp);
  const qelReal weight = observation->weight;
  const qelReal weighted = weight * logProba;
  if (!std::isfinite(weighted)) return false;

  if (Derivatives) {
    // The tables that the steps read, taken once: the split's steps, called
    // through their pointers, could otherwise have them read again.
    const std::size_t K = linearK;
    qelReal* __restrict p = linearProbabilities.data();
    const SlottedTerm* slotted = linearSlotted.data();
    const std::size_t* firstSlotted = linearSlottedFirst.data();
    const std::size_t nbrSlotted = linearSlotted.size();
    qelReal* __restrict mean = linearMean.data();
    const qelReal* sv =
        linearMeanDerivatives(J, K, slotted, firstSlotted, nbrSlotted,
                              available, e, sumExp, z, p, mean);
    qelReal muTerm;
    qelReal scaleTerm;
    const qelReal check = linearGradient(
        J, K, slotted, firstSlotted, available, c, weight, scale, sm, p, v, z,
        mean, computeMu, computeScale, betaDeriv, &muTerm, &scaleTerm);
    if (check != 0.0 || (computeScale && scaleDeriv == NULL)) return false;
    if (linearTable != NULL &&
        !linearHessianSums(J, K, firstSlotted, available, weight, sm, p, z,
                           sv, mean)) {
      return false;
    }
    if (computeMu) *muDeriv = muTerm;
    if (computeScale) *scaleDeriv = scaleTerm;
  }
  minExpArgument = std::min(minExpArgument, extremes.smallest);
  maxExpArgument = extremes.largest;
  qelLogitSteps::countUnderflows(alternatives, extremes.smallest, e, underflow);
  term = weighted;
  return true;
}
