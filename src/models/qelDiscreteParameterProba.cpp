// The mixture of an observation model, or of a panel model, over the mass
// points of the discrete parameters.

#include "qelDiscreteParameterProba.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "qelAlwaysInline.h"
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

// The same three steps at the ids a pass listed, the flagged ones, which
// the vectors hold: sum[k] += c * h[k]; whether every factor * v[k] is
// finite; out[k] += factor * v[k].
void accumulateListed(qelVariables& sum, const qelVariables& h,
                      const std::vector<unsigned long>& ids, qelReal c) {
  qelReal* s = sum.data();
  const qelReal* v = h.data();
  for (unsigned long k : ids) s[k] += c * v[k];
}

bool listedFinite(const qelVariables& v, const std::vector<unsigned long>& ids,
                  qelReal factor) {
  const qelReal* values = v.data();
  qelReal check = 0.0;
  for (unsigned long k : ids) check += factor * values[k] * 0.0;
  return check == 0.0;
}

void addListed(qelVariables* out, const qelVariables& v,
               const std::vector<unsigned long>& ids, qelReal factor) {
  qelReal* o = out->data();
  const qelReal* values = v.data();
  for (unsigned long k : ids) o[k] += factor * values[k];
}

// The error of ids that the beta vector does not hold, out of the loop
// over the combinations.
[[gnu::noinline]] bool idsOutsideBeta(qelError*& err) {
  err = new qelErrMiscError(
      "A discrete parameter, mass point or probability lies outside the "
      "beta vector");
  WARNING(err->describe());
  return false;
}

}  // namespace

// The steps that the loop over the combinations takes for each one, inlined
// into it.

