// The multinomial logit model of one observation and one draw, and of the
// observations of a panel individual draw after draw (the prepared groups
// of the linear utility). The likelihood's passes call it through
// qelProbaModel; its pass over observations without draws is in
// qelProbaMnlLinearPass.cpp and its writer of the generated estimator in
// qelProbaMnlModelCode.cpp.

#include "qelProbaMnlModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <tuple>

#include "qelAlwaysInline.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelItemTermSizes.h"
#include "qelLinearUtility.h"
#include "qelLogitSteps.h"
#include "qelModelSpec.h"
#include "qelPreparedUtilities.h"
#include "qelSecondDerivatives.h"
#include "qelUtility.h"

namespace {

// The second derivatives of one observation's weighted logit term over J
// alternatives (N when N is not 0, otherwise n) and K betas:
//   table[ids[a]][ids[b]] += -factor sum_j P_j dev_j[a] dev_j[b], b >= a,
// dev_j = D_j - sum_i P_i D_i over the available alternatives, D_j the row
// j of `derivatives` (K values, zeros for an unavailable alternative). An
// unavailable alternative enters with a probability of 0 and adds exact
// zeros, so that each element is the sum over the available alternatives
// in their order; with J a constant the loops over the alternatives are
// unrolled (up to 8). `dev`, `weighted` (K J values) and `masked` (J
// values) are work areas.
template <std::size_t N>
void addSecondDerivativeTriangle(std::size_t n, std::size_t K,
                                 const qelBoolean* available,
                                 const qelReal* probabilities,
                                 const qelReal* derivatives, qelReal* dev,
                                 qelReal* weighted, qelReal* masked,
                                 const unsigned long* ids,
                                 qelSecondDerivatives& table,
                                 qelReal factor) {
  const std::size_t J = (N != 0) ? N : n;
  for (std::size_t j = 0; j < J; ++j) {
    masked[j] = available[j] ? probabilities[j] : 0.0;
  }
  for (std::size_t a = 0; a < K; ++a) {
    qelReal mean = 0.0;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < J; ++j) mean += derivatives[j * K + a] * masked[j];
    qelReal* devA = dev + a * J;
    qelReal* weightedA = weighted + a * J;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < J; ++j) {
      devA[j] = derivatives[j * K + a] - mean;
      weightedA[j] = devA[j] * masked[j];
    }
  }
  for (std::size_t a = 0; a < K; ++a) {
    const qelReal* weightedA = weighted + a * J;
    qelReal* row = table[ids[a]];
    for (std::size_t b = a; b < K; ++b) {
      const qelReal* devB = dev + b * J;
      qelReal entry = 0.0;
#pragma GCC unroll 8
      for (std::size_t j = 0; j < J; ++j) entry += devB[j] * weightedA[j];
      row[ids[b]] += -factor * entry;
    }
  }
}

}  // namespace

// The available alternatives of one observation, for the steps of a
// draw: those that its availabilities mark, or the list that a prepared
// observation holds.
using MarkedAlternatives = qelLogitSteps::Marked;
using ListedAlternatives = qelLogitSteps::Listed;

// The steps of a draw's evaluation are inlined into both evaluations of
// draws (one observation, all the observations of an individual), which
// run once per observation and draw.

qelProbaMnlModel::qelProbaMnlModel(qelUtility* u)
    : qelProbaModel(u), minExpArgument(1.0), maxExpArgument(1.0),
      overflow(0), underflow(0), attributes(NULL), choice(0), obsId(0),
      nbrAlternatives(qelModelSpec::the()->getNbrAlternatives()),
      V(nbrAlternatives, 0.0), expV(nbrAlternatives, 0.0),
      expArgument(nbrAlternatives, 0.0), maxUtility(0.0), sumExp(0.0),
      probVec(nbrAlternatives, 0.0), result(0.0),
      choiceIndex(0), indexedChoice(qelBadId), nbrBeta(0), first(true),
      sumDrawWeights(qelFALSE), drawWeightSums(nbrAlternatives, 0.0) {}

qelProbaMnlModel::~qelProbaMnlModel() {}

qelString qelProbaMnlModel::getModelName(qelError*&) {
  return "Multinomial Logit Model";
}

qelString qelProbaMnlModel::getInfo() {
  std::ostringstream str;
  str << "The minimum argument of exp was " << getMinExpArgument()
      << std::endl;
  if (getUnderflow() != 0) {
    str << "Underflows: " << getUnderflow() << std::endl;
  }
  if (getOverflow() != 0) {
    str << "Overflows:  " << getOverflow() << std::endl;
  }
  return str.str();
}

