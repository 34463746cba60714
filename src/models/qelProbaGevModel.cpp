// The GEV model of one observation and one draw.

#include "qelProbaGevModel.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <tuple>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelGEV.h"
#include "qelModelSpec.h"
#include "qelUtility.h"

// Computes the choice probability of one observation for one draw, or its log, with its
// derivatives, and writes C++ text that does the same kind of calculation. An evaluation turns
// utilities into exponentials y_j, feeds them to the generating function, and forms term_j = s V_j
// + ln G_j, whose exponentials are normalised by their sum Delta. The derivative steps rebuild
// termDeriv for one parameter at a time and reduce it through a shared formula. They all read work
// arrays left in the object by the earlier steps, so the order of calls matters and one object
// cannot serve two evaluations at once.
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
  // Every entry starts as qelBadId, which computeTerms reads as "no bias parameter for this
  // alternative". Only setUp replaces the entries, and only when the selection bias correction is
  // on.
  selectionBiasIds.assign(nbrAlternatives, qelBadId);
}

// Nothing is deleted here: gevFunction is a plain pointer that this destructor leaves alone.
qelProbaGevModel::~qelProbaGevModel() {}

// The pointer is taken as it is, NULL included; setUp and the code generators test it before use.
// The work arrays keep the size chosen at construction.
void qelProbaGevModel::setGevFunction(qelGEV* gev) { gevFunction = gev; }

// A missing generating function gives an empty name together with a stored and displayed error, so
// the caller has to look at err and not only at the string.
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
  // The two counters add up over evaluations and appear in the text only when they are not 0.
  if (getUnderflow() != 0) {
    str << "Underflows: " << getUnderflow() << std::endl;
  }
  if (getOverflow() != 0) {
    str << "Overflows:  " << getOverflow() << std::endl;
  }
  return str.str();
}

// The braces fill the record by position, so this order has to stay in step with the order of the
// members in ExpRecord.
qelProbaGevModel::ExpRecord qelProbaGevModel::getExpRecord() const {
  return {minExpArgument, maxExpArgument, underflow, overflow};
}

// The record replaces the current extremes and counters; it is not merged with them. Together with
// getExpRecord this allows the state to be saved and put back.
void qelProbaGevModel::setExpRecord(const ExpRecord& record) {
  std::tie(minExpArgument, maxExpArgument, underflow, overflow) =
      std::tie(record.smallest, record.largest, record.underflows,
               record.overflows);
}

qelReal qelProbaGevModel::getMinExpArgument() const { return minExpArgument; }
qelReal qelProbaGevModel::getMaxExpArgument() const { return maxExpArgument; }
unsigned long qelProbaGevModel::getUnderflow() const { return underflow; }
unsigned long qelProbaGevModel::getOverflow() const { return overflow; }

// Requires a non-null err: the cast of a null pointer also gives NULL, and the branch would then
// call describe() on it. The callers here test err first.
void qelProbaGevModel::reportError(qelError*& err) const {
  // A numerical error is taken back by the frame without a message.
  if (dynamic_cast<qelErrNumerical*>(err) == NULL) {
    WARNING(err->describe());
  }
}

// Both conditions also protect the divisions by firstDeriv_xi[j] in the derivative loops, since a
// G_j of 0 leaves term[j] at minus infinity.
bool qelProbaGevModel::contributes(const qelObservationData* observation,
                                   unsigned long j) const {
  // An alternative with G_j of 0 has the term minus infinity: it adds
  // nothing to the denominator nor to its derivatives.
  return observation->availability[j] && std::isfinite(term[j]);
}

// Called on each increment before it is added, so that a NaN or an infinity never reaches the
// caller's gradient. The failure goes through success, not err, and is counted as an overflow.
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

