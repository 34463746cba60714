// The run driver's search from the point that the variance step measured
// (qelRiseSearch): whether it runs (the point is no strict maximum), what
// the step's readings and the model's products propose, the model it
// searches (box, equalities, units, the rounding of the values), with
// the optimiser's restarts of qelKestrumRestarts.cpp, and the lines that
// say what the search found. Its
// verdict is made in qelKestrumSearchedVerdict.cpp; called by
// decideBySearch there.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "qelActiveSetAtSolution.h"
#include "qelArithNode.h"
#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelEqualityFunction.h"
#include "qelFormatRealNumbers.h"
#include "qelHeldBoundsSearch.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelMessageSilence.h"
#include "qelModelSpec.h"
#include "qelNearlyFlatMessages.h"
#include "qelOptimalityTolerances.h"
#include "qelParameters.h"
#include "qelPointRead.h"
#include "qelProbaModel.h"
#include "qelProjectedSolution.h"
#include "qelRiseSearch.h"
#include "qelSortedIndices.h"
#include "qelStringUtils.h"
#include "qelVarianceStep.h"
#include "trBounds.h"
#include "trFunction.h"

namespace {

// How closely CFSQP's restarts know their ends, a part of the
// log-likelihood.
constexpr qelReal cfsqpPrecision = 1e-8;
// The rounding of a sum over the sample of logarithms, a part of it: the
// floor of the rounding of the log-likelihood (roundingOfValues).
constexpr qelReal sumsRounding = 1e-13;

// The settings of the search's restarts, put back when it ends: no
// printing of the solver's iterations, and at most a restart's iterations.
class RestartSettings {
 public:
  explicit RestartSettings(long iterations) {
    qelParameters* p = qelParameters::the();
    print = p->getcfsqpIprint();
    limit = p->getcfsqpMaxIter();
    p->setcfsqpIprint(0);
    p->setcfsqpMaxIter(std::min(limit, iterations));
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

// The record of the exponentials that the estimation met, put back when
// the search has run: its restarts evaluate the log-likelihood far from
// the estimation's path (points drawn across the box), and the run's
// statistics are the estimation's.
class KeptExpRecord {
 public:
  explicit KeptExpRecord(qelProbaModel* m)
      : model(m),
        record(m != nullptr ? m->getExpRecord() : qelProbaModel::ExpRecord()) {}
  ~KeptExpRecord() {
    if (model != nullptr) model->setExpRecord(record);
  }
  KeptExpRecord(const KeptExpRecord&) = delete;
  KeptExpRecord& operator=(const KeptExpRecord&) = delete;

 private:
  qelProbaModel* model;
  qelProbaModel::ExpRecord record;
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


// The estimated coefficients that the sub-tree of `node` reads, in
// increasing order (`index` maps a name to its place in the estimation
// vector).
std::vector<unsigned long> coefficientsIn(
    const qelArithNode* node,
    const std::map<qelString, unsigned long>& index) {
  std::vector<unsigned long> found;
  if (node == NULL) return found;
  std::vector<qelString> names;
  qelError* err = NULL;
  node->getLiterals(&names, NULL, qelTRUE, err);
  delete err;
  for (const qelString& name : names) {
    const auto at = index.find(name);
    if (at != index.end()) qelSortedIndices::add(&found, at->second);
  }
  return found;
}

// The groups of coefficients below `node` whose signs the search mirrors:
// a product or quotient of two or more operands that read coefficients,
// an exponential of coefficients and a power whose exponent reads them
// (its base's coefficients with it), each group all the coefficients of
// that node, outermost first.
void mirroredGroupsIn(const qelArithNode* node,
                      const std::map<qelString, unsigned long>& index,
                      std::vector<std::vector<unsigned long> >* groups) {
  if (node == NULL) return;
  const qelArithNode::qelOperatorType type = node->getOperatorType();
  if (type == qelArithNode::BINARY_OP || type == qelArithNode::UNARY_OP) {
    const qelString op = node->getOperatorName();
    bool group = false;
    if (op == "*" || op == "/") {
      unsigned long reading = 0;
      for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
        if (!coefficientsIn(node->getOperand(k), index).empty()) ++reading;
      }
      group = reading >= 2;
    } else if (op == "exp") {
      group = true;
    } else if (op == "^") {
      group = node->getNbrOperands() == 2 &&
              !coefficientsIn(node->getOperand(1), index).empty();
    }
    if (group) {
      const std::vector<unsigned long> g = coefficientsIn(node, index);
      if (!g.empty() &&
          std::find(groups->begin(), groups->end(), g) == groups->end()) {
        groups->push_back(g);
      }
    }
  }
  for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
    mirroredGroupsIn(node->getOperand(k), index, groups);
  }
}

// The groups of the generalized utilities (mirroredGroupsIn), over the
// estimated coefficients.
std::vector<std::vector<unsigned long> > mirroredGroups() {
  std::vector<std::vector<unsigned long> > groups;
  qelModelSpec* spec = qelModelSpec::the();
  std::map<qelString, unsigned long> index;
  for (unsigned long k = 0; k < spec->getNbrNonFixedParameters(); ++k) {
    index[spec->getEstimatedParameterName(k)] = k;
  }
  for (unsigned long a = 0; a < spec->getNbrAlternatives(); ++a) {
    qelError* err = NULL;
    const unsigned long id = spec->getAltId(a, err);
    const qelArithNode* expr =
        err == NULL ? spec->getNonLinearUtilExpr(id, err) : NULL;
    delete err;
    mirroredGroupsIn(expr, index, &groups);
  }
  return groups;
}

}  // namespace

bool qelKestrum::curvesDownwardAtPoint(bool* alongInvariance) const {
  const qelEstimationResult& r = estimationResult;
  if (alongInvariance != nullptr) *alongInvariance = false;
  if (r.isNotMaximum || !r.notMaximumAlong.empty()) return false;
  // Every direction determined by the data, or an exact invariance of the
  // items' scores (every observation's probability the same along it,
  // whatever the point): nothing higher lies along it. A variable along
  // which the log-likelihood keeps rising is kept where it is by every
  // restart: no search judges it.
  std::vector<unsigned long> invariant;
  for (const qelDirectionVerdict& v :
       problem->getVarianceStep().getDirectionVerdicts()) {
    if (v.kind == qelDirectionVerdict::Kind::Determined) continue;
    if (v.kind != qelDirectionVerdict::Kind::Invariant &&
        v.kind != qelDirectionVerdict::Kind::Unattained) {
      return false;
    }
    for (unsigned long i : v.variables) qelSortedIndices::add(&invariant, i);
  }
  const auto within = [&invariant](const std::vector<unsigned long>& list) {
    return std::all_of(list.begin(), list.end(), [&invariant](unsigned long i) {
      return qelSortedIndices::contains(invariant, i);
    });
  };
  if (alongInvariance != nullptr) *alongInvariance = !invariant.empty();
  // A figure that only the BHHH matrix withholds (its rank short of the
  // free directions) says nothing of the log-likelihood's curvature: the
  // point is judged as under the Hessian, one verdict under both.
  std::vector<unsigned long> bhhhOnly =
      problem->getVarianceStep().getBhhhWithheld();
  std::sort(bhhhOnly.begin(), bhhhOnly.end());
  std::vector<unsigned long> withheld = r.withheldFigures;
  qelSortedIndices::remove(&withheld, bhhhOnly);
  return within(r.notIdentified) && within(withheld);
}

bool qelKestrum::heldBoundsPush() const {
  const qelEstimationResult& r = estimationResult;
  if (r.heldAtBounds.empty()) return true;
  // An inequality's activity is the optimiser's to tell: the search reads
  // such a point.
  if (problem->nLinearIneq() != 0 || problem->nNonLinearIneq() != 0) {
    return false;
  }
  const qelVarianceStep& step = problem->getVarianceStep();
  trVector x = step.getPointAtSolution();
  const qelVariables units = step.getUnitsAtSolution();
  const unsigned long n = x.size();
  if (units.size() != n) return false;
  // The gradient of the point's last evaluation, which the step took.
  trVector g(n, 0.0);
  qelBoolean success = qelTRUE;
  qelError* err = NULL;
  minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  bool read = err == NULL && success;
  // In any other model a bound holds the point firmly where the gradient
  // pushes against it by more than the optimality tolerance per standard
  // error, within which the point is judged a maximum. One held by the
  // values alone, or pushed more weakly (an alpha held at its bound 1 by
  // 0.078 per standard error, a class's mass point at its bound by 0.083),
  // may hold a point from which a move rises, or a local maximum beside a
  // higher one at the other end of its box, which the search reads. The
  // selection's push tolerance, in units shrunk by its ratio to the
  // optimality tolerance (which leaves every normal as it was), tells that
  // push.
  qelVariables shrunk = units;
  for (qelReal& u : shrunk) {
    u *= qelActivePushTolerance / qelOptimalityTolerance;
  }
  qelActiveSetAtSolution selection(g, shrunk);
  for (unsigned long i = 0; read && i < problem->nLinearEq(); ++i) {
    const std::pair<trVector, qelReal> e = problem->getLinEquality(i, err);
    read = err == NULL;
    if (read) selection.addEquality(e.first);
  }
  for (unsigned long j = 0; read && j < problem->nNonLinearEq(); ++j) {
    trFunction* h = problem->getNonLinEquality(j, err);
    trVector a(n, 0.0);
    read = err == NULL && h != NULL &&
           h->getGradient(&x, &a, &success, err) != NULL && err == NULL &&
           success;
    if (read) selection.addEquality(a);
  }
  const trVector lower = read ? problem->getLowerBounds(err) : trVector();
  const trVector upper = read ? problem->getUpperBounds(err) : trVector();
  read = read && err == NULL && lower.size() == n && upper.size() == n;
  delete err;
  if (!read) return false;
  for (unsigned long i = 0; i < n; ++i) {
    selection.addBounds(i, x[i], lower[i], upper[i]);
  }
  selection.decide();
  // Each held bound pushed against by the gradient beyond the push
  // tolerance, on the side that holds it.
  for (unsigned long i : r.heldAtBounds) {
    if (i >= n) return false;
    const int side = std::fabs(x[i] - upper[i]) < std::fabs(x[i] - lower[i])
                         ? 1
                         : -1;
    if (selection.getHeldSide(i) != side) return false;
  }
  return true;
}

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
  // A strict maximum takes no search: every free direction curving
  // downward, the bounds that the point holds each held by its push; or,
  // with nothing held, the only flat directions exact invariances. A bound
  // held beside an invariance is no strict maximum: its push is read at
  // one point of the invariance, and may change sign along it.
  // Nor is a bound held on a coefficient that the model's expressions
  // multiply by another or raise in an exponential or a power: the point
  // with its signs mirrored (B exp(G t) held at B = 10 against B < 0) may
  // hold a higher maximum that no slope at the point tells of.
  bool alongInvariance = false;
  if (!curvesDownwardAtPoint(&alongInvariance)) return true;
  if (r.heldAtBounds.empty()) return false;
  if (qelModelSpec::the()->isSimpleMnlModel()) return false;
  for (const std::vector<unsigned long>& g : mirroredGroups()) {
    for (unsigned long i : r.heldAtBounds) {
      if (qelSortedIndices::contains(g, i)) return true;
    }
  }
  return alongInvariance || !heldBoundsPush();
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
  // An own coefficient of a class that the step holds empty, which the
  // step calls not identified, lies on no bound that holds it: the class's
  // probability at 0 is what holds, and no move of its mass point is seen.
  const qelLatentClasses& classes = step.getLatentClasses();
  const auto ofEmptyClass = [&](unsigned long i) {
    if (!std::binary_search(estimationResult.notIdentified.begin(),
                            estimationResult.notIdentified.end(), i)) {
      return false;
    }
    for (unsigned long p : step.getHeldAtBounds()) {
      if (p < n && classes.isProbability(p) && x[p] == lower[p]) {
        const std::vector<unsigned long> own = classes.ownOf(p);
        if (std::binary_search(own.begin(), own.end(), i)) return true;
      }
    }
    return false;
  };
  for (unsigned long i : concerned) {
    if (!(lower[i] < upper[i])) continue;
    const int side = ofEmptyClass(i) ? 0 : boundSide(i);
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
  proposals.mirrored = mirroredGroups();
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

std::vector<qelKestrum::HeldAsOne> qelKestrum::combinationsReadAs(
    const std::function<bool(const qelDirectionVerdict&,
                             const qelFlatReading&)>& kind) const {
  std::vector<HeldAsOne> combinations;
  if (problem == NULL) return combinations;
  qelError* e = NULL;
  const trVector lower = problem->getLowerBounds(e);
  const trVector upper = problem->getUpperBounds(e);
  delete e;
  const qelVarianceStep& step = problem->getVarianceStep();
  const std::vector<qelFlatReading>& readings = step.getFlatReadings();
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.reading < 0 ||
        static_cast<unsigned long>(v.reading) >= readings.size() ||
        !kind(v, readings[v.reading])) {
      continue;
    }
    HeldAsOne held;
    if (heldAsOneOf(v, lower, upper, &held)) combinations.push_back(held);
  }
  return combinations;
}

