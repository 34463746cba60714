// The frame of the observation probability models: the log-likelihood term
// of one observation or aggregate observation, averaged over the draws
// (its text for the generated estimator is in qelProbaModelCode.cpp).

#include "qelProbaModel.h"

#include <cmath>
#include <sstream>

#include "qelAggregateObservationData.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelUtility.h"
#include "qelDrawLayout.h"
#include "qelValueVariables.h"

namespace {

// A work vector of n zeros; storage is created at the first use only.
void prepare(qelVariables& work, std::size_t n) {
  // Zeroing in place keeps the vector's storage from one observation to the next; only a change of
  // size goes through assign.
  if (work.size() != n) {
    work.assign(n, 0.0);
  } else {
    qelReal* w = work.data();
    for (std::size_t k = 0; k < n; ++k) w[k] = 0.0;
  }
}


// v[k] *= factor for every flagged k.
void scaleFlagged(qelVariables& v, const std::vector<qelBoolean>& flags,
                  qelReal factor) {
  const std::size_t n = qelMin(v.size(), flags.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (flags[k]) v[k] *= factor;
  }
}

// The error is logged here and handed over: whoever receives it through err has to delete it.
qelError* miscError(const qelString& text) {
  qelError* e = new qelErrMiscError(text);
  WARNING(e->describe());
  return e;
}

}  // namespace

qelProbaModel::qelProbaModel(qelUtility* u)
    : utility(u), sumOfMuDeriv(0.0), sumOfScaleDeriv(0.0), memberMuDeriv(0.0),
      memberScaleDeriv(0.0), aggMuDeriv(0.0), aggScaleDeriv(0.0),
      idOfSnpBetaParameters(qelModelSpec::the()->getIdOfSnpBetaParameters()),
      snpDenominator(1.0), snpPolynomial(1.0), drawSnpFactor(1.0),
      drawProba(0.0), drawWeightedProba(0.0) {}

// The utility is not deleted: the constructor and setUtility keep only the pointer, so its owner
// must keep it alive while the model uses it.
qelProbaModel::~qelProbaModel() {}

qelString qelProbaModel::getInfo() { return "No information available"; }

// The base has nothing to record: it gives an empty record, and setExpRecord ignores what it is
// handed.
qelProbaModel::ExpRecord qelProbaModel::getExpRecord() const {
  return ExpRecord();
}

void qelProbaModel::setExpRecord(const ExpRecord& /*record*/) {}

void qelProbaModel::setUtility(qelUtility* u) { utility = u; }

qelUtility* qelProbaModel::getUtility() { return utility; }

const qelString& qelProbaModel::getFailureCause() const {
  return failureCause;
}

const qelFailedUtility& qelProbaModel::getFailedUtility() const {
  return failedUtility;
}

// Text and failed utility are cleared together, so that neither can outlive the failure it belongs
// to.
void qelProbaModel::clearFailureCause() {
  failureCause.clear();
  failedUtility = qelFailedUtility();
}

// Same count as the R of evalObservationOf. It can be 0 if the specification says so, which
// averageable turns into an error.
unsigned long qelProbaModel::drawCount() {
  qelModelSpec* spec = qelModelSpec::the();
  return spec->isMixedLogit() ? spec->getAlgoNumberOfDraws() : 1;
}

qelString qelProbaModel::largestUtilityDerivativeText(
    qelObservationData* observation, qelVariables* beta, unsigned long betaId,
    const qelString& betaName) {
  return largestUtilityDerivativeText(utility, observation, beta, betaId,
                                      betaName);
}