void qelProbaMnlModel::beginDraws(unsigned long /*nbrDraws*/,
                                  qelBoolean derivatives) {
  if (first) drawUtility = utilityOfTheDraws();
  sumDrawWeights = (derivatives && drawUtility != NULL &&
                    drawUtility->separatesDrawTerms())
                       ? qelTRUE
                       : qelFALSE;
  if (sumDrawWeights) {
    std::fill(drawWeightSums.begin(), drawWeightSums.end(), 0.0);
  }
}

qelBoolean qelProbaMnlModel::endDraws(qelObservationData* observation,
                                      unsigned long lastDraw,
                                      qelVariables* beta,
                                      const std::vector<qelBoolean>& compBeta,
                                      qelVariables* betaDeriv,
                                      qelBoolean* success, qelError*& err) {
  if (!sumDrawWeights) return qelTRUE;
  sumDrawWeights = qelFALSE;
  qelBoolean finite = qelTRUE;
  if (!drawUtility->addWeightedBetaDerivatives(
          observation->id, lastDraw, beta, &observation->attributes,
          observation->availability, drawWeightSums.data(), compBeta,
          betaDeriv, finite, err, qelUtility::qelFIXED_TERMS)) {
    return qelFALSE;
  }
  if (!finite) {
    failDerivative(success, "a beta");
    return qelFALSE;
  }
  return qelTRUE;
}

void qelProbaMnlModel::dropDraws() { sumDrawWeights = qelFALSE; }

qelBoolean qelProbaMnlModel::addsFlaggedDerivativesOnly() const {
  return qelTRUE;
}

qelProbaMnlModel::ExpRecord qelProbaMnlModel::getExpRecord() const {
  return {minExpArgument, maxExpArgument, underflow, overflow};
}

void qelProbaMnlModel::setExpRecord(const ExpRecord& record) {
  std::tie(minExpArgument, maxExpArgument, underflow, overflow) =
      std::tie(record.smallest, record.largest, record.underflows,
               record.overflows);
}

qelReal qelProbaMnlModel::getMinExpArgument() const { return minExpArgument; }
qelReal qelProbaMnlModel::getMaxExpArgument() const { return maxExpArgument; }
unsigned long qelProbaMnlModel::getUnderflow() const { return underflow; }
unsigned long qelProbaMnlModel::getOverflow() const { return overflow; }

// The utilities are shifted by the utility of the alternative with the
// largest argument of the exponential (s mu V), so that every argument is
// at most 0 whatever the sign of s mu.
inline bool qelProbaMnlModel::computeUtilities(qelObservationData* observation,
                                        unsigned long drawNumber,
                                        qelVariables* beta, qelReal sm,
                                        qelError*& err) {
  if (!drawUtility->computeUtilities(obsId, drawNumber, beta, attributes,
                                 observation->availability, V.data(), err)) {
    return false;
  }
  findLargestUtility(observation->availability.data(), sm);
  return true;
}

QEL_ALWAYS_INLINE void qelProbaMnlModel::findLargestUtility(const qelBoolean* available,
                                                 qelReal sm) {
  qelLogitSteps::Largest largest(nbrAlternatives);
  const qelReal* values = V.data();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (available[j]) largest.note(j, sm, values[j]);
  }
  maxUtility = largest.utility;
}

// The flags are those of the run, so the slots are listed again only when
// they change.
void qelProbaMnlModel::listFlaggedBetas(const std::vector<qelBoolean>& flags) {
  if (flags == hessianFlags) return;
  hessianFlags = flags;
  hessianIds.clear();
  slotOfBeta.assign(nbrBeta, qelBadId);
  for (unsigned long k = 0; k < nbrBeta && k < flags.size(); ++k) {
    if (!flags[k]) continue;
    slotOfBeta[k] = hessianIds.size();
    hessianIds.push_back(k);
  }
  const std::size_t K = hessianIds.size();
  utilDerivatives.assign(nbrAlternatives * K, 0.0);
  deviationsByBeta.assign(K * nbrAlternatives, 0.0);
  weightedByBeta.assign(K * nbrAlternatives, 0.0);
  maskedProbabilities.assign(nbrAlternatives, 0.0);
}

// The table's rows and columns are those of the flagged betas; the others
// are never read.
bool qelProbaMnlModel::computeUtilityDerivatives(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, const std::vector<qelBoolean>& compBeta,
    qelError*& err) {
  listFlaggedBetas(compBeta);
  // The rows of unavailable alternatives hold zeros.
  const std::size_t K = hessianIds.size();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (observation->availability[j]) continue;
    std::fill_n(utilDerivatives.begin() + j * K, K, 0.0);
  }
  return utility->computeBetaDerivativeRows(
             obsId, drawNumber, beta, attributes, observation->availability,
             slotOfBeta.data(), K, utilDerivatives.data(), err) != qelFALSE;
}