// Prepares the state for one observation and must run before any other step, since those read
// attributes, obsId and chosenIndex from the object. A false return comes with err set.
bool qelProbaGevModel::setUp(qelObservationData* observation,
                             qelVariables* beta, qelError*& err) {
  attributes = &observation->attributes;
  choice = observation->choice;
  obsId = observation->id;
  qelModelSpec* spec = qelModelSpec::the();
  // The work arrays were sized at construction, so a different number of alternatives would index
  // beyond their ends.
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
  // Done on the first call only. If the number of betas changes later, the arrays keep their old
  // size, and betaGradient refuses the mismatch before indexing them.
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
    // Reached only when every bias identifier was found; after a failed lookup the flag stays true
    // and the next call tries again.
    first = false;
  }
  // The observation stores the alternative's user identifier; the arrays here are indexed by the
  // internal one, from 0 to nbrAlternatives - 1.
  chosenIndex = spec->getAltInternalId(choice, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  // The order of the tests matters: the size and the range are settled before availability is
  // indexed with chosenIndex.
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
  // Shifted by the utility of the alternative with the largest argument
  // s V, so that every argument is at most 0 whatever the sign of s; the
  // probabilities do not change, G being homogeneous.
  maxUtility = 0.0;
  // Starting from minus infinity lets the first available alternative with an argument above it
  // become the reference, even when all arguments are negative.
  qelReal largestArgument = -std::numeric_limits<qelReal>::infinity();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    V[j] = utility->computeFunction(obsId, drawNumber, j, beta, attributes,
                                    err);
    if (err != NULL) {
      reportError(err);
      return false;
    }
    // The comparison is on s V but the shift stored is V. With s = 2 and V = (1, 3), the shift is
    // 3 and the arguments become (-4, 0). With s = -1 the arguments are (-1, -3), so the shift is
    // 1 and they become (0, -2).
    if (scale * V[j] > largestArgument) {
      largestArgument = scale * V[j];
      maxUtility = V[j];
    }
  }
  const qelReal bound = qelLogMaxReal::the();
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    // From here on V holds shifted utilities. Later steps use them as they are; addDrawTermSizes
    // adds maxUtility back where it needs the original values.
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
    // A tiny exponential is only counted. The evaluation goes on with the value, and a G_j that
    // ends up at 0 or not finite is dealt with in computeTerms.
    if (expV[j] <= qelMinReal) ++underflow;
  }
  return true;
}

// Turns the exponentials into term, Delta and result. It relies on expV and the shifted V from
// computeExponentials, and reports numerical trouble through success and other errors through err.
bool qelProbaGevModel::computeTerms(qelObservationData* observation,
                                    qelVariables* beta, const qelVariables* x,
                                    qelReal scale, qelBoolean derivatives,
                                    const qelReal* mu, qelBoolean* success,
                                    qelError*& err) {
  // Runs before the derivative queries below so that the generating function can prepare for this
  // expV; the flag tells it whether second derivatives will be asked for.
  gevFunction->compute(&expV, x, mu, observation->availability, derivatives,
                       err);
  if (err != NULL) {
    reportError(err);
    return false;
  }
  // Unavailable alternatives are passed over in this loop, so their entries in term and
  // firstDeriv_xi may be left from an earlier observation. Every later loop therefore tests
  // availability before reading them.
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
    // The logarithm is taken only for a positive finite G_j. A value of 0 is legitimate and
    // removes the alternative from the sum, while a negative, infinite or NaN value fails the
    // draw.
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
    // The bias parameter is a beta added directly to the term, outside the scale and outside G,
    // which is why its derivative in betaGradient is simply 1.
    if (correctForSelectionBias && selectionBiasIds[j] != qelBadId) {
      term[j] += (*beta)[selectionBiasIds[j]];
    }
    if (term[j] > maxTerm) maxTerm = term[j];
  }
  // Minus infinity here means that no alternative is left to normalise over. A NaN term does not
  // show up in maxTerm, because comparisons with NaN are false; it passes into Delta and result,
  // where evalProbaPerDraw catches it.
  if (!std::isfinite(maxTerm)) {
    recordFailure(success, std::isinf(maxTerm) && maxTerm < 0
                               ? "Every G_j of the available alternatives is 0"
                               : "Numerical problem: a term is not finite");
    return false;
  }
  // Subtracting the largest term keeps exp from overflowing and makes Delta at least 1, while the
  // ratio is unchanged. Terms (-1, -3) become (0, -2), so Delta is about 1.135; for the second
  // alternative the result is -2 - 0.127 = -2.127, a probability of about 0.119.
  Delta = 0.0;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (!observation->availability[j]) continue;
    term[j] -= maxTerm;
    Delta += std::exp(term[j]);
  }
  result = term[chosenIndex] - std::log(Delta);
  return true;
}

