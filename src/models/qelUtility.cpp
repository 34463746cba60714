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

void qelUtility::keepForDerivatives(bool) {}

void qelUtility::setAsideWrittenDerivatives() {}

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

qelLinearUtility* qelUtility::linearUtilityOfEveryTerm() { return NULL; }

qelBoolean qelUtility::isZero() const { return qelFALSE; }

void qelUtility::setSampleHoldsMissingCode(qelBoolean /*holds*/) {}

qelError* qelUtility::missingValueOf(const qelObservationData& /*o*/) {
  return NULL;
}

qelBoolean qelUtility::evaluatesFromFlatTables() const {
  return isLinearUtilitiesSection();
}

bool qelUtility::listPlainTerms(std::vector<qelPlainTerm>& /*terms*/,
                                std::vector<std::size_t>& /*first*/,
                                unsigned long& /*maxBetaId*/,
                                unsigned long& /*maxAttrId*/) {
  return false;
}

template <typename Use>
qelBoolean qelUtility::forEachAlternativeDerivative(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    bool allWeights, qelError*& err, Use use) {
  if (derivativeRow.size() != beta->size()) {
    derivativeRow.assign(beta->size(), 0.0);
  }
  for (std::size_t j = 0; j < availability.size(); ++j) {
    if (!availability[j] || (!allWeights && weights[j] == 0.0)) continue;
    for (qelReal& v : derivativeRow) v = 0.0;
    computeBetaDerivative(obsId, drawNumber, j, beta, attributes,
                          &derivativeRow, err);
    if (err != NULL) return qelFALSE;
    use(j, derivativeRow);
  }
  return qelTRUE;
}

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
  return forEachAlternativeDerivative(
      obsId, drawNumber, beta, attributes, availability, weights, true, err,
      [&](std::size_t j, const qelVariables& row) {
        for (std::size_t k = 0; k < n; ++k) {
          if (!compBeta[k]) continue;
          const qelReal added = weights[j] * row[k];
          if (!std::isfinite(added)) finite = qelFALSE;
          (*betaDerivatives)[k] += added;
        }
      });
}

qelBoolean qelUtility::addWeightedDerivativeSizes(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelReal* sizes,
    qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return qelFALSE;
  const std::size_t n = qelMin(beta->size(), compBeta.size());
  return forEachAlternativeDerivative(
      obsId, drawNumber, beta, attributes, availability, weights, false, err,
      [&](std::size_t j, const qelVariables& row) {
        const qelReal weight = std::fabs(weights[j]);
        for (std::size_t k = 0; k < n; ++k) {
          if (compBeta[k]) sizes[k] += weight * std::fabs(row[k]);
        }
      });
}

// ---------------------------------------------------------------------
// Generic blocks of the generated estimator.

namespace {

bool isZeroText(const qelString& text) { return qelCppTrimmed(text) == "0.0"; }

// True when C++ text is a product of factors: no operator that binds less
// tightly than * appears outside brackets ("->" is a member access).
bool isProductText(const qelString& text) {
  int depth = 0;
  for (std::size_t n = 0; n < text.size(); ++n) {
    const char c = text[n];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (depth == 0) {
      if (c == '-' && n + 1 < text.size() && text[n + 1] == '>') {
        ++n;
      } else if (qelString("+-<>=!&|^?:,%").find(c) != qelString::npos) {
        return false;
      }
    }
  }
  return depth == 0;
}

// A derivative written "P * drawValue[d]", P a product: P, with the copy
// of draw d in `draw`; otherwise empty.
qelString withoutDrawFactor(const qelString& text, unsigned long nDraws,
                            qelString& draw) {
  for (unsigned long d = 0; d < nDraws; ++d) {
    const qelString tail = " * " + qelObservationData::cppFetchedDrawText(d);
    if (text.size() <= tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
      continue;
    }
    const qelString product =
        qelCppTrimmed(text.substr(0, text.size() - tail.size()));
    if (product.empty() || !isProductText(product)) return qelString();
    draw = qelObservationData::cppFetchedDrawText(d);
    return product;
  }
  return qelString();
}

// The text of the terms of the set of alternative i. After a failure the
// partial text goes to `out`, the error is reported and the result is
// empty.
qelString termsText(qelUtility& u, std::ostream& out, unsigned long i,
                    qelUtility::qelTermSet terms, qelError*& err) {
  const qelString text = qelCppCaptured(
      [&](std::ostream& s) { u.generateCppTermsCode(s, i, terms, err); });
  if (err == NULL) return text;
  out << text;
  WARNING(err->describe());
  return qelString();
}

// The summands of a sum written "a + b + ...", split where " + " stands
// outside brackets.
std::vector<qelString> summands(const qelString& text) {
  std::vector<qelString> out;
  int depth = 0;
  std::size_t begin = 0;
  for (std::size_t n = 0; n < text.size(); ++n) {
    const char c = text[n];
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (depth == 0 && text.compare(n, 3, " + ") == 0) {
      out.push_back(text.substr(begin, n - begin));
      begin = n + 3;
      n += 2;
    }
  }
  out.push_back(text.substr(begin));
  return out;
}

// The products "c * X * drawValue[d]" of the utilities' terms with draws,
// whose first factor c (a coefficient or a number) does not depend on the
// observation, are written "drawCoefficientN * X", the product
// c * drawValue[d] being taken once for the observation and draw and
// shared by every alternative.
class DrawCoefficients {
 public:
  qelString rewrite(const qelString& text) {
    const unsigned long nDraws =
        qelModelSpec::the(qelFALSE)->getNbrDrawAttributesPerObservation();
    if (nDraws == 0) return text;
    const std::vector<qelString> parts = summands(text);
    qelString out;
    for (std::size_t n = 0; n < parts.size(); ++n) {
      if (n > 0) out += " + ";
      out += rewriteProduct(parts[n], nDraws);
    }
    return out;
  }
  // The declarations of the products met, in the order met.
  void write(std::ostream& out) const {
    for (std::size_t n = 0; n < products.size(); ++n) {
      out << "  const qelReal " << name(n) << " = " << products[n] << " ;"
          << std::endl;
    }
  }

