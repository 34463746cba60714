// The sample log-likelihood: construction, the likelihood value and the
// one loop over the items of the sample (observations, aggregate
// observations or panel individuals) with the gathering of each item's
// derivatives.

#include "qelLikelihood.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <type_traits>

#include "qelAggregateObservationData.h"
#include "qelCompensatedSum.h"
#include "qelDiscreteParameterProba.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelIndividualData.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaMnlModel.h"
#include "qelProbaModel.h"
#include "qelProbaPanelModel.h"
#include "qelSample.h"
#include "qelSecondDerivatives.h"
#include "qelUtility.h"
#include "qelValueVariables.h"
#include "trHessian.h"

// The arguments of one evaluation, handed to every item.
struct qelLikelihood::Request {
  qelVariables* beta;
  const qelReal* mu;
  const qelVariables* modelParameters;
  const qelVariables* scales;
  qelBoolean noDerivative;
  const std::vector<qelBoolean>* compBeta;
  const std::vector<qelBoolean>* compParam;
  qelBoolean computeMu;
  const std::vector<qelBoolean>* compScale;
  qelVariables* betaDeriv;
  qelVariables* paramDeriv;
  qelReal* muDeriv;
  qelSecondDerivatives* secondDeriv;
  qelVariables* scaleDeriv;
  qelBoolean* success;
  qelVariables* grad;
  qelBoolean computeBHHH;
  std::vector<qelVariables>* bhhh;
  std::vector<qelVariables>* robustBhhh;
  qelBoolean discrete;
  qelModelSpec* spec;
  qelValueVariables* env;
  /// The group whose scale was prepared last in this pass; the items of a
  /// sample mostly share one group.
  unsigned long preparedGroup = qelBadId;
  /// The logit that evaluates the observations of this pass from its
  /// linear utility's tables (null when the general path does).
  qelProbaMnlModel* linear = NULL;
};

namespace {

qelError* nullPointer(const char* type) {
  qelError* e = new qelErrNullPointer(type);
  WARNING(e->describe());
  return e;
}

unsigned long groupOf(const qelObservationData* o) { return o->group; }
unsigned long groupOf(const qelAggregateObservationData* a) {
  return (unsigned long)a->getGroup();
}
unsigned long groupOf(const qelIndividualData* i) {
  return (unsigned long)i->getGroup();
}

// The weight that multiplies the item's term, hence its derivatives: the
// term of an aggregate observation is w ln sum_m a_m P_m.
qelReal weightOf(const qelObservationData* o) { return o->weight; }
qelReal weightOf(const qelAggregateObservationData* a) {
  return a->getWeight();
}
qelReal weightOf(const qelIndividualData* i) { return i->getWeight(); }

unsigned long rowIdOf(const qelObservationData* o) { return o->id; }
unsigned long rowIdOf(const qelAggregateObservationData* a) {
  return a->theMembers.empty() ? qelBadId : a->theMembers.front().id;
}
unsigned long rowIdOf(const qelIndividualData* i) {
  if (!i->theObservations.empty()) return i->theObservations.front().id;
  if (!i->theAggregateObservations.empty()) {
    return rowIdOf(&i->theAggregateObservations.front());
  }
  return qelBadId;
}

// An item of weight 0 adds nothing to the log-likelihood, its derivatives
// or the BHHH matrix, and the pass does not evaluate it: its probability
// may not even be computable at the trial point. A panel individual has
// the weight of its first observation; an aggregate observation adds
// nothing when none of its members has a weight.
bool addsNothing(const qelObservationData* o) { return o->weight == 0.0; }
bool addsNothing(const qelAggregateObservationData* a) {
  return !a->theMembers.empty() && a->getWeight() == 0.0;
}
bool addsNothing(const qelIndividualData* i) { return i->getWeight() == 0.0; }

}  // namespace

qelLikelihood::qelLikelihood()
    : theModel(NULL), thePanelModel(NULL), theSample(NULL),
      logLikelihood(0.0), obsCounter(0), aggObsCounter(0), indCounter(0),
      currentObservation(NULL), currentAggObservation(NULL),
      currentIndividual(NULL), computeScaleDerivative(qelFALSE),
      groupIndex(qelBadId), groupScale(1.0), scaleIndex(qelBadId),
      isAggregate(qelFALSE), logProbaOneItem(0.0), failedRowId(qelBadId) {}

