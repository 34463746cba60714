// The binary probit model of one observation and one draw.

#include "qelProbaProbitModel.h"

#include <cmath>
#include <sstream>

#include "qelErrNullPointer.h"
#include "qelProbaBinaryChecks.h"
#include "qelUtility.h"

// Computes the probability that a binary probit gives the chosen alternative for one observation
// and draw, or its logarithm, and adds the derivatives by the selected coefficients to the
// caller's array. An evaluation passes the refusals first, then the utilities, then the normal
// distribution function, and reaches the derivatives only when they are asked for. The current
// observation, its utilities and the two derivative buffers are members overwritten by later
// calls, so one object must not serve two evaluations at once.
qelProbaProbitModel::qelProbaProbitModel(qelUtility* u)
    : qelProbaModel(u), currentAttributes(NULL), choiceId(0),
      numberOfBetas(0), observationId(0), chosenIndex(0), otherIndex(1),
      utilities(2, 0.0), normalArgument(0.0), proba(0.0), first(true) {}

qelProbaProbitModel::~qelProbaProbitModel() {}

qelString qelProbaProbitModel::getModelName(qelError*&) {
  return "Binary probit model";
}

qelString qelProbaProbitModel::getInfo() {
  return "No specific information available";
}

void qelProbaProbitModel::generateCppCodePerDraw(std::ostream&,
                                                 const qelCppDrawTarget&,
                                                 qelBoolean, qelError*& err) {
  qelProbaBinary::refuse("Feature not implemented for probit models", err);
}

qelReal qelProbaProbitModel::evalProbaPerDraw(
    qelBoolean logOfProba, qelObservationData* observation,
    unsigned long drawNumber, qelVariables* beta, const qelVariables*,
    qelReal, qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>&, qelBoolean computeMu, qelBoolean,
    qelVariables* betaDeriv, qelVariables*, qelReal*, qelReal*,
    const qelReal* mu, qelSecondDerivatives*, qelBoolean snpActive, qelReal,
    qelBoolean* success, qelError*& err) {
  // A refusal returns 0.0, which is also a valid log probability, so a caller has to test `err`
  // and not the value.
  if (snpActive) {
    qelProbaBinary::refuse("SNP not yet implemented for Probit", err);
    return 0.0;
  }
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->getNbrAlternatives() != 2) {
    qelProbaBinary::refuse("Probit can be estimated for binary models only.",
                           err);
    return 0.0;
  }
  // The buffers take their size from the first `beta` that gets this far, so later calls must pass
  // one of the same size. A failed scale check leaves `first` true and is repeated at the next
  // call.
  if (first) {
    if (!qelProbaBinary::checkGroupScales("binary probit", err)) return 0.0;
    numberOfBetas = beta->size();
    chosenUtilDeriv.assign(numberOfBetas, 0.0);
    otherUtilDeriv.assign(numberOfBetas, 0.0);
    first = false;
  }
  if (!noDerivative && computeMu) {
    qelProbaBinary::refuse("Not yet implemented", err);
    return 0.0;
  }
  currentAttributes = &observation->attributes;
  choiceId = observation->choice;
  observationId = observation->id;
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return 0.0;
  }
  const unsigned long chosen = spec->getAltInternalId(choiceId, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  chosenIndex = static_cast<unsigned short>(chosen);
  otherIndex = (chosenIndex == 1) ? 0 : 1;
  // The order matters: size and range are tested before `availability` is indexed. The range test
  // reads `chosen`, since the narrowing cast could turn a large id into 0 or 1.
  if (observation->availability.size() < 2 || chosen > 1 ||
      !observation->availability[chosenIndex]) {
    qelProbaBinary::refuse("Chosen alternative not available", err);
    return 0.0;
  }
  // With a single available alternative the choice is certain, a constant, so `betaDeriv` is left
  // unchanged.
  if (!observation->availability[otherIndex]) {
    return logOfProba ? 0.0 : 1.0;
  }
  for (unsigned long j = 0; j < 2; ++j) {
    utilities[j] = utility->computeFunction(observationId, drawNumber, j, beta,
                                            currentAttributes, err);
    if (err != NULL) return 0.0;
  }
  // Chosen minus other, so that the distribution function gives the chosen one's probability.
  // Utilities 1.5 and 0.5 with a mu of 2 give 0.5, hence about 0.69.
  normalArgument = (utilities[chosenIndex] - utilities[otherIndex]) / (*mu);
  proba = normalCdf(normalArgument, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  const qelReal value = logOfProba ? std::log(proba) : proba;
  // A probability that underflows to 0 fails here only in log form, where its logarithm is minus
  // infinity.
  if (!std::isfinite(value)) {
    std::ostringstream str;
    str << "Probit probability " << proba << " at " << normalArgument
        << " for observation " << observationId;
    recordFailure(success, str.str());
    return 0.0;
  }
  if (noDerivative) return value;

  for (qelReal& d : chosenUtilDeriv) d = 0.0;
  utility->computeBetaDerivative(observationId, drawNumber, chosenIndex, beta,
                                 currentAttributes, &chosenUtilDeriv, err);
  if (err != NULL) return 0.0;
  for (qelReal& d : otherUtilDeriv) d = 0.0;
  utility->computeBetaDerivative(observationId, drawNumber, otherIndex, beta,
                                 currentAttributes, &otherUtilDeriv, err);
  if (err != NULL) return 0.0;
  const qelReal density = normalCdf.derivative(normalArgument, err);
  // The chain rule divides the density by mu, and by the probability too for the logarithm.
  // Density 0.35, mu 2 and probability 0.7 give 0.175 for the probability and 0.25 for its
  // logarithm.
  const qelReal factor =
      logOfProba ? density / ((*mu) * proba) : density / (*mu);
  for (unsigned long k = 0; k < numberOfBetas; ++k) {
    if (!compBeta[k]) continue;
    const qelReal increment = factor * (chosenUtilDeriv[k] - otherUtilDeriv[k]);
    // Tested before the addition, so no infinite or NaN increment reaches `betaDeriv`; the entries
    // of smaller k have already received theirs.
    if (!std::isfinite(increment)) {
      std::ostringstream str;
      str << "Derivative not finite for observation " << observationId;
      recordFailure(success, str.str());
      return 0.0;
    }
    (*betaDeriv)[k] += increment;
  }
  return value;
}
