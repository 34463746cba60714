// The frame of the panel probability models: the log-probability of one
// individual over its draws, items and aggregate members, in the log
// domain, with its derivatives.

#include "qelProbaPanelModel.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "qelAggregateObservationData.h"
#include "qelDisplay.h"
#include "qelDrawLayout.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelIndividualData.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"
#include "qelValueVariables.h"

namespace {

// The logarithm of a probability of 0. It also starts each running maximum, since any finite log
// contribution exceeds it, and its negation is the +infinity that logProbaPerObs rejects.
const qelReal minusInfinity = -std::numeric_limits<qelReal>::infinity();

// The error is allocated with new and its description goes to WARNING at creation. The caller
// places the pointer in err and does not delete it, except where takeBackError turns a numerical
// error into a recorded failure.
qelError* miscError(const qelString& text) {
  qelError* e = new qelErrMiscError(text);
  WARNING(e->describe());
  return e;
}

qelError* nullPointer(const qelString& type) {
  qelError* e = new qelErrNullPointer(type);
  WARNING(e->describe());
  return e;
}

// v *= factor, every entry (entries that are not flagged hold 0).
void scaleAll(qelVariables& v, qelReal factor) {
  // The factors passed here are e^(old maximum - new maximum), hence between 0 and 1. At the first
  // contribution the old maximum is -infinity, so the factor is 0 and multiplies sums that are
  // still 0.
  for (qelReal& x : v) x *= factor;
}

// sum += c * v over the entries both hold (a generating function sizes
// its parameter outputs to its own parameter count).
void addTimes(qelVariables& sum, qelReal c, const qelVariables& v) {
  // Stopping at the shorter vector leaves the tail of sum unchanged and never reads past v.
  const std::size_t n = qelMin(sum.size(), v.size());
  for (std::size_t k = 0; k < n; ++k) sum[k] += c * v[k];
}

// Row id of the individual's first observation (or first member).
unsigned long firstRowId(const qelIndividualData* individual) {
  // Names a row for failures that belong to a whole individual or draw rather than to one
  // observation. Without any row the answer is qelBadId.
  if (!individual->theObservations.empty()) {
    return individual->theObservations.front().id;
  }
  // An aggregate without members has no row to give, so the search goes on to the next one.
  for (const qelAggregateObservationData& a :
       individual->theAggregateObservations) {
    if (!a.theMembers.empty()) return a.theMembers.front().id;
  }
  return qelBadId;
}

}  // namespace

// The aggregate flag and the SNP coefficient ids are read from the model specification here and
// kept, so a later change of the specification does not reach this object. The observation model
// starts as NULL; until setObservationModel is called, checkArguments refuses every evaluation.
qelProbaPanelModel::qelProbaPanelModel(qelUtility* u)
    : utility(u), observationModel(NULL),
      isAggregateObserved(qelModelSpec::the()->isAggregateObserved()),
      idOfSnpBetaParameters(qelModelSpec::the()->getIdOfSnpBetaParameters()),
      nbrBeta(0), nbrParam(0), muDrawDerivative(0.0),
      scaleDrawDerivative(0.0), muLogDerivative(0.0),
      scaleLogDerivative(0.0), muMemberDerivative(0.0),
      scaleMemberDerivative(0.0), muAggDerivative(0.0),
      scaleAggDerivative(0.0), muObsDerivative(0.0),
      scaleObsDerivative(0.0), failureRowId(qelBadId) {}

// The work areas are members held by value: freed once, here.
qelProbaPanelModel::~qelProbaPanelModel() {}

qelString qelProbaPanelModel::getInfo() { return "No information available"; }

// The utility is shared with the observation model, and both must see the same one. It is
// forwarded to a model that is already set; setObservationModel does not pass it on, so the order
// of the two calls matters.
void qelProbaPanelModel::setUtility(qelUtility* u) {
  utility = u;
  if (observationModel != NULL) observationModel->setUtility(u);
}

qelUtility* qelProbaPanelModel::getUtility() { return utility; }

// The pointer is borrowed: the destructor does not delete the model, which must outlive the
// evaluations made here.
void qelProbaPanelModel::setObservationModel(qelProbaModel* model) {
  observationModel = model;
}

// The three parts of the failure record are meaningful after an evaluation has set its success
// flag to false. The evaluation methods do not reset them, so an old cause stays readable until
// clearFailureCause or the next failure.
const qelString& qelProbaPanelModel::getFailureCause() const {
  return failureCause;
}

unsigned long qelProbaPanelModel::getFailureRowId() const {
  return failureRowId;
}

const qelFailedUtility& qelProbaPanelModel::getFailedUtility() const {
  return failedUtility;
}

// The cause, the row and the utility are reset together, so that none of them describes an earlier
// failure.
void qelProbaPanelModel::clearFailureCause() {
  failureCause.clear();
  failureRowId = qelBadId;
  failedUtility = qelFailedUtility();
}

// The common route for numerical failures, which lower the success flag and leave err as it is,
// unlike misuse or inconsistent data, which set err. A later failure overwrites an earlier one.
// The parameter utility hides the member of that name inside this method.
void qelProbaPanelModel::recordFailure(qelBoolean* success,
                                       const qelString& cause,
                                       unsigned long rowId,
                                       const qelFailedUtility& utility) {
  if (success != NULL) *success = qelFALSE;
  failureCause = cause;
  failureRowId = rowId;
  failedUtility = utility;
}