// Computes the row of derivatives of each available alternative and keeps the one largest in
// absolute value for betaId. The text is empty when no alternative could be evaluated or its id
// could not be found; in the second case *magnitude has been set all the same.
qelString qelProbaModel::largestUtilityDerivativeText(
    qelUtility* utility, qelObservationData* observation, qelVariables* beta,
    unsigned long betaId, const qelString& betaName, qelReal* magnitude) {
  if (observation == NULL || beta == NULL || utility == NULL ||
      betaId >= beta->size()) {
    return qelString();
  }
  unsigned long largest = qelBadId;
  qelReal value = 0.0;
  qelVariables row(beta->size(), 0.0);
  // The derivatives are taken at the observation's first draw, which may
  // not be the draw published last (a panel individual's last one).
  if (observation->drawLayout && observation->drawLayout->getNumberOfDraws() > 0) {
    // Draw 1 stays the published one after the return, so a caller that goes on with another draw
    // has to publish it again.
    qelValueVariables::the()->setCurrentDraw(observation, 1);
  }
  for (unsigned long j = 0; j < observation->availability.size(); ++j) {
    if (!observation->availability[j]) continue;
    qelError* err = NULL;
    // Cleared for each alternative, so that an entry left by the one before cannot be taken for
    // this one's.
    for (qelReal& d : row) d = 0.0;
    utility->computeBetaDerivative(observation->id, 1, j, beta,
                                   &observation->attributes, &row, err);
    // The error is dropped here and the alternative skipped: the text is only an explanation, and
    // the others may still give one.
    if (err != NULL) {
      delete err;
      continue;
    }
    // The negated comparison below also holds when d is NaN, and on a tie it keeps the earlier
    // alternative: of -3, 2 and 3, the -3 is named.
    const qelReal d = row[betaId];
    // A derivative that is not a number is the one to name.
    if (largest == qelBadId || !(std::fabs(d) <= std::fabs(value))) {
      largest = j;
      value = d;
      // Without this stop the next alternative would replace the NaN, as no comparison with NaN
      // holds.
      if (std::isnan(d)) break;
    }
  }
  if (largest == qelBadId) return qelString();
  if (magnitude != NULL) *magnitude = std::fabs(value);
  qelError* err = NULL;
  // largest is a position among the alternatives; the message needs the id under which the user
  // knows it.
  const unsigned long userId = qelModelSpec::the()->getAltId(largest, err);
  if (err != NULL) {
    delete err;
    return qelString();
  }
  std::ostringstream str;
  str << ": the derivative of the utility of alternative " << userId
      << " with respect to " << betaName << " is " << value;
  return str.str();
}

// failedUtility is reset so that a failure without one does not show that of an earlier failure. A
// caller that has one sets it after this call.
void qelProbaModel::recordFailure(qelBoolean* success,
                                  const qelString& cause) {
  if (success != NULL) *success = qelFALSE;
  failureCause = cause;
  failedUtility = qelFailedUtility();
}

// True tells the caller to stop, in two different states. A numerical error becomes a failure of
// the observation: the cause is recorded, the error deleted and err set back to NULL. Another
// error stays in err, is logged, and leaves *success as it was.
qelBoolean qelProbaModel::takeBackError(qelBoolean* success,
                                        qelError*& err) {
  if (err == NULL) return qelFALSE;
  const qelErrNumerical* numerical = dynamic_cast<qelErrNumerical*>(err);
  if (numerical != NULL) {
    recordFailure(success, err->describe());
    // This has to follow recordFailure, which resets failedUtility, and precede the delete, since
    // the utility is read from the error.
    failedUtility = numerical->getFailedUtility();
    delete err;
    err = NULL;
    return qelTRUE;
  }
  WARNING(err->describe());
  return qelTRUE;
}

// beginDraws, endDraws and dropDraws frame an average over two or more draws. These defaults suit
// a model that adds its derivatives draw by draw; endDraws must return true, or evalObservationOf
// would give the observation up.
void qelProbaModel::beginDraws(unsigned long, qelBoolean) {}

qelBoolean qelProbaModel::endDraws(qelObservationData*, unsigned long,
                                   qelVariables*,
                                   const std::vector<qelBoolean>&,
                                   qelVariables*, qelBoolean*, qelError*&) {
  return qelTRUE;
}

void qelProbaModel::dropDraws() {}

// A model may answer true only if evalProbaPerDraw writes to flagged entries alone:
// evalObservationOf then hands it the caller's own betaDeriv, with no filter by flag in between.
qelBoolean qelProbaModel::addsFlaggedDerivativesOnly() const {
  return qelFALSE;
}

// False says that nothing was prepared, so the observations have to be evaluated one at a time.
qelBoolean qelProbaModel::prepareObservations(qelObservationData*,
                                              std::size_t, qelVariables*,
                                              unsigned long, qelBoolean) {
  return qelFALSE;
}

// Goes with prepareObservations: a model that prepares nothing has no sum to give, so the call is
// an error and the 0 returned has no meaning.
qelReal qelProbaModel::sumOfLogProbaAtDraw(
    unsigned long, qelVariables*, qelReal, const qelReal*, qelBoolean,
    qelBoolean, qelBoolean, qelVariables*, qelReal*, qelReal*,
    std::size_t& failed, qelBoolean*, qelError*& err) {
  failed = 0;
  err = miscError("No observations were prepared for their draws");
  return 0.0;
}

// evalObservationOf calls this before each draw of a model with random coefficients, and not at
// all without them.
void qelProbaModel::publishDraw(qelObservationData* observation,
                                unsigned long drawNumber) {
  qelValueVariables::the()->setCurrentDraw(observation, drawNumber);
}

