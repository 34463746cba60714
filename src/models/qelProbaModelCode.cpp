// The frame of the observation probability models' text for the
// generated estimator (qelProbaModel.h): the sections that it does not
// write, and the block of one observation. The surrounding thread body
// declares `observation`, `logProbaOneObs` (and, with derivatives,
// `gradientLogOneObs`, all 0.0) and, before its loop, the work arrays of
// generateCppCodeWorkArrays, so that no observation or draw allocates. The family's per-draw text assigns `logProbaForOnlyDraw`
// (one draw) or `probaPerDraw` (inside the loop over the draws) and adds
// its derivatives into the vector that its target names: the item's
// gradient itself for one draw, the sum over the draws otherwise.

#include <sstream>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelLinearLogitCode.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"
#include "qelUtility.h"

namespace {

// The error is created with new and handed to the caller, which stores it in its err reference.
// The warning is issued here, so generateCppCode can return right after the assignment without
// logging the same text again.
qelError* miscError(const qelString& text) {
  qelError* e = new qelErrMiscError(text);
  WARNING(e->describe());
  return e;
}

}  // namespace

// Keeps the wording of the refusals in one place: the caller's opening words come first, then the
// missing computation, then the sections and the model file. For instance,
// unwrittenAggregates("Not yet implemented") yields "Not yet implemented: the generated estimator
// does not compute aggregate observations ([AggregateLast] and [AggregateWeight] of", followed by
// the file name and the advice to use kestrum.
qelString qelProbaModel::unwrittenSection(const qelString& text,
                                          const qelString& what,
                                          const qelString& sections) {
  return text + ": the generated estimator does not compute " + what + " (" + sections + " of " +
         qelFileNames::the()->getModFile() +
         "). Estimate this model with kestrum";
}

qelString qelProbaModel::unwrittenAggregates(const qelString& text) {
  return unwrittenSection(text, "aggregate observations",
                          "[AggregateLast] and [AggregateWeight]");
}

qelString qelProbaModel::unwrittenSnp(const qelString& text) {
  return unwrittenSection(
      text,
      "the SNP transform of " + qelModelSpec::the()->getSnpBaseParameter(),
      "[SNP]");
}

qelString qelProbaModel::unwrittenDiscreteParameters() {
  return "Code generation not implemented for discrete parameters models: "
         "the generated estimator does not compute the mixture over the "
         "mass points of [DiscreteDistributions] of " +
         qelFileNames::the()->getModFile() + ". Estimate this model with "
         "kestrum";
}

// Reports by text instead of by an error, and a default-constructed string means that none of the
// three tests holds. The first match wins: a model with both aggregate observations and an SNP
// transform gets only the aggregate message.
qelString qelProbaModel::unwrittenSectionOfModel() {
  const qelModelSpec* spec = qelModelSpec::the();
  if (spec->isAggregateObserved()) {
    return unwrittenAggregates("Not yet implemented");
  }
  if (spec->applySnpTransform()) return unwrittenSnp("Not yet implemented");
  if (spec->containsDiscreteParameters()) {
    return unwrittenDiscreteParameters();
  }
  return qelString();
}

// By default nothing is written and err is left alone, so a family whose per-draw text needs no
// arrays of its own has nothing to add.
void qelProbaModel::generateCppCodeWorkArraysPerDraw(std::ostream&, qelBoolean,
                                                     const qelString&,
                                                     qelError*&) {}

// A null result selects the general path in both generateCppCodeWorkArrays and generateCppCode. A
// non-null object takes over the arrays and the item's text entirely.
std::unique_ptr<qelLinearLogitCode> qelProbaModel::cppLinearCode(
    qelBoolean, qelBoolean, qelBoolean, qelError*&) {
  return nullptr;
}

// While this is false, the size flags of both generating methods stay false whatever termSizes the
// caller passes, so neither sizeSum nor termSizesOneObs appears in their general text.
qelBoolean qelProbaModel::cppTellsTermSizes() { return qelFALSE; }

// Matters only when cppTellsTermSizes() is true. It then chooses between sizes written after the
// observation's statements by generateCppCodeTermSizes and sizes gathered along with the draws.
qelBoolean qelProbaModel::cppTellsPlainTermSizes() { return qelFALSE; }

// Decides whether the array sizeUtility is declared. A fixed mu with group scales all equal to one
// gives false; a fixed mu with scales that differ from one gives true only if those scales are
// estimated. A mu that cannot be read counts as true, and the error stays local to this method.
bool qelProbaModel::cppKeepsUnscaledUtilities() {
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  const qelBetaLikeParameter mu = spec->getMu(err);
  // The outcome has to be saved before the delete, because err must not be read afterwards. It
  // also guards the return: mu.isFixed is looked at only when getMu succeeded.
  const bool failed = err != NULL;
  delete err;
  return failed || !mu.isFixed ||
         (!spec->groupScalesAreAllOne() && spec->estimateGroupScales());
}

