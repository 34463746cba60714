// Function evaluation of the DONLP2 solver: scaling between the solver's
// and the problem's variables, bound-row gradients, difference quotients
// (compared with analytic derivatives) and block evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qelDonlp2State.h"

namespace {

// f = exp(x1) + x2^3, one equality h = x1 * x2 - 1, one inequality
// g = 4 - x1^2 - x2^2, and two bound rows on x1 (lower, upper).
class TestFunctions : public qelDonlp2UserFunctions {
 public:
  explicit TestFunctions(qelDonlp2State* s) : state(s) {}
  qelDonlp2State* state;
  int calls = 0;
  int externCalls = 0;
  std::vector<std::vector<double>> points;

  static double f(const double x[]) { return std::exp(x[1]) + x[2] * x[2] * x[2]; }
  static double h(const double x[]) { return x[1] * x[2] - 1.0; }
  static double g(const double x[]) { return 4.0 - x[1] * x[1] - x[2] * x[2]; }

  void record(const double x[]) {
    calls++;
    points.push_back({x[1], x[2]});
  }
  void ef(double x[], double* fx) override {
    record(x);
    *fx = f(x);
  }
  void egradf(double x[], double gr[]) override {
    gr[1] = std::exp(x[1]);
    gr[2] = 3.0 * x[2] * x[2];
  }
  void eh(int, double x[], double* v) override {
    record(x);
    *v = h(x);
  }
  void egradh(int, double x[], double gr[]) override {
    gr[1] = x[2];
    gr[2] = x[1];
  }
  void eg(int, double x[], double* v) override {
    record(x);
    *v = g(x);
  }
  void egradg(int, double x[], double gr[]) override {
    calls++;
    gr[1] = -2.0 * x[1];
    gr[2] = -2.0 * x[2];
  }
  // Block evaluator: values (and analytic gradients for code 2) at xtr.
  void eval_extern(int mode) override {
    externCalls++;
    const double* x = state->xtr;
    state->fu[0] = f(x);
    state->fu[1] = h(x);
    state->fu[2] = g(x);
    state->fu[3] = x[1] + 5.0;
    state->fu[4] = 5.0 - x[1];
    if (mode == 2) {
      double gr[3];
      egradf(state->xtr, gr);
      for (int j = 1; j <= 2; j++) state->fugrad[j][0] = gr[j];
      state->fugrad[1][1] = x[2];
      state->fugrad[2][1] = x[1];
      state->fugrad[1][2] = -2.0 * x[1];
      state->fugrad[2][2] = -2.0 * x[2];
    }
  }
};

struct Fixture {
  std::unique_ptr<qelDonlp2State> s{new qelDonlp2State()};
  TestFunctions fn{s.get()};
  Fixture() {
    s->user = &fn;
    s->n = 2;
    s->nh = 1;
    s->ng = 3;
    s->nres = 4;
    s->analyt = 1;
    s->difftype = 3;
    s->epsfcn = 1e-16;
    s->taubnd = 1;
    for (int j = 1; j <= 2; j++) s->xsc[j] = 1.0;
    for (int k = 0; k <= 2; k++) s->gunit[1][k] = -1;
    s->gunit[1][3] = 1;
    s->gunit[2][3] = 1;
    s->gunit[3][3] = 1;
    s->gunit[1][4] = 1;
    s->gunit[2][4] = 1;
    s->gunit[3][4] = -1;
  }
};

TEST(Donlp2Evaluation, DirectModeScalesPointAndGradients) {
  Fixture t;
  t.s->xsc[1] = 2.0;
  t.s->xsc[2] = 0.5;
  double x[3] = {0, 0.25, 2.0};  // problem point (0.5, 1.0)
  double v;
  t.s->esf(x, &v);
  EXPECT_DOUBLE_EQ(v, std::exp(0.5) + 1.0);
  t.s->esh(1, x, &v);
  EXPECT_DOUBLE_EQ(v, -0.5);
  t.s->esg(1, x, &v);
  EXPECT_DOUBLE_EQ(v, 4.0 - 0.25 - 1.0);
  double gr[3];
  t.s->esgradf(x, gr);
  EXPECT_DOUBLE_EQ(gr[1], 2.0 * std::exp(0.5));
  EXPECT_DOUBLE_EQ(gr[2], 0.5 * 3.0);
  t.s->esgradh(1, x, gr);
  EXPECT_DOUBLE_EQ(gr[1], 2.0 * 1.0);
  EXPECT_DOUBLE_EQ(gr[2], 0.5 * 0.5);
  // Direct mode counts nothing here.
  EXPECT_EQ(t.s->icf + t.s->icgf + t.s->cres[1] + t.s->cgres[1], 0);

  // Bound rows: +-xsc at their variable, nothing evaluated or counted.
  const int before = t.fn.calls;
  for (int row = 2; row <= 3; row++) {
    gr[1] = gr[2] = 7.0;
    t.s->esgradg(row, x, gr);
    EXPECT_EQ(gr[1], row == 2 ? 2.0 : -2.0);
    EXPECT_EQ(gr[2], 0.0);
  }
  EXPECT_EQ(t.fn.calls, before);
  EXPECT_EQ(t.s->cgres[3] + t.s->cgres[4], 0);
}

TEST(Donlp2Evaluation, DifferenceGradientsMatchTheDerivatives) {
  struct Case {
    int difftype;
    double tol;
    int evaluations;  // per gradient of two variables
  };
  const Case cases[] = {{1, 1e-6, 3}, {2, 1e-9, 4}, {3, 1e-10, 12}, {0, 1e-10, 12}, {7, 1e-10, 12}};
  for (const Case& c : cases) {
    Fixture t;
    t.s->analyt = 0;
    t.s->difftype = c.difftype;
    t.s->xsc[1] = 2.0;
    double x[3] = {0, 0.15, -1.2};
    double gr[3];
    t.fn.calls = 0;
    t.s->esgradf(x, gr);
    EXPECT_EQ(t.fn.calls, c.evaluations) << c.difftype;
    EXPECT_NEAR(gr[1], 2.0 * std::exp(0.3), c.tol) << c.difftype;
    EXPECT_NEAR(gr[2], 3.0 * 1.44, c.tol * 4.32) << c.difftype;
    EXPECT_EQ(t.s->xtr[1], 0.3);
    EXPECT_EQ(t.s->xtr[2], -1.2);
    t.s->esgradg(1, x, gr);
    EXPECT_NEAR(gr[1], 2.0 * -0.6, c.tol * 10) << c.difftype;
    EXPECT_NEAR(gr[2], 2.4, c.tol * 10) << c.difftype;
  }
}

TEST(Donlp2Evaluation, DifferenceStepRule) {
  // Forward differences: a zero coordinate moves up by the relative step
  // 1e-9, a negative one moves away from zero.
  {
    Fixture t;
    t.s->analyt = 0;
    t.s->difftype = 1;
    double x[3] = {0, 0.0, -2.0};
    double gr[3];
    t.s->esgradf(x, gr);
    ASSERT_EQ(t.fn.points.size(), 3u);
    EXPECT_DOUBLE_EQ(t.fn.points[1][0], 1e-9);
    EXPECT_DOUBLE_EQ(t.fn.points[2][1], -2.0 - 3e-9);
    EXPECT_DOUBLE_EQ(t.s->deldif, 1e-9);
  }
  // Six-point formula: a coordinate of 1e6 gets the absolute cap 0.01; a
  // bound of 0.02 on the distance gives the step 0.005.
  struct Case {
    double taubnd, farthest;
  };
  const Case cases[] = {{1.0, 0.04}, {0.02, 0.02}};
  for (const Case& c : cases) {
    Fixture t;
    t.s->analyt = 0;
    t.s->taubnd = c.taubnd;
    double x[3] = {0, 1e6, 0.0};
    double gr[3];
    t.s->esgradh(1, x, gr);
    double far = 0;
    for (int k = 0; k < 6; k++) far = std::fmax(far, std::fabs(t.fn.points[k][0] - 1e6));
    EXPECT_NEAR(far, c.farthest, 1e-9);
    EXPECT_NEAR(t.fn.points[0][0], 1e6 - c.farthest / 4, 1e-9);
    EXPECT_NEAR(gr[1], 0.0, 1e-8);  // dh/dx1 = x2 = 0
  }
}

TEST(Donlp2Evaluation, BlockModeReadsTheLastBlockEvaluation) {
  Fixture t;
  t.s->bloc = 1;
  double x[3] = {0, 0.5, 1.5};
  t.s->user_eval(x, 1);
  EXPECT_EQ(t.fn.externCalls, 1);
  t.s->user_eval(x, -1);  // same point: nothing evaluated
  EXPECT_EQ(t.fn.externCalls, 1);
  double v, gr[3];
  t.s->esf(x, &v);
  EXPECT_DOUBLE_EQ(v, TestFunctions::f(t.s->xtr));
  t.s->esg(1, x, &v);
  t.s->esg(2, x, &v);  // bound row: not counted
  EXPECT_DOUBLE_EQ(v, 5.5);
  EXPECT_EQ(t.s->icf, 1);
  EXPECT_EQ(t.s->cres[2], 1);
  EXPECT_EQ(t.s->cres[3], 0);
  t.s->esgradh(1, x, gr);
  EXPECT_DOUBLE_EQ(gr[1], 1.5);
  EXPECT_DOUBLE_EQ(gr[2], 0.5);
  EXPECT_EQ(t.s->cgres[1], 1);

  // Block difference gradients of every function at once; fu keeps the
  // values at the point.
  t.s->analyt = 0;
  double y[3] = {0, -0.4, 0.7};
  t.s->user_eval(y, 1);
  EXPECT_DOUBLE_EQ(t.s->fu[0], TestFunctions::f(t.s->xtr));
  EXPECT_NEAR(t.s->fugrad[1][0], std::exp(-0.4), 1e-10);
  EXPECT_NEAR(t.s->fugrad[2][0], 3.0 * 0.49, 1e-10);
  EXPECT_NEAR(t.s->fugrad[1][2], 0.8, 1e-10);
  EXPECT_NEAR(t.s->fugrad[2][1], -0.4, 1e-10);
  EXPECT_EQ(t.s->xtr[1], -0.4);
}

TEST(Donlp2EvaluationDeathTest, InvalidBlockAndUndefinedMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Fixture t;
  t.s->bloc = 1;
  double x[3] = {0, 1, 1};
  double v;
  EXPECT_EXIT(t.s->esf(x, &v), ::testing::ExitedWithCode(1),
              "donlp2: bloc-call, function info invalid");
  EXPECT_EXIT(t.s->esh(1, x, &v), ::testing::ExitedWithCode(1),
              "donlp2: bloc-call with functoninformation invalid");
  EXPECT_EXIT(t.s->user_eval(x, 3), ::testing::ExitedWithCode(1),
              "donlp2: call of user_eval with undefined mode");
  EXPECT_EXIT(t.s->user_eval(x, -2), ::testing::ExitedWithCode(1),
              "donlp2: call of user_eval with undefined mode");
}

}  // namespace