qelLikelihood::qelLikelihood(qelProbaModel* model,
                             qelProbaPanelModel* panelModel,
                             qelSample* sample, qelError*&)
    : qelLikelihood() {
  theModel = model;
  thePanelModel = panelModel;
  theSample = sample;
  qelModelSpec* spec = qelModelSpec::the();
  isAggregate = spec->isAggregateObserved();
  if (isAggregate && theSample != NULL) {
    theAggObsIterator = theSample->createAggObsIterator();
  }
  if (spec->containsDiscreteParameters()) {
    theDiscreteProba.reset(new qelDiscreteParameterProba(model, panelModel));
  }
}

qelLikelihood::~qelLikelihood() {}

void qelLikelihood::setModel(qelProbaModel* model) { theModel = model; }
void qelLikelihood::setModel(qelProbaPanelModel* panelModel) {
  thePanelModel = panelModel;
}
void qelLikelihood::setSample(qelSample* sample) { theSample = sample; }
bool qelLikelihood::keepOneClass(unsigned long parameter,
                                 unsigned long term) {
  if (!theDiscreteProba) return parameter == qelBadId;
  theDiscreteProba->keepOneClass(parameter, term);
  return true;
}

qelProbaModel* qelLikelihood::getModel() { return theModel; }
qelProbaPanelModel* qelLikelihood::getPanelModel() { return thePanelModel; }
qelSample* qelLikelihood::getSample() { return theSample; }

unsigned long qelLikelihood::getFailedRowId() const { return failedRowId; }
unsigned long qelLikelihood::getErrorRowId() const { return errorRowId; }
const qelString& qelLikelihood::getFailureCause() const {
  return failureCause;
}

unsigned long qelLikelihood::getItemCount() const {
  if (theModel == NULL) return indCounter;
  return isAggregate ? aggObsCounter : obsCounter;
}

qelReal qelLikelihood::evaluate(qelVariables* beta, const qelReal* mu,
                                const qelVariables* modelParameters,
                                const qelVariables* scales,
                                qelBoolean* success, qelVariables* grad,
                                qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return 0.0;
  }
  if (beta == NULL || modelParameters == NULL || scales == NULL) {
    err = nullPointer("qelVariables");
    return 0.0;
  }
  if (mu == NULL) {
    err = nullPointer("qelReal");
    return 0.0;
  }
  const std::vector<qelBoolean> none;
  *success = qelTRUE;
  const qelReal L = evaluateLog(beta, mu, modelParameters, scales, qelTRUE,
                                none, none, qelFALSE, none, NULL, NULL, NULL,
                                NULL, NULL, success, grad, qelFALSE, NULL,
                                NULL, NULL, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (!*success) return 0.0;
  if (L > 0.0) {
    err = new qelErrMiscError("Value should be negative");
    WARNING(err->describe());
    return 0.0;
  }
  return std::exp(L);
}

void qelLikelihood::keepForDerivatives(bool keep) {
  if (theModel != NULL && theModel->getUtility() != NULL) {
    theModel->getUtility()->keepForDerivatives(keep);
  }
  if (thePanelModel != NULL && thePanelModel->getUtility() != NULL) {
    thePanelModel->getUtility()->keepForDerivatives(keep);
  }
}

