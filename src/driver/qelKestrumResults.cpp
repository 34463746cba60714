// The run driver's estimation chain and its end: the analysis of the
// optimiser's solution (variance-covariance, unscaling, result files),
// the list of the run's files, and the simulation run.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <list>
#include <memory>
#include <sstream>
#include <vector>

#include "qelConstraintMiss.h"
#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelFinalBelowStart.h"
#include "qelKestrum.h"
#include "qelLinearConstraint.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNonLinearConstraint.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelProbaModel.h"
#include "qelSample.h"
#include "qelSampleEnuGetIndices.h"
#include "qelSampleEnumeration.h"
#include "qelStringUtils.h"
#include "qelUnixUniform.h"
#include "trFunction.h"
#include "trNonLinearAlgo.h"
#include "qelZhengFosgerau.h"

namespace {

// The text with which every optimiser ends after it found the stop file.
const char* const interruptedText = "Iterations interrupted by the user";

// Adds a sentence to the diagnostic, after the optimiser's words.
void addToDiagnostic(qelString& diagnostic, const qelString& sentence) {
  if (!diagnostic.empty()) {
    diagnostic += (diagnostic.back() == '.') ? " " : ". ";
  }
  diagnostic += sentence;
}

}  // namespace

// ---------------------------------------------------------------------
// Estimation chain.