// Reduces the termDeriv of one parameter to d ln P = dterm_c - sum_j P_j dterm_j, with P_j =
// exp(term_j) / Delta. The probability form multiplies this by P, so theResult must already be
// set. The common shift of the terms cancels in the difference.
qelReal qelProbaGevModel::resultDerivative(
    const qelObservationData* observation, qelBoolean logOfProba) const {
  qelReal dDelta = 0.0;
  for (unsigned long j = 0; j < nbrAlternatives; ++j) {
    if (contributes(observation, j)) dDelta += std::exp(term[j]) * termDeriv[j];
  }
  // termDeriv[chosenIndex] is current only if the chosen alternative contributes; evalProbaPerDraw
  // returns before the derivative steps when it does not.
  const qelReal g = termDeriv[chosenIndex] - dDelta / Delta;
  return logOfProba ? g : g * theResult;
}

// Adds this draw's derivatives for the requested betas. It also fills secondDeriv_xi_xj for all
// available pairs, which muAndScale and addDrawTermSizes read afterwards, so it has to run even
// when no beta is requested.
bool qelProbaGevModel::betaGradient(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, const qelVariables* x, qelReal scale,
    const std::vector<qelBoolean>& compBeta, qelVariables* betaDeriv,
    const qelReal* mu, qelBoolean logOfProba, qelBoolean* success,
    qelError*& err) {
  // Compares the model's total with the vector given and with the arrays sized on the first call;
  // DV and dVdBeta are indexed up to nbrBetas below.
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
    // Cleared for each alternative, so that entries the utility does not write are 0 and not those
    // of the previous alternative.
    for (qelReal& d : dVdBeta) d = 0.0;
    utility->computeBetaDerivative(obsId, drawNumber, i, beta, attributes,
                                   &dVdBeta, err);
    if (err != NULL) {
      reportError(err);
      return false;
    }
    for (unsigned long k = 0; k < nbrBetas; ++k) {
      // The scale is already included in DV, so the sums below must not multiply by it again.
      if (compBeta[k]) DV[k][i] = scale * dVdBeta[k];
    }
    // The matrix is symmetric, so only pairs with j >= i are computed and then mirrored: 6 calls
    // instead of 9 for three available alternatives.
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
      // This sum runs over available alternatives, including those whose own term is minus
      // infinity: their y_m still enters G_j.
      for (unsigned long m = 0; m < nbrAlternatives; ++m) {
        if (observation->availability[m]) {
          dGdBeta += secondDeriv_xi_xj[j][m] * expV[m] * DV[k][m];
        }
      }
      // Since y_m = exp(s V_m), dy_m/dbeta = y_m DV[k][m], and the second part is d ln G_j/dbeta.
      // For G = y_1^2 + y_2^2 with y_1 = 0.5 and DV = 3, G_1 = 1 and G_11 = 2, so the term's
      // derivative is 3 + 2 * 0.5 * 3 / 1 = 6. The utility shift is treated as constant, which is
      // valid because it moves all terms equally.
      termDeriv[j] = DV[k][j] + dGdBeta / firstDeriv_xi[j];
      if (selectionBiasIds[j] == k) termDeriv[j] += 1.0;
    }
    const qelReal increment = resultDerivative(observation, logOfProba);
    // Entries for earlier k already contain this draw's increments when a later one fails; they
    // are not taken back.
    if (!checkDerivative(increment, "a beta", success)) return false;
    (*betaDeriv)[k] += increment;
  }
  return true;
}

