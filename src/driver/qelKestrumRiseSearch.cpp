// The run driver's search from the point that the variance step measured
// (qelRiseSearch): whether it runs (the point is no strict maximum with
// nothing held), what the step's readings propose, the model it searches
// (box, equalities, units, the rounding of the values), the optimiser's
// restarts (the quasi-Newton steps of qelRestartSteps for a model with a
// box and linear equalities alone, CFSQP for any other, whatever optimiser
// the run took, so that one point gets one verdict), and the lines that
// say what the search found. Its verdict is made in
// qelKestrumSearchedVerdict.cpp; called by decideBySearch there.

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelActiveSetAtSolution.h"
#include "qelCfsqp.h"
#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelEqualityFunction.h"
#include "qelFormatRealNumbers.h"
#include "qelHeldBoundsSearch.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelMessageDeferral.h"
#include "qelMessageSilence.h"
#include "qelModelSpec.h"
#include "qelNearlyFlatMessages.h"
#include "qelOptimalityTolerances.h"
#include "qelParameters.h"
#include "qelPointRead.h"
#include "qelProjectedSolution.h"
#include "qelRestartSteps.h"
#include "qelRiseSearch.h"
#include "qelSortedIndices.h"
#include "qelScaledProblem.h"
#include "qelStringUtils.h"
#include "qelVarianceStep.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trHessian.h"

namespace {

// The iterations of one restart at most: a restart that climbs no faster
// ends where it stands, and the search reads that end. CFSQP's, for a
// model with nonlinear constraints or inequalities, and the quasi-Newton
// steps' for the others.
constexpr long restartIterations = 200;
constexpr unsigned long restartSteps = 12;
// How closely CFSQP's restarts know their ends, a part of the
// log-likelihood.
constexpr qelReal cfsqpPrecision = 1e-8;
// The rounding of a log-likelihood's value, a part of it.
constexpr qelReal sumsRounding = 1e-13;
// The part of the log-likelihood that a restart must still be able to
// rise by, above the point, not to end.
constexpr qelReal restartMargin = 1e-9;
// The gradient per unit at which a restart with variables held ends.
constexpr qelReal heldGradientTolerance = 1e-7;

// The settings of the search's restarts, put back when it ends: no
// printing of the solver's iterations, and at most restartIterations.
class RestartSettings {
 public:
  RestartSettings() {
    qelParameters* p = qelParameters::the();
    print = p->getcfsqpIprint();
    limit = p->getcfsqpMaxIter();
    p->setcfsqpIprint(0);
    p->setcfsqpMaxIter(std::min(limit, restartIterations));
  }
  ~RestartSettings() {
    qelParameters* p = qelParameters::the();
    p->setcfsqpIprint(print);
    p->setcfsqpMaxIter(limit);
  }

 private:
  long print = 0;
  long limit = 0;
};

// The multipliers that the optimiser left in the problem, put back once
// the restarts, which write their own, have run.
class KeptMultipliers {
 public:
  explicit KeptMultipliers(qelNonLinearProblem* p)
      : problem(p),
        lower(p->getLagrangeLowerBounds()),
        upper(p->getLagrangeUpperBounds()),
        nonLinEq(p->getLagrangeNonLinEq()),
        linEq(p->getLagrangeLinEq()),
        nonLinIneq(p->getLagrangeNonLinIneq()),
        linIneq(p->getLagrangeLinIneq()) {}
  ~KeptMultipliers() {
    qelError* err = NULL;
    problem->setLagrangeLowerBounds(lower, err);
    problem->setLagrangeUpperBounds(upper, err);
    problem->setLagrangeNonLinEq(nonLinEq, err);
    problem->setLagrangeLinEq(linEq, err);
    problem->setLagrangeNonLinIneq(nonLinIneq, err);
    problem->setLagrangeLinIneq(linIneq, err);
    delete err;
  }

 private:
  qelNonLinearProblem* problem;
  trVector lower, upper, nonLinEq, linEq, nonLinIneq, linIneq;
};

}  // namespace

