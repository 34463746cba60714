// Whole runs of the feasible SQP routines on small problems with known
// solutions, through the test driver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cfsqp_driver.h"
#include "cfsqp_messages.h"
#include "mycfsqp.h"

namespace {

class CfsqpRun : public ::testing::Test {
 protected:
  void TearDown() override { resetCfsqpRunState(); }
};

// A problem with its solution and its analytic gradients.
struct Known {
  const char* name;
  CfsqpTestProblem problem;
  std::vector<double> xstar;
  double fstar;
};

CfsqpTestProblem boxed(int n, std::vector<double> x0, double lo = -1e10,
                       double up = 1e10) {
  CfsqpTestProblem p;
  p.nparam = n;
  p.x0 = x0;
  p.lower.assign(n, lo);
  p.upper.assign(n, up);
  return p;
}

// HS 21: min 0.01 x1^2 + x2^2 - 100, 10 x1 - x2 >= 10, 2 <= x1 <= 50,
// |x2| <= 50.
Known hs21() {
  CfsqpTestProblem p = boxed(2, {-1, -1});
  p.lower = {2, -50};
  p.upper = {50, 50};
  p.nineq = 1;
  p.f = [](int, const double* x) {
    return 0.01 * x[0] * x[0] + x[1] * x[1] - 100;
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 0.02 * x[0];
    g[1] = 2 * x[1];
  };
  p.g = [](int, const double* x) { return 10 - 10 * x[0] + x[1]; };
  p.dg = [](int, const double*, double* g) {
    g[0] = -10;
    g[1] = 1;
  };
  return {"HS21", p, {2, 0}, -99.96};
}

// HS 35: a convex quadratic with one linear inequality and x >= 0.
Known hs35() {
  CfsqpTestProblem p = boxed(3, {0.5, 0.5, 0.5});
  p.lower = {0, 0, 0};
  p.nineq = 1;
  p.f = [](int, const double* x) {
    return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] +
           2 * x[1] * x[1] + x[2] * x[2] + 2 * x[0] * x[1] + 2 * x[0] * x[2];
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    g[1] = -6 + 4 * x[1] + 2 * x[0];
    g[2] = -4 + 2 * x[2] + 2 * x[0];
  };
  p.g = [](int, const double* x) { return x[0] + x[1] + 2 * x[2] - 3; };
  p.dg = [](int, const double*, double* g) {
    g[0] = 1;
    g[1] = 1;
    g[2] = 2;
  };
  return {"HS35", p, {4.0 / 3, 7.0 / 9, 4.0 / 9}, 1.0 / 9};
}

// HS 43: three nonlinear inequalities.
Known hs43() {
  CfsqpTestProblem p = boxed(4, {0, 0, 0, 0});
  p.nineqn = 3;
  p.nineq = 3;
  p.f = [](int, const double* x) {
    return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] -
           5 * x[0] - 5 * x[1] - 21 * x[2] + 7 * x[3];
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 2 * x[0] - 5;
    g[1] = 2 * x[1] - 5;
    g[2] = 4 * x[2] - 21;
    g[3] = 2 * x[3] + 7;
  };
  p.g = [](int j, const double* x) {
    if (j == 1) {
      return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[0] -
             x[1] + x[2] - x[3] - 8;
    }
    if (j == 2) {
      return x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] + 2 * x[3] * x[3] -
             x[0] - x[3] - 10;
    }
    return 2 * x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + 2 * x[0] - x[1] -
           x[3] - 5;
  };
  p.dg = [](int j, const double* x, double* g) {
    if (j == 1) {
      g[0] = 2 * x[0] + 1;
      g[1] = 2 * x[1] - 1;
      g[2] = 2 * x[2] + 1;
      g[3] = 2 * x[3] - 1;
    } else if (j == 2) {
      g[0] = 2 * x[0] - 1;
      g[1] = 4 * x[1];
      g[2] = 2 * x[2];
      g[3] = 4 * x[3] - 1;
    } else {
      g[0] = 4 * x[0] + 2;
      g[1] = 2 * x[1] - 1;
      g[2] = 2 * x[2];
      g[3] = -1;
    }
  };
  return {"HS43", p, {0, 1, 2, -1}, -44};
}

