// The GEV model of one observation and one draw.

#include "qelProbaGevModel.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelGEV.h"
#include "qelModelSpec.h"
#include "qelUtility.h"

qelProbaGevModel::qelProbaGevModel(qelGEV* gev, qelUtility* u)
    : qelProbaModel(u), gevFunction(gev), minExpArgument(1.0),
      maxExpArgument(1.0), overflow(0), underflow(0), attributes(NULL),
      choice(0), obsId(0),
      nbrAlternatives(qelModelSpec::the()->getNbrAlternatives()),
      chosenIndex(0), V(nbrAlternatives, 0.0), term(nbrAlternatives, 0.0),
      termDeriv(nbrAlternatives, 0.0), expV(nbrAlternatives, 0.0),
      maxUtility(0.0), firstDeriv_xi(nbrAlternatives, 0.0), Delta(0.0),
      result(0.0), theResult(0.0), nbrBetas(0),
      secondDeriv_xi_xj(nbrAlternatives, qelVariables(nbrAlternatives, 0.0)),
      correctForSelectionBias(qelModelSpec::the()->correctForSelectionBias()),
      first(true) {
  selectionBiasIds.assign(nbrAlternatives, qelBadId);
}

qelProbaGevModel::~qelProbaGevModel() {}

void qelProbaGevModel::setGevFunction(qelGEV* gev) { gevFunction = gev; }

qelString qelProbaGevModel::getModelName(qelError*& err) {
  if (gevFunction == NULL) {
    err = new qelErrNullPointer("qelGEV");
    WARNING(err->describe());
    return qelString();
  }
  return gevFunction->getModelName();
}

qelString qelProbaGevModel::getInfo() {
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

qelReal qelProbaGevModel::getMinExpArgument() const { return minExpArgument; }
qelReal qelProbaGevModel::getMaxExpArgument() const { return maxExpArgument; }
unsigned long qelProbaGevModel::getUnderflow() const { return underflow; }
unsigned long qelProbaGevModel::getOverflow() const { return overflow; }

void qelProbaGevModel::reportError(qelError*& err) const {
  // A numerical error is taken back by the frame without a message.
  if (dynamic_cast<qelErrNumerical*>(err) == NULL) {
    WARNING(err->describe());
  }
}

bool qelProbaGevModel::contributes(const qelObservationData* observation,
                                   unsigned long j) const {
  // An alternative with G_j of 0 has the term minus infinity: it adds
  // nothing to the denominator nor to its derivatives.
  return observation->availability[j] && std::isfinite(term[j]);
}

bool qelProbaGevModel::checkDerivative(qelReal value, const char* which,
                                       qelBoolean* success) {
  if (std::isfinite(value)) return true;
  ++overflow;
  std::ostringstream str;
  str << "Derivative with respect to " << which
      << " not finite for observation " << obsId;
  recordFailure(success, str.str());
  return false;
}

bool qelProbaGevModel::setUp(qelObservationData* observation,
                             qelVariables* beta, qelError*& err) {
  attributes = &observation->attributes;
  choice = observation->choice;
  obsId = observation->id;
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->getNbrAlternatives() != nbrAlternatives) {
    err = new qelErrMiscError(
        "The number of alternatives changed since the GEV model was built");
    WARNING(err->describe());
    return false;
  }
  if (gevFunction == NULL || utility == NULL) {
    err = new qelErrNullPointer(gevFunction == NULL ? "qelGEV" : "qelUtility");
    WARNING(err->describe());
    return false;
  }
  nbrBetas = beta->size();
  if (first) {
    dVdBeta.assign(nbrBetas, 0.0);
    DV.assign(nbrBetas, qelVariables(nbrAlternatives, 0.0));
    if (correctForSelectionBias) {
      for (unsigned long j = 0; j < nbrAlternatives; ++j) {
        const unsigned long id = spec->getIdOfSelectionBiasParameter(j, err);
        if (err != NULL) {
          WARNING(err->describe());
          return false;
        }
        selectionBiasIds[j] = id;
      }
    }
    first = false;
  }
  chosenIndex = spec->getAltInternalId(choice, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  if (observation->availability.size() < nbrAlternatives ||
      chosenIndex >= nbrAlternatives ||
      !observation->availability[chosenIndex]) {
    std::ostringstream str;
    str << "Alternative " << chosenIndex << " is not available";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  return true;
}

bool qelProbaGevModel::computeExponentials(qelObservationData* observation,
                                           unsigned long drawNumber,
                                           qelVariables* beta, qelReal scale,
                                           qelBoolean* success,
                                           qelError*& err) {
  maxUtility = -qelMaxReal;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    V[j] = utility->computeFunction(obsId, drawNumber, j, beta, attributes,
                                    err);
    if (err != NULL) {
      reportError(err);
      return false;
    }
    if (V[j] > maxUtility) maxUtility = V[j];
  }
  const qelReal bound = qelLogMaxReal::the();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    V[j] -= maxUtility;
    const qelReal a = scale * V[j];
    if (a > maxExpArgument) maxExpArgument = a;
    if (a < minExpArgument) minExpArgument = a;
    if (a >= bound) {
      // The substitute would reach the probabilities: the draw fails.
      ++overflow;
      std::ostringstream str;
      str << "Overflow for alt " << j << ": exp(" << a << ")";
      recordFailure(success, str.str());
      return false;
    }
    expV[j] = std::exp(a);
    if (expV[j] <= qelMinReal) ++underflow;
  }
  return true;
}