void qelProbaMnlModel::failDerivative(qelBoolean* success,
                                      const qelString& which) {
  ++overflow;
  std::ostringstream str;
  str << "Derivative with respect to " << which
      << " not finite for observation " << obsId;
  recordFailure(success, str.str());
}

void qelProbaMnlModel::failSecondDerivative(qelBoolean* success,
                                            qelObservationData* observation,
                                            qelVariables* beta,
                                            unsigned long betaId) {
  ++overflow;
  const qelString name = qelModelSpec::the()->getBetaName(betaId);
  recordFailure(success, "Second derivative with respect to " + name +
                             " not finite" +
                             largestUtilityDerivativeText(observation, beta,
                                                          betaId, name));
}

// Adds, for the observation's weighted term w ln P_c, its second
// derivatives with respect to the betas:
//   - w (s mu)^2 sum_j P_j (D_j - Dbar)(D_j - Dbar)^T,
// D_j the utility derivatives of alternative j and Dbar their mean under
// P. The table holds second derivatives of the log-likelihood (negative
// semi-definite); the gradient gathering turns them into the Hessian of
// minus the log-likelihood.
// One flat pass (addSecondDerivativeTriangle): the deviations D_j - Dbar
// of the available alternatives are computed once, then each element of
// one triangle is summed over the alternatives, in their order, and added
// into the table.
bool qelProbaMnlModel::addSecondDerivatives(qelObservationData* observation,
                                            qelReal factor,
                                            qelSecondDerivatives* secondDeriv,
                                            qelError*& err) {
  if (!utility->isLinearUtilitiesSection()) {
    err = new qelErrMiscError(
        "Second derivatives are computed only for linear in parameters "
        "models");
    WARNING(err->describe());
    return false;
  }
  if (secondDeriv->size() < nbrBeta) {
    err = new qelErrMiscError(
        "The table of second derivatives has fewer rows than betas");
    WARNING(err->describe());
    return false;
  }
  const std::size_t K = hessianIds.size();
  const std::size_t J = nbrAlternatives;
  auto add = [&](auto kernel) {
    kernel(J, K, observation->availability.data(), probVec.data(),
           utilDerivatives.data(), deviationsByBeta.data(),
           weightedByBeta.data(), maskedProbabilities.data(),
           hessianIds.data(), *secondDeriv, factor);
  };
  switch (J) {
    case 2: add(addSecondDerivativeTriangle<2>); break;
    case 3: add(addSecondDerivativeTriangle<3>); break;
    case 4: add(addSecondDerivativeTriangle<4>); break;
    case 5: add(addSecondDerivativeTriangle<5>); break;
    case 6: add(addSecondDerivativeTriangle<6>); break;
    case 7: add(addSecondDerivativeTriangle<7>); break;
    case 8: add(addSecondDerivativeTriangle<8>); break;
    default: add(addSecondDerivativeTriangle<0>); break;
  }
  return true;
}

qelUtility* qelProbaMnlModel::utilityOfTheDraws() const {
  if (utility == NULL) return NULL;
  qelUtility* linear = utility->linearUtilityOfEveryTerm();
  return (linear != NULL) ? linear : utility;
}

void qelProbaMnlModel::setUp(const qelVariables* beta) {
  nbrBeta = beta->size();
  drawUtility = utilityOfTheDraws();
  // The specification's number of betas is that of the whole run.
  specBetaCount = qelModelSpec::the()->getNbrTotalBeta();
  weights.assign(nbrAlternatives, 0.0);
  hessianFlags.clear();
  first = false;
  indexedChoice = qelBadId;
  choiceIndexById.clear();
}