bool qelKestrum::needsRiseSearch() const {
  if (problem == NULL || interruptedRun || boundRefusal != nullptr ||
      runMode == 1) {
    return false;
  }
  const qelEstimationResult& r = estimationResult;
  // A point off its constraints, or one that was not measured, is judged
  // by those facts; a slope beyond the tolerance says that the optimiser
  // stopped short, in its own words.
  if (!r.missedConstraints.empty() || r.optimalityMeasure < 0.0 ||
      r.optimalityMeasure > qelOptimalityTolerance) {
    return false;
  }
  if (r.isNotMaximum || !r.heldAtBounds.empty() ||
      !r.heldByConstraints.empty() || !r.notIdentified.empty() ||
      !r.withheldFigures.empty() || !r.notMaximumAlong.empty()) {
    return true;
  }
  for (const qelDirectionVerdict& v :
       problem->getVarianceStep().getDirectionVerdicts()) {
    if (v.kind != qelDirectionVerdict::Kind::Determined) return true;
  }
  return false;
}

qelRiseSearch::Proposals qelKestrum::riseProposals(
    const trVector& x, const trVector& lower, const trVector& upper) const {
  qelRiseSearch::Proposals proposals;
  const unsigned long n = x.size();
  const qelVarianceStep& step = problem->getVarianceStep();
  std::vector<unsigned long> concerned;
  const auto boundSide = [&](unsigned long i) {
    if (i >= n || !(lower[i] < upper[i])) return 0;
    return std::fabs(x[i] - upper[i]) < std::fabs(x[i] - lower[i]) ? 1 : -1;
  };
  for (unsigned long i : step.getHeldAtBounds()) {
    const int side = boundSide(i);
    if (side == 0) continue;
    proposals.held.push_back({i, side});
    qelSortedIndices::add(&concerned, i);
  }
  // The members of an invariance of two or more, whose moves along their
  // bounds are moves along it, which its own proposal reads.
  std::vector<unsigned long> alongInvariance;
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.kind != qelDirectionVerdict::Kind::Invariant ||
        v.variables.size() < 2) {
      continue;
    }
    for (unsigned long i : v.variables) {
      qelSortedIndices::add(&alongInvariance, i);
    }
  }
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.kind == qelDirectionVerdict::Kind::Determined) continue;
    std::vector<unsigned long> members = v.variables;
    for (unsigned long i : v.combination) members.push_back(i);
    for (unsigned long i : members) {
      if (i < n) qelSortedIndices::add(&concerned, i);
    }
    if (v.direction.size() == n) {
      proposals.directions.push_back({v.direction, members});
    }
    if (!v.risePoint.empty()) {
      qelRiseSearch::Proposals::Point p{x, v.risePoint.moved};
      for (unsigned long k = 0; k < v.risePoint.moved.size(); ++k) {
        const unsigned long i = v.risePoint.moved[k];
        if (i < n && k < v.risePoint.at.size()) p.at[i] = v.risePoint.at[k];
      }
      proposals.points.push_back(p);
    }
  }
  const qelPointRead& said = step.getDirectionVerdicts().pointRise().point;
  if (!said.empty()) {
    qelRiseSearch::Proposals::Point p{x, said.moved};
    for (unsigned long k = 0; k < said.moved.size(); ++k) {
      if (said.moved[k] < n && k < said.at.size()) {
        p.at[said.moved[k]] = said.at[k];
      }
    }
    proposals.points.push_back(p);
  }
  for (unsigned long i : estimationResult.notIdentified) {
    if (i < n) qelSortedIndices::add(&concerned, i);
  }
  for (unsigned long i : estimationResult.withheldFigures) {
    if (i < n) qelSortedIndices::add(&concerned, i);
  }
  // Each variable named alone, held on its bound where it lies on one, or
  // read along its own axis where no direction or bound proposes it.
  std::vector<unsigned long> proposed;
  for (const qelRiseSearch::Proposals::Direction& d : proposals.directions) {
    for (unsigned long i : d.members) qelSortedIndices::add(&proposed, i);
  }
  for (const qelRiseSearch::Proposals::Held& h : proposals.held) {
    qelSortedIndices::add(&proposed, h.variable);
  }
  for (unsigned long i : concerned) {
    if (!(lower[i] < upper[i])) continue;
    const int side = boundSide(i);
    const qelReal bound = side > 0 ? upper[i] : lower[i];
    if (side != 0 && qelActiveSetAtSolution::withinReach(x[i], bound) &&
        !std::binary_search(alongInvariance.begin(), alongInvariance.end(),
                            i)) {
      const bool known = std::any_of(
          proposals.held.begin(), proposals.held.end(),
          [i](const qelRiseSearch::Proposals::Held& h) {
            return h.variable == i;
          });
      if (!known) proposals.held.push_back({i, side});
      qelSortedIndices::add(&proposed, i);
    }
    if (std::binary_search(proposed.begin(), proposed.end(), i)) continue;
    trVector along(n, 0.0);
    along[i] = 1.0;
    proposals.directions.push_back({along, {i}});
  }
  proposals.coefficients = concerned;
  return proposals;
}

