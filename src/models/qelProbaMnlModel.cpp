// The multinomial logit model of one observation and one draw.

#include "qelProbaMnlModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSecondDerivatives.h"
#include "qelUtility.h"

qelProbaMnlModel::qelProbaMnlModel(qelUtility* u)
    : qelProbaModel(u), minExpArgument(1.0), maxExpArgument(1.0),
      overflow(0), underflow(0), attributes(NULL), choice(0), obsId(0),
      nbrAlternatives(qelModelSpec::the()->getNbrAlternatives()),
      V(nbrAlternatives, 0.0), expV(nbrAlternatives, 0.0),
      expArgument(nbrAlternatives, 0.0), maxUtility(0.0), sumExp(0.0),
      probVec(nbrAlternatives, 0.0), lsumExp(0.0), result(0.0),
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
  sumDrawWeights = (derivatives && utility != NULL &&
                    utility->separatesDrawTerms())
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
  if (!utility->addWeightedBetaDerivatives(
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
  if (!utility->computeUtilities(obsId, drawNumber, beta, attributes,
                                 observation->availability, V.data(), err)) {
    return false;
  }
  qelReal largest = 0.0;
  qelReal largestArgument = -std::numeric_limits<qelReal>::infinity();
  const qelBoolean* available = observation->availability.data();
  const qelReal* values = V.data();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!available[j]) continue;
    const qelReal argument = sm * values[j];
    if (argument > largestArgument) {
      largestArgument = argument;
      largest = values[j];
    }
  }
  maxUtility = largest;
  return true;
}

bool qelProbaMnlModel::computeUtilityDerivatives(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, qelError*& err) {
  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    if (!observation->availability[i]) continue;
    qelVariables& row = utilDerivatives[i];
    for (qelReal& v : row) v = 0.0;
    utility->computeBetaDerivative(obsId, drawNumber, i, beta, attributes,
                                   &row, err);
    if (err != NULL) return false;
  }
  return true;
}

qelReal qelProbaMnlModel::meanShiftedUtility(
    const qelObservationData* observation) const {
  qelReal mean = 0.0;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (observation->availability[j]) mean += probVec[j] * V[j];
  }
  return mean;
}

void qelProbaMnlModel::failDerivative(qelBoolean* success,
                                      const qelString& which) {
  ++overflow;
  std::ostringstream str;
  str << "Derivative with respect to " << which
      << " not finite for observation " << obsId;
  recordFailure(success, str.str());
}

