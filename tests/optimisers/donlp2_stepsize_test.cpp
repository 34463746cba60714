// Step size pieces of the DONLP2 solver on small hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qelDonlp2State.h"

namespace {

// f = x1 + 2 x2; inequality 1: g = 1 - x1 (general); bound rows none.
class LinearFunctions : public qelDonlp2UserFunctions {
 public:
  int objectiveCalls = 0;
  void ef(double x[], double* fx) override {
    objectiveCalls++;
    *fx = x[1] + 2.0 * x[2];
  }
  void egradf(double[], double[]) override {}
  void eh(int, double x[], double* v) override { *v = x[1] - x[2]; }
  void egradh(int, double[], double[]) override {}
  void eg(int, double x[], double* v) override { *v = 1.0 - x[1]; }
  void egradg(int, double[], double[]) override {}
  void eval_extern(int) override {}
};

std::unique_ptr<qelDonlp2State> twoVariables() {
  std::unique_ptr<qelDonlp2State> s(new qelDonlp2State());
  s->n = 2;
  s->epsmac = std::ldexp(1.0, -52);
  s->sigsm = std::sqrt(s->epsmac);
  s->sigla = 2048;
  s->beta = 4;
  s->tau0 = 1;
  for (int i = 1; i <= 2; i++) s->xsc[i] = 1.0;
  return s;
}

TEST(Donlp2StepSize, CutDirection) {
  auto s = twoVariables();
  s->x[1] = 3;
  s->x[2] = 4;  // |x| = 5, limit 24
  s->d[1] = 0;
  s->d[2] = 48;
  s->dd[1] = 1;
  s->dd[2] = 8;
  s->d0[1] = 1;
  s->d0[2] = 0;
  s->o8cutd();
  EXPECT_DOUBLE_EQ(s->xnorm, 5.0);
  EXPECT_DOUBLE_EQ(s->dscal, 0.5);
  EXPECT_DOUBLE_EQ(s->dnorm, 24.0);
  EXPECT_DOUBLE_EQ(s->d[2], 24.0);
  EXPECT_DOUBLE_EQ(s->dd[2], 2.0);
  EXPECT_DOUBLE_EQ(s->dd[1], 0.25);
  EXPECT_EQ(s->cosphi, 0.0);  // orthogonal to d0

  // A component that runs into an active bound is dropped.
  auto b = twoVariables();
  b->x[1] = 1;
  b->x[2] = 2;
  b->llow[1] = 1;
  b->ug[1] = 1;
  b->lup[2] = 1;
  b->og[2] = 2;
  b->d[1] = -1;
  b->d[2] = 0.5;
  b->dd[1] = -3;
  b->dd[2] = 3;
  b->d0[1] = -1;
  b->d0[2] = 0.5;
  b->o8cutd();
  EXPECT_EQ(b->d[1], 0.0);
  EXPECT_EQ(b->d[2], 0.0);
  EXPECT_EQ(b->dd[1], 0.0);
  EXPECT_EQ(b->dd[2], 0.0);
  EXPECT_EQ(b->dnorm, 0.0);
  EXPECT_DOUBLE_EQ(b->cosphi, 1.0);
}

TEST(Donlp2StepSize, DirectionalDerivativeOfThePenalty) {
  auto s = twoVariables();
  s->nh = 2;
  s->nres = 5;
  s->scf = 2;
  s->gradf[1] = 1;
  s->gradf[2] = 1;
  s->d[1] = 1;
  s->d[2] = 0;  // every term_i = o8w[i] * gres[1][i]
  const double res[6] = {0, -1, 0, 0, -2, 3};
  const double gr[6] = {0, 3, -4, -5, 6, 7};
  for (int i = 1; i <= 5; i++) {
    s->res[i] = res[i];
    s->gres[1][i] = gr[i];
    s->gresn[i] = 1;
    s->o8w[i] = 1;
    s->bind[i] = 1;
  }
  s->o8w[4] = 2;
  s->o8dird();
  // 2 (objective) - 3 (violated equality) + 4 (zero equality: |term|)
  // + 5 (active inequality, negative term) - min(12, 2*2) (violated)
  // + 0 (satisfied inequality).
  EXPECT_DOUBLE_EQ(s->dirder, 2.0 - 3.0 + 4.0 + 5.0 - 4.0);
  s->bind[4] = 0;
  s->bind[3] = 0;
  s->o8dird();
  EXPECT_DOUBLE_EQ(s->dirder, 2.0 - 3.0 + 4.0);
}

TEST(Donlp2StepSize, LargestStepUnderTheBounds) {
  struct Case {
    double d1, d2;
    int llow1, lup2;
    double stmaxl;
  };
  const double sigsm = std::sqrt(std::ldexp(1.0, -52));
  const Case cases[] = {
      {0, 0, 0, 0, sigsm},        // no move
      {-1, 0, 1, 0, 2.0},         // x1 = 2 falls to its lower bound 0
      {-1, 1, 1, 1, 3.0},         // the farther of the two bounds
      {-1, -1, 1, 1, 2048},       // x2 moves towards a side without a bound
      {-1e-6, 0, 1, 0, 2048},     // bound out of reach
  };
  for (const Case& c : cases) {
    auto s = twoVariables();
    s->x[1] = 2;
    s->x[2] = 1;
    s->llow[1] = c.llow1;
    s->ug[1] = 0;
    s->lup[2] = c.lup2;
    s->og[2] = 4;
    s->d[1] = c.d1;
    s->d[2] = c.d2;
    s->o8smax();
    EXPECT_DOUBLE_EQ(s->stmaxl, c.stmaxl) << c.d1 << " " << c.d2;
  }
}

TEST(Donlp2StepSize, TrialPointEvaluation) {
  LinearFunctions fn;
  auto s = twoVariables();
  s->user = &fn;
  s->analyt = 1;
  s->nh = 1;
  s->ng = 1;
  s->nres = 2;
  s->scf = 1;
  s->delmin = 1e-6;
  s->DONLP2sort[1] = 1;
  s->DONLP2sort[2] = 2;
  s->o8w[1] = 1;
  s->o8w[2] = 3;
  s->gresn[1] = s->gresn[2] = 1;
  s->x[1] = 0.5;
  s->x[2] = 0.5;
  s->res[1] = 0;
  s->res[2] = 0.5;
  s->d[1] = 1;
  s->d[2] = 1;
  s->llow[2] = 1;
  s->lup[2] = 1;
  s->ug[2] = 0;
  s->og[2] = 1;  // x2 projected back to 1
  double sigres;
  int reject, error;
  s->o8eval(1.0, &sigres, &reject, &error);
  EXPECT_EQ(reject, 0);
  EXPECT_EQ(error, 0);
  EXPECT_DOUBLE_EQ(s->x1[1], 1.5);
  EXPECT_DOUBLE_EQ(s->x1[2], 1.0);
  EXPECT_DOUBLE_EQ(s->res1[2], -0.5);
  EXPECT_DOUBLE_EQ(s->upsi1, 0.5 + 0.5);
  EXPECT_DOUBLE_EQ(s->psi1, 0.5 + 1.5);
  EXPECT_DOUBLE_EQ(s->phi1, 3.5 + 2.0);
  // g crosses zero half way: 1 * 0.5 / (0.5 + 0.5).
  EXPECT_DOUBLE_EQ(sigres, 0.5);
  EXPECT_EQ(s->violis[0], 1);
  EXPECT_EQ(s->violis[1], 2);

  // Too infeasible: rejected before the objective is evaluated; in phase
  // -1 kept, with the objective switched off.
  fn.objectiveCalls = 0;
  s->o8eval(2.0, &sigres, &reject, &error);
  EXPECT_EQ(reject, 1);
  EXPECT_EQ(fn.objectiveCalls, 0);
  s->phase = -1;
  s->scf = 0;
  s->o8eval(2.0, &sigres, &reject, &error);
  EXPECT_EQ(reject, 0);
  EXPECT_EQ(fn.objectiveCalls, 0);
  EXPECT_EQ(s->fx1, 0.0);
  EXPECT_DOUBLE_EQ(s->phi1, s->psi1);

  // Save and restore the best point.
  s->o8save();
  const double kept = s->phi1;
  s->o8eval(0.1, &sigres, &reject, &error);
  EXPECT_NE(s->phi1, kept);
  s->o8rest();
  EXPECT_EQ(s->phi1, kept);
  EXPECT_EQ(s->sig, 2.0);
  EXPECT_DOUBLE_EQ(s->x1[1], 2.5);
}

// The test of the directional derivative before the search, with
// scf |fx| + psi + 1 = 2, so that values up to 100 epsmac * 2 = 4.4e-14 are
// rounding. A positive value is no descent (a restart with the scaled unit
// matrix follows), and stays so above that size; with the scaled unit
// matrix already in use a positive value within it ends the search as a
// tiny one does: no further progress at a feasible point, a failure to
// converge at an infeasible one.
TEST(Donlp2StepSize, DirectionalDerivativeTestBeforeTheSearch) {
  struct Case {
    const char* what;
    int ident;
    double dirder, upsi;
    double stptrm;
    float optite;
  };
  const Case cases[] = {
      {"positive, first direction", 0, 1e-15, 0.0, -2.0, -11.0f},
      {"zero, first direction", 0, 0.0, 0.0, -2.0, -11.0f},
      {"positive rounding, unit matrix", 1, 1e-15, 0.0, 1.0, 2.0f},
      {"zero, unit matrix", 1, 0.0, 0.0, 1.0, 2.0f},
      {"positive rounding, unit matrix, infeasible", 1, 1e-15, 0.5, -1.0, -1.0f},
      {"positive beyond rounding, unit matrix", 1, 1e-12, 0.0, -2.0, -11.0f},
      {"negative rounding, first direction", 0, -1e-15, 0.0, 1.0, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = twoVariables();
    s->silent = 1;
    s->itstep = 1;
    s->nres = 4;
    s->delmin = 1e-6;
    s->scf = 1;
    s->fx = 1;
    s->psi = 0;
    s->optite = -11.0f;
    s->ident = c.ident;
    s->dirder = c.dirder;
    s->upsi = c.upsi;
    s->sig = 1;
    EXPECT_EQ(qelDonlp2State::o8stageAfterStep, s->o8stepSize());
    EXPECT_EQ(c.stptrm, s->stptrm);
    EXPECT_EQ(c.optite, s->optite);
    EXPECT_EQ(0.0, s->sig);
  }
}

}  // namespace