std::vector<qelKestrum::HeldAsOne> qelKestrum::roundingCombinations() const {
  return combinationsReadAs(
      [](const qelDirectionVerdict&, const qelFlatReading& f) {
        return f.onlyThroughRounding();
      });
}

std::vector<qelKestrum::HeldAsOne> qelKestrum::nearlyFlatCombinations()
    const {
  using Kind = qelDirectionVerdict::Kind;
  // Read along its line, with a curvature that its values tell: a
  // combination that the data determine, if barely (one whose values stay
  // within their rounding is not determined, and each member that a rise
  // moves has no figure).
  return combinationsReadAs(
      [](const qelDirectionVerdict& v, const qelFlatReading& f) {
        return (v.kind == Kind::BeyondPrecision || v.kind == Kind::Risen) &&
               !f.acrossReach &&
               f.overInvariancePivot >= f.direction.size() &&
               qelCurvatureAlongDirection::tellsCurvature(f.reading,
                                                          f.curvature, f.error);
      });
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
  // The estimation's record of the exponentials, whatever the search
  // evaluates.
  const KeptExpRecord kept(probaModel);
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
  // Within the optimality tolerance, a point is judged a maximum: its
  // own steps may gain what a gradient of that size per standard error
  // promises.
  const qelReal measure = std::max(0.0, estimationResult.optimalityMeasure);
  const qelReal tolerated = std::max(measure, qelOptimalityTolerance);
  model.promised = 0.5 * tolerated * tolerated;
  // Every move from the point falls but off a held bound, which the search
  // reads: no direction undetermined, not even an invariance, along which
  // a held bound's push may change.
  bool alongInvariance = false;
  model.curvesDownward =
      curvesDownwardAtPoint(&alongInvariance) && !alongInvariance;
  // The rounding of the log-likelihood's values at a point y of value ll,
  // which qelRiseSearch::higher reads wherever one value is compared with
  // another: the largest of a part in 1e13 of |ll| (a sum over the sample
  // of logarithms carries some hundreds of its last places where its terms
  // are logarithms of sums, a mixture's classes), the spread of the values
  // under a jitter of the last places of the point, measured there (the
  // terms' own rounding, which cancels out of the sum where the utilities
  // are large beside their differences, a column shifted by 1e6 in every
  // alternative), and 4 eps of the terms that the Hessian at the point
  // gives the coefficients' moves to y (a coefficient of 5e8 along a flat
  // line carries 1e-4).
  const qelMyMatrix* hessian =
      problem->getVarianceStep().getHessianAtSolution();
  qelReal spread = 0.0;
  {
    const qelCurvatureAlongDirection::Value value =
        [this](trVector& y, qelReal* f, qelError*& e) {
          qelBoolean success = qelTRUE;
          *f = minimizedFunction->getProbe(&y, nullptr, &success, e);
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
    const qelReal f = minimizedFunction->getProbe(&at, nullptr, &success, e);
    const bool ok = e == NULL && success && std::isfinite(f);
    delete e;
    if (ok) *ll = -f;
    return ok;
  };
  model.optimise = [this, &model](const trVector& from,
                                  const std::vector<unsigned long>& held,
                                  trVector* end, qelReal* value,
                                  qelString* how) {
    return restartFrom(from, held, model, end, value, how);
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
  const RestartSettings settings(restartIterations);
  const KeptMultipliers multipliers(problem);
  return qelRiseSearch::search(model, proposals);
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
  // The highest end in full, every estimated coefficient with the digits
  // that give it back: the point that a start from it takes.
  if (outcome.risen && outcome.best >= 0) {
    const trVector& end = outcome.ends[outcome.best].point;
    std::ostringstream str;
    str << "The search's highest end (restart " << outcome.best + 1 << "):";
    for (unsigned long i = 0; i < end.size(); ++i) {
      str << (i == 0 ? " " : ", ") << spec->getEstimatedParameterName(i)
          << " = " << textGivingBack(end[i]);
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
  // The point's log-likelihood and the end's with the digits that tell
  // them apart; alone, with the reports' digits.
  std::pair<qelString, qelString> apart = {fixed(logLikelihood), qelString()};
  if (outcome.risen) {
    apart = writtenApart(logLikelihood, logLikelihood + outcome.rise);
  } else if (outcome.polishedHigher) {
    apart = writtenApart(logLikelihood, outcome.polished.logLikelihood);
  }
  std::ostringstream str;
  str << "A search from the point (" << apart.first << "), restarted from "
      << outcome.starts.size()
      << (outcome.starts.size() == 1 ? " point" : " points")
      << " around it, ";
  if (outcome.risen) {
    str << "ends " << outcome.rise << " higher at best, at " << apart.second;
    if (outcome.localMaximum) {
      str << ", another maximum: every move from the point lowers the "
             "log-likelihood";
    }
  } else {
    str << "ends nowhere higher beyond the rounding of the log-likelihood";
    if (outcome.polishedHigher) {
      str << " than its restart from the point itself, "
          << outcome.polished.logLikelihood - logLikelihood << " higher at "
          << apart.second;
    }
  }
  GENERAL_MESSAGE(str.str());
}
