// The utility given by the expressions of [GeneralizedUtilities]: value,
// coefficient derivatives (user derivatives or analytic) and C++ texts.

#include "qelGeneralizedUtility.h"

#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"
#include "qelValueVariables.h"

#define REPORT(err) reportError((err), __FILE__, __LINE__)

qelGeneralizedUtility::qelGeneralizedUtility()
    : altId(qelBadId), utilityValue(0.0), betaIndex(0) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  userDerivativesAvailable = spec->utilDerivativesAvailableFromUser();
  nbrBeta = spec->getNbrTotalBeta();
  const unsigned long nAlt = spec->getNbrAlternatives();
  utilExpressions.assign(nAlt, NULL);
  lookedUp.assign(nAlt, qelFALSE);
  if (userDerivativesAvailable) {
    derivExpressions.assign(nAlt, std::vector<qelArithNode*>(nbrBeta, NULL));
    derivPending.assign(nAlt, std::vector<qelBoolean>(nbrBeta, qelTRUE));
  }
}

qelGeneralizedUtility::~qelGeneralizedUtility() {}

qelString qelGeneralizedUtility::getName() const {
  return "Nonlinear stochastic utility function";
}

qelBoolean qelGeneralizedUtility::isLinear() const { return qelFALSE; }

qelBoolean qelGeneralizedUtility::lookup(unsigned long altIndex,
                                         qelError*& err) {
  if (altIndex >= utilExpressions.size()) {
    err = new qelErrOutOfRange<unsigned long>(
        altIndex, 0, static_cast<unsigned long>(utilExpressions.size()) - 1);
    REPORT(err);
    return qelFALSE;
  }
  if (lookedUp[altIndex]) {
    return qelTRUE;
  }
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  altId = spec->getAltId(altIndex, err);
  if (err == NULL) {
    utilExpressions[altIndex] = spec->getNonLinearUtilExpr(altId, err);
  }
  if (err != NULL) {
    REPORT(err);
    return qelFALSE;
  }
  lookedUp[altIndex] = qelTRUE;
  return qelTRUE;
}

qelReal qelGeneralizedUtility::computeFunction(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long altIndex, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return 0.0;
  qelValueVariables::the()->setVariables(beta);
  if (err != NULL) {
    REPORT(err);
    return 0.0;
  }
  if (!lookup(altIndex, err)) {
    return 0.0;
  }
  const qelArithNode* expr = utilExpressions[altIndex];
  if (expr == NULL) {
    return 0.0;
  }
  utilityValue = expr->computeValue(err);
  if (err != NULL) {
    if (dynamic_cast<qelErrNumerical*>(err) == NULL) {
      WARNING("Error in evaluating expression " << *expr);
    }
    REPORT(err);
    return 0.0;
  }
  if (!std::isfinite(utilityValue)) {
    qelError* idErr = NULL;
    const unsigned long userId =
        qelModelSpec::the(qelFALSE)->getAltId(altIndex, idErr);
    delete idErr;
    std::ostringstream text;
    text << "Numerical problem when computing the utility of alternative "
         << userId << ": " << utilityValue;
    err = new qelErrNumerical(text.str());
    return 0.0;
  }
  return utilityValue;
}

qelVariables* qelGeneralizedUtility::computeBetaDerivative(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long altIndex, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelVariables* betaDerivatives, qelError*& err) {
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return betaDerivatives;
  }
  const unsigned long n = beta->size();
  if (userDerivativesAvailable && n != nbrBeta) {
    std::ostringstream text;
    text << "The coefficient vector has " << n
         << " entries; the derivatives of the generalized utilities are set "
            "up for "
         << nbrBeta << " coefficients";
    err = new qelErrMiscError(text.str());
    REPORT(err);
    return betaDerivatives;
  }
  qelValueVariables::the()->setVariables(beta);
  if (err != NULL) {
    REPORT(err);
    return betaDerivatives;
  }
  if (!lookup(altIndex, err)) {
    return betaDerivatives;
  }
  const qelArithNode* expr = utilExpressions[altIndex];
  if (expr == NULL) {
    return betaDerivatives;
  }
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  qelReal* d = betaDerivatives->data();
  for (betaIndex = 0; betaIndex < n; ++betaIndex) {
    const qelArithNode* user = NULL;
    if (userDerivativesAvailable) {
      if (derivPending[altIndex][betaIndex]) {
        derivPending[altIndex][betaIndex] = qelFALSE;
        qelArithNode* found = spec->getDerivative(altIndex, betaIndex, err);
        if (err != NULL) {
          REPORT(err);
          return betaDerivatives;
        }
        if (found != NULL) {
          found->computeParamId(err);
          if (err != NULL) {
            REPORT(err);
            return betaDerivatives;
          }
          derivExpressions[altIndex][betaIndex] = found;
        }
      }
      user = derivExpressions[altIndex][betaIndex];
    }
    // A pair the user left out is differentiated from the utility itself.
    d[betaIndex] = (user != NULL) ? user->getValue(err)
                                  : expr->computeDerivative(betaIndex, err);
    if (err != NULL) {
      REPORT(err);
      return betaDerivatives;
    }
    if (!std::isfinite(d[betaIndex])) {
      std::ostringstream text;
      text << "Numerical problem when computing derivative " << betaIndex
           << ": " << d[betaIndex];
      err = new qelErrNumerical(text.str());
      return betaDerivatives;
    }
  }
  return betaDerivatives;
}

qelVariables qelGeneralizedUtility::computeCharDerivative(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long /*altIndex*/, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  if (argumentsGiven(beta, attributes, err)) {
    err = new qelErrMiscError("Not yet implemented...");
    REPORT(err);
  }
  return qelVariables();
}

void qelGeneralizedUtility::generateCppCode(std::ostream& cppFile,
                                            unsigned long altIndex,
                                            qelError*& err) {
  cppFile << "    //////////////////////////////////" << std::endl;
  cppFile << "    // Code generated in qelGeneralizedUtility" << std::endl;
  if (!lookup(altIndex, err)) {
    return;
  }
  qelArithNode* expr = utilExpressions[altIndex];
  if (expr != NULL) {
    const qelString text = expr->writeCppCode(err);
    if (err != NULL) {
      REPORT(err);
      return;
    }
    cppFile << text << " ; " << std::endl;
  } else {
    cppFile << "0.0 ;" << std::endl;
  }
  cppFile << "    // end of code generated in qelGeneralizedUtility"
          << std::endl;
  cppFile << "    /////////////////////////////////////////////////"
          << std::endl;
}

void qelGeneralizedUtility::generateCppDerivativeCode(std::ostream& cppFile,
                                                      unsigned long altIndex,
                                                      unsigned long k,
                                                      qelError*& err) {
  cppFile << "////////////////////////////////" << std::endl;
  cppFile << "/// Code in qelGeneralizedUtility" << std::endl;
  if (!lookup(altIndex, err)) {
    return;
  }
  qelArithNode* expr = utilExpressions[altIndex];
  if (expr == NULL) {
    cppFile << "0.0" << std::endl;
    return;
  }
  const qelString text = expr->writeCppDerivativeCode(k, err);
  if (err != NULL) {
    REPORT(err);
    return;
  }
  cppFile << text << std::endl;
  cppFile << "/// end of code in qelGeneralizedUtility" << std::endl;
  cppFile << "////////////////////////////////" << std::endl;
}
