// The logit's usual shape of coefficients for its linear pass: each free
// coefficient in every alternative (generic) or in one (specific), the
// split that lays out their attributes for the derivative sums, and the
// bounds of their derivatives over the sample that tell the pass where
// to take its Hessian's sums as each observation's covariances
// (qelProbaMnlModel.h; the pass itself is qelProbaMnlLinearPass.cpp).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelProbaMnlModel.h"
#include "qelSample.h"

// Each alternative is walked twice: first the ranges of a coefficient's terms are summed, then
// that sum is folded into the coefficient's lowest, highest and magnitude over the alternatives.
// Attributes in [1, 3] in one alternative and [10, 12] in another give range 11 and magnitude 12;
// both in the same alternative give the sums 11 and 15, so range 4 and magnitude 15.
qelProbaMnlModel::DerivativeBounds qelProbaMnlModel::derivativeBounds(
    const qelSample& sample,
    const std::vector<qelUtility::qelPlainTerm>& terms,
    const std::vector<std::size_t>& first, const std::vector<bool>& free) {
  const std::size_t J = first.empty() ? 0 : first.size() - 1;
  const std::size_t nBetas = free.size();
  DerivativeBounds d;
  d.magnitude.assign(nBetas, 0.0);
  d.range.assign(nBetas, 0.0);
  d.far.assign(nBetas, false);
  std::vector<qelReal> lowest(nBetas, qelMaxReal);
  std::vector<qelReal> highest(nBetas, -qelMaxReal);
  std::vector<std::size_t> alternatives(nBetas, 0);
  // The sums of a coefficient's terms in one alternative lie within the
  // sums of their attributes' smallest and largest values.
  std::vector<qelReal> lo(nBetas, 0.0);
  std::vector<qelReal> hi(nBetas, 0.0);
  std::vector<bool> in(nBetas, false);
  bool known = true;
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t k = first[j]; k < first[j + 1] && k < terms.size(); ++k) {
      const unsigned long b = terms[k].betaId;
      qelReal low = 0.0;
      qelReal high = 0.0;
      if (b >= nBetas) continue;
      if (!sample.getValueRange(terms[k].attrId, &low, &high)) {
        // A term without a known range rules the split out only if its coefficient is free. Either
        // way it adds nothing to the bounds.
        known = known && !free[b];
        continue;
      }
      lo[b] += low;
      hi[b] += high;
      in[b] = true;
    }
    // Clearing in[b] at the coefficient's first term counts the alternative once however many
    // terms it has there, and zeroing lo and hi readies them for the next alternative.
    for (std::size_t k = first[j]; k < first[j + 1] && k < terms.size(); ++k) {
      const unsigned long b = terms[k].betaId;
      if (b >= nBetas || !in[b]) continue;
      lowest[b] = std::min(lowest[b], lo[b]);
      highest[b] = std::max(highest[b], hi[b]);
      d.magnitude[b] = std::max(d.magnitude[b],
                                std::max(std::fabs(lo[b]), std::fabs(hi[b])));
      ++alternatives[b];
      lo[b] = hi[b] = 0.0;
      in[b] = false;
    }
  }
  std::size_t generic = 0;
  d.split = known && J >= 2;
  for (std::size_t b = 0; b < nBetas; ++b) {
    // A coefficient met in no alternative still has its starting extremes, whose difference means
    // nothing, so its range stays 0.
    if (alternatives[b] > 0) d.range[b] = highest[b] - lowest[b];
    if (!free[b]) continue;
    if (alternatives[b] == J) ++generic;
    // The split knows only generic and specific coefficients: with J = 4, a free one found in 2 or
    // 3 alternatives ends it.
    if (alternatives[b] > 1 && alternatives[b] < J) d.split = false;
  }
  if (generic > splitGenericLimit) d.split = false;
  for (std::size_t b = 0; b < nBetas && d.split; ++b) {
    d.far[b] = free[b] && alternatives[b] == J &&
               d.magnitude[b] > farFromZero * d.range[b];
  }
  return d;
}

