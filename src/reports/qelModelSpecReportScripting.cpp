// The results record of a scripting caller: qelModelSpec::writePythonResults
// copies the headline texts, the statistics and every parameter's estimate
// and statistics into the caller's qelPythonResults. Called by the run
// driver's results analysis after the report writers.

#include <cmath>
#include <sstream>

#include "qelAbsTime.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"
#include "qelNormal.h"
#include "qelParameters.h"
#include "qelPythonResults.h"
#include "qelStdErrorsOfResult.h"
#include "qelVersion.h"

void qelModelSpec::writePythonResults(qelPythonResults* r, qelError*& err) {
  if (r == NULL) {
    WARNING("No database to store results for Python");
    return;
  }
  if (estimationResults == nullptr) {
    // Nothing has been estimated: the record stays as the caller made it.
    WARNING("No estimation results to store for Python");
    return;
  }
  qelEstimationResult& res = *estimationResults;

  qelAbsTime now;
  now.setTimeOfDay();
  r->timeStamp = now.getTimeString(qelTsfFULL);
  r->version = qelVersion::the()->getVersionInfoDate();

  std::ostringstream description;
  description << " ";
  for (const qelString& line : modelDescription) {
    description << line << "\n";
  }
  r->description = description.str();

  r->model = (isMixedLogit() ? qelString("Mixed ") : qelString()) +
             modelTypeName();
  if (isMixedLogit()) {
    if (res.halton) {
      r->drawsType = "Halton ";
    } else if (res.hessTrain) {
      r->drawsType = "Hess-Train ";
    } else {
      r->drawsType = "Random";
    }
    r->numberOfDraws = static_cast<std::uint32_t>(getNumberOfDraws());
  }

  const unsigned long k = getNbrNonFixedParameters();
  const qelReal l0 = res.nullLoglikelihood;
  const qelReal l = res.loglikelihood;
  r->numberOfEstimatedParameters = static_cast<std::uint32_t>(k);
  r->numberOfObservations =
      static_cast<std::uint32_t>(res.numberOfObservations);
  r->numberOfIndividuals = static_cast<std::uint32_t>(res.numberOfIndividuals);
  r->nullLoglikelihood = l0;
  r->initLoglikelihood = res.initLoglikelihood;
  r->finalLoglikelihood = l;
  r->likelihoodRatioTest = -2.0 * (l0 - l);
  r->rhoSquare = 1.0 - l / l0;
  r->adjustedRhoSquare = 1.0 - (l - qelReal(k)) / l0;
  r->finalGradientNorm = res.gradientNorm;
  r->varCovarSource = qelVarCovarSourceText(this, "\n");

  const qelStdErrorsOfResult se = qelStdErrorsOf(res, true);

  r->numberOfParameters = 0;
  qelIterator<qelBetaLikeParameter>* it = createAllParametersIterator();
  for (it->first(); !it->isDone(); it->next()) {
    const qelBetaLikeParameter p = it->currentItem();
    if (p.hasDiscreteDistribution) continue;
    r->paramIndex[p.name] = static_cast<std::uint32_t>(r->paramNames.size());
    r->paramNames.push_back(p.name);
    r->estimates.push_back(p.estimated);
    if (p.isFixed) {
      r->fixed.push_back(1);
      continue;
    }
    r->fixed.push_back(0);
    r->distributed.push_back(0);
    const qelBoolean haveErrors[2] = {res.isVarCovarAvailable,
                                      res.isRobustVarCovarAvailable};
    const std::vector<qelReal>* errors[2] = {&se.stdErr, &se.robustStdErr};
    std::vector<double>* stdErrOut[2] = {&r->stdErr, &r->robustStdErr};
    std::vector<double>* tOut[2] = {&r->tTest, &r->robustTTest};
    std::vector<double>* pOut[2] = {&r->pValue, &r->robustPValue};
    for (int kind = 0; kind < 2; ++kind) {
      if (!haveErrors[kind]) continue;
      // A robust figure can be withheld alone. A standard error of 0 (held
      // at its bound, or at one value by the constraints) has no tests,
      // and a figure withheld (or outside a matrix smaller than the
      // estimation vector) is NaN, with its tests.
      using Figure = qelEstimationResult::Figure;
      const Figure figure = res.figureOf(p.index, kind == 1);
      const qelReal none = std::nan("");
      qelReal s = none;
      if (figure == Figure::Zero) {
        s = 0.0;
      } else if (figure == Figure::Tested && p.index < errors[kind]->size()) {
        s = (*errors[kind])[p.index];
      }
      const bool tested = figure == Figure::Tested && !std::isnan(s);
      const qelReal t = tested ? p.estimated / s : none;
      stdErrOut[kind]->push_back(s);
      tOut[kind]->push_back(t);
      pOut[kind]->push_back(tested ? qelPValue(std::fabs(t), err) : none);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
  r->numberOfParameters = static_cast<std::uint32_t>(r->paramNames.size());
}