// Checks the arguments, then hands over to the single observation if there is one, otherwise to
// the aggregate. Unusable input comes back through err, a numerical failure through *success and
// the failure cause. Both return 0, which is also the logarithm of probability 1, so the value
// alone tells nothing. *success is only ever set to false in this frame: the caller must set it to
// true beforehand.
qelReal qelProbaModel::evalProbaLog(
    qelObservationData* observation,
    qelAggregateObservationData* aggObservation, qelVariables* beta,
    const qelVariables* x, qelReal scale, unsigned long,
    qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean* success, qelVariables*,
    qelBoolean, std::vector<qelVariables>*, qelError*& err) {
  if (beta == NULL || mu == NULL || success == NULL) {
    err = new qelErrNullPointer(beta == NULL   ? "qelVariables"
                                : mu == NULL   ? "qelReal"
                                               : "qelBoolean");
    WARNING(err->describe());
    return 0.0;
  }
  // Tested once here because the flags are later indexed by coefficient id and the mu and scale
  // outputs written without a test for NULL. betaDeriv itself may be NULL: its derivatives are
  // then checked but not added.
  if (!noDerivative &&
      (compBeta.size() < beta->size() ||
       (betaDeriv != NULL && betaDeriv->size() < beta->size()) ||
       (computeMu && muDeriv == NULL) ||
       (computeScale && scaleDeriv == NULL))) {
    err = miscError(
        "Derivatives requested without one flag and one output per beta, "
        "or without the mu or scale output they ask for");
    return 0.0;
  }
  // A pass that fills the scores' factor takes the steps with the sizes of
  // the terms; the others keep theirs as they are.
  if (observation != NULL && termSizes != NULL && !noDerivative) {
    return evalObservationWithSizes(observation, observation->weight, beta, x,
                                    scale, compBeta, compParam, computeMu,
                                    computeScale, betaDeriv, paramDeriv,
                                    muDeriv, scaleDeriv, mu, secondDeriv,
                                    success, err);
  }
  if (observation != NULL) {
    return evalObservation(observation, observation->weight, beta, x, scale,
                           noDerivative, compBeta, compParam, computeMu,
                           computeScale, betaDeriv, paramDeriv, muDeriv,
                           scaleDeriv, mu, secondDeriv, success, err);
  }
  if (aggObservation != NULL) {
    return evalAggregate(aggObservation, beta, x, scale, noDerivative,
                         compBeta, compParam, computeMu, computeScale,
                         betaDeriv, paramDeriv, muDeriv, scaleDeriv, mu,
                         secondDeriv, success, err);
  }
  err = new qelErrNullPointer("qelObservationData");
  WARNING(err->describe());
  return 0.0;
}

// The variant without sizes. Sizes is a template argument, so the tests for it are settled at
// compilation and cost nothing per draw.
qelReal qelProbaModel::evalObservation(
    qelObservationData* observation, qelReal weight, qelVariables* beta,
    const qelVariables* x, qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean* success, qelError*& err) {
  return evalObservationOf<false>(observation, weight, beta, x, scale,
                                  noDerivative, compBeta, compParam, computeMu,
                                  computeScale, betaDeriv, paramDeriv, muDeriv,
                                  scaleDeriv, mu, secondDeriv, success, err);
}

// Needs a non-NULL termSizes, which is read for its length and receives the result. Derivatives
// are always computed here, since the sizes are those of their terms.
qelReal qelProbaModel::evalObservationWithSizes(
    qelObservationData* observation, qelReal weight, qelVariables* beta,
    const qelVariables* x, qelReal scale,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean* success, qelError*& err) {
  return evalObservationOf<true>(observation, weight, beta, x, scale,
                                 qelFALSE, compBeta, compParam, computeMu,
                                 computeScale, betaDeriv, paramDeriv, muDeriv,
                                 scaleDeriv, mu, secondDeriv, success, err);
}

