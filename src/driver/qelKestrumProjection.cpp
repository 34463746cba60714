// The run driver's projection of the optimiser's final point onto the box
// and the constraints that it misses by a little: by the rounding of its
// steps, or by the slack of its penalty method (qelProjectedSolution), the
// nonlinear equalities by Newton steps. The reports, the comparison with
// the start and the variance-covariance step then read the projected point
// and its log-likelihood.

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "qelConstraintMiss.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelHeldBoundWords.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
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

// The refusal of an end of BTRA, which takes no bounds, beyond the bound
// of coefficient i by `standardErrors` of its standard errors with the
// others held: more than a point on it may lie from it. The text that the
// run's error repeats through its call chain stays short; *held gets
// the bound, whose words with what to do are said once.
qelError* beyondBoundError(unsigned long i, qelReal value, qelReal bound,
                           bool isLower, qelReal standardErrors,
                           qelHeldBoundWords::Held* held) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelString name = spec->getEstimatedParameterName(i);
  std::ostringstream str;
  str << "x(" << i << ")=" << value
      << (isLower ? " less then lower bound " : " greater then upper bound ")
      << bound << ": x(" << i << ") is the estimate of " << name << ", "
      << standardErrors << " of its standard errors (with the others held) "
      << (isLower ? "below" : "above") << " that bound";
  *held = qelHeldBoundWords::Held();
  held->name = name;
  held->bound = bound;
  held->upper = !isLower;
  held->nature = qelHeldBoundWords::natureOf(spec, i, held->upper, bound);
  return new qelErrMiscError(str.str());
}

// The optimiser's final point x with its box and its constraints, as the
// projection takes them, and what the judgement of its misses reads there.
struct EndOfRun {
  trVector x;
  trVector lower;
  trVector upper;
  std::vector<std::pair<trVector, qelReal> > equalities;
  std::vector<std::pair<trVector, qelReal> > inequalities;
  // The nonlinear equalities as the optimisers get them (multiplied by
  // their scale, as their multipliers are), their scales and their texts.
  std::vector<qelEqualityFunction> nonLinear;
  std::vector<qelReal> nonLinearScales;
  std::vector<const qelNonLinearConstraint*> nonLinearTexts;
  // The standard errors with the others held at x, and the gradient there.
  trVector units;
  trVector slope;
  trVector eqMultipliers;
  trVector ineqMultipliers;
  trVector nonLinearMultipliers;
  // The optimiser keeps the box (all but BTRA); it stopped at its
  // iteration limit.
  bool keepsItsBox = true;
  bool stopped = false;
};

// What the judgement makes of a miss of the end: met (it is projected),
// missed by more than a point on it may, not judged (the constraint
// cannot be evaluated at the end), or refused (BTRA's end beyond a bound).
enum class Verdict { Met, Missed, NotJudged, Refused };

// The constraints of `problem` in the projection and in `end`; the first
// error of the nonlinear equalities' evaluations is kept in
// *evaluationError. False with err set on an error.
bool takeConstraints(qelMaxLikeProblem* problem,
                     qelProjectedSolution* projection, EndOfRun* end,
                     qelError** evaluationError, qelError*& err) {
  for (unsigned long i = 0; i < problem->nLinearEq(); ++i) {
    end->equalities.push_back(problem->getLinEquality(i, err));
    if (err != NULL) return false;
    projection->addEquality(end->equalities.back().first,
                            end->equalities.back().second);
  }
  for (unsigned long i = 0; i < problem->nLinearIneq(); ++i) {
    end->inequalities.push_back(problem->getLinInequality(i, err));
    if (err != NULL) return false;
    projection->addInequality(end->inequalities.back().first,
                              end->inequalities.back().second);
  }
  for (unsigned long j = 0; j < problem->nNonLinearEq(); ++j) {
    trFunction* h = problem->getNonLinEquality(j, err);
    if (err != NULL) return false;
    end->nonLinear.push_back(qelEqualityOf(h, end->x.size(), evaluationError));
    end->nonLinearScales.push_back(problem->getNonLinEqScale(j));
    projection->addNonLinearEquality(end->nonLinear.back());
  }
  return true;
}

