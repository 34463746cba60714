// Generated estimator: the statements of one panel individual, the loop
// over the draws around the product over its observations. The thread
// body declares `individual`, `logProbaOneObs` (and, with derivatives,
// `gradientLogOneObs`); the family's per-observation text adds the
// observation's log-probability to `sumOfLogs` and its gradient to
// `gradientPerDraw`.
//
// The draws are averaged in the log domain, as the library does: the sum
// of the draw probabilities is kept relative to the largest sum of logs
// met so far (`maxLogOfDraws`), so that long panels do not underflow.

#include "qelProbaPanelModel.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"

namespace {

qelError* miscError(const qelString& text) {
  qelError* e = new qelErrMiscError(text);
  WARNING(e->describe());
  return e;
}

const char* const slashes46 = "//////////////////////////////////////////////";

}  // namespace

void qelProbaPanelModel::generateCppCode(std::ostream& out,
                                         qelBoolean withDerivatives,
                                         qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  out << "///////////////////////////////////////" << std::endl;
  out << "// Code generated in qelProbaPanelModel" << std::endl;
  out << "    qelReal weight = individual->getWeight() ;" << std::endl;
  const unsigned long R =
      spec->isMixedLogit() ? spec->getAlgoNumberOfDraws() : 1;
  if (R <= 1) {
    std::ostringstream str;
    str << "The number of draws is " << R << ". It should be greater than 1";
    err = miscError(str.str());
    return;
  }
  if (spec->applySnpTransform()) {
    err = miscError("Not yet implemented");
    return;
  }
  if (spec->isAggregateObserved()) {
    err = miscError("Must implement for aggregate obs");
    return;
  }
  out << "  qelReal sumOfProba(0.0) ;" << std::endl;
  out << "  qelReal maxLogOfDraws = -HUGE_VAL ;" << std::endl;
  if (withDerivatives) {
    out << "  qelVariables sumOfGradient(" << n << ",0.0) ;" << std::endl;
  }
  out << "  for (unsigned long drawNumber = 1 ; drawNumber <= " << R
      << "  ; ++drawNumber) {" << std::endl;
  generateCppCodePerDraw(out, withDerivatives, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "    sumOfProba += probaPerDraw ;" << std::endl;
  if (withDerivatives) {
    out << "    sumOfGradient += gradientPerDraw ;" << std::endl;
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
    out << "gradientLogOneObs = (weight / sumOfProba) * sumOfGradient ;"
        << std::endl;
    out << "    for (unsigned long k = 0 ; k < " << n << " ; ++k) {"
        << std::endl;
    out << "      if (!std::isfinite(gradientLogOneObs[k])) {" << std::endl;
    out << "        (*success) = qelFALSE ;" << std::endl;
    out << "        return NULL ;" << std::endl;
    out << "      }" << std::endl;
    out << "    }" << std::endl;
  }
  out << "// End of code generated in qelProbaPanelModel" << std::endl;
  out << slashes46 << std::endl;
}

void qelProbaPanelModel::generateCppCodePerDraw(std::ostream& out,
                                                qelBoolean withDerivatives,
                                                qelError*& err) {
  out << slashes46 << std::endl;
  out << "// Code generated in generateCppCodePerDraw " << std::endl;
  const unsigned long n = qelModelSpec::the()->getNbrNonFixedParameters();
  out << "  qelReal sumOfLogs(0.0) ;" << std::endl;
  if (withDerivatives) {
    out << "  qelVariables gradientPerDraw(" << n << ",0.0) ;" << std::endl;
  }
  out << "  for (vector<qelObservationData>::iterator i = " << std::endl;
  out << "\t individual->theObservations.begin() ;" << std::endl;
  out << "       i != individual->theObservations.end() ;" << std::endl;
  out << "       ++i) {" << std::endl;
  out << "  qelObservationData* observation = &(*i) ;" << std::endl;
  generateCppCodePerObs(out, withDerivatives, err);
  out << "  }" << std::endl;
  // Relative to the largest sum of logs so far; a product of 0 adds
  // nothing.
  out << "  if (sumOfLogs > maxLogOfDraws) {" << std::endl;
  out << "    qelReal rescale = exp(maxLogOfDraws - sumOfLogs) ;"
      << std::endl;
  out << "    sumOfProba *= rescale ;" << std::endl;
  if (withDerivatives) {
    out << "    sumOfGradient = rescale * sumOfGradient ;" << std::endl;
  }
  out << "    maxLogOfDraws = sumOfLogs ;" << std::endl;
  out << "  }" << std::endl;
  out << "  qelReal probaPerDraw = (sumOfLogs == -HUGE_VAL) ? 0.0 : "
         "exp(sumOfLogs - maxLogOfDraws) ;"
      << std::endl;
  if (withDerivatives) {
    // In double precision: operator*= would round to single precision.
    out << "  gradientPerDraw = probaPerDraw * gradientPerDraw ;"
        << std::endl;
  }
  out << "// End of Code generated in generateCppCodePerDraw " << std::endl;
  out << slashes46 << std::endl;
}