// Takes the explanation held by the observation model and adds the row, which this class knows
// from its walk.
void qelProbaPanelModel::recordObservationFailure(qelBoolean* success,
                                                  unsigned long rowId) {
  recordFailure(success, observationModel->getFailureCause(), rowId,
                observationModel->getFailedUtility());
}

// Sorts the errors raised by the observation model. A qelErrNumerical becomes a recorded failure
// and err returns to NULL, so the caller sees success false without an error. Any other error
// stays in err and stops the evaluation. Callers therefore have to test both err and the success
// flag.
void qelProbaPanelModel::takeBackError(qelBoolean* success,
                                       unsigned long rowId, qelError*& err) {
  const qelErrNumerical* numerical = dynamic_cast<qelErrNumerical*>(err);
  if (numerical != NULL) {
    // The record is filled before the delete, because both the description and the failed utility
    // are read from the error object.
    recordFailure(success, err->describe(), rowId,
                  numerical->getFailedUtility());
    delete err;
    err = NULL;
    return;
  }
  WARNING(err->describe());
}

// ---------------------------------------------------------------------
// Checks and work areas.

bool qelProbaPanelModel::checkArguments(
    qelVariables* beta, const qelVariables* x, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelError*& err) {
  // An error pending from an earlier call stays in place: the evaluation is refused rather than
  // overwriting the pointer.
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (success == NULL) {
    err = nullPointer("qelBoolean");
    return false;
  }
  // One branch serves both pointers; the observation model is named first when both are missing.
  if (observationModel == NULL || utility == NULL) {
    err = nullPointer(observationModel == NULL ? "qelProbaModel"
                                               : "qelUtility");
    return false;
  }
  if (beta == NULL || x == NULL) {
    err = nullPointer("qelVariables");
    return false;
  }
  if (mu == NULL) {
    err = nullPointer("qelReal");
    return false;
  }
  // Without derivatives the output pointers and the flags are not examined, so they may be NULL or
  // empty. nbrBeta and nbrParam then keep their former values, which is harmless since prepare
  // runs for derivative requests.
  if (noDerivative) return true;
  if (betaDeriv == NULL || paramDeriv == NULL) {
    err = nullPointer("qelVariables");
    return false;
  }
  // A derivative pointer for mu or the scale is needed when that derivative is asked for;
  // otherwise it may be NULL.
  if ((computeMu && muDeriv == NULL) || (computeScale && scaleDeriv == NULL)) {
    err = nullPointer("qelReal");
    return false;
  }
  // Flags and outputs may be longer than the parameters but not shorter, as the loops index them
  // by parameter. With 5 betas, 4 flags are an error and 6 are accepted.
  if (compBeta.size() < beta->size() || betaDeriv->size() < beta->size() ||
      compParam.size() < x->size() || paramDeriv->size() < x->size()) {
    std::ostringstream str;
    str << "Derivatives requested with " << compBeta.size() << " flags and "
        << betaDeriv->size() << " outputs for " << beta->size()
        << " betas, and " << compParam.size() << " flags and "
        << paramDeriv->size() << " outputs for " << x->size()
        << " model parameters";
    err = miscError(str.str());
    return false;
  }
  // These sizes drive prepare, so this check must come before any work area is used. The parameter
  // count follows the output vector, which may be longer than x.
  nbrBeta = beta->size();
  nbrParam = paramDeriv->size();
  return true;
}

// Verifies before the loop over the draws what that loop indexes without further checks: the draws
// of each observation, the SNP ids and the SNP values. individualTerm calls it; the entries for a
// single draw do not.
bool qelProbaPanelModel::checkDraws(const qelIndividualData* individual,
                                    unsigned long R, qelBoolean snp,
                                    const qelVariables* beta,
                                    qelError*& err) {
  if (R == 0) {
    err = miscError(
        "A model with random coefficients needs a positive number of draws");
    return false;
  }
  // Without random coefficients nothing reads a draw.
  if (qelModelSpec::the()->isMixedLogit()) {
    // Applies one rule to plain observations and aggregate members alike. Holding more than R
    // draws is accepted, and an observation without a layout counts as holding 0. The error goes
    // out through the captured err.
    auto holds = [&](const qelObservationData& o) {
      const unsigned long held =
          o.drawLayout ? o.drawLayout->getNumberOfDraws() : 0;
      if (held >= R) return true;
      std::ostringstream str;
      str << "Observation " << o.id << " holds " << held
          << " draws instead of " << R;
      err = miscError(str.str());
      return false;
    };
    for (const qelObservationData& o : individual->theObservations) {
      if (!holds(o)) return false;
    }
    for (const qelAggregateObservationData& a :
         individual->theAggregateObservations) {
      for (const qelObservationData& o : a.theMembers) {
        if (!holds(o)) return false;
      }
    }
  }
  if (!snp) return true;
  // individualTerm uses these ids directly as indices into beta and compBeta. With 10 betas, the
  // id 10 is already outside.
  for (unsigned long id : idOfSnpBetaParameters) {
    if (id >= beta->size()) {
      err = miscError("SNP coefficient outside the beta vector");
      return false;
    }
  }
  // The SNP values of an individual are those of its first observation.
  const qelObservationData* first = NULL;
  if (!individual->theObservations.empty()) {
    first = &individual->theObservations.front();
  } else if (!individual->theAggregateObservations.empty() &&
             !individual->theAggregateObservations.front().theMembers.empty()) {
    first = &individual->theAggregateObservations.front().theMembers.front();
  }
  if (first == NULL) return true;  // no item: no draw is evaluated
  const std::size_t K = idOfSnpBetaParameters.size();
  // The values needed are counted with the number of terms in the layout, which may exceed K. With
  // 100 draws and a layout of 3 terms, 300 values are required even if 2 coefficients are used.
  if (!first->drawLayout || first->drawLayout->getNbrSnpTerms() < K ||
      first->unifDrawsForSnpPolynomial.size() <
          R * first->drawLayout->getNbrSnpTerms()) {
    std::ostringstream str;
    str << "Observation " << first->id << " holds "
        << first->unifDrawsForSnpPolynomial.size()
        << " SNP values instead of " << R * K;
    err = miscError(str.str());
    return false;
  }
  return true;
}

