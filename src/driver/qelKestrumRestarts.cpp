// The restarts of the search from the measured point (qelRiseSearch's
// Model::optimise, set by searchForRise in qelKestrumRiseSearch.cpp): the
// optimiser restarted from a start with some variables kept at their
// values, the quasi-Newton steps of qelRestartSteps for a model whose only
// constraints are its box and linear equalities, CFSQP for any other,
// each run to its own end, and a start taken onto the constraints
// (meetConstraintsFrom, in qelKestrumRiseSearch.cpp).

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelCfsqp.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelMessageSilence.h"
#include "qelMinimizedFunction.h"
#include "qelParameters.h"
#include "qelRestartSteps.h"
#include "qelRiseSearch.h"
#include "qelScaledProblem.h"
#include "qelVarianceStep.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trHessian.h"

namespace {

// The gradient per unit at which a restart's steps have converged: their
// end then lies within far less than the values' rounding of the maximum
// that they lead to.
constexpr qelReal restartGradientTolerance = 1e-7;

}  // namespace

bool qelKestrum::restartFrom(const trVector& from,
                             const std::vector<unsigned long>& held,
                             const qelRiseSearch::Model& model, trVector* end,
                             qelReal* logLikelihood, qelString* how) {
  // The restarts' own words are not the run's.
  const qelMessageSilence silence;
  if (problem->nNonLinearEq() == 0 && problem->nNonLinearIneq() == 0 &&
      problem->nLinearIneq() == 0) {
    return restartBySteps(from, held, model, end, logLikelihood, how);
  }
  return restartByCfsqp(from, held, model, end, logLikelihood, how);
}

bool qelKestrum::restartBySteps(const trVector& from,
                                const std::vector<unsigned long>& held,
                                const qelRiseSearch::Model& model,
                                trVector* end, qelReal* logLikelihood,
                                qelString* how) {
  // The box and linear equalities alone: quasi-Newton steps from the
  // point's own curvature, which go back to it in a few steps from a
  // start beside it, each restart to its own end.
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
  // The steps' probes: a value, or a value and its gradient, in a pass
  // that sums no matrix and leaves what the function keeps of its last
  // evaluations.
  steps.evaluate = [this](const trVector& y, qelReal* f, trVector* g) {
    trVector at = y;
    qelError* err = NULL;
    qelBoolean success = qelTRUE;
    if (g != nullptr) g->assign(at.size(), 0.0);
    *f = minimizedFunction->getProbe(&at, g, &success, err);
    const bool ok = err == NULL && success;
    delete err;
    return ok;
  };
  // The pass that sums the BHHH matrix with the gradient, where the
  // objective keeps one, for the steps that take it.
  if (minimizedFunction->isCheapHessianKept()) {
    steps.evaluateWithCurvature = [this](const trVector& y, qelReal* f,
                                         trVector* g,
                                         std::vector<qelReal>* c) {
      trVector at = y;
      qelError* err = NULL;
      qelBoolean success = qelTRUE;
      g->assign(at.size(), 0.0);
      *f = minimizedFunction->getFunctionAndGradient(&at, g, &success, err);
      const unsigned long n = at.size();
      trHessian bhhh(n);
      trVector kept;
      bool ok = err == NULL && success &&
                minimizedFunction->getCheapHessian(&kept, bhhh, &success,
                                                   err) != NULL &&
                err == NULL && success;
      if (ok) {
        c->assign(n * n, 0.0);
        for (unsigned long i = 0; i < n && err == NULL; ++i) {
          for (unsigned long j = 0; j < n && err == NULL; ++j) {
            (*c)[i * n + j] = bhhh.getElement(i, j, err);
          }
        }
        ok = err == NULL;
      }
      delete err;
      return ok;
    };
  }
  qelRestartSteps::Limits limits;
  limits.iterations = restartIterations;
  limits.gradientTolerance = restartGradientTolerance;
  limits.gainTolerance = 0.1 * model.rounding;
  limits.stallTolerance = model.rounding;
  const qelRestartSteps::Result r = qelRestartSteps::run(steps, from, limits);
  std::ostringstream words;
  words << "after " << r.iterations << (r.iterations == 1 ? " step" : " steps");
  switch (r.how) {
    case qelRestartSteps::How::Converged:
      words << ", converged";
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