bool qelKestrum::heldAsOneOf(const qelDirectionVerdict& v,
                             const trVector& lower, const trVector& upper,
                             HeldAsOne* held) {
  held->members.clear();
  for (unsigned long i : v.variables) {
    if (i < lower.size() && i < upper.size() && lower[i] < upper[i]) {
      qelSortedIndices::add(&held->members, i);
    }
  }
  if (held->members.size() < 2) return false;
  held->by = held->members.back();
  held->reading = v.reading;
  return true;
}

std::vector<qelKestrum::HeldAsOne> qelKestrum::roundingCombinations() const {
  std::vector<HeldAsOne> combinations;
  if (problem == NULL) return combinations;
  qelError* e = NULL;
  const trVector lower = problem->getLowerBounds(e);
  const trVector upper = problem->getUpperBounds(e);
  delete e;
  const qelVarianceStep& step = problem->getVarianceStep();
  const std::vector<qelFlatReading>& readings = step.getFlatReadings();
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.reading < 0 || static_cast<unsigned long>(v.reading) >=
                             readings.size() ||
        !readings[v.reading].onlyThroughRounding()) {
      continue;
    }
    HeldAsOne held;
    if (heldAsOneOf(v, lower, upper, &held)) combinations.push_back(held);
  }
  return combinations;
}

std::vector<qelKestrum::HeldAsOne> qelKestrum::nearlyFlatCombinations()
    const {
  std::vector<HeldAsOne> combinations;
  if (problem == NULL) return combinations;
  qelError* e = NULL;
  const trVector lower = problem->getLowerBounds(e);
  const trVector upper = problem->getUpperBounds(e);
  delete e;
  const qelVarianceStep& step = problem->getVarianceStep();
  const std::vector<qelFlatReading>& readings = step.getFlatReadings();
  using Kind = qelDirectionVerdict::Kind;
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    // Read along its line, with a curvature that its values tell: a
    // combination that the data determine, if barely (one whose values stay
    // within their rounding is not determined, and each member that a rise
    // moves has no figure).
    if (v.reading < 0 ||
        static_cast<unsigned long>(v.reading) >= readings.size() ||
        (v.kind != Kind::BeyondPrecision && v.kind != Kind::Risen)) {
      continue;
    }
    const qelFlatReading& f = readings[v.reading];
    if (f.acrossReach || f.overInvariancePivot < f.direction.size() ||
        !qelCurvatureAlongDirection::tellsCurvature(f.reading, f.curvature,
                                                    f.error)) {
      continue;
    }
    HeldAsOne held;
    if (heldAsOneOf(v, lower, upper, &held)) combinations.push_back(held);
  }
  return combinations;
}