// Asks the observation model whether it can treat all the observations of a draw in one call. A
// false answer is not an error: logProbaPerDraw then walks the observations one by one.
// Individuals without observations are excluded, which also guarantees that the element read there
// after the joint call exists.
bool qelProbaPanelModel::prepareObservations(qelIndividualData* individual,
                                             unsigned long R,
                                             const Request& r) {
  if (isAggregateObserved || individual->theObservations.empty()) {
    return false;
  }
  qelModelSpec* spec = qelModelSpec::the();
  const std::size_t nbrAttributes = spec->getNbrAttributeSlots();
  const std::size_t nbrAlternatives = spec->getNbrAlternatives();
  for (const qelObservationData& o : individual->theObservations) {
    // An observation of unexpected size turns down the joint route instead of raising an error
    // here. The walk one by one then meets the same observation and logProbaPerObs reports the
    // mismatch.
    if (o.attributes.size() != nbrAttributes ||
        o.availability.size() != nbrAlternatives) {
      return false;
    }
  }
  return observationModel->prepareObservations(
             individual->theObservations.data(),
             individual->theObservations.size(), r.beta, R,
             r.derivatives ? qelTRUE : qelFALSE) != qelFALSE;
}

// Sets one group of accumulators to 0, since everything that follows adds to them. The sizes come
// from checkArguments, which must have accepted a derivative request first. Vectors that already
// have the right size are cleared in place.
void qelProbaPanelModel::prepare(qelVariables& betaWork,
                                 qelVariables& paramWork, qelReal& muWork,
                                 qelReal& scaleWork) {
  if (betaWork.size() != nbrBeta) {
    betaWork.assign(nbrBeta, 0.0);
  } else {
    for (qelReal& v : betaWork) v = 0.0;
  }
  if (paramWork.size() != nbrParam) {
    paramWork.assign(nbrParam, 0.0);
  } else {
    for (qelReal& v : paramWork) v = 0.0;
  }
  muWork = 0.0;
  scaleWork = 0.0;
}

// Adds factor times the accumulated derivatives to the outputs, without overwriting what they
// hold, so contributions can pile up over successive calls. Outputs that are not flagged stay
// untouched. The factor is 1 / sum or w / sum to normalise a weighted sum, or P to pass from the
// derivative of ln P to that of P.
void qelProbaPanelModel::addScaled(qelReal factor,
                                   const qelVariables& betaWork,
                                   const qelVariables& paramWork,
                                   qelReal muWork, qelReal scaleWork,
                                   const Request& r, qelVariables* betaDeriv,
                                   qelVariables* paramDeriv, qelReal* muDeriv,
                                   qelReal* scaleDeriv) const {
  const std::vector<qelBoolean>& cb = *r.compBeta;
  const std::vector<qelBoolean>& cp = *r.compParam;
  const std::size_t nb = qelMin(betaWork.size(), betaDeriv->size());
  for (std::size_t k = 0; k < nb; ++k) {
    if (cb[k]) (*betaDeriv)[k] += factor * betaWork[k];
  }
  // Three sizes meet here because the parameter work area follows the output vector, which may be
  // longer than the list of flags.
  const std::size_t np =
      qelMin(qelMin(paramWork.size(), paramDeriv->size()), cp.size());
  for (std::size_t k = 0; k < np; ++k) {
    if (cp[k]) (*paramDeriv)[k] += factor * paramWork[k];
  }
  if (r.computeMu && muDeriv != NULL) *muDeriv += factor * muWork;
  if (r.computeScale && scaleDeriv != NULL) *scaleDeriv += factor * scaleWork;
}

// Must run before addScaled on the caller's outputs: a value found to be infinite halfway through
// would leave them partly updated. The products are tested rather than the factors, since two
// finite numbers can have an infinite product. Entries that are not flagged are ignored, as
// addScaled ignores them.
bool qelProbaPanelModel::finiteScaled(qelReal factor,
                                      const qelVariables& betaWork,
                                      const qelVariables& paramWork,
                                      qelReal muWork, qelReal scaleWork,
                                      const Request& r) const {
  const std::vector<qelBoolean>& cb = *r.compBeta;
  const std::vector<qelBoolean>& cp = *r.compParam;
  for (std::size_t k = 0; k < betaWork.size(); ++k) {
    if (cb[k] && !std::isfinite(factor * betaWork[k])) return false;
  }
  const std::size_t np = qelMin(paramWork.size(), cp.size());
  for (std::size_t k = 0; k < np; ++k) {
    if (cp[k] && !std::isfinite(factor * paramWork[k])) return false;
  }
  if (r.computeMu && !std::isfinite(factor * muWork)) return false;
  if (r.computeScale && !std::isfinite(factor * scaleWork)) return false;
  return true;
}

// ---------------------------------------------------------------------
// The log-domain walk: observation, aggregate, draw.

