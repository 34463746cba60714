// What the variance-covariance step says of coefficients that the data do
// not determine, on small logits whose matrices the test computes itself: a coefficient the likelihood does not see (its
// curvature is the rounding of the Hessian that measured it), one along
// which the likelihood keeps rising, and the coefficients that look like
// them but are estimated (or curve upward) as before. Each case runs in
// two units of its column.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estimation_testHelpers.h"
#include "qelActiveSetAtSolution.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "variancestep_testHelpers.h"
#include "qelParameters.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::LogWatch;

namespace {

// One row: its attributes and the alternative chosen (0, 1 or 2).
struct Row {
  std::vector<double> z;
  int chosen;
};

// The utilities of the alternatives of a row at the coefficients x (the
// third, when there is one, given by `three`), and their derivatives along
// each coefficient.
struct Utilities {
  int alternatives = 2;
  double u[3] = {0.0, 0.0, 0.0};
  std::vector<double> du[3];
};
typedef std::function<Utilities(const trVector&, const Row&)> Utility;

// Minus the log-likelihood of a logit, computed as a multinomial logit is:
// each probability by its own normalisation, each score as the chosen
// alternative's derivative less the mean over the alternatives, the BHHH
// matrix of the last gradient kept. The Hessian is analytic, summed as
// sum_j p_j a_j a_j' - mean mean' (for utilities linear in the
// coefficients), or forward differences of the gradient; the test's own
// expectations take the centred form (centredHessian).
class Logit : public esttest::FunctionBase {
 public:
  Logit(unsigned long n, std::vector<Row> r, Utility u, bool analytic)
      : FunctionBase(n), rows(std::move(r)), utility(std::move(u)),
        analyticHessian(analytic) {
    bhhh = Dense(n, std::vector<double>(n, 0.0));
  }
  // The probability of each alternative, each normalised on its own.
  static void probabilities(const Utilities& v, double p[3]) {
    for (int j = 0; j < v.alternatives; ++j) {
      double sum = 0.0;
      for (int k = 0; k < v.alternatives; ++k) sum += std::exp(v.u[k] - v.u[j]);
      p[j] = 1.0 / sum;
    }
  }
  // The mean over the alternatives of the derivatives along coefficient k.
  static double mean(const Utilities& v, const double p[3], unsigned long k) {
    double m = 0.0;
    for (int j = 0; j < v.alternatives; ++j) m += p[j] * v.du[j][k];
    return m;
  }
  qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
    ++values;
    double f = 0.0;
    for (const Row& r : rows) {
      double p[3];
      probabilities(utility(*x, r), p);
      f -= std::log(p[r.chosen]);
    }
    *success = qelTRUE;
    return f;
  }
  // The score of the row along each coefficient (of the log-likelihood).
  std::vector<double> score(const trVector& x, const Row& r) const {
    const Utilities v = utility(x, r);
    double p[3];
    probabilities(v, p);
    std::vector<double> s(dimension, 0.0);
    for (unsigned long k = 0; k < dimension; ++k) {
      s[k] = v.du[r.chosen][k] - mean(v, p, k);
    }
    return s;
  }
  trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                        qelError*&) override {
    g->assign(dimension, 0.0);
    bhhh = Dense(dimension, std::vector<double>(dimension, 0.0));
    for (const Row& r : rows) {
      const std::vector<double> s = score(*x, r);
      for (unsigned long k = 0; k < dimension; ++k) {
        (*g)[k] -= s[k];
        for (unsigned long l = 0; l < dimension; ++l) bhhh[k][l] += s[k] * s[l];
      }
    }
    *success = qelTRUE;
    return g;
  }
  // Sum over the rows of sum_j p_j (du_j - mean)(du_j - mean)'.
  Dense centredHessian(const trVector& x) const {
    Dense h(dimension, std::vector<double>(dimension, 0.0));
    for (const Row& r : rows) {
      const Utilities v = utility(x, r);
      double p[3];
      probabilities(v, p);
      for (unsigned long k = 0; k < dimension; ++k) {
        const double mk = mean(v, p, k);
        for (unsigned long l = 0; l < dimension; ++l) {
          const double ml = mean(v, p, l);
          for (int j = 0; j < v.alternatives; ++j) {
            h[k][l] += p[j] * (v.du[j][k] - mk) * (v.du[j][l] - ml);
          }
        }
      }
    }
    return h;
  }
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    if (!analyticHessian) return computeFinDiffHessian(x, h, success, err);
    Dense sum(dimension, std::vector<double>(dimension, 0.0));
    for (const Row& r : rows) {
      const Utilities v = utility(*x, r);
      double p[3];
      probabilities(v, p);
      for (unsigned long k = 0; k < dimension; ++k) {
        for (unsigned long l = 0; l < dimension; ++l) {
          double second = 0.0;
          for (int j = 0; j < v.alternatives; ++j) {
            second += p[j] * v.du[j][k] * v.du[j][l];
          }
          sum[k][l] += second - mean(v, p, k) * mean(v, p, l);
        }
      }
    }
    for (unsigned long i = 0; i < dimension; ++i)
      for (unsigned long j = i; j < dimension; ++j) h.setElement(i, j, sum[i][j], err);
    *success = qelTRUE;
    return &h;
  }
  qelBoolean isHessianFromFiniteDifferences() const override {
    return analyticHessian ? qelFALSE : qelTRUE;
  }
  qelBoolean isCheapHessianKept() const override { return qelTRUE; }

  std::vector<Row> rows;
  Utility utility;
  bool analyticHessian;
  // The evaluations of the value, each a pass over the rows.
  int values = 0;
};