// HS 28: a linear equality.
Known hs28() {
  CfsqpTestProblem p = boxed(3, {-4, 1, 1});
  p.neq = 1;
  p.f = [](int, const double* x) {
    return (x[0] + x[1]) * (x[0] + x[1]) + (x[1] + x[2]) * (x[1] + x[2]);
  };
  p.df = [](int, const double* x, double* g) {
    g[0] = 2 * (x[0] + x[1]);
    g[1] = 2 * (x[0] + x[1]) + 2 * (x[1] + x[2]);
    g[2] = 2 * (x[1] + x[2]);
  };
  p.g = [](int, const double* x) { return x[0] + 2 * x[1] + 3 * x[2] - 1; };
  p.dg = [](int, const double*, double* g) {
    g[0] = 1;
    g[1] = 2;
    g[2] = 3;
  };
  return {"HS28", p, {0.5, -0.5, 0.5}, 0};
}

// HS 6: a nonlinear equality.
Known hs6() {
  CfsqpTestProblem p = boxed(2, {-1.2, 1});
  p.neqn = 1;
  p.neq = 1;
  p.f = [](int, const double* x) { return (1 - x[0]) * (1 - x[0]); };
  p.df = [](int, const double* x, double* g) {
    g[0] = -2 * (1 - x[0]);
    g[1] = 0;
  };
  p.g = [](int, const double* x) { return 10 * (x[1] - x[0] * x[0]); };
  p.dg = [](int, const double* x, double* g) {
    g[0] = -20 * x[0];
    g[1] = 10;
  };
  return {"HS6", p, {1, 1}, 0};
}

// The largest component of the gradient of the Lagrangian at the answer,
// from the analytic gradients and the multipliers of the run.
double stationarity(const CfsqpTestProblem& p, const CfsqpRunResult& r) {
  const int n = p.nparam;
  std::vector<double> lag(r.boundMult);
  std::vector<double> g(n);
  for (int j = 1; j <= p.nf; ++j) {
    p.df(j, r.x.data(), g.data());
    const double mu = (p.nf == 1 && p.mode % 10 == 0) ? 1.0 : r.objMult[j - 1];
    for (int i = 0; i < n; ++i) lag[i] += mu * g[i];
  }
  for (int j = 1; j <= p.nineq + p.neq; ++j) {
    p.dg(j, r.x.data(), g.data());
    for (int i = 0; i < n; ++i) lag[i] += r.conMult[j - 1] * g[i];
  }
  double worst = 0.0;
  for (double v : lag) worst = std::max(worst, std::fabs(v));
  return worst;
}

void expectSolved(const Known& k, const CfsqpRunResult& r, double xtol) {
  EXPECT_EQ(r.inform, 0) << k.name;
  ASSERT_EQ(r.x.size(), k.xstar.size()) << k.name;
  for (size_t i = 0; i < k.xstar.size(); ++i) {
    EXPECT_NEAR(r.x[i], k.xstar[i], xtol) << k.name << " x" << i;
  }
  ASSERT_FALSE(r.f.empty()) << k.name;
  const double ftol = (k.fstar == 0.0) ? 1e-8 : 1e-7 * std::fabs(k.fstar);
  EXPECT_NEAR(r.f[0], k.fstar, ftol) << k.name;
}

}  // namespace

TEST_F(CfsqpRun, HockSchittkowskiProblemsInBothSearchModes) {
  const Known cases[] = {hs21(), hs35(), hs43(), hs28(), hs6()};
  for (int mode : {100, 110}) {
    for (const Known& k : cases) {
      CfsqpTestProblem p = k.problem;
      p.mode = mode;
      const CfsqpRunResult r = runCfsqp(p);
      SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(mode));
      expectSolved(k, r, 1e-5);
      if (r.inform == 0) {
        EXPECT_LT(stationarity(p, r), 1e-5);
      }
    }
  }
}