// Each draw is published, evaluated and added to the sums; the sums then become the term and its
// derivatives. With R = 1 the draw returns a log-probability, which is just weighted. With R >= 2
// the draws return probabilities, and the logarithm is taken of their mean: 0.2 and 0.4 with
// weight 1 give ln 0.3 = -1.204.
template <bool Sizes>
inline qelReal qelProbaModel::evalObservationOf(
    qelObservationData* observation, qelReal weight, qelVariables* beta,
    const qelVariables* x, qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean* success, qelError*& err) {
  qelValueVariables::the()->setAttributes(&observation->attributes);
  qelModelSpec* spec = qelModelSpec::the();
  const qelBoolean mixed = spec->isMixedLogit();
  const unsigned long R = mixed ? spec->getAlgoNumberOfDraws() : 1;
  const qelBoolean snp = spec->applySnpTransform();
  // The 0 returned comes with err set, and nothing has been added to any output yet.
  if (!averageable(observation, beta, R, mixed, snp, err)) return 0.0;

  const qelBoolean derivatives = !noDerivative;
  // One draw of weight 1: the sums over the draws would be the draw's own
  // derivatives times 1, so the draw adds them where they go.
  const bool direct = derivatives && R == 1 && weight == 1.0 &&
                      betaDeriv != NULL && addsFlaggedDerivativesOnly();
  // In the direct case the caller's vector takes the draw's derivatives, and both the clearing of
  // the sums and the final addObservationDerivatives are left out.
  qelVariables* const drawBetaDeriv =
      !derivatives ? NULL : direct ? betaDeriv : &sumOfBetaDeriv;
  // With the sizes of the terms, each draw tells those of its
  // derivatives, summed over the draws as these are and weighed with the
  // same factor (a draw of weight 1 on its own adds them where they go).
  qelItemTermSizes* const drawSizes = !Sizes ? NULL
                                      : direct ? termSizes
                                               : &observationSizes;
  const std::size_t nbrSnp = idOfSnpBetaParameters.size();
  // In the direct case the sums keep old values, which is harmless because nothing reads them
  // before the next clearing.
  startObservationSums(derivatives && !direct, Sizes && !direct, beta, x,
                       paramDeriv, snp, nbrSnp);

  // Whatever way an average over draws ends, the model keeps nothing of
  // its draws.
  struct DrawsScope {
    qelProbaModel* model;
    ~DrawsScope() {
      if (model != NULL) model->dropDraws();
    }
  } drawsScope{R >= 2 ? this : NULL};
  // drawsScope exists before this call, so each beginDraws is matched by a dropDraws on whatever
  // return follows. With R = 1 neither is called.
  if (R >= 2) beginDraws(R, derivatives);

  qelReal sumOfProba = 0.0;
  // Draws are numbered from 1, hence the r - 1 in the offset of the SNP values: with 4 terms per
  // draw, those of draw 3 start at 8.
  for (unsigned long r = 1; r <= R; ++r) {
    if (mixed) publishDraw(observation, r);
    const qelReal* snpValues = NULL;
    if (snp) {
      snpValues = &observation->unifDrawsForSnpPolynomial
                       [(r - 1) * observation->drawLayout->getNbrSnpTerms()];
      // The draw's weight is (1 + sum of coefficient times value) squared, over the denominator
      // set in startObservationSums. One coefficient 0.5 with value 1 gives polynomial 1.5,
      // denominator 1.25 and factor 2.25 / 1.25 = 1.8.
      snpPolynomial = 1.0;
      for (std::size_t k = 0; k < nbrSnp; ++k) {
        snpPolynomial += (*beta)[idOfSnpBetaParameters[k]] * snpValues[k];
      }
      drawSnpFactor = snpPolynomial * snpPolynomial / snpDenominator;
    }
    qelBoolean drawSuccess = qelTRUE;
    // The first argument asks for the logarithm when there is one draw, so drawProba and
    // sumOfProba hold a log-probability then and probabilities otherwise.
    drawProba = evalProbaPerDraw(
        R == 1, observation, r, beta, x, scale, noDerivative, compBeta,
        compParam, computeMu, computeScale,
        drawBetaDeriv,
        !derivatives ? NULL : direct ? paramDeriv : &sumOfParamDeriv,
        !derivatives ? NULL : direct ? muDeriv : &sumOfMuDeriv,
        !derivatives ? NULL : direct ? scaleDeriv : &sumOfScaleDeriv, mu,
        secondDeriv, snp,
        drawSnpFactor, &drawSuccess, err);
    // Tested before drawSuccess: takeBackError decides whether the error turns into a failed
    // observation or goes up to the caller.
    if (err != NULL) {
      takeBackError(success, err);
      return 0.0;
    }
    if (!drawSuccess) {
      *success = qelFALSE;
      return 0.0;
    }
    // Must follow the evaluation of the same draw and precede the next: the logit's version reads
    // the probabilities and utilities that evalProbaPerDraw left in the model.
    if (Sizes &&
        !addDrawTermSizes(observation, r, beta, compBeta, R == 1, snp,
                          drawSnpFactor, scale, mu, computeMu, computeScale,
                          *drawSizes, err)) {
      takeBackError(success, err);
      return 0.0;
    }
    // averageable refuses SNP terms with a single draw, so the direct case cannot occur here and
    // sumOfBetaDeriv and observationSizes are the right places to add to.
    if (snp) {
      drawWeightedProba = drawProba * drawSnpFactor;
      if (derivatives) {
        for (std::size_t k = 0; k < nbrSnp; ++k) {
          const unsigned long id = idOfSnpBetaParameters[k];
          if (compBeta[id]) {
            // Only the part from the squared polynomial; the denominator's part is the same for
            // all draws and is added after the loop. With probability 0.4 and the numbers above it
            // is 2 * 0.4 * 1.5 * 1 / 1.25 = 0.96.
            const qelReal added = 2.0 * drawProba * snpPolynomial *
                                  snpValues[k] / snpDenominator;
            sumOfBetaDeriv[id] += added;
            if (Sizes) observationSizes.beta[id] += std::fabs(added);
          }
        }
      }
    } else {
      drawWeightedProba = drawProba;
    }
    sumOfProba += drawWeightedProba;
  }

  qelReal result = 0.0;
  // Comes before the derivatives because they are divided by sumOfProba, which this call has then
  // shown to be positive and finite when R >= 2.
  if (!averagedTerm(observation, R, weight, sumOfProba, &result, success)) {
    return 0.0;
  }
  if (!derivatives) return result;

  // A model that holds its draws back adds their derivatives to the sums here, so this has to
  // precede the weighting below. If err is still NULL, takeBackError does nothing and the failure
  // must have been recorded by endDraws itself.
  if (R >= 2 && !endDraws(observation, R, beta, compBeta, drawBetaDeriv,
                          success, err)) {
    takeBackError(success, err);
    return 0.0;
  }
  if (direct) return result;
  if (!addObservationDerivatives<Sizes>(
          observation, R, weight, sumOfProba, beta, compBeta, compParam,
          computeMu, computeScale, betaDeriv, paramDeriv, muDeriv, scaleDeriv,
          snp, nbrSnp, success)) {
    return 0.0;
  }
  return result;
}

