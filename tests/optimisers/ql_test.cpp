// The QL solver on small convex programs whose Kuhn-Tucker points are known
// by hand, on its work-length checks and inconsistent constraints, and on
// random positive definite programs checked against the Kuhn-Tucker
// conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mycfsqp.h"
#include "myqld.h"
#include "ql_support.h"

namespace {

const double kWide = 1e3;

QlProblem boxed(int n, std::vector<double> C, std::vector<double> d) {
  QlProblem p;
  p.n = n;
  p.C = C;
  p.d = d;
  p.xl.assign(n, -kWide);
  p.xu.assign(n, kWide);
  return p;
}

struct HandCase {
  std::string name;
  QlProblem problem;
  std::vector<double> x;
  std::vector<double> u;
};

std::vector<HandCase> handCases() {
  std::vector<HandCase> cases;
  {
    // min x1^2 + 2 x2^2 - 2 x1 - 8 x2: x = (1, 2).
    QlProblem p = boxed(2, {2, 0, 0, 4}, {-2, -8});
    cases.push_back({"unconstrained", p, {1, 2}, {0, 0, 0, 0}});
  }
  {
    // min (x1 - 3)^2 + (x2 - 1)^2 with x1 <= 2: upper bound multiplier 2.
    QlProblem p = boxed(2, {2, 0, 0, 2}, {-6, -2});
    p.xu[0] = 2;
    cases.push_back({"active upper bound", p, {2, 1}, {0, 0, 2, 0}});
  }
  {
    // min (x + 1)^2 with x >= 0: lower bound multiplier 2.
    QlProblem p = boxed(1, {2}, {2});
    p.xl[0] = 0;
    cases.push_back({"active lower bound", p, {0}, {2, 0}});
  }
  {
    // min x1^2 + x2^2 with x1 + x2 = 1.
    QlProblem p = boxed(2, {2, 0, 0, 2}, {0, 0});
    p.m = 1;
    p.me = 1;
    p.A = {1, 1};
    p.b = {-1};
    cases.push_back({"equality", p, {0.5, 0.5}, {1, 0, 0, 0, 0}});
  }
  {
    // min x1^2 + x2^2 with x1 + x2 >= 2.
    QlProblem p = boxed(2, {2, 0, 0, 2}, {0, 0});
    p.m = 1;
    p.A = {1, 1};
    p.b = {-2};
    cases.push_back({"active inequality", p, {1, 1}, {2, 0, 0, 0, 0}});
  }
  {
    // x1 + x2 >= -1 holds at the unconstrained minimum 0.
    QlProblem p = boxed(2, {2, 0, 0, 2}, {0, 0});
    p.m = 1;
    p.A = {1, 1};
    p.b = {1};
    cases.push_back({"inactive inequality", p, {0, 0}, {0, 0, 0, 0, 0}});
  }
  {
    // Zero rows that always hold: an equality 0 = 0 and an inequality
    // 0 + 1 >= 0 never become active.
    QlProblem p = boxed(2, {2, 0, 0, 4}, {-2, -8});
    p.m = 2;
    p.me = 1;
    p.A = {0, 0, 0, 0};
    p.b = {0, 1};
    cases.push_back({"zero rows", p, {1, 2}, {0, 0, 0, 0, 0, 0}});
  }
  {
    // min 1/2 |x|^2, x1 + x2 + x3 = 3, x1 - x2 >= 1, x3 <= 0.5:
    // x = 1.25 (1,1,1) + 0.5 (1,-1,0) - 0.75 e3.
    QlProblem p = boxed(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    p.m = 2;
    p.me = 1;
    p.A = {1, 1, 1, 1, -1, 0};
    p.b = {-3, -1};
    p.xu[2] = 0.5;
    cases.push_back({"equality, inequality and bound", p, {1.75, 0.75, 0.5},
                     {1.25, 0.5, 0, 0, 0, 0, 0, 0.75}});
  }
  return cases;
}

}  // namespace

TEST(QlSolver, SmallProgramsGiveTheirHandSolutions) {
  for (const HandCase& c : handCases()) {
    SCOPED_TRACE(c.name);
    QlAnswer a = solveQl(c.problem);
    ASSERT_EQ(a.ifail, 0);
    ASSERT_EQ(a.x.size(), c.x.size());
    for (size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_NEAR(a.x[i], c.x[i], 1e-10) << "x " << i;
    }
    ASSERT_EQ(a.u.size(), c.u.size());
    for (size_t i = 0; i < c.u.size(); ++i) {
      EXPECT_NEAR(a.u[i], c.u[i], 1e-10) << "u " << i;
    }
  }
}

TEST(QlSolver, IndefiniteMatrixIsEnlargedAndRestored) {
  // G = [[1,2],[2,1]]: the diagonal test asks for 1, doubled to 2, so the
  // solve uses [[3,2],[2,3]]; with grad = (-5,-5) its minimum is (1, 1).
  int n = 2, m = 0, meq = 0, mmax = 1, mn = 2, mnn = 4, nmax = 2;
  long lql = 1;
  double a[1] = {0}, b[1] = {0};
  double grad[2] = {-5, -5};
  double g[4] = {1, 2, 2, 1};
  double xl[2] = {-100, -100}, xu[2] = {100, 100};
  double x[2] = {0, 0};
  int nact = -1, iact[2] = {0, 0}, maxit = 40, info = -5;
  double vsmall = small(), diag = -1;
  int lw = 3 * 4 / 2 + 20 + 0;
  std::vector<double> w(lw, 0.0);
  ql0002_(&n, &m, &meq, &mmax, &mn, &mnn, &nmax, &lql, a, b, grad, g, xl, xu,
          x, &nact, iact, &maxit, &vsmall, &info, &diag, w.data(), &lw);
  EXPECT_EQ(info, 0);
  EXPECT_DOUBLE_EQ(diag, 2.0);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], 1.0, 1e-12);
  EXPECT_EQ(nact, 0);
  const double entry[4] = {1, 2, 2, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g[i], entry[i]) << i;

  // Through the entry the caller's matrix comes back unchanged as well.
  QlProblem p = boxed(2, {1, 2, 2, 1}, {-5, -5});
  QlAnswer ans = solveQl(p);
  EXPECT_EQ(ans.ifail, 0);
  EXPECT_NEAR(ans.x[0], 1.0, 1e-12);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ans.c[i], entry[i]) << i;
}

