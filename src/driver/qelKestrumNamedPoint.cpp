// The point that the search's rise names (qelKestrum::namedPointOf): the
// coefficients whose values at the search's best end differ from the
// point's beyond their rounding, and those that the equalities need for
// the point as written to meet them; each written with the digits that
// keep the class probabilities' sum and every equality. The rise's credit
// (creditOf): of the coefficients that the search's move made it with,
// those that the point names. Called by decideBySearch
// (qelKestrumSearchedVerdict.cpp); the point's words are the Diagnostic's
// and the warning's, and the advice sets the starting values of the
// coefficients it names.

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "qelEqualityFunction.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelPointRead.h"
#include "qelSortedIndices.h"
#include "qelVarianceStep.h"
#include "trFunction.h"

qelReal qelKestrum::equalitiesMiss(const trVector& x) {
  qelReal miss = 0.0;
  qelError* err = NULL;
  for (unsigned long i = 0; i < problem->nLinearEq() && err == NULL; ++i) {
    const std::pair<trVector, qelReal> c = problem->getLinEquality(i, err);
    if (err != NULL) break;
    qelReal lhs = 0.0;
    for (unsigned long k = 0; k < c.first.size() && k < x.size(); ++k) {
      lhs += c.first[k] * x[k];
    }
    miss = std::max(miss, std::fabs(lhs - c.second));
  }
  qelError* evaluation = NULL;
  for (unsigned long j = 0; j < problem->nNonLinearEq() && err == NULL; ++j) {
    trFunction* h = problem->getNonLinEquality(j, err);
    if (err != NULL) break;
    qelReal value = 0.0;
    if (!qelEqualityOf(h, x.size(), &evaluation)(x, &value, nullptr) ||
        !std::isfinite(value)) {
      miss = std::numeric_limits<qelReal>::infinity();
      break;
    }
    miss = std::max(miss, std::fabs(value));
  }
  const bool failed = err != NULL || evaluation != NULL;
  delete err;
  delete evaluation;
  return failed ? std::numeric_limits<qelReal>::infinity() : miss;
}

std::vector<unsigned long> qelKestrum::creditOf(
    const qelRiseSearch::Outcome& outcome, const trVector& from,
    const qelMyMatrix* hessian, const trVector& gradient,
    qelPointRead* named) {
  *named = namedPointOf(outcome, from, hessian, gradient, {});
  std::vector<unsigned long> credited;
  for (unsigned long i : outcome.moved) {
    if (qelSortedIndices::contains(named->moved, i)) credited.push_back(i);
  }
  if (!credited.empty()) return credited;
  *named = namedPointOf(outcome, from, hessian, gradient, outcome.moved);
  return outcome.moved;
}

qelPointRead qelKestrum::namedPointOf(const qelRiseSearch::Outcome& outcome,
                                      const trVector& from,
                                      const qelMyMatrix* hessian,
                                      const trVector& gradient,
                                      const std::vector<unsigned long>& always) {
  if (outcome.best < 0) return qelPointRead();
  const trVector& to = outcome.ends[outcome.best].point;
  const unsigned long n = std::min(from.size(), to.size());
  const trVector* slopes = gradient.size() == from.size() ? &gradient : nullptr;
  using Others = qelPointRead::Others;
  // Those whose moves are beyond what rounding their values costs.
  std::vector<unsigned long> listed =
      qelPointRead::between(from, to, outcome.rise, hessian, slopes,
                            Others::Held)
          .moved;
  for (unsigned long i : always) {
    if (i < n) qelSortedIndices::add(&listed, i);
  }
  // The equalities at the point named, the others at their values: where
  // they miss, the others that moved are named too, the farthest in its
  // unit first, until they meet them.
  const bool equalities =
      problem->nLinearEq() != 0 || problem->nNonLinearEq() != 0;
  const qelVariables units = problem->getVarianceStep().getUnitsAtSolution();
  const auto exactly = [&from, &to, n](const std::vector<unsigned long>& l) {
    trVector y = from;
    for (unsigned long i : l) {
      if (i < n) y[i] = to[i];
    }
    return y;
  };
  while (equalities && !(equalitiesMiss(exactly(listed)) <=
                          qelPointRead::equalityTolerance)) {
    long farthest = -1;
    qelReal distance = 0.0;
    for (unsigned long i = 0; i < n; ++i) {
      if (qelSortedIndices::contains(listed, i) || to[i] == from[i]) continue;
      const qelReal unit = (i < units.size() && units[i] > 0.0 &&
                            std::isfinite(units[i]))
                               ? units[i]
                               : 1.0;
      const qelReal d = std::fabs(to[i] - from[i]) / unit;
      if (farthest < 0 || d > distance) {
        farthest = static_cast<long>(i);
        distance = d;
      }
    }
    if (farthest < 0) break;
    qelSortedIndices::add(&listed, static_cast<unsigned long>(farthest));
  }
  std::vector<std::pair<unsigned long, qelReal> > moves;
  for (unsigned long i : listed) moves.emplace_back(i, to[i]);
  qelPointRead point = qelPointRead::of(std::move(moves), from, outcome.rise,
                                        hessian, slopes, Others::Held);
  const qelLatentClasses& classes =
      problem->getVarianceStep().getLatentClasses();
  point.keepsSumOf(
      [&classes](unsigned long i) { return classes.isProbability(i); });
  if (equalities) {
    point.keepsEqualities(
        from, [this](const trVector& y) { return equalitiesMiss(y); },
        qelPointRead::equalityTolerance);
  }
  return point;
}
