// The utility linear in the coefficients: value with the kept fixed part,
// coefficient derivatives, C++ texts and the debug listing.

#include "qelLinearUtility.h"

#include <fstream>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelErrOutOfRange.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelValueVariables.h"

#define REPORT(err) reportError((err), __FILE__, __LINE__)

qelLinearUtility::qelLinearUtility(qelBoolean /*isMixedLogit*/)
    : altId(qelBadId) {
  const unsigned long nAlt = qelModelSpec::the(qelFALSE)->getNbrAlternatives();
  altTerms.resize(nAlt);
  fixedPartCache.resize(nAlt);
}

qelLinearUtility::~qelLinearUtility() {}

qelString qelLinearUtility::getName() const { return "Linear-in-parameters"; }

qelBoolean qelLinearUtility::isLinear() const { return qelTRUE; }

// ---------------------------------------------------------------------
// Term tables.

qelBoolean qelLinearUtility::fetch(unsigned long altIndex, qelError*& err) {
  if (altIndex >= altTerms.size()) {
    err = new qelErrOutOfRange<unsigned long>(
        altIndex, 0, static_cast<unsigned long>(altTerms.size()) - 1);
    REPORT(err);
    return qelFALSE;
  }
  qelModelSpec* spec = qelModelSpec::the(qelFALSE);
  altId = spec->getAltId(altIndex, err);
  if (err != NULL) {
    REPORT(err);
    return qelFALSE;
  }
  altTerms[altIndex].terms = spec->getUtil(altId, err);
  if (err != NULL) {
    REPORT(err);
    return qelFALSE;
  }
  altTerms[altIndex].userId = altId;
  initPointers(altIndex);
  return qelTRUE;
}

qelBoolean qelLinearUtility::prepare(unsigned long altIndex, qelError*& err) {
  if (altIndex < altTerms.size() && altTerms[altIndex].terms != NULL) {
    return qelTRUE;
  }
  return fetch(altIndex, err);
}

void qelLinearUtility::initPointers(unsigned long altIndex) {
  if (altIndex >= altTerms.size() || altTerms[altIndex].terms == NULL) {
    WARNING("Utility " << altIndex << " is not defined");
    return;
  }
  qelAltTerms& alt = altTerms[altIndex];
  alt.fixedTerms.clear();
  alt.drawTerms.clear();
  alt.maxBetaId = 0;
  alt.maxAttrId = 0;
  alt.empty = alt.terms->empty() ? qelTRUE : qelFALSE;
  for (const qelUtilTerm& t : *alt.terms) {
    qelFlatTerm flat;
    flat.betaId = t.betaId;
    flat.attrId = t.xId;
    flat.drawId = t.isRandom ? t.drawId : qelBadId;
    flat.zeroDrawId = t.zeroDrawId;
    flat.term = &t;
    alt.maxBetaId = qelMax(alt.maxBetaId, t.betaId);
    alt.maxAttrId = qelMax(alt.maxAttrId, t.xId);
    if (flat.drawId != qelBadId || flat.zeroDrawId != qelBadId) {
      alt.drawTerms.push_back(flat);
    } else {
      alt.fixedTerms.push_back(flat);
    }
  }
}

qelBoolean qelLinearUtility::checkSizes(const qelAltTerms& alt,
                                        unsigned long betaSize,
                                        unsigned long attrSize,
                                        qelError*& err) const {
  if (alt.empty) {
    return qelTRUE;
  }
  if (alt.maxBetaId >= betaSize) {
    err = new qelErrOutOfRange<unsigned long>(alt.maxBetaId, 0,
                                              betaSize ? betaSize - 1 : 0);
    REPORT(err);
    return qelFALSE;
  }
  if (alt.maxAttrId >= attrSize) {
    err = new qelErrOutOfRange<unsigned long>(alt.maxAttrId, 0,
                                              attrSize ? attrSize - 1 : 0);
    REPORT(err);
    return qelFALSE;
  }
  return qelTRUE;
}

// ---------------------------------------------------------------------
// Value.