// Exponentials of the shifted, scaled utilities: every argument is at
// most 0. An argument at the overflow bound (a non-finite utility) makes
// the probabilities meaningless, so the draw fails.
template <class Alternatives>
QEL_ALWAYS_INLINE bool qelProbaMnlModel::exponentials(const Alternatives& alternatives,
                                           qelReal sm, qelBoolean* success) {
  // The statistics, the sum and the arrays stay in locals through the
  // loops.
  const qelReal bound = qelLogMaxReal::the();
  const qelReal shift = maxUtility;
  qelReal* __restrict values = V.data();
  qelReal* __restrict arguments = expArgument.data();
  qelReal* __restrict exponentials = expV.data();
  qelLogitSteps::Extremes extremes = {
      std::numeric_limits<qelReal>::infinity(), maxExpArgument};
  unsigned long overflows = 0;
  unsigned long overflowAlt = qelBadId;
  // The arguments and their statistics first, then the exponentials, so
  // that few values live across the calls of exp.
  for (std::size_t i = 0; i < alternatives.count; ++i) {
    if (!alternatives.takes(i)) continue;
    const std::size_t j = alternatives.alternative(i);
    const qelReal argument = qelLogitSteps::shiftUtility(
        j, shift, sm, values, arguments, extremes);
    if (argument >= bound) {
      ++overflows;
      if (overflowAlt == qelBadId) overflowAlt = j;
    }
  }
  // Every exponential is computed, the largest argument's too: s mu may
  // not be finite here. One at the overflow bound is taken as the largest
  // number, and the draw fails below.
  qelReal sum = 0.0;
  for (std::size_t i = 0; i < alternatives.count; ++i) {
    if (!alternatives.takes(i)) continue;
    const std::size_t j = alternatives.alternative(i);
    const qelReal e =
        (arguments[j] >= bound) ? qelMaxReal : std::exp(arguments[j]);
    exponentials[j] = e;
    sum += e;
  }
  sumExp = sum;
  minExpArgument = std::min(minExpArgument, extremes.smallest);
  maxExpArgument = extremes.largest;
  overflow += overflows;
  qelLogitSteps::countUnderflows(alternatives, extremes.smallest, exponentials,
                                 underflow);
  if (overflowAlt != qelBadId) {
    failOverflow(overflowAlt, success);
    return false;
  }
  return true;
}

void qelProbaMnlModel::failOverflow(unsigned long alternative,
                                    qelBoolean* success) {
  std::ostringstream str;
  str << "Overflow for alt " << alternative << ": exp("
      << expArgument[alternative] << ")";
  recordFailure(success, str.str());
}

// `exponentials` for the listed alternatives of a prepared observation,
// alt[top] the first with the largest argument (top == count: none): its
// shifted argument is s mu times 0, exactly 0 when s mu is finite, so its
// exponential is 1 without a call, and the sum adds the same terms in the
// same order. An argument at the overflow bound is left to `exponentials`,
// which counts and reports it.
QEL_ALWAYS_INLINE bool qelProbaMnlModel::exponentialsBelowLargest(
    const unsigned int* __restrict alt, std::size_t count, std::size_t top,
    qelReal sm, qelBoolean* success) {
  const qelReal bound = qelLogMaxReal::the();
  const qelReal shift = maxUtility;
  qelReal* __restrict values = V.data();
  qelReal* __restrict arguments = expArgument.data();
  qelReal* __restrict exponentials = expV.data();
  const ListedAlternatives listed = {alt, count};
  qelLogitSteps::Extremes extremes = {
      std::numeric_limits<qelReal>::infinity(),
      -std::numeric_limits<qelReal>::infinity()};
  for (std::size_t i = 0; i < count; ++i) {
    qelLogitSteps::shiftUtility(alt[i], shift, sm, values, arguments,
                                extremes);
  }
  if (extremes.largest >= bound) {
    // The utilities are shifted already: shift them by 0 again.
    maxUtility = 0.0;
    return listedExponentials(alt, count, sm, success);
  }
  // One loop over the list: the values that live across the calls of exp
  // are spilled once per observation.
  sumExp = qelLogitSteps::sumOfExponentials<false>(listed, top, arguments,
                                                   exponentials);
  minExpArgument = std::min(minExpArgument, extremes.smallest);
  maxExpArgument = std::max(maxExpArgument, extremes.largest);
  qelLogitSteps::countUnderflows(listed, extremes.smallest, exponentials,
                                 underflow);
  return true;
}

bool qelProbaMnlModel::listedExponentials(const unsigned int* alt,
                                          std::size_t count, qelReal sm,
                                          qelBoolean* success) {
  const ListedAlternatives listed = {alt, count};
  return exponentials(listed, sm, success);
}

QEL_ALWAYS_INLINE bool qelProbaMnlModel::logOfChoice(qelBoolean logOfProba,
                                          qelReal scale, const qelReal* mu,
                                          qelBoolean* success) {
  result = qelLogitSteps::logOfChoice(expArgument.data(), choiceIndex, sumExp);
  // In the probability form a probability of 0 is a valid draw; its
  // logarithm is not, and a NaN never is.
  if (std::isnan(result) || (logOfProba && !std::isfinite(result))) {
    failLogOfChoice(scale, mu, success);
    return false;
  }
  return true;
}