TEST(QlSolver, SingularMatrixGetsTwiceTheTolerance) {
  // G = [[1,1],[1,1]] fails at its second pivot; the increase found is
  // vsmall, doubled.
  int n = 2, m = 0, meq = 0, mmax = 1, mn = 2, mnn = 4, nmax = 2;
  long lql = 1;
  double a[1] = {0}, b[1] = {0};
  double grad[2] = {0, 0};
  double g[4] = {1, 1, 1, 1};
  double xl[2] = {-1, -1}, xu[2] = {1, 1};
  double x[2];
  int nact, iact[2], maxit = 40, info;
  double vsmall = 1e-10, diag = 0;
  int lw = 26;
  std::vector<double> w(lw, 0.0);
  ql0002_(&n, &m, &meq, &mmax, &mn, &mnn, &nmax, &lql, a, b, grad, g, xl, xu,
          x, &nact, iact, &maxit, &vsmall, &info, &diag, w.data(), &lw);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(diag, 2e-10, 1e-24);
  EXPECT_EQ(g[0], 1.0);
  EXPECT_EQ(g[3], 1.0);
}

TEST(QlSolver, WorkLengthsAreChecked) {
  QlProblem p = boxed(3, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {1, 1, 1});
  p.m = 1;
  p.A = {1, 1, 1};
  p.b = {1};
  // nmax = 3, m = 1: lw = 13 + 30 + 1 = 44, so lwar needs mmax + 45 = 46.
  EXPECT_EQ(qlWorkLength(p), 46);
  QlAnswer shortOne = solveQl(p, 0);
  EXPECT_EQ(shortOne.ifail, 5);
  for (double v : shortOne.x) EXPECT_EQ(v, 7.0);
  for (double v : shortOne.u) EXPECT_EQ(v, 7.0);
  QlAnswer enough = solveQl(p, 1);
  EXPECT_EQ(enough.ifail, 0);
  // The constraint x1 + x2 + x3 >= -1 is active: x = -1/3 (1, 1, 1).
  EXPECT_NEAR(enough.x[0], -1.0 / 3.0, 1e-12);
}

