// The mixture of an observation model, or of a panel model, over the mass
// points of the discrete parameters.

#include "qelDiscreteParameterProba.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelDiscreteParameter.h"
#include "qelDiscreteParameterIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelIndividualData.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaMnlModel.h"
#include "qelProbaModel.h"
#include "qelProbaPanelModel.h"

namespace {

void zero(qelVariables& v, std::size_t n) {
  if (v.size() != n) {
    v.assign(n, 0.0);
  } else {
    for (qelReal& e : v) e = 0.0;
  }
}

// sum[k] += c * h[k] for the flagged k.
void accumulate(qelVariables& sum, const qelVariables& h,
                const std::vector<qelBoolean>& flags, qelReal c) {
  const std::size_t n = qelMin(qelMin(sum.size(), h.size()), flags.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (flags[k]) sum[k] += c * h[k];
  }
}

}  // namespace

qelDiscreteParameterProba::qelDiscreteParameterProba(
    qelProbaModel* m, qelProbaPanelModel* panel)
    : model(m), panelModel(panel), currentCombination(NULL),
      combinationWeight(0.0), nbrBetas(0), idsValid(false),
      failureRowId(qelBadId), combinationMuDeriv(0.0),
      combinationScaleDeriv(0.0), sumMuDeriv(0.0), sumScaleDeriv(0.0) {
  qelModelSpec* spec = qelModelSpec::the();
  std::unique_ptr<qelDiscreteParameterIterator> it(
      spec->getDiscreteParametersIterator());
  qelError* err = NULL;
  for (it->first(); !it->isDone(); it->next()) {
    const qelDiscreteParameter* p = it->currentItem();
    DEBUG_MESSAGE("Parameter: " << p->name);
    if (p->terms.empty()) continue;
    beginIterators.push_back(p->terms.begin());
    endIterators.push_back(p->terms.end());
    // The parameter's own coefficient, as the indexing linked it; an
    // unlinked record leaves the ids invalid, which the first evaluation
    // reports.
    if (p->parameter == NULL) {
      WARNING("The discrete parameter " << p->name
              << " is not linked to its coefficient");
    }
    discreteParamIds.push_back(p->parameter != NULL ? p->parameter->id
                                                    : qelBadId);
  }
  nbrBetas = spec->getNbrTotalBeta();
  idsValid = true;
  for (std::size_t k = 0; k < beginIterators.size(); ++k) {
    if (discreteParamIds[k] >= nbrBetas) idsValid = false;
    for (TermPosition t = beginIterators[k]; t != endIterators[k]; ++t) {
      if (t->massPoint == NULL || t->probability == NULL ||
          t->massPoint->id >= nbrBetas || t->probability->id >= nbrBetas) {
        idsValid = false;
      }
    }
  }
  combinations.reset(
      new qelGenerateCombinations<TermPosition, qelDiscreteTerm>(
          beginIterators, endIterators, err));
  if (err != NULL) {
    WARNING(err->describe());
    delete err;
  }
}

qelDiscreteParameterProba::~qelDiscreteParameterProba() {}

void qelDiscreteParameterProba::beginPass(
    const qelVariables* beta, const std::vector<qelBoolean>* compBeta) {
  endPass();
  if (compBeta != NULL) {
    prepareModelFlags(*compBeta);
    passCompBeta = compBeta;
  }
  qelProbaMnlModel* logit = dynamic_cast<qelProbaMnlModel*>(model);
  if (logit != NULL &&
      logit->beginClassPass(beta, compBeta != NULL ? &modelCompBeta : NULL)) {
    classLogit = logit;
  }
}

void qelDiscreteParameterProba::endPass() {
  if (classLogit != NULL) classLogit->endClassPass();
  classLogit = NULL;
  passCompBeta = NULL;
}

unsigned long qelDiscreteParameterProba::getNbrRanges() const {
  return beginIterators.size();
}

const qelString& qelDiscreteParameterProba::getFailureCause() const {
  return failureCause;
}

unsigned long qelDiscreteParameterProba::getFailureRowId() const {
  return failureRowId;
}

void qelDiscreteParameterProba::generateCppCode(std::ostream&, qelBoolean,
                                                qelError*& err) {
  err = new qelErrMiscError(qelProbaModel::unwrittenDiscreteParameters());
  WARNING(err->describe());
}