bool qelProbaGevModel::computeTerms(qelObservationData* observation,
                                    qelVariables* beta, const qelVariables* x,
                                    qelReal scale, qelBoolean derivatives,
                                    const qelReal* mu, qelBoolean* success,
                                    qelError*& err) {
  gevFunction->compute(&expV, x, mu, observation->availability, derivatives,
                       err);
  if (err != NULL) {
    reportError(err);
    return false;
  }
  qelReal maxTerm = -std::numeric_limits<qelReal>::infinity();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    firstDeriv_xi[j] = gevFunction->getDerivative_xi(
        j, &expV, x, mu, observation->availability, err);
    if (err != NULL) {
      reportError(err);
      return false;
    }
    const qelReal g = firstDeriv_xi[j];
    if (g > 0.0 && std::isfinite(g)) {
      term[j] = scale * V[j] + std::log(g);
    } else if (g == 0.0) {
      term[j] = -std::numeric_limits<qelReal>::infinity();
    } else {
      std::ostringstream str;
      str << "Numerical problem: G_" << j << " = " << g;
      recordFailure(success, str.str());
      return false;
    }
    if (correctForSelectionBias && selectionBiasIds[j] != qelBadId) {
      term[j] += (*beta)[selectionBiasIds[j]];
    }
    if (term[j] > maxTerm) maxTerm = term[j];
  }
  if (!std::isfinite(maxTerm)) {
    recordFailure(success, std::isinf(maxTerm) && maxTerm < 0
                               ? "Every G_j of the available alternatives is 0"
                               : "Numerical problem: a term is not finite");
    return false;
  }
  Delta = 0.0;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    term[j] -= maxTerm;
    Delta += std::exp(term[j]);
  }
  result = term[chosenIndex] - std::log(Delta);
  return true;
}

qelReal qelProbaGevModel::resultDerivative(
    const qelObservationData* observation, qelBoolean logOfProba) const {
  qelReal dDelta = 0.0;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (contributes(observation, j)) dDelta += std::exp(term[j]) * termDeriv[j];
  }
  const qelReal g = termDeriv[chosenIndex] - dDelta / Delta;
  return logOfProba ? g : g * theResult;
}