bool qelKestrum::meetConstraintsFrom(trVector* y, const trVector& lower,
                                     const trVector& upper,
                                     const trVector& units,
                                     const std::vector<unsigned long>& kept) {
  if (problem->nLinearEq() == 0 && problem->nLinearIneq() == 0 &&
      problem->nNonLinearEq() == 0) {
    return true;
  }
  qelError* err = NULL;
  qelError* evaluation = NULL;
  qelProjectedSolution projection(*y, lower, upper);
  for (unsigned long i = 0; i < problem->nLinearEq() && err == NULL; ++i) {
    const std::pair<trVector, qelReal> e = problem->getLinEquality(i, err);
    if (err == NULL) projection.addEquality(e.first, e.second);
  }
  for (unsigned long i = 0; i < problem->nLinearIneq() && err == NULL; ++i) {
    const std::pair<trVector, qelReal> e = problem->getLinInequality(i, err);
    if (err == NULL) projection.addInequality(e.first, e.second);
  }
  for (unsigned long j = 0; j < problem->nNonLinearEq() && err == NULL; ++j) {
    trFunction* h = problem->getNonLinEquality(j, err);
    if (err == NULL) {
      projection.addNonLinearEquality(qelEqualityOf(h, y->size(), &evaluation));
    }
  }
  bool met = err == NULL;
  if (met && !projection.misses().empty()) {
    // The coefficients that the start set apart move least.
    trVector moving = units;
    for (unsigned long i : kept) {
      if (i < moving.size()) moving[i] *= 1e-6;
    }
    met = projection.project(moving) && evaluation == NULL;
    if (met) *y = projection.getPoint();
  }
  delete err;
  delete evaluation;
  return met;
}

