// The utility interface and the generic C++ block of one observation's
// utilities, written by the per-draw code writers of the logit and GEV
// models.

#include "qelUtility.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelModelSpec.h"

qelUtility::~qelUtility() {}

void qelUtility::reportError(qelError* err, const char* file, int line) {
  if (err == NULL || dynamic_cast<qelErrNumerical*>(err) != NULL) {
    return;
  }
  std::ostringstream where;
  where << line << " ";
  qelDisplay::the()->addMessage(qelImportance(qelImportance::qelWARNING),
                                err->describe(), qelBaseName(file),
                                where.str());
}

bool qelUtility::argumentsGiven(
    const qelVariables* beta,
    const std::vector<qelObservationData::qelAttributes>* attributes,
    qelError*& err) {
  if (beta == NULL) {
    err = new qelErrNullPointer("qelVariables");
  } else if (attributes == NULL) {
    err = new qelErrNullPointer("vector<qelObservationData::qelAttributes>");
  } else {
    return true;
  }
  reportError(err, __FILE__, __LINE__);
  return false;
}

bool qelUtility::derivativeArgumentsGiven(
    const qelVariables* beta,
    const std::vector<qelObservationData::qelAttributes>* attributes,
    const qelVariables* betaDerivatives, qelError*& err) {
  if (betaDerivatives == NULL) {
    err = new qelErrNullPointer("qelVariables");
    reportError(err, __FILE__, __LINE__);
    return false;
  }
  if (!argumentsGiven(beta, attributes, err)) return false;
  if (betaDerivatives->size() != beta->size()) {
    std::ostringstream text;
    text << "Size of betaDerivatives should be " << beta->size()
         << " and not " << betaDerivatives->size();
    err = new qelErrMiscError(text.str());
    reportError(err, __FILE__, __LINE__);
    return false;
  }
  return true;
}

qelBoolean qelUtility::computeUtilities(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    std::vector<qelObservationData::qelAttributes>* attributes,
    const std::vector<qelBoolean>& availability, qelReal* V,
    qelError*& err) {
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j]) continue;
    V[j] = computeFunction(obsId, drawNumber, j, beta, attributes, err);
    if (err != NULL) return qelFALSE;
  }
  return qelTRUE;
}

qelBoolean qelUtility::computeBetaDerivativeRows(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    std::vector<qelObservationData::qelAttributes>* attributes,
    const std::vector<qelBoolean>& availability, const unsigned long* slotOf,
    std::size_t K, qelReal* rows, qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return qelFALSE;
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j]) continue;
    derivativeRow.assign(beta->size(), 0.0);
    computeBetaDerivative(obsId, drawNumber, j, beta, attributes,
                          &derivativeRow, err);
    if (err != NULL) return qelFALSE;
    qelReal* row = rows + j * K;
    std::fill(row, row + K, 0.0);
    for (std::size_t id = 0; id < derivativeRow.size(); ++id) {
      if (slotOf[id] != qelBadId) row[slotOf[id]] = derivativeRow[id];
    }
  }
  return qelTRUE;
}

qelBoolean qelUtility::separatesDrawTerms() const { return qelFALSE; }

qelBoolean qelUtility::addWeightedBetaDerivatives(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    std::vector<qelObservationData::qelAttributes>* attributes,
    const std::vector<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
    qelBoolean& finite, qelError*& err, qelTermSet terms) {
  finite = qelTRUE;
  if (terms != qelALL_TERMS) {
    err = new qelErrMiscError(
        "This utility does not separate the terms that depend on the draw");
    reportError(err, __FILE__, __LINE__);
    return qelFALSE;
  }
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return qelFALSE;
  }
  const std::size_t n = qelMin(beta->size(), compBeta.size());
  if (derivativeRow.size() != beta->size()) {
    derivativeRow.assign(beta->size(), 0.0);
  }
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j]) continue;
    for (qelReal& v : derivativeRow) v = 0.0;
    computeBetaDerivative(obsId, drawNumber, j, beta, attributes,
                          &derivativeRow, err);
    if (err != NULL) return qelFALSE;
    for (std::size_t k = 0; k < n; ++k) {
      if (!compBeta[k]) continue;
      const qelReal added = weights[j] * derivativeRow[k];
      if (!std::isfinite(added)) finite = qelFALSE;
      (*betaDerivatives)[k] += added;
    }
  }
  return qelTRUE;
}

void qelUtility::genericCppCode(std::ostream& cppFile,
                                qelBoolean withDerivatives, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const unsigned long nAlt = spec->getNbrAlternatives();
  if (withDerivatives) {
    cppFile << "    vector<vector<qelReal> > DV(grad->size(),vector<qelReal>("
            << nAlt << ",0.0)) ;" << std::endl;
    cppFile << "    vector<qelReal> probVec(" << nAlt << ") ;" << std::endl;
  }
  // The lowest double exactly, as every number of the generated source.
  cppFile << "  qelReal maxUtility = " << qelCppLiteral(-qelMaxReal) << " ;"
          << std::endl;
  cppFile << "    vector<qelReal> V(" << nAlt << ") ;" << std::endl;
  cppFile << "    vector<qelReal> expV(" << nAlt << ") ;" << std::endl;
  cppFile << "  " << std::endl;
  for (unsigned long i = 0; i < nAlt; ++i) {
    cppFile << "    // Alternative " << i << std::endl;
    cppFile << "    if (observation->availability[" << i << "]) {"
            << std::endl;
    cppFile << "  V[" << i << "] = ";
    generateCppCode(cppFile, i, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    cppFile << " ;" << std::endl;
    if (withDerivatives) {
      for (unsigned long k = 0; k < spec->getNbrNonFixedParameters(); ++k) {
        cppFile << "      DV[" << k << " ][" << i << "] = ";
        generateCppDerivativeCode(cppFile, i, k, err);
        cppFile << ";" << std::endl;
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
      }
    }
    cppFile << "    if (V[" << i << "] > maxUtility) {" << std::endl;
    cppFile << "\tmaxUtility = V[" << i << "] ;" << std::endl;
    cppFile << "      }//   if (V[" << i << "] > maxUtility)" << std::endl;
    cppFile << "    } //if (individual->availability[" << i << "])"
            << std::endl;
  }
  cppFile << "  for (unsigned long j = 0 ; j < " << nAlt << " ; ++j) {"
          << std::endl;
  cppFile << "    if (observation->availability[j]) {" << std::endl;
  cppFile << "      V[j] -= maxUtility;" << std::endl;
  cppFile << "  } //if (observation->availability[j]  " << std::endl;
  cppFile << "  } //for ( j = 0 ; j < " << nAlt << " ; ++j) " << std::endl;
}