// The utilities do not depend on these parameters, so the exponentials stay fixed and the term's
// derivative is just that of ln G_j.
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
  // resize keeps the totals already present and fills only new entries with 0.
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

// Adds the derivatives in mu and in the scale, each only on request. The mu part asks the
// generating function again, while the scale part reuses the matrix left by betaGradient.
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
  // V here is the shifted utility. Using it instead of the original one changes every termDeriv by
  // the same amount, which resultDerivative cancels.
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
  // Refused before any state is prepared, since no step below takes the SNP term into account.
  if (snpActive) {
    err = new qelErrMiscError("SNP not yet implemented for GEV models");
    WARNING(err->describe());
    return 0.0;
  }
  // Cleared first and set again only after all derivative steps succeed, so addDrawTermSizes
  // ignores a draw that failed or was evaluated without derivatives.
  derivativesDone = false;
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
  // A NaN never is a probability. The chosen alternative with G_c of 0
  // gives a probability of 0 (log form: minus infinity) without
  // derivatives: a valid draw of a mixture or of a panel individual,
  // whose average the caller tests.
  if (std::isnan(result)) {
    std::ostringstream str;
    str << "Cannot compute " << term[chosenIndex] << "-" << std::log(Delta);
    recordFailure(success, str.str());
    return 0.0;
  }
  // Only minus infinity is expected here, and exp then gives exactly 0 in the probability form.
  if (std::isinf(result)) ++underflow;
  theResult = logOfProba ? result : std::exp(result);
  // Without a finite chosen term, termDeriv[chosenIndex] would not be refreshed and the gradient
  // would mix in old values. The caller's derivative totals are left untouched.
  if (noDerivative || !std::isfinite(term[chosenIndex])) return theResult;

  // This order is required: betaGradient fills the second derivatives that the scale part of
  // muAndScale reads.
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
  derivativesDone = true;
  return theResult;
}