// Called only when the plain sizes are selected, with the name that the preceding text calls for:
// "expOf" after a linear item, "expV" after the text of a single draw.
void qelProbaModel::generateCppCodeTermSizes(std::ostream&, const qelString&,
                                             qelError*&) {}

// Declares the arrays that the text of generateCppCode fills and reads. The conditions on the
// number of draws, the derivatives and the sizes have to agree in the two methods; otherwise the
// generated program would use an undeclared array or carry an idle one.
void qelProbaModel::generateCppCodeWorkArrays(std::ostream& cppFile,
                                              qelBoolean derivatives,
                                              qelBoolean secondDerivatives,
                                              qelError*& err,
                                              qelBoolean termSizes) {
  qelModelSpec* spec = qelModelSpec::the();
  const std::unique_ptr<qelLinearLogitCode> linear =
      cppLinearCode(qelFALSE, derivatives, secondDerivatives, err);
  if (err != NULL) return;
  // The general path's sizes of the terms, in the factor's pass.
  const qelBoolean sizes = (termSizes && derivatives && cppTellsTermSizes() &&
                            !cppTellsPlainTermSizes())
                               ? qelTRUE
                               : qelFALSE;
  if (linear) {
    linear->writeWorkArrays(cppFile, derivatives, sizes);
    return;
  }
  const unsigned long N = drawCount();
  // With several draws the parts of the utilities without draws are
  // computed once per observation.
  const qelBoolean fixedParts =
      N > 1 && utility != NULL && utility->hasCppFixedParts(err);
  if (err != NULL) return;
  generateCppCodeWorkArraysPerDraw(cppFile, derivatives,
                                   fixedParts ? "1" : "", err);
  if (err != NULL) return;
  // With one draw the family adds directly into gradientLogOneObs, so the separate sum is needed
  // only for a loop over draws.
  if (N > 1 && derivatives) {
    cppFile << "  "
            << qelCppRealArray("sumOfGradient",
                               spec->getNbrNonFixedParameters())
            << std::endl;
  }
  if (sizes) {
    if (N > 1) {
      cppFile << "  "
              << qelCppRealArray("sizeSum", spec->getNbrNonFixedParameters())
              << std::endl;
    }
    if (cppKeepsUnscaledUtilities()) {
      cppFile << "  "
              << qelCppRealArray("sizeUtility", spec->getNbrAlternatives())
              << std::endl;
    }
  }
}

