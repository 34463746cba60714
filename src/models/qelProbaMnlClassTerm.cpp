// The latent classes' pass of the logit: the mixture over discrete
// parameters (qelDiscreteParameterProba) asks, for each class of each
// observation, the term that evalProbaLog gives at the class the beta
// vector holds. Here it is computed from flat tables of the alternatives'
// own terms, built once per pass, in place of the frame's calls
// (evalProbaLog, evalObservation, evalProbaPerDraw and the utility's value
// and derivative calls) and their checks per class.
//
// Each value is the general path's, operation for operation: the
// utilities as the linear utility sums them, then the logit's steps of
// qelLogitSteps.h in the general path's order (the largest argument, the
// shifted arguments, their exponentials, the largest argument's 1 as
// exp(0) is, and their statistics, ln P_c), the term as evalObservation
// weighs it, and with derivatives the steps' weights and centred utility,
// the utility's kept derivatives at the flagged terms, the mu and scale
// terms as addMuAndScaleDerivatives takes them and, for an observation
// whose weight is not 1, the sums that addObservationDerivatives weighs.
// Wherever the general path would fail or report, nothing is written and
// the class goes to the general path, which says why.

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "qelAlwaysInline.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelLogitSteps.h"
#include "qelProbaMnlModel.h"

namespace {

// The steps of one class, inlined into classTerm: the tables they read
// are qelProbaMnlModel::ClassTables; the logit's own steps are those of
// qelLogitSteps.h.

using Tables = qelProbaMnlModel::ClassTables;
namespace steps = qelLogitSteps;

// The utilities of the available alternatives into values, as the linear
// utility sums them, and the first alternative of the largest argument
// s mu V with its utility, as findLargestUtility finds them; false where
// a utility is not finite.
QEL_ALWAYS_INLINE bool utilitiesOfClass(const Tables& t, const qelReal* b,
                                     qelReal sm, qelReal* __restrict values,
                                     steps::Largest& largest) {
  for (std::size_t j = 0; j < t.J; ++j) {
    if (!t.available[j]) continue;
    qelReal sum = 0.0;
    for (std::size_t k = t.first[j]; k < t.first[j + 1]; ++k) {
      sum += t.x[t.terms[k].attrId].value * b[t.terms[k].betaId];
    }
    if (!std::isfinite(sum)) return false;
    values[j] = sum;
    largest.note(j, sm, sum);
  }
  return true;
}

// The shifted utilities (into values, where StoreShifted), their arguments
// s mu (V - shift) and exponentials, the sum of these and the statistics,
// as exponentialsBelowLargest takes them: top's argument is s mu times 0,
// whose exponential is 1. False where an argument reaches the overflow
// bound.
template <bool StoreShifted>
QEL_ALWAYS_INLINE bool exponentialsOfClass(
    const Tables& t, const steps::Largest& top, qelReal sm,
    qelReal* __restrict values, qelReal* __restrict arguments,
    qelReal* __restrict exponentials, qelProbaMnlModel::ClassExponentials& e) {
  const qelReal bound = qelLogMaxReal::the();
  const steps::Marked available = {t.available, t.J};
  steps::Extremes extremes = {std::numeric_limits<qelReal>::infinity(),
                              e.largest};
  for (std::size_t j = 0; j < t.J; ++j) {
    if (!t.available[j]) continue;
    const qelReal argument = steps::shiftUtility<StoreShifted>(
        j, top.utility, sm, values, arguments, extremes);
    if (argument >= bound) return false;
  }
  e.smallest = extremes.smallest;
  e.largest = extremes.largest;
  e.sum = steps::sumOfExponentials<false>(available, top.at, arguments,
                                          exponentials);
  steps::countUnderflows(available, e.smallest, exponentials, e.underflows);
  return true;
}

// Each flagged term's weight times its attribute, added at its
// coefficient's id of d, alternative after alternative.
QEL_ALWAYS_INLINE void addClassDerivatives(const Tables& t,
                                        const qelReal* __restrict w,
                                        qelReal* __restrict d) {
  for (std::size_t j = 0; j < t.J; ++j) {
    if (!t.available[j]) continue;
    const qelReal weight = w[j];
    for (std::size_t k = t.first[j]; k < t.first[j + 1]; ++k) {
      if (t.terms[k].flagged) {
        d[t.terms[k].betaId] += weight * t.x[t.terms[k].attrId].value;
      }
    }
  }
}

}  // namespace