qelRiseSearch::Outcome qelKestrum::searchForRise(const trVector& x,
                                                 qelReal logLikelihood,
                                                 qelError*& err,
                                                 trVector* gradient) {
  qelRiseSearch::Model model;
  model.point = x;
  model.logLikelihood = logLikelihood;
  {
    trVector at = x;
    trVector g(x.size(), 0.0);
    qelBoolean success = qelTRUE;
    qelError* e = NULL;
    minimizedFunction->getFunctionAndGradient(&at, &g, &success, e);
    if (e == NULL && success) {
      // The minimised function's gradient, the log-likelihood's negated.
      for (qelReal& v : g) v = -v;
      model.gradient = g;
    }
    delete e;
  }
  model.lower = problem->getLowerBounds(err);
  if (err != NULL) return qelRiseSearch::Outcome();
  model.upper = problem->getUpperBounds(err);
  if (err != NULL) return qelRiseSearch::Outcome();
  const unsigned long n = x.size();
  for (unsigned long i = 0; i < n; ++i) {
    if (model.lower[i] < model.upper[i]) model.free.push_back(i);
  }
  // Each variable's unit; one without takes the largest of the others.
  const qelVariables units = problem->getVarianceStep().getUnitsAtSolution();
  qelReal largest = 0.0;
  for (qelReal u : units) {
    if (u > 0.0 && std::isfinite(u)) largest = std::max(largest, u);
  }
  model.units.assign(n, largest > 0.0 ? largest : 1.0);
  for (unsigned long i = 0; i < n && i < units.size(); ++i) {
    if (units[i] > 0.0 && std::isfinite(units[i])) model.units[i] = units[i];
  }
  // Higher beyond the rounding of the two evaluations; an end beside the
  // point, beyond what its gradient promises of a step to the maximum that
  // it leads to too: a maximum is judged within that tolerance already.
  const qelReal measure = std::max(0.0, estimationResult.optimalityMeasure);
  model.rounding = 0.0;
  // Within the optimality tolerance, a point is judged a maximum: its
  // own steps may gain what a gradient of that size per standard error
  // promises.
  const qelReal tolerated = std::max(measure, qelOptimalityTolerance);
  model.promised = 0.5 * tolerated * tolerated;
  // The rounding of the values at another point, from the terms that the
  // Hessian at this one gives its coefficients' moves.
  const qelMyMatrix* hessian =
      problem->getVarianceStep().getHessianAtSolution();
  // The values of a sum over the sample carry some hundreds of its last
  // places where its terms are logarithms of sums (a mixture's classes),
  // and more where the coefficients make its terms large.
  // The spread of the values under a jitter of the last places of the
  // point, measured there: the terms' own rounding, which cancels out of
  // the sum where the utilities are large beside their differences (a
  // column shifted by 1e6 in every alternative).
  qelReal spread = 0.0;
  {
    const qelCurvatureAlongDirection::Value value =
        [this](trVector& y, qelReal* f, qelError*& e) {
          qelBoolean success = qelTRUE;
          *f = minimizedFunction->getFunction(&y, &success, e);
          return success && e == NULL;
        };
    qelError* e = NULL;
    spread = std::max(0.0, qelCurvatureAlongDirection::roundingAt(
                               value, x, -logLikelihood, model.lower,
                               model.upper, e));
    delete e;
  }
  model.roundingAt = [hessian, spread](const trVector& y, qelReal ll) {
    const qelReal sums =
        std::max(sumsRounding * std::max(1.0, std::fabs(ll)), spread);
    if (hessian == nullptr) return sums;
    return std::max(sums, qelHeldBoundsSearch::valueRounding(-ll, y, *hessian));
  };
  // The variables along which the log-likelihood keeps rising: its
  // maximum is not attained there, which no search judges.
  for (const qelDirectionVerdict& v :
       problem->getVarianceStep().getDirectionVerdicts()) {
    if (v.kind != qelDirectionVerdict::Kind::Unattained) continue;
    for (unsigned long i : v.variables) {
      if (std::find(model.kept.begin(), model.kept.end(), i) ==
          model.kept.end()) {
        model.kept.push_back(i);
      }
    }
  }
  // A combination that the data determine only through their rounding is
  // held as one: its holding member keeps its value in every restart, so
  // that no restart climbs along it.
  for (const HeldAsOne& c : roundingCombinations()) {
    if (std::find(model.kept.begin(), model.kept.end(), c.by) ==
        model.kept.end()) {
      model.kept.push_back(c.by);
    }
  }
  std::sort(model.kept.begin(), model.kept.end());
  model.rounding = model.roundingAt(x, logLikelihood);
  // CFSQP's restarts (a model with nonlinear constraints or inequalities)
  // end within its own tolerances of their maximum, short of the values'
  // rounding.
  if (problem->nNonLinearEq() != 0 || problem->nNonLinearIneq() != 0 ||
      problem->nLinearIneq() != 0) {
    model.precision = cfsqpPrecision * std::max(1.0, std::fabs(logLikelihood));
  }
  model.meet = [this, &model](trVector* y,
                              const std::vector<unsigned long>& kept) {
    return meetConstraintsFrom(y, model.lower, model.upper, model.units, kept);
  };
  model.value = [this](const trVector& y, qelReal* ll) {
    trVector at = y;
    qelError* e = NULL;
    qelBoolean success = qelTRUE;
    const qelMessageSilence silence;
    const qelReal f = minimizedFunction->getFunction(&at, &success, e);
    const bool ok = e == NULL && success && std::isfinite(f);
    delete e;
    if (ok) *ll = -f;
    return ok;
  };
  model.optimise = [this, &model](const trVector& from,
                                  const std::vector<unsigned long>& held,
                                  qelRiseSearch::Reading reading,
                                  qelReal above, trVector* end,
                                  qelReal* value, qelString* how) {
    return restartFrom(from, held, reading, above, model, end, value, how);
  };
  qelRiseSearch::Proposals proposals =
      riseProposals(x, model.lower, model.upper);
  // The points that readings named keep the kept ones at their values too.
  for (qelRiseSearch::Proposals::Point& p : proposals.points) {
    for (unsigned long i : model.kept) {
      if (i < p.at.size()) p.at[i] = x[i];
    }
    qelSortedIndices::remove(&p.moved, model.kept);
  }
  if (gradient != nullptr) *gradient = model.gradient;
  const RestartSettings settings;
  const KeptMultipliers multipliers(problem);
  return qelRiseSearch::search(model, proposals);
}

