// The latent classes' pass of the logit: the mixture over discrete
// parameters (qelDiscreteParameterProba) asks, for each class of each
// observation, the term that evalProbaLog gives at the class the beta
// vector holds. Here it is computed from flat tables of the alternatives'
// own terms, built once per pass, in place of the frame's calls
// (evalProbaLog, evalObservation, evalProbaPerDraw and the utility's value
// and derivative calls) and their checks per class.
//
// Each value is the general path's, operation for operation: the
// utilities as the linear utility sums them, the largest argument found as
// findLargestUtility finds it, the shifted arguments, exponentials and
// statistics of `exponentials` (the largest argument's exponential is 1,
// as exp(0) is), ln P_c as logOfChoice takes it, the term as
// evalObservation weighs it, and with derivatives the weights of
// setWeights, the utility's kept derivatives, the mu and scale terms of
// addMuAndScaleDerivatives and, for an observation whose weight is not 1,
// the sums that addObservationDerivatives weighs. Wherever the general
// path would fail or report, nothing is written and the class goes to the
// general path, which says why.

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaMnlModel.h"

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

bool qelProbaMnlModel::classTerm(
    const qelObservationData& observation, const qelVariables& beta,
    qelReal scale, const qelReal* mu, const std::vector<qelBoolean>* flags,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv,
    qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
    qelReal& term) {
  // The checks of evalProbaLog and evalProbaPerDraw, and those of the
  // tables.
  const bool derivatives = flags != NULL;
  if (!classPass || (derivatives && flags != classFlags) ||
      termSizes != NULL || mu == NULL || beta.size() != nbrBeta) {
    return false;
  }
  if (derivatives &&
      (betaDeriv == NULL || betaDeriv->size() != nbrBeta ||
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

  // The utilities, and the first alternative of the largest argument.
  const qelObservationData::qelAttributes* x = observation.attributes.data();
  const qelReal* b = beta.data();
  const ClassTerm* terms = classTerms.data();
  const std::size_t* firstTerm = classFirst.data();
  qelReal* __restrict values = V.data();
  std::size_t top = J;
  qelReal shift = 0.0;
  qelReal largestArgument = -std::numeric_limits<qelReal>::infinity();
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    qelReal sum = 0.0;
    for (std::size_t t = firstTerm[j]; t < firstTerm[j + 1]; ++t) {
      sum += x[terms[t].attrId].value * b[terms[t].betaId];
    }
    if (!std::isfinite(sum)) return false;
    values[j] = sum;
    const qelReal argument = sm * sum;
    if (argument > largestArgument) {
      largestArgument = argument;
      shift = sum;
      top = j;
    }
  }

  // The shifted arguments and their exponentials: the top one's argument
  // is s mu times 0, whose exponential is 1.
  const qelReal bound = qelLogMaxReal::the();
  qelReal* __restrict arguments = expArgument.data();
  qelReal* __restrict exponentials = expV.data();
  qelReal smallest = std::numeric_limits<qelReal>::infinity();
  qelReal largest = maxExpArgument;
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const qelReal shifted = values[j] - shift;
    const qelReal argument = sm * shifted;
    values[j] = shifted;
    arguments[j] = argument;
    largest = std::max(largest, argument);
    smallest = std::min(smallest, argument);
    if (argument >= bound) return false;
  }
  qelReal sum = 0.0;
  for (std::size_t j = 0; j < J; ++j) {
    if (!available[j]) continue;
    const qelReal e = (j == top) ? 1.0 : std::exp(arguments[j]);
    exponentials[j] = e;
    sum += e;
  }
  unsigned long underflows = 0;
  if (smallest < -700.0) {
    for (std::size_t j = 0; j < J; ++j) {
      if (available[j] && exponentials[j] <= qelMinReal) ++underflows;
    }
  }
  const qelReal logOfProba = arguments[chosen] - std::log(sum);
  if (!std::isfinite(logOfProba)) return false;
  const qelReal weight = observation.weight;
  const qelReal sumOfProba = 0.0 + logOfProba;
  const qelReal value = weight * sumOfProba;
  if (!std::isfinite(value)) return false;

  if (derivatives) {
    // The weights of the utility derivatives, finite as the utility checks
    // them.
    const qelReal common = 1.0 * (*mu) * scale;
    qelReal* __restrict w = weights.data();
    qelReal* __restrict p = probVec.data();
    qelReal check = 0.0;
    for (std::size_t j = 0; j < J; ++j) {
      if (!available[j]) {
        w[j] = 0.0;
        continue;
      }
      const qelReal probability = exponentials[j] / sum;
      p[j] = probability;
      qelReal weightOfJ = -common * probability;
      if (j == chosen) weightOfJ += common;
      w[j] = weightOfJ;
      check += weightOfJ * 0.0;
    }
    if (check != 0.0) return false;
    qelReal muIncrement = 0.0;
    qelReal scaleIncrement = 0.0;
    if (computeMu || computeScale) {
      qelReal mean = 0.0;
      for (std::size_t j = 0; j < J; ++j) {
        if (available[j]) mean += p[j] * values[j];
      }
      const qelReal centred = values[chosen] - mean;
      muIncrement = 1.0 * scale * centred;
      scaleIncrement = 1.0 * (*mu) * centred;
      if ((computeMu && !std::isfinite(muIncrement)) ||
          (computeScale && !std::isfinite(scaleIncrement))) {
        return false;
      }
    }
    const bool direct = weight == 1.0;
    // Without the weight of 1 the derivatives are summed apart, then
    // weighed and added where every weighed one is finite.
    qelReal* __restrict d = direct ? betaDeriv->data() : classSums.data();
    const unsigned long* ids = classFlaggedIds.data();
    const std::size_t nbrFlagged = classFlaggedIds.size();
    if (!direct) {
      for (std::size_t k = 0; k < nbrFlagged; ++k) d[ids[k]] = 0.0;
    }
    for (std::size_t j = 0; j < J; ++j) {
      if (!available[j]) continue;
      const qelReal weightOfJ = w[j];
      for (std::size_t t = firstTerm[j]; t < firstTerm[j + 1]; ++t) {
        if (terms[t].flagged) {
          d[terms[t].betaId] += weightOfJ * x[terms[t].attrId].value;
        }
      }
    }
    if (direct) {
      if (computeMu) *muDeriv += muIncrement;
      if (computeScale) *scaleDeriv += scaleIncrement;
    } else {
      qelReal* __restrict added = classAdded.data();
      qelReal addedCheck = 0.0;
      for (std::size_t k = 0; k < nbrFlagged; ++k) {
        added[ids[k]] = weight * d[ids[k]];
        addedCheck += added[ids[k]] * 0.0;
      }
      qelReal muSum = 0.0;
      qelReal scaleSum = 0.0;
      muSum += muIncrement;
      scaleSum += scaleIncrement;
      if (addedCheck != 0.0 ||
          (computeMu && !std::isfinite(weight * muSum)) ||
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
    }
  }
  minExpArgument = std::min(minExpArgument, smallest);
  maxExpArgument = largest;
  underflow += underflows;
  term = value;
  return true;
}