template <bool Sizes>
qelReal qelProbaPanelModel::logProbaPerObs(qelObservationData* observation,
                                           unsigned long drawNumber,
                                           const Request& r,
                                           const LogDerivatives& out,
                                           bool& ok, qelBoolean* success,
                                           qelError*& err) {
  // Starts as a failure so that each early return below reports one; the flag is raised at the
  // very end.
  ok = false;
  qelValueVariables* env = qelValueVariables::the();
  // The attributes and the draw are published in the shared qelValueVariables instance before the
  // observation model is called, and again for each observation, so that no evaluation sees those
  // of the previous one.
  env->setAttributes(&observation->attributes);
  // An observation that holds fewer draws publishes none.
  const bool holds = observation->drawLayout &&
                     observation->drawLayout->getNumberOfDraws() >= drawNumber;
  // Draws are numbered from 1, so draw d requires at least d draws. With 200 draws held, number
  // 200 is published and number 201 gives NULL. A model without random coefficients may pass here
  // with no layout at all.
  env->setCurrentDraw(holds ? observation : NULL, drawNumber);

  qelModelSpec* spec = qelModelSpec::the();
  // Size mismatches are errors in the data and go to err, unlike the numerical failures further
  // down.
  if (observation->attributes.size() != spec->getNbrAttributeSlots()) {
    err = miscError("Incompatible nbr of characteristics");
    return 0.0;
  }
  if (observation->availability.size() != spec->getNbrAlternatives()) {
    err = miscError("Incompatible nbr of availabilities");
    return 0.0;
  }
  qelBoolean drawSuccess = qelTRUE;
  // The result and its derivatives are taken as those of the log-probability. The walk hands the
  // same outputs to successive observations without clearing them, so it relies on the model
  // adding to them. The SNP factor belongs to the whole draw and is applied in individualTerm. A
  // local success flag lets a failure be recorded with the row of this observation.
  const qelReal logProba = observationModel->evalProbaPerDraw(
      qelTRUE, observation, drawNumber, r.beta, r.x, r.scale, !r.derivatives,
      *r.compBeta, *r.compParam, r.computeMu, r.computeScale, out.beta,
      out.param, out.mu, out.scale, r.mu, NULL, qelFALSE, 1.0, &drawSuccess,
      err);
  if (err != NULL) {
    takeBackError(success, observation->id, err);
    return 0.0;
  }
  if (!drawSuccess) {
    recordObservationFailure(success, observation->id);
    return 0.0;
  }
  // Sizes is a compile-time choice. out.sizes is NULL when it is false, so the test must come
  // before the dereference.
  if (Sizes &&
      !observationModel->addDrawTermSizes(
          observation, drawNumber, r.beta, *r.compBeta, qelTRUE, qelFALSE,
          1.0, r.scale, r.mu, r.computeMu, r.computeScale, *out.sizes, err)) {
    takeBackError(success, observation->id, err);
    return 0.0;
  }
  // A probability of 0 (-infinity) is a valid value; a NaN, or a
  // probability above every bound, is not.
  if (std::isnan(logProba) || logProba == -minusInfinity) {
    std::ostringstream str;
    str << "Log-probability " << logProba << " for observation "
        << observation->id;
    recordFailure(success, str.str(), observation->id);
    return 0.0;
  }
  ok = true;
  return logProba;
}