// The multipliers that the optimiser left and the texts of the nonlinear
// equalities, in `end`. False with err set on an error.
bool readMultipliersAndTexts(qelMaxLikeProblem* problem, EndOfRun* end,
                             qelError*& err) {
  end->eqMultipliers = problem->getLagrangeLinEq();
  end->ineqMultipliers = problem->getLagrangeLinIneq();
  end->nonLinearMultipliers = problem->getLagrangeNonLinEq();
  std::list<qelNonLinearConstraint>* written =
      qelModelSpec::the()->getNonLinearEqualityConstraints(err);
  if (err != NULL) return false;
  if (written != NULL) {
    for (const qelNonLinearConstraint& c : *written) {
      end->nonLinearTexts.push_back(&c);
    }
  }
  return true;
}

// The debug log's line on a miss of a constraint measured in the standard
// errors.
void logMeasuredMiss(const std::ostringstream& text,
                     const qelConstraintMiss& measured) {
  DEBUG_MESSAGE("The optimiser's final point misses "
                << text.str() << ", " << measured.inStandardErrors()
                << " standard errors, which buy " << measured.logLikelihood()
                << " of log-likelihood");
}

Verdict judgeLinearMiss(const EndOfRun& end, const qelProjectedSolution::Miss& m,
                        std::ostringstream& text) {
  const bool equality = (m.kind == qelProjectedSolution::EQUALITY);
  const std::pair<trVector, qelReal>& c =
      equality ? end.equalities[m.index] : end.inequalities[m.index];
  const qelConstraintMiss measured(
      c.first, m.amount,
      entry(equality ? end.eqMultipliers : end.ineqMultipliers, m.index),
      end.units);
  qelModelSpec* spec = qelModelSpec::the();
  text << (equality ? "the linear equality " : "the linear inequality ")
       << withoutValue(equality ? spec->printEqConstraint(c)
                                : spec->printIneqConstraint(c))
       << " by " << m.amount;
  logMeasuredMiss(text, measured);
  return (measured.isMet() || end.stopped) ? Verdict::Met : Verdict::Missed;
}

Verdict judgeNonLinearMiss(const EndOfRun& end,
                           const qelProjectedSolution::Miss& m,
                           std::ostringstream& text) {
  qelReal value = 0.0;
  trVector gradient;
  if (!std::isfinite(m.amount) ||
      !end.nonLinear[m.index](end.x, &value, &gradient)) {
    DEBUG_MESSAGE("The final point is not projected: a nonlinear "
                  "equality cannot be evaluated there");
    return Verdict::NotJudged;
  }
  const qelConstraintMiss measured(
      gradient, m.amount, entry(end.nonLinearMultipliers, m.index), end.units);
  // The factor is a power of two: the division gives back the value of
  // the constraint as written.
  text << "the nonlinear equality";
  if (m.index < end.nonLinearTexts.size()) text << *end.nonLinearTexts[m.index];
  text << " = 0 by " << m.amount / end.nonLinearScales[m.index];
  logMeasuredMiss(text, measured);
  return (measured.isMet() || end.stopped) ? Verdict::Met : Verdict::Missed;
}

// A bound's miss is projected after an optimiser that keeps the box,
// whatever its size. BTRA's end beyond a bound is judged as a
// constraint's miss, the bound's multiplier being the slope of the
// log-likelihood across it: beyond what a point on the bound may gain,
// *refusal says so.
Verdict judgeBoundMiss(const EndOfRun& end, const qelProjectedSolution::Miss& m,
                       std::ostringstream& text,
                       std::unique_ptr<qelError>* refusal,
                       qelHeldBoundWords::Held* held) {
  const bool isLower = (m.kind == qelProjectedSolution::LOWER_BOUND);
  const qelReal bound = isLower ? end.lower[m.index] : end.upper[m.index];
  text << "the " << (isLower ? "lower" : "upper") << " bound " << bound
       << " of " << qelModelSpec::the()->getEstimatedParameterName(m.index)
       << " by " << m.amount;
  DEBUG_MESSAGE("The optimiser's final point misses " << text.str());
  if (end.keepsItsBox || end.stopped) return Verdict::Met;
  trVector across(end.x.size(), 0.0);
  across[m.index] = 1.0;
  const qelConstraintMiss measured(
      across, m.amount, std::fabs(entry(end.slope, m.index)), end.units);
  if (measured.isMet()) return Verdict::Met;
  refusal->reset(beyondBoundError(m.index, end.x[m.index], bound, isLower,
                                  measured.inStandardErrors(), held));
  return Verdict::Refused;
}

