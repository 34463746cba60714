// The ordinal logit model of one observation and one draw.

#include "qelProbaOrdinalLogit.h"

#include <cmath>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelErrNullPointer.h"
#include "qelProbaBinaryChecks.h"
#include "qelUtility.h"

// The interval table is still empty here. The flag first makes the first evaluation call prepare,
// which needs the beta vector to size the derivative vectors and to check the thresholds. Two
// utilities suffice because evalProbaPerDraw accepts only two alternatives.
qelProbaOrdinalLogit::qelProbaOrdinalLogit(qelUtility* u)
    : qelProbaModel(u), currentAttributes(NULL), chosenInterval(0),
      numberOfBetas(0), observationId(0), utilities(2, 0.0),
      utilityDifference(0.0), proba(0.0), first(true) {}

qelProbaOrdinalLogit::~qelProbaOrdinalLogit() {}

qelString qelProbaOrdinalLogit::getModelName(qelError*&) {
  return "Ordinal logit model";
}

// Before prepare has succeeded the interval table may be empty, and then only the headline is
// printed. "$NONE" marks a side without a threshold.
qelString qelProbaOrdinalLogit::getInfo() {
  std::ostringstream str;
  str << "Ordinal logit with "
      << qelModelSpec::the()->getOrdinalLogitNumberOfIntervals()
      << " intervals" << std::endl;
  for (const auto& entry : intervals) {
    str << "Interval " << entry.first << ": "
        << (entry.second.first != NULL ? entry.second.first->name : "$NONE")
        << "  --> "
        << (entry.second.second != NULL ? entry.second.second->name : "$NONE")
        << std::endl;
  }
  return str.str();
}

void qelProbaOrdinalLogit::generateCppCodePerDraw(std::ostream&,
                                                  const qelCppDrawTarget&,
                                                  qelBoolean, qelError*& err) {
  qelProbaBinary::refuse("Feature not implemented for ordinal logit models",
                         err);
}

// Builds the interval table and the work vectors once. The flag first is cleared only at the end,
// so after a failure the next evaluation tries again. Later calls must pass vectors of the same
// size as this beta, since numberOfBetas is not refreshed.
bool qelProbaOrdinalLogit::prepare(qelVariables* beta, qelError*& err) {
  if (!qelProbaBinary::checkGroupScales("ordinal logit", err)) return false;
  qelModelSpec* spec = qelModelSpec::the();
  numberOfBetas = beta->size();
  utilDeriv0.assign(numberOfBetas, 0.0);
  utilDeriv1.assign(numberOfBetas, 0.0);
  GENERAL_MESSAGE("Ordinal logit with "
                  << spec->getOrdinalLogitNumberOfIntervals() << " intervals");
  // The left alternative numbers the interval below the first threshold;
  // each threshold's number, the interval that starts at it.
  intervals.clear();
  // With left alternative 1 and thresholds t2 at key 2 and t3 at key 3, the table becomes 1:
  // (none, t2), 2: (t2, t3), 3: (t3, none).
  unsigned long key = spec->getOrdinalLogitLeftAlternative();
  qelBetaLikeParameter* lower = NULL;
  std::map<unsigned long, qelBetaLikeParameter*>* thresholds =
      spec->getOrdinalLogitThresholds();
  // The map runs by ascending key, not by threshold value. The values are expected to rise in that
  // same order, and evalProbaPerDraw notices a violation only through a negative probability.
  for (const auto& t : *thresholds) {
    // A null pointer in Bounds means an open side, so a null threshold must not enter the table.
    if (t.second == NULL) {
      err = new qelErrNullPointer("qelBetaLikeParameter");
      WARNING(err->describe());
      return false;
    }
    // The id later indexes beta, compBeta and betaDeriv without another range check.
    if (t.second->id >= numberOfBetas) {
      std::ostringstream str;
      str << "Threshold " << t.second->name << " is outside the beta vector";
      return qelProbaBinary::refuse(str.str(), err);
    }
    intervals[key] = Bounds(lower, t.second);
    lower = t.second;
    key = t.first;
  }
  // The last interval is open above. Without thresholds it is the only one, and its probability is
  // 1.
  intervals[key] = Bounds(lower, NULL);
  DEBUG_MESSAGE("Intervals for ordinal logit");
  for (const auto& entry : intervals) {
    DEBUG_MESSAGE(
        (entry.second.first != NULL ? entry.second.first->name : "$NONE")
        << "  --> "
        << (entry.second.second != NULL ? entry.second.second->name
                                        : "$NONE"));
  }
  first = false;
  return true;
}