// ln sum_m a_m P_m over the members of non-zero weight (the individual's
// weight multiplies its whole term), with the largest ln a_m + ln P_m
// taken out of the sum so that members of very small probability neither
// underflow the sum to 0 nor give infinite derivatives.
template <bool Sizes>
qelReal qelProbaPanelModel::logProbaPerAggregate(
    qelAggregateObservationData* aggregate, unsigned long drawNumber,
    const Request& r, const LogDerivatives& out, bool& ok,
    qelBoolean* success, qelError*& err) {
  // Example with a = 0.3, P = 0.2, then a = 0.7, P = 0.4. The first member gives largest = ln 0.06
  // and sum = 1. The second is larger: the sum is rescaled by 0.06 / 0.28 = 0.214 and becomes
  // 1.214. The result is ln 0.28 + ln 1.214 = ln 0.34, which is 0.06 + 0.28.
  ok = false;
  if (r.derivatives) {
    prepare(betaAggDerivatives, paramAggDerivatives, muAggDerivative,
            scaleAggDerivative);
  }
  // The members' sizes of the terms combine as their derivatives.
  const LogDerivatives member = {&betaMemberDerivatives,
                                 &paramMemberDerivatives, &muMemberDerivative,
                                 &scaleMemberDerivative,
                                 Sizes ? &memberSizes : NULL};
  // The dimensions are those of the caller's sizes, so that the final addition matches entry by
  // entry.
  if (Sizes) aggSizes.reset(out.sizes->beta.size(), out.sizes->param.size());
  qelReal largest = minusInfinity;
  qelReal sum = 0.0;
  for (qelObservationData& m : aggregate->theMembers) {
    // A member of weight 0 is left out: the aggregate is that of its other
    // members.
    if (m.weight == 0.0) continue;
    // Each member starts from 0, because its derivatives are multiplied by its own share before
    // they join those of the aggregate.
    if (r.derivatives) {
      prepare(betaMemberDerivatives, paramMemberDerivatives,
              muMemberDerivative, scaleMemberDerivative);
    }
    if (Sizes) {
      memberSizes.reset(out.sizes->beta.size(), out.sizes->param.size());
    }
    const qelReal term =
        logProbaPerObs<Sizes>(&m, drawNumber, r, member, ok, success, err);
    if (!ok) return 0.0;
    // Lowered again, so that the return for an invalid aggregate weight below counts as a failure
    // although the member itself was evaluated.
    ok = false;
    const qelReal a = m.aggWeight;
    // This weight is tested after the evaluation, so a member with aggregate weight 0 can still
    // make the item fail, whereas a member of weight 0 is skipped without being evaluated.
    if (a == 0.0) continue;
    // Written as a negation so that a NaN weight is caught as well as a negative one.
    if (!(a > 0.0) || !std::isfinite(a)) {
      std::ostringstream str;
      str << "Aggregate weight " << a << " of observation " << m.id
          << " is not a positive number";
      err = miscError(str.str());
      return 0.0;
    }
    const qelReal logContribution = std::log(a) + term;
    // Besides adding nothing, such a member would give -infinity minus -infinity, a NaN, if no
    // finite term had been met yet.
    if (logContribution == minusInfinity) continue;
    if (logContribution > largest) {
      // Rescale what is summed so far to the new largest term.
      const qelReal rescale = std::exp(largest - logContribution);
      sum *= rescale;
      if (r.derivatives) {
        scaleAll(betaAggDerivatives, rescale);
        scaleAll(paramAggDerivatives, rescale);
        muAggDerivative *= rescale;
        scaleAggDerivative *= rescale;
      }
      if (Sizes) aggSizes.scaleBy(rescale);
      largest = logContribution;
    }
    // At most 1, and exactly 1 for the member that has just set the maximum, so the sum stays at a
    // moderate scale.
    const qelReal c = std::exp(logContribution - largest);
    sum += c;
    if (r.derivatives) {
      // The derivative of ln sum_m a_m P_m is the average of the members' log derivatives weighted
      // by a_m P_m. These weights are accumulated here up to the common factor e^largest, which
      // cancels in the division by sum.
      addTimes(betaAggDerivatives, c, betaMemberDerivatives);
      addTimes(paramAggDerivatives, c, paramMemberDerivatives);
      muAggDerivative += c * muMemberDerivative;
      scaleAggDerivative += c * scaleMemberDerivative;
    }
    if (Sizes) aggSizes.addScaled(memberSizes, c);
  }
  ok = true;
  // This is a valid outcome, with ok true: the aggregate has probability 0 and its derivatives are
  // not passed on.
  if (!(sum > 0.0)) return minusInfinity;  // no member of positive weight
  if (r.derivatives) {
    addScaled(1.0 / sum, betaAggDerivatives, paramAggDerivatives,
              muAggDerivative, scaleAggDerivative, r, out.beta, out.param,
              out.mu, out.scale);
  }
  if (Sizes) out.sizes->addScaled(aggSizes, 1.0 / sum);
  return largest + std::log(sum);
}

template <bool Sizes>
qelReal qelProbaPanelModel::logProbaPerItem(
    qelObservationData* observation, qelAggregateObservationData* aggregate,
    unsigned long drawNumber, const Request& r, const LogDerivatives& out,
    bool& ok, qelBoolean* success, qelError*& err) {
  // Exactly one of the two pointers is expected. If both are given, the observation is evaluated
  // and the aggregate ignored; if neither is, an error is set.
  if (observation != NULL) {
    return logProbaPerObs<Sizes>(observation, drawNumber, r, out, ok, success,
                                 err);
  }
  if (aggregate != NULL) {
    return logProbaPerAggregate<Sizes>(aggregate, drawNumber, r, out, ok,
                                       success, err);
  }
  ok = false;
  err = nullPointer("qelObservationData");
  return 0.0;
}

template <bool Sizes>
qelReal qelProbaPanelModel::logProbaPerDraw(qelIndividualData* individual,
                                            unsigned long drawNumber,
                                            const Request& r, bool& ok,
                                            qelBoolean* success,
                                            qelError*& err) {
  // The accumulators are cleared once per draw and not per item: the logarithm of the product over
  // the items is a sum, and so are its derivatives.
  if (r.derivatives) {
    prepare(betaLogDerivatives, paramLogDerivatives, muLogDerivative,
            scaleLogDerivative);
  }
  if (Sizes) logSizes.clear();
  const LogDerivatives out = {&betaLogDerivatives, &paramLogDerivatives,
                              &muLogDerivative, &scaleLogDerivative,
                              Sizes ? &logSizes : NULL};
  ok = true;
  if (r.prepared) {
    // One call for all the observations of the draw.
    qelBoolean drawSuccess = qelTRUE;
    // Stays 0 unless the model reports another index. The row is looked up even after a successful
    // call, which requires at least one observation; prepareObservations ensures it.
    std::size_t failed = 0;
    const qelReal L = observationModel->sumOfLogProbaAtDraw(
        drawNumber, r.beta, r.scale, r.mu, r.derivatives, r.computeMu,
        r.computeScale, out.beta, out.mu, out.scale, failed, &drawSuccess,
        err);
    const unsigned long rowId = individual->theObservations[failed].id;
    if (err != NULL) {
      ok = false;
      takeBackError(success, rowId, err);
      return 0.0;
    }
    if (!drawSuccess) {
      ok = false;
      recordObservationFailure(success, rowId);
      return 0.0;
    }
    if (Sizes) {
      // Comes after the sum for the same draw has succeeded, so no sizes are added for a draw that
      // failed.
      observationModel->addPreparedDrawTermSizes(
          drawNumber, r.scale, r.mu, r.computeMu, r.computeScale, logSizes);
    }
    return L;
  }
  qelReal L = 0.0;
  // A product of 0 ends the walk: the draw adds nothing.
  if (isAggregateObserved) {
    // The return at -infinity leaves the derivative accumulators half filled. Callers must not
    // read them in that case: individualTerm skips the draw and evalProbaPerDraw returns before
    // using them.
    for (qelAggregateObservationData& a :
         individual->theAggregateObservations) {
      const qelReal l = logProbaPerItem<Sizes>(NULL, &a, drawNumber, r, out,
                                               ok, success, err);
      if (!ok) return 0.0;
      if (l == minusInfinity) return minusInfinity;
      L += l;
    }
  } else {
    for (qelObservationData& o : individual->theObservations) {
      const qelReal l = logProbaPerItem<Sizes>(&o, NULL, drawNumber, r, out,
                                               ok, success, err);
      if (!ok) return 0.0;
      if (l == minusInfinity) return minusInfinity;
      L += l;
    }
  }
  return L;
}

