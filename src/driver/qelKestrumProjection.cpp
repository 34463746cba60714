// The run driver's projection of the optimiser's final point onto the box
// and the linear constraints that it misses by a little: by the rounding
// of its steps, or by the slack of its penalty method (qelProjectedSolution).
// The reports, the comparison with the start and the variance-covariance
// step then read the projected point and its log-likelihood.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "qelConstraintMiss.h"
#include "qelDisplay.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelProjectedSolution.h"
#include "qelScaledProblem.h"
#include "qelStringUtils.h"
#include "trFunction.h"
#include "trHessian.h"
#include "trNonLinearAlgo.h"

namespace {

qelReal entry(const trVector& v, unsigned long i) {
  return (i < v.size()) ? v[i] : 0.0;
}

// A constraint's text without its value at the point.
qelString withoutValue(qelString text) {
  text.erase(std::min(text.size(), text.rfind(" [")));
  return text;
}

}  // namespace

trVector qelKestrum::unitsAt(const trVector& x, qelError*& err) {
  const unsigned long n = x.size();
  trVector units(n, 0.0);
  trVector point = x;
  trVector gradient(n, 0.0);
  qelBoolean success = qelTRUE;
  minimizedFunction->getFunctionAndGradient(&point, &gradient, &success, err);
  if (err != NULL) return trVector();
  if (success && minimizedFunction->isCheapHessianAvailable()) {
    trHessian curvature(n);
    if (minimizedFunction->getCheapHessian(&point, curvature, &success,
                                           err) != NULL &&
        success) {
      for (unsigned long i = 0; i < n && err == NULL; ++i) {
        const qelReal c = curvature.getElement(i, i, err);
        if (c > 0.0 && std::isfinite(c)) units[i] = 1.0 / std::sqrt(c);
      }
    }
    if (err != NULL) return trVector();
  }
  qelReal largest = 0.0;
  for (const qelReal u : units) {
    if (std::isfinite(u) && u > largest) largest = u;
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (units[i] > 0.0 && std::isfinite(units[i])) continue;
    if (largest > 0.0) {
      units[i] = largest;
    } else {
      units[i] = (scaledProblem != nullptr)
                     ? entry(scaledProblem->getScales(), i)
                     : 1.0;
      if (!(units[i] > 0.0)) units[i] = 1.0;
    }
  }
  return units;
}

// The move keeps the nonlinear equalities, and the nonlinear inequalities
// on which the point lies, to first order.
bool qelKestrum::holdNonLinearConstraints(const trVector& x,
                                          qelProjectedSolution* projection,
                                          qelError*& err) {
  const unsigned long n = x.size();
  const unsigned long nonLinearEq = problem->nNonLinearEq();
  for (unsigned long j = 0; j < nonLinearEq + problem->nNonLinearIneq(); ++j) {
    trFunction* h = (j < nonLinearEq)
                        ? problem->getNonLinEquality(j, err)
                        : problem->getNonLinInequality(j - nonLinearEq, err);
    if (err != NULL) return false;
    trVector point = x;
    trVector gradient(n, 0.0);
    qelBoolean success = qelTRUE;
    const qelReal value = h->getFunction(&point, &success, err);
    if (err == NULL && success) {
      h->getGradient(&point, &gradient, &success, err);
    }
    if (err != NULL) return false;
    if (!success) {
      DEBUG_MESSAGE("The final point is not projected: a nonlinear "
                    "constraint cannot be evaluated there");
      return false;
    }
    if (j >= nonLinearEq && value < -qelSQRT_EPSILON) continue;
    projection->holdAlong(gradient);
  }
  return true;
}

