// A step of the model with some variables held at their bounds, in the
// quadratic model of the minimised function (qelHeldModelStep.h): the
// followers of the held variables, and the Newton steps by which the
// variance-covariance step reaches the held model's maximum.

#include "qelHeldModelStep.h"

#include <algorithm>
#include <cmath>

#include "qelError.h"
#include "qelNullSpace.h"
#include "qelTruncatedSolve.h"

qelHeldModelStep::qelHeldModelStep(const qelMyMatrix& hessian,
                                   const std::vector<unsigned long>& free,
                                   const std::vector<trVector>& constraints)
    : hessian(hessian), free(free), constraints(constraints) {}

trVector qelHeldModelStep::step(const trVector& gradient,
                                const trVector& heldMove) const {
  const unsigned long n = heldMove.size();
  trVector dx = heldMove;
  for (unsigned long i : free) dx[i] = 0.0;
  const unsigned long f = free.size();
  if (f == 0) return dx;
  std::vector<qelReal> d(f, 1.0);
  for (unsigned long a = 0; a < f; ++a) {
    d[a] = 1.0 / std::sqrt(std::fabs(hessian.rowPtr[free[a]][free[a]]));
  }
  // D H_FF D, and D (g_F + H_Fh h).
  qelMyMatrix Ht(f, f);
  qelVariables b(f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long c = 0; c < f; ++c) {
      Ht.rowPtr[a][c] = d[a] * hessian.rowPtr[free[a]][free[c]] * d[c];
    }
    qelReal s = 0.0;
    for (unsigned long j = 0; j < n; ++j) {
      if (dx[j] != 0.0) s += hessian.rowPtr[free[a]][j] * dx[j];
    }
    const qelReal g = (free[a] < gradient.size()) ? gradient[free[a]] : 0.0;
    b[a] = d[a] * (s + g);
  }
  // The constraints over the free variables, and what the move of the held
  // ones leaves them to make up.
  std::vector<qelVariables> rows;
  qelVariables r;
  for (const trVector& g : constraints) {
    qelVariables row(f, 0.0);
    qelReal moved = 0.0;
    for (unsigned long a = 0; a < f; ++a) row[a] = g[free[a]] * d[a];
    for (unsigned long j = 0; j < n && j < g.size(); ++j) moved += g[j] * dx[j];
    rows.push_back(row);
    r.push_back(-moved);
  }
  qelVariables y(f, 0.0);
  qelMyMatrix z;
  if (!rows.empty()) {
    // The least change that meets them: y = M' (M M')^+ r.
    qelMyMatrix mm(rows.size(), rows.size());
    for (unsigned long k = 0; k < rows.size(); ++k) {
      for (unsigned long l = 0; l < rows.size(); ++l) {
        qelReal s = 0.0;
        for (unsigned long a = 0; a < f; ++a) s += rows[k][a] * rows[l][a];
        mm.rowPtr[k][l] = s;
      }
    }
    const qelVariables t = qelTruncatedSolve::solve(mm, r, qelSQRT_EPSILON);
    for (unsigned long k = 0; k < rows.size(); ++k) {
      for (unsigned long a = 0; a < f; ++a) y[a] += rows[k][a] * t[k];
    }
    z = qelNullSpaceBasis(rows, f, qelSQRT_EPSILON);
  } else {
    z = qelMyMatrix(f, f);
    for (unsigned long a = 0; a < f; ++a) z.rowPtr[a][a] = 1.0;
  }
  // Along the directions that the constraints leave: Z Ht Z' u = -Z (Ht y + b).
  const unsigned long k = z.nRows;
  if (k > 0) {
    qelError* err = NULL;
    qelMyMatrix zh(k, f);
    mult(z, Ht, zh, err);
    qelMyMatrix reduced(k, k);
    if (err == NULL) multABTransp(zh, z, reduced, err);
    if (err != NULL) {
      delete err;
      return dx;
    }
    qelVariables rhs(k, 0.0);
    for (unsigned long p = 0; p < k; ++p) {
      qelReal s = 0.0;
      for (unsigned long a = 0; a < f; ++a) {
        s += zh.rowPtr[p][a] * y[a] + z.rowPtr[p][a] * b[a];
      }
      rhs[p] = -s;
    }
    // Directions that the Hessian hardly determines take no part of it.
    const qelVariables u = qelTruncatedSolve::solve(reduced, rhs, 1e-10);
    for (unsigned long p = 0; p < k; ++p) {
      for (unsigned long a = 0; a < f; ++a) y[a] += z.rowPtr[p][a] * u[p];
    }
  }
  for (unsigned long a = 0; a < f; ++a) {
    const qelReal moved = d[a] * y[a];
    if (std::isfinite(moved)) dx[free[a]] = moved;
  }
  return dx;
}

qelReal qelHeldModelStep::promisedRise(const trVector& gradient,
                                       const trVector& dx) const {
  const unsigned long n = dx.size();
  qelReal linear = 0.0;
  qelReal quadratic = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    if (dx[i] == 0.0) continue;
    if (i < gradient.size()) linear += gradient[i] * dx[i];
    qelReal row = 0.0;
    for (unsigned long j = 0; j < n; ++j) {
      if (dx[j] != 0.0) row += hessian.rowPtr[i][j] * dx[j];
    }
    quadratic += dx[i] * row;
  }
  return -(linear + 0.5 * quadratic);
}