// Utilities linear in the coefficients: u_j = sum_k x_k a_jk(row), a given
// by the function of the row, over `alternatives` alternatives.
Utility linear(unsigned long n,
               std::function<void(const Row&, std::vector<double> a[3])> a,
               int alternatives = 2) {
  return [n, a, alternatives](const trVector& x, const Row& r) {
    Utilities v;
    v.alternatives = alternatives;
    a(r, v.du);
    for (int j = 0; j < alternatives; ++j) {
      v.du[j].resize(n, 0.0);
      v.u[j] = 0.0;
      for (unsigned long k = 0; k < n; ++k) v.u[j] += x[k] * v.du[j][k];
    }
    return v;
  };
}

// 400 rows of an attribute z in [-1.5, 1.5], alternative 0 chosen with
// probability 1 / (1 + exp(-0.8 z)) by a fixed sequence (alternative 1
// otherwise), a second attribute w in [0, 1].
std::vector<Row> sample() {
  std::vector<Row> rows;
  unsigned long state = 12345;
  const auto uniform = [&state]() {
    state = (state * 1103515245ul + 12345ul) % 2147483648ul;
    return (state + 0.5) / 2147483648.0;
  };
  for (int r = 0; r < 400; ++r) {
    const double z = 3.0 * uniform() - 1.5;
    const double w = uniform();
    rows.push_back(
        {{z, w}, uniform() < 1.0 / (1.0 + std::exp(-0.8 * z)) ? 0 : 1});
  }
  return rows;
}

// The coefficient listed (by index) moved to the minimum of f along it,
// the others held, by Newton steps on the test's own derivatives.
void minimiseAlong(Logit& f, trVector* x,
                   const std::vector<unsigned long>& along) {
  for (int step = 0; step < 50; ++step) {
    trVector g(f.dimension, 0.0);
    qelBoolean ok = qelTRUE;
    qelError* err = NULL;
    f.getGradient(x, &g, &ok, err);
    const Dense h = f.centredHessian(*x);
    for (unsigned long k : along) (*x)[k] -= g[k] / h[k][k];
  }
}

struct Verdict {
  std::vector<unsigned long> notIdentified;
  std::vector<unsigned long> notMaximumAlong;
};

// One computeVarCovar with its matrices, in the box [lower, upper] of
// each variable.
struct Step {
  Step(esttest::FunctionBase& f, const trVector& x, const trVector& lower,
       const trVector& upper)
      : bounds(f.dimension), problem(&f, &bounds) {
    qelError* e = NULL;
    for (unsigned long i = 0; i < f.dimension; ++i) {
      bounds.setBounds(i, lower[i], upper[i], e);
    }
    const unsigned long n = f.dimension;
    varCovar.reset(new qelMyMatrix(n, n));
    robust.reset(new qelMyMatrix(n, n));
    trVector point = x;
    result = problem.computeVarCovar(&point, varCovar.get(), robust.get(),
                                     &directions, &smallest, err);
  }
  ~Step() { delete err; }
  Verdict verdict() const {
    return {problem.getVarianceStep().getNotIdentified(), esttest::takenOutAlongUpward(problem.getVarianceStep())};
  }
  trBounds bounds;
  qelMaxLikeProblem problem;
  std::unique_ptr<qelMyMatrix> varCovar;
  std::unique_ptr<qelMyMatrix> robust;
  qelSingularVectors directions;
  qelReal smallest = -1.0;
  qelError* err = NULL;
  qelBoolean result = qelFALSE;
};

// The matrices of the model without variable `out`, from the test's own
// Hessian h and BHHH matrix b: V = (h over the others)^-1 and V b V.
void expectModelWithout(const Step& run, unsigned long out, const Dense& h,
                        const Dense& b) {
  std::vector<unsigned long> others;
  for (unsigned long i = 0; i < h.size(); ++i)
    if (i != out) others.push_back(i);
  ASSERT_EQ(1u, others.size());
  const unsigned long k = others[0];
  const double v = 1.0 / h[k][k];
  EXPECT_NEAR(v, run.varCovar->rowPtr[k][k], 1e-5 * v);
  EXPECT_NEAR(v * b[k][k] * v, run.robust->rowPtr[k][k], 1e-5 * v * b[k][k] * v);
  for (unsigned long j = 0; j < h.size(); ++j) {
    EXPECT_EQ(0.0, run.varCovar->rowPtr[out][j]);
    EXPECT_EQ(0.0, run.robust->rowPtr[out][j]);
  }
}

}  // namespace