// Tells whether the observation holds what the loop over the draws will index; each false return
// leaves a logged error in err. These are faults of the set-up, not numerical failures, so
// *success is not touched.
inline bool qelProbaModel::averageable(const qelObservationData* observation,
                                       const qelVariables* beta,
                                       unsigned long R, qelBoolean mixed,
                                       qelBoolean snp, qelError*& err) {
  // Inputs that would make the average meaningless are errors.
  if (R == 0) {
    err = miscError(
        "A model with random coefficients needs a positive number of draws");
    return false;
  }
  // Covers a model without random coefficients, where R is 1, and one with them that asks for a
  // single draw.
  if (snp && R == 1) {
    err = miscError(
        "SNP terms are meaningless when no random parameter is present");
    return false;
  }
  const unsigned long heldDraws =
      observation->drawLayout ? observation->drawLayout->getNumberOfDraws()
                              : 0;
  // Without random coefficients no draw is published, so an observation without a layout is
  // accepted.
  if (mixed && heldDraws < R) {
    std::ostringstream str;
    str << "Observation " << observation->id << " holds " << heldDraws
        << " draws instead of " << R;
    err = miscError(str.str());
    return false;
  }
  if (snp) {
    // drawLayout cannot be NULL from here on: SNP terms got past the test of R = 1, so the model
    // is mixed and the observation holds at least 2 draws.
    const unsigned long heldSnp =
        observation->unifDrawsForSnpPolynomial.size();
    if (heldSnp < R * idOfSnpBetaParameters.size() ||
        observation->drawLayout->getNbrSnpTerms() <
            idOfSnpBetaParameters.size()) {
      std::ostringstream str;
      str << "Observation " << observation->id << " holds " << heldSnp
          << " SNP values instead of " << R * idOfSnpBetaParameters.size();
      err = miscError(str.str());
      return false;
    }
    // The ids index beta, the flags and the sums without a further test.
    for (unsigned long id : idOfSnpBetaParameters) {
      if (id >= beta->size()) {
        err = miscError("SNP coefficient outside the beta vector");
        return false;
      }
    }
  }
  return true;
}

inline void qelProbaModel::startObservationSums(bool sums, bool sizes,
                                                const qelVariables* beta,
                                                const qelVariables* x,
                                                const qelVariables* paramDeriv,
                                                qelBoolean snp,
                                                std::size_t nbrSnp) {
  if (sums) {
    prepare(sumOfBetaDeriv, beta->size());
    // The length comes from the output when there is one, otherwise from the parameters x, so that
    // evalProbaPerDraw gets a vector of full length even if nobody collects it.
    prepare(sumOfParamDeriv, paramDeriv != NULL ? paramDeriv->size()
                             : x != NULL        ? x->size()
                                                : 0);
    sumOfMuDeriv = 0.0;
    sumOfScaleDeriv = 0.0;
  }
  if (sizes) {
    // The parameter count is read from termSizes, which must therefore already have its final
    // length.
    observationSizes.reset(beta->size(), termSizes->param.size());
  }
  if (snp) {
    // Depends on the coefficients alone, so it is computed once for all draws. It starts at 1 and
    // only squares are added, so dividing by it cannot be a division by 0.
    snpDenominator = 1.0;
    for (std::size_t k = 0; k < nbrSnp; ++k) {
      const qelReal delta = (*beta)[idOfSnpBetaParameters[k]];
      snpDenominator += delta * delta;
    }
  }
}

