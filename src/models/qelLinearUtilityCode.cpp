// What the linear utility writes: the C++ texts of its terms and
// derivatives for the generated estimator (the generic blocks of
// qelUtility, which the writers of the probability models call, read them,
// and qelLinearLogitCode lists the terms through listCodeTerms), and the
// debug listing of the terms by coefficient (printFileForVarek, the
// util-list file of the file-name registry).

#include "qelLinearUtilityCall.h"

#include <fstream>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelOutputFile.h"

// ---------------------------------------------------------------------
// C++ texts. A draw is read from the copy that the generic block of one
// observation and draw makes once (qelObservationData::cppDrawFetchText).

qelBoolean qelLinearUtility::coefficientText(const qelUtilTerm& term,
                                             qelString& text,
                                             qelBoolean& isFree,
                                             unsigned long& index,
                                             qelError*& err) const {
  // The result has three forms: a literal for a fixed parameter, an empty text for one fixed at
  // zero, and an element of the estimation vector for a free one. On failure err is set and the
  // text must not be used.
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p =
      qelModelSpec::the(qelFALSE)->getBeta(term.beta, &found);
  if (!found) {
    err = new qelErrMiscError("Unknown parameter " + term.beta);
    REPORT(err);
    return qelFALSE;
  }
  // Both are set before the checks below. A fixed parameter returns without its index being
  // checked, so callers must look at isFree before they rely on index.
  isFree = p.isFixed ? qelFALSE : qelTRUE;
  index = p.index;
  if (p.isFixed) {
    // Refused here because an infinity or a NaN has no ordinary C++ literal; writing one would
    // spoil the generated source.
    if (!std::isfinite(p.defaultValue)) {
      err = new qelErrMiscError("The fixed value of parameter " + term.beta +
                                " is not finite and cannot be written in C++");
      REPORT(err);
      return qelFALSE;
    }
    // Empty text is the signal for "fixed at zero" that generateCppTermsCode and listCodeTerms
    // test. A negative zero compares equal to 0.0 and so ends up here too.
    text = (p.defaultValue == 0.0) ? qelString()
                                   : qelCppLiteral(p.defaultValue);
    return qelTRUE;
  }
  // Without this check the generated code would index the vector with the qelBadId marker.
  if (p.index == qelBadId) {
    err = new qelErrMiscError("Parameter " + term.beta +
                              " has no position in the estimation vector");
    REPORT(err);
    return qelFALSE;
  }
  std::ostringstream str;
  // Position 3 gives (*x)[3], so the generated code around it must have a dereferenceable x in
  // scope.
  str << "(*x)[" << p.index << "]";
  text = str.str();
  return qelTRUE;
}

// The callers pass their terms without testing zeroDrawId first, so qelBadId reaches the wrapper
// for terms that have no mass at zero.
qelString qelLinearUtility::guardedByMassAtZero(const qelUtilTerm& term,
                                                const qelString& expression) {
  return qelObservationData::cppGuardedByDrawAtZero(term.zeroDrawId,
                                                    expression);
}

namespace {

// Attribute 4 gives observation->attributes[4].value; the generated code must have a pointer named
// observation in scope.
qelString attributeText(unsigned long attrId) {
  std::ostringstream str;
  str << "observation->attributes[" << attrId << "].value";
  return str.str();
}

}  // namespace

void qelLinearUtility::generateCppCode(std::ostream& cppFile,
                                       unsigned long altIndex,
                                       qelError*& err) {
  generateCppTermsCode(cppFile, altIndex, qelALL_TERMS, err);
}