// Each miss of the end judged in its order, the texts of those met kept
// in *texts: Met when every one is, else the verdict of the first that is
// not.
Verdict judgeMisses(const EndOfRun& end,
                    const std::vector<qelProjectedSolution::Miss>& misses,
                    std::vector<qelString>* texts,
                    std::unique_ptr<qelError>* refusal,
                    qelHeldBoundWords::Held* held) {
  for (const qelProjectedSolution::Miss& m : misses) {
    std::ostringstream text;
    Verdict verdict = Verdict::Met;
    if (m.kind == qelProjectedSolution::EQUALITY ||
        m.kind == qelProjectedSolution::INEQUALITY) {
      verdict = judgeLinearMiss(end, m, text);
    } else if (m.kind == qelProjectedSolution::NONLINEAR_EQUALITY) {
      verdict = judgeNonLinearMiss(end, m, text);
    } else {
      verdict = judgeBoundMiss(end, m, text, refusal, held);
    }
    if (verdict == Verdict::Missed) {
      DEBUG_MESSAGE("The final point is not projected: it misses "
                    << text.str() << ", more than a point on it may");
    }
    if (verdict != Verdict::Met) return verdict;
    texts->push_back(text.str());
  }
  return Verdict::Met;
}

}  // namespace

trVector qelKestrum::unitsAt(const trVector& x, qelError*& err,
                             trVector* slope) {
  const unsigned long n = x.size();
  trVector units(n, 0.0);
  trVector point = x;
  trVector gradient(n, 0.0);
  qelBoolean success = qelTRUE;
  minimizedFunction->getFunctionAndGradient(&point, &gradient, &success, err);
  if (err != NULL) return trVector();
  if (slope != nullptr) *slope = success ? gradient : trVector(n, 0.0);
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

// The move keeps the nonlinear inequalities on which the point lies to
// first order.
bool qelKestrum::holdNonLinearInequalities(const trVector& x,
                                           qelProjectedSolution* projection,
                                           qelError*& err) {
  const unsigned long n = x.size();
  for (unsigned long j = 0; j < problem->nNonLinearIneq(); ++j) {
    trFunction* h = problem->getNonLinInequality(j, err);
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
    if (value < -qelSQRT_EPSILON) continue;
    projection->holdAlong(gradient);
  }
  return true;
}

void qelKestrum::projectOntoConstraints(qelError*& err) {
  reportsProjection = false;
  unprojectedMisses.clear();
  projectedMisses.clear();
  boundRefusal.reset();
  boundRefusalHeld = qelHeldBoundWords::Held();
  if (problem == NULL || minimizedFunction == NULL || interruptedRun) return;
  EndOfRun end;
  end.x = reportedPoint;
  const unsigned long n = end.x.size();
  end.lower = problem->getLowerBounds(err);
  if (err != NULL) return;
  end.upper = problem->getUpperBounds(err);
  if (err != NULL) return;
  qelProjectedSolution projection(end.x, end.lower, end.upper);
  qelError* evaluationError = NULL;
  if (!takeConstraints(problem, &projection, &end, &evaluationError, err)) {
    return;
  }
  const std::vector<qelProjectedSolution::Miss> misses = projection.misses();
  if (evaluationError != NULL) {
    err = evaluationError;
    return;
  }
  if (misses.empty()) return;
  if (!holdNonLinearInequalities(end.x, &projection, err)) return;
  end.units = unitsAt(end.x, err, &end.slope);
  if (err != NULL) return;

  // Only a miss that the curvature here counts as met is projected, so
  // that a real miss at the optimiser's end stays the error it is: a
  // constraint's miss that buys at most qelMissTolerance of log-likelihood
  // in the standard errors (qelConstraintMiss, with the multipliers that
  // the optimiser left, if any). An optimiser stopped by its iteration
  // limit gave no end to judge: its point, taken onto the constraints, is
  // a point of the model, which the reports give, said not to be a
  // maximum where it is not. The projection is then the point that the
  // reports give and the variance-covariance step judges, a maximum or
  // not. A bound's miss is projected after an optimiser that keeps the
  // box (all but BTRA), whatever its size: SolvOpt's penalty can stop it
  // outside its box, a point that no model of the file can take, and its
  // report is that point taken onto the box. BTRA takes no bounds: its end
  // beyond one is judged as a constraint's miss, and refused beyond what a
  // point on the bound may gain, whatever the units of the data. The
  // refusal is the run's error, which the results analysis gives where
  // the variance-covariance step gives its own (boundRefusal).
  end.keepsItsBox = qelParameters::the()->getgevAlgo() != "BTRA";
  end.stopped = estimationResult.iterationLimitReached;
  if (!readMultipliersAndTexts(problem, &end, err)) return;
  std::vector<qelString> texts;
  if (judgeMisses(end, misses, &texts, &boundRefusal, &boundRefusalHeld) !=
      Verdict::Met) {
    return;
  }
  const bool projected = projection.project(end.units);
  if (evaluationError != NULL) {
    // A constraint that cannot be evaluated along the way leaves no point
    // near the end to report.
    DEBUG_MESSAGE(evaluationError->describe());
    delete evaluationError;
    evaluationError = NULL;
  }
  trVector y = projection.getPoint();
  trVector gradient(n, 0.0);
  qelBoolean success = qelTRUE;
  qelReal value = 0.0;
  if (projected) {
    value = minimizedFunction->getFunctionAndGradient(&y, &gradient, &success,
                                                      err);
    if (err != NULL) return;
  }
  if (!projected || !success || !std::isfinite(value)) {
    DEBUG_MESSAGE("The final point is not projected: "
                  << (projected ? "the model cannot be evaluated at its "
                                  "projection"
                                : "no point near it meets the constraints"));
    unprojectedMisses = texts;
    return;
  }
  projectedMisses = texts;
  projectedValue = value;
  valueAtOptimisersPoint = reportedValue;
  reportsProjection = true;
  reportedPoint = y;
  reportedValue = value;
}

void qelKestrum::sayProjection() {
  if (projectedMisses.empty()) return;
  // Both log-likelihoods with the digits that tell them apart.
  const std::pair<qelString, qelString> apart =
      writtenApart(-projectedValue, -valueAtOptimisersPoint);
  // Where the start is the better point, the reports give the start, and
  // its own message says so.
  std::ostringstream str;
  str << "The final point of " << algorithm->getName() << " misses "
      << joinNames(projectedMisses)
      << (reportsStart ? ": the nearest point that meets the constraints "
                         "has the log-likelihood "
                       : ": the reports give the nearest point that meets "
                         "the constraints, whose log-likelihood is ")
      << apart.first << " (" << apart.second
      << " at the optimiser's point)";
  projectedMisses.clear();
  // A projection that leaves the log-likelihood as the reports write it
  // is the rounding of the optimiser's steps: only the debug log has it.
  const long decimals = qelParameters::the()->getgevDecimalDigitsStats();
  const qelReal shown =
      0.5 * std::pow(10.0, -static_cast<qelReal>(std::max(0L, decimals)));
  if (std::fabs(projectedValue - valueAtOptimisersPoint) > shown) {
    GENERAL_MESSAGE(str.str());
  } else {
    DEBUG_MESSAGE(str.str());
  }
}