// Turns the sum over the draws into the weighted log term. *term is written only on success; on
// failure the cause names the observation.
inline bool qelProbaModel::averagedTerm(const qelObservationData* observation,
                                        unsigned long R, qelReal weight,
                                        qelReal sumOfProba, qelReal* term,
                                        qelBoolean* success) {
  // The simulated probability must be positive: a single draw of 0 is not
  // a failure, an average of 0 is.
  if (R >= 2 && !(sumOfProba > 0.0 && std::isfinite(sumOfProba))) {
    // The test is written as a negation so that a NaN sum fails too. It is limited to R >= 2
    // because a single draw's value is a logarithm, normally 0 or negative.
    std::ostringstream str;
    str << "Simulated probability " << sumOfProba / qelReal(R)
        << " for observation " << observation->id;
    recordFailure(success, str.str());
    return false;
  }
  const qelReal result =
      (R >= 2) ? weight * std::log(sumOfProba / qelReal(R))
               : weight * sumOfProba;
  // Catches a single draw of probability 0, whose logarithm is minus infinity, as well as a weight
  // that makes the product overflow.
  if (!std::isfinite(result)) {
    std::ostringstream str;
    str << "Log-probability " << result << " for observation "
        << observation->id;
    recordFailure(success, str.str());
    return false;
  }
  *term = result;
  return true;
}

// Finishes the SNP derivatives, then adds the sums times one common factor to the outputs. After a
// false return the beta and parameter outputs may already hold part of this observation, while mu,
// scale and the sizes have not been touched.
template <bool Sizes>
inline bool qelProbaModel::addObservationDerivatives(
    const qelObservationData* observation, unsigned long R, qelReal weight,
    qelReal sumOfProba, const qelVariables* beta,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, qelBoolean snp, std::size_t nbrSnp,
    qelBoolean* success) {
  if (R >= 2 && snp) {
    for (std::size_t k = 0; k < nbrSnp; ++k) {
      const unsigned long id = idOfSnpBetaParameters[k];
      if (compBeta[id]) {
        // The denominator's part of the derivative, for all draws at once through sumOfProba. If
        // the draw of the earlier example were alone in the sum, 0.4 * 1.8 = 0.72, this would be
        // -2 * 0.5 * 0.72 / 1.25 = -0.576 beside its 0.96.
        const qelReal added = -2.0 * (*beta)[id] * sumOfProba / snpDenominator;
        sumOfBetaDeriv[id] += added;
        if (Sizes) observationSizes.beta[id] += std::fabs(added);
      }
    }
  }
  // The derivative of weight * ln(S / R) is weight / S times that of S: R cancels out. Draws of
  // 0.2 and 0.4 with weight 1 give 1 / 0.6 = 1.667. With one draw the sums are already derivatives
  // of a logarithm.
  const qelReal factor = (R >= 2) ? weight / sumOfProba : weight;
  // The derivatives are added as they are checked: an observation whose
  // derivative is not finite fails, and the pass then gathers nothing of it.
  const bool betasFinite =
      addFlaggedFinite(betaDeriv, sumOfBetaDeriv, compBeta, factor);
  const bool paramsFinite =
      addFlaggedFinite(paramDeriv, sumOfParamDeriv, compParam, factor);
  // Both calls have run by now whatever the first one found, so neither the beta nor the parameter
  // output was skipped.
  if (!betasFinite || !paramsFinite ||
      (computeMu && !std::isfinite(factor * sumOfMuDeriv)) ||
      (computeScale && !std::isfinite(factor * sumOfScaleDeriv))) {
    std::ostringstream str;
    str << "Derivative not finite for observation " << observation->id;
    recordFailure(success, str.str());
    return false;
  }
  if (computeMu) *muDeriv += factor * sumOfMuDeriv;
  if (computeScale) *scaleDeriv += factor * sumOfScaleDeriv;
  // Sizes are sums of absolute values, so they take the factor without its sign.
  if (Sizes) termSizes->addScaled(observationSizes, std::fabs(factor));
  return true;
}

// Telling no sizes is not a failure: true lets evalObservationOf go on, and the sizes stay as they
// were.
qelBoolean qelProbaModel::addDrawTermSizes(
    qelObservationData*, unsigned long, qelVariables*,
    const std::vector<qelBoolean>&, qelBoolean, qelBoolean, qelReal, qelReal,
    const qelReal*, qelBoolean, qelBoolean, qelItemTermSizes&, qelError*&) {
  return qelTRUE;
}

void qelProbaModel::addPreparedDrawTermSizes(unsigned long, qelReal,
                                             const qelReal*, qelBoolean,
                                             qelBoolean, qelItemTermSizes&) {}