// Writes one of three bodies: the linear code's item, a loop over the draws, or a single draw in
// log form. The stream is written as the work proceeds, and the two header lines come before the
// first check, so when err is set cppFile already holds an incomplete block that must not be used.
void qelProbaModel::generateCppCode(std::ostream& cppFile,
                                    qelBoolean derivatives,
                                    qelBoolean secondDerivatives,
                                    qelError*& err, qelBoolean termSizes) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  cppFile << "//////////////////////////////////" << std::endl;
  cppFile << "// Code generated in qelProbaModel" << std::endl;
  if (spec->isAggregateObserved()) {
    err = miscError(unwrittenAggregates("Must implement for aggregate obs"));
    return;
  }
  const qelBoolean mixed = spec->isMixedLogit();
  const unsigned long N = drawCount();
  if (spec->applySnpTransform()) {
    err = miscError(unwrittenSnp("Not yet implemented"));
    return;
  }
  // Zero has to stop here: the test N > 1 below would send it to the single-draw branch and
  // produce text as if one draw existed.
  if (N == 0) {
    err = miscError(
        "A model with random coefficients needs a positive number of draws");
    return;
  }
  // The arguments match those in generateCppCodeWorkArrays, so the choice between linear and
  // general text is put in the same way as when the arrays were declared.
  const std::unique_ptr<qelLinearLogitCode> linear =
      cppLinearCode(qelFALSE, derivatives, secondDerivatives, err);
  if (err != NULL) return;
  // The sizes of the terms of the gradient's entries, for the scores'
  // factor only (its pass alone asks for them): from the plain terms
  // after the observation's statements, where the library's pass takes
  // them, and otherwise with the draws' statements, as its general path.
  const qelBoolean sizes =
      (termSizes && derivatives && cppTellsTermSizes()) ? qelTRUE : qelFALSE;
  // At most one of plain and general is true, and both are false without sizes. If termSizes is
  // requested without derivatives, for example, no size text is written at all.
  const qelBoolean plain = (sizes && cppTellsPlainTermSizes()) ? qelTRUE
                                                               : qelFALSE;
  const qelBoolean general = (sizes && !plain) ? qelTRUE : qelFALSE;
  if (linear) {
    linear->writeItem(cppFile, derivatives, err, general);
    if (err != NULL) return;
    if (plain) generateCppCodeTermSizes(cppFile, "expOf", err);
    if (err != NULL) return;
    cppFile << "//end of qelProbaModel" << std::endl;
    cppFile << "//////////////////////////////////" << std::endl;
    return;
  }
  cppFile << "    qelReal weight = observation->weight ;" << std::endl;
  if (N > 1) {
    const qelBoolean fixedParts =
        utility != NULL && utility->hasCppFixedParts(err);
    if (err != NULL) return;
    cppFile << "    qelReal sumOfProba(0.0) ;" << std::endl;
    if (derivatives) {
      // The array is declared outside the observation loop and still holds the previous
      // observation's totals, while the draws only add to it.
      cppFile << "    fill(sumOfGradient,sumOfGradient + " << n << ",0.0) ;"
              << std::endl;
    }
    if (general) {
      cppFile << "    fill(sizeSum,sizeSum + " << n << ",0.0) ;" << std::endl;
    }
    const qelString row;
    if (fixedParts) {
      cppFile << "    // The parts of the utilities without draws, once for "
                 "all the draws"
              << std::endl;
      // Must precede the loop's opening line, since the text of each draw relies on these parts
      // being computed already.
      utility->genericCppFixedCode(cppFile, row, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
    // Draws are numbered from 1 to N inclusive, which agrees with the drawNumber = 1 of the
    // single-draw text.
    cppFile << "for (unsigned long drawNumber = 1 ; drawNumber <= " << N
            << " ; ++drawNumber) {" << std::endl;
    cppFile << "    qelReal probaPerDraw(0.0) ;" << std::endl;
    // The draws add derivatives of the probability, not of its logarithm. They therefore go to
    // sumOfGradient and reach gradientLogOneObs only after the division by sumOfProba.
    qelCppDrawTarget target = {qelFALSE, "sumOfGradient", fixedParts, row};
    // Each draw's sizes times its probability, as its derivatives.
    if (general) target.termSizes = "sizeSum";
    generateCppCodePerDraw(cppFile, target, derivatives, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    cppFile << "    sumOfProba += probaPerDraw ;" << std::endl;
    cppFile << "    } // for (unsigned long drawNumber = 1 ; drawNumber <= "
            << N << " ; ++drawNumber) " << std::endl;
    // The weighted logarithm of the mean over the draws. With weight 2, four draws and a sum of
    // 1.0, this is 2 * (0 - log 4), about -2.77.
    cppFile << "    logProbaOneObs =  weight * (log(sumOfProba) - log(qelReal("
            << N << "))) ;" << std::endl;
    if (derivatives) {
      cppFile << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {"
              << std::endl;
      // The number of draws cancels in the derivative of log(sum / N), so it is absent from the
      // factor. With weight 2, a sum of 0.5 and sumOfGradient[k] = 0.1, the entry is 0.4.
      cppFile << "      gradientLogOneObs[k] = (weight / sumOfProba) * "
                 "sumOfGradient[k] ;"
              << std::endl;
      cppFile << "    }" << std::endl;
    }
    if (general) {
      cppFile << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {"
              << std::endl;
      // The absolute value keeps a negative weight from turning the sizes negative. The entry is
      // assigned, not added to, so termSizesOneObs needs no clearing in this branch.
      cppFile << "      termSizesOneObs[k] = std::fabs(weight / sumOfProba) * "
                 "sizeSum[k] ;"
              << std::endl;
      cppFile << "    }" << std::endl;
    }
  } else {
    cppFile << "    qelReal logProbaForOnlyDraw(0.0) ;" << std::endl;
    if (mixed) {
      // The text of random coefficients reads the current draw.
      cppFile << "    unsigned long drawNumber = 1 ;" << std::endl;
    }
    // No intermediate sum is needed: the vector starts at 0.0 for the observation, and the single
    // draw already supplies derivatives of the logarithm.
    qelCppDrawTarget target = {qelTRUE, "gradientLogOneObs", qelFALSE, ""};
    if (general) {
      // Here the family adds straight into termSizesOneObs, so the generated text has to clear it
      // before the draw's statements.
      cppFile << "    fill(termSizesOneObs,termSizesOneObs + " << n
              << ",0.0) ;" << std::endl;
      target.termSizes = "termSizesOneObs";
    }
    generateCppCodePerDraw(cppFile, target, derivatives, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    cppFile << "    logProbaOneObs =  (weight * logProbaForOnlyDraw) ;"
            << std::endl;
    // The weight is applied after the per-draw text, which adds unweighted derivatives. Placed
    // earlier, the loop would only scale zeros.
    if (derivatives) {
      cppFile << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {"
              << std::endl;
      cppFile << "      gradientLogOneObs[k] *= weight ;" << std::endl;
      cppFile << "    }" << std::endl;
    }
    if (general) {
      cppFile << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {"
              << std::endl;
      cppFile << "      termSizesOneObs[k] *= std::fabs(weight) ;" << std::endl;
      cppFile << "    }" << std::endl;
    }
    if (plain) generateCppCodeTermSizes(cppFile, "expV", err);
    if (err != NULL) return;
  }
  // These closing lines are reached only on success; the error exits leave the block without them.
  cppFile << "//end of qelProbaModel" << std::endl;
  cppFile << "//////////////////////////////////" << std::endl;
}
