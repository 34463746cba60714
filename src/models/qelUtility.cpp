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
    const qelObservationData::qelAttributeBlock* attributes,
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
    const qelObservationData::qelAttributeBlock* attributes,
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
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, qelReal* V,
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
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const unsigned long* slotOf,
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
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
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

// ---------------------------------------------------------------------
// Generic blocks of the generated estimator.

namespace {

// What a writer puts on a stream, kept apart so that the caller can look
// at it before writing it.
template <class Writer>
qelString captured(const Writer& writer) {
  std::ostringstream text;
  writer(text);
  return text.str();
}

// The text without the blanks and tabs around it (line ends stay: a text
// may end with a comment line).
qelString trimmed(const qelString& text) {
  const std::size_t b = text.find_first_not_of(" \t");
  if (b == qelString::npos) return qelString();
  const std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

bool isZeroText(const qelString& text) { return trimmed(text) == "0.0"; }

// The text of the terms of the set of alternative i. After a failure the
// partial text goes to `out`, the error is reported and the result is
// empty.
qelString termsText(qelUtility& u, std::ostream& out, unsigned long i,
                    qelUtility::qelTermSet terms, qelError*& err) {
  const qelString text = captured(
      [&](std::ostream& s) { u.generateCppTermsCode(s, i, terms, err); });
  if (err == NULL) return text;
  out << text;
  WARNING(err->describe());
  return qelString();
}

}  // namespace

void qelUtility::generateCppTermsCode(std::ostream& cppFile,
                                      unsigned long altIndex, qelTermSet terms,
                                      qelError*& err) {
  if (terms == qelFIXED_TERMS) {
    cppFile << "0.0";
    return;
  }
  generateCppCode(cppFile, altIndex, err);
}

void qelUtility::genericCppWorkArrays(std::ostream& cppFile,
                                      qelBoolean withDerivativeTable,
                                      const qelString& fixedRows) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const unsigned long nAlt = spec->getNbrAlternatives();
  // Local arrays: the compiler knows that their stores do not change the
  // point, the data or the draws.
  cppFile << "  " << qelCppRealArray("V", nAlt) << std::endl;
  cppFile << "  " << qelCppRealArray("expV", nAlt) << std::endl;
  const unsigned long nDraws = spec->getNbrDrawAttributesPerObservation();
  if (nDraws > 0) {
    cppFile << "  " << qelCppRealArray("drawValue", nDraws) << std::endl;
  }
  if (withDerivativeTable) {
    cppFile << "  vector<vector<qelReal> > DV("
            << spec->getNbrNonFixedParameters() << ",vector<qelReal>(" << nAlt
            << ",0.0)) ;" << std::endl;
  }
  if (!fixedRows.empty()) {
    cppFile << "  vector<qelReal> fixedUtility((" << fixedRows << ") * " << nAlt
            << ") ;" << std::endl;
  }
}

qelBoolean qelUtility::hasCppFixedParts(qelError*& err) {
  const unsigned long nAlt = qelModelSpec::the(qelFALSE)->getNbrAlternatives();
  std::ostringstream partial;
  for (unsigned long i = 0; i < nAlt; ++i) {
    const qelString text = termsText(*this, partial, i, qelFIXED_TERMS, err);
    if (err != NULL) return qelFALSE;
    if (!isZeroText(text)) return qelTRUE;
  }
  return qelFALSE;
}

void qelUtility::genericCppFixedCode(std::ostream& cppFile,
                                     const qelString& row, qelError*& err) {
  const unsigned long nAlt = qelModelSpec::the(qelFALSE)->getNbrAlternatives();
  for (unsigned long i = 0; i < nAlt; ++i) {
    const qelString text = termsText(*this, cppFile, i, qelFIXED_TERMS, err);
    if (err != NULL) return;
    if (isZeroText(text)) continue;
    cppFile << "    if (observation->availability[" << i << "]) {" << std::endl;
    cppFile << "      fixedUtility[" << row << i << "] = " << text << " ;"
            << std::endl;
    cppFile << "    }" << std::endl;
  }
}

void qelUtility::genericCppCode(std::ostream& cppFile,
                                qelBoolean withDerivatives, qelError*& err) {
  genericCppCode(cppFile, withDerivatives, NULL, err);
}