// Coefficients the likelihood does not see, whose curvature is the
// rounding of the Hessian that measured it; z is in units of c.
// - The nest coefficient of a nest of one alternative: the utility is
//   (1 / mu) ln exp(mu beta z), whose derivative along mu, -ln(exp(mu
//   beta z)) / mu^2 + beta z / mu, is rounding in every row. A Hessian by
//   finite differences of that gradient reads its rounding divided by the
//   step, far more than the rounding of the function over mu's reach.
// - A constant added to both utilities (its column in units of c): its
//   scores c (1 - (p1 + p2)) and its analytic curvature c^2 (s - s^2),
//   s = p1 + p2, are rounding, its gradient a sum of them; that curvature
//   exceeds the rounding of f over the reach too.
// Each is not identified, whatever the units of z, and beta gets the
// matrices of the model without it.
TEST(Identification, CurvatureWithinTheRoundingOfItsHessianIsNone) {
  const struct {
    const char* name;
    bool analytic;
    // The utilities, the attribute z in units of c.
    std::function<Utility(double)> utility;
    // The second coefficient's value and box.
    double at, lower, upper;
  } cases[] = {
      {"nest of one alternative", false,
       [](double c) -> Utility {
         return [c](const trVector& x, const Row& r) {
           Utilities v;
           const double beta = x[0], mu = x[1], z = r.z[0] * c;
           const double inner = std::log(std::exp(mu * beta * z));
           v.u[0] = inner / mu;
           v.u[1] = 0.0;
           v.du[0] = {z, -inner / (mu * mu) + beta * z / mu};
           v.du[1] = {0.0, 0.0};
           return v;
         };
       },
       1.5, 1.0, 10.0},
      {"constant in both utilities", true,
       [](double c) -> Utility {
         return linear(2, [c](const Row& r, std::vector<double> a[3]) {
           a[0] = {r.z[0], c};
           a[1] = {0.0, c};
         });
       },
       0.3, -10.0, 10.0},
  };
  for (const auto& t : cases) {
    for (double c : {1.0, 1e-3}) {
      SCOPED_TRACE(testing::Message() << t.name << ", unit " << c);
      Logit f(2, sample(), t.utility(c), t.analytic);
      // The nest case takes z in units of c, the constant its own column.
      const double zUnit = t.analytic ? 1.0 : c, own = t.analytic ? c : 1.0;
      trVector x = {0.5 / zUnit, t.at / own};
      minimiseAlong(f, &x, {0});
      // Without its floor, the curvature would read as curvature: it
      // exceeds what the rounding of f over the reach gives.
      {
        trHessian measured(2);
        qelBoolean ok = qelTRUE;
        qelError* e = NULL;
        f.computeHessian(&x, measured, &ok, e);
        const double rho = qelEPSILON * f.getFunction(&x, &ok, e);
        const double reach = (t.upper - t.at) / own;
        EXPECT_GT(std::fabs(measured.getElement(1, 1, e)) * reach * reach / 2.0,
                  rho);
      }
      f.values = 0;
      Step run(f, x, {-10.0 / zUnit, t.lower / own},
               {10.0 / zUnit, t.upper / own});
      ASSERT_EQ(NULL, run.err);
      ASSERT_TRUE(run.result);
      // Its scores are rounding: the reason needs no evaluation beyond the
      // one at the point and, for a Hessian of finite differences, their
      // probes, one per coefficient (a value after the gradient by
      // trFunction's default); and its reach is read with the other held,
      // for a rise elsewhere over it: at 0 where the box holds it (which
      // does not change the values either, so nothing between is read),
      // and at its two bounds.
      const int probes = t.analytic ? 0 : static_cast<int>(x.size());
      const int reach = (t.lower < 0.0 && 0.0 < t.upper) ? 3 : 2;
      EXPECT_EQ(1 + probes + reach, f.values);
      EXPECT_EQ(std::vector<unsigned long>{1}, run.verdict().notIdentified);
      EXPECT_TRUE(run.verdict().notMaximumAlong.empty());
      EXPECT_EQ(0.0, run.smallest);
      trVector g(2, 0.0);
      qelBoolean ok = qelTRUE;
      qelError* e = NULL;
      f.getGradient(&x, &g, &ok, e);
      expectModelWithout(run, 1, f.centredHessian(x), f.bhhh);
    }
  }
}