// The combination's values go straight into the beta value vector, which
// the utilities read: no look-up by name inside the pass. The ids were
// checked when the mixture was built. Besides the weight, `zeroAt` gets
// the position of the one probability that is exactly 0 (qelBadId when
// there is none or more than one) and `others` the product of the other
// probabilities: the derivative of the weight with respect to that
// probability.
bool qelDiscreteParameterProba::setCombination(qelVariables* beta,
                                               qelReal* weight,
                                               std::size_t* zeroAt,
                                               qelReal* others,
                                               qelError*& err) {
  if (!idsValid || beta->size() < nbrBetas) {
    err = new qelErrMiscError(
        "A discrete parameter, mass point or probability lies outside the "
        "beta vector");
    WARNING(err->describe());
    return false;
  }
  *weight = 1.0;
  *others = 1.0;
  *zeroAt = qelBadId;
  unsigned long zeros = 0;
  for (std::size_t k = 0; k < currentCombination->size(); ++k) {
    const qelDiscreteTerm& t = *(*currentCombination)[k];
    (*beta)[discreteParamIds[k]] = (*beta)[t.massPoint->id];
    const qelReal p = (*beta)[t.probability->id];
    *weight *= p;
    if (p == 0.0) {
      ++zeros;
      *zeroAt = k;
    } else {
      *others *= p;
    }
  }
  if (zeros != 1) *zeroAt = qelBadId;
  return true;
}

// One class alone: its combinations, weighed without its own probability.
// Kept out of the mixture's loop, which the usual passes run.
[[gnu::noinline]] bool qelDiscreteParameterProba::keepsCombination(
    const qelVariables& beta) {
  if (keptParameter >= currentCombination->size() ||
      static_cast<unsigned long>((*currentCombination)[keptParameter] -
                                 beginIterators[keptParameter]) != keptTerm) {
    return false;
  }
  combinationWeight = 1.0;
  for (std::size_t k = 0; k < currentCombination->size(); ++k) {
    if (k != keptParameter) {
      combinationWeight *= beta[(*(*currentCombination)[k]).probability->id];
    }
  }
  return true;
}

bool qelDiscreteParameterProba::writeKeptClass(
    qelVariables* beta, std::pair<unsigned long, qelReal>* saved) const {
  if (keptParameter != 0 || beginIterators.size() != 1 || !idsValid ||
      beta == NULL || beta->size() < nbrBetas ||
      keptTerm >= static_cast<unsigned long>(endIterators[0] -
                                             beginIterators[0])) {
    return false;
  }
  const qelDiscreteTerm& t = *(beginIterators[0] + keptTerm);
  const unsigned long d = discreteParamIds[0];
  *saved = std::make_pair(d, (*beta)[d]);
  (*beta)[d] = (*beta)[t.massPoint->id];
  return true;
}

void qelDiscreteParameterProba::prepareModelFlags(
    const std::vector<qelBoolean>& compBeta) {
  modelCompBeta.assign(compBeta.begin(), compBeta.end());
  for (std::size_t k = 0; k < beginIterators.size(); ++k) {
    const unsigned long d = discreteParamIds[k];
    if (d >= modelCompBeta.size()) continue;
    for (TermPosition t = beginIterators[k]; t != endIterators[k]; ++t) {
      const unsigned long id = t->massPoint != NULL ? t->massPoint->id
                                                    : qelBadId;
      if (id < compBeta.size() && compBeta[id]) modelCompBeta[d] = qelTRUE;
    }
  }
}

void qelDiscreteParameterProba::mapDerivatives(
    const qelVariables* beta, const std::vector<qelBoolean>& compBeta,
    qelReal weight) {
  const std::size_t n = qelMin(compBeta.size(), combinationBetaDeriv.size());
  // A mass point may also stand in a utility of its own: the model's
  // derivative with respect to it is kept and the discrete parameter's is
  // added to it.
  for (std::size_t k = 0; k < currentCombination->size(); ++k) {
    const qelDiscreteTerm& t = *(*currentCombination)[k];
    const unsigned long d = discreteParamIds[k];
    const unsigned long m = t.massPoint->id;
    if (m < n && compBeta[m] && d < combinationBetaDeriv.size()) {
      combinationBetaDeriv[m] += combinationBetaDeriv[d];
    }
  }
  // The weight's derivative w / p is added to what the model gave for a
  // probability that stands in a utility too; a probability chosen at
  // several positions enters the weight as many times.
  for (std::size_t k = 0; k < currentCombination->size(); ++k) {
    const unsigned long p = (*(*currentCombination)[k]).probability->id;
    if (p < n && compBeta[p]) combinationBetaDeriv[p] += weight / (*beta)[p];
  }
}

