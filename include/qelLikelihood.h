#ifndef qelLikelihood_h
#define qelLikelihood_h

#include <memory>
#include <ostream>
#include <vector>

#include "qelGradientGather.h"
#include "qelItemTermSizes.h"
#include "qelIterator.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelAggregateObservationData;
class qelDiscreteParameterProba;
class qelError;
class qelIndividualData;
class qelObservationData;
class qelProbaMnlModel;
class qelProbaModel;
class qelProbaPanelModel;
class qelSample;
class qelSecondDerivatives;
class trHessian;

/**
 * The sample log-likelihood of a run: the sum, over the items of the
 * sample, of each item's weighted log-probability of its observed choice,
 * with the gradient of minus that sum, its BHHH matrix and, for a simple
 * logit, its analytic Hessian on request.
 *
 * An item is an observation, an aggregate observation (when the
 * specification declares them) or a panel individual (when the likelihood
 * holds a panel model and no observation model). One loop walks the items
 * of either kind: for each it finds the scale of the item's group, asks
 * the probability model (or the mixture over discrete parameters) for the
 * term and its derivatives and hands these to the specification, which
 * gathers them by estimation-vector index.
 *
 * Numerical failures. The caller sets the success flag to true before an
 * evaluation; an item whose probability cannot be computed writes false
 * to it, adds nothing and ends the pass, and so does a total that is not
 * finite. The row id and the cause of the item that failed are kept
 * (getFailedRowId, getFailureCause) for the message at the starting point.
 * Nothing sets the flag back to true.
 *
 * Built by the run driver over its probability model (or panel model) and
 * its sample, all borrowed; the minimised function borrows the likelihood.
 * The likelihood owns the iterators it takes from the sample and the
 * mixture over discrete parameters it builds.
 */
class qelLikelihood {
 public:
  /// Empty likelihood: no model, no sample.
  qelLikelihood();
  /// The likelihood of a run over `model` (null for panel data) or
  /// `panelModel`, and `sample`. Never sets `err`.
  qelLikelihood(qelProbaModel* model, qelProbaPanelModel* panelModel,
                qelSample* sample, qelError*& err);
  ~qelLikelihood();
  qelLikelihood(const qelLikelihood&) = delete;
  qelLikelihood& operator=(const qelLikelihood&) = delete;

  void setModel(qelProbaModel* model);
  void setModel(qelProbaPanelModel* panelModel);
  void setSample(qelSample* sample);
  qelProbaModel* getModel();
  qelProbaPanelModel* getPanelModel();
  qelSample* getSample();

  /// The likelihood value exp(L) at the given values; 0 on error and
  /// after a numerical failure (flag false). A positive L is an error.
  qelReal evaluate(qelVariables* beta, const qelReal* mu,
                   const qelVariables* modelParameters,
                   const qelVariables* scales, qelBoolean* success,
                   qelVariables* grad, qelError*& err);

  /// The sample log-likelihood. Values by parameter id; with
  /// `noDerivative` false the derivative flags and work areas (by id, and
  /// by scale id for the scale ones) must be given, and the gradient, the
  /// BHHH matrix (upper triangle: the sum over the items of w g g', g the
  /// gradient of the log-probability of an item of weight w), when
  /// `robustBhhh` is given the robust BHHH matrix (the sum of
  /// w^2 g g', which the robust variance-covariance needs) and, when
  /// `secondDerivatives` and `trueHessian` are given, the analytic Hessian
  /// are accumulated into what the caller cleared. 0 on error.
  qelReal evaluateLog(
      qelVariables* beta, const qelReal* mu,
      const qelVariables* modelParameters, const qelVariables* scales,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      const std::vector<qelBoolean>& compScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv,
      qelSecondDerivatives* secondDeriv, qelVariables* scaleDeriv,
      qelBoolean* success, qelVariables* grad, qelBoolean computeBHHH,
      std::vector<qelVariables>* bhhh, std::vector<qelVariables>* robustBhhh,
      trHessian* trueHessian, qelError*& err);

  /// Asks the next evaluation with derivatives for the items' scores along
  /// `directions`, summed into `products` and `alongBoth` (see
  /// qelGradientGather::scoresAlong); null directions withdraw a request
  /// that no evaluation took. The three are borrowed until then.
  void scoresAlong(const std::vector<qelVariables>* directions,
                   std::vector<qelVariables>* products,
                   std::vector<qelVariables>* alongBoth,
                   std::vector<qelReal>* slopes = NULL) {
    gather.scoresAlong(directions, products, alongBoth, slopes);
  }
  /// Asks the next evaluation with derivatives for the factor of its
  /// items' scores (qelGradientGather::scoresFactor); null withdraws it.
  void scoresFactor(qelScoresFactor* factor) { gather.scoresFactor(factor); }
  bool fillsScoresFactor() const { return gather.fillsScoresFactor(); }
  /// The number of directions that the next evaluation with derivatives
  /// sums the scores along; 0 when none.
  unsigned long scoreDirections() const { return gather.scoreDirections(); }

