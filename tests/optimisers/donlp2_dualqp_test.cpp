// Dual QP of the DONLP2 solver (o8qpdu) on small QPs with known solutions:
// hand-solved cases and an independent active-set enumeration of the
// slack-extended QP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "../foundation/textHelpers.h"
#include "qelDonlp2State.h"

namespace {

// State of one iteration of the solver at x = 0 with the settings of a run
// (silent, analytic gradients), n variables, no constraints yet.
std::unique_ptr<qelDonlp2State> qpState(int n) {
  std::unique_ptr<qelDonlp2State> s(new qelDonlp2State());
  s->n = n;
  s->epsmac = std::ldexp(1.0, -52);
  s->tolmac = 1e-300;
  s->analyt = 1;
  s->silent = 1;
  s->rho1 = 1e-10;
  s->tau = 0.1;
  s->ny = 2.0;
  s->taufac = 10.0;
  s->taumax = 1e8;
  s->tauqp = 1.0;
  s->delmin = 1e-6;
  s->epsx = 1e-5;
  s->delta1 = 0.9;
  s->tau0 = 1.0;
  s->beta = 4.0;
  s->sigsm = std::sqrt(s->epsmac);
  s->sigla = 2048.0;
  s->scf = 1.0;
  s->clow = 1;
  s->eta = 0.0;
  s->level = 1.0;
  s->iterma = 4000;
  s->itstep = 1;
  s->phase = 1;
  s->optite = -11.0f;
  for (int i = 1; i <= n; i++) {
    s->a[i][i] = 1.0;
    s->xsc[i] = 1.0;
  }
  return s;
}

// Appends constraint i (equalities first) with value r and gradient g, in
// the QP list and binding.
void addConstraint(qelDonlp2State& s, double r, const std::vector<double>& g) {
  const int i = ++s.nres;
  s.res[i] = r;
  s.resst[i] = r;
  double sq = 0.0;
  for (int j = 1; j <= s.n; j++) {
    s.gres[j][i] = g[j - 1];
    sq += g[j - 1] * g[j - 1];
  }
  s.gresn[i] = std::fmax(1.0, std::sqrt(sq));
  s.o8w[i] = 1.0;
  s.bind[i] = 1;
  s.DONLP2alist[++s.DONLP2alist[0]] = i;
  s.nr = s.DONLP2alist[0];
  if (i <= s.nh) {
    s.upsi += std::fabs(r);
  } else {
    s.upsi += std::fmax(0.0, -r);
    s.ng++;
  }
}

void setGradient(qelDonlp2State& s, const std::vector<double>& g) {
  double sq = 0.0;
  for (int j = 1; j <= s.n; j++) {
    s.gradf[j] = g[j - 1];
    sq += g[j - 1] * g[j - 1];
  }
  s.gfn = std::sqrt(sq);
}

TEST(Donlp2DualQp, HandSolvedQps) {
  struct Case {
    const char* what;
    double diag;                 // quasi-Newton factor diag * I
    std::vector<double> gradf;
    int nh;
    std::vector<double> res;     // constraints (equalities first)
    std::vector<std::vector<double>> grads;
    double tauqp;
    std::vector<double> d;       // expected direction
    std::vector<double> u;       // expected multipliers
    double infeas;               // expected slack sum
  };
  const std::vector<Case> cases = {
      {"unconstrained", 1.0, {1.0, 2.0}, 0, {}, {}, 1.0, {-1.0, -2.0}, {}, 0.0},
      {"unconstrained, A = 4I", 2.0, {1.0, 2.0}, 0, {}, {}, 1.0, {-0.25, -0.5}, {}, 0.0},
      // min 1/2|d|^2 - d1 with d1 <= 0.5 + xi: the bound holds (xi = 0).
      {"inequality active", 1.0, {-1.0, 0.0}, 0, {0.5}, {{-1.0, 0.0}}, 1.0, {0.5, 0.0},
       {0.5}, 0.0},
      // With tauqp = 0.2 relaxing is cheaper: 2 xi - 0.3 = 0.
      {"inequality relaxed", 1.0, {-1.0, 0.0}, 0, {0.5}, {{-1.0, 0.0}}, 0.2, {0.65, 0.0},
       {0.35}, 0.15},
      // A = 4I, my = 4: 8 xi - 2 + tauqp = 0, xi = 1/8; u = 4 - 4 d1.
      {"inequality relaxed, A = 4I", 2.0, {-4.0, 0.0}, 0, {0.5}, {{-1.0, 0.0}}, 1.0,
       {0.625, 0.0}, {1.5}, 0.125},
      {"inequality inactive", 1.0, {1.0, 0.0}, 0, {0.5}, {{-1.0, 0.0}}, 1.0, {-1.0, 0.0},
       {0.0}, 0.0},
      // d1 + d2 = 1 - xi: with tauqp = 1 no slack, u = 1/2.
      {"equality", 1.0, {0.0, 0.0}, 1, {-1.0}, {{1.0, 1.0}}, 1.0, {0.5, 0.5}, {0.5}, 0.0},
      // d1 + d2 = 0.4 - xi, tauqp = 0.1: 1.5 xi - 0.1 = 0, d = (0.4 - xi)/2, u = d1.
      {"equality relaxed", 1.0, {0.0, 0.0}, 1, {-0.4}, {{1.0, 1.0}}, 0.1,
       {1.0 / 6.0, 1.0 / 6.0}, {1.0 / 6.0}, 1.0 / 15.0},
      // Equality d1 = 0 and inequality d2 <= 0.25 against gradf = (-1, -1).
      {"equality and inequality", 1.0, {-1.0, -1.0}, 1, {0.0, 0.25},
       {{1.0, 0.0}, {0.0, -1.0}}, 1.0, {0.0, 0.25}, {-1.0, 0.75}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = qpState(2);
    s->a[1][1] = s->a[2][2] = c.diag;
    setGradient(*s, c.gradf);
    s->nh = c.nh;
    for (size_t k = 0; k < c.res.size(); k++) addConstraint(*s, c.res[k], c.grads[k]);
    s->tauqp = c.tauqp;
    s->o8qpdu();
    EXPECT_EQ(s->qpterm, 1);
    EXPECT_EQ(s->tauqp, c.tauqp);
    EXPECT_EQ(s->optite, -11.0f);
    for (int j = 1; j <= 2; j++) EXPECT_NEAR(s->d[j], c.d[j - 1], 1e-12) << j;
    for (size_t k = 0; k < c.u.size(); k++) EXPECT_NEAR(s->u[k + 1], c.u[k], 1e-12) << k;
    EXPECT_NEAR(s->infeas, c.infeas, 1e-12);
    EXPECT_EQ(s->accinf[1][30], 1.0);
    EXPECT_EQ(s->accinf[1][31], c.tauqp);
    EXPECT_LT(s->dirder, 0.0);
  }
}

// At a Kuhn-Tucker point (gradf = (1, 0), the constraint d1 >= 0 on its
// boundary with multiplier 1) the relaxed test ends the QP with d = 0.
TEST(Donlp2DualQp, RelaxedKuhnTuckerExit) {
  auto s = qpState(2);
  setGradient(*s, {1.0, 0.0});
  addConstraint(*s, 0.0, {1.0, 0.0});
  s->dirder = 5.0;
  s->o8qpdu();
  EXPECT_EQ(s->qpterm, 1);
  EXPECT_EQ(s->optite, 3.0f);
  EXPECT_EQ(s->d[1], 0.0);
  EXPECT_EQ(s->d[2], 0.0);
  EXPECT_EQ(s->dnorm, 0.0);
  EXPECT_EQ(s->dirder, 0.0);
  EXPECT_NEAR(s->u[1], 1.0, 1e-12);
  EXPECT_NEAR(s->b2n, 0.0, 1e-12);
}

// d1 >= 1 and d1 <= -1 cannot both hold: the slacks carry the violation at
// every tauqp, which grows by taufac until tauqp * taufac exceeds taumax
// (reaching taumax exactly still raises it); then the QP gives up.
TEST(Donlp2DualQp, IncompatibleLinearizationRaisesTauqpThenGivesUp) {
  auto s = qpState(2);
  setGradient(*s, {0.0, 0.0});
  addConstraint(*s, -1.0, {1.0, 0.0});
  addConstraint(*s, -1.0, {-1.0, 0.0});
  s->o8qpdu();
  EXPECT_EQ(s->qpterm, -1);
  EXPECT_EQ(s->tauqp, 1e8);
  EXPECT_EQ(s->d[1], 0.0);
  EXPECT_EQ(s->dnorm, 0.0);
  EXPECT_EQ(s->dirder, 0.0);
  EXPECT_EQ(s->u[1], 0.0);
  EXPECT_EQ(s->u[2], 0.0);
  EXPECT_EQ(s->slack[1], 0.0);
  EXPECT_EQ(s->accinf[1][30], -1.0);
  EXPECT_EQ(s->accinf[1][31], 1e8);
  // The last QP point has d1 = 0 with both slacks at 1.
  EXPECT_NEAR(s->xd[1], 1.0, 1e-9);
  EXPECT_NEAR(s->xd[2], 1.0, 1e-9);
  EXPECT_NEAR(s->xd[3], 0.0, 1e-9);
  EXPECT_NEAR(s->accinf[1][32], 2.0, 1e-9);
  EXPECT_EQ(s->optite, -11.0f);
}

// ---------------------------------------------------------------------------
// Independent solution of the slack-extended QP by enumeration of the
// active inequalities: minimise 1/2 v^T G v + g0^T v subject to
// E v + e = 0 and C v + c >= 0.

struct DenseQp {
  int dim = 0;
  std::vector<std::vector<double>> G;
  std::vector<double> g0;
  std::vector<std::vector<double>> E, C;
  std::vector<double> e, c;
};

// Solves M x = b by Gaussian elimination with partial pivoting; false when
// M is (numerically) singular.
bool solveDense(std::vector<std::vector<double>> M, std::vector<double> b,
                std::vector<double>* x) {
  const int m = static_cast<int>(b.size());
  for (int k = 0; k < m; k++) {
    int p = k;
    for (int i = k + 1; i < m; i++)
      if (std::fabs(M[i][k]) > std::fabs(M[p][k])) p = i;
    if (std::fabs(M[p][k]) < 1e-12) return false;
    std::swap(M[p], M[k]);
    std::swap(b[p], b[k]);
    for (int i = k + 1; i < m; i++) {
      const double f = M[i][k] / M[k][k];
      for (int j = k; j < m; j++) M[i][j] -= f * M[k][j];
      b[i] -= f * b[k];
    }
  }
  x->assign(m, 0.0);
  for (int i = m - 1; i >= 0; i--) {
    double sum = b[i];
    for (int j = i + 1; j < m; j++) sum -= M[i][j] * (*x)[j];
    (*x)[i] = sum / M[i][i];
  }
  return true;
}

// Primal solution v and multipliers (equalities, then inequalities).
bool solveByEnumeration(const DenseQp& qp, std::vector<double>* v, std::vector<double>* lamE,
                        std::vector<double>* lamC) {
  const int N = qp.dim, me = static_cast<int>(qp.E.size()), mi = static_cast<int>(qp.C.size());
  for (std::uint32_t mask = 0; mask < (1u << mi); mask++) {
    std::vector<int> w;
    for (int p = 0; p < mi; p++)
      if (mask & (1u << p)) w.push_back(p);
    const int m = me + static_cast<int>(w.size());
    if (m > N) continue;
    std::vector<std::vector<double>> M(N + m, std::vector<double>(N + m, 0.0));
    std::vector<double> b(N + m, 0.0);
    for (int i = 0; i < N; i++) {
      for (int j = 0; j < N; j++) M[i][j] = qp.G[i][j];
      b[i] = -qp.g0[i];
    }
    for (int r = 0; r < m; r++) {
      const std::vector<double>& row = r < me ? qp.E[r] : qp.C[w[r - me]];
      const double off = r < me ? qp.e[r] : qp.c[w[r - me]];
      for (int j = 0; j < N; j++) {
        M[N + r][j] = row[j];
        M[j][N + r] = -row[j];
      }
      b[N + r] = -off;
    }
    std::vector<double> sol;
    if (!solveDense(M, b, &sol)) continue;
    bool ok = true;
    for (int p = 0; p < mi && ok; p++) {
      double val = qp.c[p];
      for (int j = 0; j < N; j++) val += qp.C[p][j] * sol[j];
      ok = val >= -1e-10;
    }
    for (size_t r = 0; r < w.size() && ok; r++) ok = sol[N + me + r] >= -1e-10;
    if (!ok) continue;
    v->assign(sol.begin(), sol.begin() + N);
    lamE->assign(sol.begin() + N, sol.begin() + N + me);
    lamC->assign(mi, 0.0);
    for (size_t r = 0; r < w.size(); r++) (*lamC)[w[r]] = sol[N + me + r];
    return true;
  }
  return false;
}

// The extended QP of the state as o8qpdu poses it (after its regularisation
// of a, which leaves these factors unchanged).
DenseQp extendedQp(const qelDonlp2State& s) {
  DenseQp qp;
  const int n = s.n, nr = s.nr, N = n + nr;
  qp.dim = N;
  qp.G.assign(N, std::vector<double>(N, 0.0));
  double my = 0.0;
  for (int i = 1; i <= n; i++)
    for (int j = i; j <= n; j++) my += s.a[i][j] * s.a[i][j];
  my /= n;
  for (int j = 0; j < nr; j++) qp.G[j][j] = my;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      double sum = 0.0;
      for (int k = 1; k <= n; k++) sum += s.a[k][i] * s.a[k][j];
      qp.G[nr + i - 1][nr + j - 1] = sum;
    }
  qp.g0.assign(N, s.tauqp);
  for (int i = 1; i <= n; i++) qp.g0[nr + i - 1] = s.scf * s.gradf[i];
  for (int i = 1; i <= s.nh; i++) {
    std::vector<double> row(N, 0.0);
    row[i - 1] = s.res[i] > 0.0 ? -1.0 : 1.0;
    for (int j = 1; j <= n; j++) row[nr + j - 1] = s.gres[j][i];
    qp.E.push_back(row);
    qp.e.push_back(s.res[i]);
  }
  for (int p = 1; p <= nr; p++) {
    std::vector<double> row(N, 0.0);
    row[p - 1] = 1.0;
    qp.C.push_back(row);
    qp.c.push_back(0.0);
  }
  for (int j = s.nh + 1; j <= nr; j++) {
    const int k = s.DONLP2alist[j];
    std::vector<double> row(N, 0.0);
    row[j - 1] = 1.0;
    for (int i = 1; i <= n; i++) row[nr + i - 1] = s.gres[i][k];
    qp.C.push_back(row);
    qp.c.push_back(s.res[k]);
  }
  return qp;
}

// The working-set factors after the QP: J^T G J = I, and J^T n = R e_k
// (upper triangular) for the normal n of the k-th member of the working set.
void expectConsistentFactors(const qelDonlp2State& s, const DenseQp& qp) {
  const int N = s.ndual;
  for (int i = 1; i <= N; i++)
    for (int j = 1; j <= N; j++) {
      double sum = 0.0;
      for (int k = 1; k <= N; k++)
        for (int l = 1; l <= N; l++) sum += s.xj[k][i] * qp.G[k - 1][l - 1] * s.xj[l][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-9) << i << "," << j;
    }
  for (int k = 1; k <= s.iq; k++) {
    const int c = s.ai[k];
    const std::vector<double>& normal = c < 0 ? qp.E[-c - s.nr - 1] : qp.C[c - 1];
    for (int i = 1; i <= N; i++) {
      double jn = 0.0;
      for (int l = 1; l <= N; l++) jn += s.xj[l][i] * normal[l - 1];
      EXPECT_NEAR(jn, i <= k ? s.r[i][k] : 0.0, 1e-9) << "member " << k << " row " << i;
    }
  }
}

// Deterministic pseudo-random numbers in [lo, hi).
struct Lcg {
  std::uint64_t state;
  double next(double lo, double hi) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// Random QPs (a non-unit factor, so my != 1; up to two equalities;
// one to five inequalities, violated or not): the QP point, the
// direction and the multipliers match the enumeration for the final tauqp.
TEST(Donlp2DualQp, MatchesEnumerationOfTheExtendedQp) {
  Lcg rng{12345};
  int compared = 0;
  for (int trial = 0; trial < 90; trial++) {
    SCOPED_TRACE(trial);
    const int n = 2 + trial % 2;
    auto s = qpState(n);
    for (int i = 1; i <= n; i++) {
      s->a[i][i] = rng.next(0.5, 2.5);
      for (int j = i + 1; j <= n; j++) s->a[i][j] = rng.next(-0.5, 0.5);
    }
    std::vector<double> g(n);
    for (double& gi : g) gi = rng.next(-2.0, 2.0);
    setGradient(*s, g);
    s->nh = trial % 3;
    const int nineq = 1 + trial % 5;
    for (int k = 0; k < s->nh + nineq; k++) {
      std::vector<double> gc(n);
      for (double& gj : gc) gj = rng.next(-1.5, 1.5);
      addConstraint(*s, rng.next(-1.0, 1.0), gc);
    }
    s->tauqp = trial % 3 == 0 ? 0.3 : 2.0;
    s->o8qpdu();
    ASSERT_NE(s->qpterm, -2);
    const DenseQp qp = extendedQp(*s);
    std::vector<double> v, lamE, lamC;
    ASSERT_TRUE(solveByEnumeration(qp, &v, &lamE, &lamC));
    for (int j = 0; j < qp.dim; j++) EXPECT_NEAR(s->xd[j + 1], v[j], 1e-9) << j;
    expectConsistentFactors(*s, qp);
    if (s->qpterm != 1 || s->optite == 3.0f) continue;
    compared++;
    for (int i = 1; i <= s->nh; i++) EXPECT_NEAR(s->u[i], lamE[i - 1], 1e-9) << i;
    for (int j = s->nh + 1; j <= s->nr; j++) {
      const int k = s->DONLP2alist[j];
      EXPECT_NEAR(s->u[k], lamC[s->nr + j - s->nh - 1], 1e-9) << k;
    }
    double infeas = 0.0;
    for (int j = 0; j < s->nr; j++) infeas += std::fabs(v[j]);
    EXPECT_NEAR(s->infeas, infeas, 1e-9);
  }
  EXPECT_GT(compared, 20);
}


// d1 <= 0.5 + xi_1 against gradf_1 = -1 with tauqp = 0.5 is satisfied at
// the very step at which the multiplier of its slack bound reaches zero:
// the slack bound leaves and the constraint enters in one step, after
// d2 <= 0.3 + xi_2 has entered (xi_2 = 0.1). The factors must describe the
// final working set.
TEST(Donlp2DualQp, RemovalAndAdditionInOneStep) {
  auto s = qpState(2);
  setGradient(*s, {-1.0, -1.0});
  addConstraint(*s, 0.5, {-1.0, 0.0});
  addConstraint(*s, 0.3, {0.0, -1.0});
  s->tauqp = 0.5;
  s->o8qpdu();
  EXPECT_EQ(s->qpterm, 1);
  EXPECT_NEAR(s->d[1], 0.5, 1e-12);
  EXPECT_NEAR(s->d[2], 0.4, 1e-12);
  EXPECT_NEAR(s->infeas, 0.1, 1e-12);
  EXPECT_NEAR(s->u[1], 0.5, 1e-12);
  EXPECT_NEAR(s->u[2], 0.6, 1e-12);
  expectConsistentFactors(*s, extendedQp(*s));
}

// The working set of two network links that sum to one, the first on its
// lower bound and the second on its upper bound: x1 + x2 = 1 (value r0),
// x1 >= 0 and 1 - x2 >= 0, whose gradients (1, 1), (1, 0) and (0, -1) are
// linearly dependent, with a third variable free or held by a bound of
// its own. The slack-extended QP stays strictly convex, so its solution is
// unique: the QP point, with every slack, matches the enumeration whatever
// the gradient's size against tauqp.
TEST(Donlp2DualQp, DependentWorkingSetOfTwoLinks) {
  Lcg rng{777};
  for (int trial = 0; trial < 24; trial++) {
    SCOPED_TRACE(trial);
    auto s = qpState(3);
    for (int i = 1; i <= 3; i++) {
      s->a[i][i] = rng.next(0.5, 2.5);
      for (int j = i + 1; j <= 3; j++) s->a[i][j] = rng.next(-0.5, 0.5);
    }
    const double size = trial % 3 == 0 ? 100.0 : (trial % 3 == 1 ? 10.0 : 1.0);
    std::vector<double> g(3);
    for (double& gi : g) gi = size * rng.next(-2.0, 2.0);
    setGradient(*s, g);
    s->nh = 1;
    addConstraint(*s, trial % 2 == 0 ? 0.0 : rng.next(-1e-3, 1e-3), {1.0, 1.0, 0.0});
    addConstraint(*s, 0.0, {1.0, 0.0, 0.0});
    addConstraint(*s, 0.0, {0.0, -1.0, 0.0});
    if (trial % 4 >= 2) addConstraint(*s, rng.next(0.0, 0.3), {0.0, 0.0, 1.0});
    s->tauqp = trial % 5 == 0 ? 0.3 : 1.0;
    s->o8qpdu();
    ASSERT_EQ(s->qpterm, 1);
    const DenseQp qp = extendedQp(*s);
    std::vector<double> v, lamE, lamC;
    ASSERT_TRUE(solveByEnumeration(qp, &v, &lamE, &lamC));
    for (int j = 0; j < qp.dim; j++) EXPECT_NEAR(s->xd[j + 1], v[j], 1e-9) << j;
    expectConsistentFactors(*s, qp);
  }
}


std::string fileText(const char* name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With the protocol on, the QP writes its messages to meu and the penalty
// weights to prou.
TEST(Donlp2DualQp, MessagesAndProtocol) {
  {
    auto s = qpState(2);
    s->silent = 0;
    s->te2 = 1;
    s->meu = std::fopen("incompatible.mes", "w");
    s->prou = std::fopen("incompatible.pro", "w");
    setGradient(*s, {0.0, 0.0});
    addConstraint(*s, -1.0, {1.0, 0.0});
    addConstraint(*s, -1.0, {-1.0, 0.0});
    s->o8qpdu();
    std::fclose(s->meu);
    std::fclose(s->prou);
    const std::string mes = fileText("incompatible.mes");
    const std::string raise =
        "step=1\ntry regularized SQP with increased weights\n"
        "no decrease of weights possible\nand incompatibility large\n";
    // tauqp = 1, 10, ..., 1e8: nine passes, the last one gives up.
    EXPECT_EQ(testtext::occurrences(mes, raise), 9);
    const std::string last = raise + "qpterm<0: no dir. of. desc., tauqp max\n";
    EXPECT_EQ(mes.substr(mes.size() - last.size()), last);
  }
  {
    // A constraint with a zero gradient: message 8, and its slack does not
    // count as incompatibility.
    auto s = qpState(2);
    s->silent = 0;
    s->te2 = 1;
    s->meu = std::fopen("zero.mes", "w");
    s->prou = std::fopen("zero.pro", "w");
    setGradient(*s, {1.0, 0.0});
    addConstraint(*s, 0.5, {0.0, 0.0});
    s->o8qpdu();
    std::fclose(s->meu);
    std::fclose(s->prou);
    EXPECT_EQ(s->mult[1], 0.0);
    EXPECT_EQ(s->qpterm, 1);
    EXPECT_NEAR(s->d[1], -1.0, 1e-12);
    EXPECT_EQ(fileText("zero.mes"),
              "step=1\nsome constraint has gradient equal to zero \n"
              "resulting d may be no direction of descent\n");
    EXPECT_NE(fileText("zero.pro").find("\n\n  current scaling,  scf =   1.0000e+00 clow ="),
              std::string::npos);
  }
}


// Penalty weights after the QP. A binding inequality with multiplier 0.5
// below its weight 1 gets the weight raised by 2 tau. A weight of 10 on a
// non-binding, satisfied inequality may fall to 0.8 * 10 once five
// iterations have passed since the last decrease (the merit function has not
// grown: diff0 = 0 >= clow * eta = 0); before that it stays.
TEST(Donlp2DualQp, PenaltyWeights) {
  auto raise = qpState(2);
  setGradient(*raise, {-1.0, 0.0});
  addConstraint(*raise, 0.5, {-1.0, 0.0});
  raise->o8qpdu();
  EXPECT_NEAR(raise->o8w[1], 1.2, 1e-15);
  EXPECT_EQ(raise->lastup, 1);
  EXPECT_EQ(raise->lastch, 1);
  EXPECT_EQ(raise->clow, 1);
  EXPECT_NEAR(raise->accinf[1][20], 1.2, 1e-15);

  const struct {
    int itstep;
    double weight;
    int clow, lastdw;
  } cases[] = {{10, 8.0, 2, 10}, {3, 10.0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itstep);
    auto s = qpState(2);
    s->itstep = c.itstep;
    setGradient(*s, {1.0, 0.0});
    addConstraint(*s, 0.5, {-1.0, 0.0});
    s->bind[1] = 0;
    s->o8w[1] = 10.0;
    s->o8qpdu();
    EXPECT_EQ(s->qpterm, 1);
    EXPECT_DOUBLE_EQ(s->o8w[1], c.weight);
    EXPECT_EQ(s->clow, c.clow);
    EXPECT_EQ(s->lastdw, c.lastdw);
    EXPECT_EQ(s->psi, 0.0);
  }
}


// A diagonal element of the factor below sqrt(rho1) * 10 * (largest one)
// is raised to that floor, and the direction uses the raised factor:
// a = diag(1, 1e-6) becomes diag(1, 1e-4), so d = -(g1, g2 / 1e-8).
TEST(Donlp2DualQp, RegularisedFactor) {
  auto s = qpState(2);
  s->a[2][2] = 1e-6;
  setGradient(*s, {1.0, 1e-8});
  s->o8qpdu();
  EXPECT_DOUBLE_EQ(s->a[2][2], 1e-4);
  EXPECT_DOUBLE_EQ(s->d[1], -1.0);
  EXPECT_DOUBLE_EQ(s->d[2], -1.0);
  EXPECT_EQ(s->infeas, 0.0);
  // c1 * c2: largest diagonal of the factor times that of its inverse.
  EXPECT_DOUBLE_EQ(s->accinf[1][14], 1e4);
}


// The dual QP counts a step length of epsmac / tolmac or more as infinite.
// With that bound lowered to 10, the step of 100 that d1 >= 100 needs
// makes the dual QP look infeasible: qpterm -2 with d the last QP point,
// the unconstrained d = (1, 0), weights by the standard rule, message 20.
TEST(Donlp2DualQp, DualInfeasiblePath) {
  auto s = qpState(2);
  s->tolmac = s->epsmac / 10.0;
  s->silent = 0;
  s->meu = std::fopen("infeasible.mes", "w");
  setGradient(*s, {-1.0, 0.0});
  addConstraint(*s, -100.0, {1.0, 0.0});
  s->tauqp = 1e3;
  s->o8qpdu();
  std::fclose(s->meu);
  EXPECT_EQ(s->qpterm, -2);
  EXPECT_EQ(s->accinf[1][30], -2.0);
  EXPECT_NEAR(s->d[1], 1.0, 1e-12);
  EXPECT_NEAR(s->d[2], 0.0, 1e-12);
  EXPECT_EQ(s->infeas, 0.0);
  EXPECT_EQ(s->u[1], 0.0);
  EXPECT_NEAR(s->b2n, 1.0, 1e-12);
  EXPECT_NEAR(s->o8w[1], 1.2, 1e-15);  // binding, u <= o8w: raised by 2 tau
  EXPECT_EQ(s->lastch, 1);
  EXPECT_EQ(s->lastup, 0);
  EXPECT_NEAR(s->psi, 120.0, 1e-12);
  EXPECT_LT(s->dirder, 0.0);
  EXPECT_EQ(fileText("infeasible.mes"),
            "step=1\ndual QP seemingly infeasible \ntheoretically impossible\n");
}

}  // namespace

// The equality d1 + d2 = -r - xi, with the gradient (0, G, H), G = 1e3, A
// the unit matrix and a third variable whose gradient H = 1e6 makes the
// step far longer than the slack. The relaxed QP has d1 = u, d2 = u - G and
// u = tauqp + xi, so xi = (G - r - 2 tauqp) / 3 while that is positive.
// The linearization is incompatible only where the slack carries most of
// the violation and the step is no longer than 10 min(xi, xi^2), or where
// the point misses its constraints by more than tau0 / 2: neither holds,
// whether the point meets the equality or misses it by 0.01, and the
// relaxation of the first tauqp stands, the slack taking the step off the
// equality. The step is then cut to its length 4 (o8cutd), along the same
// direction.
TEST(Donlp2DualQp, ALongStepKeepsTheSlackOfTheFirstTauqp) {
  const double G = 1e3;
  const struct {
    const char* what;
    double r;
  } cases[] = {
      {"equality met", 0.0},
      {"equality missed by 0.01", -0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = qpState(3);
    setGradient(*s, {0.0, G, 1e6});
    s->nh = 1;
    addConstraint(*s, c.r, {1.0, 1.0, 0.0});
    s->o8qpdu();
    const double slack = (G - c.r - 2.0) / 3.0;
    const double u = 1.0 + slack;
    EXPECT_EQ(s->qpterm, 1);
    EXPECT_EQ(s->tauqp, 1.0);
    EXPECT_NEAR(s->infeas, slack, 1e-9 * G);
    EXPECT_NEAR(s->u[1], u, 1e-9 * G);
    EXPECT_NEAR(s->dnorm, 4.0, 1e-12);
    EXPECT_NEAR(s->d[1] / s->d[2], u / (u - G), 1e-9);
  }
}
