// The main SQP iteration of the DONLP2 solver on small problems with known
// solutions. The fixture fills the solver state the way the solver entry
// and its initialisation do (sizes, bound rows, tolerances, the starting
// point moved inside its bounds), with analytic test functions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfsqp_messages.h"
#include "qelDonlp2State.h"
#include "qelParameters.h"
#include "testSupport.h"

namespace {

using Value = std::function<double(const double*)>;
using Gradient = std::function<void(const double*, double*)>;

// A problem in the solver's 1-based variables: f, equalities h_i = 0,
// general inequalities g_i >= 0, and bounds.
struct Problem {
  int n = 0;
  Value f;
  Gradient gradf;
  std::vector<Value> h, g;
  std::vector<Gradient> gradh, gradg;
  std::vector<double> lower, upper, start;
};

class TestFunctions : public qelDonlp2UserFunctions {
 public:
  TestFunctions(const Problem& p, qelDonlp2State* s) : p(p), s(s) {}

  // The objective fails (numerically) where this returns true.
  std::function<bool(const double*)> objectiveFails;
  // The objective asks to abort the run at this evaluation (1-based).
  int abortAtCall = 0;
  // Inequality (1-based, general ones only) that fails everywhere.
  int failingInequality = 0;
  // The objective's gradient alone fails where this returns true.
  std::function<bool(const double*)> gradientFails;
  // Called with the number of each objective evaluation.
  std::function<void(int)> onObjective;

  void ef(double x[], double* fx) override {
    s->icf++;
    if (onObjective) onObjective(s->icf);
    if (abortAtCall > 0 && s->icf >= abortAtCall) {
      s->abortRun = 1;
      *fx = DBL_MAX;
      return;
    }
    if (objectiveFails && objectiveFails(x)) {
      s->ffuerr = 1;
      *fx = DBL_MAX;
      return;
    }
    *fx = p.f(x);
  }
  void egradf(double x[], double g[]) override {
    s->icgf++;
    if ((objectiveFails && objectiveFails(x)) || (gradientFails && gradientFails(x))) {
      s->ffuerr = 1;
      return;
    }
    p.gradf(x, g);
  }
  void eh(int i, double x[], double* v) override {
    s->cres[i]++;
    *v = p.h[i - 1](x);
  }
  void egradh(int i, double x[], double g[]) override {
    s->cgres[i]++;
    p.gradh[i - 1](x, g);
  }
  void eg(int i, double x[], double* v) override {
    const int m = static_cast<int>(p.g.size());
    if (i <= m) {
      s->cres[s->nh + i]++;
      if (i == failingInequality) {
        s->cfuerr[s->nh + i] = 1;
        *v = -DBL_MAX;
        return;
      }
      *v = p.g[i - 1](x);
      return;
    }
    const int k = i - m;
    *v = (k <= p.n) ? x[k] - p.lower[k - 1] : p.upper[k - p.n - 1] - x[k - p.n];
  }
  void egradg(int i, double x[], double g[]) override {
    s->cgres[s->nh + i]++;
    p.gradg[i - 1](x, g);
  }
  void eval_extern(int) override {}