// With d the difference of the two utilities and F the logistic function, the probability is
// F(mu(d - lower)) - F(mu(d - upper)). Derivatives are added to betaDeriv, not assigned. Model
// problems come back through err, numerical ones through recordFailure; both return 0.0, which is
// also a possible value, so callers must look at the status and not at the number.
qelReal qelProbaOrdinalLogit::evalProbaPerDraw(
    qelBoolean logOfProba, qelObservationData* observation,
    unsigned long drawNumber, qelVariables* beta, const qelVariables*,
    qelReal, qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>&, qelBoolean computeMu, qelBoolean,
    qelVariables* betaDeriv, qelVariables*, qelReal*, qelReal*,
    const qelReal* mu, qelSecondDerivatives*, qelBoolean snpActive, qelReal,
    qelBoolean* success, qelError*& err) {
  if (snpActive) {
    qelProbaBinary::refuse("SNP not yet implemented for Ordinal Logit", err);
    return 0.0;
  }
  if (qelModelSpec::the()->getNbrAlternatives() != 2) {
    qelProbaBinary::refuse(
        "Ordinal logit can be estimated for binary models only.", err);
    return 0.0;
  }
  if (first && !prepare(beta, err)) return 0.0;
  if (!noDerivative && computeMu) {
    qelProbaBinary::refuse("Not yet implemented", err);
    return 0.0;
  }
  // This and the following results are kept in members, so one object cannot evaluate two
  // observations at the same time.
  currentAttributes = &observation->attributes;
  chosenInterval = observation->choice;
  observationId = observation->id;
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return 0.0;
  }
  // Unless both alternatives are available there is nothing to explain: the probability is 1, its
  // logarithm 0, and betaDeriv stays untouched.
  if (observation->availability.size() < 2 || !observation->availability[0] ||
      !observation->availability[1]) {
    return logOfProba ? 0.0 : 1.0;
  }
  for (unsigned long j = 0; j < 2; ++j) {
    utilities[j] = utility->computeFunction(observationId, drawNumber, j, beta,
                                            currentAttributes, err);
    if (err != NULL) return 0.0;
  }
  utilityDifference = utilities[0] - utilities[1];
  // The observation's choice is an interval number, not one of the two alternatives, and it must
  // be a key of the table.
  std::map<unsigned long, Bounds>::const_iterator found =
      intervals.find(chosenInterval);
  if (found == intervals.end()) {
    std::ostringstream str;
    str << "Interval " << chosenInterval << " not defined for the Ordinal Logit";
    qelProbaBinary::refuse(str.str(), err);
    return 0.0;
  }
  const qelBetaLikeParameter* lower = found->second.first;
  const qelBetaLikeParameter* upper = found->second.second;
  const qelReal bound = qelLogMaxReal::the();
  const qelReal m = *mu;
  // A side applies when its threshold exists and its exponent is below the
  // overflow bound; a side at the bound contributes F = 0.
  qelReal zLo = 0.0, zHi = 0.0, eLo = 1.0, eHi = 1.0;
  const bool lowApplies =
      lower != NULL &&
      (zLo = -m * (utilityDifference - (*beta)[lower->id])) < bound;
  const bool highApplies =
      upper != NULL &&
      (zHi = -m * (utilityDifference - (*beta)[upper->id])) < bound;
  // An absent lower threshold acts as minus infinity, where F is 1. For mu = 1, d = 0.5 and
  // thresholds 0 and 2, zLo = -0.5 gives 0.6225 and zHi = 1.5 gives 0.1824, so proba ends at about
  // 0.440.
  proba = (lower == NULL) ? 1.0 : 0.0;
  if (lowApplies) {
    eLo = 1.0 + std::exp(zLo);
    proba = 1.0 / eLo;
  }
  if (highApplies) {
    eHi = 1.0 + std::exp(zHi);
    proba -= 1.0 / eHi;
  }
  // Thresholds out of order give a negative probability; in the log form
  // a probability of 0 has no logarithm either.
  if (!(proba >= 0.0) || (logOfProba && !(proba > 0.0))) {
    // The negated comparisons bring NaN here as well, because every ordered comparison with NaN is
    // false. A probability of exactly 0 passes in the plain form.
    std::ostringstream str;
    str << "Ordinal logit probability " << proba << " for observation "
        << observationId << " (interval " << chosenInterval << ")";
    recordFailure(success, str.str());
    return 0.0;
  }
  const qelReal value = logOfProba ? std::log(proba) : proba;
  if (noDerivative) return value;

  // Both derivative vectors are members and still hold the values of an earlier call.
  for (qelReal& d : utilDeriv0) d = 0.0;
  utility->computeBetaDerivative(observationId, drawNumber, 0, beta,
                                 currentAttributes, &utilDeriv0, err);
  if (err != NULL) return 0.0;
  for (qelReal& d : utilDeriv1) d = 0.0;
  utility->computeBetaDerivative(observationId, drawNumber, 1, beta,
                                 currentAttributes, &utilDeriv1, err);
  if (err != NULL) return 0.0;
  // The derivative of log P is P' / P, so in the log form both slopes are divided by the
  // probability.
  const qelReal divisor = logOfProba ? proba : 1.0;
  // dF(mu(d - tau))/dd = mu e^z / (1 + e^z)^2 with z = -mu (d - tau).
  const qelReal slopeLo =
      lowApplies ? std::exp(zLo) * m / (eLo * eLo * divisor) : 0.0;
  const qelReal slopeHi =
      highApplies ? std::exp(zHi) * m / (eHi * eHi * divisor) : 0.0;
  // Tested before anything is added, so a failure leaves betaDeriv unchanged.
  if (!std::isfinite(slopeLo) || !std::isfinite(slopeHi)) {
    std::ostringstream str;
    str << "Derivative not finite for observation " << observationId;
    recordFailure(success, str.str());
    return 0.0;
  }
  // Chain rule through d. In the example above, the log form has slopes of about 0.534 and 0.339,
  // so each unit of dd adds about 0.195.
  for (unsigned long k = 0; k < numberOfBetas; ++k) {
    if (!compBeta[k]) continue;
    const qelReal dd = utilDeriv0[k] - utilDeriv1[k];
    (*betaDeriv)[k] += (slopeLo - slopeHi) * dd;
  }
  // Raising the lower threshold shrinks the interval and raising the upper one widens it, hence
  // the opposite signs. These terms come on top of the loop's share if the same parameter also
  // occurs in a utility.
  if (lowApplies && compBeta[lower->id]) (*betaDeriv)[lower->id] -= slopeLo;
  if (highApplies && compBeta[upper->id]) (*betaDeriv)[upper->id] += slopeHi;
  return value;
}