// ---------------------------------------------------------------------
// Entries.

qelReal qelProbaPanelModel::evalProbaLog(
    qelIndividualData* individual, qelVariables* beta, const qelVariables* x,
    qelReal scale, unsigned long, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelVariables*, qelBoolean,
    std::vector<qelVariables>*, qelError*& err) {
  // This entry returns the weighted log-probability of the individual and adds its derivatives to
  // the outputs. A return of 0.0 does not by itself mean a failure, since 0 is also the logarithm
  // of 1: the caller has to look at err and the success flag.
  if (individual == NULL) {
    err = nullPointer("qelIndividualData");
    return 0.0;
  }
  if (!checkArguments(beta, x, noDerivative, compBeta, compParam, computeMu,
                      computeScale, betaDeriv, paramDeriv, muDeriv,
                      scaleDeriv, mu, success, err)) {
    return 0.0;
  }
  // A pass that fills the scores' factor takes the steps with the sizes of
  // the terms; the others keep theirs as they are.
  if (termSizes != NULL && !noDerivative) {
    return individualTermWithSizes(individual, beta, x, scale, compBeta,
                                   compParam, computeMu, computeScale,
                                   betaDeriv, paramDeriv, muDeriv, scaleDeriv,
                                   mu, success, err);
  }
  return individualTerm<false>(individual, beta, x, scale, noDerivative,
                               compBeta, compParam, computeMu, computeScale,
                               betaDeriv, paramDeriv, muDeriv, scaleDeriv, mu,
                               success, err);
}

// Runs the same computation as the plain path with derivatives always on. It must be reached with
// termSizes set, as the instance with sizes dereferences it without a test; evalProbaLog makes
// that check.
qelReal qelProbaPanelModel::individualTermWithSizes(
    qelIndividualData* individual, qelVariables* beta, const qelVariables* x,
    qelReal scale, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelError*& err) {
  return individualTerm<true>(individual, beta, x, scale, qelFALSE, compBeta,
                              compParam, computeMu, computeScale, betaDeriv,
                              paramDeriv, muDeriv, scaleDeriv, mu, success,
                              err);
}

