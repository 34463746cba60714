// The verdict on the reported point once the variance-covariance step has
// measured it: whether it is a maximum (checkSolutionIsMaximum, from the
// step's measure, readings and held point), what a solver's failure at a
// point that meets the constraints leaves (judgeSolverFailure), and the
// warning with what to do where it is not a maximum (warnIfNotMaximum,
// qelNotMaximumAdvice). Called by the analysis of the results
// (qelKestrumResults.cpp).

#include <cmath>
#include <sstream>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDirectionVerdicts.h"
#include "qelDisplay.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelFlatReading.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "qelVarianceStep.h"
#include "trNonLinearAlgo.h"

void qelKestrum::checkSolutionIsMaximum() {
  // Every optimiser's stopping test works on the problem as it sees it, in
  // the coefficients' own units: a coefficient of a column in small units
  // (whose gradient is tiny in them), a constraint whose numbers are far
  // from 1, a loosened tolerance or the iteration limit can end it short
  // of the maximum. The variance-covariance step measured the point in the
  // estimates' standard errors, and found the directions along which the
  // log-likelihood curves upward.
  estimationResult.optimalityMeasure = -1.0;
  estimationResult.isNotMaximum = qelFALSE;
  estimationResult.notMaximumAlong.clear();
  estimationResult.notMaximumAlongNames.clear();
  estimationResult.upwardAlongNames.clear();
  estimationResult.upwardWithoutNegativeVariance = qelFALSE;
  estimationResult.upwardRise = 0.0;
  estimationResult.rise = 0.0;
  estimationResult.riseAt = 0.0;
  estimationResult.riseAlongNames.clear();
  estimationResult.risenWithoutCurvature = qelFALSE;
  // A point off its constraints is no maximum, whatever it measures.
  const bool offConstraints = !estimationResult.missedConstraints.empty();
  if (offConstraints) estimationResult.isNotMaximum = qelTRUE;
  if (problem == NULL) return;
  // The largest rise that a direction read along itself showed.
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  // The step decided each direction's verdict in one place: a rise along
  // a combination whose curvature the values do not tell (or over a
  // variable's reach) makes the point no maximum, whatever the slope per
  // standard error; the largest such rise is the one said, else the
  // largest that a direction read showed.
  const std::vector<qelDirectionVerdict>& verdicts =
      problem->getVarianceStep().getDirectionVerdicts();
  bool risenWithoutCurvature = false;
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.risenWithoutCurvature()) risenWithoutCurvature = true;
  }
  const std::vector<qelFlatReading>& readings =
      problem->getVarianceStep().getFlatReadings();
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.reading < 0 || static_cast<unsigned long>(v.reading) >= readings.size()) {
      continue;
    }
    const qelFlatReading& f = readings[v.reading];
    if (risenWithoutCurvature && !v.risenWithoutCurvature()) continue;
    if (!(f.rise > estimationResult.rise)) continue;
    estimationResult.rise = f.rise;
    estimationResult.riseAt = f.riseAt;
    std::vector<qelString> along;
    for (unsigned long i = 0; i < f.direction.size(); ++i) {
      if (std::fabs(f.direction[i]) >= threshold) {
        along.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
      }
    }
    estimationResult.riseAlongNames = joinNames(along);
  }
  const bool heldFellShort = keepHeldPointRise(risenWithoutCurvature);
  const qelReal measure = problem->getVarianceStep().getOptimalityMeasure();
  if (measure < 0.0) {
    DEBUG_MESSAGE("The gradient at the solution was not measured");
    return;
  }
  DEBUG_MESSAGE("Projected gradient at the solution, per standard error: "
                << measure);
  estimationResult.optimalityMeasure = measure;
  // The variables taken out along an upward curvature, and the
  // combination, where it is another than those variables.
  for (const qelDirectionVerdict& v : verdicts) {
    if (!v.takesOut) continue;
    estimationResult.notMaximumAlong = v.variables;
    std::vector<qelString> names;
    for (unsigned long i : v.variables) {
      names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
    }
    estimationResult.notMaximumAlongNames = joinNames(names);
    if (v.combination.size() > 1 && v.combination != v.variables) {
      std::vector<qelString> combination;
      for (unsigned long i : v.combination) {
        combination.push_back(
            qelModelSpec::the()->getEstimatedParameterName(i));
      }
      estimationResult.upwardAlongNames = joinNames(combination);
    }
    estimationResult.upwardWithoutNegativeVariance =
        problem->getVarianceStep().isUpwardWithoutNegativeVariance()
            ? qelTRUE
            : qelFALSE;
    estimationResult.upwardRise = v.rise;
  }
  estimationResult.risenWithoutCurvature =
      risenWithoutCurvature ? qelTRUE : qelFALSE;
  estimationResult.isNotMaximum =
      (measure > qelOptimalityTolerance ||
       !estimationResult.notMaximumAlong.empty() || risenWithoutCurvature ||
       heldFellShort || offConstraints)
          ? qelTRUE
          : qelFALSE;
}

void qelKestrum::judgeSolverFailure(qelError*& err) {
  if (solverFailure == nullptr) return;
  const qelReal measure = estimationResult.optimalityMeasure;
  if (measure < 0.0 || estimationResult.isNotMaximum) {
    err = solverFailure.release();
    return;
  }
  solverFailure.reset();
  sayProjection();
  std::ostringstream str;
  str << "The point meets the constraints and is a maximum: its gradient is "
      << measure << " per standard error";
  estimationResult.addToDiagnostic(str.str());
  WARNING(algorithm->getName()
          << " ended on a failure "
          << (reportsStart ? "below its starting point, which meets"
                           : "at a point that meets")
          << " the constraints and is a maximum: its gradient is "
          << measure << " per standard error, at most "
          << qelOptimalityTolerance << ". The reports are written");
}

void qelKestrum::warnIfNotMaximum(qelError*& err) {
  if (!estimationResult.isNotMaximum) return;
  qelFileNames* names = qelFileNames::the();
  qelNotMaximumAdvice::Files files;
  files.parameters = names->getParFile();
  files.model = names->getModFile();
  files.result = names->getResFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelNotMaximumAdvice advice = qelNotMaximumAdvice::forAlgorithm(
      qelParameters::the()->getgevAlgo());
  // The coefficient of the largest gradient per standard error.
  qelNotMaximumAdvice::Steepest steepest;
  const qelNotMaximumAdvice::Steepest* named = nullptr;
  if (problem != NULL) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = qelModelSpec::the()->getParameterFromIndex(
        problem->getVarianceStep().getSteepestVariable(), &found);
    if (found) {
      steepest.name = p.name;
      steepest.value = p.estimated;
      steepest.standardError = problem->getVarianceStep().getSteepestUnit();
      named = &steepest;
    }
  }
  WARNING(advice.warning(algorithm->getName(), estimationResult, files,
                         named));
}