TEST(QlSolver, ShortIntegerWorkAndMultiplierVectorAreRefused) {
  int m = 0, me = 0, mmax = 1, n = 2, nmax = 2, mnn = 4, iout = 6, ifail = -1;
  int iprint = 0, lwar = 100, liwar = 2;
  double c[4] = {1, 0, 0, 1}, d[2] = {1, 1}, a[1] = {0}, b[1] = {0};
  double xl[2] = {-9, -9}, xu[2] = {9, 9}, x[2] = {7, 7}, u[4] = {7, 7, 7, 7};
  std::vector<double> war(100);
  int iwar[2] = {1, 0};
  double eps = small();
  liwar = 1;
  ql0001_(&m, &me, &mmax, &n, &nmax, &mnn, c, d, a, b, xl, xu, x, u, &iout,
          &ifail, &iprint, war.data(), &lwar, iwar, &liwar, &eps);
  EXPECT_EQ(ifail, 5);
  liwar = 2;
  mnn = 3;
  ql0001_(&m, &me, &mmax, &n, &nmax, &mnn, c, d, a, b, xl, xu, x, u, &iout,
          &ifail, &iprint, war.data(), &lwar, iwar, &liwar, &eps);
  EXPECT_EQ(ifail, 5);
  EXPECT_EQ(x[0], 7.0);
  EXPECT_EQ(u[0], 7.0);
}

TEST(QlSolver, InconsistentConstraintsAreNamed) {
  // x1 + x2 = 1 and x1 + x2 = 2 with C = I, d = 0: the first is found to
  // depend on the second once that one is active.
  QlProblem p = boxed(2, {1, 0, 0, 1}, {0, 0});
  p.m = 2;
  p.me = 2;
  p.A = {1, 1, 1, 1};
  p.b = {-1, -2};
  EXPECT_EQ(solveQl(p).ifail, 11);

  // Zero rows that can never hold.
  struct ZeroRow {
    int me;
    double b;
    int ifail;
  };
  const ZeroRow rows[] = {{1, 1.0, 11}, {1, -1.0, 11}, {0, -1.0, 11},
                          {0, 1.0, 0}};
  for (const ZeroRow& r : rows) {
    QlProblem z = boxed(2, {1, 0, 0, 1}, {1, 1});
    z.m = 1;
    z.me = r.me;
    z.A = {0, 0};
    z.b = {r.b};
    EXPECT_EQ(solveQl(z).ifail, r.ifail) << "me " << r.me << " b " << r.b;
  }
}

TEST(QlSolver, ZeroLastDiagonalElementBecomesTheTolerance) {
  // A bordered program: the extra variable has no curvature and is bounded.
  QlProblem p = boxed(2, {1, 0, 0, 0}, {-1, 1});
  p.xl[1] = -3;
  QlAnswer a = solveQl(p);
  EXPECT_EQ(a.ifail, 0);
  EXPECT_NEAR(a.x[0], 1.0, 1e-9);
  EXPECT_NEAR(a.x[1], -3.0, 1e-9);
  EXPECT_EQ(a.c[3], small());
}

TEST(QlSolver, RandomPositiveDefiniteProgramsMeetKuhnTucker) {
  std::mt19937 gen(20261227);
  std::uniform_real_distribution<double> unif(-1.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    QlProblem p;
    p.n = 1 + trial % 7;
    const int n = p.n;
    p.m = trial % 11;
    p.me = std::min(p.m, (trial / 5) % 3);
    if (p.me > n) p.me = n;
    // C = L L' + 0.1 I.
    std::vector<double> L(n * n);
    for (double& v : L) v = unif(gen);
    p.C.assign(n * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = (i == j) ? 0.1 : 0.0;
        for (int k = 0; k < n; ++k) s += L[i * n + k] * L[j * n + k];
        p.C[i * n + j] = s;
      }
    p.d.resize(n);
    for (double& v : p.d) v = 5.0 * unif(gen);
    // A feasible point x0 makes the program consistent.
    std::vector<double> x0(n);
    for (double& v : x0) v = unif(gen);
    p.A.resize(p.m * n);
    p.b.resize(p.m);
    for (int k = 0; k < p.m; ++k) {
      double ax = 0.0;
      for (int i = 0; i < n; ++i) {
        p.A[k * n + i] = unif(gen);
        ax += p.A[k * n + i] * x0[i];
      }
      p.b[k] = -ax + ((k < p.me) ? 0.0 : 0.5 * std::fabs(unif(gen)));
    }
    p.xl.resize(n);
    p.xu.resize(n);
    for (int i = 0; i < n; ++i) {
      p.xl[i] = x0[i] - 0.1 - std::fabs(unif(gen));
      p.xu[i] = x0[i] + 0.1 + std::fabs(unif(gen));
    }
    // Every other program hands the solver the factor of C instead.
    const bool factor = trial % 2 == 1;
    QlAnswer a = solveQl(p, 1, factor);
    ASSERT_EQ(a.ifail, 0) << "trial " << trial;
    EXPECT_LT(kktError(p, a), 1e-9) << "trial " << trial << " factor " << factor;
  }
}