// A false return leaves each term at its own index, since positions change only after the last
// test; linearGenericSlots may already hold entries then, so the lists count only after true.
bool qelProbaMnlModel::splitLinearSlots() {
  const std::size_t J = nbrAlternatives;
  const std::size_t K = linearK;
  for (std::size_t t = 0; t < linearTerms.size(); ++t) {
    linearTerms[t].position = static_cast<unsigned int>(t);
  }
  linearGenericSlots.clear();
  linearSpecificSlots.clear();
  linearSpecificAlternatives.clear();
  linearGenericCells.clear();
  linearSpecificCells.clear();
  linearSpecificPairs.clear();
  linearSpecificPairsFirst.assign(1, 0);
  if (K == 0 || J < 2) return false;
  // The term of each (alternative, slot), and how many terms each has.
  std::vector<unsigned int> count(J * K, 0);
  std::vector<unsigned int> termOf(J * K, 0);
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t s = linearSlottedFirst[j]; s < linearSlottedFirst[j + 1];
         ++s) {
      const SlottedTerm& u = linearSlotted[s];
      // termOf has room for one term per alternative and slot, so a second one there cannot be
      // laid out.
      if (++count[j * K + u.slot] > 1) return false;
      termOf[j * K + u.slot] = u.term;
    }
  }
  std::vector<bool> generic(K, false);
  for (std::size_t k = 0; k < K; ++k) {
    std::size_t in = 0;
    for (std::size_t j = 0; j < J; ++j) in += count[j * K + k];
    if (in == J) {
      generic[k] = true;
      linearGenericSlots.push_back(static_cast<unsigned int>(k));
    } else if (in > 1) {
      return false;
    }
  }
  const std::size_t G = linearGenericSlots.size();
  if (G > splitGenericLimit) return false;
  // Index into the upper triangle of a K by K matrix stored by rows, the same for both orders:
  // with K = 4, cell(3, 1) and cell(1, 3) are 7.
  auto cell = [K](std::size_t a, std::size_t b) {
    return std::min(a, b) * K + std::max(a, b);
  };
  for (std::size_t g = 0; g < G; ++g) {
    for (std::size_t h = g; h < G; ++h) {
      linearGenericCells.push_back(
          cell(linearGenericSlots[g], linearGenericSlots[h]));
    }
  }
  // Positions: the generic attributes by alternative, the specific ones,
  // then the terms without derivatives.
  std::vector<unsigned int> position(linearTerms.size(), ~0u);
  // With J = 3 and G = 2 the generic terms fill positions 0 to 5, and the specific ones start at
  // 6.
  unsigned int next = static_cast<unsigned int>(J * G);
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t g = 0; g < G; ++g) {
      position[termOf[j * K + linearGenericSlots[g]]] =
          static_cast<unsigned int>(j * G + g);
    }
    const std::size_t firstOfJ = linearSpecificSlots.size();
    for (std::size_t k = 0; k < K; ++k) {
      if (generic[k] || count[j * K + k] == 0) continue;
      position[termOf[j * K + k]] = next++;
      linearSpecificSlots.push_back(static_cast<unsigned int>(k));
      linearSpecificAlternatives.push_back(static_cast<unsigned int>(j));
      // G + 1 cells per specific slot, its diagonal first, in step with the stride of
      // linearSpecificSums.
      linearSpecificCells.push_back(cell(k, k));
      for (std::size_t g = 0; g < G; ++g) {
        linearSpecificCells.push_back(cell(k, linearGenericSlots[g]));
      }
    }
    // Pairs stay within one alternative. J * G + a is the position given above, because next and
    // linearSpecificSlots grow together.
    for (std::size_t a = firstOfJ; a < linearSpecificSlots.size(); ++a) {
      for (std::size_t b = a + 1; b < linearSpecificSlots.size(); ++b) {
        linearSpecificPairs.push_back(
            {static_cast<unsigned int>(J * G + a),
             static_cast<unsigned int>(J * G + b),
             cell(linearSpecificSlots[a], linearSpecificSlots[b])});
      }
    }
    linearSpecificPairsFirst.push_back(linearSpecificPairs.size());
  }
  for (std::size_t t = 0; t < linearTerms.size(); ++t) {
    if (position[t] == ~0u) position[t] = next++;
    linearTerms[t].position = position[t];
  }
  // From here u.term is a position, no longer an index into linearTerms, so linearSlotted must be
  // rebuilt before this method runs on it again.
  for (SlottedTerm& u : linearSlotted) u.term = position[u.term];
  linearBlock.assign(G * (G + 1) / 2 + G, 0.0);
  linearGenericSums.assign(G * (G + 1) / 2, 0.0);
  linearSpecificSums.assign(linearSpecificSlots.size() * (G + 1), 0.0);
  return true;
}
