// The active set at an optimiser's solution, decided from the gradient's
// push in the variables measured in standard errors, and the size of the
// gradient that the active constraints leave.

#include "qelActiveSetAtSolution.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "qelDotProduct.h"

namespace {

const unsigned long none = std::numeric_limits<unsigned long>::max();

// A column within this (relative to its unit length) of the span of the
// columns before it adds no direction.
const qelReal rankTolerance = qelSQRT_EPSILON;

}  // namespace

qelActiveSetAtSolution::qelActiveSetAtSolution(const trVector& g,
                                               const qelVariables& d)
    : s(g.size(), 0.0),
      scale(g.size(), 1.0),
      unlessPulledIn(g.size(), false),
      nEqualities(0),
      nInequalities(0),
      measure(0.0),
      steepest(g.size()) {
  for (size_t i = 0; i < g.size(); ++i) {
    if (i < d.size() && d[i] > 0.0 && std::isfinite(d[i])) scale[i] = d[i];
    s[i] = scale[i] * g[i];
  }
}

trVector qelActiveSetAtSolution::scaledNormal(const trVector& a,
                                              qelReal* length) const {
  trVector v(s.size(), 0.0);
  for (size_t i = 0; i < v.size() && i < a.size(); ++i) v[i] = scale[i] * a[i];
  const qelReal norm = std::sqrt(qelDot(v, v));
  if (length != NULL) *length = norm;
  if (!(norm > 0.0) || !std::isfinite(norm)) return trVector();
  for (qelReal& e : v) e /= norm;
  return v;
}

void qelActiveSetAtSolution::addEquality(const trVector& a) {
  ++nEqualities;
  const trVector n = scaledNormal(a);
  if (!n.empty()) fixedNormals.push_back(n);
}

void qelActiveSetAtSolution::addBounds(unsigned long i, qelReal x,
                                       qelReal lower, qelReal upper,
                                       bool candidates) {
  if (i >= s.size()) return;
  trVector e(s.size(), 0.0);
  const qelReal lowerGap = x - lower;
  const qelReal upperGap = upper - x;
  // The bounds meet: the variable does not move.
  if (!(upper > lower)) {
    pinned.push_back(i);
    e[i] = 1.0;
    fixedNormals.push_back(e);
    return;
  }
  // The whole box lies within the band: every point of it is as good as
  // any other, in the variable's standard errors.
  if ((lowerGap + upperGap) / scale[i] <= qelActiveGapTolerance) {
    e[i] = 1.0;
    wholeBox.push_back(std::make_pair(fixedNormals.size(), i));
    fixedNormals.push_back(e);
    return;
  }
  if (!candidates) return;
  if (onBound(lowerGap, x, lower, scale[i])) {
    e[i] = -1.0;
    this->candidates.push_back(Candidate{e, i, none});
  }
  if (onBound(upperGap, x, upper, scale[i])) {
    e[i] = 1.0;
    this->candidates.push_back(Candidate{e, i, none});
  }
}

void qelActiveSetAtSolution::holdAt(unsigned long i, int side) {
  if (i >= s.size() || side == 0) return;
  trVector e(s.size(), 0.0);
  e[i] = side > 0 ? 1.0 : -1.0;
  fixedNormals.push_back(e);
  fixedHeld.push_back(std::make_pair(i, side > 0 ? 1 : -1));
}

bool qelActiveSetAtSolution::withinReach(qelReal x, qelReal bound) {
  if (!std::isfinite(bound)) return false;
  const qelReal size = qelMax(1.0, qelMax(std::fabs(x), std::fabs(bound)));
  return std::fabs(x - bound) <= qelActiveReach * size;
}

bool qelActiveSetAtSolution::onBound(qelReal gap, qelReal x, qelReal bound,
                                     qelReal scale) {
  const qelReal reach =
      qelActiveReach * qelMax(qelMax(1.0, std::fabs(x)), std::fabs(bound));
  return gap <= reach && gap / scale <= qelActiveGapTolerance;
}

void qelActiveSetAtSolution::holdUnlessPulledIn(unsigned long i) {
  if (i < unlessPulledIn.size()) unlessPulledIn[i] = true;
}