void qelDiscreteParameterProba::addCombinationSizes(
    const qelVariables* beta, const std::vector<qelBoolean>& compBeta,
    qelReal weight, qelReal c) {
  qelVariables& sizes = combinationSizes.beta;
  const std::size_t n = qelMin(compBeta.size(), sizes.size());
  for (std::size_t k = 0; k < currentCombination->size(); ++k) {
    const qelDiscreteTerm& t = *(*currentCombination)[k];
    const unsigned long d = discreteParamIds[k];
    const unsigned long m = t.massPoint->id;
    if (m < n && compBeta[m] && d < sizes.size()) sizes[m] += sizes[d];
  }
  for (std::size_t k = 0; k < currentCombination->size(); ++k) {
    const unsigned long p = (*(*currentCombination)[k]).probability->id;
    if (p < n && compBeta[p]) sizes[p] += std::fabs(weight / (*beta)[p]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (compBeta[k]) sumSizes.beta[k] += c * sizes[k];
  }
  const std::size_t np =
      qelMin(sumSizes.param.size(), combinationSizes.param.size());
  for (std::size_t k = 0; k < np; ++k) {
    sumSizes.param[k] += c * combinationSizes.param[k];
  }
  sumSizes.mu += c * combinationSizes.mu;
  sumSizes.scale += c * combinationSizes.scale;
  sumSizes.told = sumSizes.told || combinationSizes.told;
}

qelReal qelDiscreteParameterProba::logOfWeight(std::size_t position,
                                              qelReal weight) {
  if (position >= weightLogs.size()) {
    weightLogs.resize(position + 1,
                      {std::numeric_limits<qelReal>::quiet_NaN(), 0.0});
  }
  std::pair<qelReal, qelReal>& kept = weightLogs[position];
  if (!(kept.first == weight)) kept = {weight, std::log(weight)};
  return kept.second;
}

// The sums of the mixture are relative to exp(largest): a new largest
// term rescales every one of them.
void qelDiscreteParameterProba::rescaleSums(qelReal rescale, const Request& r,
                                            qelReal* sum) {
  *sum *= rescale;
  if (r.noDerivative) return;
  const std::vector<qelBoolean>& compBeta = *r.compBeta;
  const std::vector<qelBoolean>& compParam = *r.compParam;
  const std::size_t nb = qelMin(sumBetaDeriv.size(), compBeta.size());
  for (std::size_t k = 0; k < nb; ++k) {
    if (compBeta[k]) sumBetaDeriv[k] *= rescale;
  }
  const std::size_t np = qelMin(sumParamDeriv.size(), compParam.size());
  for (std::size_t k = 0; k < np; ++k) {
    if (compParam[k]) sumParamDeriv[k] *= rescale;
  }
  sumMuDeriv *= rescale;
  sumScaleDeriv *= rescale;
  if (termSizes != NULL) sumSizes.scaleBy(rescale);
}

// The loop over the combinations shared by observations and individuals.
template <bool Panel, class Evaluate>
qelReal qelDiscreteParameterProba::mix(qelReal weight, const Request& r,
                                       Evaluate& evaluate, qelError*& err) {
  // L_c carries the item's weight: the mixture is taken over the
  // probabilities themselves and the weight applied to its logarithm.
  if (weight == 0.0) return 0.0;
  const qelBoolean derivatives = !r.noDerivative;
  const std::vector<qelBoolean>& compBeta = *r.compBeta;
  const std::vector<qelBoolean>& compParam = *r.compParam;
  const std::size_t nbrParam = r.paramDeriv != NULL ? r.paramDeriv->size()
                               : r.x != NULL        ? r.x->size()
                                                    : 0;
  if (derivatives) {
    // The flags of a pass are those it began with.
    if (r.compBeta != passCompBeta) prepareModelFlags(compBeta);
    zero(sumBetaDeriv, r.beta->size());
    zero(sumParamDeriv, nbrParam);
    sumMuDeriv = 0.0;
    sumScaleDeriv = 0.0;
  }
  const std::vector<qelBoolean>& flags = derivatives ? modelCompBeta : compBeta;
  // In a pass that fills the scores' factor the model tells each
  // combination's sizes of the terms, which combine as its derivatives.
  qelItemTermSizes* const sizes = derivatives ? termSizes : NULL;
  const auto tellModel = [this](qelItemTermSizes* to) {
    if constexpr (Panel) {
      if (panelModel != NULL) panelModel->setTermSizes(to);
    } else {
      if (model != NULL) model->setTermSizes(to);
    }
  };
  struct SizesScope {
    decltype(tellModel)& tell;
    bool asked;
    ~SizesScope() {
      if (asked) tell(NULL);
    }
  } sizesScope{tellModel, sizes != NULL};
  if (sizes != NULL) {
    sumSizes.reset(sizes->beta.size(), sizes->param.size());
    tellModel(&combinationSizes);
  }
  const qelReal none = -std::numeric_limits<qelReal>::infinity();
  qelReal largest = none;
  qelReal sum = 0.0;
  std::size_t position = 0;
  for (combinations->first(); !combinations->isDone();
       combinations->next(), ++position) {
    currentCombination = combinations->currentItem();
    std::size_t zeroAt = qelBadId;
    qelReal others = 0.0;
    if (!setCombination(r.beta, &combinationWeight, &zeroAt, &others, err)) {
      return 0.0;
    }
    if (keptParameter != qelBadId && !derivatives &&
        !keepsCombination(*r.beta)) {
      continue;
    }
    // A class of probability 0 adds nothing to the value, but the
    // derivative of the mixture with respect to that probability is its
    // probability times the product of the others: the model gives its
    // value alone.
    unsigned long zeroProbability = qelBadId;
    if (derivatives && !(combinationWeight > 0.0) && zeroAt != qelBadId &&
        others > 0.0) {
      const unsigned long p =
          (*(*currentCombination)[zeroAt]).probability->id;
      if (p < compBeta.size() && compBeta[p]) zeroProbability = p;
    }
    if (!(combinationWeight > 0.0) && zeroProbability == qelBadId) continue;
    if (Panel ? panelModel == NULL : model == NULL) {
      err = new qelErrMiscError(Panel ? "No panel model is specified"
                                      : "No model is specified");
      WARNING(err->describe());
      return 0.0;
    }
    const qelBoolean withDerivatives =
        derivatives && zeroProbability == qelBadId;
    if (withDerivatives) {
      zero(combinationBetaDeriv, r.beta->size());
      zero(combinationParamDeriv, nbrParam);
      combinationMuDeriv = 0.0;
      combinationScaleDeriv = 0.0;
    }
    if (sizes != NULL) {
      combinationSizes.reset(sizes->beta.size(), sizes->param.size());
    }
    qelBoolean combinationSuccess = qelTRUE;
    const qelReal term = evaluate(
        withDerivatives, flags, withDerivatives ? &combinationBetaDeriv : NULL,
        withDerivatives ? &combinationParamDeriv : NULL,
        withDerivatives ? &combinationMuDeriv : NULL,
        withDerivatives ? &combinationScaleDeriv : NULL, &combinationSuccess,
        err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    if (!combinationSuccess) {
      if (Panel) {
        failureCause = panelModel->getFailureCause();
        failureRowId = panelModel->getFailureRowId();
      } else {
        failureCause = model->getFailureCause();
        failureRowId = qelBadId;
      }
      *r.success = qelFALSE;
      return 0.0;
    }
    // The logarithm of the combination's term, or of its derivative with
    // respect to the probability of weight 0.
    const qelReal logContribution =
        logOfWeight(position,
                    zeroProbability == qelBadId ? combinationWeight : others) +
        term / weight;
    if (logContribution > largest) {
      // Before the first contribution every sum is 0: nothing to rescale.
      if (largest > none) {
        rescaleSums(std::exp(largest - logContribution), r, &sum);
      }
      largest = logContribution;
    }
    // exp(0) is 1: the largest contribution takes no exponential.
    const qelReal above = logContribution - largest;
    const qelReal c = (above == 0.0) ? 1.0 : std::exp(above);
    if (zeroProbability != qelBadId) {
      sumBetaDeriv[zeroProbability] += c * weight;
      if (sizes != NULL) {
        sumSizes.beta[zeroProbability] += std::fabs(c * weight);
        sumSizes.told = true;
      }
      continue;
    }
    sum += c;
    if (derivatives) {
      mapDerivatives(r.beta, compBeta, weight);
      accumulate(sumBetaDeriv, combinationBetaDeriv, compBeta, c);
      accumulate(sumParamDeriv, combinationParamDeriv, compParam, c);
      if (r.computeMu) sumMuDeriv += c * combinationMuDeriv;
      if (r.computeScale) sumScaleDeriv += c * combinationScaleDeriv;
      if (sizes != NULL) addCombinationSizes(r.beta, compBeta, weight, c);
    }
  }
  const qelReal result = weight * (largest + std::log(sum));
  if (!(sum > 0.0) || !std::isfinite(result)) {
    *r.success = qelFALSE;
    failureCause = "Mixture over the discrete parameters of probability 0";
    failureRowId = qelBadId;
    return 0.0;
  }
  if (!derivatives) return result;
  const qelReal factor = 1.0 / sum;
  if (!qelProbaModel::flaggedFinite(sumBetaDeriv, compBeta, factor) ||
      !qelProbaModel::flaggedFinite(sumParamDeriv, compParam, factor) ||
      (r.computeMu && !std::isfinite(factor * sumMuDeriv)) ||
      (r.computeScale && !std::isfinite(factor * sumScaleDeriv))) {
    *r.success = qelFALSE;
    failureCause = "Derivative of the mixture not finite";
    failureRowId = qelBadId;
    return 0.0;
  }
  qelProbaModel::addFlagged(r.betaDeriv, sumBetaDeriv, compBeta, factor);
  qelProbaModel::addFlagged(r.paramDeriv, sumParamDeriv, compParam, factor);
  if (r.computeMu) *r.muDeriv += factor * sumMuDeriv;
  if (r.computeScale) *r.scaleDeriv += factor * sumScaleDeriv;
  if (sizes != NULL) sizes->addScaled(sumSizes, factor);
  return result;
}

qelReal qelDiscreteParameterProba::evalProbaLog(
    qelObservationData* observation,
    qelAggregateObservationData* aggObservation, qelVariables* beta,
    const qelVariables* x, qelReal scale, unsigned long scaleIndex,
    qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean* success,
    qelVariables* gradient, qelBoolean computeBHHH,
    std::vector<qelVariables>* bhhh, qelError*& err) {
  const Request r{beta,       x,         noDerivative, &compBeta,
                  &compParam, computeMu, computeScale, betaDeriv,
                  paramDeriv, muDeriv,   scaleDeriv,   success};
  // In a pass whose logit takes its classes from flat tables, a class that
  // they do not take goes through the model's frame.
  qelProbaMnlModel* const logit = (observation != NULL) ? classLogit : NULL;
  auto evaluate = [&](qelBoolean withDerivatives,
                      const std::vector<qelBoolean>& flags, qelVariables* bd,
                      qelVariables* pd, qelReal* md, qelReal* sd,
                      qelBoolean* ok, qelError*& e) {
    qelReal term = 0.0;
    if (logit != NULL && (!withDerivatives || secondDeriv == NULL) &&
        logit->classTerm(*observation, *beta, scale, mu,
                         withDerivatives ? &flags : NULL, compParam,
                         computeMu, computeScale, bd, pd, md, sd, term)) {
      return term;
    }
    return model->evalProbaLog(
        observation, aggObservation, beta, x, scale, scaleIndex,
        !withDerivatives, flags, compParam, computeMu, computeScale, bd, pd,
        md, sd, mu, withDerivatives ? secondDeriv : NULL, ok, gradient,
        computeBHHH, bhhh, e);
  };
  const qelReal weight =
      (observation != NULL)      ? observation->weight
      : (aggObservation != NULL) ? aggObservation->getWeight()
                                 : 1.0;
  return mix<false>(weight, r, evaluate, err);
}

qelReal qelDiscreteParameterProba::evalPanelProba(
    qelIndividualData* individual, qelVariables* beta, const qelVariables* x,
    qelReal scale, unsigned long scaleIndex, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelVariables* gradient, qelBoolean computeBHHH,
    std::vector<qelVariables>* bhhh, qelError*& err) {
  if (individual == NULL) {
    err = new qelErrNullPointer("qelIndividualData");
    WARNING(err->describe());
    return 0.0;
  }
  const Request r{beta,       x,         noDerivative, &compBeta,
                  &compParam, computeMu, computeScale, betaDeriv,
                  paramDeriv, muDeriv,   scaleDeriv,   success};
  auto evaluate = [&](qelBoolean withDerivatives,
                      const std::vector<qelBoolean>& flags, qelVariables* bd,
                      qelVariables* pd, qelReal* md, qelReal* sd,
                      qelBoolean* ok, qelError*& e) {
    return panelModel->evalProbaLog(
        individual, beta, x, scale, scaleIndex, !withDerivatives, flags,
        compParam, computeMu, computeScale, bd, pd, md, sd, mu, ok, gradient,
        computeBHHH, bhhh, e);
  };
  return mix<true>(individual->getWeight(), r, evaluate, err);
}
