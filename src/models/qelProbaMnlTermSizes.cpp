// The multinomial logit's sizes of the terms that its scores sum, told in
// the factor's pass alone beside the derivatives of a draw: of one
// observation (the general path, after evalProbaPerDraw) and of the
// observations of a prepared panel individual (qelProbaMnlModel.h,
// qelItemTermSizes); and the linear pass's bounds of them for a whole pass,
// from the sample's ranges.

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "qelItemTermSizes.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelPreparedUtilities.h"
#include "qelProbaMnlModel.h"
#include "qelSample.h"
#include "qelUtility.h"

qelBoolean qelProbaMnlModel::addDrawTermSizes(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, const std::vector<qelBoolean>& compBeta,
    qelBoolean logOfProba, qelBoolean snpActive, qelReal snpFactor,
    qelReal scale, const qelReal* mu, qelBoolean computeMu,
    qelBoolean computeScale, qelItemTermSizes& sizes, qelError*& err) {
  if (sizes.beta.size() < nbrBeta) return qelTRUE;
  sizes.told = true;
  // The factor of the draw's derivatives, as evalProbaPerDraw took it.
  const qelReal pc = std::exp(result);
  const qelReal outer = logOfProba ? 1.0 : (snpActive ? snpFactor * pc : pc);
  const qelReal common = std::fabs(outer * (*mu) * scale);
  const qelReal* p = probVec.data();
  if (weightSizes.size() != nbrAlternatives) {
    weightSizes.assign(nbrAlternatives, 0.0);
  }
  qelReal* w = weightSizes.data();
  const qelBoolean* available = observation->availability.data();
  for (std::size_t j = 0; j < nbrAlternatives; ++j) {
    w[j] = !available[j]              ? 0.0
           : common * ((j == choiceIndex) ? 1.0 + p[j] : p[j]);
  }
  if (!drawUtility->addWeightedDerivativeSizes(
          obsId, drawNumber, beta, attributes, observation->availability, w,
          compBeta, sizes.beta.data(), err)) {
    return qelFALSE;
  }
  if (!computeMu && !computeScale) return qelTRUE;
  // V holds the utilities shifted by maxUtility.
  const qelReal* v = V.data();
  qelReal utilities = 0.0;
  for (std::size_t j = 0; j < nbrAlternatives; ++j) {
    if (!available[j]) continue;
    const qelReal size = std::fabs(v[j] + maxUtility);
    utilities += ((j == choiceIndex) ? 1.0 + p[j] : p[j]) * size;
  }
  if (computeMu) sizes.mu += std::fabs(outer * scale) * utilities;
  if (computeScale) sizes.scale += std::fabs(outer * (*mu)) * utilities;
  return qelTRUE;
}

void qelProbaMnlModel::addPreparedDrawTermSizes(unsigned long drawNumber,
                                                qelReal scale,
                                                const qelReal* mu,
                                                qelBoolean computeMu,
                                                qelBoolean computeScale,
                                                qelItemTermSizes& sizes) {
  if (prepared == NULL || sizes.beta.size() < nbrBeta) return;
  sizes.told = true;
  qelPreparedUtilities& p = *prepared;
  const qelReal sm = scale * (*mu);
  if (weightSizes.size() != nbrAlternatives) {
    weightSizes.assign(nbrAlternatives, 0.0);
  }
  qelReal* w = weightSizes.data();
  qelReal* values = V.data();
  qelReal* e = probVec.data();
  p.beginDrawSizes();
  for (std::size_t n = 0; n < p.size(); ++n) {
    std::size_t count = 0;
    const unsigned int* alt = p.listed(n, count);
    qelReal largest = 0.0;
    std::size_t top = 0;
    std::size_t badAlt = 0;
    if (!p.values(n, drawNumber, sm, values, largest, top, badAlt)) return;
    qelReal sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      e[alt[i]] = std::exp(sm * (values[alt[i]] - largest));
      sum += e[alt[i]];
    }
    const std::size_t chosen = preparedChoices[n];
    qelReal utilities = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = alt[i];
      const qelReal size = (j == chosen ? 1.0 : 0.0) + e[j] / sum;
      w[j] = std::fabs(sm) * size;
      utilities += size * std::fabs(values[j]);
    }
    p.addDerivativeSizes(n, w, sizes.beta.data());
    if (computeMu) sizes.mu += std::fabs(scale) * utilities;
    if (computeScale) sizes.scale += std::fabs(*mu) * utilities;
  }
  p.endDrawSizes(sizes.beta.data());
}