 private:
  static qelString name(std::size_t n) {
    return "drawCoefficient" + std::to_string(n);
  }
  qelString rewriteProduct(const qelString& part, unsigned long nDraws) {
    const qelString product = qelCppTrimmed(part);
    qelString draw;
    const qelString rest = withoutDrawFactor(product, nDraws, draw);
    const std::size_t cut = rest.find(" * ");
    if (rest.empty() || cut == qelString::npos) return part;
    const qelString first = rest.substr(0, cut);
    if (first.find("observation") != qelString::npos ||
        !isProductText(first) || !isProductText(rest)) {
      return part;
    }
    const qelString key = first + " * " + draw;
    std::size_t n = 0;
    while (n < products.size() && products[n] != key) ++n;
    if (n == products.size()) products.push_back(key);
    return name(n) + " * " + rest.substr(cut + 3);
  }
  std::vector<qelString> products;
};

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
  // Zeros once per thread: an unavailable alternative's entries are
  // written and read under the same test, which the compiler cannot see.
  const unsigned long size = (nAlt == 0) ? 1 : nAlt;
  cppFile << "  qelReal V[" << size << "] = {} ;" << std::endl;
  cppFile << "  qelReal expV[" << size << "] = {} ;" << std::endl;
  const unsigned long nDraws = spec->getNbrDrawAttributesPerObservation();
  if (nDraws > 0) {
    // Zeros once per thread: a panel draw is copied once per draw of an
    // individual that has observations, which the compiler cannot see.
    // The expression form of generalized utilities reads its draws in
    // place, and may leave the copies unread.
    cppFile << "  [[maybe_unused]] qelReal drawValue[" << nDraws << "] = {} ;"
            << std::endl;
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
  qelCppUtilityBlock block;
  block.fixedRow = fixedRow;
  block.derivativeTable = withDerivatives;
  genericCppCode(cppFile, block, err);
}

void qelUtility::genericCppCode(std::ostream& cppFile,
                                const qelCppUtilityBlock& block,
                                qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const unsigned long nAlt = spec->getNbrAlternatives();
  const qelString* fixedRow = block.fixedRow;
  const qelBoolean shift = block.shiftByLargest;
  if (shift) {
    // The lowest double exactly, as every number of the generated source.
    cppFile << "  qelReal maxUtility = " << qelCppLiteral(-qelMaxReal) << " ;"
            << std::endl;
  } else {
    // A scaled utility that is not a number is never the largest; the
    // caller's test of the chosen one's shifted utility then fails.
    cppFile << "  qelReal maxUtility = -HUGE_VAL ;" << std::endl;
    cppFile << "  unsigned long largest = chosen ;" << std::endl;
  }
  // The texts of the utilities read the draws from their copies.
  const unsigned long nDraws = spec->getNbrDrawAttributesPerObservation();
  for (unsigned long d = 0; d < nDraws; ++d) {
    if (block.panelDrawsFetched) {
      const qelBoolean panel = spec->isDrawPanel(d, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      if (panel) continue;
    }
    cppFile << "  " << qelObservationData::cppDrawFetchText(d) << std::endl;
  }
  cppFile << "  " << std::endl;
  // The texts of the utilities first, so that the products of a
  // coefficient and a draw that they share are written once, before them.
  // A writer that fails leaves its partial text, which ends the block.
  std::vector<qelString> utilities(nAlt);
  DrawCoefficients coefficients;
  unsigned long failedAt = qelBadId;
  for (unsigned long i = 0; i < nAlt && failedAt == qelBadId; ++i) {
    std::ostringstream partial;
    qelString text;
    if (fixedRow != NULL) {
      // The part without draws was stored before the draws.
      const qelString fixed = termsText(*this, partial, i, qelFIXED_TERMS, err);
      const qelString draw =
          (err != NULL) ? qelString()
                        : termsText(*this, partial, i, qelDRAW_TERMS, err);
      if (err == NULL && !isZeroText(fixed)) {
        text = "fixedUtility[" + *fixedRow + std::to_string(i) + "]";
        if (!isZeroText(draw)) text += " + " + coefficients.rewrite(draw);
      }
    }
    if (err == NULL && text.empty()) {
      text =
          qelCppCaptured([&](std::ostream& o) { generateCppCode(o, i, err); });
      if (err != NULL) {
        partial << text;
        WARNING(err->describe());
      }
      text = coefficients.rewrite(text);
    }
    if (err != NULL) {
      text = partial.str();
      failedAt = i;
    }
    utilities[i] = text;
  }
  coefficients.write(cppFile);
  for (unsigned long i = 0; i < nAlt; ++i) {
    cppFile << "    // Alternative " << i << std::endl;
    cppFile << "    if (observation->availability[" << i << "]) {"
            << std::endl;
    cppFile << "  V[" << i << "] = " << utilities[i];
    if (i == failedAt) return;
    cppFile << " ;" << std::endl;
    // A utility that is not finite fails the item, as in the library,
    // where its formula fails: an alternative of utility minus infinity
    // would otherwise get the probability 0.
    cppFile << "    if (!std::isfinite(V[" << i << "])) {" << std::endl;
    cppFile << "      (*success) = qelFALSE ;" << std::endl;
    cppFile << "      return NULL ;" << std::endl;
    cppFile << "    }" << std::endl;
    if (block.unscaled != nullptr) {
      cppFile << "    " << *block.unscaled << "[" << i << "] = V[" << i
              << "] ;" << std::endl;
    }
    if (block.derivativeTable) {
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
    if (shift) {
      // Without a branch: every utility is finite here.
      cppFile << "    maxUtility = std::max(maxUtility, V[" << i << "]) ;"
              << std::endl;
    } else {
      for (const qelString& f : block.factors) {
        cppFile << "    V[" << i << "] *= " << f << " ;" << std::endl;
      }
      cppFile << "    if (V[" << i << "] > maxUtility) {" << std::endl;
      cppFile << "      maxUtility = V[" << i << "] ;" << std::endl;
      cppFile << "      largest = " << i << " ;" << std::endl;
      cppFile << "    }" << std::endl;
    }
    cppFile << "    } //if (individual->availability[" << i << "])"
            << std::endl;
  }
  if (!shift) return;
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
                                               qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  const unsigned long nAlt = spec->getNbrAlternatives();
  const unsigned long K = spec->getNbrNonFixedParameters();
  // The operand of derivative (i, k), or empty when it is written as 0.0.
  auto operand = [&](unsigned long i, unsigned long k) {
    const qelString text = qelCppCaptured(
        [&](std::ostream& s) { generateCppDerivativeCode(s, i, k, err); });
    if (err != NULL) {
      cppFile << text;
      WARNING(err->describe());
      return qelString();
    }
    if (isZeroText(text)) return qelString();
    return "(" + qelCppTrimmed(text) + ")";
  };
  if (isLinearUtilitiesSection()) {
    // One sum per parameter over every alternative: the weights of the
    // alternatives that are not available are 0.0. When every derivative
    // of the parameter is a product times the same draw (the spread of a
    // random coefficient), the draw multiplies the sum once; that sum is
    // then written as the one of the parameter whose derivatives are the
    // products (the coefficient's mean), which the compiler computes once.
    const unsigned long nDraws = spec->getNbrDrawAttributesPerObservation();
    for (unsigned long k = 0; k < K; ++k) {
      std::vector<qelString> terms;
      std::vector<qelString> products;
      qelString commonDraw;
      qelBoolean factored = qelTRUE;
      for (unsigned long i = 0; i < nAlt; ++i) {
        const qelString d = operand(i, k);
        if (err != NULL) return;
        if (d.empty()) continue;
        terms.push_back(cppDerivativeWeightText(i) + " * " + d);
        if (!factored) continue;
        qelString draw;
        const qelString p =
            withoutDrawFactor(d.substr(1, d.size() - 2), nDraws, draw);
        if (p.empty() || (!commonDraw.empty() && draw != commonDraw)) {
          factored = qelFALSE;
          continue;
        }
        commonDraw = draw;
        products.push_back(cppDerivativeWeightText(i) + " * (" + p + ")");
      }
      if (terms.empty()) continue;
      cppFile << "    " << gradient << "[" << k << "] +=";
      if (factored) {
        cppFile << " " << commonDraw << " * (";
        terms = products;
      }
      for (std::size_t n = 0; n < terms.size(); ++n) {
        cppFile << std::endl << "      " << terms[n];
        cppFile << (n + 1 < terms.size() ? " +" : (factored ? ") ;" : " ;"));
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