qelReal qelLikelihood::evaluateLog(
    qelVariables* beta, const qelReal* mu,
    const qelVariables* modelParameters, const qelVariables* scales,
    qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    const std::vector<qelBoolean>& compScale, qelVariables* betaDeriv,
    qelVariables* paramDeriv, qelReal* muDeriv,
    qelSecondDerivatives* secondDeriv, qelVariables* scaleDeriv,
    qelBoolean* success, qelVariables* grad, qelBoolean computeBHHH,
    std::vector<qelVariables>* bhhh, std::vector<qelVariables>* robustBhhh,
    trHessian* trueHessian, qelError*& err) {
  // The specification's parts of the request are filled in once the
  // arguments hold.
  Request r{beta,       mu,        modelParameters, scales,
            noDerivative, &compBeta, &compParam,    computeMu,
            &compScale, betaDeriv, paramDeriv,      muDeriv,
            secondDeriv, scaleDeriv, success,       grad,
            computeBHHH, bhhh,     robustBhhh,
            qelFALSE,   NULL,      NULL};
  if (!argumentsHold(r, trueHessian, err)) return 0.0;
  qelModelSpec* spec = qelModelSpec::the();
  r.discrete = spec->containsDiscreteParameters();
  r.spec = spec;
  r.env = qelValueVariables::the();
  logLikelihood = 0.0;
  failedRowId = qelBadId;
  errorRowId = qelBadId;
  failureCause.clear();
  prepareScaleIndices(scales->size());
  // A value pass of one latent class of the only discrete parameter is
  // the model's own pass at the class's mass point; the slot is put back
  // whatever way the pass ends.
  struct KeptClassScope {
    qelVariables* beta;
    std::pair<unsigned long, qelReal> saved{qelBadId, 0.0};
    ~KeptClassScope() {
      if (saved.first != qelBadId) (*beta)[saved.first] = saved.second;
    }
  } keptClass{beta};
  if (r.discrete && noDerivative && theDiscreteProba &&
      theDiscreteProba->writeKeptClass(beta, &keptClass.saved)) {
    r.discrete = qelFALSE;
  }

  if (!noDerivative &&
      !gather.begin(spec, grad, computeBHHH, bhhh, robustBhhh, betaDeriv,
                    paramDeriv, muDeriv, err)) {
    return 0.0;
  }
  // Whatever way the pass ends, the BHHH sums reach the caller's matrices,
  // the model forgets the sizes of the terms, and its utility keeps again
  // what the derivatives of a draw read.
  struct GatherScope {
    qelLikelihood& likelihood;
    qelGradientGather& gather;
    qelProbaModel* model;
    qelProbaPanelModel* panel;
    qelDiscreteParameterProba* mixture;
    ~GatherScope() {
      gather.end();
      if (model != NULL) model->setTermSizes(NULL);
      if (panel != NULL) panel->setTermSizes(NULL);
      if (mixture != NULL) mixture->setTermSizes(NULL);
      likelihood.keepForDerivatives(true);
    }
  } gatherScope{*this, gather, theModel, thePanelModel,
                theDiscreteProba.get()};
  qelProbaMnlModel* bounding = chooseTermSizes(r);
  // The draws of a value pass keep nothing for the derivatives.
  keepForDerivatives(!noDerivative);

  walkSample(bounding, r, err);
  if (err != NULL) return 0.0;
  if (failedRowId != qelBadId || !failureCause.empty()) {
    return logLikelihood;
  }

  // The analytic Hessian is copied once, from the table that the items
  // summed.
  if (!noDerivative && secondDeriv != NULL) {
    spec->copySecondDerivatives(secondDeriv, trueHessian, err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
  }
  return logLikelihood;
}

// The arguments that every evaluation needs, checked before it touches
// anything.
bool qelLikelihood::argumentsHold(const Request& r,
                                  const trHessian* trueHessian,
                                  qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (r.success == NULL) {
    err = nullPointer("qelBoolean");
    return false;
  }
  if (!r.noDerivative && r.computeMu && r.muDeriv == NULL) {
    err = nullPointer("qelReal");
    return false;
  }
  if (!r.noDerivative &&
      (r.betaDeriv == NULL || r.paramDeriv == NULL || r.scaleDeriv == NULL)) {
    err = nullPointer("qelVariables");
    return false;
  }
  if (r.beta == NULL || r.modelParameters == NULL || r.scales == NULL) {
    err = nullPointer("qelVariables");
    return false;
  }
  if (r.mu == NULL) {
    err = nullPointer("qelReal");
    return false;
  }
  if (theSample == NULL) {
    err = nullPointer("qelSample");
    return false;
  }
  if (theModel == NULL && thePanelModel == NULL) {
    err = nullPointer("qelProbaModel");
    return false;
  }
  qelModelSpec* spec = qelModelSpec::the();
  if (r.beta->size() != spec->getNbrTotalBeta()) {
    std::ostringstream str;
    str << "There are " << r.beta->size() << " instead of "
        << spec->getNbrTotalBeta();
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  // The pass indexes the scale flags and outputs by the checked group
  // index: they must cover every scale.
  if (!r.noDerivative && (r.compScale->size() < r.scales->size() ||
                          r.scaleDeriv->size() < r.scales->size())) {
    err = new qelErrMiscError(
        "The scale derivative flags and outputs must cover every scale");
    WARNING(err->describe());
    return false;
  }
  if ((r.secondDeriv == NULL) != (trueHessian == NULL)) {
    err = new qelErrMiscError(
        "Second derivatives and the analytic Hessian go together");
    WARNING(err->describe());
    return false;
  }
  return true;
}

// The one walk of the evaluation over the sample's items.
void qelLikelihood::walkSample(qelProbaMnlModel* bounding, Request& r,
                               qelError*& err) {
  if (theModel == NULL) {
    indCounter = 0;
    if (!theIndIterator) theIndIterator = theSample->createIndIterator();
    if (!theIndIterator) {
      err = nullPointer(" qelIterator<qelIndividualData*>*");
      return;
    }
    walkItems(theIndIterator.get(), INDIVIDUAL, r, err);
  } else if (isAggregate) {
    aggObsCounter = 0;
    obsCounter = 0;
    if (!theAggObsIterator) {
      err = nullPointer(" qelIterator<qelAggObservationData*>*");
      return;
    }
    walkItems(theAggObsIterator.get(), AGGREGATE, r, err);
  } else {
    obsCounter = 0;
    if (!theObsIterator) theObsIterator = theSample->createObsIterator();
    if (!theObsIterator) {
      err = nullPointer(" qelIterator<qelObservationData*>*");
      return;
    }
    beginLinearObservations(&bounding, r);
    const bool classes = r.discrete && theDiscreteProba;
    if (classes) {
      theDiscreteProba->beginPass(r.beta, r.noDerivative ? NULL : r.compBeta);
    }
    walkItems(theObsIterator.get(), OBSERVATION, r, err);
    if (classes) theDiscreteProba->endPass();
    if (r.linear != NULL) r.linear->endLinearPass();
    if (bounding != NULL) boundFactorTerms(*bounding, r);
  }
}

void qelLikelihood::prepareScaleIndices(unsigned long nbrScales) {
  scaleIndexById.assign(nbrScales, qelBadId);
  scaleKnown.assign(nbrScales, qelFALSE);
  qelIterator<qelBetaLikeParameter>* it =
      qelModelSpec::the()->createScaleIterator();
  if (it == NULL) return;
  for (it->first(); !it->isDone(); it->next()) {
    const qelBetaLikeParameter p = it->currentItem();
    if (p.id >= nbrScales) continue;
    scaleKnown[p.id] = qelTRUE;
    scaleIndexById[p.id] = p.isFixed ? qelBadId : p.index;
  }
}

template <class Item, bool KeepTerms>
qelReal qelLikelihood::walk(qelIterator<Item*>* it, ItemKind kind,
                            Request& r, qelError*& err) {
  const char* const itemText =
      (kind == OBSERVATION)  ? "*** Error for observation "
      : (kind == AGGREGATE) ? "*** Error for aggreg. observation "
                             : "*** Error for individual ";
  unsigned long lastRowId = qelBadId;
  // The total is summed with a running compensation (Neumaier): over
  // millions of items the rounding of a plain sum reaches the size of the
  // change between two close trial points, and the optimiser's ratio test
  // would then read noise near the maximum.
  qelReal compensation = 0.0;
  for (it->first(); !it->isDone(); it->next()) {
    Item* item = it->currentItem();
    unsigned long* counter = &obsCounter;
    if constexpr (std::is_same<Item, qelObservationData>::value) {
      ++obsCounter;
      currentObservation = item;
      if (item == NULL) {
        err = nullPointer("qelObservationData");
        return 0.0;
      }
    } else if constexpr (std::is_same<Item,
                                      qelAggregateObservationData>::value) {
      ++aggObsCounter;
      counter = &aggObsCounter;
      currentAggObservation = item;
      if (item == NULL) {
        err = nullPointer("qelAggregateObservationData");
        return 0.0;
      }
      obsCounter += item->getSize();
    } else {
      ++indCounter;
      counter = &indCounter;
      currentIndividual = item;
      if (item == NULL) {
        err = nullPointer("qelIndividualData");
        return 0.0;
      }
    }
    if (addsNothing(item)) continue;
    lastRowId = rowIdOf(item);

    // The group of the previous item, without its scale's derivative, needs
    // nothing more: the usual case of a sample in one group.
    qelReal* scaleSlot = NULL;
    const unsigned long group = groupOf(item);
    if ((group != r.preparedGroup || computeScaleDerivative) &&
        !prepareGroup(group, r, &scaleSlot, err)) {
      WARNING(itemText << *counter);
      WARNING(err->describe());
      return 0.0;
    }

    qelBoolean itemSuccess = qelTRUE;
    if constexpr (std::is_same<Item, qelIndividualData>::value) {
      logProbaOneItem = computePanelIndividualProbability(
          item, r, scaleSlot, &itemSuccess, err);
    } else if constexpr (std::is_same<Item, qelObservationData>::value) {
      r.env->setAttributes(&item->attributes);
      if (r.linear == NULL ||
          !r.linear->evalLinearObservation(
              item, groupScale, r.computeMu, computeScaleDerivative,
              r.betaDeriv, r.muDeriv, scaleSlot, logProbaOneItem)) {
        logProbaOneItem = computeObservationProbability(
            item, NULL, r, scaleSlot, &itemSuccess, err);
      }
    } else {
      logProbaOneItem = computeObservationProbability(
          NULL, item, r, scaleSlot, &itemSuccess, err);
    }
    if (err != NULL) {
      errorRowId = lastRowId;
      WARNING((kind == INDIVIDUAL ? itemText : "*** Error for observation ")
              << (kind == INDIVIDUAL ? indCounter : obsCounter));
      WARNING(err->describe());
      return 0.0;
    }
    if (!itemSuccess || !std::isfinite(logProbaOneItem)) {
      // The trial point is rejected whatever the other items give.
      // A panel model names the row of the observation that failed.
      unsigned long failedRow = lastRowId;
      if (kind == INDIVIDUAL && !itemSuccess &&
          modelFailureRowId() != qelBadId) {
        failedRow = modelFailureRowId();
      }
      recordFailure(r.success, failedRow,
                    itemSuccess ? qelString("Log-probability not finite")
                                : modelFailureCause());
      return logLikelihood;
    }
    qelCompensatedSum::add(logLikelihood, compensation, logProbaOneItem);
    if constexpr (KeepTerms) {
      itemTermsOut->push_back(logProbaOneItem);
      if (itemWeightsOut != NULL) itemWeightsOut->push_back(weightOf(item));
      if (itemTermsLimit != 0 && itemTermsOut->size() >= itemTermsLimit) break;
    }

    if (!r.noDerivative) {
      if (!gather.add(scaleSlot, scaleIndex, weightOf(item), err)) {
        WARNING(itemText << *counter);
        WARNING(err->describe());
        return 0.0;
      }
      if (gather.nonFiniteProduct() != qelBadId) {
        unsigned long failedRow = lastRowId;
        const qelString cause =
            productFailureCause(kind, r, gather.nonFiniteProduct(), failedRow);
        recordFailure(r.success, failedRow, cause);
        return logLikelihood;
      }
    }
  }
  logLikelihood = qelCompensatedSum::total(logLikelihood, compensation);
  if (!std::isfinite(logLikelihood)) {
    std::ostringstream str;
    str << "Error in loglikelihood: " << logLikelihood;
    recordFailure(r.success, lastRowId, str.str());
  }
  return logLikelihood;
}

// A pass that fills the scores' factor has its model tell the sizes of the
// terms of each item's derivatives, which the factor keeps beside the
// scores; a logit's linear pass may bound them for the whole pass instead,
// where the factor lets it (qelScoresFactor::allowTermBounds).
qelProbaMnlModel* qelLikelihood::chooseTermSizes(const Request& r) {
  const bool factor = !r.noDerivative && gather.fillsScoresFactor();
  qelProbaMnlModel* bounding = factor ? boundingModel(r) : NULL;
  if (bounding != NULL || !factor) {
    gather.termSizes(NULL);
    return bounding;
  }
  termSizes.reset(r.beta->size(), r.modelParameters->size());
  gather.termSizes(&termSizes);
  // The mixture over the discrete parameters weighs its combinations'
  // sizes as their derivatives, and hands its model its own.
  if (r.discrete) {
    if (theDiscreteProba) theDiscreteProba->setTermSizes(&termSizes);
  } else {
    if (theModel != NULL) theModel->setTermSizes(&termSizes);
    if (thePanelModel != NULL) thePanelModel->setTermSizes(&termSizes);
  }
  return NULL;
}

// A logit whose utilities are linear in the coefficients, with no draws, is
// evaluated from flat tables, chosen here for the whole pass. A pass that
// was to bound the sizes of the scores' terms bounds them on either path,
// or, where it cannot, tells them.
void qelLikelihood::beginLinearObservations(qelProbaMnlModel** bounding,
                                            Request& r) {
  qelProbaMnlModel* mnl =
      r.discrete ? NULL : dynamic_cast<qelProbaMnlModel*>(theModel);
  if (mnl == NULL) return;
  if (mnl->beginLinearPass(r.beta, r.mu, !r.noDerivative, *r.compBeta,
                           r.secondDeriv)) {
    r.linear = mnl;
  }
  if (*bounding == NULL) return;
  // The linear pass's bounds decide most directions beyond the rounding
  // whatever their ratio to the columns; the general path's, from each
  // expression's largest values, are taken only where the factor's own
  // rounding is likely to hold beside them.
  if (r.linear != NULL ? mnl->boundTermSizes(theSample)
                       : (mnl->boundGeneralTermSizes(r.beta, theSample) &&
                          boundsLikely(*mnl, r))) {
    return;
  }
  *bounding = NULL;
  termSizes.reset(r.beta->size(), r.modelParameters->size());
  gather.termSizes(&termSizes);
  mnl->setTermSizes(&termSizes);
  if (r.linear != NULL &&
      !mnl->beginLinearPass(r.beta, r.mu, !r.noDerivative, *r.compBeta,
                            r.secondDeriv)) {
    r.linear = NULL;
  }
}

// Bounds whose rounding would reach beyond the factor's own, beside the
// columns' lengths that the factor expects, would have the sizes told in
// another pass: the pass tells them at once.
bool qelLikelihood::boundsLikely(const qelProbaMnlModel& model,
                                 const Request& r) const {
  std::vector<qelReal> byBetaId;
  if (!model.termSizeBounds(&byBetaId) || theSample == NULL) return false;
  return gather.factorBoundsLikely(byBetaId, boundsCommon(r),
                                   theSample->getTotalWeight());
}

// An item's terms along a coefficient total at most b |w s mu|: with the
// largest scale of the groups, at most b |mu| max_g |s_g| times its weight.
qelReal qelLikelihood::boundsCommon(const Request& r) {
  qelReal scale = 0.0;
  for (qelReal s : *r.scales) scale = std::max(scale, std::fabs(s));
  return std::fabs(*r.mu) * scale;
}

qelProbaMnlModel* qelLikelihood::boundingModel(const Request& r) {
  if (r.discrete || isAggregate || theModel == NULL || r.computeMu ||
      !gather.factorAllowsTermBounds()) {
    return NULL;
  }
  for (qelBoolean c : *r.compScale) {
    if (c) return NULL;
  }
  return dynamic_cast<qelProbaMnlModel*>(theModel);
}

void qelLikelihood::boundFactorTerms(const qelProbaMnlModel& model,
                                     const Request& r) {
  std::vector<qelReal> byBetaId;
  const qelReal common = boundsCommon(r);
  if (!model.termSizeBounds(&byBetaId) || !std::isfinite(common) ||
      !gather.boundFactorTerms(byBetaId, common)) {
    gather.factorTermsUnknown();
  }
}

bool qelLikelihood::prepareGroup(unsigned long group, Request& r,
                                 qelReal** scaleSlot, qelError*& err) {
  if (group != r.preparedGroup) {
    r.preparedGroup = qelBadId;
    computeScaleDerivative = qelFALSE;
    groupIndex = theSample->groupIndex(group);
    if (groupIndex >= r.scales->size()) {
      std::ostringstream str;
      str << "Attempts to access group index " << groupIndex << " out of "
          << r.scales->size();
      err = new qelErrMiscError(str.str());
      return false;
    }
    groupScale = (*r.scales)[groupIndex];
    if (!scaleKnown[groupIndex]) {
      // Rare path: the specification says why it has no such scale.
      r.spec->getScaleFromInternalId(groupIndex, err);
      if (err == NULL) {
        err = new qelErrMiscError("Scale parameter of the group not found");
      }
      return false;
    }
    scaleIndex = scaleIndexById[groupIndex];
    if (!r.noDerivative) computeScaleDerivative = (*r.compScale)[groupIndex];
    r.preparedGroup = group;
  }
  if (computeScaleDerivative) *scaleSlot = &(*r.scaleDeriv)[groupIndex];
  return true;
}

void qelLikelihood::clearItemDerivatives(Request& r,
                                         qelReal* scaleDerivative) {
  if (r.noDerivative) return;
  for (qelReal& d : *r.betaDeriv) d = 0.0;
  for (qelReal& d : *r.paramDeriv) d = 0.0;
  if (r.computeMu) *r.muDeriv = 0.0;
  if (computeScaleDerivative && scaleDerivative != NULL) {
    *scaleDerivative = 0.0;
  }
}

qelReal qelLikelihood::computeObservationProbability(
    qelObservationData* observation,
    qelAggregateObservationData* aggObservation, Request& r,
    qelReal* scaleDerivative, qelBoolean* itemSuccess, qelError*& err) {
  clearItemDerivatives(r, scaleDerivative);
  logProbaOneItem = 0.0;
  if (r.discrete) {
    if (!theDiscreteProba) {
      err = nullPointer("qelDiscreteParameteProba");
      return 0.0;
    }
    logProbaOneItem = theDiscreteProba->evalProbaLog(
        observation, aggObservation, r.beta, r.modelParameters, groupScale,
        scaleIndex, r.noDerivative, *r.compBeta, *r.compParam, r.computeMu,
        computeScaleDerivative, r.betaDeriv, r.paramDeriv, r.muDeriv,
        scaleDerivative, r.mu, r.secondDeriv, itemSuccess, r.grad,
        r.computeBHHH, r.bhhh, err);
  } else {
    logProbaOneItem = theModel->evalProbaLog(
        observation, aggObservation, r.beta, r.modelParameters, groupScale,
        scaleIndex, r.noDerivative, *r.compBeta, *r.compParam, r.computeMu,
        computeScaleDerivative, r.betaDeriv, r.paramDeriv, r.muDeriv,
        scaleDerivative, r.mu, r.secondDeriv, itemSuccess, r.grad,
        r.computeBHHH, r.bhhh, err);
  }
  if (err != NULL) {
    DEBUG_MESSAGE("Return 5 ");
    return 0.0;
  }
  return logProbaOneItem;
}

qelReal qelLikelihood::computePanelIndividualProbability(
    qelIndividualData* individual, Request& r, qelReal* scaleDerivative,
    qelBoolean* itemSuccess, qelError*& err) {
  clearItemDerivatives(r, scaleDerivative);
  logProbaOneItem = 0.0;
  if (r.discrete) {
    if (!theDiscreteProba) {
      err = nullPointer("qelDiscreteParameteProba");
      return 0.0;
    }
    logProbaOneItem = theDiscreteProba->evalPanelProba(
        individual, r.beta, r.modelParameters, groupScale, scaleIndex,
        r.noDerivative, *r.compBeta, *r.compParam, r.computeMu,
        computeScaleDerivative, r.betaDeriv, r.paramDeriv, r.muDeriv,
        scaleDerivative, r.mu, itemSuccess, r.grad, r.computeBHHH, r.bhhh,
        err);
  } else {
    logProbaOneItem = thePanelModel->evalProbaLog(
        individual, r.beta, r.modelParameters, groupScale, scaleIndex,
        r.noDerivative, *r.compBeta, *r.compParam, r.computeMu,
        computeScaleDerivative, r.betaDeriv, r.paramDeriv, r.muDeriv,
        scaleDerivative, r.mu, itemSuccess, r.grad, r.computeBHHH, r.bhhh,
        err);
  }
  if (err != NULL) return 0.0;
  return logProbaOneItem;
}

void qelLikelihood::recordFailure(qelBoolean* success, unsigned long rowId,
                                  const qelString& cause) {
  *success = qelFALSE;
  if (failedRowId == qelBadId && failureCause.empty()) {
    failedRowId = rowId;
    failureCause = cause.empty() ? qelString("Numerical failure") : cause;
  }
}

qelString qelLikelihood::productFailureCause(ItemKind kind, Request& r,
                                            unsigned long index,
                                            unsigned long& rowId) {
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter p = r.spec->getParameterFromIndex(index, &found);
  const qelString name = found ? p.name : qelString("a parameter");
  qelString cause = "Products of the derivatives with respect to " + name +
                    " (BHHH matrix) not finite";
  qelBoolean isBeta = qelFALSE;
  if (found) r.spec->getBeta(p.name, &isBeta);
  if (!isBeta || r.discrete) return cause;
  qelUtility* utility =
      theModel != NULL ? theModel->getUtility()
      : thePanelModel != NULL ? thePanelModel->getUtility()
                              : NULL;
  // The observations of the item: the value behind the failure may stand
  // in any of them.
  std::vector<qelObservationData*> observations;
  auto addMembers = [&observations](qelAggregateObservationData& a) {
    for (qelObservationData& m : a.theMembers) observations.push_back(&m);
  };
  if (kind == OBSERVATION) {
    observations.push_back(currentObservation);
  } else if (kind == AGGREGATE) {
    addMembers(*currentAggObservation);
  } else {
    for (qelObservationData& o : currentIndividual->theObservations) {
      observations.push_back(&o);
    }
    for (qelAggregateObservationData& a :
         currentIndividual->theAggregateObservations) {
      addMembers(a);
    }
  }
  qelString text;
  qelReal largest = 0.0;
  for (qelObservationData* o : observations) {
    qelReal magnitude = 0.0;
    const qelString t = qelProbaModel::largestUtilityDerivativeText(
        utility, o, r.beta, p.id, name, &magnitude);
    if (t.empty() || (!text.empty() && magnitude <= largest)) continue;
    text = t;
    largest = magnitude;
    rowId = o->id;
    if (std::isnan(magnitude)) break;
  }
  return cause + text;
}

qelString qelLikelihood::modelFailureCause() const {
  if (theDiscreteProba && qelModelSpec::the()->containsDiscreteParameters()) {
    return theDiscreteProba->getFailureCause();
  }
  if (theModel == NULL) {
    return thePanelModel != NULL ? thePanelModel->getFailureCause()
                                 : qelString();
  }
  return theModel->getFailureCause();
}

unsigned long qelLikelihood::modelFailureRowId() const {
  if (theDiscreteProba && qelModelSpec::the()->containsDiscreteParameters()) {
    return theDiscreteProba->getFailureRowId();
  }
  return thePanelModel != NULL ? thePanelModel->getFailureRowId() : qelBadId;
}

// ---------------------------------------------------------------------
// Model name and the equal-shares model.

qelString qelLikelihood::getModelName(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  if (theModel != NULL) return theModel->getModelName(err);
  if (thePanelModel != NULL) return thePanelModel->getModelName(err);
  err = nullPointer("qelProbaModel");
  return qelString();
}

namespace {

// The number of equally likely outcomes of an observation.
qelReal outcomeCount(const qelObservationData& o, qelBoolean ordinal,
                     unsigned long intervals) {
  if (ordinal) return qelReal(intervals);
  qelReal count = 0.0;
  for (qelBoolean a : o.availability) {
    if (a) count += 1.0;
  }
  return count;
}

}  // namespace

qelReal qelLikelihood::getTrivialModelLikelihood(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (theSample == NULL) {
    err = nullPointer("qelSample");
    return 0.0;
  }
  qelModelSpec* spec = qelModelSpec::the();
  const qelBoolean ordinal = spec->isOL();
  const unsigned long intervals =
      ordinal ? spec->getOrdinalLogitNumberOfIntervals() : 0;
  // Summed as the likelihood sums its items.
  qelCompensatedSum sum;
  unsigned long observations = 0;
  if (isAggregate) {
    std::unique_ptr<qelIterator<qelAggregateObservationData*> > it =
        theSample->createAggObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      // As in the likelihood, w ln sum_m a_m P_m with the equal shares
      // P_m = 1 / J_m; members of weight 0 are left out.
      const qelAggregateObservationData* a = it->currentItem();
      observations += a->getSize();
      const qelReal w = a->getWeight();
      if (w == 0.0) continue;
      qelReal inner = 0.0;
      for (const qelObservationData& m : a->theMembers) {
        if (m.weight == 0.0) continue;
        inner += m.aggWeight / outcomeCount(m, ordinal, intervals);
      }
      sum.add(w * std::log(inner));
    }
  } else {
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        theSample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelObservationData* o = it->currentItem();
      sum.add(o->weight *
              std::log(1.0 / outcomeCount(*o, ordinal, intervals)));
      ++observations;
    }
  }
  const qelReal total = sum.total();
  if (observations == 0) {
    err = new qelErrMiscError(
        "The equal-shares log-likelihood of a sample without observations");
    WARNING(err->describe());
    return 0.0;
  }
  if (!std::isfinite(total)) {
    err = new qelErrMiscError(
        "An observation has no available alternative");
    WARNING(err->describe());
    return 0.0;
  }
  return total;
}