// Adds, for the observation's weighted term w ln P_c, its second
// derivatives with respect to the betas:
//   - w (s mu)^2 sum_j P_j (D_j - Dbar)(D_j - Dbar)^T,
// D_j the utility derivatives of alternative j and Dbar their mean under
// P. The table holds second derivatives of the log-likelihood (negative
// semi-definite); the gradient gathering turns them into the Hessian of
// minus the log-likelihood.
bool qelProbaMnlModel::addSecondDerivatives(qelObservationData* observation,
                                            qelReal factor,
                                            qelSecondDerivatives* secondDeriv,
                                            qelError*& err) {
  if (!utility->isLinear()) {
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
  for (unsigned long k = 0; k < nbrBeta; ++k) {
    term[k] = 0.0;
    for (unsigned long j = 0; j < nbrAlternatives; ++j) {
      if (observation->availability[j]) {
        term[k] += utilDerivatives[j][k] * probVec[j];
      }
    }
  }
  for (unsigned long k = 0; k < nbrBeta; ++k) {
    for (unsigned long kk = k; kk < nbrBeta; ++kk) {
      qelReal entry = 0.0;
      for (unsigned long j = 0; j < nbrAlternatives; ++j) {
        if (observation->availability[j]) {
          entry += (utilDerivatives[j][kk] - term[kk]) *
                   ((utilDerivatives[j][k] - term[k]) * probVec[j]);
        }
      }
      const qelReal value = -factor * entry;
      (*secondDeriv)[kk][k] += value;
      if (kk != k) (*secondDeriv)[k][kk] += value;
    }
  }
  return true;
}

qelReal qelProbaMnlModel::evalProbaPerDraw(
    qelBoolean logOfProba, qelObservationData* observation,
    unsigned long drawNumber, qelVariables* beta, const qelVariables*,
    qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta, const std::vector<qelBoolean>&,
    qelBoolean computeMu, qelBoolean computeScale, qelVariables* betaDeriv,
    qelVariables*, qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives* secondDeriv, qelBoolean snpActive,
    qelReal snpFactor, qelBoolean* success, qelError*& err) {
  if (first) {
    nbrBeta = beta->size();
    // The specification's number of betas is that of the whole run.
    specBetaCount = qelModelSpec::the()->getNbrTotalBeta();
    weights.assign(nbrAlternatives, 0.0);
    utilDerivatives.assign(nbrAlternatives, qelVariables(nbrBeta, 0.0));
    term.assign(nbrBeta, 0.0);
    first = false;
    indexedChoice = qelBadId;
    choiceIndexById.clear();
  }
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
      // User ids are small numbers; a very large one is looked up again.
      const unsigned long largestKept = 65535;
      if (choice <= largestKept) {
        if (choice >= choiceIndexById.size()) {
          choiceIndexById.resize(choice + 1, qelBadId);
        }
        choiceIndexById[choice] = choiceIndex;
      }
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

  // Exponentials of the shifted, scaled utilities: every argument is at
  // most 0. An argument at the overflow bound (a non-finite utility) makes
  // the probabilities meaningless, so the draw fails.
  // The statistics and the sum stay in locals through the loop.
  const qelReal bound = qelLogMaxReal::the();
  qelReal smallest = std::numeric_limits<qelReal>::infinity();
  qelReal largest = maxExpArgument;
  unsigned long overflows = 0;
  unsigned long overflowAlt = qelBadId;
  const qelBoolean* available = observation->availability.data();
  // The arguments and their statistics first, then the exponentials, so
  // that few values live across the calls of exp.
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!available[j]) continue;
    const qelReal shifted = V[j] - maxUtility;
    const qelReal argument = sm * shifted;
    V[j] = shifted;
    expArgument[j] = argument;
    largest = std::max(largest, argument);
    smallest = std::min(smallest, argument);
    if (argument >= bound) {
      ++overflows;
      if (overflowAlt == qelBadId) overflowAlt = j;
    }
  }
  qelReal sum = 0.0;
  const qelReal* arguments = expArgument.data();
  qelReal* exponentials = expV.data();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!available[j]) continue;
    const qelReal e =
        (arguments[j] >= bound) ? qelMaxReal : std::exp(arguments[j]);
    exponentials[j] = e;
    sum += e;
  }
  // exp(-700) is far above the smallest normal number: above that argument
  // no exponential underflows, and the common draw counts nothing.
  unsigned long underflows = 0;
  if (smallest < -700.0) {
    for (unsigned long j = 0; j < nbrAlternatives; ++j) {
      if (available[j] && arguments[j] < bound &&
          exponentials[j] <= qelMinReal) {
        ++underflows;
      }
    }
  }
  sumExp = sum;
  minExpArgument = std::min(minExpArgument, smallest);
  maxExpArgument = largest;
  overflow += overflows;
  underflow += underflows;
  lsumExp = std::log(sumExp);
  if (overflowAlt != qelBadId) {
    std::ostringstream str;
    str << "Overflow for alt " << overflowAlt << ": exp("
        << expArgument[overflowAlt] << ")";
    recordFailure(success, str.str());
    return 0.0;
  }
  result = expArgument[choiceIndex] - lsumExp;
  // In the probability form a probability of 0 is a valid draw; its
  // logarithm is not, and a NaN never is.
  if (std::isnan(result) || (logOfProba && !std::isfinite(result))) {
    if (std::isinf(result)) ++underflow;
    std::ostringstream str;
    str << "Cannot compute " << *mu << "*" << scale << "*" << V[choiceIndex]
        << "-log(" << sumExp << ")";
    recordFailure(success, str.str());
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
  // returns is exp(result), as without derivatives. One loop sets the
  // probabilities, the weights and, in an average over draws, the sums of
  // the weights of the terms without draws, which wait for the end of the
  // draws.
  const qelReal pc =
      logOfProba ? expV[choiceIndex] / sumExp : std::exp(result);
  const qelReal outer = logOfProba ? 1.0 : (snpActive ? snpFactor * pc : pc);
  const qelReal common = outer * (*mu) * scale;
  const qelBoolean deferFixed = sumDrawWeights && !logOfProba;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!available[j]) {
      weights[j] = 0.0;
      continue;
    }
    const qelReal p = expV[j] / sumExp;
    probVec[j] = p;
    qelReal w = -common * p;
    if (j == choiceIndex) w += common;
    weights[j] = w;
    if (deferFixed) drawWeightSums[j] += w;
  }
  qelBoolean finite = qelTRUE;
  if (!utility->addWeightedBetaDerivatives(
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
  const qelReal centred = (computeMu || computeScale)
                              ? V[choiceIndex] - meanShiftedUtility(observation)
                              : 0.0;
  if (computeMu) {
    const qelReal increment = outer * scale * centred;
    if (!std::isfinite(increment)) {
      DEBUG_MESSAGE("Error in deriv mu");
      failDerivative(success, "mu");
      return 0.0;
    }
    *muDeriv += increment;
  }
  if (computeScale) {
    const qelReal increment = outer * (*mu) * centred;
    if (!std::isfinite(increment)) {
      failDerivative(success, "the scale");
      return 0.0;
    }
    *scaleDeriv += increment;
  }
  if (!logOfProba) return pc;
  if (secondDeriv != NULL &&
      (!computeUtilityDerivatives(observation, drawNumber, beta, err) ||
       !addSecondDerivatives(observation, observation->weight * sm * sm,
                             secondDeriv, err))) {
    return 0.0;
  }
  return result;
}

// ---------------------------------------------------------------------
// Generated estimator: the logit probability of one draw. The utility's
// block fills V (and, for the exact Hessian, the table DV); the work
// arrays are the thread's, declared once by
// generateCppCodeWorkArraysPerDraw; the block of qelProbaModel (or the
// panel model) declares the result names and `weight`. The gradient is
// added through one weight per alternative: the scale, mu (and, in the
// probability form, the draw's probability) times the indicator of the
// choice minus the alternative's probability. Numbers of the model are
// written with qelCppLiteral; loops are bounded by literals.

namespace {

// The exact-Hessian condition, asked in this order.
qelBoolean cppExactHessian(qelModelSpec* spec) {
  return spec->isSimpleMnlModel() &&
         qelParameters::the()->getBTRExactHessian() != 0 && spec->isMuFixed();
}

}  // namespace

void qelProbaMnlModel::generateCppCodeWorkArraysPerDraw(
    std::ostream& out, qelBoolean derivatives, qelBoolean secondDerivatives,
    const qelString& fixedRows, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return;
  }
  const qelBoolean hessian =
      derivatives && secondDerivatives && cppExactHessian(spec);
  utility->genericCppWorkArrays(out, hessian, fixedRows);
  if (hessian) {
    out << "  " << qelCppRealArray("probVec", nbrAlternatives) << std::endl;
    out << "  "
        << qelCppRealArray("meanDerivative", spec->getNbrNonFixedParameters())
        << std::endl;
  }
}

