// The multinomial logit's sizes of the terms that its scores sum, told in
// the factor's pass alone beside the derivatives of a draw: of one
// observation (the general path, after evalProbaPerDraw) and of the
// observations of a prepared panel individual (qelProbaMnlModel.h,
// qelItemTermSizes).

#include <cmath>

#include "qelItemTermSizes.h"
#include "qelLinearUtility.h"
#include "qelPreparedUtilities.h"
#include "qelProbaMnlModel.h"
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