bool qelKestrum::restartFrom(const trVector& from,
                             const std::vector<unsigned long>& held,
                             qelRiseSearch::Reading reading, qelReal above,
                             const qelRiseSearch::Model& model, trVector* end,
                             qelReal* logLikelihood, qelString* how) {
  // The restarts' own words are not the run's.
  const qelMessageSilence silence;
  if (problem->nNonLinearEq() == 0 && problem->nNonLinearIneq() == 0 &&
      problem->nLinearIneq() == 0) {
    return restartBySteps(from, held, reading, above, model, end,
                          logLikelihood, how);
  }
  return restartByCfsqp(from, held, model, end, logLikelihood, how);
}

bool qelKestrum::restartBySteps(const trVector& from,
                                const std::vector<unsigned long>& held,
                                qelRiseSearch::Reading reading,
                                qelReal above,
                                const qelRiseSearch::Model& model,
                                trVector* end, qelReal* logLikelihood,
                                qelString* how) {
  // The box and linear equalities alone: quasi-Newton steps from the
  // point's own curvature, which go back to it in a few steps from a
  // start beside it.
  qelRestartSteps::Problem steps;
  steps.lower = model.lower;
  steps.upper = model.upper;
  for (unsigned long i : model.free) {
    if (std::find(held.begin(), held.end(), i) == held.end()) {
      steps.free.push_back(i);
    }
  }
  steps.units = model.units;
  qelError* e = NULL;
  for (unsigned long i = 0; i < problem->nLinearEq() && e == NULL; ++i) {
    steps.equalities.push_back(problem->getLinEquality(i, e));
  }
  delete e;
  // From the point itself, its value and gradient are known already.
  if (from == model.point && model.gradient.size() == from.size()) {
    steps.startValue = -model.logLikelihood;
    steps.startGradient = model.gradient;
    for (qelReal& v : steps.startGradient) v = -v;
  }
  const qelMyMatrix* h = problem->getVarianceStep().getHessianAtSolution();
  if (h != nullptr) steps.curvature = *h;
  steps.evaluate = [this](const trVector& y, qelReal* f, trVector* g) {
    trVector at = y;
    qelError* err = NULL;
    qelBoolean success = qelTRUE;
    if (g == nullptr) {
      *f = minimizedFunction->getFunction(&at, &success, err);
    } else {
      g->assign(at.size(), 0.0);
      *f = minimizedFunction->getFunctionAndGradient(&at, g, &success, err);
    }
    const bool ok = err == NULL && success;
    delete err;
    return ok;
  };
  // The BHHH matrix that each pass keeps, where the objective keeps one.
  steps.curvatureThere = [this](std::vector<qelReal>* c) {
    if (!minimizedFunction->isCheapHessianKept()) return false;
    qelError* err = NULL;
    qelBoolean success = qelTRUE;
    const unsigned long n = dimension;
    trHessian bhhh(n);
    trVector at;
    const bool got =
        minimizedFunction->getCheapHessian(&at, bhhh, &success, err) != NULL &&
        err == NULL && success;
    if (got) {
      c->assign(n * n, 0.0);
      for (unsigned long i = 0; i < n && err == NULL; ++i) {
        for (unsigned long j = 0; j < n && err == NULL; ++j) {
          (*c)[i * n + j] = bhhh.getElement(i, j, err);
        }
      }
    }
    const bool ok = got && err == NULL;
    delete err;
    return ok;
  };
  qelRestartSteps::Limits limits;
  limits.iterations = restartSteps;
  using Reading = qelRiseSearch::Reading;
  if (reading != Reading::Explore) {
    // A fall from a held bound, or the point's own steps, are read to the
    // values' own rounding: the held model's maximum, however flat its way
    // there.
    limits.iterations = 3 * restartSteps;
    limits.gradientTolerance = heldGradientTolerance;
  }
  limits.gainTolerance = model.rounding;
  // The point's own steps go to its maximum; the others end once they
  // cannot rise above the point by more than a part in a billion.
  if (reading != Reading::Polish) limits.near = model.point;
  // A reading to be told is read to where it ends, not to where it passes
  // beside the point.
  limits.endBeside = reading == Reading::Explore;
  limits.nearValue = -above - model.rounding;
  // A start explored ends once it cannot rise above the point by a part in
  // a billion; a reading to be told, once it cannot rise above it at all.
  limits.stopMargin =
      reading == Reading::Explore
          ? std::max(model.rounding, restartMargin * std::fabs(above))
          : 0.0;
  qelRestartSteps::Result r = qelRestartSteps::run(steps, from, limits);
  // An explored start that converges level with the point, within the
  // margin its steps stopped by, is read on to the values' rounding: a rise
  // of that size is the point's verdict, which the tolerance of a start
  // explored would leave untold.
  if (reading == Reading::Explore && r.how == qelRestartSteps::How::Converged &&
      r.point.size() == from.size() && std::isfinite(r.value) &&
      -r.value >= above - limits.stopMargin) {
    qelRestartSteps::Limits tell = limits;
    tell.iterations = 3 * restartSteps;
    tell.gradientTolerance = heldGradientTolerance;
    tell.endBeside = false;
    tell.stopMargin = 0.0;
    steps.startValue = r.value;
    steps.startGradient.clear();
    const unsigned long before = r.iterations;
    const qelRestartSteps::Result on =
        qelRestartSteps::run(steps, r.point, tell);
    if (on.point.size() == from.size() && std::isfinite(on.value) &&
        on.value <= r.value) {
      r = on;
      r.iterations += before;
    }
  }
  std::ostringstream words;
  words << "after " << r.iterations << (r.iterations == 1 ? " step" : " steps");
  switch (r.how) {
    case qelRestartSteps::How::Converged:
      words << ", converged";
      break;
    case qelRestartSteps::How::Returned:
      words << ", back beside the point";
      break;
    case qelRestartSteps::How::Short:
      words << ", short of the point";
      break;
    case qelRestartSteps::How::Limit:
      words << ", at the limit of steps";
      break;
    case qelRestartSteps::How::Failed:
      words << ", failed";
      break;
  }
  *how = words.str();
  // The steps keep the box and the equalities, and never go down.
  if (r.point.size() != from.size() || !std::isfinite(r.value)) return false;
  *end = r.point;
  *logLikelihood = -r.value;
  return true;
}