// w ln sum_m a_m P_m over the members of non-zero weight, w the weight
// that they share: a weight counts the aggregate as so many copies of it.
// The members' log-probabilities L_m are computed unweighted, and the
// largest ln a_m + L_m is taken out of the sum so that members of very
// small probability neither underflow the sum to 0 nor give infinite
// derivatives.
qelReal qelProbaModel::evalAggregate(
    qelAggregateObservationData* aggObservation, qelVariables* beta,
    const qelVariables* x, qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean* success, qelError*& err) {
  const qelBoolean derivatives = !noDerivative;
  const std::size_t nbrParam = paramDeriv != NULL ? paramDeriv->size()
                               : x != NULL        ? x->size()
                                                  : 0;
  if (derivatives) {
    // Cleared here because every member adds to them, and they may still hold the aggregate
    // evaluated before.
    prepare(aggBetaDeriv, beta->size());
    prepare(aggParamDeriv, nbrParam);
    aggMuDeriv = 0.0;
    aggScaleDeriv = 0.0;
  }
  // The sizes of the terms, where they are asked, combine as the
  // derivatives: each member tells its own, weighed with its share.
  qelItemTermSizes* const sizes = derivatives ? termSizes : NULL;
  // The members' evaluations write to whatever termSizes points to, so it is turned to memberSizes
  // for the loop. The destructor points it back on every return, also after a failed member.
  struct MemberSizesScope {
    qelProbaModel* model;
    qelItemTermSizes* sizes;
    ~MemberSizesScope() { model->termSizes = sizes; }
  } memberSizesScope{this, termSizes};
  if (sizes != NULL) {
    aggregateSizes.reset(beta->size(), sizes->param.size());
    termSizes = &memberSizes;
  }
  // With minus infinity, the first contributing member always becomes the largest; its rescale is
  // exp(-inf) = 0, applied to sums that are still 0.
  qelReal largest = -std::numeric_limits<qelReal>::infinity();
  qelReal sum = 0.0;
  for (qelObservationData& member : aggObservation->theMembers) {
    // A member of weight 0 adds nothing to the aggregate: the aggregate is
    // that of its other members.
    if (member.weight == 0.0) continue;
    // evalObservation adds to its outputs, so without this clearing each member would carry the
    // derivatives of those before it.
    if (derivatives) {
      prepare(memberBetaDeriv, beta->size());
      prepare(memberParamDeriv, nbrParam);
      memberMuDeriv = 0.0;
      memberScaleDeriv = 0.0;
    }
    // Has to come before the evaluation, which takes the number of parameters from memberSizes
    // through termSizes.
    if (sizes != NULL) memberSizes.reset(beta->size(), sizes->param.size());
    qelBoolean memberSuccess = qelTRUE;
    // Weight 1.0 is passed instead of the member's own, because the common weight is applied once
    // to the whole aggregate at the end.
    const qelReal term =
        sizes != NULL
            ? evalObservationWithSizes(
                  &member, 1.0, beta, x, scale, compBeta, compParam,
                  computeMu, computeScale, &memberBetaDeriv,
                  &memberParamDeriv, &memberMuDeriv, &memberScaleDeriv, mu,
                  secondDeriv, &memberSuccess, err)
            : evalObservation(&member, 1.0, beta, x, scale, noDerivative,
                              compBeta, compParam, computeMu, computeScale,
                              &memberBetaDeriv, &memberParamDeriv,
                              &memberMuDeriv, &memberScaleDeriv, mu,
                              secondDeriv, &memberSuccess, err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    if (!memberSuccess) {
      *success = qelFALSE;
      return 0.0;
    }
    const qelReal a = member.aggWeight;
    // A share of 0 is left out only after the member's evaluation, so a member that fails makes
    // the aggregate fail even with this share.
    if (a == 0.0) continue;
    // Written as a negation so that a NaN share is refused like a negative one.
    if (!(a > 0.0) || !std::isfinite(a)) {
      std::ostringstream str;
      str << "Aggregate weight " << a << " of observation " << member.id
          << " is not a positive number";
      err = miscError(str.str());
      return 0.0;
    }
    // Two shares of 0.5 with log-probabilities -1000 and -999 give -1000.693 and -999.693. The
    // second becomes the largest, the sum so far is rescaled to exp(-1) = 0.368 and grows to
    // 1.368, and the result is -999.693 + ln 1.368 = -999.380, although exp(-1000) itself
    // underflows to 0.
    const qelReal logContribution = std::log(a) + term;
    if (logContribution > largest) {
      // Rescale what is summed so far to the new largest term.
      const qelReal rescale = std::exp(largest - logContribution);
      sum *= rescale;
      if (derivatives) {
        // The derivatives collected so far carry the same scale as sum and must follow it, or the
        // members' shares would no longer match.
        scaleFlagged(aggBetaDeriv, compBeta, rescale);
        scaleFlagged(aggParamDeriv, compParam, rescale);
        aggMuDeriv *= rescale;
        aggScaleDeriv *= rescale;
      }
      if (sizes != NULL) aggregateSizes.scaleBy(rescale);
      largest = logContribution;
    }
    // At most 1, and exactly 1 for the largest member, so sum is at least 1 once a member has
    // contributed.
    const qelReal c = std::exp(logContribution - largest);
    sum += c;
    if (derivatives) {
      // Member derivatives are those of logarithms, so c is their right weight: divided by sum at
      // the end, the two members of the example count 0.269 and 0.731.
      addFlagged(&aggBetaDeriv, memberBetaDeriv, compBeta, c);
      addFlagged(&aggParamDeriv, memberParamDeriv, compParam, c);
      if (computeMu) aggMuDeriv += c * memberMuDeriv;
      if (computeScale) aggScaleDeriv += c * memberScaleDeriv;
    }
    if (sizes != NULL) aggregateSizes.addScaled(memberSizes, c);
  }
  // Reached with sum still 0 when every member was left out for a zero weight or a zero share, or
  // when there are no members.
  if (!(sum > 0.0)) {
    recordFailure(success,
                  "Aggregate observation without a member of positive "
                  "probability");
    return 0.0;
  }
  const qelReal weight = aggObservation->getWeight();
  // Adding largest back undoes the scaling. The derivatives need no such step, because their scale
  // cancels in the division by sum.
  const qelReal result = weight * (largest + std::log(sum));
  if (!std::isfinite(result)) {
    recordFailure(success, "Aggregate log-probability not finite");
    return 0.0;
  }
  if (!derivatives) return result;
  const qelReal factor = weight / sum;
  // All checks come before the first addition, so a failed aggregate leaves the caller's
  // derivatives untouched.
  if (!flaggedFinite(aggBetaDeriv, compBeta, factor) ||
      !flaggedFinite(aggParamDeriv, compParam, factor) ||
      (computeMu && !std::isfinite(factor * aggMuDeriv)) ||
      (computeScale && !std::isfinite(factor * aggScaleDeriv))) {
    recordFailure(success, "Derivative not finite for an aggregate observation");
    return 0.0;
  }
  addFlagged(betaDeriv, aggBetaDeriv, compBeta, factor);
  addFlagged(paramDeriv, aggParamDeriv, compParam, factor);
  if (computeMu) *muDeriv += factor * aggMuDeriv;
  if (computeScale) *scaleDeriv += factor * aggScaleDeriv;
  if (sizes != NULL) sizes->addScaled(aggregateSizes, std::fabs(factor));
  return result;
}

// Both loops run without a branch per entry: the pass calls them for every
// observation.
bool qelProbaModel::flaggedFinite(const qelVariables& v,
                                  const std::vector<qelBoolean>& flags,
                                  qelReal factor) {
  const std::size_t n = qelMin(v.size(), flags.size());
  const qelReal* values = v.data();
  const qelBoolean* f = flags.data();
  // 0 unless a flagged product is not finite (inf * 0 and NaN * 0 are NaN).
  qelReal check = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    // A finite product times 0 adds 0, while an infinite or NaN one turns check into NaN, which no
    // later addition can bring back to 0. This relies on IEEE arithmetic: an option that lets the
    // compiler replace x * 0.0 by 0 would make the test pass every time.
    check += f[k] ? factor * values[k] * 0.0 : 0.0;
  }
  return check == 0.0;
}