  /// Asks the next passes for each item's term (its weighted
  /// log-probability) and its weight, appended to `terms` and `weights` in
  /// the order of the items (those of weight 0 are skipped, as the pass
  /// skips them); null withdraws the request. Borrowed until then.
  /// With `limit` above 0, the pass ends after that many items.
  void itemTerms(std::vector<qelReal>* terms, std::vector<qelReal>* weights,
                 unsigned long limit = 0) {
    itemTermsOut = terms;
    itemWeightsOut = weights;
    itemTermsLimit = limit;
  }
  /// The next value passes evaluate one latent class alone
  /// (qelDiscreteParameterProba::keepOneClass); false where the model has
  /// no mixture over discrete parameters.
  bool keepOneClass(unsigned long parameter, unsigned long term);

  /// The name of the model held (the observation model first).
  qelString getModelName(qelError*& err);

  /// Log-likelihood of the equal-shares model, weighted like the
  /// likelihood: every available alternative (every interval of an
  /// ordinal logit) equally likely. A sample without observations is an
  /// error.
  qelReal getTrivialModelLikelihood(qelError*& err);

  /// Data row of the item that failed in the last evaluation (its first
  /// row for an aggregate observation or an individual); qelBadId when
  /// none failed.
  unsigned long getFailedRowId() const;
  /// Cause of that failure; empty when none.
  const qelString& getFailureCause() const;
  /// Data row of the item whose evaluation set an error in the last
  /// evaluation (its first row for an aggregate observation or an
  /// individual); qelBadId when none did.
  unsigned long getErrorRowId() const;

  /// The thread functions of the generated estimator (`computeFunction`,
  /// `computeFunctionAndGradient` and, with the analytic Hessian,
  /// `computeGradientWithoutHessian`) between the likelihood's banners;
  /// the analytic Hessian is written for a simple logit with
  /// BTRExactHessian set and mu fixed. Aggregate observations and a
  /// likelihood without a model are errors.
  void generateCppCode(std::ostream& out, qelError*& err);
  /// The same, the analytic Hessian written when `exactHessian` is set (the
  /// estimator writer passes its own mode, so that the thread record and
  /// the thread functions agree).
  void generateCppCode(std::ostream& out, qelBoolean exactHessian,
                       qelError*& err);
  /// The statements of one item inside a thread function's loop: its
  /// weighted log-probability into `logProbaOneObs` and, with
  /// `withGradient`, its weighted gradient into `gradientLogOneObs`,
  /// written by the probability model (or the panel model).
  /// With `termSizes`, where the model tells them (cppTellsTermSizes), the
  /// sizes of the terms of the gradient's entries into `termSizesOneObs`.
  void generateCppCodeOneObservation(std::ostream& out,
                                     qelBoolean withGradient,
                                     qelBoolean withHessian, qelError*& err,
                                     qelBoolean termSizes = qelFALSE);
  /// Whether the item's statements tell the sizes of the terms of its
  /// gradient's entries, which the factor's pass hands to the scores'
  /// factor as the library's pass does (a logit, of observations or of
  /// panel individuals).
  qelBoolean cppTellsTermSizes() const;
  /// The declarations of the work arrays that those statements use,
  /// written once per thread function before its loop over the items
  /// (with those of the sizes of the terms when `termSizes`).
  void generateCppCodeWorkArrays(std::ostream& out, qelBoolean withGradient,
                                 qelBoolean withHessian, qelError*& err,
                                 qelBoolean termSizes = qelFALSE);

  /// Number of the item reached by the last evaluation, from 1
  /// (observations, aggregate observations or individuals).
  unsigned long getItemCount() const;

 private:
  enum ItemKind { OBSERVATION, AGGREGATE, INDIVIDUAL };

  /// Everything an evaluation hands to each item.
  struct Request;