void qelKestrum::projectOntoConstraints(qelError*& err) {
  reportsProjection = false;
  if (problem == NULL || minimizedFunction == NULL || interruptedRun) return;
  const trVector x = reportedPoint;
  const unsigned long n = x.size();
  const trVector lower = problem->getLowerBounds(err);
  if (err != NULL) return;
  const trVector upper = problem->getUpperBounds(err);
  if (err != NULL) return;
  qelProjectedSolution projection(x, lower, upper);
  std::vector<std::pair<trVector, qelReal> > equalities;
  std::vector<std::pair<trVector, qelReal> > inequalities;
  for (unsigned long i = 0; i < problem->nLinearEq(); ++i) {
    equalities.push_back(problem->getLinEquality(i, err));
    if (err != NULL) return;
    projection.addEquality(equalities.back().first, equalities.back().second);
  }
  for (unsigned long i = 0; i < problem->nLinearIneq(); ++i) {
    inequalities.push_back(problem->getLinInequality(i, err));
    if (err != NULL) return;
    projection.addInequality(inequalities.back().first,
                             inequalities.back().second);
  }
  const std::vector<qelProjectedSolution::Miss> misses = projection.misses();
  if (misses.empty()) return;
  if (!holdNonLinearConstraints(x, &projection, err)) return;
  const trVector units = unitsAt(x, err);
  if (err != NULL) return;

  // Only a miss that the curvature here counts as met is projected, so
  // that a real miss at the optimiser's end stays the error it is: a
  // linear constraint's miss that buys at most qelMissTolerance of
  // log-likelihood in the standard errors (qelConstraintMiss, with the
  // multipliers that the optimiser left, if any). An optimiser stopped by
  // its iteration limit gave no end to judge: its point, taken onto the
  // constraints, is a point of the model, which the reports give, said
  // not to be a maximum where it is not. The projection is then the point
  // that the reports give and the variance-covariance step judges, a
  // maximum or not. A bound's miss is projected within the gap at which
  // the variance-covariance step takes a point for one on its bound
  // (qelSQRT_EPSILON), or, after an optimiser that keeps the box (all but
  // BTRA, which says where it does not), whatever its size: SolvOpt's
  // penalty can stop it outside its box, a point that no model of the file
  // can take, and its report is that point taken onto the box.
  const bool keepsItsBox = qelParameters::the()->getgevAlgo() != "BTRA";
  const bool stopped = estimationResult.iterationLimitReached;
  const trVector eqMultipliers = problem->getLagrangeLinEq();
  const trVector ineqMultipliers = problem->getLagrangeLinIneq();
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> texts;
  for (const qelProjectedSolution::Miss& m : misses) {
    std::ostringstream text;
    bool met = m.amount <= qelSQRT_EPSILON;
    if (m.kind == qelProjectedSolution::EQUALITY ||
        m.kind == qelProjectedSolution::INEQUALITY) {
      const bool equality = (m.kind == qelProjectedSolution::EQUALITY);
      const std::pair<trVector, qelReal>& c =
          equality ? equalities[m.index] : inequalities[m.index];
      const qelConstraintMiss measured(
          c.first, m.amount,
          entry(equality ? eqMultipliers : ineqMultipliers, m.index), units);
      met = measured.isMet() || stopped;
      text << (equality ? "the linear equality " : "the linear inequality ")
           << withoutValue(equality ? spec->printEqConstraint(c)
                                    : spec->printIneqConstraint(c))
           << " by " << m.amount;
      DEBUG_MESSAGE("The optimiser's final point misses "
                    << text.str() << ", " << measured.inStandardErrors()
                    << " standard errors, which buy "
                    << measured.logLikelihood() << " of log-likelihood");
    } else {
      const bool isLower = (m.kind == qelProjectedSolution::LOWER_BOUND);
      text << "the " << (isLower ? "lower" : "upper") << " bound "
           << (isLower ? lower[m.index] : upper[m.index]) << " of "
           << spec->getEstimatedParameterName(m.index) << " by " << m.amount;
      DEBUG_MESSAGE("The optimiser's final point misses " << text.str());
      met = met || keepsItsBox;
    }
    if (!met) {
      DEBUG_MESSAGE("The final point is not projected: it misses "
                    << text.str() << ", more than a point on it may");
      return;
    }
    texts.push_back(text.str());
  }
  if (!projection.project(units)) {
    DEBUG_MESSAGE("The final point is not projected: no point near it "
                  "meets the constraints");
    return;
  }
  trVector y = projection.getPoint();
  trVector gradient(n, 0.0);
  qelBoolean success = qelTRUE;
  const qelReal value =
      minimizedFunction->getFunctionAndGradient(&y, &gradient, &success, err);
  if (err != NULL) return;
  if (!success || !std::isfinite(value)) {
    DEBUG_MESSAGE("The final point is not projected: the model cannot be "
                  "evaluated at its projection");
    return;
  }
  const qelReal before = reportedValue;
  reportsProjection = true;
  reportedPoint = y;
  reportedValue = value;

  // A projection that leaves the log-likelihood as the reports write it
  // is the rounding of the optimiser's steps: only the debug log has it.
  const long decimals = qelParameters::the()->getgevDecimalDigitsStats();
  const qelReal shown =
      0.5 * std::pow(10.0, -static_cast<qelReal>(std::max(0L, decimals)));
  std::ostringstream str;
  str.precision(12);
  str << "The final point of " << algorithm->getName() << " misses "
      << joinNames(texts)
      << ": the reports give the nearest point that meets the constraints, "
         "whose log-likelihood is "
      << -value << " (" << -before << " at the optimiser's point)";
  if (std::fabs(value - before) > shown) {
    GENERAL_MESSAGE(str.str());
  } else {
    DEBUG_MESSAGE(str.str());
  }
}