bool qelKestrum::restartByCfsqp(const trVector& from,
                                const std::vector<unsigned long>& held,
                                const qelRiseSearch::Model& model,
                                trVector* end, qelReal* logLikelihood,
                                qelString* how) {
  qelReal startValue = 0.0;
  const bool startKnown = model.value && model.value(from, &startValue);
  qelNonLinearProblem* target =
      scaledProblem != nullptr
          ? static_cast<qelNonLinearProblem*>(scaledProblem.get())
          : problem;
  // The variables held keep their values: their box is that point while
  // the solver runs.
  std::vector<std::pair<qelReal, qelReal> > box;
  qelError* e = NULL;
  for (unsigned long i : held) {
    box.push_back({bounds->getLower(i, e), bounds->getUpper(i, e)});
    bounds->setBounds(i, from[i], from[i], e);
  }
  trVector reached;
  {
    qelCfsqp solver(target);
    solver.defineStartingPoint(scaledProblem != nullptr
                                   ? scaledProblem->scaled(from)
                                   : from);
    solver.run(e);
    // A failure code gives the point that the solver reached.
    const bool gave = e == NULL || solver.failedAtItsPoint();
    delete e;
    e = NULL;
    if (gave) {
      const trVector y = solver.getSolution(e);
      if (e == NULL && y.size() == from.size()) {
        reached = scaledProblem != nullptr ? scaledProblem->unscaled(y) : y;
      }
      delete e;
      e = NULL;
    }
  }
  for (unsigned long k = 0; k < held.size(); ++k) {
    bounds->setBounds(held[k], box[k].first, box[k].second, e);
  }
  delete e;
  *how = "by CFSQP";
  // Its end taken onto the box and the constraints, or the start where
  // that is the higher.
  qelReal reachedValue = 0.0;
  bool reachedKnown = false;
  if (!reached.empty()) {
    for (unsigned long i : model.free) {
      reached[i] = std::min(std::max(reached[i], model.lower[i]),
                            model.upper[i]);
    }
    for (unsigned long i : held) reached[i] = from[i];
    reachedKnown = meetConstraintsFrom(&reached, model.lower, model.upper,
                                       model.units, held) &&
                   model.value(reached, &reachedValue);
  }
  if (reachedKnown && (!startKnown || reachedValue >= startValue)) {
    *end = reached;
    *logLikelihood = reachedValue;
    return true;
  }
  if (!startKnown) return false;
  *end = from;
  *logLikelihood = startValue;
  return true;
}