 private:
  const Problem p;
  qelDonlp2State* s;
};

// The machine constants as the initialisation determines them.
double machinePrecision() {
  volatile double e = std::ldexp(1.0, -20);
  volatile double one = 1.0;
  while (one + e != one) e = e / 2.0;
  return 2.0 * e;
}

double smallestNumber(double epsmac) {
  volatile double t = epsmac;
  double kept = t;
  while (t != 0.0) {
    kept = t;
    t = t / 16.0;
  }
  return kept;
}

// Fills s as the solver entry, its initialisation and the settings (with
// their defaults, widened from single precision) would.
void prepare(qelDonlp2State& s, const Problem& p, TestFunctions* user) {
  s.user = user;
  const int m = static_cast<int>(p.g.size());
  s.n = p.n;
  s.nh = static_cast<int>(p.h.size());
  s.ng = m + 2 * p.n;
  s.nres = s.nh + s.ng;
  // Entry defaults and the problem's own set-up.
  s.analyt = 1;
  s.difftype = 3;
  s.epsfcn = 1e-16;
  s.taubnd = 1.0;
  for (int i = 1; i <= donlp2MaxVariables; i++) s.xsc[i] = 1.0;
  for (int i = 1; i <= donlp2MaxConstraints; i++) s.gresn[i] = 1.0;
  s.del0 = 1.0;
  s.tau0 = 1.0;
  s.tau = 0.1;
  s.silent = 1;
  for (int i = 0; i <= s.nh + m; i++) s.gunit[1][i] = -1;
  for (int k = 1; k <= p.n; k++) {
    const int lo = s.nh + m + k;
    const int up = s.nh + m + p.n + k;
    s.gunit[1][lo] = 1;
    s.gunit[2][lo] = k;
    s.gunit[3][lo] = 1;
    s.gunit[1][up] = 1;
    s.gunit[2][up] = k;
    s.gunit[3][up] = -1;
  }
  for (int i = 1; i <= p.n; i++) s.x[i] = p.start[i - 1];
  // Initialisation.
  s.epsmac = machinePrecision();
  s.tolmac = smallestNumber(s.epsmac);
  s.level = 1.0;
  s.iterma = 4000;
  s.sigsm = std::sqrt(s.epsmac);
  s.smalld = 0.1;
  s.rho = 1e-6;
  s.rho1 = 1e-10;
  s.del01 = s.del0 / 10.0;
  s.delmin = 1e-6;
  s.c1d = 0.01;
  s.scfmax = 10000.0;
  s.taufac = 10.0;
  s.taumax = 1e8;
  const double infiny = s.epsmac / s.tolmac;
  for (int i = 1; i <= donlp2MaxVariables; i++) {
    s.a[i][i] = 1.0;
    s.diag0[i] = 1.0;
    s.ug[i] = -infiny;
    s.og[i] = infiny;
  }
  for (int i = 1; i <= s.nres; i++) s.delfac[i] = 1.0;
  for (int k = 1; k <= p.n; k++) {
    s.llow[k] = 1;
    s.ug[k] = p.lower[k - 1];
    s.lup[k] = 1;
    s.og[k] = p.upper[k - 1];
    s.del0 = std::fmin(s.del0, (s.og[k] - s.ug[k]) * 0.1);
  }
  for (int i = s.nh + m + 1; i <= s.nres; i++) {
    const int j = s.gunit[2][i];
    const int c = s.gunit[3][i];
    const double bound = (c > 0) ? s.ug[j] : s.og[j];
    s.delfac[i] = std::fmax(s.delfac[i], 0.1 * std::fabs(bound));
    s.delfac[i] = std::fmin(s.delfac[i], (s.og[j] - s.ug[j]) / (10.0 * s.del0));
    // Starting point 2 delmin inside the bound.
    double gxi = c * (s.x[j] - bound);
    gxi = 2.0 * s.delmin - gxi;
    if (gxi > 0.0) s.x[j] += gxi / c;
    s.gres[j][i] = c;
    s.gresn[i] = std::fabs(c);
    s.val[i] = 1;
    s.gconst[i] = 1;
  }
  for (int i = 1; i <= s.nres; i++) {
    s.o8w[i] = 1.0;
    s.DONLP2sort[i] = i;
  }
  s.clow = 1;
  s.ny = 2.0;
  s.scf = 1.0;
  s.scf0 = 1.0;
  s.sigla = 2048.0;
  s.beta = 4.0;
  s.delta1 = 0.9;
  s.delta = 0.001;
  s.theta = 0.9;
  // The settings' defaults.
  s.epsx = static_cast<double>(1e-05f);
  s.delmin = static_cast<double>(1e-06f);
  s.smallw = static_cast<double>(3.66685e-11f);
  s.epsdif = 0.0;
  s.nreset = 9;
  s.te2 = 1;
}

struct SolverRun {
  std::unique_ptr<qelDonlp2State> s{new qelDonlp2State()};
  std::unique_ptr<TestFunctions> user;
  std::string text;
  explicit SolverRun(const Problem& p) : user(new TestFunctions(p, s.get())) {
    prepare(*s, p, user.get());
  }
  void go() { text = s->o8opti(); }
};

const double kFar = 100.0;

// f = (x1 - 1)^2 + 2 (x2 + 0.5)^2 + (x1 - 1)(x2 + 0.5): minimum 0 at
// (1, -0.5).
Problem quadratic() {
  Problem p;
  p.n = 2;
  p.f = [](const double* x) {
    const double a = x[1] - 1.0, b = x[2] + 0.5;
    return a * a + 2.0 * b * b + a * b;
  };
  p.gradf = [](const double* x, double* g) {
    const double a = x[1] - 1.0, b = x[2] + 0.5;
    g[1] = 2.0 * a + b;
    g[2] = 4.0 * b + a;
  };
  p.lower = {-kFar, -kFar};
  p.upper = {kFar, kFar};
  p.start = {3.0, 2.0};
  return p;
}

// min (x - 3)^2 with x in [-10, 1]: x* = 1 on the upper bound, whose
// multiplier is -f'(1) = 4.
Problem onTheBound() {
  Problem p;
  p.n = 1;
  p.f = [](const double* x) { return (x[1] - 3.0) * (x[1] - 3.0); };
  p.gradf = [](const double* x, double* g) { g[1] = 2.0 * (x[1] - 3.0); };
  p.lower = {-10.0};
  p.upper = {1.0};
  p.start = {0.0};
  return p;
}

// min x1^2 + 2 x2^2 with x1 + x2 = 3 and x1 - x2 >= -5 (inactive):
// x* = (2, 1), multiplier of the equality 4.
Problem withEquality() {
  Problem p;
  p.n = 2;
  p.f = [](const double* x) { return x[1] * x[1] + 2.0 * x[2] * x[2]; };
  p.gradf = [](const double* x, double* g) {
    g[1] = 2.0 * x[1];
    g[2] = 4.0 * x[2];
  };
  p.h = {[](const double* x) { return x[1] + x[2] - 3.0; }};
  p.gradh = {[](const double*, double* g) {
    g[1] = 1.0;
    g[2] = 1.0;
  }};
  p.g = {[](const double* x) { return x[1] - x[2] + 5.0; }};
  p.gradg = {[](const double*, double* g) {
    g[1] = 1.0;
    g[2] = -1.0;
  }};
  p.lower = {-kFar, -kFar};
  p.upper = {kFar, kFar};
  p.start = {0.0, 0.0};
  return p;
}

// Rosenbrock's function from (-1.2, 1): many iterations.
Problem rosenbrock() {
  Problem p;
  p.n = 2;
  p.f = [](const double* x) {
    const double a = x[2] - x[1] * x[1], b = 1.0 - x[1];
    return 100.0 * a * a + b * b;
  };
  p.gradf = [](const double* x, double* g) {
    const double a = x[2] - x[1] * x[1];
    g[1] = -400.0 * x[1] * a - 2.0 * (1.0 - x[1]);
    g[2] = 200.0 * a;
  };
  p.lower = {-kFar, -kFar};
  p.upper = {kFar, kFar};
  p.start = {-1.2, 1.0};
  return p;
}

// min (x1 - 2)^2 + (x2 - 1)^2 inside the unit disc: x* = (2, 1)/sqrt(5)
// on the circle, multiplier sqrt(5) - 1, f* = (sqrt(5) - 1)^2.
Problem inDisc() {
  Problem p;
  p.n = 2;
  p.f = [](const double* x) {
    return (x[1] - 2.0) * (x[1] - 2.0) + (x[2] - 1.0) * (x[2] - 1.0);
  };
  p.gradf = [](const double* x, double* g) {
    g[1] = 2.0 * (x[1] - 2.0);
    g[2] = 2.0 * (x[2] - 1.0);
  };
  p.g = {[](const double* x) { return 1.0 - x[1] * x[1] - x[2] * x[2]; }};
  p.gradg = {[](const double* x, double* g) {
    g[1] = -2.0 * x[1];
    g[2] = -2.0 * x[2];
  }};
  p.lower = {-kFar, -kFar};
  p.upper = {kFar, kFar};
  p.start = {0.0, 0.0};
  return p;
}

// The equality of withEquality() stated twice: the working-set gradients
// are dependent, so the step comes from the full regularized SQP.
Problem redundantEqualities() {
  Problem p = withEquality();
  p.h.push_back([](const double* x) { return 2.0 * x[1] + 2.0 * x[2] - 6.0; });
  p.gradh.push_back([](const double*, double* g) {
    g[1] = 2.0;
    g[2] = 2.0;
  });
  return p;
}

bool completed(float optite) { return optite >= 0.0f && optite <= 7.0f; }

TEST(Donlp2Iteration, UnconstrainedQuadraticConverges) {
  SolverRun r(quadratic());
  r.go();
  EXPECT_EQ(0.0f, r.s->optite) << r.text;
  EXPECT_EQ("Convergence reached", r.text);
  EXPECT_NEAR(1.0, r.s->x[1], 1e-5);
  EXPECT_NEAR(-0.5, r.s->x[2], 1e-5);
  EXPECT_NEAR(0.0, r.s->fx, 1e-10);
  EXPECT_GT(r.s->itstep, 0);
  // No bound is active at the answer: every multiplier is 0.
  for (int i = 1; i <= r.s->nres; i++) EXPECT_EQ(0.0, r.s->u[i]) << i;
}

TEST(Donlp2Iteration, SolutionOnABound) {
  SolverRun r(onTheBound());
  r.go();
  EXPECT_TRUE(completed(r.s->optite)) << r.s->optite << " " << r.text;
  EXPECT_NEAR(1.0, r.s->x[1], 1e-6);
  EXPECT_NEAR(4.0, r.s->fx, 1e-5);
  // Multipliers belong to scf * f: the upper-bound row is number 2.
  EXPECT_NEAR(4.0, r.s->u[2] / r.s->scf, 1e-4);
  EXPECT_EQ(0.0, r.s->u[1]);
  EXPECT_EQ(1, r.s->bind[2]);
}

TEST(Donlp2Iteration, EqualityConstrainedQuadratic) {
  SolverRun r(withEquality());
  r.go();
  EXPECT_TRUE(completed(r.s->optite)) << r.s->optite << " " << r.text;
  EXPECT_NEAR(2.0, r.s->x[1], 1e-4);
  EXPECT_NEAR(1.0, r.s->x[2], 1e-4);
  EXPECT_NEAR(0.0, r.s->res[1], 1e-8);
  EXPECT_NEAR(6.0, r.s->fx, 1e-5);
  EXPECT_NEAR(4.0, r.s->u[1] / r.s->scf, 1e-3);
  EXPECT_EQ(0.0, r.s->u[2]);  // the inactive general inequality
  // The start violates the equality by 3 >= tau0: the first iteration
  // minimises the infeasibility alone, without the objective.
  EXPECT_EQ(0.0, r.s->accinf[1][3]);
  EXPECT_EQ(-1.0, r.s->accinf[1][18]);
  EXPECT_GT(r.s->accinf[r.s->itstep][3], 0.0);
}

TEST(Donlp2Iteration, ConstrainedAndNonconvexProblems) {
  {
    SolverRun r(inDisc());
    r.go();
    const double r5 = std::sqrt(5.0);
    EXPECT_TRUE(completed(r.s->optite)) << r.s->optite << " " << r.text;
    EXPECT_NEAR(2.0 / r5, r.s->x[1], 1e-5);
    EXPECT_NEAR(1.0 / r5, r.s->x[2], 1e-5);
    EXPECT_NEAR((r5 - 1.0) * (r5 - 1.0), r.s->fx, 1e-6);
    EXPECT_NEAR(r5 - 1.0, r.s->u[1] / r.s->scf, 1e-4);
    EXPECT_GT(r.s->res[1], -1e-8);
  }
  {
    SolverRun r(rosenbrock());
    r.go();
    EXPECT_TRUE(completed(r.s->optite)) << r.s->optite << " " << r.text;
    EXPECT_NEAR(1.0, r.s->x[1], 1e-4);
    EXPECT_NEAR(1.0, r.s->x[2], 1e-4);
  }
  {
    SolverRun r(redundantEqualities());
    r.go();
    EXPECT_TRUE(completed(r.s->optite)) << r.s->optite << " " << r.text;
    EXPECT_NEAR(2.0, r.s->x[1], 1e-4);
    EXPECT_NEAR(1.0, r.s->x[2], 1e-4);
    EXPECT_NEAR(0.0, r.s->res[1], 1e-8);
    EXPECT_NEAR(0.0, r.s->res[2], 1e-8);
    bool fullStep = false;
    for (int k = 1; k <= r.s->itstep; k++) fullStep = fullStep || r.s->accinf[k][10] == 1.0;
    EXPECT_TRUE(fullStep);
  }
}

TEST(Donlp2Iteration, IterationLimit) {
  SolverRun r(rosenbrock());
  r.s->iterma = 3;
  r.go();
  EXPECT_EQ(-3.0f, r.s->optite);
  EXPECT_EQ("Maximum number of iterations (3) reached", r.text);
  EXPECT_EQ(3, r.s->itstep);
  EXPECT_EQ(r.s->accinf[3][8], r.s->b2n);
  EXPECT_EQ(r.s->accinf[3][7], r.s->b2n0);
  // The run stopped at an accepted point, not at the start.
  EXPECT_NE(-1.2, r.s->x[1]);
  EXPECT_EQ(r.s->fx, (Problem(rosenbrock()).f)(r.s->x));
}

TEST(Donlp2Iteration, StopFileEndsBeforeTheFirstIteration) {
  const std::string stop = "donlp2-iteration-stop";
  qelParameters::the()->setgevStopFileName(stop);
  kestrumtest::writeFile(stop, "");
  MessageLog log(qelImportance::qelGENERAL);
  SolverRun r(quadratic());
  r.go();
  std::remove(stop.c_str());
  qelParameters::the()->setgevStopFileName("STOP");
  const std::string expected = "Iterations interrupted by the user with the file " + stop;
  EXPECT_EQ(-3.0f, r.s->optite);
  EXPECT_EQ(expected, r.text);
  EXPECT_EQ(0, r.s->itstep);
  EXPECT_EQ(0.0, r.s->b2n);
  // Progress line of iteration 0 (f = 4 + 12.5 + 5 at the start), then the
  // warning.
  const std::vector<std::string> texts = log.texts();
  ASSERT_EQ(2u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("0\t21.5"));
  EXPECT_NE(std::string::npos, texts[1].find(expected));
  EXPECT_NE(std::string::npos, log.shown[1].find("Warning"));
}

TEST(Donlp2Iteration, StopFileMadeDuringTheRun) {
  const std::string stop = "donlp2-iteration-stop2";
  qelParameters::the()->setgevStopFileName(stop);
  SolverRun r(rosenbrock());
  r.user->onObjective = [&stop](int call) {
    if (call == 5) kestrumtest::writeFile(stop, "");
  };
  r.go();
  std::remove(stop.c_str());
  qelParameters::the()->setgevStopFileName("STOP");
  EXPECT_EQ(-3.0f, r.s->optite);
  EXPECT_EQ("Iterations interrupted by the user with the file " + stop, r.text);
  // The iteration in progress completes; the count keeps its value.
  const int k = r.s->itstep;
  EXPECT_GE(k, 1);
  EXPECT_EQ(r.s->accinf[k][8], r.s->b2n);
  EXPECT_EQ(r.s->accinf[k][7], r.s->b2n0);
  EXPECT_EQ(0.0, r.s->accinf[k + 1][1]);
}

TEST(Donlp2Iteration, EvaluationFailures) {
  // The objective asks to abort at its third evaluation.
  {
    SolverRun r(quadratic());
    r.user->abortAtCall = 3;
    r.go();
    EXPECT_EQ(-11.0f, r.s->optite);
    EXPECT_EQ("Evaluation error", r.text);
  }
  // The objective fails at the starting point.
  {
    SolverRun r(quadratic());
    r.user->objectiveFails = [](const double* x) { return x[1] > 2.5; };
    r.go();
    EXPECT_EQ(-9.0f, r.s->optite);
    EXPECT_EQ("Objective evaluation returns error with current point", r.text);
    EXPECT_EQ(0, r.s->itstep);
  }
  // The gradient fails at the first accepted point.
  {
    SolverRun r(quadratic());
    r.user->gradientFails = [](const double* x) { return x[1] != 3.0; };
    r.go();
    EXPECT_EQ(-9.0f, r.s->optite);
    EXPECT_EQ("Objective evaluation returns error with current point", r.text);
    EXPECT_EQ(1, r.s->itstep);
    EXPECT_NE(3.0, r.s->x[1]);
  }
  // A constraint fails at the starting point.
  {
    SolverRun r(withEquality());
    r.user->failingInequality = 1;
    r.go();
    EXPECT_EQ(-10.0f, r.s->optite);
    EXPECT_EQ("Constraint evaluation returns error with current point", r.text);
  }
  // Failing trial points are cut back: the minimum of (x - 3)^2 is reached
  // although f fails beyond 3.5.
  {
    Problem p = onTheBound();
    p.upper = {10.0};
    SolverRun r(p);
    r.user->objectiveFails = [](const double* x) { return x[1] > 3.5; };
    r.go();
    EXPECT_TRUE(completed(r.s->optite)) << r.s->optite << " " << r.text;
    EXPECT_NEAR(3.0, r.s->x[1], 1e-5);
  }
}

TEST(Donlp2Iteration, ProtocolFiles) {
  const std::string pro = "donlp2-iteration.pro";
  const std::string mes = "donlp2-iteration.mes";
  SolverRun r(onTheBound());
  r.s->silent = 0;
  r.s->prou = std::fopen(pro.c_str(), "w");
  r.s->meu = std::fopen(mes.c_str(), "w");
  ASSERT_NE(nullptr, r.s->prou);
  ASSERT_NE(nullptr, r.s->meu);
  r.go();
  std::fclose(r.s->prou);
  std::fclose(r.s->meu);
  const std::string protocol = kestrumtest::readFile(pro);
  std::remove(pro.c_str());
  std::remove(mes.c_str());
  EXPECT_TRUE(completed(r.s->optite)) << r.text;
  EXPECT_NEAR(1.0, r.s->x[1], 1e-6);
  EXPECT_NE(std::string::npos, protocol.find("   1-th iteration step"));
  EXPECT_NE(std::string::npos, protocol.find("start unimin"));
  EXPECT_NE(std::string::npos, protocol.find("end unimin"));
  EXPECT_NE(std::string::npos, protocol.find("multipliers: first estimate"));
}

TEST(Donlp2Iteration, RescalingOfTheObjective) {
  // One general inequality whose gradient norm sets the proposed weight
  // scfh = gresn / max(1/scfmax, gfn); gfn = 1, scf = 1, previous iteration
  // a full SQP step. A raise needs more than ten times the weight, and is
  // taken without the merit test or the spacing from the last change.
  struct Case {
    double gresn;
    bool changes;
  };
  const Case cases[] = {{20.0, true}, {10.0, false}, {10.5, true}};
  for (const Case& c : cases) {
    std::unique_ptr<qelDonlp2State> s(new qelDonlp2State());
    s->n = 1;
    s->nh = 0;
    s->nres = 1;
    s->gunit[1][1] = -1;
    s->gresn[1] = c.gresn;
    s->gfn = 1.0;
    s->scf = 1.0;
    s->scfmax = 1e4;
    s->phase = 0;
    s->itstep = 2;
    s->lastch = 1;  // the spacing fails
    s->accinf[1][10] = 1.0;
    s->clow = 1;
    s->eta = 1e10;  // the merit test fails
    s->psi = 2.0;
    s->psist = 3.0;
    s->u[1] = 0.5;
    s->a[1][1] = 2.0;
    s->matsc = 1.0;
    s->silent = 1;
    s->o8rescaleObjective();
    const double t = c.changes ? c.gresn : 1.0;
    EXPECT_EQ(c.changes ? c.gresn : 1.0, s->scf) << c.gresn;
    EXPECT_EQ(c.changes ? 2 : 1, s->clow) << c.gresn;
    EXPECT_DOUBLE_EQ(2.0 * t, s->psi) << c.gresn;
    EXPECT_DOUBLE_EQ(3.0 * t, s->psist) << c.gresn;
    EXPECT_DOUBLE_EQ(0.5 * t, s->u[1]) << c.gresn;
    EXPECT_DOUBLE_EQ(2.0 * std::sqrt(t), s->a[1][1]) << c.gresn;
    EXPECT_DOUBLE_EQ(std::sqrt(t), s->matsc) << c.gresn;
    EXPECT_EQ(c.changes ? 2 : 1, s->lastch) << c.gresn;
  }
}

TEST(Donlp2Iteration, TheEndsOfAStepWithTheUnitMatrix) {
  // After the step with the scaled unit matrix, at a feasible point whose
  // Lagrangian gradient b2n is within a few times the convergence test
  // epsx (gfn + 1): no acceptable step size (stptrm -1) is an unsuccessful
  // line search, no descent (stptrm -2) a failure to find a descent
  // direction, and only a directional derivative within rounding
  // (stptrm 1, sig 0) ends without failure. However near the Kuhn-Tucker
  // conditions the point is, the failures keep their codes: the run
  // driver judges a failure at a feasible maximum.
  struct Case {
    const char* name;
    double stptrm;
    float optiteBefore;
    double testFactor;  // b2n / (epsx (gfn + 1))
    float optite;
    const char* text;
  };
  const Case cases[] = {
      {"no step size", -1.0, 0.0f, 50.0, -2.0f, "Unsuccessful linesearch"},
      {"no step size, at the test", -1.0, 0.0f, 0.5, -2.0f,
       "Unsuccessful linesearch"},
      {"no descent", -2.0, 0.0f, 50.0, -4.0f,
       "Fails in finding a descent direction"},
      {"no step size while infeasible", -1.0, -1.0f, 50.0, -1.0f,
       "Failed to converge"},
      {"derivative within rounding", 1.0, 2.0f, 50.0, 2.0f,
       "No further significant progress possible"},
  };
  for (const Case& c : cases) {
    SolverRun r(withEquality());
    qelDonlp2State& s = *r.s;
    s.itstep = 3;
    s.ident = 1;
    s.singul = 0;
    s.phase = 2;
    s.stptrm = c.stptrm;
    s.sig = 0.0;
    s.optite = c.optiteBefore;
    s.fx = s.fx0 = 1.0;
    s.psi = s.psi0 = 0.0;
    s.gfn = 4.0;
    s.b2n = c.testFactor * s.epsx * (s.gfn + 1.0);
    s.upsi = 0.5 * s.nres * s.delmin;
    s.uminsc = 0.0;
    s.slackn = 0.0;
    s.accinf[s.itstep][13] = 1.0;
    EXPECT_EQ(qelDonlp2State::o8stageStop, s.o8afterStep()) << c.name;
    EXPECT_EQ(c.optite, s.optite) << c.name;
    EXPECT_EQ(c.text, s.optiText) << c.name;
  }
  // Before the unit matrix is tried, the step is repeated with it.
  SolverRun r(withEquality());
  qelDonlp2State& s = *r.s;
  s.itstep = 3;
  s.ident = 0;
  s.stptrm = -1.0;
  s.sig = 0.0;
  s.fx = s.fx0 = 1.0;
  s.b2n = s.epsx;
  s.upsi = 0.0;
  EXPECT_EQ(qelDonlp2State::o8stageHead, s.o8afterStep());
  EXPECT_EQ(1, s.ident);
  EXPECT_EQ("", s.optiText);
}

TEST(Donlp2Iteration, RestartScaleAfterAStepThatLeftXUnchanged) {
  // An accepted point equal to the previous one gives no curvature
  // estimate: the restart scale becomes scfmax instead of 0/0, and stays
  // as it was while the objective is switched off.
  for (int phase : {0, -1}) {
    SolverRun r(quadratic());
    qelDonlp2State& s = *r.s;
    s.phase = phase;
    s.scf = (phase < 0) ? 0.0 : 1.0;
    s.itstep = 1;
    s.matsc = 3.0;
    for (int i = 1; i <= s.n; i++) {
      s.x0[i] = s.x[i];
      s.difx[i] = 0.0;
    }
    s.DONLP2alist[0] = 0;
    // The next stage: the head, or the entry of a phase while in phase -1.
    EXPECT_EQ(phase < 0 ? qelDonlp2State::o8stagePhase : qelDonlp2State::o8stageHead,
              s.o8newPoint())
        << phase;
    EXPECT_EQ(phase < 0 ? 3.0 : s.scfmax, s.matsc) << phase;
    EXPECT_FALSE(std::isnan(s.a[1][1])) << phase;
  }
}

}  // namespace