void qelUtility::genericCppCode(std::ostream& cppFile,
                                qelBoolean withDerivatives,
                                const qelString* fixedRow, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const unsigned long nAlt = spec->getNbrAlternatives();
  // The lowest double exactly, as every number of the generated source.
  cppFile << "  qelReal maxUtility = " << qelCppLiteral(-qelMaxReal) << " ;"
          << std::endl;
  // The texts of the utilities read the draws from their copies.
  const unsigned long nDraws = spec->getNbrDrawAttributesPerObservation();
  for (unsigned long d = 0; d < nDraws; ++d) {
    cppFile << "  " << qelObservationData::cppDrawFetchText(d) << std::endl;
  }
  cppFile << "  " << std::endl;
  for (unsigned long i = 0; i < nAlt; ++i) {
    cppFile << "    // Alternative " << i << std::endl;
    cppFile << "    if (observation->availability[" << i << "]) {"
            << std::endl;
    cppFile << "  V[" << i << "] = ";
    qelBoolean written = qelFALSE;
    if (fixedRow != NULL) {
      // The part without draws was stored before the draws.
      const qelString fixed = termsText(*this, cppFile, i, qelFIXED_TERMS, err);
      if (err != NULL) return;
      const qelString draw = termsText(*this, cppFile, i, qelDRAW_TERMS, err);
      if (err != NULL) return;
      if (!isZeroText(fixed)) {
        cppFile << "fixedUtility[" << *fixedRow << i << "]";
        if (!isZeroText(draw)) cppFile << " + " << draw;
        written = qelTRUE;
      }
    }
    if (!written) {
      generateCppCode(cppFile, i, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
    cppFile << " ;" << std::endl;
    // A utility that is not finite fails the item, as in the library,
    // where its formula fails: an alternative of utility minus infinity
    // would otherwise get the probability 0.
    cppFile << "    if (!std::isfinite(V[" << i << "])) {" << std::endl;
    cppFile << "      (*success) = qelFALSE ;" << std::endl;
    cppFile << "      return NULL ;" << std::endl;
    cppFile << "    }" << std::endl;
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
    // Without a branch: every utility is finite here.
    cppFile << "    maxUtility = std::max(maxUtility, V[" << i << "]) ;"
            << std::endl;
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

qelString qelUtility::cppDerivativeWeightText(unsigned long i) {
  return "derivativeWeight" + std::to_string(i);
}

void qelUtility::genericCppWeightedDerivatives(std::ostream& cppFile,
                                               const qelString& gradient,
                                               qelBoolean fromTable,
                                               qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const unsigned long nAlt = spec->getNbrAlternatives();
  const unsigned long K = spec->getNbrNonFixedParameters();
  // The operand of derivative (i, k), or empty when it is written as 0.0.
  auto operand = [&](unsigned long i, unsigned long k) {
    const qelString text = captured(
        [&](std::ostream& s) { generateCppDerivativeCode(s, i, k, err); });
    if (err != NULL) {
      cppFile << text;
      WARNING(err->describe());
      return qelString();
    }
    if (isZeroText(text)) return qelString();
    if (fromTable) {
      return "DV[" + std::to_string(k) + "][" + std::to_string(i) + "]";
    }
    return "(" + trimmed(text) + ")";
  };
  if (isLinear()) {
    // One sum per parameter over every alternative: the weights of the
    // alternatives that are not available are 0.0.
    for (unsigned long k = 0; k < K; ++k) {
      std::vector<qelString> terms;
      for (unsigned long i = 0; i < nAlt; ++i) {
        const qelString d = operand(i, k);
        if (err != NULL) return;
        if (!d.empty()) {
          terms.push_back(cppDerivativeWeightText(i) + " * " + d);
        }
      }
      if (terms.empty()) continue;
      cppFile << "    " << gradient << "[" << k << "] +=";
      for (std::size_t n = 0; n < terms.size(); ++n) {
        cppFile << std::endl << "      " << terms[n];
        cppFile << (n + 1 < terms.size() ? " +" : " ;");
      }
      cppFile << std::endl;
    }
    return;
  }
  for (unsigned long i = 0; i < nAlt; ++i) {
    cppFile << "    if (observation->availability[" << i << "]) {" << std::endl;
    for (unsigned long k = 0; k < K; ++k) {
      const qelString d = operand(i, k);
      if (err != NULL) return;
      if (d.empty()) continue;
      cppFile << "      " << gradient << "[" << k
              << "] += " << cppDerivativeWeightText(i) << " * " << d << " ;"
              << std::endl;
    }
    cppFile << "    } //if (observation->availability[" << i << "])"
            << std::endl;
  }
}