void qelKestrum::sayRiseSearch(const qelRiseSearch::Outcome& outcome,
                               qelReal logLikelihood) {
  qelModelSpec* spec = qelModelSpec::the();
  const long decimals = qelParameters::the()->getgevDecimalDigitsStats();
  const auto fixed = [decimals](qelReal v) {
    return qelFormatRealNumbers().format(
        0, 0, static_cast<unsigned short>(std::max(0L, decimals) + 3), v);
  };
  if (outcome.polished.reached) {
    std::ostringstream str;
    str << "The search's restart from the point itself ends at a "
           "log-likelihood of "
        << fixed(outcome.polished.logLikelihood) << " "
        << outcome.polished.how;
    DETAILED_MESSAGE(str.str());
  }
  if (outcome.heldMaximum.reached) {
    std::ostringstream str;
    str << "The maximum of the model with the bounds that fall held has a "
           "log-likelihood of "
        << fixed(outcome.heldMaximum.logLikelihood) << " "
        << outcome.heldMaximum.how;
    DETAILED_MESSAGE(str.str());
  }
  for (unsigned long k = 0; k < outcome.starts.size(); ++k) {
    const qelRiseSearch::Start& s = outcome.starts[k];
    std::vector<qelString> names;
    for (unsigned long i : s.moved) {
      names.push_back(spec->getEstimatedParameterName(i));
    }
    std::ostringstream str;
    str << "Restart " << k + 1 << " of the search (" << s.how;
    if (!names.empty()) str << ": " << joinNames(names);
    str << ")";
    const qelRiseSearch::End& e = outcome.ends[k];
    if (e.reached) {
      str << " ends at a log-likelihood of " << fixed(e.logLikelihood);
      if (!e.how.empty()) str << " " << e.how;
    } else {
      str << " gives no end";
    }
    DETAILED_MESSAGE(str.str());
  }
  for (const qelRiseSearch::Outcome::Fall& f : outcome.falls) {
    if (!f.read) continue;
    std::ostringstream fall;
    if (f.falls && f.logLikelihood == logLikelihood) {
      fall << spec->getEstimatedParameterName(f.variable)
           << ": the log-likelihood falls into the box from its bound at "
              "its slope there: its bound holds";
      DETAILED_MESSAGE(fall.str());
      continue;
    }
    fall << spec->getEstimatedParameterName(f.variable)
         << " kept a few units into the box";
    if (f.unseen) {
      fall << " (its move alone leaves every value as it was), the later "
              "ones held moved beside it";
    }
    fall << ", the others re-estimated: a log-likelihood of "
         << fixed(f.logLikelihood)
         << (f.falls ? ", below the point's: its bound holds"
                     : ", within the rounding of the point's: the point does "
                       "not see it there");
    DETAILED_MESSAGE(fall.str());
  }
  std::ostringstream str;
  str << "A search from the point (" << fixed(logLikelihood)
      << "), restarted from " << outcome.starts.size()
      << (outcome.starts.size() == 1 ? " point" : " points")
      << " around it, ";
  if (outcome.risen) {
    str << "ends " << outcome.rise << " higher at best, at "
        << fixed(logLikelihood + outcome.rise);
  } else {
    str << "ends nowhere higher beyond the rounding of the log-likelihood";
  }
  GENERAL_MESSAGE(str.str());
}