// A gradient whose rounding hardly moves over the finite-difference step,
// as that of the nest coefficient of a nest of one alternative started at
// 5 (examples/crossnested.mod with a nest CARN of the car alone): a
// gradient of 2e-15 that changes by 7e-17 over the step, read as a
// curvature of 1e-9, within what two gradients of rounding give over the
// reach but not a tenth of the gradient's own size. Its scores are
// rounding. One evaluation with it moved across its box (5 to 10) finds
// the function unchanged: not identified, and the other variable gets the
// variance of the model without it, 1/4. With the same curvature in the
// function itself, the evaluation sees the change, and the variable keeps
// its variance, 1e9. Both in two units of the variable.
TEST(Identification, GradientRoundingThatHardlyMovesIsNoCurvature) {
  class RoundingGradient : public esttest::FunctionBase {
   public:
    RoundingGradient(double unit, bool own)
        : FunctionBase(2), c(unit), ownCurvature(own) {
      bhhh = {{4.0, 0.0}, {0.0, 1e-32 * c * c}};
    }
    double curvature() const { return 1e-9 * c * c; }
    qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
      *success = qelTRUE;
      const double d = (*x)[1] - 5.0 / c;
      return 1000.0 + 2.0 * ((*x)[0] - 1.0) * ((*x)[0] - 1.0) +
             (ownCurvature ? 0.5 * curvature() * d * d + 2e-15 * c * d : 0.0);
    }
    trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                          qelError*&) override {
      *g = {4.0 * ((*x)[0] - 1.0), 2e-15 * c + curvature() * ((*x)[1] - 5.0 / c)};
      *success = qelTRUE;
      return g;
    }
    trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                              qelError*& err) override {
      return computeFinDiffHessian(x, h, success, err);
    }
    qelBoolean isHessianFromFiniteDifferences() const override { return qelTRUE; }
    qelBoolean isCheapHessianKept() const override { return qelTRUE; }
    double c;
    bool ownCurvature;
  };
  for (const bool own : {false, true}) {
    for (const double c : {1.0, 1e-3}) {
      SCOPED_TRACE(testing::Message() << (own ? "own curvature" : "rounding")
                                      << ", unit " << c);
      RoundingGradient f(c, own);
      Step run(f, {1.0, 5.0 / c}, {-10.0, 1.0 / c}, {10.0, 10.0 / c});
      EXPECT_TRUE(run.result);
      ASSERT_EQ(NULL, run.err);
      EXPECT_TRUE(run.verdict().notMaximumAlong.empty());
      EXPECT_NEAR(0.25, run.varCovar->rowPtr[0][0], 1e-9);
      if (own) {
        EXPECT_TRUE(run.verdict().notIdentified.empty());
        EXPECT_NEAR(1.0 / f.curvature(), run.varCovar->rowPtr[1][1],
                    1e-4 / f.curvature());
      } else {
        EXPECT_EQ(std::vector<unsigned long>{1}, run.verdict().notIdentified);
        EXPECT_EQ(0.0, run.varCovar->rowPtr[1][1]);
        EXPECT_EQ(0.0, run.robust->rowPtr[1][1]);
      }
    }
  }
}