qelReal qelLinearUtility::computeFunction(
    unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
    qelVariables* beta,
    std::vector<qelObservationData::qelAttributes>* attributes,
    qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return 0.0;
  if (!prepare(altIndex, err)) {
    return 0.0;
  }
  const qelAltTerms& alt = altTerms[altIndex];
  if (!checkSizes(alt, beta->size(), attributes->size(), err)) {
    return 0.0;
  }
  if (alt.empty) {
    return 0.0;
  }
  const qelReal* b = beta->data();
  const qelObservationData::qelAttributes* x = attributes->data();
  const qelReal missing = qelParameters::the()->getgevMissingValue();
  const unsigned long generation =
      qelModelSpec::the(qelFALSE)->getParameterGeneration();

  qelCacheCell& cell = fixedPartCache[altIndex];
  const qelBoolean hit = cell.obsId == obsId &&
                         cell.drawNumber + 1 == drawNumber &&
                         cell.generation == generation && cell.beta == beta &&
                         cell.attributes == attributes;
  qelReal utilValue = 0.0;
  if (hit) {
    utilValue = cell.fixedPart;
  } else {
    for (const qelFlatTerm& t : alt.fixedTerms) {
      const qelReal value = x[t.attrId].value;
      if (value == missing) {
        err = new qelErrMiscError(
            "Missing value used in the computation of utility function for " +
            t.term->beta);
        REPORT(err);
        return 0.0;
      }
      utilValue += value * b[t.betaId];
    }
  }
  const qelReal fixedPart = utilValue;

  if (!alt.drawTerms.empty()) {
    qelValueVariables* env = qelValueVariables::the();
    for (const qelFlatTerm& t : alt.drawTerms) {
      if (t.zeroDrawId != qelBadId) {
        const qelBoolean atZero = env->isRandomDrawAtZero(t.zeroDrawId, err);
        if (err != NULL) {
          REPORT(err);
          return 0.0;
        }
        if (atZero) {
          continue;
        }
      }
      qelReal termValue = x[t.attrId].value;
      if (termValue == missing) {
        err = new qelErrMiscError(
            "Missing value used in the computation of utility function for " +
            t.term->beta);
        REPORT(err);
        return 0.0;
      }
      if (t.drawId != qelBadId) {
        const qelReal draw = env->getRandomDrawValue(t.drawId, err);
        if (err != NULL) {
          REPORT(err);
          return 0.0;
        }
        termValue *= draw;
      }
      utilValue += termValue * b[t.betaId];
    }
  }

  if (!std::isfinite(utilValue)) {
    std::ostringstream text;
    text << "Numerical problem when computing the utility of alternative "
         << alt.userId << ": " << utilValue;
    err = new qelErrNumerical(text.str());
    return 0.0;
  }
  if (hit) {
    // The next draw of the same observation hits again.
    cell.drawNumber = drawNumber;
  } else {
    cell.fixedPart = fixedPart;
    cell.obsId = obsId;
    cell.drawNumber = drawNumber;
    cell.generation = generation;
    cell.beta = beta;
    cell.attributes = attributes;
  }
  return utilValue;
}

// ---------------------------------------------------------------------
// Derivatives.

qelVariables* qelLinearUtility::computeBetaDerivative(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long altIndex, qelVariables* beta,
    std::vector<qelObservationData::qelAttributes>* attributes,
    qelVariables* betaDerivatives, qelError*& err) {
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return betaDerivatives;
  }
  if (!prepare(altIndex, err)) {
    return betaDerivatives;
  }
  const qelAltTerms& alt = altTerms[altIndex];
  if (!checkSizes(alt, beta->size(), attributes->size(), err)) {
    return betaDerivatives;
  }
  qelReal* d = betaDerivatives->data();
  const qelObservationData::qelAttributes* x = attributes->data();
  for (const qelFlatTerm& t : alt.fixedTerms) {
    d[t.betaId] += x[t.attrId].value;
  }
  if (!alt.drawTerms.empty()) {
    qelValueVariables* env = qelValueVariables::the();
    for (const qelFlatTerm& t : alt.drawTerms) {
      if (t.zeroDrawId != qelBadId) {
        const qelBoolean atZero = env->isRandomDrawAtZero(t.zeroDrawId, err);
        if (err != NULL) {
          REPORT(err);
          return betaDerivatives;
        }
        if (atZero) {
          continue;
        }
      }
      qelReal termValue = x[t.attrId].value;
      if (t.drawId != qelBadId) {
        const qelReal draw = env->getRandomDrawValue(t.drawId, err);
        if (err != NULL) {
          REPORT(err);
          return betaDerivatives;
        }
        termValue *= draw;
      }
      d[t.betaId] += termValue;
    }
  }
  return betaDerivatives;
}

qelVariables qelLinearUtility::computeCharDerivative(
    unsigned long /*obsId*/, unsigned long /*drawNumber*/,
    unsigned long /*altIndex*/, qelVariables* beta,
    std::vector<qelObservationData::qelAttributes>* attributes,
    qelError*& err) {
  if (argumentsGiven(beta, attributes, err)) {
    err = new qelErrMiscError("Not yet implemented...");
    REPORT(err);
  }
  return qelVariables();
}

// ---------------------------------------------------------------------
// C++ texts.