qelDiscreteParameterProba::qelDiscreteParameterProba(
    qelProbaModel* m, qelProbaPanelModel* panel)
    : model(m), panelModel(panel), combinationWeight(0.0), nbrBetas(0),
      idsValid(false), failureRowId(qelBadId), combinationMuDeriv(0.0),
      combinationScaleDeriv(0.0), sumMuDeriv(0.0), sumScaleDeriv(0.0) {
  qelModelSpec* spec = qelModelSpec::the();
  std::unique_ptr<qelDiscreteParameterIterator> it(
      spec->getDiscreteParametersIterator());
  termsFirst.push_back(0);
  for (it->first(); !it->isDone(); it->next()) {
    const qelDiscreteParameter* p = it->currentItem();
    DEBUG_MESSAGE("Parameter: " << p->name);
    if (p->terms.empty()) continue;
    for (const qelDiscreteTerm& t : p->terms) {
      massTerms.push_back(
          {t.massPoint != NULL ? t.massPoint->id : qelBadId,
           t.probability != NULL ? t.probability->id : qelBadId});
    }
    termsFirst.push_back(massTerms.size());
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
  for (unsigned long d : discreteParamIds) {
    if (d >= nbrBetas) idsValid = false;
  }
  for (const MassTerm& t : massTerms) {
    if (t.massPoint >= nbrBetas || t.probability >= nbrBetas) {
      idsValid = false;
    }
  }
  chosen.assign(discreteParamIds.size(), 0);
}

qelDiscreteParameterProba::~qelDiscreteParameterProba() {}

bool qelDiscreteParameterProba::beginPass(
    const qelVariables* beta, const std::vector<qelBoolean>* compBeta) {
  endPass();
  if (compBeta != NULL) {
    prepareModelFlags(*compBeta);
    passCompBeta = compBeta;
    passBetaCount = beta != NULL ? beta->size() : 0;
    passBetaIds.clear();
    for (std::size_t k = 0; k < qelMin(passBetaCount, compBeta->size()); ++k) {
      if ((*compBeta)[k]) passBetaIds.push_back(k);
    }
  }
  qelProbaMnlModel* logit = dynamic_cast<qelProbaMnlModel*>(model);
  if (logit != NULL &&
      logit->beginClassPass(beta, compBeta != NULL ? &modelCompBeta : NULL)) {
    classLogit = logit;
  }
  return classLogit != NULL;
}

void qelDiscreteParameterProba::endPass() {
  if (classLogit != NULL) classLogit->endClassPass();
  classLogit = NULL;
  passCompBeta = NULL;
}

unsigned long qelDiscreteParameterProba::getNbrRanges() const {
  return discreteParamIds.size();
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

QEL_ALWAYS_INLINE bool qelDiscreteParameterProba::firstCombination() {
  const std::size_t K = chosen.size();
  for (std::size_t k = 0; k < K; ++k) chosen[k] = termsFirst[k];
  return K != 0;
}

QEL_ALWAYS_INLINE bool qelDiscreteParameterProba::nextCombination() {
  for (std::size_t k = chosen.size(); k-- > 0;) {
    if (++chosen[k] < termsFirst[k + 1]) return true;
    chosen[k] = termsFirst[k];
  }
  return false;
}

// The combination's values go straight into the beta value vector, which
// the utilities read: no look-up by name inside the pass. The ids were
// checked when the mixture was built. Besides the weight, `zeroAt` gets
// the position of the one probability that is exactly 0 (qelBadId when
// there is none or more than one) and `others` the product of the other
// probabilities: the derivative of the weight with respect to that
// probability.
QEL_ALWAYS_INLINE bool qelDiscreteParameterProba::setCombination(
    qelVariables* beta, qelReal* weight, std::size_t* zeroAt, qelReal* others,
    qelError*& err) {
  if (!idsValid || beta->size() < nbrBetas) return idsOutsideBeta(err);
  *weight = 1.0;
  *others = 1.0;
  *zeroAt = qelBadId;
  unsigned long zeros = 0;
  qelReal* b = beta->data();
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const MassTerm& t = massTerms[chosen[k]];
    b[discreteParamIds[k]] = b[t.massPoint];
    const qelReal p = b[t.probability];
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
  if (keptParameter >= chosen.size() ||
      chosen[keptParameter] - termsFirst[keptParameter] != keptTerm) {
    return false;
  }
  combinationWeight = 1.0;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    if (k != keptParameter) {
      combinationWeight *= beta[massTerms[chosen[k]].probability];
    }
  }
  return true;
}

bool qelDiscreteParameterProba::writeKeptClass(
    qelVariables* beta, std::pair<unsigned long, qelReal>* saved) const {
  if (keptParameter != 0 || discreteParamIds.size() != 1 || !idsValid ||
      beta == NULL || beta->size() < nbrBetas ||
      keptTerm >= termsFirst[1] - termsFirst[0]) {
    return false;
  }
  const MassTerm& t = massTerms[termsFirst[0] + keptTerm];
  const unsigned long d = discreteParamIds[0];
  *saved = std::make_pair(d, (*beta)[d]);
  (*beta)[d] = (*beta)[t.massPoint];
  return true;
}

void qelDiscreteParameterProba::prepareModelFlags(
    const std::vector<qelBoolean>& compBeta) {
  modelCompBeta.assign(compBeta.begin(), compBeta.end());
  for (std::size_t k = 0; k < discreteParamIds.size(); ++k) {
    const unsigned long d = discreteParamIds[k];
    if (d >= modelCompBeta.size()) continue;
    for (std::size_t t = termsFirst[k]; t < termsFirst[k + 1]; ++t) {
      const unsigned long id = massTerms[t].massPoint;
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
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const unsigned long d = discreteParamIds[k];
    const unsigned long m = massTerms[chosen[k]].massPoint;
    if (m < n && compBeta[m] && d < combinationBetaDeriv.size()) {
      combinationBetaDeriv[m] += combinationBetaDeriv[d];
    }
  }
  // The weight's derivative w / p is added to what the model gave for a
  // probability that stands in a utility too; a probability chosen at
  // several positions enters the weight as many times.
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const unsigned long p = massTerms[chosen[k]].probability;
    if (p < n && compBeta[p]) combinationBetaDeriv[p] += weight / (*beta)[p];
  }
}

void qelDiscreteParameterProba::addCombinationSizes(
    const qelVariables* beta, const std::vector<qelBoolean>& compBeta,
    qelReal weight, qelReal c) {
  qelVariables& sizes = combinationSizes.beta;
  const std::size_t n = qelMin(compBeta.size(), sizes.size());
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const unsigned long d = discreteParamIds[k];
    const unsigned long m = massTerms[chosen[k]].massPoint;
    if (m < n && compBeta[m] && d < sizes.size()) sizes[m] += sizes[d];
  }
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const unsigned long p = massTerms[chosen[k]].probability;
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

QEL_ALWAYS_INLINE qelReal qelDiscreteParameterProba::logOfWeight(
    std::size_t position, qelReal weight) {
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
void qelDiscreteParameterProba::rescaleSums(
    qelReal rescale, const Request& r,
    const std::vector<unsigned long>* listed, qelReal* sum) {
  *sum *= rescale;
  if (r.noDerivative) return;
  const std::vector<qelBoolean>& compBeta = *r.compBeta;
  const std::vector<qelBoolean>& compParam = *r.compParam;
  if (listed != NULL) {
    for (unsigned long k : *listed) sumBetaDeriv[k] *= rescale;
  } else {
    const std::size_t nb = qelMin(sumBetaDeriv.size(), compBeta.size());
    for (std::size_t k = 0; k < nb; ++k) {
      if (compBeta[k]) sumBetaDeriv[k] *= rescale;
    }
  }
  const std::size_t np = qelMin(sumParamDeriv.size(), compParam.size());
  for (std::size_t k = 0; k < np; ++k) {
    if (compParam[k]) sumParamDeriv[k] *= rescale;
  }
  sumMuDeriv *= rescale;
  sumScaleDeriv *= rescale;
  if (termSizes != NULL) sumSizes.scaleBy(rescale);
}

// The sums of the derivatives cleared, and the flags handed to the model
// prepared, where the pass did not prepare them; the flagged betas of the
// pass (null outside a pass).
QEL_ALWAYS_INLINE const std::vector<unsigned long>*
qelDiscreteParameterProba::beginSums(const Request& r, std::size_t nbrParam) {
  // The flags of a pass are those it began with, its flagged betas listed.
  const bool inPass = r.compBeta == passCompBeta &&
                      r.beta->size() == passBetaCount;
  if (!inPass) prepareModelFlags(*r.compBeta);
  zero(sumBetaDeriv, r.beta->size());
  zero(sumParamDeriv, nbrParam);
  sumMuDeriv = 0.0;
  sumScaleDeriv = 0.0;
  return inPass ? &passBetaIds : NULL;
}

// The probability whose derivative the combination gives alone: a class
// of probability 0 adds nothing to the value, but the derivative of the
// mixture with respect to that probability is its probability times the
// product of the others (qelBadId where there is none, or it is not
// wanted).
QEL_ALWAYS_INLINE unsigned long qelDiscreteParameterProba::zeroProbability(
    const std::vector<qelBoolean>& compBeta, std::size_t zeroAt,
    qelReal others) const {
  if (!(combinationWeight > 0.0) && zeroAt != qelBadId && others > 0.0) {
    const unsigned long p = massTerms[chosen[zeroAt]].probability;
    if (p < compBeta.size() && compBeta[p]) return p;
  }
  return qelBadId;
}

// The combination's sums cleared before the model adds its derivatives
// and the sizes of their terms.
QEL_ALWAYS_INLINE void qelDiscreteParameterProba::clearCombination(
    const Request& r, std::size_t nbrParam, bool withDerivatives,
    const qelItemTermSizes* sizes) {
  if (withDerivatives) {
    zero(combinationBetaDeriv, r.beta->size());
    zero(combinationParamDeriv, nbrParam);
    combinationMuDeriv = 0.0;
    combinationScaleDeriv = 0.0;
  }
  if (sizes != NULL) {
    combinationSizes.reset(sizes->beta.size(), sizes->param.size());
  }
}

// The failure of the model at the combination, its cause (and, for the
// panel model, its row id) recorded as the mixture's.
template <bool Panel>
void qelDiscreteParameterProba::recordModelFailure(const Request& r) {
  if (Panel) {
    failureCause = panelModel->getFailureCause();
    failureRowId = panelModel->getFailureRowId();
  } else {
    failureCause = model->getFailureCause();
    failureRowId = qelBadId;
  }
  *r.success = qelFALSE;
}

// The combination's term added into the sums, relative to the largest
// contribution so far (`largest`, which a larger one rescales): its
// weight times the model's probability, or, at a probability of weight 0
// (`zero`), its derivative with respect to that probability alone.
QEL_ALWAYS_INLINE void qelDiscreteParameterProba::addCombination(
    qelReal logContribution, qelReal weight, unsigned long zero,
    const Request& r, const std::vector<unsigned long>* listed,
    qelItemTermSizes* sizes, qelReal& largest, qelReal& sum) {
  if (logContribution > largest) {
    // Before the first contribution every sum is 0: nothing to rescale.
    if (largest > -std::numeric_limits<qelReal>::infinity()) {
      rescaleSums(std::exp(largest - logContribution), r, listed, &sum);
    }
    largest = logContribution;
  }
  // exp(0) is 1: the largest contribution takes no exponential.
  const qelReal above = logContribution - largest;
  const qelReal c = (above == 0.0) ? 1.0 : std::exp(above);
  if (zero != qelBadId) {
    sumBetaDeriv[zero] += c * weight;
    if (sizes != NULL) {
      sumSizes.beta[zero] += std::fabs(c * weight);
      sumSizes.told = true;
    }
    return;
  }
  sum += c;
  if (r.noDerivative) return;
  const std::vector<qelBoolean>& compBeta = *r.compBeta;
  mapDerivatives(r.beta, compBeta, weight);
  if (listed != NULL) {
    accumulateListed(sumBetaDeriv, combinationBetaDeriv, *listed, c);
  } else {
    accumulate(sumBetaDeriv, combinationBetaDeriv, compBeta, c);
  }
  accumulate(sumParamDeriv, combinationParamDeriv, *r.compParam, c);
  if (r.computeMu) sumMuDeriv += c * combinationMuDeriv;
  if (r.computeScale) sumScaleDeriv += c * combinationScaleDeriv;
  if (sizes != NULL) addCombinationSizes(r.beta, compBeta, weight, c);
}

// The mixture's derivatives, the sums over sum, added into the request's
// outputs where every one is finite; false, the failure recorded,
// otherwise.
QEL_ALWAYS_INLINE bool qelDiscreteParameterProba::addDerivatives(
    const Request& r, const std::vector<unsigned long>* listed, qelReal sum,
    qelItemTermSizes* sizes) {
  const std::vector<qelBoolean>& compBeta = *r.compBeta;
  const std::vector<qelBoolean>& compParam = *r.compParam;
  const qelReal factor = 1.0 / sum;
  const bool betasFinite =
      listed != NULL ? listedFinite(sumBetaDeriv, *listed, factor)
                     : qelProbaModel::flaggedFinite(sumBetaDeriv, compBeta,
                                                    factor);
  if (!betasFinite ||
      !qelProbaModel::flaggedFinite(sumParamDeriv, compParam, factor) ||
      (r.computeMu && !std::isfinite(factor * sumMuDeriv)) ||
      (r.computeScale && !std::isfinite(factor * sumScaleDeriv))) {
    *r.success = qelFALSE;
    failureCause = "Derivative of the mixture not finite";
    failureRowId = qelBadId;
    return false;
  }
  if (listed != NULL && r.betaDeriv != NULL &&
      r.betaDeriv->size() >= passBetaCount) {
    addListed(r.betaDeriv, sumBetaDeriv, *listed, factor);
  } else {
    qelProbaModel::addFlagged(r.betaDeriv, sumBetaDeriv, compBeta, factor);
  }
  qelProbaModel::addFlagged(r.paramDeriv, sumParamDeriv, compParam, factor);
  if (r.computeMu) *r.muDeriv += factor * sumMuDeriv;
  if (r.computeScale) *r.scaleDeriv += factor * sumScaleDeriv;
  if (sizes != NULL) sizes->addScaled(sumSizes, factor);
  return true;
}

// The loop over the combinations shared by observations and individuals.
template <bool Panel, class Evaluate>
qelReal qelDiscreteParameterProba::mix(qelReal weight, const Request& r,
                                       Evaluate& evaluate, qelError*& err) {
  // L_c carries the item's weight: the mixture is taken over the
  // probabilities themselves and the weight applied to its logarithm.
  if (weight == 0.0) return 0.0;
  const qelBoolean derivatives = !r.noDerivative;
  const std::size_t nbrParam = r.paramDeriv != NULL ? r.paramDeriv->size()
                               : r.x != NULL        ? r.x->size()
                                                    : 0;
  const std::vector<unsigned long>* const listed =
      derivatives ? beginSums(r, nbrParam) : NULL;
  const std::vector<qelBoolean>& flags =
      derivatives ? modelCompBeta : *r.compBeta;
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
  qelReal largest = -std::numeric_limits<qelReal>::infinity();
  qelReal sum = 0.0;
  std::size_t position = 0;
  for (bool more = firstCombination(); more;
       more = nextCombination(), ++position) {
    std::size_t zeroAt = qelBadId;
    qelReal others = 0.0;
    if (!setCombination(r.beta, &combinationWeight, &zeroAt, &others, err)) {
      return 0.0;
    }
    if (keptParameter != qelBadId && !derivatives &&
        !keepsCombination(*r.beta)) {
      continue;
    }
    const unsigned long zero =
        derivatives ? zeroProbability(*r.compBeta, zeroAt, others) : qelBadId;
    if (!(combinationWeight > 0.0) && zero == qelBadId) continue;
    if (Panel ? panelModel == NULL : model == NULL) {
      err = new qelErrMiscError(Panel ? "No panel model is specified"
                                      : "No model is specified");
      WARNING(err->describe());
      return 0.0;
    }
    const qelBoolean withDerivatives = derivatives && zero == qelBadId;
    clearCombination(r, nbrParam, withDerivatives, sizes);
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
      recordModelFailure<Panel>(r);
      return 0.0;
    }
    // The logarithm of the combination's term, or of its derivative with
    // respect to the probability of weight 0.
    const qelReal logContribution =
        logOfWeight(position,
                    zero == qelBadId ? combinationWeight : others) +
        term / weight;
    addCombination(logContribution, weight, zero, r, listed, sizes, largest,
                   sum);
  }
  const qelReal result = weight * (largest + std::log(sum));
  if (!(sum > 0.0) || !std::isfinite(result)) {
    *r.success = qelFALSE;
    failureCause = "Mixture over the discrete parameters of probability 0";
    failureRowId = qelBadId;
    return 0.0;
  }
  if (derivatives && !addDerivatives(r, listed, sum, sizes)) return 0.0;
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