// Writes one C++ expression, the sum of the selected terms. An error halfway leaves the summands
// already written in the stream, so the caller has to check err before using the output.
void qelLinearUtility::generateCppTermsCode(std::ostream& cppFile,
                                            unsigned long altIndex,
                                            qelTermSet terms, qelError*& err) {
  if (!prepare(altIndex, err)) {
    return;
  }
  qelBoolean first = qelTRUE;
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    // A term without a random coefficient still depends on the draw when it has a zeroDrawId.
    // Every term is therefore in exactly one of the sets qelDRAW_TERMS and qelFIXED_TERMS, and the
    // two sums add up to that of qelALL_TERMS.
    const qelBoolean onDraw = t.isRandom || t.zeroDrawId != qelBadId;
    if ((terms == qelDRAW_TERMS && !onDraw) ||
        (terms == qelFIXED_TERMS && onDraw)) {
      continue;
    }
    qelString coefficient;
    qelBoolean isFree = qelFALSE;
    unsigned long index = qelBadId;
    if (!coefficientText(t, coefficient, isFree, index, err)) {
      return;
    }
    qelString summand;
    if (!t.isRandom) {
      // A coefficient fixed at zero still yields a summand here, whereas a random term with such a
      // coefficient is skipped below.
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
                 qelObservationData::cppFetchedDrawText(t.drawId));
    }
    // The separator depends on what was written, not on the position in the list, so skipped terms
    // leave no stray plus sign.
    if (!first) {
      cppFile << " + ";
    }
    cppFile << summand;
    first = qelFALSE;
  }
  // Keeps the output a valid expression when the alternative has no terms or all were filtered out
  // or skipped.
  if (first) {
    cppFile << "0.0";
  }
}

// The utility is linear in its coefficients, so the derivative is the sum of the factors that
// multiply the chosen one. betaIndex is a position in the estimation vector, compared with the
// index from coefficientText, not with a term's betaId.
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
    // Fixed parameters are constants and contribute nothing, whatever their index holds.
    if (!isFree || index != betaIndex) {
      continue;
    }
    const qelString piece =
        t.isRandom
            ? guardedByMassAtZero(
                  t, attributeText(t.xId) + " * " +
                         qelObservationData::cppFetchedDrawText(t.drawId))
            : " " + guardedByMassAtZero(t, attributeText(t.xId));
    // A parameter may occur in several terms: if it multiplies attributes 4 and 7, both factors
    // are written, joined by a plus.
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

// Gives the same terms as data instead of text. The list is emptied at the start and again on
// failure, so a caller never sees a partial one.
qelBoolean qelLinearUtility::listCodeTerms(unsigned long altIndex,
                                           std::vector<qelCodeTerm>& terms,
                                           qelError*& err) {
  terms.clear();
  if (!prepare(altIndex, err)) {
    return qelFALSE;
  }
  for (const qelUtilTerm& t : *altTerms[altIndex].terms) {
    qelString text;
    qelCodeTerm term;
    if (!coefficientText(t, text, term.isFree, term.index, err)) {
      terms.clear();
      return qelFALSE;
    }
    if (text.empty()) {
      continue;  // a coefficient fixed at zero
    }
    // The flag needs no test, since coefficientText has just found the same parameter by name.
    qelBoolean found = qelFALSE;
    term.value =
        qelModelSpec::the(qelFALSE)->getBeta(t.beta, &found).defaultValue;
    term.attrId = t.xId;
    // Only a random term multiplies by its draw; zeroDrawId is passed on for both kinds, because
    // the guard applies to both.
    term.drawId = t.isRandom ? t.drawId : qelBadId;
    term.zeroDrawId = t.zeroDrawId;
    terms.push_back(term);
  }
  return qelTRUE;
}

// ---------------------------------------------------------------------
// Debug listing.

void qelLinearUtility::printFileForVarek(unsigned long nbrBeta,
                                         qelError*& err) {
  DEBUG_MESSAGE("Nbr of utilities = " << altTerms.size());
  // One row per alternative and one column per parameter id; a cell left at 0 means that the
  // parameter has no term there.
  std::vector<std::vector<long> > table(altTerms.size(),
                                        std::vector<long>(nbrBeta, 0));
  for (unsigned long i = 0; i < altTerms.size(); ++i) {
    DEBUG_MESSAGE("--> VAREK --> Alt " << i);
    if (!fetch(i, err)) {
      return;
    }
    for (const qelUtilTerm& t : *altTerms[i].terms) {
      // Shifted by one so that attribute 0 is listed as 1 and stays distinct from an empty cell.
      const unsigned long cell = t.xId + 1;
      DEBUG_MESSAGE(t.beta << "[" << t.betaId << "]*" << t.x << "[" << cell
                           << "]");
      // Must come before the write into the table, whose rows have just nbrBeta cells: with 5
      // columns, id 4 is the last accepted.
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
  // The file is opened only after the whole table is filled, so an error in the terms leaves an
  // existing listing untouched.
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
  // The loop above does not test its writes; this call receives both the stream and err, and is
  // the last point where a failure can be reported.
  qelCloseOutputFile(out, fileName, err);
}