void qelProbaMnlModel::failLogOfChoice(qelReal scale, const qelReal* mu,
                                       qelBoolean* success) {
  if (std::isinf(result)) ++underflow;
  std::ostringstream str;
  str << "Cannot compute " << *mu << "*" << scale << "*" << V[choiceIndex]
      << "-log(" << sumExp << ")";
  recordFailure(success, str.str());
}

// The weights of the utility derivatives (common times 1{j = c} - P_j),
// the probabilities when StoreProbabilities (the mu and scale derivatives
// and the second derivatives read them) and, in an average over draws
// whose terms without draws wait for the end, the sums of those weights,
// in one loop.
template <bool StoreProbabilities, class Alternatives>
QEL_ALWAYS_INLINE void qelProbaMnlModel::setWeights(const Alternatives& alternatives,
                                         qelReal common,
                                         qelBoolean deferFixed) {
  qelReal* __restrict sums = drawWeightSums.data();
  qelLogitSteps::setWeights<StoreProbabilities>(
      alternatives, choiceIndex, common, expV.data(), sumExp, weights.data(),
      probVec.data(),
      [deferFixed, sums](std::size_t j, qelReal weight) {
        if (deferFixed) sums[j] += weight;
      });
}

template <class Alternatives>
QEL_ALWAYS_INLINE bool qelProbaMnlModel::addMuAndScaleDerivatives(
    const Alternatives& alternatives, qelReal outer, qelReal scale,
    const qelReal* mu, qelBoolean computeMu, qelBoolean computeScale,
    qelReal* muDeriv, qelReal* scaleDeriv, qelBoolean* success) {
  const qelReal centred =
      (computeMu || computeScale)
          ? qelLogitSteps::centredUtility(alternatives, choiceIndex,
                                          probVec.data(), V.data())
          : 0.0;
  if (computeMu) {
    const qelReal increment = outer * scale * centred;
    if (!std::isfinite(increment)) {
      DEBUG_MESSAGE("Error in deriv mu");
      failDerivative(success, "mu");
      return false;
    }
    *muDeriv += increment;
  }
  if (computeScale) {
    const qelReal increment = outer * (*mu) * centred;
    if (!std::isfinite(increment)) {
      failDerivative(success, "the scale");
      return false;
    }
    *scaleDeriv += increment;
  }
  return true;
}