void qelActiveSetAtSolution::leaveOutOfMeasure(unsigned long i) {
  if (i >= s.size()) return;
  trVector e(s.size(), 0.0);
  e[i] = 1.0;
  wholeBox.push_back(std::make_pair(fixedNormals.size(), i));
  fixedNormals.push_back(e);
}

void qelActiveSetAtSolution::addInequality(const trVector& a, qelReal gap,
                                           qelReal size) {
  const unsigned long k = nInequalities++;
  qelReal length = 0.0;
  trVector n = scaledNormal(a, &length);
  if (n.empty()) return;
  // The distance to the inequality's boundary, in standard errors and in
  // the size of its sides.
  if (gap / length <= qelActiveGapTolerance &&
      gap <= qelActiveReach * qelMax(1.0, size)) {
    candidates.push_back(Candidate{n, none, k});
  }
}

std::vector<qelReal> qelActiveSetAtSolution::multipliers(
    const std::vector<size_t>& chosen, trVector* residual,
    std::vector<qelReal>* fixedMu) const {
  // Modified Gram-Schmidt, twice, on the columns in order: N = Q R over
  // the independent columns, then R mu = -Q's and the residual s - Q Q's.
  std::vector<const trVector*> columns;
  for (const trVector& n : fixedNormals) columns.push_back(&n);
  for (size_t c : chosen) columns.push_back(&candidates[c].normal);
  std::vector<trVector> q;
  std::vector<std::vector<qelReal> > r;  // r[j]: column j of R
  std::vector<long> position(columns.size(), -1);
  for (size_t j = 0; j < columns.size(); ++j) {
    trVector v = *columns[j];
    std::vector<qelReal> coefficients(q.size(), 0.0);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t k = 0; k < q.size(); ++k) {
        const qelReal c = qelDot(q[k], v);
        coefficients[k] += c;
        for (size_t i = 0; i < v.size(); ++i) v[i] -= c * q[k][i];
      }
    }
    const qelReal norm = std::sqrt(qelDot(v, v));
    if (norm <= rankTolerance) continue;
    for (qelReal& e : v) e /= norm;
    coefficients.push_back(norm);
    position[j] = static_cast<long>(q.size());
    q.push_back(v);
    r.push_back(coefficients);
  }
  std::vector<qelReal> c(q.size(), 0.0);
  trVector rest = s;
  for (size_t k = 0; k < q.size(); ++k) {
    c[k] = qelDot(q[k], s);
    for (size_t i = 0; i < rest.size(); ++i) rest[i] -= c[k] * q[k][i];
  }
  *residual = rest;
  // R mu = -c, R upper triangular: r[j][k] is row k of column j.
  std::vector<qelReal> mu(q.size(), 0.0);
  for (size_t jj = q.size(); jj-- > 0;) {
    qelReal sum = -c[jj];
    for (size_t k = jj + 1; k < q.size(); ++k) sum -= r[k][jj] * mu[k];
    mu[jj] = sum / r[jj][jj];
  }
  std::vector<qelReal> result;
  for (size_t j = 0; j < columns.size(); ++j) {
    const qelReal m = position[j] < 0 ? 0.0 : mu[position[j]];
    if (j >= fixedNormals.size()) {
      result.push_back(m);
    } else if (fixedMu != NULL) {
      fixedMu->push_back(m);
    }
  }
  return result;
}

bool qelActiveSetAtSolution::reachable(const std::vector<size_t>& chosen) const {
  if (!reach) return true;
  std::vector<std::pair<unsigned long, int> > bounds = fixedHeld;
  bool any = false;
  for (size_t c : chosen) {
    const Candidate& k = candidates[c];
    if (k.variable == none) continue;
    bounds.emplace_back(k.variable, k.normal[k.variable] > 0.0 ? 1 : -1);
    any = true;
  }
  return !any || reach(bounds);
}