// Along coefficient k, an observation's terms total |w s mu| (|x_c| +
// sum_j P_j |x_j|), x_j the sum of k's terms' attributes in alternative
// j: at most |w s mu| 2 max_j sum_t |x_t|, whatever the probabilities,
// and each |x_t| within the larger magnitude of its attribute's range.
void qelProbaMnlModel::prepareSizeBounds(const qelSample& sample) {
  linearBoundsHeld = false;
  const std::size_t K = linearK;
  linearSizeBounds.assign(K, 0.0);
  if (linearFirst.size() != nbrAlternatives + 1) return;
  // A column that the sample shifted lies far from 0 beside its range:
  // its terms cancel, and the sizes decide its directions; they are told.
  const auto largest = [&sample](unsigned long id, qelReal* m) {
    return sample.getUnshiftedMagnitude(id, m);
  };
  std::vector<qelReal> inAlternative(K, 0.0);
  for (std::size_t j = 0; j < nbrAlternatives; ++j) {
    for (std::size_t t = linearFirst[j]; t < linearFirst[j + 1]; ++t) {
      const unsigned long id = linearTerms[t].betaId;
      const unsigned long slot =
          id < slotOfBeta.size() ? slotOfBeta[id] : qelBadId;
      if (slot >= K) continue;
      qelReal size = 0.0;
      if (linearMerged) {
        for (std::size_t k = linearSourcesFirst[t];
             k < linearSourcesFirst[t + 1]; ++k) {
          qelReal m = 0.0;
          if (!largest(linearSources[k].attrId, &m)) return;
          size += std::fabs(linearSources[k].times) * m;
        }
      } else if (!largest(linearTerms[t].attrId, &size)) {
        return;
      }
      inAlternative[slot] += size;
    }
    for (std::size_t a = 0; a < K; ++a) {
      linearSizeBounds[a] = std::max(linearSizeBounds[a], inAlternative[a]);
      inAlternative[a] = 0.0;
    }
  }
  for (qelReal& b : linearSizeBounds) b *= 2.0;
  linearBoundsHeld = true;
}

// The general path's observation sums its terms as the linear pass does:
// |w s mu| (1{j = c} + P_j) times each alternative's sizes, at most twice
// their largest over the alternatives.
bool qelProbaMnlModel::boundGeneralTermSizes(qelVariables* beta,
                                             const qelSample* sample) {
  linearBoundsHeld = false;
  generalBoundsHeld = false;
  qelModelSpec* spec = qelModelSpec::the();
  if (typeid(*this) != typeid(qelProbaMnlModel) || utility == NULL ||
      beta == NULL || sample == NULL || spec->isMixedLogit() ||
      spec->applySnpTransform()) {
    return false;
  }
  generalSizeBounds.assign(beta->size(), 0.0);
  if (!utility->addDerivativeSizeBounds(beta, *sample,
                                        generalSizeBounds.data())) {
    return false;
  }
  for (qelReal& b : generalSizeBounds) {
    b *= 2.0;
    if (!std::isfinite(b)) return false;
  }
  generalBoundsHeld = true;
  return true;
}

bool qelProbaMnlModel::termSizeBounds(std::vector<qelReal>* byBetaId) const {
  if (generalBoundsHeld && byBetaId != NULL) {
    *byBetaId = generalSizeBounds;
    return true;
  }
  if (!linearBoundsHeld || byBetaId == NULL) return false;
  byBetaId->assign(nbrBeta, 0.0);
  for (std::size_t a = 0; a < linearK && a < hessianIds.size(); ++a) {
    if (hessianIds[a] < byBetaId->size()) {
      (*byBetaId)[hessianIds[a]] = linearSizeBounds[a];
    }
  }
  return true;
}