bool qelProbaGevModel::betaGradient(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, const qelVariables* x, qelReal scale,
    const std::vector<qelBoolean>& compBeta, qelVariables* betaDeriv,
    const qelReal* mu, qelBoolean logOfProba, qelBoolean* success,
    qelError*& err) {
  const unsigned long n = qelModelSpec::the()->getNbrTotalBeta();
  if (n != nbrBetas || dVdBeta.size() != nbrBetas) {
    std::ostringstream str;
    str << "There should be " << n << " beta's instead of " << nbrBetas;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  for (unsigned long i = 0; i < nbrAlternatives; ++i) {
    if (!observation->availability[i]) continue;
    for (qelReal& d : dVdBeta) d = 0.0;
    utility->computeBetaDerivative(obsId, drawNumber, i, beta, attributes,
                                   &dVdBeta, err);
    if (err != NULL) {
      reportError(err);
      return false;
    }
    for (unsigned long k = 0; k < nbrBetas; ++k) {
      if (compBeta[k]) DV[k][i] = scale * dVdBeta[k];
    }
    for (unsigned long j = i; j < nbrAlternatives; ++j) {
      if (!observation->availability[j]) continue;
      const qelReal v = gevFunction->getSecondDerivative_xi_xj(
          i, j, &expV, x, mu, observation->availability, err);
      if (err != NULL) {
        reportError(err);
        return false;
      }
      secondDeriv_xi_xj[i][j] = v;
      secondDeriv_xi_xj[j][i] = v;
    }
  }
  for (unsigned long k = 0; k < nbrBetas; ++k) {
    if (!compBeta[k]) continue;
    for (unsigned long j = 0; j < nbrAlternatives; ++j) {
      if (!contributes(observation, j)) continue;
      qelReal dGdBeta = 0.0;
      for (unsigned long m = 0; m < nbrAlternatives; ++m) {
        if (observation->availability[m]) {
          dGdBeta += secondDeriv_xi_xj[j][m] * expV[m] * DV[k][m];
        }
      }
      termDeriv[j] = DV[k][j] + dGdBeta / firstDeriv_xi[j];
      if (selectionBiasIds[j] == k) termDeriv[j] += 1.0;
    }
    const qelReal increment = resultDerivative(observation, logOfProba);
    if (!checkDerivative(increment, "a beta", success)) return false;
    (*betaDeriv)[k] += increment;
  }
  return true;
}

bool qelProbaGevModel::paramGradient(qelObservationData* observation,
                                     const qelVariables* x,
                                     const std::vector<qelBoolean>& compParam,
                                     qelVariables* paramDeriv,
                                     const qelReal* mu, qelBoolean logOfProba,
                                     qelBoolean* success, qelError*& err) {
  const unsigned long nbrGevParameters = compParam.size();
  if (nbrGevParameters != gevFunction->getNbrParameters()) {
    std::ostringstream str;
    str << "There should be " << gevFunction->getNbrParameters()
        << " parameters instead of " << nbrGevParameters;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  if (paramDeriv->size() != nbrGevParameters) {
    paramDeriv->resize(nbrGevParameters, 0.0);
  }
  for (unsigned long k = 0; k < nbrGevParameters; ++k) {
    if (!compParam[k]) continue;
    for (unsigned long j = 0; j < nbrAlternatives; ++j) {
      if (!contributes(observation, j)) continue;
      const qelReal deriv = gevFunction->getSecondDerivative_param(
          j, k, &expV, x, mu, observation->availability, err);
      if (err != NULL) {
        reportError(err);
        return false;
      }
      termDeriv[j] = deriv / firstDeriv_xi[j];
    }
    const qelReal increment = resultDerivative(observation, logOfProba);
    if (!checkDerivative(increment, "a model parameter", success)) {
      return false;
    }
    (*paramDeriv)[k] += increment;
  }
  return true;
}

bool qelProbaGevModel::muAndScale(qelObservationData* observation,
                                  const qelVariables* x, qelBoolean computeMu,
                                  qelBoolean computeScale, qelReal* muDeriv,
                                  qelReal* scaleDeriv, const qelReal* mu,
                                  qelBoolean logOfProba, qelBoolean* success,
                                  qelError*& err) {
  if (computeMu) {
    for (unsigned long j = 0; j < nbrAlternatives; ++j) {
      if (!contributes(observation, j)) continue;
      const qelReal deriv = gevFunction->getSecondDerivative_xi_mu(
          j, &expV, x, mu, observation->availability, err);
      if (err != NULL) {
        reportError(err);
        return false;
      }
      termDeriv[j] = deriv / firstDeriv_xi[j];
    }
    const qelReal increment = resultDerivative(observation, logOfProba);
    if (!checkDerivative(increment, "mu", success)) return false;
    *muDeriv += increment;
  }
  if (computeScale) {
    // The scale enters through y: dy_n/ds = y_n V~_n.
    for (unsigned long j = 0; j < nbrAlternatives; ++j) {
      if (!contributes(observation, j)) continue;
      qelReal deriv = 0.0;
      for (unsigned long m = 0; m < nbrAlternatives; ++m) {
        if (observation->availability[m]) {
          deriv += secondDeriv_xi_xj[j][m] * expV[m] * V[m];
        }
      }
      termDeriv[j] = deriv / firstDeriv_xi[j] + V[j];
    }
    const qelReal increment = resultDerivative(observation, logOfProba);
    if (!checkDerivative(increment, "the scale", success)) return false;
    *scaleDeriv += increment;
  }
  return true;
}

qelReal qelProbaGevModel::evalProbaPerDraw(
    qelBoolean logOfProba, qelObservationData* observation,
    unsigned long drawNumber, qelVariables* beta, const qelVariables* x,
    qelReal scale, qelBoolean noDerivative,
    const std::vector<qelBoolean>& compBeta,
    const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
    qelBoolean computeScale, qelVariables* betaDeriv, qelVariables* paramDeriv,
    qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
    qelSecondDerivatives*, qelBoolean snpActive, qelReal, qelBoolean* success,
    qelError*& err) {
  if (snpActive) {
    err = new qelErrMiscError("SNP not yet implemented for GEV models");
    WARNING(err->describe());
    return 0.0;
  }
  if (!setUp(observation, beta, err)) return 0.0;
  if (!computeExponentials(observation, drawNumber, beta, scale, success,
                           err)) {
    return 0.0;
  }
  const qelBoolean derivatives = !noDerivative;
  if (!computeTerms(observation, beta, x, scale, derivatives, mu, success,
                    err)) {
    return 0.0;
  }
  // In the probability form a draw of probability 0 is valid; its
  // logarithm is not, and a NaN never is.
  if (std::isnan(result) || (logOfProba && !std::isfinite(result))) {
    if (std::isinf(result)) ++underflow;
    std::ostringstream str;
    str << "Cannot compute " << term[chosenIndex] << "-" << std::log(Delta);
    recordFailure(success, str.str());
    return 0.0;
  }
  theResult = logOfProba ? result : std::exp(result);
  if (noDerivative) return theResult;
  // The chosen alternative with G_c of 0: the draw's probability and its
  // derivatives are 0.
  if (!logOfProba && !std::isfinite(term[chosenIndex])) return theResult;

  if (!betaGradient(observation, drawNumber, beta, x, scale, compBeta,
                    betaDeriv, mu, logOfProba, success, err)) {
    return 0.0;
  }
  if (!paramGradient(observation, x, compParam, paramDeriv, mu, logOfProba,
                     success, err)) {
    return 0.0;
  }
  if (!muAndScale(observation, x, computeMu, computeScale, muDeriv,
                  scaleDeriv, mu, logOfProba, success, err)) {
    return 0.0;
  }
  return theResult;
}

void qelProbaGevModel::generateCppCodePerDraw(std::ostream&, qelBoolean,
                                              qelBoolean, qelBoolean,
                                              qelError*& err) {
  err = new qelErrMiscError("Generated code is not available for GEV models");
  WARNING(err->describe());
}
