// The check that the reported point meets the linear constraints and the
// nonlinear equalities (checkSolutionMeetsConstraints), each miss judged in
// the estimates' standard errors and in the log-likelihood that it buys
// (qelConstraintMiss), so that the verdict is the same in every unit of the
// data. Called by the analysis of the results (qelKestrumResults.cpp) once
// the variance-covariance step has measured the point.

#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <sstream>
#include <vector>

#include "qelConstraintMiss.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelEstimationResult.h"
#include "qelKestrum.h"
#include "qelLinearConstraint.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "qelVarianceStep.h"
#include "trFunction.h"
#include "trNonLinearAlgo.h"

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

// What the standard errors make of a constraint's miss, and what to do,
// after `first` (the correction of the derivatives written, or empty).
qelString missedConstraintText(const ConstraintAtSolution& c,
                               const qelVariables& units,
                               const qelString& first) {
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
         "constrained maximum, and no report is written. "
      << (first.empty() ? "" : first + " ")
      << "Optimisers meet a constraint to a tolerance on its value, and one "
         "standard error across this one changes its value by "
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
  // A point that the variance step moved to hold a bound beside an
  // equality, where no point near it meets the equality with the bound
  // held: the reports give it, with what it misses, as a point that is
  // not a maximum.
  if (problem->getVarianceStep().isPointMovedOntoBounds()) {
    estimationResult.missedConstraints = worst->text();
    WARNING("With the bounds held, the point does not meet the "
            << estimationResult.missedConstraints
            << ": the reports give that point, which is not a maximum");
    return;
  }
  if (solverFailure != nullptr) {
    // The optimiser failed at a point that misses a constraint: its own
    // error says where it stopped.
    err = releaseSolverFailure();
    return;
  }
  std::ostringstream str;
  str << "The optimiser " << algorithm->getName() << " ended (\""
      << estimationResult.diagnostic << "\") at a point that does not meet the "
      << worst->text() << ": ";
  if (units.empty()) {
    str << "the violation is " << worst->relative
        << " of the constraint's size, more than the feasibility tolerance "
        << qelFeasibilityTolerance << ". "
        << estimationResult.withWrittenDerivativesFirst(
               "Coefficients far from 1 make a violation look small to the "
               "optimiser: multiply the constraint by a number that brings "
               "its coefficients near 1");
  } else {
    str << missedConstraintText(
        *worst, units,
        estimationResult.withWrittenDerivativesFirst(qelString()));
  }
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
}