// A coefficient along which the log-likelihood keeps rising where the
// optimiser stopped (one evaluation more where its scores are all 0): the
// constant of a third alternative, never chosen
// (here at -16 in units of 1), and the coefficient of an attribute that
// predicts the choice perfectly in the rows where it is not 0 (here at
// 20). Its gradient is tiny per standard error, but at least the spread of
// its scores, which all have one sign. Not identified in both units of its
// column, the other coefficient (at its maximum) getting the matrices of
// the model without it. Held at its bound (-10), the constant is held, not
// said to be unidentified.
TEST(Identification, LikelihoodRisingAlongACoefficientHasNoMaximum) {
  std::vector<Row> separated = sample();
  for (Row& r : separated) {
    // z rounded to -1, 0 or 1: the choice follows its sign where it is not 0.
    r.z[0] = std::round(r.z[0]);
    if (r.z[0] != 0.0) r.chosen = r.z[0] > 0.0 ? 0 : 1;
  }
  typedef std::function<void(const Row&, double, std::vector<double> a[3])>
      Columns;
  // Coefficient 0 on z, coefficient 1 the never-chosen third's constant,
  // its column c.
  const Columns thirdConstant = [](const Row& r, double c,
                                   std::vector<double> a[3]) {
    a[0] = {r.z[0], 0.0};
    a[1] = {0.0, 0.0};
    a[2] = {0.0, c};
  };
  // Coefficient 0 on w, coefficient 1 on z in units of c.
  const Columns predictor = [](const Row& r, double c,
                               std::vector<double> a[3]) {
    a[0] = {r.z[1], r.z[0] * c};
    a[1] = {0.0, 0.0};
  };
  const struct {
    const char* name;
    const std::vector<Row> rows;
    int alternatives;
    Columns columns;
    double at;  // coefficient 1, in units of 1
    double lower, upper;
    bool held;
  } cases[] = {
      {"never-chosen constant", sample(), 3, thirdConstant, -16.0, -1e6, 10.0,
       false},
      // So far out that its whole box lies within a tenth of its standard
      // error (3e7).
      {"never-chosen constant far out", sample(), 3, thirdConstant, -40.0, -1e6,
       10.0, false},
      {"never-chosen constant at its bound", sample(), 3, thirdConstant, -10.0,
       -10.0, 10.0, true},
      {"attribute that predicts the choice", separated, 2, predictor, 20.0,
       -1e3, 1e3, false},
      // So far out that every probability it moves is exactly 0 or 1: its
      // scores, gradient and curvature are all 0, as those of a
      // coefficient the log-likelihood does not see; at 0 the
      // log-likelihood is lower.
      {"attribute that predicts the choice, saturated", separated, 2,
       predictor, 800.0, -1e3, 1e3, false},
  };
  for (const auto& t : cases) {
    for (double c : {1.0, 1e-3}) {
      SCOPED_TRACE(testing::Message() << t.name << ", unit " << c);
      const Columns columns = t.columns;
      Logit f(2, t.rows,
              linear(2,
                     [columns, c](const Row& r, std::vector<double> a[3]) {
                       columns(r, c, a);
                     },
                     t.alternatives),
              true);
      trVector x = {0.1, t.at / c};
      minimiseAlong(f, &x, {0});
      // The reach of one without a curvature of its own (the saturated
      // one) is read with the other held: at 0, lower than at the point,
      // and from the point toward 0 by six tenths, none higher. One with a
      // curvature of its own falls away from its ascent, and is not read.
      const int reachValues = t.at == 800.0 ? 7 : 0;
      LogWatch log;
      f.values = 0;
      Step run(f, x, {-10.0, t.lower / c}, {10.0, t.upper / c});
      ASSERT_EQ(NULL, run.err);
      ASSERT_TRUE(run.result);
      EXPECT_TRUE(run.verdict().notMaximumAlong.empty());
      EXPECT_LE(run.problem.getVarianceStep().getOptimalityMeasure(), qelOptimalityTolerance);
      trVector g(2, 0.0);
      qelBoolean ok = qelTRUE;
      qelError* e = NULL;
      f.getGradient(&x, &g, &ok, e);
      const Dense h = f.centredHessian(x);
      if (t.held) {
        EXPECT_TRUE(run.verdict().notIdentified.empty());
        EXPECT_EQ(1u, run.problem.getVarianceStep().getActiveConstraintsAtSolution());
      } else {
        // What misled the step: the gradient per standard error is well
        // within the tolerance, the test of a maximum (0 over 0 when
        // saturated).
        EXPECT_FALSE(std::fabs(g[1]) / std::sqrt(h[1][1]) >=
                     qelOptimalityTolerance);
        EXPECT_GE(std::fabs(g[1]), std::sqrt(f.bhhh[1][1]));
        EXPECT_EQ(std::vector<unsigned long>{1}, run.verdict().notIdentified);
        EXPECT_TRUE(log.has("keeps rising along it"));
        EXPECT_FALSE(log.has("does not change with it"));
        // One evaluation at the point, and one back toward 0 where every
        // score is 0; and its reach read with the other held.
        EXPECT_EQ(t.at == 800.0 ? 2 : 1, f.values - reachValues);
      }
      expectModelWithout(run, 1, h, f.bhhh);
    }
  }
}

// Where the probabilities round to 0 and 1, a rising coefficient's
// curvature can read exactly 0 while its gradient, summed from the other
// alternatives' probabilities, does not: measured in its reach, the point
// is a maximum along it (a gradient of 5e-5 over a reach of 15), and its
// scores all push one way. Not identified either. With a curvature that
// curves upward, whatever its scores, the point is not a maximum along it.
// Both in two units.
TEST(Identification, RisingWithoutCurvatureOrCurvingUpward) {
  const struct {
    const char* name;
    double curvature;
    bool identified;
  } cases[] = {
      {"without curvature", 0.0, false},
      {"curving upward", -1e-6, true},
  };
  for (const auto& t : cases) {
    for (double c : {1.0, 1e-3}) {
      SCOPED_TRACE(testing::Message() << t.name << ", unit " << c);
      esttest::Quadratic f({{4.0, 0.0}, {0.0, t.curvature * c * c}},
                           {0.0, 5.0 / c}, {{4.0, 0.0}, {0.0, 1e-10 * c * c}});
      // The gradient at the centre: -5e-5, pushing the coefficient up.
      f.linear = {0.0, -5e-5 * c};
      Step run(f, {0.0, 5.0 / c}, {-10.0, -10.0 / c}, {10.0, 10.0 / c});
      EXPECT_TRUE(run.result);
      ASSERT_EQ(NULL, run.err);
      EXPECT_EQ(t.identified, run.verdict().notIdentified.empty());
      EXPECT_EQ(t.identified, !run.verdict().notMaximumAlong.empty());
      EXPECT_NEAR(0.25, run.varCovar->rowPtr[0][0], 1e-12);
      EXPECT_EQ(0.0, run.varCovar->rowPtr[1][1]);
      EXPECT_EQ(0.0, run.robust->rowPtr[1][1]);
    }
  }
}