qelBoolean qelLinearUtility::coefficientText(const qelUtilTerm& term,
                                             qelString& text,
                                             qelBoolean& isFree,
                                             unsigned long& index,
                                             qelError*& err) const {
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p =
      qelModelSpec::the(qelFALSE)->getBeta(term.beta, &found);
  if (!found) {
    err = new qelErrMiscError("Unknown parameter " + term.beta);
    REPORT(err);
    return qelFALSE;
  }
  isFree = p.isFixed ? qelFALSE : qelTRUE;
  index = p.index;
  if (p.isFixed) {
    if (!std::isfinite(p.defaultValue)) {
      err = new qelErrMiscError("The fixed value of parameter " + term.beta +
                                " is not finite and cannot be written in C++");
      REPORT(err);
      return qelFALSE;
    }
    text = (p.defaultValue == 0.0) ? qelString()
                                   : qelCppLiteral(p.defaultValue);
    return qelTRUE;
  }
  if (p.index == qelBadId) {
    err = new qelErrMiscError("Parameter " + term.beta +
                              " has no position in the estimation vector");
    REPORT(err);
    return qelFALSE;
  }
  std::ostringstream str;
  str << "(*x)[" << p.index << "]";
  text = str.str();
  return qelTRUE;
}

qelString qelLinearUtility::guardedByMassAtZero(const qelUtilTerm& term,
                                                const qelString& expression) {
  if (term.zeroDrawId == qelBadId) {
    return expression;
  }
  return "(" + qelObservationData::cppDrawAtZeroText(term.zeroDrawId) +
         " ? 0.0 : " + expression + ")";
}

namespace {

qelString attributeText(unsigned long attrId) {
  std::ostringstream str;
  str << "observation->attributes[" << attrId << "].value";
  return str.str();
}

}  // namespace

void qelLinearUtility::generateCppCode(std::ostream& cppFile,
                                       unsigned long altIndex,
                                       qelError*& err) {
  if (!prepare(altIndex, err)) {
    return;
  }
  qelBoolean first = qelTRUE;
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    qelString coefficient;
    qelBoolean isFree = qelFALSE;
    unsigned long index = qelBadId;
    if (!coefficientText(t, coefficient, isFree, index, err)) {
      return;
    }
    qelString summand;
    if (!t.isRandom) {
      summand = coefficient.empty()
                    ? qelString("0.0")
                    : guardedByMassAtZero(
                          t, coefficient + " * " + attributeText(t.xId));
    } else {
      if (coefficient.empty()) {
        continue;
      }
      summand = guardedByMassAtZero(
          t, coefficient + " * " + attributeText(t.xId) + " * " +
                 qelObservationData::cppDrawText(t.drawId));
    }
    if (!first) {
      cppFile << " + ";
    }
    cppFile << summand;
    first = qelFALSE;
  }
  if (first) {
    cppFile << "0.0";
  }
}

void qelLinearUtility::generateCppDerivativeCode(std::ostream& cppFile,
                                                 unsigned long altIndex,
                                                 unsigned long betaIndex,
                                                 qelError*& err) {
  if (!prepare(altIndex, err)) {
    return;
  }
  qelBoolean matched = qelFALSE;
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    qelString coefficient;
    qelBoolean isFree = qelFALSE;
    unsigned long index = qelBadId;
    if (!coefficientText(t, coefficient, isFree, index, err)) {
      return;
    }
    if (!isFree || index != betaIndex) {
      continue;
    }
    const qelString piece =
        t.isRandom
            ? guardedByMassAtZero(t, attributeText(t.xId) + " * " +
                                         qelObservationData::cppDrawText(
                                             t.drawId))
            : " " + guardedByMassAtZero(t, attributeText(t.xId));
    if (matched) {
      cppFile << " + ";
    }
    cppFile << piece;
    matched = qelTRUE;
  }
  if (!matched) {
    cppFile << "0.0";
  }
}

// ---------------------------------------------------------------------
// Debug listing.

void qelLinearUtility::printFileForVarek(unsigned long nbrBeta,
                                         qelError*& err) {
  DEBUG_MESSAGE("Nbr of utilities = " << altTerms.size());
  std::vector<std::vector<long> > table(altTerms.size(),
                                        std::vector<long>(nbrBeta, 0));
  for (unsigned long i = 0; i < altTerms.size(); ++i) {
    DEBUG_MESSAGE("--> VAREK --> Alt " << i);
    if (!fetch(i, err)) {
      return;
    }
    for (const qelUtilTerm& t : *altTerms[i].terms) {
      const unsigned long cell = t.xId + 1;
      DEBUG_MESSAGE(t.beta << "[" << t.betaId << "]*" << t.x << "[" << cell
                           << "]");
      if (t.betaId >= nbrBeta) {
        std::ostringstream text;
        text << "Parameter " << t.beta << " has id " << t.betaId
             << ", beyond the " << nbrBeta << " columns of the listing";
        err = new qelErrMiscError(text.str());
        REPORT(err);
        return;
      }
      table[i][t.betaId] = static_cast<long>(cell);
    }
  }
  const qelString fileName = qelFileNames::the()->getUtilListFile(err);
  if (err != NULL) {
    REPORT(err);
    return;
  }
  std::ofstream out(fileName.c_str());
  if (!out) {
    err = new qelErrMiscError("Cannot open file " + fileName);
    REPORT(err);
    return;
  }
  for (const std::vector<long>& row : table) {
    for (long cell : row) {
      out << cell << " ";
    }
    out << std::endl;
  }
}