// Every term of the draw, those whose derivatives wait for the end of the
// draws included: each draw's weights are its own. The weight of
// alternative j, common (1{j = c} - P_j), is itself a sum of terms, whose
// sizes |common| (1{j = c} + P_j) weigh the sizes of its utility's
// derivatives.
qelReal qelProbaMnlModel::evalProbaPerDraw(
    qelBoolean logOfProba, qelObservationData* observation,
    unsigned long drawNumber, qelVariables* beta, const qelVariables*,
    qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta, const std::vector<qelBoolean>&,
    qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
    qelVariables*, qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean snpActive,
    qelReal snpFactor, qelBoolean* success, qelError*& err) {
  if (first) setUp(beta);
  attributes = &observation->attributes;
  choice = observation->choice;
  obsId = observation->id;
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return 0.0;
  }
  // The draws of an observation, and many observations, share a choice:
  // its internal index is looked up when the choice changes.
  if (choice != indexedChoice || indexedChoice == qelBadId) {
    if (choice < choiceIndexById.size() &&
        choiceIndexById[choice] != qelBadId) {
      choiceIndex = choiceIndexById[choice];
    } else {
      choiceIndex = qelModelSpec::the()->getAltInternalId(choice, err);
      if (err != NULL) {
        WARNING(err->describe());
        return 0.0;
      }
      keepChoiceIndex(choice, choiceIndex);
    }
    indexedChoice = choice;
  }
  if (observation->availability.size() < nbrAlternatives ||
      choiceIndex >= nbrAlternatives ||
      !observation->availability[choiceIndex]) {
    std::ostringstream str;
    str << "Chosen alternative " << choice << " not available for observation "
        << obsId;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return 0.0;
  }
  const qelReal sm = scale * (*mu);
  if (!computeUtilities(observation, drawNumber, beta, sm, err)) return 0.0;
  const MarkedAlternatives available = {observation->availability.data(),
                                         nbrAlternatives};
  if (!exponentials(available, sm, success) ||
      !logOfChoice(logOfProba, scale, mu, success)) {
    return 0.0;
  }
  if (noDerivative) {
    return logOfProba ? result : std::exp(result);
  }

  if (logOfProba && snpActive) {
    err = new qelErrMiscError(
        "SNP terms are meaningless when no random parameter is present");
    WARNING(err->describe());
    return 0.0;
  }
  if (logOfProba && nbrBeta != specBetaCount) {
    std::ostringstream str;
    str << "There should be " << specBetaCount
        << " beta's instead of " << nbrBeta;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return 0.0;
  }

  // Derivatives of ln P_c (log form) or of P_c (probability form), the
  // latter times the draw's SNP factor when SNP terms apply:
  //   d ln P_c / d beta = s mu sum_j (1{j = c} - P_j) dV_j / d beta,
  // added by the utility over the terms of each alternative.
  // The probabilities come from the exponentials already computed; the
  // probability of the chosen alternative that the probability form
  // returns is exp(result), as without derivatives. In an average over
  // draws the derivatives of the terms without draws wait for the end of
  // the draws.
  const qelReal pc =
      logOfProba ? qelLogitSteps::probability(expV.data(), choiceIndex, sumExp)
                 : std::exp(result);
  const qelReal outer = logOfProba ? 1.0 : (snpActive ? snpFactor * pc : pc);
  const qelReal common = outer * (*mu) * scale;
  const qelBoolean deferFixed = sumDrawWeights && !logOfProba;
  setWeights<true>(available, common, deferFixed);
  qelBoolean finite = qelTRUE;
  if (!drawUtility->addWeightedBetaDerivatives(
          obsId, drawNumber, beta, attributes, observation->availability,
          weights.data(), compBeta, betaDeriv, finite, err,
          deferFixed ? qelUtility::qelDRAW_TERMS
                     : qelUtility::qelALL_TERMS)) {
    return 0.0;  // reported by the frame, or taken back as a failure
  }
  if (!finite) {
    failDerivative(success, "a beta");
    return 0.0;
  }
  if (!addMuAndScaleDerivatives(available, outer, scale, mu, computeMu,
                                computeScale, muDeriv, scaleDeriv, success)) {
    return 0.0;
  }
  if (!logOfProba) return pc;
  if (secondDeriv != NULL) {
    if (!computeUtilityDerivatives(observation, drawNumber, beta, compBeta,
                                   err) ||
        !addSecondDerivatives(observation, observation->weight * sm * sm,
                              secondDeriv, err)) {
      return 0.0;
    }
    // Large utility derivatives overflow in their products before they do
    // themselves. The sums are semi-definite, so their diagonal bounds
    // every other element. The flagged betas are those of hessianIds,
    // ascending, as computeUtilityDerivatives has just listed them.
    for (const unsigned long k : hessianIds) {
      if (!std::isfinite((*secondDeriv)[k][k])) {
        failSecondDerivative(success, observation, beta, k);
        return 0.0;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------
// The observations of a panel individual, draw after draw.

inline bool qelProbaMnlModel::choiceIndexKept(unsigned long choice) const {
  return choice < choiceIndexById.size() &&
         choiceIndexById[choice] != qelBadId;
}

void qelProbaMnlModel::keepChoiceIndex(unsigned long userId,
                                       unsigned long index) {
  if (userId > largestKeptChoiceId) return;
  if (userId >= choiceIndexById.size()) {
    choiceIndexById.resize(userId + 1, qelBadId);
  }
  choiceIndexById[userId] = index;
}

// The internal index of every alternative of the model, by user id, as
// evalProbaPerDraw keeps them when it meets them; the ids that would not
// be kept are not looked up.
void qelProbaMnlModel::keepEveryChoiceIndex() {
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    qelError* err = NULL;
    const unsigned long id = spec->getAltId(i, err);
    if (err != NULL || id == qelBadId || id > largestKeptChoiceId) {
      delete err;
      continue;
    }
    const unsigned long index = spec->getAltInternalId(id, err);
    if (err != NULL) {
      delete err;
      continue;
    }
    keepChoiceIndex(id, index);
  }
}

// What evalProbaPerDraw checks before the utilities (the utility, the
// choice and its availability, the number of betas) is checked here once
// for every draw; an observation that does not pass is left to it.
qelBoolean qelProbaMnlModel::prepareObservations(qelObservationData* obs,
                                                 std::size_t count,
                                                 qelVariables* beta,
                                                 unsigned long nbrDraws,
                                                 qelBoolean derivatives) {
  prepared = NULL;
  qelLinearUtility* linear =
      (utility != NULL) ? utility->linearUtilityOfEveryTerm() : NULL;
  if (linear == NULL || obs == NULL || beta == NULL) return qelFALSE;
  if (first) setUp(beta);
  if (derivatives && nbrBeta != specBetaCount) return qelFALSE;
  if (preparedChoices.size() < count) preparedChoices.resize(count);
  for (std::size_t n = 0; n < count; ++n) {
    const qelObservationData& o = obs[n];
    if (!choiceIndexKept(o.choice)) {
      keepEveryChoiceIndex();
      // Not an alternative of the model: evalProbaPerDraw says so.
      if (!choiceIndexKept(o.choice)) return qelFALSE;
    }
    const unsigned long k = choiceIndexById[o.choice];
    if (o.availability.size() < nbrAlternatives || k >= nbrAlternatives ||
        !o.availability[k]) {
      return qelFALSE;
    }
    preparedChoices[n] = k;
  }
  qelPreparedUtilities* p =
      linear->prepareObservations(obs, count, beta, nbrDraws);
  if (p == NULL) return qelFALSE;
  p->prepareDraws(preparedChoices.data(), derivatives != qelFALSE);
  prepared = p;
  preparedLinear = linear;
  preparedObservations = obs;
  return qelTRUE;
}

// The observations of the prepared group through the fused draw of
// qelPreparedUtilities when their layout allows it: from 1 to 8 terms with
// a draw per alternative and, with derivatives, from 1 to 12 derivative
// sums. Returns the first observation left to the general steps.
std::size_t qelProbaMnlModel::uniformLogitDraw(
    qelPreparedUtilities& p, qelBoolean derivatives, qelReal sm,
    qelPreparedUtilities::LogitDraw& sums) {
  const std::size_t sumWidth = p.commonSumWidth();
  if (derivatives && (sumWidth == 0 || sumWidth > 12)) return 0;
  const qelReal bound = qelLogMaxReal::the();
  qelReal* values = V.data();
  std::size_t usable = 0;
  switch (p.uniformValueWidth()) {
#define QEL_ARGUMENTS(T)                                          \
  case T:                                                         \
    usable = p.uniformArguments<T>(sm, bound, values);            \
    break;
    QEL_ARGUMENTS(1)
    QEL_ARGUMENTS(2)
    QEL_ARGUMENTS(3)
    QEL_ARGUMENTS(4)
    QEL_ARGUMENTS(5)
    QEL_ARGUMENTS(6)
    QEL_ARGUMENTS(7)
    QEL_ARGUMENTS(8)
#undef QEL_ARGUMENTS
    default:
      return 0;
  }
  if (!derivatives) return p.uniformTerms<1, false>(usable, sm, sums);
  switch (sumWidth) {
#define QEL_TERMS(T) \
  case T:            \
    return p.uniformTerms<T, true>(usable, sm, sums);
    QEL_TERMS(1)
    QEL_TERMS(2)
    QEL_TERMS(3)
    QEL_TERMS(4)
    QEL_TERMS(5)
    QEL_TERMS(6)
    QEL_TERMS(7)
    QEL_TERMS(8)
    QEL_TERMS(9)
    QEL_TERMS(10)
    QEL_TERMS(11)
    QEL_TERMS(12)
#undef QEL_TERMS
    default:
      return 0;
  }
}

// evalProbaPerDraw in log form for each prepared observation, its steps
// in the same order, with the utilities from the prepared fixed parts.
qelReal qelProbaMnlModel::sumOfLogProbaAtDraw(
    unsigned long drawNumber, qelVariables* beta, qelReal scale,
    const qelReal* mu, qelBoolean derivatives, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelReal* muDeriv,
    qelReal* scaleDeriv, std::size_t& failed, qelBoolean* success,
    qelError*& err) {
  failed = 0;
  if (prepared == NULL) {
    return qelProbaModel::sumOfLogProbaAtDraw(
        drawNumber, beta, scale, mu, derivatives, computeMu, computeScale,
        betaDeriv, muDeriv, scaleDeriv, failed, success, err);
  }
  qelPreparedUtilities& p = *prepared;
  // The choice index below is not that of `indexedChoice`.
  indexedChoice = qelBadId;
  const qelReal sm = scale * (*mu);
  qelReal* d = derivatives ? betaDeriv->data() : NULL;
  qelReal* values = V.data();
  const qelReal* arguments = expArgument.data();
  const bool muOrScale = computeMu || computeScale;
  // ln P_c = s mu (V_c - V_max) - ln(sum_j exp(s mu (V_j - V_max))): the
  // first terms are summed, and the sums of the exponentials, each between
  // 1 (the largest term is exp(0)) and the number of alternatives, are
  // multiplied, so that the draw takes one logarithm, not one per
  // observation; the product is taken into the logarithms before it could
  // overflow.
  qelReal sumOfArguments = 0.0;
  qelReal productOfSums = 1.0;
  qelReal logOfProducts = 0.0;
  const qelReal largestProduct = 1e250;
  p.beginDraw(drawNumber);
  const std::size_t count = p.size();
  // exp(s mu * 0) is exactly 1 only for a finite s mu.
  const bool largestIsOne = std::isfinite(sm);
  // The common layout goes through one loop with the coefficients and the
  // derivative sums in locals; the observation it leaves, if any, and
  // those after it take the steps below.
  std::size_t start = 0;
  if (largestIsOne && !(derivatives && muOrScale)) {
    qelPreparedUtilities::LogitDraw sums = {
        sumOfArguments, productOfSums, logOfProducts,
        std::numeric_limits<qelReal>::infinity(),
        -std::numeric_limits<qelReal>::infinity()};
    start = uniformLogitDraw(p, derivatives, sm, sums);
    sumOfArguments = sums.sumOfArguments;
    productOfSums = sums.productOfSums;
    logOfProducts = sums.logOfProducts;
    minExpArgument = std::min(minExpArgument, sums.smallest);
    maxExpArgument = std::max(maxExpArgument, sums.largest);
  }
  for (std::size_t n = start; n < count; ++n) {
    const unsigned long chosen = preparedChoices[n];
    choiceIndex = chosen;
    // Only the available alternatives are visited: the unavailable ones
    // are never written nor read.
    ListedAlternatives available = {NULL, 0};
    available.alternatives = p.listed(n, available.count);
    std::size_t badAlt = 0;
    std::size_t top = 0;
    qelReal largest = 0.0;
    if (!p.values(n, drawNumber, sm, values, largest, top, badAlt)) {
      failed = n;
      err = preparedLinear->notFiniteAt(preparedObservations[n], drawNumber,
                                        badAlt, values[badAlt], beta);
      return 0.0;
    }
    maxUtility = largest;
    const bool computed =
        largestIsOne
            ? exponentialsBelowLargest(available.alternatives,
                                       available.count, top, sm, success)
            : listedExponentials(available.alternatives, available.count,
                                 sm, success);
    if (!computed) {
      failed = n;
      return 0.0;
    }
    const qelReal argument = arguments[chosen];
    const qelReal sum = sumExp;
    // argument - argument is 0 for a finite argument and NaN otherwise:
    // std::isfinite's test in one subtraction, with no copy of the argument
    // to mask its sign (one instruction of each observation of each draw).
    if (!(argument - argument == 0.0 && sum >= 1.0 && sum <= qelMaxReal)) {
      // Not a finite logarithm: the failure of evalProbaPerDraw.
      if (!logOfChoice(qelTRUE, scale, mu, success)) {
        failed = n;
        return 0.0;
      }
    }
    sumOfArguments += argument;
    productOfSums *= sum;
    if (productOfSums > largestProduct) {
      logOfProducts += std::log(productOfSums);
      productOfSums = 1.0;
    }
    if (!derivatives) continue;
    qelReal check = 0.0;
    if (muOrScale) {
      // The mu and scale derivatives read the probabilities.
      setWeights<true>(available, sm, qelFALSE);
      p.addDerivatives(n, weights.data(), d, check);
    } else {
      // The weights of setWeights, each computed where its alternative's
      // terms are added. The exponentials are finite and at most their
      // sum, so each weight is finite when s mu and s mu / sum are: that
      // is checked once for the observation.
      const qelReal* __restrict e = expV.data();
      check += (sm / sum) * 0.0;
      p.addDerivativesWith<false>(
          n,
          [e, sum, sm, chosen](std::size_t j) {
            return qelLogitSteps::weightOf(
                j, chosen, sm, qelLogitSteps::probability(e, j, sum));
          },
          d, check);
    }
    if (check != 0.0) {
      failed = n;
      obsId = preparedObservations[n].id;
      failDerivative(success, "a beta");
      return 0.0;
    }
    if (muOrScale &&
        !addMuAndScaleDerivatives(available, 1.0, scale, mu, computeMu,
                                  computeScale, muDeriv, scaleDeriv,
                                  success)) {
      failed = n;
      obsId = preparedObservations[n].id;
      return 0.0;
    }
  }
  if (derivatives) p.endDraw(d);
  return sumOfArguments - (logOfProducts + std::log(productOfSums));
}

// The draw's steps again, for the sizes alone: the derivatives, their
// sums and the statistics of the exponentials stay as the draw left them.
// Every utility of the draw was found finite.