// With the sizes of the terms, the observation model tells those of each
// draw's derivatives, which the draws combine as they combine the
// derivatives.
template <bool Sizes>
inline qelReal qelProbaPanelModel::individualTerm(
    qelIndividualData* individual, qelVariables* beta, const qelVariables* x,
    qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  // The number of draws comes from the static setting of qelProbaModel; the unnamed unsigned long
  // argument of evalProbaLog is not read.
  const unsigned long R = qelProbaModel::drawCount();
  const qelBoolean snp = spec->applySnpTransform();
  if (!checkDraws(individual, R, snp, beta, err)) return 0.0;

  const qelReal w = individual->getWeight();
  // The request holds pointers to the arguments, so it must not outlive this call. It starts as
  // not prepared because prepareObservations itself reads it to give the answer.
  Request r = {beta,      x,           scale,        !noDerivative,
               &compBeta, &compParam, computeMu,    computeScale, mu,
               false};
  r.prepared = prepareObservations(individual, R, r);
  if (r.derivatives) {
    prepare(betaDrawDerivatives, paramDrawDerivatives, muDrawDerivative,
            scaleDrawDerivative);
  }
  if (Sizes) {
    // termSizes must have its dimensions before the evaluation, since the work areas copy them.
    // logSizes is dimensioned here once and logProbaPerDraw clears it for each draw.
    drawSizes.reset(termSizes->beta.size(), termSizes->param.size());
    logSizes.reset(termSizes->beta.size(), termSizes->param.size());
  }
  const std::size_t K = idOfSnpBetaParameters.size();
  // The denominator 1 + sum of g^2 depends on the coefficients but not on the draw, so it is
  // computed once. It is at least 1 for finite coefficients, hence no division by 0.
  qelReal snpDenominator = 1.0;
  if (snp) {
    for (std::size_t l = 0; l < K; ++l) {
      const qelReal g = (*beta)[idOfSnpBetaParameters[l]];
      snpDenominator += g * g;
    }
  }

  // sum_r F_r e^(L_r - M), M the largest L_r so far; the derivative sums
  // carry the same factor and are rescaled with it.
  qelReal largest = minusInfinity;
  qelReal sum = 0.0;
  for (unsigned long d = 1; d <= R; ++d) {
    qelReal snpPolynomial = 1.0;
    qelReal snpFactor = 1.0;
    if (snp) {
      for (std::size_t l = 0; l < K; ++l) {
        snpPolynomial +=
            individual->getUnifDrawsForSnpPolynomial(d, (unsigned short)l) *
            (*beta)[idOfSnpBetaParameters[l]];
      }
      // The factor is a square over a positive number, so it cannot be negative. With one
      // coefficient 0.5 and a value 1.2, the polynomial is 1.6 and the factor 2.56 / 1.25 = 2.048.
      snpFactor = snpPolynomial * snpPolynomial / snpDenominator;
    }
    bool ok = true;
    const qelReal L =
        logProbaPerDraw<Sizes>(individual, d, r, ok, success, err);
    // The caller's outputs are written after the loop, so a failure at any draw leaves them as
    // they were.
    if (!ok) {
      if (err != NULL) WARNING(err->describe());
      return 0.0;
    }
    // The skip also protects the rescaling: with no finite draw yet, largest - L would be NaN.
    if (L == minusInfinity) continue;  // a product of 0 adds nothing
    // The maximum is taken over L without the SNP factor. The derivative sums and their sizes must
    // be rescaled together with sum, or their ratio at the end would mix two scales.
    if (L > largest) {
      const qelReal rescale = std::exp(largest - L);
      sum *= rescale;
      if (r.derivatives) {
        scaleAll(betaDrawDerivatives, rescale);
        scaleAll(paramDrawDerivatives, rescale);
        muDrawDerivative *= rescale;
        scaleDrawDerivative *= rescale;
      }
      if (Sizes) drawSizes.scaleBy(rescale);
      largest = L;
    }
    const qelReal e = std::exp(L - largest);
    const qelReal c = snpFactor * e;
    sum += c;
    if (!r.derivatives) continue;
    // The derivative of F_r e^(L_r) through L_r is the same weight times the log derivative of the
    // draw. The part that comes through F_r is added separately below.
    addTimes(betaDrawDerivatives, c, betaLogDerivatives);
    addTimes(paramDrawDerivatives, c, paramLogDerivatives);
    muDrawDerivative += c * muLogDerivative;
    scaleDrawDerivative += c * scaleLogDerivative;
    // Sizes add up as magnitudes, so contributions of opposite signs cancel in the derivative but
    // not here.
    if (Sizes) drawSizes.addScaled(logSizes, std::fabs(c));
    if (snp) {
      for (std::size_t l = 0; l < K; ++l) {
        const unsigned long id = idOfSnpBetaParameters[l];
        if (!compBeta[id]) continue;
        // First part of the derivative of the SNP factor, through the square of the polynomial: 2
        // u p / D, times e. It uses e and not c, because c already contains the factor being
        // differentiated. With g = 0.5, u = 1.2 and e = 1 it is 2 x 1.2 x 1.6 / 1.25 = 3.072.
        const qelReal added =
            individual->getUnifDrawsForSnpPolynomial(d, (unsigned short)l) *
            2.0 * e * snpPolynomial / snpDenominator;
        betaDrawDerivatives[id] += added;
        if (Sizes) drawSizes.beta[id] += std::fabs(added);
      }
    }
  }

  // Adding largest back undoes the common scaling, and ln R turns the sum over the draws into
  // their mean.
  const qelReal result =
      w * (largest + std::log(sum) - std::log(qelReal(R)));
  // A single draw of probability 0 is acceptable, but a zero over all the draws has no finite
  // logarithm and is recorded as a failure. The negated comparison also catches a NaN sum.
  if (!(sum > 0.0) || !std::isfinite(result)) {
    std::ostringstream str;
    str << "Simulated probability of individual " << individual->id
        << " is " << (sum > 0.0 ? std::exp(largest) * sum / qelReal(R) : 0.0);
    recordFailure(success, str.str(), firstRowId(individual));
    return 0.0;
  }
  if (!r.derivatives) return result;
  if (snp) {
    for (std::size_t l = 0; l < K; ++l) {
      const unsigned long id = idOfSnpBetaParameters[l];
      if (compBeta[id]) {
        // Second part of the SNP derivative, through the denominator: -2 g F_r / D for each draw.
        // As g and D are common to all draws, it is applied once to the complete sum, so it must
        // come after the loop. Continuing the example with sum = 2.048, it is -1.6384, and the
        // total derivative is 3.072 - 1.6384 = 1.4336.
        const qelReal added = -2.0 * (*beta)[id] * sum / snpDenominator;
        betaDrawDerivatives[id] += added;
        if (Sizes) drawSizes.beta[id] += std::fabs(added);
      }
    }
  }
  // Derivative of w ln sum. Both sum and its derivatives carry e^(-largest), which cancels in the
  // ratio, and the constant ln R has no derivative.
  const qelReal factor = w / sum;
  if (!finiteScaled(factor, betaDrawDerivatives, paramDrawDerivatives,
                    muDrawDerivative, scaleDrawDerivative, r)) {
    std::ostringstream str;
    str << "Derivative not finite for individual " << individual->id;
    recordFailure(success, str.str(), firstRowId(individual));
    return 0.0;
  }
  addScaled(factor, betaDrawDerivatives, paramDrawDerivatives,
            muDrawDerivative, scaleDrawDerivative, r, betaDeriv, paramDeriv,
            muDeriv, scaleDeriv);
  // Reached after the finiteness check, so a rejected individual leaves no trace in termSizes
  // either.
  if (Sizes) termSizes->addScaled(drawSizes, std::fabs(factor));
  return result;
}