void qelProbaMnlModel::generateCppCodePerDraw(std::ostream& out,
                                              const qelCppDrawTarget& target,
                                              qelBoolean withDerivatives,
                                              qelBoolean withSecondDerivatives,
                                              qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelBoolean exactHessian = cppExactHessian(spec);
  const qelBoolean hessian =
      withDerivatives && withSecondDerivatives && exactHessian;
  const qelBoolean logOfProba = target.logOfProba;
  const qelString& G = target.gradient;
  const unsigned long K = spec->getNbrNonFixedParameters();
  const unsigned long J = nbrAlternatives;
  const qelBoolean scalesAllOne = spec->groupScalesAreAllOne();

  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelProbaMnlModel" << std::endl;
  out << "  const unsigned long chosen = altIndex[observation->choice] ;"
      << std::endl;
  if (!scalesAllOne) {
    out << "  unsigned long scaleIndex = groupIndex[observation->group] ;"
        << std::endl;
    out << "  qelReal defaultScale = scalesPerGroup[observation->group] ;"
        << std::endl;
    out << "  qelReal groupScale = (scaleIndex == qelBadId) ? defaultScale : "
           "(*x)[scaleIndex] ;"
        << std::endl;
  }
  if (utility == NULL) {
    err = new qelErrNullPointer("qelUtility");
    WARNING(err->describe());
    return;
  }
  utility->genericCppCode(out, hessian, target.fixedRowOrNull(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelBetaLikeParameter muRecord = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (muRecord.isFixed && !std::isfinite(muRecord.defaultValue)) {
    err = new qelErrMiscError("The fixed value of mu is not finite");
    WARNING(err->describe());
    return;
  }
  const qelBoolean muEstimated = !muRecord.isFixed;
  const qelBoolean muIsOne = muRecord.isFixed && muRecord.defaultValue == 1.0;
  const unsigned long m = muRecord.index;
  const qelString muLiteral = qelCppLiteral(muRecord.defaultValue);
  std::ostringstream muText;
  muText << "(*x)[" << m << "]";

  out << "  qelReal sumExp = 0.0 ;" << std::endl;
  out << "  for (unsigned long j = 0 ; j < " << J << " ; ++j) {" << std::endl;
  out << "    if (observation->availability[j]) {" << std::endl;
  if (!scalesAllOne) {
    out << "  V[j] *= groupScale ;" << std::endl;
  }
  if (muEstimated) {
    out << " // Mu parameter" << std::endl;
    out << "  V[j] *= " << muText.str() << "  ;" << std::endl;
  } else if (!muIsOne) {
    out << "  V[j] *= " << muLiteral << " ; " << std::endl;
  }
  out << "  if (V[j] >= " << qelCppLiteral(qelLogMaxReal::the()) << ") {"
      << std::endl;
  out << "    expV[j] = " << qelCppLiteral(qelMaxReal) << " ;" << std::endl;
  out << "  }" << std::endl;
  out << "  else {" << std::endl;
  out << "    expV[j] = exp(V[j]) ;" << std::endl;
  out << "  }" << std::endl;
  out << "  sumExp += expV[j] ;" << std::endl;
  out << "  } //if (observation->availability[j]  " << std::endl;
  out << "  } //for ( j = 0 ; j < " << J << " ; ++j) " << std::endl;
  out << "  qelReal result = V[chosen] - log(sumExp) ;" << std::endl;
  // A draw whose log-probability is not finite (or, in the probability
  // form, is not a number) fails the thread's evaluation.
  out << (logOfProba ? "  if (!std::isfinite(result)) {"
                     : "  if (std::isnan(result)) {")
      << std::endl;
  out << "    (*success) = qelFALSE ;" << std::endl;
  out << "    return NULL;" << std::endl;
  out << "  }" << std::endl;
  if (logOfProba) {
    out << "    logProbaForOnlyDraw = result ;" << std::endl;
  } else {
    out << "    probaPerDraw = exp(result) ;" << std::endl;
  }
  if (!withDerivatives) {
    out << "    // End of code generated in qelProbaMnlModel" << std::endl;
    out << "    //////////////////////////////////" << std::endl;
    return;
  }

  // d log P_c / d theta = sum over the available j of s * mu * (1{j = c} -
  // P_j) * dV_j / d theta; the probability form multiplies it by P_c.
  std::vector<qelString> factors;
  if (!logOfProba) factors.push_back("probaPerDraw");
  if (!scalesAllOne) factors.push_back("groupScale");
  if (muEstimated) {
    factors.push_back(muText.str());
  } else if (!muIsOne) {
    factors.push_back(muLiteral);
  }
  const qelBoolean meanNeeded = muEstimated || spec->estimateGroupScales();
  out << "    // The weight of each alternative's utility derivatives in the "
         "gradient"
      << std::endl;
  // One real per alternative, without a branch on the choice.
  out << "    qelReal derivativeFactor = ";
  if (factors.empty()) out << "1.0";
  for (std::size_t f = 0; f < factors.size(); ++f) {
    out << (f == 0 ? "" : " * ") << factors[f];
  }
  out << " ;" << std::endl;
  for (unsigned long j = 0; j < J; ++j) {
    out << "    const qelReal " << qelUtility::cppDerivativeWeightText(j)
        << " = observation->availability[" << j << "] ?" << std::endl;
    out << "      derivativeFactor * (qelReal(chosen == " << j << ") - expV["
        << j << "] / sumExp) : 0.0 ;" << std::endl;
  }
  if (meanNeeded) {
    out << "    qelReal meanUtility = 0.0 ;" << std::endl;
    out << "    for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "      if (observation->availability[j]) {" << std::endl;
    out << "        meanUtility += (expV[j] / sumExp) * V[j] ;" << std::endl;
    out << "      }" << std::endl;
    out << "    }" << std::endl;
  }
  utility->genericCppWeightedDerivatives(out, G, hessian, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // V is the scaled utility: its derivative in mu (or in the scale) is V
  // divided by mu (or by the scale).
  const qelString P = logOfProba ? "" : "probaPerDraw * ";
  if (muEstimated) {
    out << "    // Derivatives with respect to the mu parameter" << std::endl;
    out << "    " << G << "[" << m << "] += " << P
        << "(V[chosen] - meanUtility) / " << muText.str() << " ;" << std::endl;
  }
  if (spec->estimateGroupScales()) {
    out << "    // Derivative with respect to the scale parameter" << std::endl;
    out << "  if (scaleIndex != qelBadId) {" << std::endl;
    out << "    " << G << "[scaleIndex] += " << P
        << "(V[chosen] - meanUtility) / (*x)[scaleIndex] ;" << std::endl;
    out << "  }" << std::endl;
  }

  if (hessian) {
    // The Hessian of minus the weighted term: weight times the squared
    // scale and mu factors times the covariance of the utility derivatives
    // under the probabilities, into the thread's packed upper triangle.
    qelString factor = "weight * ";
    if (!muIsOne) {
      factor +=
          qelCppLiteral(muRecord.defaultValue * muRecord.defaultValue) + " * ";
    }
    if (!scalesAllOne) factor += "groupScale * groupScale * ";
    out << "    for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "      if (observation->availability[j]) {" << std::endl;
    out << "        probVec[j] = expV[j] / sumExp ;" << std::endl;
    out << "      }" << std::endl;
    out << "    }" << std::endl;
    out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
        << std::endl;
    out << "      meanDerivative[k] = 0.0 ;" << std::endl;
    out << "      for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "\tif (observation->availability[j]) {" << std::endl;
    out << "\t  meanDerivative[k] += DV[k][j] * probVec[j] ;" << std::endl;
    out << "\t}" << std::endl;
    out << "      }" << std::endl;
    out << "    }" << std::endl;
    out << "    unsigned long hessianEntry = 0 ;" << std::endl;
    out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
        << std::endl;
    out << "      for (unsigned long kk = k ; kk < " << K
        << " ; ++kk, ++hessianEntry) {" << std::endl;
    out << "\tqelReal theHessianEntry = 0.0 ;" << std::endl;
    out << "\tfor (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "\t  if (observation->availability[j]) {" << std::endl;
    out << "\t    theHessianEntry += probVec[j] * " << std::endl;
    out << "\t      (DV[k][j] - meanDerivative[k]) *" << std::endl;
    out << "\t      (DV[kk][j] - meanDerivative[kk]) ;" << std::endl;
    out << "\t  }" << std::endl;
    out << "\t}" << std::endl;
    out << "\thessianSum[hessianEntry] += " << factor << "theHessianEntry ;"
        << std::endl;
    out << "      }" << std::endl;
    out << "    } // for (unsigned long k = 0 ; k < " << K << " ; ++k)"
        << std::endl;
  }
  out << "    // End of code generated in qelProbaMnlModel" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}