bool qelProbaMnlModel::beginClassPass(const qelVariables* beta,
                                      const std::vector<qelBoolean>* flags) {
  classPass = false;
  classFlags = flags;
  if (typeid(*this) != typeid(qelProbaMnlModel) || utility == NULL ||
      beta == NULL) {
    return false;
  }
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->isMixedLogit() || spec->applySnpTransform()) return false;
  const std::size_t nBeta = beta->size();
  if (nBeta != spec->getNbrTotalBeta()) return false;
  if (flags != NULL && flags->size() < nBeta) return false;
  if (first) setUp(beta);
  if (nbrBeta != specBetaCount || nbrBeta != nBeta) return false;
  // The utility that evalProbaPerDraw asks for the values.
  qelLinearUtility* linear = dynamic_cast<qelLinearUtility*>(drawUtility);
  std::vector<qelUtility::qelPlainTerm> terms;
  unsigned long maxBetaId = 0;
  unsigned long maxAttrId = 0;
  if (linear == NULL ||
      !linear->listOwnTerms(terms, classFirst, maxBetaId, maxAttrId) ||
      classFirst.size() != nbrAlternatives + 1) {
    return false;
  }
  if (!terms.empty() && (maxBetaId >= nBeta || maxAttrId >= ~0u)) {
    return false;
  }
  if (nBeta > ~0u) return false;
  classTerms.clear();
  for (const qelUtility::qelPlainTerm& t : terms) {
    classTerms.push_back({static_cast<unsigned int>(t.attrId),
                          static_cast<unsigned int>(t.betaId),
                          flags != NULL && (*flags)[t.betaId] != qelFALSE});
  }
  classAttrLimit = terms.empty() ? 0 : maxAttrId + 1;
  classFlaggedIds.clear();
  for (std::size_t k = 0; flags != NULL && k < nBeta; ++k) {
    if ((*flags)[k]) classFlaggedIds.push_back(k);
  }
  classSums.assign(nBeta, 0.0);
  classAdded.assign(nBeta, 0.0);
  keepEveryChoiceIndex();
  classPass = true;
  return true;
}

// setWeights' weights and probabilities, the utility's kept derivatives
// at the flagged terms and addMuAndScaleDerivatives' terms; for a weight
// other than 1, the sums weighed as addObservationDerivatives weighs them.
// Nothing is written where the general path would fail.
QEL_ALWAYS_INLINE bool qelProbaMnlModel::classDerivatives(
    const ClassTables& tables, std::size_t chosen, qelReal weight,
    qelReal scale, qelReal mu, qelReal sumOfExponentials,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv) {
  const qelReal common = 1.0 * mu * scale;
  const qelLogitSteps::Marked available = {tables.available, tables.J};
  // The weights are checked as the utility's derivatives check them.
  qelReal check = 0.0;
  qelLogitSteps::setWeights<true>(
      available, chosen, common, expV.data(), sumOfExponentials,
      weights.data(), probVec.data(),
      [&check](std::size_t, qelReal weight) { check += weight * 0.0; });
  if (check != 0.0) return false;
  qelReal muIncrement = 0.0;
  qelReal scaleIncrement = 0.0;
  if (computeMu || computeScale) {
    const qelReal centred = qelLogitSteps::centredUtility(
        available, chosen, probVec.data(), V.data());
    muIncrement = 1.0 * scale * centred;
    scaleIncrement = 1.0 * mu * centred;
    if ((computeMu && !std::isfinite(muIncrement)) ||
        (computeScale && !std::isfinite(scaleIncrement))) {
      return false;
    }
  }
  const unsigned long* ids = classFlaggedIds.data();
  const std::size_t nbrFlagged = classFlaggedIds.size();
  if (weight == 1.0) {
    // A weight of 1: the derivatives are added where they go.
    addClassDerivatives(tables, weights.data(), betaDeriv->data());
    if (computeMu) *muDeriv += muIncrement;
    if (computeScale) *scaleDeriv += scaleIncrement;
    return true;
  }
  // Otherwise they are summed apart, then weighed and added where every
  // weighed one is finite.
  qelReal* __restrict sums = classSums.data();
  for (std::size_t k = 0; k < nbrFlagged; ++k) sums[ids[k]] = 0.0;
  addClassDerivatives(tables, weights.data(), sums);
  qelReal* __restrict added = classAdded.data();
  check = 0.0;
  for (std::size_t k = 0; k < nbrFlagged; ++k) {
    added[ids[k]] = weight * sums[ids[k]];
    check += added[ids[k]] * 0.0;
  }
  qelReal muSum = 0.0;
  qelReal scaleSum = 0.0;
  muSum += muIncrement;
  scaleSum += scaleIncrement;
  if (check != 0.0 || (computeMu && !std::isfinite(weight * muSum)) ||
      (computeScale && !std::isfinite(weight * scaleSum))) {
    return false;
  }
  qelReal* out = betaDeriv->data();
  for (std::size_t k = 0; k < nbrFlagged; ++k) out[ids[k]] += added[ids[k]];
  if (paramDeriv != NULL) {
    const std::size_t n = std::min(paramDeriv->size(), compParam.size());
    for (std::size_t k = 0; k < n; ++k) {
      if (compParam[k]) (*paramDeriv)[k] += weight * 0.0;
    }
  }
  if (computeMu) *muDeriv += weight * muSum;
  if (computeScale) *scaleDeriv += weight * scaleSum;
  return true;
}

