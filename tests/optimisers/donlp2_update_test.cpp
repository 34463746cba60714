// Penalty weights and the quasi-Newton update of the DONLP2 solver: the
// updated matrix R^T R must satisfy the secant equation with the (possibly
// damped) gradient difference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "qelDonlp2State.h"

namespace {

std::unique_ptr<qelDonlp2State> newState(int n) {
  std::unique_ptr<qelDonlp2State> s(new qelDonlp2State());
  s->n = n;
  s->itstep = 1;
  s->epsmac = std::ldexp(1.0, -52);
  s->tolmac = 1e-300;
  s->rho1 = 1e-10;
  s->matsc = 1;
  s->silent = 1;
  s->dnorm = 1;
  return s;
}

// (R^T R v)[i].
double quasiNewtonTimes(const qelDonlp2State& s, const double* v, int i) {
  double sum = 0.0;
  for (int k = 1; k <= s.n; k++) {
    double rv = 0.0;
    for (int j = k; j <= s.n; j++) rv += s.a[k][j] * v[j];
    if (k <= i) sum += s.a[k][i] * rv;
  }
  return sum;
}

void setFactor(qelDonlp2State& s) {
  const double r0[3][3] = {{2, 0.5, -0.3}, {0, 1.5, 0.4}, {0, 0, 1}};
  for (int i = 1; i <= 3; i++)
    for (int j = i; j <= 3; j++) s.a[i][j] = r0[i - 1][j - 1];
}

TEST(Donlp2Update, BfgsSecantEquation) {
  struct Case {
    int nres;
    double dgScale;  // dg = dgScale * (1, 0.5, 2)
    double kind;
  };
  // Without constraints: undamped (type 2), damped (type 3); with a
  // constraint: the Pantoja-Mayne form with xsik = 0 (type 1).
  const Case cases[] = {{0, 1.0, 2}, {0, 0.01, 3}, {1, 1.0, 1}};
  for (const Case& c : cases) {
    auto s = newState(3);
    setFactor(*s);
    s->nres = c.nres;
    const double difx[4] = {0, 0.3, -0.2, 0.5};
    const double dg[4] = {0, c.dgScale * 1, c.dgScale * 0.5, c.dgScale * 2};
    double adx[4], target[4];
    for (int i = 1; i <= 3; i++) {
      s->difx[i] = difx[i];
      s->gphi0[i] = 1.0;
      s->gphi1[i] = 1.0 + dg[i];
    }
    for (int i = 1; i <= 3; i++) adx[i] = quasiNewtonTimes(*s, difx, i);
    double den1 = 0, den2 = 0;
    for (int i = 1; i <= 3; i++) {
      den1 += difx[i] * adx[i];
      den2 += dg[i] * difx[i];
    }
    double th = 1.0;
    if (c.kind == 3) th = 0.8 * den1 / (den1 - den2);
    for (int i = 1; i <= 3; i++) target[i] = th * dg[i] + (1 - th) * adx[i];
    s->o8bfgs();
    EXPECT_EQ(s->accinf[1][27], c.kind);
    if (c.kind == 1) {
      EXPECT_EQ(s->accinf[1][29], 0.0);  // xsik
      EXPECT_EQ(s->accinf[1][28], 0.5);  // tk = min(0.5, dnorm^2)
    } else {
      EXPECT_DOUBLE_EQ(s->accinf[1][29], th);
    }
    for (int i = 1; i <= 3; i++)
      EXPECT_NEAR(quasiNewtonTimes(*s, difx, i), target[i], 1e-12) << c.kind;
    if (c.kind == 3) {
      double after = 0;
      for (int i = 1; i <= 3; i++) after += target[i] * difx[i];
      EXPECT_NEAR(after, 0.2 * den1, 1e-14);
    }
  }
}

TEST(Donlp2Update, BfgsSkipsOrRestarts) {
  // dg = 0: nothing changes, message 21.
  auto s = newState(2);
  s->silent = 0;
  s->meu = std::tmpfile();
  s->a[1][1] = 2;
  s->a[2][2] = 3;
  s->difx[1] = 1;
  s->accinf[1][27] = 9;
  s->o8bfgs();
  EXPECT_EQ(s->accinf[1][27], 0.0);
  EXPECT_EQ(s->a[1][1], 2.0);
  std::rewind(s->meu);
  char buf[64] = {0};
  std::fread(buf, 1, sizeof buf - 1, s->meu);
  EXPECT_STREQ(buf, "step=1\nno update since dg=0\n");
  std::fclose(s->meu);

  // A zero diagonal entry: restart with the scaled unit matrix.
  auto r = newState(2);
  r->a[1][1] = 1;
  r->a[1][2] = 1;
  r->difx[1] = 1;
  r->gphi1[1] = 1;
  r->matsc = 2;
  r->o8bfgs();
  EXPECT_EQ(r->accinf[1][27], -1.0);
  EXPECT_EQ(r->a[1][1], 2.0);
  EXPECT_EQ(r->a[1][2], 0.0);
  EXPECT_EQ(r->a[2][2], 2.0);
}

TEST(Donlp2Update, PenaltyWeights) {
  // One binding inequality whose multiplier allows a lower weight: the
  // decrease needs more than max(5, min(20, n/10)) steps since the last.
  struct Case {
    int n, itstep;
    bool lowered;
  };
  const Case cases[] = {{59, 5, false}, {59, 6, true}, {110, 11, false}, {110, 12, true}};
  for (const Case& c : cases) {
    auto s = newState(c.n);
    s->nres = 1;
    s->nh = 0;
    s->itstep = c.itstep;
    s->iterma = 4000;
    s->ny = 2;
    s->tau = 0.1;
    s->o8w[1] = 10;
    s->u[1] = 0;
    s->bind[1] = 1;
    s->clow = 1;
    s->eta = 1;
    s->fxst = 12;
    s->fx = 2;
    s->scf = 1;
    s->res[1] = -0.5;
    s->resst[1] = -1;
    s->o8sce();
    const double w = c.lowered ? 0.5 * (0.1 + 10) : 10.0;
    EXPECT_DOUBLE_EQ(s->o8w[1], w) << c.n << " " << c.itstep;
    EXPECT_EQ(s->clow, c.lowered ? 2 : 1);
    EXPECT_DOUBLE_EQ(s->psi, 0.5 * w);
    EXPECT_DOUBLE_EQ(s->psist, 1.0 * w);
    EXPECT_EQ(s->accinf[c.itstep][20], w);
    if (c.lowered) {
      EXPECT_DOUBLE_EQ(s->level, (10 + 5.05 - 2.525) / 4000);
    }
  }

  // A multiplier that demands more: raised at once to ny |u| + 2 tau.
  auto s = newState(2);
  s->nres = 2;
  s->nh = 1;
  s->itstep = 3;
  s->ny = 2;
  s->tau = 0.1;
  s->o8w[1] = 1;
  s->o8w[2] = 1;
  s->u[1] = -5;
  s->u[2] = 0.2;
  s->o8sce();
  EXPECT_DOUBLE_EQ(s->o8w[1], 10.2);
  EXPECT_DOUBLE_EQ(s->o8w[2], 1.0);
  EXPECT_EQ(s->lastup, 3);

  // No constraints: no weights, penalty 0.
  auto e = newState(2);
  e->psi = 3;
  e->o8sce();
  EXPECT_EQ(e->psi, 0.0);
  EXPECT_EQ(e->psist, 0.0);
  EXPECT_EQ(e->accinf[1][20], 0.0);
}

}  // namespace
