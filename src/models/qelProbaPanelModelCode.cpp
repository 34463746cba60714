// Generated estimator: the statements of one panel individual, the loop
// over the draws around the product over its observations. The thread
// body declares `individual`, `logProbaOneObs` (and, with derivatives,
// `gradientLogOneObs`) and, before its loop over the individuals, the
// work arrays of generateCppCodeWorkArrays, so that no individual, draw or
// observation allocates. The family's per-observation text adds the
// observation's chosen utility to `chosenUtilities`, multiplies
// `productOfSums` by its sum of exponentials (moving the product into
// `logOfProducts` before it could overflow) and adds its gradient to
// `gradientPerDraw`; `sumOfLogs` is then computed once per draw.
//
// The parts of the utilities without draws depend on the observation and
// the point only: they are computed once per observation, before the
// draws, into the rows of `fixedUtility`.
//
// The draws are averaged in the log domain, as the library does: the sum
// of the draw probabilities is kept relative to the largest sum of logs
// met so far (`maxLogOfDraws`), so that long panels do not underflow.

#include <sstream>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLinearLogitCode.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"
#include "qelProbaPanelModel.h"
#include "qelUtility.h"

namespace {

qelError* miscError(const qelString& text) {
  qelError* e = new qelErrMiscError(text);
  WARNING(e->describe());
  return e;
}

const char* const slashes46 = "//////////////////////////////////////////////";

// for (unsigned long k = 0 ; k < n ; ++k) { <statement> }
void writeParameterLoop(std::ostream& out, unsigned long n,
                        const qelString& statement) {
  out << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {" << std::endl;
  out << "      " << statement << std::endl;
  out << "    }" << std::endl;
}

// The head of the loop over the individual's observations.
void writeObservationLoop(std::ostream& out) {
  out << "  for (unsigned long t = 0 ; t < nbrOfObservations ; ++t) {"
      << std::endl;
  out << "  qelObservationData* observation = "
         "&(individual->theObservations[t]) ;"
      << std::endl;
}

// The draws of the panel draw attributes are the individual's: the same
// for each of its observations. They are copied into `drawValue` once per
// draw, from its first observation, and the observations' blocks copy
// only the other draws.
void writePanelDrawFetches(std::ostream& out, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long nDraws = spec->getNbrDrawAttributesPerObservation();
  qelBoolean opened = qelFALSE;
  for (unsigned long d = 0; d < nDraws; ++d) {
    const qelBoolean panel = spec->isDrawPanel(d, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    if (!panel) continue;
    if (!opened) {
      out << "  if (nbrOfObservations > 0) {" << std::endl;
      out << "    const qelObservationData* observation = "
             "&(individual->theObservations[0]) ;"
          << std::endl;
      opened = qelTRUE;
    }
    out << "    " << qelObservationData::cppDrawFetchText(d) << std::endl;
  }
  if (opened) out << "  }" << std::endl;
}

}  // namespace

qelBoolean qelProbaPanelModel::cppFixedParts(qelString& row, qelError*& err) {
  if (utility == NULL || !utility->hasCppFixedParts(err)) return qelFALSE;
  std::ostringstream text;
  text << "t * " << qelModelSpec::the()->getNbrAlternatives() << " + ";
  row = text.str();
  return qelTRUE;
}

qelBoolean qelProbaPanelModel::cppTellsTermSizes() {
  return (observationModel != NULL && observationModel->cppTellsTermSizes())
             ? qelTRUE
             : qelFALSE;
}

void qelProbaPanelModel::generateCppCodeWorkArrays(std::ostream& out,
                                                   qelBoolean withDerivatives,
                                                   qelError*& err,
                                                   qelBoolean termSizes) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  const qelBoolean sizes =
      (termSizes && withDerivatives && cppTellsTermSizes()) ? qelTRUE
                                                            : qelFALSE;
  if (observationModel != NULL) {
    const std::unique_ptr<qelLinearLogitCode> linear =
        observationModel->cppLinearCode(qelTRUE, withDerivatives, qelFALSE,
                                        err);
    if (err != NULL) return;
    if (linear) {
      linear->writeWorkArrays(out, withDerivatives, sizes);
      return;
    }
  }
  qelString row;
  const qelBoolean fixedParts = cppFixedParts(row, err);
  if (err != NULL) return;
  if (fixedParts) {
    // One row of fixed utility parts per observation of the thread's
    // largest individual.
    qelCppLargestIndividual(out);
  }
  if (observationModel != NULL) {
    observationModel->generateCppCodeWorkArraysPerDraw(
        out, withDerivatives, fixedParts ? "largestIndividual" : "", err);
    if (err != NULL) return;
  }
  if (withDerivatives) {
    out << "  " << qelCppRealArray("gradientPerDraw", n) << std::endl;
    out << "  " << qelCppRealArray("sumOfGradient", n) << std::endl;
  }
  if (sizes) {
    out << "  " << qelCppRealArray("sizeOfDraw", n) << std::endl;
    out << "  " << qelCppRealArray("sizeSum", n) << std::endl;
    if (qelProbaModel::cppKeepsUnscaledUtilities()) {
      out << "  "
          << qelCppRealArray("sizeUtility", spec->getNbrAlternatives())
          << std::endl;
    }
  }
}

void qelProbaPanelModel::generateCppCode(std::ostream& out,
                                         qelBoolean withDerivatives,
                                         qelError*& err,
                                         qelBoolean termSizes) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  out << "///////////////////////////////////////" << std::endl;
  out << "// Code generated in qelProbaPanelModel" << std::endl;
  const unsigned long R = qelProbaModel::drawCount();
  if (R <= 1) {
    std::ostringstream str;
    str << "The number of draws is " << R << ". It should be greater than 1";
    err = miscError(str.str());
    return;
  }
  if (spec->applySnpTransform()) {
    err = miscError(qelProbaModel::unwrittenSnp("Not yet implemented"));
    return;
  }
  if (spec->isAggregateObserved()) {
    err = miscError(
        qelProbaModel::unwrittenAggregates("Must implement for aggregate obs"));
    return;
  }
  // The sizes of the terms of the gradient's entries, in the factor's
  // pass only.
  const qelBoolean sizes =
      (termSizes && withDerivatives && cppTellsTermSizes()) ? qelTRUE
                                                            : qelFALSE;
  if (observationModel != NULL) {
    const std::unique_ptr<qelLinearLogitCode> linear =
        observationModel->cppLinearCode(qelTRUE, withDerivatives, qelFALSE,
                                        err);
    if (err != NULL) return;
    if (linear) {
      linear->writeItem(out, withDerivatives, err, sizes);
      if (err != NULL) return;
      out << "// End of code generated in qelProbaPanelModel" << std::endl;
      out << slashes46 << std::endl;
      return;
    }
  }
  out << "    qelReal weight = individual->getWeight() ;" << std::endl;
  qelString row;
  const qelBoolean fixedParts = cppFixedParts(row, err);
  if (err != NULL) return;
  out << "  const unsigned long nbrOfObservations = "
         "individual->theObservations.size() ;"
      << std::endl;
  if (fixedParts) {
    out << "  // The parts of the utilities without draws, once per "
           "observation"
        << std::endl;
    writeObservationLoop(out);
    utility->genericCppFixedCode(out, row, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    out << "  }" << std::endl;
  }
  out << "  qelReal sumOfProba(0.0) ;" << std::endl;
  out << "  qelReal maxLogOfDraws = -HUGE_VAL ;" << std::endl;
  if (withDerivatives) {
    out << "  fill(sumOfGradient,sumOfGradient + " << n << ",0.0) ;"
        << std::endl;
  }
  if (sizes) out << "  fill(sizeSum,sizeSum + " << n << ",0.0) ;" << std::endl;
  out << "  for (unsigned long drawNumber = 1 ; drawNumber <= " << R
      << "  ; ++drawNumber) {" << std::endl;
  generateCppCodePerDraw(out, withDerivatives, err, sizes);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "    sumOfProba += probaPerDraw ;" << std::endl;
  if (withDerivatives) {
    writeParameterLoop(
        out, n, "sumOfGradient[k] += probaPerDraw * gradientPerDraw[k] ;");
  }
  if (sizes) {
    // A draw's sizes weigh as its derivatives.
    writeParameterLoop(out, n,
                       "sizeSum[k] += probaPerDraw * sizeOfDraw[k] ;");
  }
  out << "  }  " << std::endl;
  out << "    logProbaOneObs =  weight * (maxLogOfDraws + log(sumOfProba) - "
         "log(qelReal("
      << R << "))) ;" << std::endl;
  out << "    if (!std::isfinite(logProbaOneObs)) {" << std::endl;
  out << "      (*success) = qelFALSE ;" << std::endl;
  out << "      return NULL ;" << std::endl;
  out << "    }" << std::endl;
  if (withDerivatives) {
    out << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {"
        << std::endl;
    out << "      gradientLogOneObs[k] = (weight / sumOfProba) * "
           "sumOfGradient[k] ;"
        << std::endl;
    out << "      if (!std::isfinite(gradientLogOneObs[k])) {" << std::endl;
    out << "        (*success) = qelFALSE ;" << std::endl;
    out << "        return NULL ;" << std::endl;
    out << "      }" << std::endl;
    out << "    }" << std::endl;
  }
  if (sizes) {
    writeParameterLoop(out, n,
                       "termSizesOneObs[k] = std::fabs(weight / sumOfProba) * "
                       "sizeSum[k] ;");
  }
  out << "// End of code generated in qelProbaPanelModel" << std::endl;
  out << slashes46 << std::endl;
}

void qelProbaPanelModel::generateCppCodePerDraw(std::ostream& out,
                                                qelBoolean withDerivatives,
                                                qelError*& err,
                                                qelBoolean termSizes) {
  out << slashes46 << std::endl;
  out << "// Code generated in generateCppCodePerDraw " << std::endl;
  const unsigned long n = qelModelSpec::the()->getNbrNonFixedParameters();
  // Each observation adds its chosen utility and multiplies the product
  // of the sums of exponentials; the draw then takes one logarithm.
  out << "  qelReal chosenUtilities(0.0) ;" << std::endl;
  out << "  qelReal productOfSums(1.0) ;" << std::endl;
  out << "  qelReal logOfProducts(0.0) ;" << std::endl;
  if (withDerivatives) {
    out << "  fill(gradientPerDraw,gradientPerDraw + " << n << ",0.0) ;"
        << std::endl;
  }
  if (termSizes) {
    out << "  fill(sizeOfDraw,sizeOfDraw + " << n << ",0.0) ;" << std::endl;
  }
  writePanelDrawFetches(out, err);
  if (err != NULL) return;
  writeObservationLoop(out);
  generateCppCodePerObs(out, withDerivatives, err, termSizes);
  out << "  }" << std::endl;
  out << "  const qelReal sumOfLogs = chosenUtilities - (logOfProducts + "
         "log(productOfSums)) ;"
      << std::endl;
  // Relative to the largest sum of logs so far; a product of 0 adds
  // nothing. The sums are rescaled in place, in double precision.
  out << "  if (sumOfLogs > maxLogOfDraws) {" << std::endl;
  out << "    qelReal rescale = exp(maxLogOfDraws - sumOfLogs) ;"
      << std::endl;
  out << "    sumOfProba *= rescale ;" << std::endl;
  if (withDerivatives) {
    writeParameterLoop(out, n, "sumOfGradient[k] *= rescale ;");
  }
  if (termSizes) writeParameterLoop(out, n, "sizeSum[k] *= rescale ;");
  out << "    maxLogOfDraws = sumOfLogs ;" << std::endl;
  out << "  }" << std::endl;
  out << "  qelReal probaPerDraw = (sumOfLogs == -HUGE_VAL) ? 0.0 : "
         "exp(sumOfLogs - maxLogOfDraws) ;"
      << std::endl;
  out << "// End of Code generated in generateCppCodePerDraw " << std::endl;
  out << slashes46 << std::endl;
}