bool qelProbaMnlModel::classTerm(
    const qelObservationData& observation, const qelVariables& beta,
    qelReal scale, const qelReal* mu, const std::vector<qelBoolean>* flags,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, qelReal& term) {
  // The checks of evalProbaLog and evalProbaPerDraw, and those of the
  // tables.
  const bool derivatives = flags != NULL;
  if (!classPass || (derivatives && flags != classFlags) || termSizes != NULL ||
      mu == NULL || beta.size() != nbrBeta) {
    return false;
  }
  if (derivatives && (betaDeriv == NULL || betaDeriv->size() != nbrBeta ||
                      (computeMu && muDeriv == NULL) ||
                      (computeScale && scaleDeriv == NULL))) {
    return false;
  }
  const std::size_t J = nbrAlternatives;
  const unsigned long choiceId = observation.choice;
  if (observation.availability.size() < J ||
      observation.attributes.size() < classAttrLimit ||
      choiceId >= choiceIndexById.size()) {
    return false;
  }
  // qelBadId for an id that is no alternative's.
  const std::size_t chosen = choiceIndexById[choiceId];
  const qelBoolean* available = observation.availability.data();
  if (chosen >= J || !available[chosen]) return false;
  const qelReal sm = scale * (*mu);
  if (!std::isfinite(sm)) return false;

  const qelObservationData::qelAttributes* x = observation.attributes.data();
  const ClassTables tables = {J, available, classTerms.data(),
                              classFirst.data(), x};
  qelLogitSteps::Largest top(J);
  if (!utilitiesOfClass(tables, beta.data(), sm, V.data(), top)) {
    return false;
  }
  ClassExponentials e = {0.0, 0.0, maxExpArgument, 0};
  // The shifted utilities are read by the mu and scale derivatives alone.
  const bool centred = derivatives && (computeMu || computeScale);
  if (!(centred ? exponentialsOfClass<true>(tables, top, sm, V.data(),
                                            expArgument.data(), expV.data(), e)
                : exponentialsOfClass<false>(tables, top, sm, V.data(),
                                             expArgument.data(), expV.data(),
                                             e))) {
    return false;
  }
  const qelReal logOfProba =
      qelLogitSteps::logOfChoice(expArgument.data(), chosen, e.sum);
  if (!std::isfinite(logOfProba)) return false;
  const qelReal weight = observation.weight;
  const qelReal sumOfProba = 0.0 + logOfProba;
  const qelReal value = weight * sumOfProba;
  if (!std::isfinite(value)) return false;

  if (derivatives &&
      !classDerivatives(tables, chosen, weight, scale, *mu, e.sum, compParam,
                        computeMu, computeScale, betaDeriv, paramDeriv, muDeriv,
                        scaleDeriv)) {
    return false;
  }
  minExpArgument = std::min(minExpArgument, e.smallest);
  maxExpArgument = e.largest;
  underflow += e.underflows;
  term = value;
  return true;
}
