/*
 * Passes a row-major QlProblem to the Fortran-style entry ql0001_ and measures how well an answer
 * meets the optimality conditions. solveQl repacks the matrices by column, sizes the work arrays
 * and returns the solver's output unjudged. kktError then works from the problem and the answer
 * alone, so it does not depend on the solver's internal state.
 */
#include "ql_support.h"

#include <algorithm>
#include <cmath>

#include "mycfsqp.h"
#include "myqld.h"

int qlWorkLength(const QlProblem& p) {
  int mmax = std::max(p.m, 1);
  return mmax + 1 + (3 * p.n * p.n) / 2 + 10 * p.n + p.m;
}

namespace {

// Upper triangular R with C = R'R, column-major with leading dimension n.
std::vector<double> choleskyFactor(const QlProblem& p) {
  // Goes column by column, because each off-diagonal entry divides by the diagonal of an earlier
  // column. C must be positive definite, or the root or the division breaks down. C = [[4, 2], [2,
  // 5]] gives r = {2, 0, 1, 2}.
  const int n = p.n;
  std::vector<double> r(n * n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i <= j; ++i) {
      double s = p.C[i * n + j];
      for (int k = 0; k < i; ++k) s -= r[k + i * n] * r[k + j * n];
      r[i + j * n] = (i == j) ? std::sqrt(s) : s / r[i + i * n];
    }
  }
  return r;
}

}  // namespace

QlAnswer solveQl(const QlProblem& p, int extraWork, bool givenFactor) {
  int n = p.n, m = p.m, me = p.me;
  int nmax = n, mmax = std::max(m, 1);
  int mnn = m + 2 * n;
  std::vector<double> c(n * n), a(mmax * n, 0.0), b(mmax, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) c[i + j * nmax] = p.C[i * n + j];
  for (int k = 0; k < m; ++k) {
    b[k] = p.b[k];
    for (int i = 0; i < n; ++i) a[k + i * mmax] = p.A[k * n + i];
  }
  std::vector<double> d = p.d, xl = p.xl, xu = p.xu;
  QlAnswer ans;
  // The filler 7 lets a test see that a refused call left x and u untouched.
  ans.x.assign(n, 7.0);
  ans.u.assign(mnn, 7.0);
  int lwar = qlWorkLength(p) - 1 + extraWork;
  std::vector<double> war(std::max(lwar, 1), 0.0);
  int liwar = n;
  std::vector<int> iwar(std::max(liwar, 1), 0);
  // The first integer work element tells the solver what c holds: 1 for C itself, 0 for its
  // factor.
  iwar[0] = 1;
  if (givenFactor) {
    c = choleskyFactor(p);
    iwar[0] = 0;
  }
  int iout = 6, iprint = 0;
  double eps = small();
  ql0001_(&m, &me, &mmax, &n, &nmax, &mnn, c.data(), d.data(), a.data(),
          b.data(), xl.data(), xu.data(), ans.x.data(), ans.u.data(), &iout,
          &ans.ifail, &iprint, war.data(), &lwar, iwar.data(), &liwar, &eps);
  ans.c = c;
  return ans;
}

double kktError(const QlProblem& p, const QlAnswer& s) {
  const int n = p.n, m = p.m;
  double worst = 0.0;
  // Small terms are judged absolutely and large ones relatively: a violation of 1e-6 at scale 1000
  // counts as 1e-9.
  auto note = [&](double violation, double scale) {
    worst = std::max(worst, std::fabs(violation) / std::max(1.0, scale));
  };
  // Stationarity: Cx + d = sum u_j a_j + u_lower - u_upper.
  for (int i = 0; i < n; ++i) {
    double r = p.d[i];
    double scale = std::fabs(p.d[i]);
    for (int j = 0; j < n; ++j) {
      r += p.C[i * n + j] * s.x[j];
      scale += std::fabs(p.C[i * n + j] * s.x[j]);
    }
    for (int k = 0; k < m; ++k) {
      r -= s.u[k] * p.A[k * n + i];
      scale += std::fabs(s.u[k] * p.A[k * n + i]);
    }
    // Multipliers lie in u as m constraints, n lower bounds, then n upper bounds. For 2x - 6 with
    // x held at 2 by its upper bound, r is -2 and the multiplier 2 brings it to 0.
    r -= s.u[m + i];
    r += s.u[m + n + i];
    scale += std::fabs(s.u[m + i]) + std::fabs(s.u[m + n + i]);
    note(r, scale);
  }
  // Feasibility, multiplier signs and complementarity.
  for (int k = 0; k < m; ++k) {
    double g = p.b[k];
    double scale = std::fabs(p.b[k]);
    for (int i = 0; i < n; ++i) {
      g += p.A[k * n + i] * s.x[i];
      scale += std::fabs(p.A[k * n + i] * s.x[i]);
    }
    // An equality may miss on either side and its multiplier may have either sign, so only the
    // residual counts.
    if (k < p.me) {
      note(g, scale);
    } else {
      note(std::min(g, 0.0), scale);
      note(std::min(s.u[k], 0.0), 1.0);
      note(g * s.u[k], scale * std::max(1.0, std::fabs(s.u[k])));
    }
  }
  for (int i = 0; i < n; ++i) {
    double lo = s.x[i] - p.xl[i];
    double hi = p.xu[i] - s.x[i];
    double scale = std::fabs(s.x[i]) + std::fabs(p.xl[i]) + std::fabs(p.xu[i]);
    note(std::min(lo, 0.0), scale);
    note(std::min(hi, 0.0), scale);
    note(std::min(s.u[m + i], 0.0), 1.0);
    note(std::min(s.u[m + n + i], 0.0), 1.0);
    // Complementarity: a bound with slack needs a zero multiplier. A negative multiplier leaves
    // the factor at 1 here, as its sign is already checked above.
    note(lo * s.u[m + i], scale * std::max(1.0, s.u[m + i]));
    note(hi * s.u[m + n + i], scale * std::max(1.0, s.u[m + n + i]));
  }
  return worst;
}