qelReal qelProbaPanelModel::evalProbaPerDraw(
    qelIndividualData* individual, unsigned long drawNumber,
    qelVariables* beta, const qelVariables* x, qelReal scale,
    qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean snpActive, qelReal snpFactor, qelBoolean* success,
    qelError*& err) {
  // Evaluates one draw and returns the probability itself, not its logarithm, without the
  // individual's weight. It uses the walk one by one, as the request stays unprepared, and shares
  // the log work areas with evalProbaLog.
  if (individual == NULL) {
    err = nullPointer("qelIndividualData");
    return 0.0;
  }
  if (!checkArguments(beta, x, noDerivative, compBeta, compParam, computeMu,
                      computeScale, betaDeriv, paramDeriv, muDeriv,
                      scaleDeriv, mu, success, err)) {
    return 0.0;
  }
  const Request r = {beta,      x,           scale,        !noDerivative,
                     &compBeta, &compParam, computeMu,    computeScale, mu,
                     false};
  bool ok = true;
  const qelReal L = logProbaPerDraw<false>(individual, drawNumber, r, ok,
                                           success, err);
  if (!ok) {
    if (err != NULL) WARNING(err->describe());
    return 0.0;
  }
  const qelReal P = std::exp(L);
  // The exponential can underflow to 0 even when L is finite. The draw then counts as one of
  // probability 0 and the outputs receive nothing.
  if (!r.derivatives || P == 0.0) return P;
  // The derivative of P is P times that of ln P, further multiplied by the SNP factor when it is
  // active. The returned P does not contain that factor.
  const qelReal factor = snpActive ? P * snpFactor : P;
  if (!finiteScaled(factor, betaLogDerivatives, paramLogDerivatives,
                    muLogDerivative, scaleLogDerivative, r)) {
    recordFailure(success, "Derivative not finite for a draw",
                  firstRowId(individual));
    return 0.0;
  }
  addScaled(factor, betaLogDerivatives, paramLogDerivatives, muLogDerivative,
            scaleLogDerivative, r, betaDeriv, paramDeriv, muDeriv,
            scaleDeriv);
  return P;
}

// Evaluates one item at one draw, either an observation or an aggregate, and returns its
// probability. It has its own accumulators, apart from the member and aggregate areas that
// logProbaPerAggregate clears and refills while it runs.
qelReal qelProbaPanelModel::evalProbaPerAggObs(
    qelObservationData* observation, qelAggregateObservationData* aggregate,
    unsigned long drawNumber, qelVariables* beta, const qelVariables* x,
    qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelError*& err) {
  if (!checkArguments(beta, x, noDerivative, compBeta, compParam, computeMu,
                      computeScale, betaDeriv, paramDeriv, muDeriv,
                      scaleDeriv, mu, success, err)) {
    return 0.0;
  }
  const Request r = {beta,      x,           scale,        !noDerivative,
                     &compBeta, &compParam, computeMu,    computeScale, mu,
                     false};
  // The walk adds to these areas, so values left from an earlier call must be cleared first.
  if (r.derivatives) {
    prepare(betaObsDerivatives, paramObsDerivatives, muObsDerivative,
            scaleObsDerivative);
  }
  const LogDerivatives out = {&betaObsDerivatives, &paramObsDerivatives,
                              &muObsDerivative, &scaleObsDerivative, NULL};
  bool ok = true;
  const qelReal l = logProbaPerItem<false>(observation, aggregate,
                                           drawNumber, r, out, ok, success,
                                           err);
  if (!ok) {
    if (err != NULL) WARNING(err->describe());
    return 0.0;
  }
  const qelReal P = std::exp(l);
  // The outputs are left alone for a probability of 0, where multiplying by P would give 0 or,
  // with an infinite log derivative, NaN.
  if (!r.derivatives || P == 0.0) return P;
  if (!finiteScaled(P, betaObsDerivatives, paramObsDerivatives,
                    muObsDerivative, scaleObsDerivative, r)) {
    // An aggregate has several rows and none is singled out, so its failure carries qelBadId.
    recordFailure(success, "Derivative not finite for an item",
                  observation != NULL ? observation->id : qelBadId);
    return 0.0;
  }
  addScaled(P, betaObsDerivatives, paramObsDerivatives, muObsDerivative,
            scaleObsDerivative, r, betaDeriv, paramDeriv, muDeriv, scaleDeriv);
  return P;
}

qelReal qelProbaPanelModel::evalProbaPerObs(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, const qelVariables* x, qelReal scale,
    qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelBoolean* success, qelError*& err) {
  // Checked here because evalProbaPerAggObs accepts a NULL observation when an aggregate is given.
  // The rest of the argument checks are made there.
  if (observation == NULL) {
    err = nullPointer("qelObservationData");
    return 0.0;
  }
  return evalProbaPerAggObs(observation, NULL, drawNumber, beta, x, scale,
                            noDerivative, compBeta, compParam, computeMu,
                            computeScale, betaDeriv, paramDeriv, muDeriv,
                            scaleDeriv, mu, success, err);
}

// ---------------------------------------------------------------------
// Generated estimator: see qelProbaPanelModelCode.cpp.

void qelProbaPanelModel::generateCppCodePerObs(std::ostream&, qelBoolean,
                                               qelError*& err, qelBoolean) {
  // Writes nothing to the stream and reports through err, so callers must test it before using the
  // generated text.
  err = miscError("Not yet implemented");
}