void qelProbaModel::addFlagged(qelVariables* out, const qelVariables& v,
                               const std::vector<qelBoolean>& flags,
                               qelReal factor) {
  // The beta and parameter outputs are optional, so NULL means that nobody collects them.
  if (out == NULL) return;
  // Bounded by the shortest of the three, so a short output just receives fewer entries.
  const std::size_t n = qelMin(qelMin(v.size(), flags.size()), out->size());
  qelReal* o = out->data();
  const qelReal* values = v.data();
  const qelBoolean* f = flags.data();
  for (std::size_t k = 0; k < n; ++k) {
    if (f[k]) o[k] += factor * values[k];
  }
}

// Joins flaggedFinite and addFlagged in one loop when the output is long enough. The additions are
// not taken back when the answer is false, so the caller must then discard the output.
bool qelProbaModel::addFlaggedFinite(qelVariables* out, const qelVariables& v,
                                     const std::vector<qelBoolean>& flags,
                                     qelReal factor) {
  // Entries beyond the output are checked only.
  if (out == NULL || out->size() < qelMin(v.size(), flags.size())) {
    // Two loops here, as the check has to cover entries for which the output has no room, or all
    // of them when it is NULL.
    const bool finite = flaggedFinite(v, flags, factor);
    addFlagged(out, v, flags, factor);
    return finite;
  }
  const std::size_t n = qelMin(v.size(), flags.size());
  const qelReal* values = v.data();
  const qelBoolean* f = flags.data();
  qelReal* o = out->data();
  qelReal check = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!f[k]) continue;
    const qelReal added = factor * values[k];
    // The test is on the term added, not on the total in o[k].
    check += added * 0.0;
    o[k] += added;
  }
  return check == 0.0;
}