  /// The checks of evaluateLog's arguments, in `r` and `trueHessian`: false,
  /// with `err` set (or already set on entry), where they do not hold.
  bool argumentsHold(const Request& r, const trHessian* trueHessian,
                     qelError*& err) const;
  /// The pass over the items of the sample's kind (individuals, aggregate
  /// observations or observations), with, for observations, the logit's
  /// linear pass and the mixture's pass around it and the factor's bounds
  /// from `bounding` (chooseTermSizes) after it; `err` set where the sample
  /// gives no iterator.
  void walkSample(qelProbaMnlModel* bounding, Request& r, qelError*& err);
  /// One pass over the items; with KeepTerms, each item's term and weight
  /// kept (itemTerms), which the usual passes do not pay for.
  template <class Item, bool KeepTerms>
  qelReal walk(qelIterator<Item*>* it, ItemKind kind, Request& r,
               qelError*& err);
  template <class Item>
  qelReal walkItems(qelIterator<Item*>* it, ItemKind kind, Request& r,
                    qelError*& err) {
    return itemTermsOut != NULL ? walk<Item, true>(it, kind, r, err)
                                : walk<Item, false>(it, kind, r, err);
  }
  /// The sizes of the scores' terms that a pass filling the factor takes:
  /// told by the model (set up here), or bounded by the logit returned.
  qelProbaMnlModel* chooseTermSizes(const Request& r);
  /// Tells the models' utilities whether the draws of the pass keep what
  /// the derivatives of a draw read (qelUtility::keepForDerivatives):
  /// false for a value pass, true again once a pass ends.
  void keepForDerivatives(bool keep);
  /// The logit's linear pass over the observations, where the model takes
  /// one (r.linear); `bounding` cleared where neither it nor the general
  /// path can bound the sizes, which the pass then tells.
  void beginLinearObservations(qelProbaMnlModel** bounding, Request& r);
  /// The logit whose linear pass may bound the sizes of the scores' terms
  /// for the pass that fills the factor (qelProbaMnlModel::boundTermSizes):
  /// the factor allows it, the observations are plain ones, and neither mu
  /// nor a scale is estimated; null otherwise.
  qelProbaMnlModel* boundingModel(const Request& r);
  /// The model's bounds are worth the pass (factorBoundsLikely).
  bool boundsLikely(const qelProbaMnlModel& model, const Request& r) const;
  /// |mu| times the largest scale: with an item's weight, what multiplies
  /// the model's bounds (qelProbaMnlModel::termSizeBounds).
  static qelReal boundsCommon(const Request& r);
  /// After that pass, the factor's bounds from the model's, or none.
  void boundFactorTerms(const qelProbaMnlModel& model, const Request& r);
  /// The scale of the item's group and, with derivatives, its slot.
  bool prepareGroup(unsigned long group, Request& r, qelReal** scaleSlot,
                    qelError*& err);
  /// Scale id -> estimation index (qelBadId when fixed), from the
  /// specification's scale records; called once per evaluation.
  void prepareScaleIndices(unsigned long nbrScales);

  qelReal computeObservationProbability(
      qelObservationData* observation,
      qelAggregateObservationData* aggObservation, Request& r,
      qelReal* scaleDerivative, qelBoolean* itemSuccess, qelError*& err);
  qelReal computePanelIndividualProbability(qelIndividualData* individual,
                                            Request& r,
                                            qelReal* scaleDerivative,
                                            qelBoolean* itemSuccess,
                                            qelError*& err);
  void clearItemDerivatives(Request& r, qelReal* scaleDerivative);
  /// The cause of a failure of the BHHH sums at estimation index `index`
  /// for the item under evaluation; for a beta it names the alternative
  /// behind it, in the observation of the item (of an aggregate observation
  /// or a panel individual) whose utility has the largest derivative, and
  /// `rowId` becomes that observation's row.
  qelString productFailureCause(ItemKind kind, Request& r, unsigned long index,
                                unsigned long& rowId);
  /// Records the first failure of the evaluation and writes false.
  void recordFailure(qelBoolean* success, unsigned long rowId,
                     const qelString& cause);
  qelString modelFailureCause() const;
  /// Row of the observation that the panel model (or the mixture over it)
  /// names for its last failure; qelBadId when none.
  unsigned long modelFailureRowId() const;

  qelProbaModel* theModel;
  qelProbaPanelModel* thePanelModel;
  qelSample* theSample;

  qelReal logLikelihood;
  unsigned long obsCounter;
  unsigned long aggObsCounter;
  unsigned long indCounter;
  qelObservationData* currentObservation;
  qelAggregateObservationData* currentAggObservation;
  qelIndividualData* currentIndividual;
  qelBoolean computeScaleDerivative;
  unsigned long groupIndex;
  qelReal groupScale;
  unsigned long scaleIndex;
  qelBoolean isAggregate;
  qelReal logProbaOneItem;

  /// Gathers the items' derivatives of a pass into the gradient and the
  /// BHHH matrix.
  qelGradientGather gather;
  /// The sizes of the terms of the item's derivatives, in the passes that
  /// fill the scores' factor.
  qelItemTermSizes termSizes;
  std::unique_ptr<qelDiscreteParameterProba> theDiscreteProba;
  std::unique_ptr<qelIterator<qelAggregateObservationData*> >
      theAggObsIterator;
  std::unique_ptr<qelIterator<qelObservationData*> > theObsIterator;
  std::unique_ptr<qelIterator<qelIndividualData*> > theIndIterator;

  /// Per scale id: estimation index of the scale, qelBadId when fixed.
  std::vector<unsigned long> scaleIndexById;
  /// Per scale id: false when the specification holds no such scale.
  std::vector<qelBoolean> scaleKnown;

  unsigned long failedRowId;
  unsigned long errorRowId = qelBadId;
  /// Where the items' terms and weights go (itemTerms); null: nowhere.
  std::vector<qelReal>* itemTermsOut = NULL;
  std::vector<qelReal>* itemWeightsOut = NULL;
  unsigned long itemTermsLimit = 0;
  qelString failureCause;
};

#endif