// What looks like those but is not: a coefficient whose scores vanish at 0
// because it enters through its square, b^2 w, with a curvature of its
// own. With w = 1 where alternative 1 is chosen (0 elsewhere) the
// log-likelihood has its maximum at b = 0: near it (b = 1e-3) the gradient
// exceeds the spread of the scores, as along a rising coefficient, but the
// ascent leads back to 0: b gets its standard error. With w = 1 where
// alternative 0 is chosen it curves upward at b = 0, where every score is
// exactly 0: the point is not a maximum along b, as before. And a
// coefficient the data hardly determine (its attribute almost unrelated to
// the choice), at its maximum, keeps its standard error. Each in two units
// of its column (w times 1e-4).
TEST(Identification, ScoresThatVanishOrCancelAreNoVerdict) {
  const struct {
    const char* name;
    bool square, upward;
    double at;  // b in units of 1 (the square)
  } cases[] = {
      {"square at its maximum, near 0", true, false, 1e-3},
      {"square curving upward at 0", true, true, 0.0},
      {"attribute hardly related to the choice", false, false, 0.0},
  };
  for (const auto& t : cases) {
    for (double c : {1.0, 1e-4}) {
      SCOPED_TRACE(testing::Message() << t.name << ", unit " << c);
      std::vector<Row> rows = sample();
      if (!t.square) {
        // w replaced by a column nearly unrelated to the choice.
        for (size_t r = 0; r < rows.size(); ++r) rows[r].z[1] = (r % 7) / 7.0;
      }
      const bool square = t.square, upward = t.upward;
      const Utility u = [square, upward, c](const trVector& x, const Row& r) {
        Utilities v;
        const double w =
            (square ? (r.chosen == (upward ? 0 : 1) ? 1.0 : 0.0) : r.z[1]) * c;
        v.u[0] = x[0] * r.z[0] + (square ? x[1] * x[1] * w : x[1] * w);
        v.du[0] = {r.z[0], square ? 2.0 * x[1] * w : w};
        v.du[1] = {0.0, 0.0};
        return v;
      };
      Logit f(2, rows, u, !square);
      // b scales as 1 / sqrt(c) in the square, as 1 / c otherwise.
      const double unit = square ? std::sqrt(c) : c;
      trVector x = {0.5, t.at / unit};
      minimiseAlong(f, &x, square ? std::vector<unsigned long>{0}
                                  : std::vector<unsigned long>{0, 1});
      Step run(f, x, {-10.0, -10.0 / unit}, {10.0, 10.0 / unit});
      ASSERT_EQ(NULL, run.err);
      EXPECT_TRUE(run.verdict().notIdentified.empty());
      if (t.upward) {
        EXPECT_EQ(std::vector<unsigned long>{1}, run.verdict().notMaximumAlong);
        continue;
      }
      ASSERT_TRUE(run.result);
      EXPECT_TRUE(run.verdict().notMaximumAlong.empty());
      double curvature = 0.0;
      if (square) {
        // d2f/db2 at b = 0: 2 c p0 summed over the rows where alternative 1
        // is chosen; the cross term with the other coefficient vanishes
        // with b, to 1e-3 here.
        const trVector atZero = {x[0], 0.0};
        for (const Row& r : f.rows) {
          double p[3];
          Logit::probabilities(u(atZero, r), p);
          if (r.chosen == 1) curvature += 2.0 * c * p[0];
        }
      } else {
        // 1 / V_bb = h_bb - h_ab^2 / h_aa.
        const Dense h = f.centredHessian(x);
        curvature = h[1][1] - h[0][1] * h[0][1] / h[0][0];
      }
      EXPECT_NEAR(1.0 / curvature, run.varCovar->rowPtr[1][1],
                  (square ? 1e-2 : 1e-6) / curvature);
      if (square) {
        trVector g(2, 0.0);
        qelBoolean ok = qelTRUE;
        qelError* e = NULL;
        f.getGradient(&x, &g, &ok, e);
        EXPECT_GE(std::fabs(g[1]), std::sqrt(f.bhhh[1][1]));
      }
    }
  }
}

