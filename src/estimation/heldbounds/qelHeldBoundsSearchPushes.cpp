// The held bounds' multipliers at the held model's maximum, of the held
// bounds' search's program (qelHeldBoundsSearchProgram.h): each held
// bound's push per standard error, the active constraints' multipliers
// fitted over the free variables, and the held bound that pulls the point
// into the box, which leaves the held ones.

#include <vector>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelHeldBoundsSearchProgram.h"
#include "qelMyMatrix.h"
#include "qelTruncatedSolve.h"

unsigned long qelHeldBoundsSearch::Program::pullingInward(
    const std::vector<unsigned long>& free, const trVector& s,
    bool unmodelled) const {
  // The model's gradient at the held model's maximum, the step s that
  // promises no more than rounding taken: beside a nearly collinear
  // partner, the partner's gradient, however small its promise, moves
  // the held one's by as much.
  trVector at = r;
  const qelMyMatrix& h = *model.hessian;
  for (unsigned long i = 0; i < n; ++i) {
    qelReal t = 0.0;
    for (unsigned long j : free) t += h.rowPtr[i][j] * s[j];
    if (std::isfinite(t)) at[i] += t;
  }
  keepNewtonProperty(free, r, 1.0, &at);
  judgePushes(free, at);
  unsigned long leaving = n;
  qelReal weakest = endless;
  for (unsigned long i = 0; i < n; ++i) {
    if (side[i] == 0 || !candidate[i]) continue;
    const qelReal push = pushes[i];
    // A coefficient whose whole box lies within a tenth of its standard
    // error is held where the values rise to its bound beyond the push
    // tolerance; any other, where they rise beyond rounding.
    if (push > (wholeBox[i] || unmodelled ? qelActivePushTolerance
                                          : pushRounding)) {
      continue;
    }
    if (push < weakest) {
      weakest = push;
      leaving = i;
    }
  }
  return leaving;
}

void qelHeldBoundsSearch::Program::judgePushes(
    const std::vector<unsigned long>& free, const trVector& at) const {
  const unsigned long m = model.gradients.size();
  const std::vector<qelReal> mu = constraintMultipliers(free, at);
  for (unsigned long i = 0; i < n; ++i) {
    if (side[i] == 0 || !candidate[i]) continue;
    qelReal l = at[i];
    for (unsigned long k = 0; k < m; ++k) {
      const trVector& a = model.gradients[k];
      if (i < a.size()) l += mu[k] * a[i];
    }
    pushes[i] = -side[i] * l * unitOf(i);
    DEBUG_MESSAGE("Variable " << i << ", held at its "
                              << (side[i] > 0 ? "upper" : "lower")
                              << " bound: its multiplier per standard "
                                 "error is "
                              << pushes[i]);
  }
}

std::vector<qelReal> qelHeldBoundsSearch::Program::constraintMultipliers(
    const std::vector<unsigned long>& free, const trVector& at) const {
  const unsigned long m = model.gradients.size();
  const unsigned long f = free.size();
  if (m == 0) return std::vector<qelReal>();
  trVector scaled(f, 0.0);
  for (unsigned long c = 0; c < f; ++c) {
    scaled[c] = unitOf(free[c]) * at[free[c]];
  }
  std::vector<trVector> cols(m, trVector(f, 0.0));
  for (unsigned long k = 0; k < m; ++k) {
    const trVector& a = model.gradients[k];
    for (unsigned long c = 0; c < f; ++c) {
      if (free[c] < a.size()) cols[k][c] = a[free[c]] * unitOf(free[c]);
    }
  }
  qelMyMatrix normal(m, m);
  qelVariables rhs(m, 0.0);
  for (unsigned long k = 0; k < m; ++k) {
    for (unsigned long l = 0; l < m; ++l) {
      normal.rowPtr[k][l] = qelDot(cols[k], cols[l]);
    }
    rhs[k] = -qelDot(cols[k], scaled);
  }
  return qelTruncatedSolve::solve(normal, rhs, qelSQRT_EPSILON);
}