// Adds up the absolute sizes of the pieces that make each derivative, without letting opposite
// signs cancel. It reads term, Delta, V and the second derivatives of the latest evaluation, so it
// must follow evalProbaPerDraw for the same observation and draw, with the same arguments.
qelBoolean qelProbaGevModel::addDrawTermSizes(
    qelObservationData* observation, unsigned long drawNumber,
    qelVariables* beta, const std::vector<qelBoolean>& compBeta,
    qelBoolean logOfProba, qelBoolean snpActive, qelReal snpFactor,
    qelReal scale, const qelReal* mu, qelBoolean computeMu,
    qelBoolean computeScale, qelItemTermSizes& sizes, qelError*& err) {
  // Having nothing to add is not an error: the function returns qelTRUE and leaves sizes.told as
  // it was.
  if (!derivativesDone || sizes.beta.size() < nbrBetas) return qelTRUE;
  sizes.told = true;
  // The factor outside d ln P: 1 in the log form, otherwise the probability, times the SNP factor
  // when that is active.
  const qelReal outer =
      logOfProba ? 1.0 : (snpActive ? snpFactor * theResult : theResult);
  const unsigned long J = nbrAlternatives;
  if (weightSizes.size() != J) weightSizes.assign(J, 0.0);
  qelReal* w = weightSizes.data();
  // sum_j P_j |A_jm| over the alternatives that take part, |A_cm| added.
  for (unsigned long m = 0; m < J; ++m) w[m] = 0.0;
  for (unsigned long j = 0; j < J; ++j) {
    if (!contributes(observation, j)) continue;
    const qelReal p = std::exp(term[j]) / Delta;
    // The chosen alternative counts twice, once directly and once through Delta. With
    // probabilities (0.7, 0.3) and the first chosen, the weights are 1.7 and 0.3, where the signed
    // derivative would use 0.3 and -0.3.
    const qelReal c = (j == chosenIndex) ? 1.0 + p : p;
    for (unsigned long m = 0; m < J; ++m) {
      if (!observation->availability[m]) continue;
      qelReal a = std::fabs(secondDeriv_xi_xj[j][m]) * expV[m] /
                  firstDeriv_xi[j];
      // The 1 stands for the direct effect of s V_j on its own term; the other part is its effect
      // through ln G_j.
      if (m == j) a += 1.0;
      w[m] += c * a;
    }
    if (correctForSelectionBias && selectionBiasIds[j] < compBeta.size() &&
        compBeta[selectionBiasIds[j]]) {
      // A bias parameter enters its term with derivative 1, so its size is the weight alone,
      // without scale or utility.
      sizes.beta[selectionBiasIds[j]] += std::fabs(outer) * c;
    }
  }
  qelReal utilities = 0.0;
  for (unsigned long m = 0; m < J; ++m) {
    if (!observation->availability[m]) continue;
    // The sum must use w before the next line multiplies it by outer and scale, because the mu and
    // scale sizes apply their own factors. Adding maxUtility restores the utility as it was before
    // the shift.
    utilities += w[m] * std::fabs(V[m] + maxUtility);
    w[m] *= std::fabs(outer * scale);
  }
  // The utility gets w[m] as the weight of |dV_m/dbeta| and adds the products to sizes.beta
  // itself.
  if (!utility->addWeightedDerivativeSizes(
          obsId, drawNumber, beta, attributes, observation->availability, w,
          compBeta, sizes.beta.data(), err)) {
    return qelFALSE;
  }
  // A mu of 0 adds no size, which avoids the division by it.
  if (computeMu && *mu != 0.0) {
    sizes.mu += std::fabs(outer * scale / *mu) * utilities;
  }
  if (computeScale) sizes.scale += std::fabs(outer) * utilities;
  return qelTRUE;
}

// ---------------------------------------------------------------------
// Generated estimator: the GEV probability of one draw and its gradient.
// The utility's text declares V (shifted utilities), expV and DV; the
// generating function's text reads expV and declares firstDeriv_xi (and,
// with derivatives, secondDeriv_xi_xj, secondDeriv_xi_param and
// muDerivative). The text follows the evaluation: the group scale enters
// the exponentials, the terms and their derivatives; an overflow, G_j of
// every alternative at 0 or a value that is not finite fails the thread's
// evaluation through its success flag.

namespace {

// This text is written inside a generated if block, and it fits only a generated function that
// returns a pointer.
const char* const failText = "    (*success) = qelFALSE ;\n    return NULL ;\n";

// Adds the draw's derivative for one parameter to the gradient entry k
// and fails the thread when it is not finite.
void writeGradientEntry(std::ostream& out, const qelString& grad,
                        const qelString& k, qelBoolean onlyOneDraw) {
  // The log form adds d ln P; the probability form adds P d ln P, so the generated probaPerDraw
  // must be assigned before this statement runs.
  out << "\t  " << grad << "[" << k << "] += ";
  if (onlyOneDraw) {
    out << "termDeriv[altIndex[observation->choice]] - dDeltadBeta / Delta ;";
  } else {
    out << "probaPerDraw * (termDeriv[altIndex[observation->choice]] - "
           "dDeltadBeta / Delta) ;";
  }
  out << std::endl;
  // The generated test looks at the accumulated entry after the addition, whereas checkDerivative
  // tests the increment beforehand.
  out << "\tif (!std::isfinite(" << grad << "[" << k << "])) {" << std::endl
      << failText << "\t}" << std::endl;
}

// termDeriv[i] = numerator(i) / firstDeriv_xi[i] (+ an extra term), for the
// alternatives that take part in Delta, and their weighted sum.
template <class Numerator, class Before>
void writeTermBlock(std::ostream& out, unsigned long J,
                    const Numerator& numerator, const Before& before) {
  // dDeltadBeta is reset for each parameter, as the generated variables are declared once and
  // reused by all blocks.
  out << "      dDeltadBeta = 0.0 ;" << std::endl;
  for (unsigned long i = 0; i < J; ++i) {
    out << "      if (observation->availability[" << i
        << "] && std::isfinite(term[" << i << "])) {" << std::endl;
    // The numerator callback has to write the statements that assign dGdBeta, because the next
    // line uses it. The before callback supplies the direct part: "DV[2][0] + " gives termDeriv[0]
    // = DV[2][0] + dGdBeta / firstDeriv_xi[0].
    numerator(out, i);
    out << "\ttermDeriv[" << i << "] = " << before(i) << "dGdBeta / firstDeriv_xi["
        << i << "] ;" << std::endl;
    out << "\tdDeltadBeta += exp(term[" << i << "]) * termDeriv[" << i
        << "] ;" << std::endl;
    out << "      } // if (observation->availability[" << i << "])"
        << std::endl;
  }
}

}  // namespace