// Identification is judged at a maximum only. Two equal attributes make
// the Hessian singular everywhere: at the maximum the model is not
// identified and the directions are given; at a point where the gradient
// is 5.7 per standard error the run says that the Hessian is singular at a
// point that is not a maximum, and gives no direction.
TEST(Identification, SingularHessianIsJudgedAtAMaximumOnly) {
  const Dense H = {{1.0, 1.0}, {1.0, 1.0}};
  const Dense B = H;
  for (double away : {0.0, 2.0}) {
    SCOPED_TRACE(away);
    esttest::Quadratic f(H, {0.0, 0.0}, B);
    trBounds bounds(2);
    qelError* e = NULL;
    bounds.setBounds(0, -10.0, 10.0, e);
    bounds.setBounds(1, -10.0, 10.0, e);
    qelMaxLikeProblem problem(&f, &bounds);
    LogWatch log;
    qelMyMatrix v(2, 2);
    qelSingularVectors directions;
    qelReal smallest = -1.0;
    qelError* err = NULL;
    trVector x = {away, away};
    EXPECT_FALSE(problem.computeVarCovar(&x, &v, NULL, &directions, &smallest,
                                         err));
    ASSERT_EQ(NULL, err);
    EXPECT_TRUE(problem.getVarianceStep().hasSingularValues());
    EXPECT_LE(smallest, 1e-10);
    if (away == 0.0) {
      EXPECT_EQ(1u, directions.size());
      EXPECT_TRUE(log.has("The model is not identified"));
      continue;
    }
    EXPECT_GT(problem.getVarianceStep().getOptimalityMeasure(), qelOptimalityTolerance);
    EXPECT_TRUE(directions.empty());
    EXPECT_FALSE(log.has("not identified"));
    EXPECT_TRUE(log.has("singular at this point, which is not a maximum"));
  }
}

// f = F + (x0 + x1)^2 / 2 + a s^2 / 2 + b s^4 / 12, s = x0 - x1, at its
// minimum 0, and its exact Hessian. With F = 1e6 the rounding of the
// Hessian's sums makes it read every direction whose singular value lies
// below about 2e-10, 2e-11 being within that rounding; the flat direction
// u = (1, -1) / sqrt(2) has the singular value 2a, and the values along
// it drop by a t^2 + b t^4 / 3 at t along u: their curvature at the point
// is 2a whatever b, and the figures those of the exact inverse,
// (1 + a) / 4a.
// - a = 1e-10 and 1e-12 (within the Hessian's rounding), b = 0: read, and
//   the exact figures.
// - b = a / 200: the quartic term dominates the drops at one standard
//   error, and the reading, at a shorter step, takes it away.
// - a rounding of the values of 2e-3 leaves the curvature read to several
//   per cent: both figures are withheld, with that estimate.
// - a = -1e-12: the drops are negative, and the point is not a maximum
//   along the combination.
// - a = 0: the values do not change along u beyond their rounding, as far
//   as the box allows: nothing is left to give a figure to.
TEST(Identification, AFlatDirectionIsReadFromTheFunctionsValues) {
  class Ridge : public esttest::FunctionBase {
   public:
    Ridge(double a, double b, double noise)
        : FunctionBase(2), a(a), b(b), noise(noise) {
      bhhh = Dense(2, std::vector<double>(2, 0.0));
      bhhh[0][0] = bhhh[1][1] = 1.0;
    }
    qelReal getFunction(trVector* x, qelBoolean* success, qelError*&) override {
      ++values;
      const double q = (*x)[0] + (*x)[1], s = (*x)[0] - (*x)[1];
      *success = qelTRUE;
      // A rounding error of at most `noise` that changes with every bit of
      // the point.
      const double r = std::sin(1e15 * (*x)[0] + 3e14 * (*x)[1]);
      return F + q * q / 2 + a * s * s / 2 + b * s * s * s * s / 12 +
             noise * r;
    }
    trVector* getGradient(trVector* x, trVector* g, qelBoolean* success,
                          qelError*&) override {
      ++gradients;
      const double q = (*x)[0] + (*x)[1], s = (*x)[0] - (*x)[1];
      const double along = a * s + b * s * s * s / 3;
      g->assign(2, 0.0);
      (*g)[0] = q + along;
      (*g)[1] = q - along;
      *success = qelTRUE;
      return g;
    }
    trHessian* computeHessian(trVector*, trHessian& h, qelBoolean* success,
                              qelError*& err) override {
      h.setElement(0, 0, 1 + a, err);
      h.setElement(0, 1, 1 - a, err);
      h.setElement(1, 1, 1 + a, err);
      *success = qelTRUE;
      return &h;
    }
    const double F = 1e6;
    double a, b, noise;
    int values = 0;
    int gradients = 0;
  };
  using Verdict = qelFlatReading::Verdict;
  const struct {
    double a, b, noise;
    Verdict verdict;
    bool withheld;
  } cases[] = {{1e-10, 0.0, 0.0, Verdict::Determined, false},
               {1e-12, 0.0, 0.0, Verdict::Determined, false},
               {1e-12, 1e-12 / 200, 0.0, Verdict::Determined, false},
               {1e-12, 0.0, 2e-3, Verdict::Determined, true},
               {-1e-12, 0.0, 0.0, Verdict::Upward, false},
               {0.0, 0.0, 0.0, Verdict::Flat, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a << ", b = " << c.b
                                    << ", noise " << c.noise);
    Ridge f(c.a, c.b, c.noise);
    LogWatch log;
    Step run(f, {0.0, 0.0}, {-1e6, -1e6}, {1e6, 1e6});
    ASSERT_EQ(NULL, run.err);
    if (c.verdict == Verdict::Upward) {
      // The other variable is measured with that one held, where nothing
      // is flat any longer and nothing is read.
      ASSERT_TRUE(run.result);
      EXPECT_EQ(1u, run.verdict().notMaximumAlong.size());
      EXPECT_TRUE(run.verdict().notIdentified.empty());
      EXPECT_FALSE(log.has("not identified"));
      continue;
    }
    ASSERT_EQ(1u, run.problem.getVarianceStep().getFlatReadings().size());
    const qelFlatReading& reading =
        run.problem.getVarianceStep().getFlatReadings()[0];
    EXPECT_EQ(c.verdict, reading.verdict)
        << reading.verdictName() << ": curvature " << reading.curvature
        << " (error " << reading.error << "), step " << reading.reading.step
        << ", drops " << reading.reading.dropAtStep << " and "
        << reading.reading.dropAtHalf << ", rounding "
        << reading.reading.rounding;
    // The Hessian is analytic, and its rounding over the gap to the other
    // singular value, 2, tilts a direction of a curvature by far less than
    // a figure needs: it is read from values alone, within its rounding or
    // not. One without a curvature takes differences of the gradient, four
    // a pass, for the components that that rounding leaves in it. One
    // whose drops its quartic term makes takes two gradients, at the
    // ends of its longest step, which tell it from a
    // line that leaves a curved valley (a Newton step on the other
    // direction would gain nothing there; the gradient at the point is
    // the step's). Besides the reading's own values, one evaluation for
    // the step's derivatives; the default probe of a gradient evaluates
    // the value too.
    const unsigned long checks = c.b > 0.0 ? 2u : 0u;
    EXPECT_EQ(c.verdict == Verdict::Flat ? 4u * reading.passes : checks,
              reading.gradients);
    EXPECT_EQ(static_cast<unsigned long>(f.values),
              reading.values + 1 + reading.gradients);
    EXPECT_EQ(static_cast<unsigned long>(f.gradients), reading.gradients + 1);
    if (c.verdict == Verdict::Flat) {
      EXPECT_FALSE(run.result);
      EXPECT_TRUE(log.has("The model is not identified"));
      EXPECT_FALSE(log.has("curves upward"));
      continue;
    }
    ASSERT_TRUE(run.result);
    EXPECT_NEAR(2 * c.a, reading.curvature, 1e-6 * 2 * c.a + reading.error);
    const std::vector<unsigned long> both = {0, 1};
    EXPECT_EQ(c.withheld ? both : std::vector<unsigned long>(),
              run.problem.getVarianceStep().getWithheld());
    EXPECT_EQ(c.withheld, log.has("not read to the digits printed"));
    EXPECT_TRUE(run.verdict().notIdentified.empty());
    // Each figure is the exact one to the error that the reading gives it.
    const double relative = 1e-6 + reading.error / reading.curvature;
    for (unsigned long i = 0; i < 2; ++i) {
      const double expected = c.withheld ? 0.0 : (1 + c.a) / (4 * c.a);
      EXPECT_NEAR(expected, run.varCovar->rowPtr[i][i], relative * expected)
          << i;
    }
  }
}