namespace {

// A program in the core's form: a_k'x >= b(k), equality for k <= meq.
struct CoreCase {
  std::string name;
  int n, m, meq;
  std::vector<double> a;  // m x n, row-major
  std::vector<double> b, grad, g, xl, xu;
  int maxit;
  int info;
  std::vector<double> x;
  std::vector<int> iact;
  std::vector<double> mult;
};

}  // namespace

TEST(QlCore, ActiveSetEdgeCases) {
  const CoreCase cases[] = {
      {"variable at its lower bound passes over its upper one", 1, 0, 0, {},
       {}, {-1}, {1}, {1}, {0.5}, 10, 0, {1}, {}, {}},
      {"contradicting bounds: only the lower one enters", 1, 0, 0, {}, {},
       {-0.5}, {1}, {1}, {0}, 10, 0, {1}, {1}, {0.5}},
      {"general constraint wins a tie with a bound", 2, 1, 0, {1, 0}, {1},
       {0, 0}, {1, 0, 0, 1}, {1, -10}, {10, 10}, 10, 0, {1, 0}, {1}, {1}},
      {"dependent equalities", 2, 2, 2, {1, 1, 1, 1}, {1, 2}, {0, 0},
       {1, 0, 0, 1}, {-10, -10}, {10, 10}, 10, -1, {1, 1}, {2}, {1}},
      {"iteration limit", 2, 1, 0, {1, 1}, {2}, {0, 0}, {1, 0, 0, 1},
       {-10, -10}, {10, 10}, 1, 1, {0, 0}, {}, {}},
  };
  for (const CoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    int n = c.n, m = c.m, meq = c.meq, mmax = std::max(m, 1), mn = m + n;
    int mnn = m + 2 * n, nmax = n, maxit = c.maxit, nact = -1, info = 99;
    long lql = 1;
    std::vector<double> a(mmax * n, 0.0), b = c.b, grad = c.grad, g = c.g;
    for (int k = 0; k < m; ++k)
      for (int i = 0; i < n; ++i) a[k + i * mmax] = c.a[k * n + i];
    b.resize(mmax);
    std::vector<double> xl = c.xl, xu = c.xu, x(n, 7.0);
    std::vector<int> iact(n, 0);
    double vsmall = 1e-14, diag = 0;
    int lw = (3 * n * n) / 2 + 10 * n + m;
    std::vector<double> w(lw, 0.0);
    ql0002_(&n, &m, &meq, &mmax, &mn, &mnn, &nmax, &lql, a.data(), b.data(),
            grad.data(), g.data(), xl.data(), xu.data(), x.data(), &nact,
            iact.data(), &maxit, &vsmall, &info, &diag, w.data(), &lw);
    EXPECT_EQ(info, c.info);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], c.x[i], 1e-12) << i;
    ASSERT_EQ(nact, static_cast<int>(c.iact.size()));
    for (int i = 0; i < nact; ++i) {
      EXPECT_EQ(iact[i], c.iact[i]);
      EXPECT_NEAR(w[i], c.mult[i], 1e-12);
    }
  }
}

TEST(QlSolver, NonFiniteDataEndTheCall) {
  // The solver returns (no endless enlargement or iteration); an answer
  // that claims success carries a non-finite point, which callers refuse.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> matrices = {
      {1, 0, 0, 1}, {nan, 0, 0, 1}, {-inf, 0, 0, 1}, {1, inf, inf, 1}};
  const std::vector<std::vector<double>> linear = {{nan, 0}, {1, 1}, {1, 1},
                                                   {1, 1}};
  for (size_t c = 0; c < matrices.size(); ++c) {
    QlProblem p = boxed(2, matrices[c], linear[c]);
    p.m = 1;
    p.A = {1, 1};
    p.b = {-1};
    QlAnswer a = solveQl(p);
    std::vector<double> x1 = {0.0};
    x1.insert(x1.end(), a.x.begin(), a.x.end());
    EXPECT_TRUE(a.ifail != 0 || !cfsqpAllFinite(2, x1.data())) << c;
  }
}