void qelActiveSetAtSolution::dropWeakest(std::vector<size_t>* chosen,
                                         std::vector<qelReal>* fixedMu,
                                         std::vector<qelReal>* push) {
  for (;;) {
    fixedMu->clear();
    *push = multipliers(*chosen, &residual, fixedMu);
    if (chosen->empty()) return;
    // A candidate pushes by its multiplier, counted beyond the least that
    // keeps it: one held unless pulled in keeps a push of either sign but
    // a pull beyond the tolerance.
    std::vector<qelReal> least(chosen->size(), qelActivePushTolerance);
    for (size_t c = 0; c < chosen->size(); ++c) {
      const Candidate& k = candidates[(*chosen)[c]];
      if (k.variable != none && unlessPulledIn[k.variable]) {
        least[c] = -qelActivePushTolerance;
      }
    }
    const std::vector<qelReal>& p = *push;
    size_t weakest = 0;
    for (size_t c = 1; c < chosen->size(); ++c) {
      const bool weaker = (least[c] == least[weakest])
                              ? p[c] < p[weakest]
                              : p[c] - least[c] < p[weakest] - least[weakest];
      if (weaker) weakest = c;
    }
    if (p[weakest] > least[weakest]) return;
    chosen->erase(chosen->begin() + weakest);
  }
}

void qelActiveSetAtSolution::decide() {
  // A bound that no point on the equalities reaches, with those that
  // holdAt holds, is no candidate.
  std::vector<size_t> chosen;
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (candidates[c].variable == none || reachable({c})) chosen.push_back(c);
  }
  std::vector<qelReal> fixedMu;
  std::vector<qelReal> push;
  for (;;) {
    dropWeakest(&chosen, &fixedMu, &push);
    // Those that push, held together, the strongest first: one that the
    // stronger ones leave unreachable is dropped, and the others weighed
    // again without it.
    const long bounds = std::count_if(
        chosen.begin(), chosen.end(),
        [this](size_t c) { return candidates[c].variable != none; });
    if (!reach || bounds < 2) break;
    std::vector<size_t> order(chosen.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&push](size_t a, size_t b) {
      return push[a] > push[b];
    });
    std::vector<size_t> kept;
    for (size_t k : order) {
      kept.push_back(chosen[k]);
      if (!reachable(kept)) kept.pop_back();
    }
    if (kept.size() == chosen.size()) break;
    std::sort(kept.begin(), kept.end());
    chosen = kept;
  }
  // The Lagrangian of the constraints themselves: a variable whose whole
  // box lies within the band keeps its own component, which the normal
  // that takes it out of the measure absorbed.
  lagrangian = residual;
  for (const auto& box : wholeBox) {
    if (box.first < fixedMu.size()) lagrangian[box.second] -= fixedMu[box.first];
  }
  measure = std::sqrt(qelDot(residual, residual));
  steepest = residual.size();
  qelReal largest = 0.0;
  for (size_t i = 0; i < residual.size(); ++i) {
    if (std::fabs(residual[i]) > largest) {
      largest = std::fabs(residual[i]);
      steepest = i;
    }
  }
  held = pinned;
  heldSide.assign(s.size(), 0);
  for (const auto& h : fixedHeld) {
    held.push_back(h.first);
    heldSide[h.first] = h.second;
  }
  activeInequalities.assign(nInequalities, false);
  for (size_t c : chosen) {
    const unsigned long v = candidates[c].variable;
    if (v != none) {
      held.push_back(v);
      heldSide[v] = (candidates[c].normal[v] > 0.0) ? 1 : -1;
    } else {
      activeInequalities[candidates[c].inequality] = true;
    }
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
}

trVector qelActiveSetAtSolution::getProjectedGradient() const {
  trVector p(residual);
  for (size_t i = 0; i < p.size() && i < scale.size(); ++i) p[i] /= scale[i];
  return p;
}

trVector qelActiveSetAtSolution::getLagrangianGradient() const {
  trVector l(lagrangian);
  for (size_t i = 0; i < l.size() && i < scale.size(); ++i) l[i] /= scale[i];
  return l;
}

int qelActiveSetAtSolution::getHeldSide(unsigned long i) const {
  return (i < heldSide.size()) ? heldSide[i] : 0;
}

bool qelActiveSetAtSolution::isInequalityActive(unsigned long k) const {
  return k < activeInequalities.size() && activeInequalities[k];
}

unsigned long qelActiveSetAtSolution::getActiveCount() const {
  return nEqualities + held.size() +
         std::count(activeInequalities.begin(), activeInequalities.end(),
                    true);
}