// A curvature that gives a coefficient a unit beyond its reach, a
// standard error 10,000 times its box: in its own units the equilibrated
// Hessian would call it as determined as any other, and the report would
// print that figure without a word. Measured in its reach, it is the
// almost flat direction that it is, and its figure comes with the words
// for one (here a curvature beyond the Hessian's rounding, which the data
// determine); the other keeps its own.
TEST(Identification, ACurvatureBeyondTheReachIsMeasuredInTheReach) {
  esttest::Quadratic f({{4.0, 0.0}, {0.0, 1e-8}}, {0.0, 5.0},
                       {{4.0, 0.0}, {0.0, 1e-8}});
  esttest::LogWatch log;
  Step run(f, {0.0, 5.0}, {-10.0, 1.0}, {10.0, 10.0});
  EXPECT_TRUE(run.result);
  ASSERT_EQ(NULL, run.err);
  EXPECT_TRUE(run.verdict().notIdentified.empty());
  EXPECT_NEAR(0.25, run.varCovar->rowPtr[0][0], 1e-12);
  EXPECT_NEAR(1e8, run.varCovar->rowPtr[1][1], 1e-4);
  // A direction of one coefficient, named as that coefficient.
  EXPECT_TRUE(log.has("almost flat along Unknown1 that the report lists"));
  EXPECT_FALSE(log.has("combination of Unknown1"));
  EXPECT_TRUE(log.has("which the data determine nonetheless"));
}