void qelProbaGevModel::generateCppCodeWorkArraysPerDraw(
    std::ostream& out, qelBoolean derivatives, const qelString& fixedRows,
    qelError*& err) {
  // Tested before anything is written, so a missing object leaves the stream unchanged.
  if (utility == NULL || gevFunction == NULL) {
    err = new qelErrNullPointer(utility == NULL ? "qelUtility" : "qelGEV");
    WARNING(err->describe());
    return;
  }
  // These declarations must come ahead of the per-draw text, which assigns term and termDeriv
  // without declaring them.
  utility->genericCppWorkArrays(out, derivatives, fixedRows);
  out << "  vector<qelReal> term(" << nbrAlternatives << ") ;" << std::endl;
  if (derivatives) {
    out << "  vector<qelReal> termDeriv(" << nbrAlternatives << ") ;"
        << std::endl;
  }
  gevFunction->generateCppCodeWorkArrays(out, derivatives, err);
}

void qelProbaGevModel::generateCppCodePerDraw(std::ostream& out,
                                              const qelCppDrawTarget& target,
                                              qelBoolean withDerivatives,
                                              qelError*& err) {
  // One draw lets the generated code work with the log directly; otherwise it needs the
  // probability itself, so that draws can be averaged.
  const qelBoolean onlyOneDraw = target.logOfProba;
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long J = nbrAlternatives;
  const qelBoolean scalesAllOne = spec->groupScalesAreAllOne();
  // S is pasted in front of a utility or its derivative. It is empty when all scales are 1, so
  // that text such as "V[0]" carries no useless product and needs no groupScale variable.
  const qelString S = scalesAllOne ? "" : "groupScale * ";
  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelProbaGevModel" << std::endl;
  if (!scalesAllOne) {
    out << "  unsigned long scaleIndex = groupIndex[observation->group] ;"
        << std::endl;
    out << "  qelReal defaultScale = scalesPerGroup[observation->group] ;"
        << std::endl;
    // An index of qelBadId marks a group whose scale is not estimated: its stored value is used.
    // Any other index reads the current value from the generated code's x.
    out << "  qelReal groupScale = (scaleIndex == " << qelBadId
        << "UL) ? defaultScale : (*x)[scaleIndex] ;" << std::endl;
  }
  if (utility == NULL || gevFunction == NULL) {
    err = new qelErrNullPointer(utility == NULL ? "qelUtility" : "qelGEV");
    WARNING(err->describe());
    return;
  }
  // The utility's text has to come first, as it declares V, expV and DV, and the exponentials
  // written next fill expV for the generating function's text.
  utility->genericCppCode(out, withDerivatives, target.fixedRowOrNull(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "  for (unsigned long j = 0 ; j < " << J << " ; ++j) {" << std::endl;
  out << "    if (observation->availability[j]) {" << std::endl;
  out << "  if (" << S << "V[j] >= " << qelCppLiteral(qelLogMaxReal::the())
      << ") {" << std::endl
      << failText << "  }" << std::endl;
  out << "    expV[j] = exp(" << S << "V[j]) ;" << std::endl;
  out << "  } //if (observation->availability[j]  " << std::endl;
  out << "  } //for ( j = 0 ; j < " << J << " ; ++j) " << std::endl;
  gevFunction->generateCppCode(out, withDerivatives, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "  // Compute Gj et Delta" << std::endl;
  out << "  qelReal Delta(0.0) ;" << std::endl;
  out << "  qelReal maxTerm = -HUGE_VAL ;" << std::endl;
  // The loop over alternatives is unrolled: each gets its own block with literal indices. As in
  // computeTerms, a G_j of 0 gives minus infinity, and a negative or non-finite one fails the
  // thread.
  for (unsigned long j = 0; j < J; ++j) {
    out << "    if (observation->availability[" << j << "]) {" << std::endl;
    out << "    if (firstDeriv_xi[" << j << "] > 0.0 && std::isfinite(firstDeriv_xi["
        << j << "])) {" << std::endl;
    out << "      term[" << j << "] = " << S << "V[" << j
        << "] + log(firstDeriv_xi[" << j << "]) ;" << std::endl;
    out << "    }" << std::endl;
    out << "    else if (firstDeriv_xi[" << j << "] == 0.0) {" << std::endl;
    out << "      term[" << j << "] = -HUGE_VAL ;" << std::endl;
    out << "    }" << std::endl;
    out << "    else {" << std::endl << failText << "    }" << std::endl;
    out << "    if (term[" << j << "] > maxTerm) {" << std::endl;
    out << "      maxTerm = term[" << j << "] ;" << std::endl;
    out << "    }" << std::endl;
    out << "    } // if (observation->availability[" << j << "])" << std::endl;
  }
  // Written after all the term blocks, since maxTerm is final only then, and before the
  // subtraction that would spread an infinite value.
  out << "  if (!std::isfinite(maxTerm)) {" << std::endl
      << failText << "  }" << std::endl;
  for (unsigned long j = 0; j < J; ++j) {
    out << "    if (observation->availability[" << j << "]) {" << std::endl;
    out << "      term[" << j << "] -= maxTerm ;" << std::endl;
    out << "\tDelta += exp(term[" << j << "]) ;" << std::endl;
    out << "    } // if (observation->availability[" << j << "])" << std::endl;
  }
  out << "  qelReal result = term[altIndex[observation->choice]] - log(Delta) ;"
      << std::endl;
  // In the probability form a draw of probability 0 is valid.
  out << (onlyOneDraw ? "  if (!std::isfinite(result)) {"
                      : "  if (std::isnan(result)) {")
      << std::endl
      << failText << "  }" << std::endl;
  if (onlyOneDraw) {
    out << "    logProbaForOnlyDraw = result ;" << std::endl;
  } else {
    out << "    probaPerDraw = exp(result) ;" << std::endl;
  }
  // Everything below writes gradient text only and needs the second derivatives that the
  // generating function declares when withDerivatives is set.
  if (!withDerivatives) return;

  const qelString& grad = target.gradient;
  out << "    qelReal dDeltadBeta ;" << std::endl;
  out << "    qelReal dGdBeta ;" << std::endl;
  if (!onlyOneDraw) {
    // A draw of probability 0 adds nothing to the gradient.
    out << "  if (std::isfinite(term[altIndex[observation->choice]])) {"
        << std::endl;
  }
  qelIterator<qelBetaLikeParameter>* betas = spec->createAllBetaIterator();
  for (betas->first(); !betas->isDone(); betas->next()) {
    const qelBetaLikeParameter p = betas->currentItem();
    // Fixed parameters have no entry in the gradient, so no block is generated for them.
    if (p.isFixed || p.index == qelBadId) continue;
    std::ostringstream k;
    k << p.index;
    writeTermBlock(
        out, J,
        [&](std::ostream& o, unsigned long i) {
          o << "\tdGdBeta = 0.0 ;" << std::endl;
          for (unsigned long n = 0; n < J; ++n) {
            o << "\t  if (observation->availability[" << n << "]) {"
              << std::endl;
            // Here the scale is applied in the text, through S, on both the sum and the direct
            // part; the evaluation stores it in DV instead.
            o << "\t    dGdBeta += secondDeriv_xi_xj[" << i << "][" << n
              << "] * expV[" << n << "] * " << S << "DV[" << k.str() << "]["
              << n << "] ;" << std::endl;
            o << "\t  }" << std::endl;
          }
        },
        [&](unsigned long i) {
          return S + "DV[" + k.str() + "][" + std::to_string(i) + "] + ";
        });
    writeGradientEntry(out, grad, k.str(), onlyOneDraw);
  }
  // The iterator may be NULL when there is no model parameter to visit; the loop condition tests
  // it before each use.
  qelIterator<qelBetaLikeParameter>* models = spec->createAllModelIterator();
  for (models->first(); models != NULL && !models->isDone(); models->next()) {
    const qelBetaLikeParameter p = models->currentItem();
    if (p.isFixed || p.index == qelBadId) continue;
    std::ostringstream k;
    k << p.index;
    writeTermBlock(
        out, J,
        [&](std::ostream& o, unsigned long i) {
          // Two different numbers are in play: p.id selects the column of secondDeriv_xi_param,
          // while p.index selects the entry of the gradient.
          o << "\tdGdBeta = secondDeriv_xi_param[" << i << "][" << p.id
            << "] ;" << std::endl;
        },
        [](unsigned long) { return qelString(); });
    writeGradientEntry(out, grad, k.str(), onlyOneDraw);
  }
  const qelBetaLikeParameter muRecord = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // A fixed mu produces no text, so muDerivative is read only when mu is estimated.
  if (!muRecord.isFixed) {
    std::ostringstream k;
    k << muRecord.index;
    writeTermBlock(
        out, J,
        [&](std::ostream& o, unsigned long i) {
          o << "\tdGdBeta = muDerivative[" << i << "] ;" << std::endl;
        },
        [](unsigned long) { return qelString(); });
    writeGradientEntry(out, grad, k.str(), onlyOneDraw);
  }
  // The generated test on scaleIndex leaves out observations whose group has a fixed scale, as
  // they have no gradient entry to add to.
  if (spec->estimateGroupScales()) {
    // d term_i / ds = V_i + sum_n G_in y_n V_n / G_i.
    out << "  if (scaleIndex != " << qelBadId << "UL) {" << std::endl;
    writeTermBlock(
        out, J,
        [&](std::ostream& o, unsigned long i) {
          o << "\tdGdBeta = 0.0 ;" << std::endl;
          for (unsigned long n = 0; n < J; ++n) {
            o << "\t  if (observation->availability[" << n << "]) {"
              << std::endl;
            // No S in this block: the derivative is taken in the scale itself, so V appears
            // without it. expV already contains the scale.
            o << "\t    dGdBeta += secondDeriv_xi_xj[" << i << "][" << n
              << "] * expV[" << n << "] * V[" << n << "] ;" << std::endl;
            o << "\t  }" << std::endl;
          }
        },
        [&](unsigned long i) { return "V[" + std::to_string(i) + "] + "; });
    writeGradientEntry(out, grad, "scaleIndex", onlyOneDraw);
    out << "  }" << std::endl;
  }
  // Closes the block opened before the gradient text for the probability form; the two conditions
  // on onlyOneDraw must stay the same, or the generated braces no longer match.
  if (!onlyOneDraw) out << "  }" << std::endl;
  out << "    // End of code generated in qelProbaGevModel" << std::endl;
  out << "    ////////////////////////////////////////////" << std::endl;
}