void qelKestrum::estimate(qelPythonResults* pythonRes, qelError*& err) {
  DEBUG_MESSAGE("  initLikelihoodFunction(err) ");
  const qelBoolean goOn = initLikelihoodFunction(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!goOn) {
    return;
  }
  DEBUG_MESSAGE("  defineBounds(err) ");
  defineBounds(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  bringStartOntoLinearEqualities(err) ");
  bringStartOntoLinearEqualities(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  computeLikelihoodOfTrivialModel(err) ");
  computeLikelihoodOfTrivialModel(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  addConstraints(err) ");
  addConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  initAlgorithm(err) ");
  initAlgorithm(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  runAlgorithm(err) ");
  runAlgorithm(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  keepBestPointMet(err) ");
  keepBestPointMet(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  findMultipliersAtSolution(err) ");
  findMultipliersAtSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  analyzeResults(err) ");
  analyzeResults(pythonRes, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  finalMessages(err) ");
  finalMessages(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
}

// ---------------------------------------------------------------------
// Feasibility of the solution.

namespace {

// A constraint at the final point: its gradient there, how far its value
// is from meeting it (0 when it does), its multiplier, its relative
// violation (qelConstraintViolation) and its text for a message.
struct ConstraintAtSolution {
  trVector gradient;
  qelReal miss = 0.0;
  qelReal multiplier = 0.0;
  qelReal relative = 0.0;
  bool isLinear = true;
  std::function<qelString()> text;
};

// The multiplier of entry i, 0 when the optimiser left none.
qelReal multiplierOf(const trVector& multipliers, unsigned long i) {
  return (i < multipliers.size()) ? multipliers[i] : 0.0;
}

// Every multiplier that the variance-covariance step and the check of the
// constraints read is there.
bool hasMultipliers(qelNonLinearProblem& p) {
  return p.getLagrangeNonLinEq().size() == p.nNonLinearEq() &&
         p.getLagrangeLinEq().size() == p.nLinearEq() &&
         p.getLagrangeLinIneq().size() == p.nLinearIneq();
}

// The linear equalities, then the inequalities in "<=" form, at x.
void addLinearConstraints(qelMaxLikeProblem& p, qelModelSpec* spec,
                          const trVector& x,
                          std::vector<ConstraintAtSolution>* out,
                          qelError*& err) {
  for (const bool equality : {true, false}) {
    const unsigned long n = equality ? p.nLinearEq() : p.nLinearIneq();
    const trVector multipliers =
        equality ? p.getLagrangeLinEq() : p.getLagrangeLinIneq();
    for (unsigned long i = 0; i < n; ++i) {
      const std::pair<trVector, qelReal> c =
          equality ? p.getLinEquality(i, err) : p.getLinInequality(i, err);
      if (err != NULL) return;
      qelReal lhs = 0.0;
      for (unsigned long k = 0; k < c.first.size() && k < x.size(); ++k) {
        lhs += c.first[k] * x[k];
      }
      ConstraintAtSolution entry;
      entry.gradient = c.first;
      entry.miss = equality ? std::fabs(lhs - c.second)
                            : std::fmax(0.0, lhs - c.second);
      entry.multiplier = multiplierOf(multipliers, i);
      entry.relative = qelRelativeViolation(
          c.first, x, c.second, equality ? qelEQUAL : qelLESSEQUAL);
      entry.text = [spec, c, equality]() {
        return "constraint " + (equality ? spec->printEqConstraint(c)
                                         : spec->printIneqConstraint(c));
      };
      out->push_back(entry);
    }
  }
}

// The nonlinear equalities at x as the optimisers get them (multiplied by
// their scale, as their multipliers are), printed as written.
void addNonLinearEqualities(qelMaxLikeProblem& p, qelModelSpec* spec,
                            trVector& x,
                            std::vector<ConstraintAtSolution>* out,
                            qelError*& err) {
  std::list<qelNonLinearConstraint>* written =
      spec->getNonLinearEqualityConstraints(err);
  if (err != NULL) return;
  std::vector<qelNonLinearConstraint*> texts;
  if (written != NULL) {
    for (qelNonLinearConstraint& c : *written) texts.push_back(&c);
  }
  const trVector multipliers = p.getLagrangeNonLinEq();
  const qelReal infinity = std::numeric_limits<qelReal>::infinity();
  for (unsigned long j = 0; j < p.nNonLinearEq(); ++j) {
    trFunction* h = p.getNonLinEquality(j, err);
    if (err != NULL) return;
    qelBoolean success = qelTRUE;
    const qelReal value = h->getFunction(&x, &success, err);
    if (err != NULL) return;
    ConstraintAtSolution entry;
    entry.isLinear = false;
    entry.gradient.assign(x.size(), 0.0);
    if (success) h->getGradient(&x, &entry.gradient, &success, err);
    if (err != NULL) return;
    entry.miss = success ? std::fabs(value) : infinity;
    entry.multiplier = multiplierOf(multipliers, j);
    entry.relative = success ? qelRelativeViolationAtPoint(
                                   value, entry.gradient, x, qelEQUAL)
                             : infinity;
    // The factor is a power of two: the division gives back the value of
    // the constraint as written.
    const qelReal asWritten = value / p.getNonLinEqScale(j);
    const qelNonLinearConstraint* c = (j < texts.size()) ? texts[j] : NULL;
    entry.text = [c, asWritten]() {
      std::ostringstream str;
      str << "nonlinear equality constraint ";
      if (c != NULL) str << *c;
      str << " = 0 [" << asWritten << " = 0]";
      return str.str();
    };
    out->push_back(entry);
  }
}

// The optimisers to try instead of `algo` (for one that takes
// constraints, the other two that do), as gevAlgo names them.
qelString otherConstrainedOptimisers(const qelString& algo) {
  std::vector<qelString> others;
  for (const qelString& name :
       qelNotMaximumAdvice::forAlgorithm(algo).otherOptimisers) {
    others.push_back("\"" + name + "\"");
  }
  return joinNames(others, "or");
}

// What the standard errors make of a constraint's miss, and what to do.
qelString missedConstraintText(const ConstraintAtSolution& c,
                               const qelVariables& units) {
  const qelConstraintMiss measured(c.gradient, c.miss, c.multiplier, units);
  // What one standard error across the constraint changes its value by.
  const qelReal step = (measured.inStandardErrors() > 0.0)
                           ? c.miss / measured.inStandardErrors()
                           : 0.0;
  std::ostringstream str;
  str << "it misses it by " << measured.inStandardErrors()
      << " standard errors of the estimates";
  if (measured.push() > 0.0) {
    str << ", across which the log-likelihood changes by " << measured.push()
        << " per standard error";
  }
  str << ", which buys about " << measured.logLikelihood()
      << " of log-likelihood, more than the " << qelMissTolerance
      << " that a point meeting a constraint may gain: the point is not the "
         "constrained maximum, and no report is written. Optimisers meet a "
         "constraint to a tolerance on its value, and one standard error "
         "across this one changes its value by "
      << step << ": ";
  if (c.isLinear && step > 0.0 && std::isfinite(step)) {
    str << "multiply the constraint by about " << 1.0 / step << ", ";
  }
  str << "give the data in units that bring the standard errors of its "
         "coefficients nearer 1, or choose another optimiser (gevAlgo = "
      << otherConstrainedOptimisers(qelParameters::the()->getgevAlgo())
      << ")";
  return str.str();
}

}  // namespace

void qelKestrum::keepBestPointMet(qelError*& err) {
  reportsStart = false;
  interruptedRun = (estimationResult.diagnostic == interruptedText);
  reportedPoint = algorithmSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  reportedValue = algorithm->getValueSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // A point a little outside its box or off a linear constraint is
  // reported, and compared with the start, as its projection.
  projectOntoConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  finalLoglikelihood = -reportedValue;
  keepStartIfBetter();
  // The point that a failed solver left is judged first: the screen says
  // where its reports are once they are sure to be written
  // (judgeSolverFailure).
  if (solverFailure == nullptr) sayProjection();
}

void qelKestrum::keepStartIfBetter() {
  // An optimiser that works on a penalty or on its own model of the
  // function (SolvOpt, DONLP2) can end below the point it started from,
  // even from a maximum: the start is then the best point that the run
  // met. A start that misses a constraint pays for meeting it, and is no
  // such point.
  if (!startMeetsConstraints || startingPoint.size() != reportedPoint.size()) {
    return;
  }
  const qelReal initial = estimationResult.initLoglikelihood;
  const qelFinalBelowStart below(
      initial, finalLoglikelihood,
      qelParameters::the()->getgevDecimalDigitsStats());
  if (!below.isBelow()) return;
  reportsStart = true;
  reportedPoint = startingPoint;
  reportedValue = -initial;
  // The figures as the reports give the log-likelihoods, with more
  // decimals where those would write both alike.
  addToDiagnostic(estimationResult.diagnostic,
                  below.endedBelowText(reportsProjection) +
                      ": the reports give the starting point, the best "
                      "point it met");
}

void qelKestrum::findMultipliersAtSolution(qelError*& err) {
  // The variance-covariance step forms the Hessian of the Lagrangian with
  // the multipliers of the nonlinear equalities, and the check of the
  // constraints weighs each miss with its multiplier. A solver that failed
  // left none, and the adaptors of SolvOpt and DONLP2 store none for a
  // point that misses a constraint by more than qelFeasibilityTolerance of
  // its size: those of such a point are found here by least squares, as
  // are those of a start that the run reports in place of its final point,
  // or of the projection of that point. An end that boundRefusal refuses
  // is not measured, and needs none.
  if (problem == NULL || interruptedRun || boundRefusal != nullptr) return;
  if (solverFailure == nullptr && !reportsStart && !reportsProjection &&
      hasMultipliers(*problem)) {
    return;
  }
  problem->computeLagrangeMultipliers(reportedPoint, err);
  if (err != NULL && solverFailure != nullptr) {
    // Where they cannot be found, the point cannot be judged: the failure
    // stands.
    delete err;
    err = solverFailure.release();
  }
}

void qelKestrum::checkSolutionMeetsConstraints(trVector& x, qelError*& err) {
  // An optimiser's stopping test takes a constraint's value as it is: where
  // a standard error of the estimates moves that value by 1e-6, a
  // tolerance of 1e-8 on it leaves a hundredth of a standard error, whose
  // log-likelihood shows in the report. The final point is judged here in
  // the estimates' standard errors, which the variance-covariance step has
  // just found (qelConstraintMiss), so that the verdict is the same in
  // every unit of the data and of the constraints.
  estimationResult.missedConstraints.clear();
  if (problem == NULL || interruptedRun) return;
  qelModelSpec* spec = qelModelSpec::the();
  // The reported point is judged: a projection of the optimiser's point
  // meets the linear constraints, and the reports give it, with the
  // variance-covariance step's verdict on whether it is a maximum. The
  // projection took only a miss that the curvature at the optimiser's
  // point counted as met; a larger one stays the error below.
  std::vector<ConstraintAtSolution> constraints;
  addLinearConstraints(*problem, spec, x, &constraints, err);
  if (err != NULL) return;
  addNonLinearEqualities(*problem, spec, x, &constraints, err);
  if (err != NULL || constraints.empty()) return;
  // The texts of the linear constraints show their value at the point
  // judged (the finite-difference Hessian left shifted points in the
  // specification).
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) return;
  // Without a Hessian (a function that has none, or whose Hessian could
  // not be computed) there are no standard errors: each constraint is then
  // measured relative to its size.
  const qelVariables units = problem->getVarianceStep().getUnitsAtSolution();
  const ConstraintAtSolution* worst = NULL;
  qelReal worstMeasure = -1.0;
  for (const ConstraintAtSolution& c : constraints) {
    qelReal measure = c.relative;
    if (!units.empty()) {
      const qelConstraintMiss miss(c.gradient, c.miss, c.multiplier, units);
      measure = miss.logLikelihood();
      DEBUG_MESSAGE("The " << c.text() << " is missed by "
                           << miss.inStandardErrors()
                           << " standard errors; it pushes by " << miss.push()
                           << " per standard error, and the miss buys "
                           << measure << " of log-likelihood");
    }
    if (measure > worstMeasure) {
      worstMeasure = measure;
      worst = &c;
    }
  }
  const bool met = units.empty() ? worstMeasure <= qelFeasibilityTolerance
                                 : worstMeasure <= qelMissTolerance;
  // A point that the projection could not bring onto the constraints that
  // it took for met, or that a stopped run missed, is reported as it is,
  // with what it misses, and no figure of it is said to be at a maximum.
  if (!unprojectedMisses.empty() &&
      (met || estimationResult.iterationLimitReached)) {
    estimationResult.missedConstraints = joinNames(unprojectedMisses);
    WARNING("The final point of "
            << algorithm->getName() << " misses "
            << estimationResult.missedConstraints
            << ", and no point near it meets the constraints: the reports "
               "give that point, which is not a maximum");
    return;
  }
  if (met) return;
  if (solverFailure != nullptr) {
    // The optimiser failed at a point that misses a constraint: its own
    // error says where it stopped.
    err = solverFailure.release();
    return;
  }
  std::ostringstream str;
  str << "The optimiser " << algorithm->getName() << " ended (\""
      << estimationResult.diagnostic << "\") at a point that does not meet the "
      << worst->text() << ": ";
  if (units.empty()) {
    str << "the violation is " << worst->relative
        << " of the constraint's size, more than the feasibility tolerance "
        << qelFeasibilityTolerance
        << ". Coefficients far from 1 make a violation look small to the "
           "optimiser: multiply the constraint by a number that brings its "
           "coefficients near 1";
  } else {
    str << missedConstraintText(*worst, units);
  }
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
}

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
  // A rise along a combination whose curvature the values do not tell
  // makes the point no maximum, whatever the slope per standard error: the
  // largest such rise is the one said, else the largest of all.
  using Verdict = qelFlatReading::Verdict;
  bool risenWithoutCurvature = false;
  for (const qelFlatReading& f : problem->getVarianceStep().getFlatReadings()) {
    if (f.verdict == Verdict::Risen) risenWithoutCurvature = true;
  }
  for (const qelFlatReading& f : problem->getVarianceStep().getFlatReadings()) {
    if (risenWithoutCurvature && f.verdict != Verdict::Risen) continue;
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
  estimationResult.notMaximumAlong = problem->getVarianceStep().getNotMaximumAlong();
  std::vector<qelString> names;
  for (unsigned long i : estimationResult.notMaximumAlong) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  estimationResult.notMaximumAlongNames = joinNames(names);
  if (!estimationResult.notMaximumAlong.empty()) {
    // The combination, where it is another than those variables.
    const std::vector<unsigned long> along = problem->getVarianceStep().getUpwardCombination();
    if (along.size() > 1 && along != estimationResult.notMaximumAlong) {
      std::vector<qelString> combination;
      for (unsigned long i : along) {
        combination.push_back(
            qelModelSpec::the()->getEstimatedParameterName(i));
      }
      estimationResult.upwardAlongNames = joinNames(combination);
    }
    estimationResult.upwardWithoutNegativeVariance =
        problem->getVarianceStep().isUpwardWithoutNegativeVariance() ? qelTRUE : qelFALSE;
    estimationResult.upwardRise = problem->getVarianceStep().getUpwardRise();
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
  addToDiagnostic(estimationResult.diagnostic, str.str());
  WARNING(algorithm->getName()
          << " ended on a failure "
          << (reportsStart ? "below its starting point, which meets"
                           : "at a point that meets")
          << " the constraints and is a maximum: its gradient is "
          << measure << " per standard error, at most "
          << qelOptimalityTolerance << ". The reports are written");
}

void qelKestrum::sayIfFinalIsBelowStart() {
  if (!reportsStart) return;
  // Enough digits that the two log-likelihoods read apart: the drop may
  // lie far below the twelfth digit.
  const std::pair<qelString, qelString> written =
      writtenApart(finalLoglikelihood, estimationResult.initLoglikelihood);
  std::ostringstream str;
  // Where the end missed the constraints, the log-likelihood compared is
  // that of the nearest point that meets them, named as the projection's
  // message names it: the end's own is there.
  str << algorithm->getName()
      << qelFinalBelowStart::endedAt(reportsProjection) << written.first << ", below that of its starting point ("
      << written.second << ") by " << std::setprecision(6)
      << estimationResult.initLoglikelihood - finalLoglikelihood
      << ": the reports give the starting point, whose values are "
      << (startOnEqualities ? "the nearest to those of the model file "
                            : "those of the model file ")
      << qelFileNames::the()->getModFile()
      << (startOnEqualities ? " that meet its equalities" : "")
      << ", the best point that the run met";
  WARNING(str.str());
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

// ---------------------------------------------------------------------
// Results analysis.

void qelKestrum::analyzeResults(qelPythonResults* pythonRes, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  // The optimiser's final point, or the start where that was the better
  // point (keepBestPointMet).
  trVector x = reportedPoint;
  const qelReal f = reportedValue;
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const unsigned long n = x.size();
  trVector g(n, 0.0);
  qelBoolean success = qelTRUE;
  // Its error is reported after the query of the equality constraints.
  // The variance-covariance step reads the matrices of this point next:
  // the request that keeps them.
  minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  if (n <= 10) {
    DETAILED_MESSAGE("Solution = " << x);
    DETAILED_MESSAGE("Gradient = " << g);
  }
  std::list<qelNonLinearConstraint>* eq =
      spec->getNonLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (eq != NULL) {
    DETAILED_MESSAGE("Value of the nonlinear equality constraints");
    for (qelNonLinearConstraint& c : *eq) {
      qelBoolean ok = qelTRUE;
      const qelReal v = c.getFunction(&x, &ok, err);
      DETAILED_MESSAGE(v << "=" << c);
    }
  }
  std::list<qelNonLinearConstraint>* ineq =
      spec->getNonLinearInequalityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (ineq != NULL) {
    DETAILED_MESSAGE("Value of the nonlinear inequality constraints");
    for (qelNonLinearConstraint& c : *ineq) {
      qelBoolean ok = qelTRUE;
      const qelReal v = c.getFunction(&x, &ok, err);
      DETAILED_MESSAGE(c << "=" << v);
    }
  }
  GENERAL_MESSAGE("Final log-likelihood=" << -f);
  GENERAL_MESSAGE("Be patient... KESTRUM is preparing the output files");
  estimationResult.loglikelihood = -f;
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    squares += g[i] * g[i];
  }
  estimationResult.gradientNorm = std::sqrt(squares);
  for (unsigned long i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(g[i])) {
      DEBUG_MESSAGE("Solution: " << x);
      DEBUG_MESSAGE("Gradient: " << g);
      err = new qelErrMiscError(
          "Serious numerical problem: the model cannot be evaluated at the "
          "final value of the coefficients");
      WARNING(err->describe());
      return;
    }
  }

  qelBoolean robustComputed = qelFALSE;
  const qelBoolean computed = computeVarianceCovariance(x, &robustComputed, err);
  if (err != NULL) {
    // At the point where a solver failed, its failure says what happened
    // (a point that misses a bound or an inequality cannot be measured).
    if (solverFailure != nullptr) {
      delete err;
      err = solverFailure.release();
    }
    return;
  }
  checkSolutionMeetsConstraints(x, err);
  if (err != NULL) return;
  checkSolutionIsMaximum();
  judgeSolverFailure(err);
  if (err != NULL) return;
  sayIfFinalIsBelowStart();
  // The finite-difference Hessian evaluated the objective at shifted
  // points, each written into the specification: the reports read the
  // solution itself.
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }

  // The record takes the matrices themselves: the reports run with one
  // copy of each.
  std::unique_ptr<qelMyMatrix> estimates(computed ? varCovarMatrix : NULL);
  if (!computed) delete varCovarMatrix;
  varCovarMatrix = NULL;
  std::unique_ptr<qelMyMatrix> robust(robustComputed ? robustVarCovarMatrix
                                                     : NULL);
  if (!robustComputed) delete robustVarCovarMatrix;
  robustVarCovarMatrix = NULL;

  if (spec->automaticScaling) {
    spec->unscaleBetaParameters();
    if (computed) {
      spec->unscaleMatrix(estimates.get(), err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
    if (robustComputed) {
      spec->unscaleMatrix(robust.get(), err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
  estimationResult.adoptVarCovar(std::move(estimates), computed);
  estimationResult.adoptRobustVarCovar(std::move(robust), robustComputed);

  DEBUG_MESSAGE("Transfert results");
  // The store's record shares the matrices of the driver's.
  spec->shareEstimationResults(estimationResult);
  DEBUG_MESSAGE("Done.");

  writeResultFiles(pythonRes, err);
  if (err != NULL) return;
  warnIfNotMaximum(err);
}

void qelKestrum::writeResultFiles(qelPythonResults* pythonRes,
                                  qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  qelFileNames* names = qelFileNames::the();
  const qelString resFile = names->getResFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeSpecFile(resFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The enumeration file's name is fixed now for the rest of the process,
  // although an estimation writes no such file.
  names->getEnuFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelString repFile = names->getRepFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeReport(repFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelString htmlFile = names->getHtmlFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeHtml(htmlFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelString latexFile = names->getLatexFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeLatex(latexFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (pythonRes != NULL) {
    spec->writePythonResults(pythonRes, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  qelParameters* par = qelParameters::the();
  if (par->getgevGenerateFilesForVarek() != 0) {
    spec->generateFileForVarek(par->getgevFileForVarek(), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}

// ---------------------------------------------------------------------
// End-of-run file list.

void qelKestrum::finalMessages(qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  qelParameters* par = qelParameters::the();
  GENERAL_MESSAGE("KESTRUM Input files");
  GENERAL_MESSAGE("===================");
  const qelString parFile = names->getParFile();
  GENERAL_MESSAGE("Parameters:\t\t\t" << parFile);
  const qelString modFile = names->getModFile();
  GENERAL_MESSAGE("Model specification:\t\t" << modFile);
  const unsigned short nbrSamples = names->getNbrSampleFiles();
  for (unsigned short i = 0; i < nbrSamples; ++i) {
    const qelString samFile = names->getSamFile(i, err);
    GENERAL_MESSAGE("Sample " << i + 1 << " :\t\t\t\t" << samFile);
  }
  GENERAL_MESSAGE("KESTRUM Output files");
  GENERAL_MESSAGE("====================");
  const qelString repFile = names->getRepFile(err);
  GENERAL_MESSAGE("Estimation results:\t\t" << repFile);
  const qelString htmlFile = names->getHtmlFile(err);
  GENERAL_MESSAGE("Estimation results (HTML):\t" << htmlFile);
  const qelString latexFile = names->getLatexFile(err);
  GENERAL_MESSAGE("Estimation results (Latex):\t" << latexFile);
  const qelString alogitFile = names->getALogitFile(err);
  GENERAL_MESSAGE("Estimation results (ALogit):\t" << alogitFile);
  const qelString resFile = names->getResFile(err);
  GENERAL_MESSAGE("Result model spec. file:\t" << resFile);
  const qelString staFile = names->getStaFile(err);
  GENERAL_MESSAGE("Sample statistics:\t\t" << staFile);
  if (par->getgevGenerateFilesForVarek() != 0) {
    const qelString varek = par->getgevFileForVarek();
    GENERAL_MESSAGE("List of estimators:\t\t" << varek);
  }
  if (par->getgevReadDrawsFromFile() == 0 &&
      qelModelSpec::the(0)->isMixedLogit() &&
      par->getgevDumpDrawsOnFile() != 0) {
    const qelString normal = names->getNormalDrawLogFile(err);
    GENERAL_MESSAGE("Generated normal draws:\t\t" << normal);
    const qelString unif = names->getUnifDrawLogFile(err);
    GENERAL_MESSAGE("Generated uniform draws:\t\t" << unif);
  }
  GENERAL_MESSAGE("KESTRUM Debug files");
  GENERAL_MESSAGE("===================");
  const qelString logFile = names->getLogFile();
  GENERAL_MESSAGE("Log file:\t\t\t" << logFile);
  const qelString paramDebug = names->getParamDebug();
  GENERAL_MESSAGE("Parameters debug:\t\t" << paramDebug);
  const qelString modelDebug = names->getModelDebug();
  GENERAL_MESSAGE("Model debug:\t\t\t" << modelDebug);
  const qelString specDebug = names->getSpecDebug();
  GENERAL_MESSAGE("Model spec. file debug:\t\t" << specDebug);
  if (probaModel == NULL) {
    return;
  }
  const qelString modelName = probaModel->getModelName(err);
  GENERAL_MESSAGE("Model informations: " << modelName);
  GENERAL_MESSAGE("==================");
  GENERAL_MESSAGE(probaModel->getInfo());
}

// ---------------------------------------------------------------------
// Simulation run.

void qelKestrum::sampleEnumeration(float** table, unsigned long rows,
                                   unsigned long columns, qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  qelParameters* par = qelParameters::the();
  qelModelSpec* spec = qelModelSpec::the();
  const qelString enuFile = names->getEnuFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Reseeds the process's generator for the simulated choices.
  qelUnixUniform uniform(static_cast<unsigned long>(par->getgevSeed()));
  if (probaModel == NULL) {
    err = new qelErrMiscError(
        "Kessim is not able to simulate this model. Sorry.");
    WARNING(err->describe());
    return;
  }
  // The enumeration gives the probability of each alternative of
  // [Utilities]; an ordinal logit's categories are none of them, so its
  // rows would leave categories out and not add up to 1.
  if (spec->isOL()) {
    err = new qelErrMiscError(
        "Kessim is not able to simulate an ordinal logit. Sorry. Its "
        "categories are not alternatives, so the sample enumeration cannot "
        "give the probability of each of them.");
    WARNING(err->describe());
    return;
  }
  unsigned short nbrProba = 0;
  const unsigned short nbrTests = spec->numberOfZhengFosgerau(&nbrProba);
  const long expressions = std::max(0L, long(nbrTests) - long(nbrProba));
  enumerationColumns.reset(new qelSampleEnuGetIndices(
      spec->includeUtilitiesInSimulation(), spec->getNbrAlternatives(),
      static_cast<unsigned long>(expressions)));
  // The tests read every column of the table: a caller's table that they
  // cannot read is refused before any file is written.
  if (nbrTests != 0 && table != NULL) {
    qelZhengFosgerau::checkCallerTable(rows, columns, sample->getSampleSize(),
                                       *enumerationColumns, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  std::vector<std::vector<float> > ownRows;
  std::vector<float*> ownTable;
  if (table == NULL && nbrTests != 0) {
    columns = enumerationColumns->getNbrOfColumns();
    rows = sample->getSampleSize();
    ownRows.assign(rows, std::vector<float>(columns, 0.0f));
    for (std::vector<float>& row : ownRows) ownTable.push_back(row.data());
    table = ownTable.data();
  }
  {
    qelSampleEnumeration enumeration(enuFile, table, rows, columns, sample,
                                     probaModel, enumerationColumns.get(),
                                     &uniform);
    enumeration.enumerate(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  qelString latexFile;
  qelString excelFile;
  if (nbrTests != 0) {
    // A test on a name that no alternative has fails here, as the tests'
    // first step: the enumeration file is written and stays.
    qelZhengFosgerau::checkTestedAlternatives(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    qelZhengFosgerau tests(table, rows, enumerationColumns.get(),
                           spec->getZhengFosgerauVariables(), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    tests.compute(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    latexFile = names->getZhengFosgerauLatex(err);
    if (err == NULL) tests.writeLatexReport(latexFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    excelFile = names->getZhengFosgerau(err);
    if (err == NULL) tests.writeExcelReport(excelFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  // With the setting on, the list names the script whether or not
  // [Gnuplot] asks for one (writeGnuplotFile writes nothing without it).
  qelString gnuplotFile;
  if (par->getgevGenerateGnuplotFile() != 0) {
    gnuplotFile = names->getGnuplotFile(err);
    if (err == NULL) spec->writeGnuplotFile(gnuplotFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  GENERAL_MESSAGE("KESSIM Input file");
  GENERAL_MESSAGE("=================");
  GENERAL_MESSAGE("Model specification:\t" << names->getModFile());
  GENERAL_MESSAGE("KESSIM Output file");
  GENERAL_MESSAGE("==================");
  GENERAL_MESSAGE("Sample enumeration:\t" << enuFile);
  if (par->getgevGenerateGnuplotFile() != 0) {
    GENERAL_MESSAGE("GNUPLOT file:\t\t" << gnuplotFile);
  }
  if (nbrTests != 0) {
    GENERAL_MESSAGE("Zheng-Fosgerau tests:\t\t" << excelFile);
    GENERAL_MESSAGE("Zheng-Fosgerau (LaTeX):\t\t" << latexFile);
  }
}
