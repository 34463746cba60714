// The variance-covariance computation of the maximum-likelihood problem on
// small problems whose matrices are known in closed form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "estimation_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "variancestep_testHelpers.h"
#include "qelParameters.h"
#include "testSupport.h"
#include "trBounds.h"

using esttest::BinaryLogit;
using esttest::Constraint;
using esttest::Dense;
using esttest::LogWatch;
using esttest::Quadratic;
using esttest::inverse2;
using esttest::inverse3;
using esttest::product;

namespace {

const Dense H = {{4.0, 1.0}, {1.0, 3.0}};
const Dense B = {{2.0, 0.5}, {0.5, 1.0}};
const double sentinel = 7.0;

// One call of computeVarCovar with freshly allocated outputs.
struct Outcome {
  qelBoolean result = qelFALSE;
  qelError* err = NULL;
  std::unique_ptr<qelMyMatrix> varCovar;
  std::unique_ptr<qelMyMatrix> robust;
  qelSingularVectors eigenVectors;
  qelReal smallest = -1.0;
  ~Outcome() { delete err; }
  double v(unsigned long i, unsigned long j) const {
    return varCovar->rowPtr[i][j];
  }
  double r(unsigned long i, unsigned long j) const {
    return robust->rowPtr[i][j];
  }
};

void compute(qelMaxLikeProblem& problem, trVector x, bool withRobust,
             Outcome* out) {
  const unsigned long N = problem.getSizeOfVarCovar();
  const unsigned long n = problem.nVariables();
  out->varCovar.reset(new qelMyMatrix(N, N, sentinel));
  if (withRobust) out->robust.reset(new qelMyMatrix(n, n, sentinel));
  out->result = problem.computeVarCovar(&x, out->varCovar.get(),
                                        out->robust.get(), &out->eigenVectors,
                                        &out->smallest, out->err);
}

void expectBlock(const Outcome& o, const Dense& expected, double tol) {
  for (unsigned long i = 0; i < expected.size(); ++i) {
    for (unsigned long j = 0; j < expected.size(); ++j) {
      EXPECT_NEAR(expected[i][j], o.v(i, j), tol) << i << "," << j;
    }
  }
}

trBounds box(double l, double u) {
  trBounds b(2);
  qelError* err = NULL;
  b.setBounds(0, l, u, err);
  b.setBounds(1, l, u, err);
  return b;
}

}  // namespace

TEST(VarCovar, WithoutActiveConstraintIsInverseHessianAndSandwich) {
  Quadratic f(H, {0.5, -0.25}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.5, -0.25}, true, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(10u, o.varCovar->nRows);
  const Dense Hinv = {{3.0 / 11.0, -1.0 / 11.0}, {-1.0 / 11.0, 4.0 / 11.0}};
  expectBlock(o, Hinv, 1e-12);
  const Dense sandwich = product(Hinv, product(B, Hinv));
  for (unsigned long i = 0; i < 2; ++i)
    for (unsigned long j = 0; j < 2; ++j)
      EXPECT_NEAR(sandwich[i][j], o.r(i, j), 1e-12);
  EXPECT_TRUE(o.eigenVectors.empty());
  EXPECT_GT(o.smallest, 1e-4);
  EXPECT_TRUE(problem.getVarianceStep().hasSingularValues());
}

TEST(VarCovar, HessianAndBhhhComeFromTheSolution) {
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.1, 0.2}, false, &o);
  ASSERT_TRUE(o.result);
  // The objective is evaluated at the solution even without robust matrix.
  EXPECT_EQ(1, f.gradientCalls);
  const std::string hess = kestrumtest::readFile("hess.lis");
  EXPECT_EQ(std::string::npos, hess.find("BHHH"));
  EXPECT_NE(std::string::npos, hess.find("============== Hessian ==============="));
  Outcome withRobust;
  compute(problem, {0.1, 0.2}, true, &withRobust);
  const std::string both = kestrumtest::readFile("hess.lis");
  EXPECT_LT(both.find("============== BHHH ==============="),
            both.find("============== Hessian ==============="));
  EXPECT_EQ(0u, both.find("============== BHHH ===============\n\nSize = 2\n"
                         "Data size = 3\n[ 2 0.5 ;\n0.5 1 ;\n]\n\n"));
}

TEST(VarCovar, FromBhhhSettingInvertsTheBhhhMatrix) {
  qelParameters::the()->setgevVarCovarFromBHHH(1);
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.0, 0.0}, false, &o);
  ASSERT_TRUE(o.result);
  expectBlock(o, inverse2(B), 1e-12);
}

// Under the BHHH matrix the Hessian is taken only where a verdict needs
// the curvature: at an interior maximum the BHHH matrix stands for it
// (hess.lis holds its section alone, and the singular value is that of
// the equilibrated BHHH matrix, 1 - 0.5 / sqrt(2)); beside a bound within
// reach the Hessian is taken beside it, and the figures stay the BHHH
// matrix's.
TEST(VarCovar, FromBhhhSettingTakesTheHessianOnlyWhereAVerdictNeedsIt) {
  qelParameters::the()->setgevVarCovarFromBHHH(1);
  struct Case {
    double lower;
    int hessians;
  };
  for (const Case& c : {Case{-10.0, 0}, Case{-0.3, 1}}) {
    Quadratic f(H, {0.0, 0.0}, B);
    trBounds bounds = box(c.lower, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {0.0, 0.0}, false, &o);
    ASSERT_TRUE(o.result) << c.lower;
    EXPECT_EQ(c.hessians, f.hessianCalls) << c.lower;
    expectBlock(o, inverse2(B), 1e-12);
    const std::string hess = kestrumtest::readFile("hess.lis");
    EXPECT_EQ(0u, hess.find("============== BHHH ==============="));
    EXPECT_EQ(c.hessians != 0,
              hess.find("============== Hessian ===============") !=
                  std::string::npos)
        << c.lower;
    if (c.hessians == 0) {
      EXPECT_NEAR(1.0 - 0.5 / std::sqrt(2.0), o.smallest, 1e-12);
    }
  }
  qelParameters::the()->setgevVarCovarFromBHHH(0);
}

TEST(VarCovar, ActiveBoundGivesZeroRowWhateverItsMultiplier) {
  // Variable 0 on its lower bound; the remaining variance is 1 / H11.
  const std::vector<std::vector<double> > multipliers = {
      {}, {0.0, 0.0}, {1e-9, 0.0}, {2.5, 0.0}, {-0.5, 0.0}};
  for (const auto& lambda : multipliers) {
    Quadratic f(H, {0.0, 0.0}, B);
    trBounds bounds = box(0.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    qelError* err = NULL;
    if (!lambda.empty()) problem.setLagrangeLowerBounds(lambda, err);
    ASSERT_EQ(NULL, err);
    Outcome o;
    // 1e-9 away from the bound counts as on it.
    compute(problem, {1e-9, 1.0}, false, &o);
    ASSERT_EQ(NULL, o.err);
    ASSERT_TRUE(o.result) << lambda.size();
    expectBlock(o, {{0.0, 0.0}, {0.0, 1.0 / 3.0}}, 1e-12);
    EXPECT_TRUE(o.eigenVectors.empty());
  }
}

TEST(VarCovar, VariableWithEqualBoundsIsHeldOnce) {
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelError* err = NULL;
  bounds.setBounds(1, 2.0, 2.0, err);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.0, 2.0}, false, &o);
  ASSERT_TRUE(o.result);
  expectBlock(o, {{0.25, 0.0}, {0.0, 0.0}}, 1e-12);
}

TEST(VarCovar, LinearEqualityProjectsTheInverse) {
  // b1 = b2: Z (Z'HZ)^-1 Z' with Z = (1, 1) / sqrt(2) has every entry 1/9.
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addLinEq({1.0, -1.0}, 0.0);
  Outcome o;
  compute(problem, {0.3, 0.3}, false, &o);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(11u, o.varCovar->nRows);
  expectBlock(o, {{1.0 / 9.0, 1.0 / 9.0}, {1.0 / 9.0, 1.0 / 9.0}}, 1e-12);
}

TEST(VarCovar, LinearInequalityActiveOrNot) {
  // b1 + b2 <= 1: active at (0.5, 0.5), where the objective, least at
  // (1, 1), pushes against it and it acts as an equality; inactive at 0.
  // Z = (1, -1) / sqrt(2): Z'HZ = 5/2, entries +-1/5.
  const Dense projected = {{0.2, -0.2}, {-0.2, 0.2}};
  Quadratic f(H, {1.0, 1.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addLinIneq({1.0, 1.0}, 1.0);
  Outcome active;
  compute(problem, {0.5, 0.5}, false, &active);
  ASSERT_TRUE(active.result);
  expectBlock(active, projected, 1e-12);
  Outcome inactive;
  compute(problem, {0.0, 0.0}, false, &inactive);
  ASSERT_TRUE(inactive.result);
  expectBlock(inactive,
              {{3.0 / 11.0, -1.0 / 11.0}, {-1.0 / 11.0, 4.0 / 11.0}}, 1e-10);
}

TEST(VarCovar, NonLinearEqualityUsesItsGradientAndWeightedHessian) {
  // h(x) = x0^2 + x1 - 1 with multiplier 2: the Lagrangian's Hessian is
  // H + 2 diag(2, 0) = [[8, 1], [1, 3]], the null space of (2 x0, 1) at
  // x0 = 0.5 is Z = (1, -1): Z (Z'LZ)^-1 Z' = [[1, -1], [-1, 1]] / 9.
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  Constraint h(
      2, [](const trVector& x) { return x[0] * x[0] + x[1] - 1.0; },
      [](const trVector& x) { return trVector{2.0 * x[0], 1.0}; });
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addNonLinEq(&h);
  qelError* err = NULL;
  problem.setLagrangeNonLinEq({2.0}, err);
  Outcome o;
  compute(problem, {0.5, 0.75}, false, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  expectBlock(o, {{1.0 / 9.0, -1.0 / 9.0}, {-1.0 / 9.0, 1.0 / 9.0}}, 1e-6);
}

TEST(VarCovar, MissingNonLinearMultipliersAreAnError) {
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  Constraint h(
      2, [](const trVector& x) { return x[0] - x[1]; },
      [](const trVector&) { return trVector{1.0, -1.0}; });
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addNonLinEq(&h);
  problem.addNonLinEq(&h);
  Outcome o;
  compute(problem, {0.0, 0.0}, false, &o);
  EXPECT_FALSE(o.result);
  ASSERT_NE(nullptr, o.err);
  EXPECT_EQ(
      "Error: 0 Lagrange multipliers for 2 non linear equality constraints",
      o.err->describe());
}

TEST(VarCovar, SingularProblemGivesDirectionsAndNoMatrix) {
  // The objective does not separate x0 from x1.
  const Dense flat = {{1.0, 1.0}, {1.0, 1.0}};
  Quadratic f(flat, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.0, 0.0}, true, &o);
  EXPECT_EQ(NULL, o.err);
  EXPECT_FALSE(o.result);
  ASSERT_EQ(1u, o.eigenVectors.size());
  EXPECT_LE(o.smallest, 1e-4);
  const qelVariables& d = o.eigenVectors.begin()->second;
  // The direction mixes the two variables.
  EXPECT_NEAR(0.0, d[0] + d[1], 1e-10);
  EXPECT_NEAR(1.0 / std::sqrt(2.0), std::fabs(d[0]), 1e-10);
  // Nothing written, no clipped values.
  for (unsigned long i = 0; i < o.varCovar->nRows; ++i) {
    EXPECT_EQ(sentinel, o.v(i, i));
  }
  EXPECT_EQ(sentinel, o.r(0, 1));
}

TEST(VarCovar, DecompositionThatDoesNotConvergeLetsTheRunGoOn) {
  qelParameters::the()->setsvdMaxIter(1);
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.0, 0.0}, true, &o);
  EXPECT_EQ(NULL, o.err);
  EXPECT_FALSE(o.result);
  EXPECT_FALSE(problem.getVarianceStep().hasSingularValues());
  EXPECT_EQ(sentinel, o.v(0, 0));
  EXPECT_EQ(-1.0, o.smallest);
}

TEST(VarCovar, UnavailableHessianOrInterruptedHessianIsNoError) {
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  {
    f.hessianAvailable = qelFALSE;
    qelMaxLikeProblem problem(&f, &bounds);
    LogWatch log;
    Outcome o;
    compute(problem, {0.0, 0.0}, false, &o);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(NULL, o.err);
    EXPECT_TRUE(log.has(
        "Hessian is not available. Unable to compute var-covar matrix"));
  }
  {
    // A finite-difference Hessian stopped by the stop file.
    BinaryLogit logit({{1.0, 0.5}, {1.0, -1.0}, {1.0, 2.0}}, {1.0, 0.0, 1.0});
    qelMaxLikeProblem problem(&logit, &bounds);
    kestrumtest::writeFile(qelParameters::the()->getgevStopFileName(), "");
    LogWatch log;
    Outcome o;
    compute(problem, {0.0, 0.0}, false, &o);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(NULL, o.err);
    EXPECT_EQ(sentinel, o.v(0, 0));
    EXPECT_TRUE(log.has("Unsuccessful Hessian computation."));
  }
}

TEST(VarCovar, ErrorsOfTheArguments) {
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  trVector x = {0.0, 0.0};
  qelSingularVectors ev;
  qelReal smallest = 0.0;
  {
    qelMyMatrix wrong(9, 10);
    qelError* err = NULL;
    EXPECT_FALSE(
        problem.computeVarCovar(&x, &wrong, NULL, &ev, &smallest, err));
    ASSERT_NE(nullptr, err);
    EXPECT_EQ("Error: varCovar should be 10x10 and not 9 * 10",
              err->describe());
    delete err;
  }
  {
    qelMyMatrix v(10, 10), robust(2, 3);
    qelError* err = NULL;
    EXPECT_FALSE(
        problem.computeVarCovar(&x, &v, &robust, &ev, &smallest, err));
    ASSERT_NE(nullptr, err);
    EXPECT_EQ("Error: robustVarCovar should be 2x2 and not 2 * 3",
              err->describe());
    delete err;
  }
  {
    qelError* err = NULL;
    EXPECT_FALSE(problem.computeVarCovar(&x, NULL, NULL, &ev, &smallest, err));
    ASSERT_NE(nullptr, err);
    delete err;
  }
  {
    // A solution outside its box.
    qelMyMatrix v(10, 10);
    trVector outside = {-11.0, 0.0};
    qelError* err = NULL;
    EXPECT_FALSE(
        problem.computeVarCovar(&outside, &v, NULL, &ev, &smallest, err));
    ASSERT_NE(nullptr, err);
    EXPECT_EQ("Error: x(0)=-11 less then lower bound -10", err->describe());
    delete err;
  }
}

namespace {

// Newton iterations on the logit's own closed-form derivatives.
trVector logitEstimates(const BinaryLogit& f) {
  trVector beta(2, 0.0);
  for (int it = 0; it < 50; ++it) {
    Dense h(2, std::vector<double>(2, 0.0));
    std::vector<double> g(2, 0.0);
    for (unsigned long r = 0; r < f.z.size(); ++r) {
      const double p = f.probability(beta, r);
      for (int k = 0; k < 2; ++k) {
        g[k] -= (f.y[r] - p) * f.z[r][k];
        for (int l = 0; l < 2; ++l) h[k][l] += p * (1 - p) * f.z[r][k] * f.z[r][l];
      }
    }
    const Dense hi = inverse2(h);
    for (int k = 0; k < 2; ++k) beta[k] -= hi[k][0] * g[0] + hi[k][1] * g[1];
  }
  return beta;
}

}  // namespace

TEST(VarCovar, BinaryLogitMatchesClosedFormMatrices) {
  BinaryLogit f({{1.0, 0.5}, {1.0, -1.0}, {1.0, 2.0}, {1.0, 0.0}, {1.0, 1.5},
                 {1.0, -0.5}},
                {1.0, 0.0, 1.0, 0.0, 0.0, 1.0});
  const trVector beta = logitEstimates(f);
  Dense Hc(2, std::vector<double>(2, 0.0)), Bc = Hc;
  for (unsigned long r = 0; r < f.z.size(); ++r) {
    const double p = f.probability(beta, r);
    for (int k = 0; k < 2; ++k)
      for (int l = 0; l < 2; ++l) {
        Hc[k][l] += p * (1 - p) * f.z[r][k] * f.z[r][l];
        Bc[k][l] += (f.y[r] - p) * (f.y[r] - p) * f.z[r][k] * f.z[r][l];
      }
  }
  trBounds bounds = box(-100.0, 100.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, beta, true, &o);
  ASSERT_TRUE(o.result);
  const Dense V = inverse2(Hc);
  expectBlock(o, V, 1e-5);
  const Dense sandwich = product(V, product(Bc, V));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(sandwich[i][j], o.r(i, j), 1e-5);
}

TEST(VarCovar, CollinearAttributesAreReportedUnidentifiable) {
  // The two attributes are equal in every row: only b0 + b1 is identified.
  BinaryLogit f({{1.0, 1.0}, {-1.0, -1.0}, {2.0, 2.0}, {0.5, 0.5}},
                {1.0, 0.0, 0.0, 1.0});
  trBounds bounds = box(-100.0, 100.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, {0.1, 0.1}, true, &o);
  EXPECT_EQ(NULL, o.err);
  EXPECT_FALSE(o.result);
  ASSERT_FALSE(o.eigenVectors.empty());
  const qelVariables& d = o.eigenVectors.begin()->second;
  EXPECT_GT(std::fabs(d[0]), 0.3);
  EXPECT_NEAR(0.0, d[0] + d[1], 1e-4);
}

TEST(VarCovar, WideAndMissingBoundsKeepTheInverse) {
  const Dense Hinv = {{3.0 / 11.0, -1.0 / 11.0}, {-1.0 / 11.0, 4.0 / 11.0}};
  for (double bound : {1e4, 1e12, qelMaxReal}) {
    Quadratic f(H, {0.0, 0.0}, B);
    trBounds bounds = box(-bound, bound);
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {0.5, -0.25}, false, &o);
    ASSERT_TRUE(o.result) << bound;
    expectBlock(o, Hinv, 1e-10);
  }
}

TEST(VarCovar, VariableJustInsideItsBoundIsHeldOnlyWhenPushedAgainstIt) {
  // 3e-8 above the bound, 6e-8 of its standard error 1 / sqrt(H00): held
  // when the objective, least at 0, pushes it against the bound; free when
  // the minimum is there, without a near-singular matrix. The count of the
  // constraints within 1.49e-8 sees neither.
  const struct {
    trVector centre;
    Dense expected;
  } cases[] = {
      {{0.0, 0.0}, {{0.0, 0.0}, {0.0, 1.0 / 3.0}}},
      {{3e-8, 1.0},
       {{3.0 / 11.0, -1.0 / 11.0}, {-1.0 / 11.0, 4.0 / 11.0}}},
  };
  for (const auto& c : cases) {
    Quadratic f(H, {c.centre[0], c.centre[1]}, B);
    trBounds bounds = box(0.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {3e-8, 1.0}, false, &o);
    ASSERT_TRUE(o.result);
    EXPECT_TRUE(o.eigenVectors.empty());
    expectBlock(o, c.expected, 1e-9);
    qelError* err = NULL;
    trVector x = {3e-8, 1.0};
    EXPECT_EQ(0u, problem.getNumberOfActiveConstraints(x, err));
  }
}

#include "qelEstimationResult.h"

TEST(VarCovarIntoResults, RobustOnlyWithoutActiveConstraints) {
  {
    Quadratic f(H, {0.0, 0.0}, B);
    trBounds bounds = box(-10.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    trVector x = {0.1, 0.1};
    qelError* err = NULL;
    EXPECT_TRUE(problem.computeVarCovar(x, &r, err));
    EXPECT_TRUE(r.isVarCovarAvailable);
    EXPECT_TRUE(r.isRobustVarCovarAvailable);
    EXPECT_TRUE(r.isSmallestSingularValueAvailable);
    ASSERT_NE(nullptr, r.robustVarCovar);
    EXPECT_EQ(2u, r.robustVarCovar->nRows);
    EXPECT_NEAR(3.0 / 11.0, r.varCovar->rowPtr[0][0], 1e-12);
  }
  {
    // On a bound: classical matrix only.
    Quadratic f(H, {0.0, 0.0}, B);
    trBounds bounds = box(0.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    trVector x = {0.0, 0.1};
    qelError* err = NULL;
    EXPECT_TRUE(problem.computeVarCovar(x, &r, err));
    EXPECT_TRUE(r.isVarCovarAvailable);
    EXPECT_FALSE(r.isRobustVarCovarAvailable);
    EXPECT_EQ(nullptr, r.robustVarCovar);
    EXPECT_NEAR(0.0, r.varCovar->rowPtr[0][0], 1e-12);
  }
  {
    // Singular: nothing available, the directions and the smallest
    // singular value are.
    const Dense flat = {{1.0, 1.0}, {1.0, 1.0}};
    Quadratic f(flat, {0.0, 0.0}, B);
    trBounds bounds = box(-10.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    qelEstimationResult r;
    trVector x = {0.0, 0.0};
    qelError* err = NULL;
    EXPECT_FALSE(problem.computeVarCovar(x, &r, err));
    EXPECT_EQ(NULL, err);
    EXPECT_FALSE(r.isVarCovarAvailable);
    EXPECT_FALSE(r.isRobustVarCovarAvailable);
    EXPECT_TRUE(r.isSmallestSingularValueAvailable);
    EXPECT_FALSE(r.eigenVectors.empty());
  }
}

namespace {

// Z (Z' L Z)^-1 Z' for the basis Z of the null space of the constraint
// gradients, each column of Z given in full: the variance-covariance of
// estimates restricted to the constraints, computed without the bordered
// matrix.
Dense nullSpaceInverse(const Dense& L, const Dense& Z) {
  const unsigned long n = L.size(), k = Z[0].size();
  Dense reduced(k, std::vector<double>(k, 0.0));
  for (unsigned long a = 0; a < k; ++a)
    for (unsigned long b = 0; b < k; ++b)
      for (unsigned long i = 0; i < n; ++i)
        for (unsigned long j = 0; j < n; ++j)
          reduced[a][b] += Z[i][a] * L[i][j] * Z[j][b];
  const Dense inv = (k == 1) ? Dense{{1.0 / reduced[0][0]}} : inverse2(reduced);
  Dense V(n, std::vector<double>(n, 0.0));
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long j = 0; j < n; ++j)
      for (unsigned long a = 0; a < k; ++a)
        for (unsigned long b = 0; b < k; ++b)
          V[i][j] += Z[i][a] * inv[a][b] * Z[j][b];
  return V;
}

void expectRelative(const Dense& expected, const Outcome& o, double tol) {
  for (unsigned long i = 0; i < expected.size(); ++i)
    for (unsigned long j = 0; j < expected.size(); ++j)
      EXPECT_NEAR(expected[i][j], o.v(i, j),
                  tol * std::sqrt(std::fabs(expected[i][i] * expected[j][j])))
          << i << "," << j;
}

}  // namespace

// The singularity test and the inverse do not depend on the units in
// which a constraint is written: with a Hessian of a thousand-observation
// sample, the unscaled bordered matrix of the constraint multiplied by
// 0.01 has a smallest singular value near 1e-7.
TEST(VarCovarUnits, ScaledLinearEqualityKeepsBothMatrices) {
  const Dense Hs = {{1200.0, 300.0}, {300.0, 900.0}};
  const Dense Bs = {{1100.0, 250.0}, {250.0, 950.0}};
  const double r = 1.0 / std::sqrt(2.0);
  const Dense V = nullSpaceInverse(Hs, {{r}, {r}});
  const Dense robust = product(V, product(Bs, V));
  // The identification measure: D H D = [[1, c], [c, 1]] on the direction
  // (d1, d0) that the scaled constraint (d0, -d1) leaves free.
  const double d0 = 1.0 / std::sqrt(1200.0), d1 = 1.0 / std::sqrt(900.0);
  const double c = 300.0 * d0 * d1;
  const double measure = 1.0 + 2.0 * c * d0 * d1 / (d0 * d0 + d1 * d1);
  for (double scale : {1.0, 0.01, 1e-6, 1e4}) {
    Quadratic f(Hs, {0.0, 0.0}, Bs);
    trBounds bounds = box(-10.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    problem.addLinEq({scale, -scale}, 0.0);
    Outcome o;
    compute(problem, {0.2, 0.2}, true, &o);
    ASSERT_EQ(NULL, o.err);
    ASSERT_TRUE(o.result) << scale;
    EXPECT_TRUE(o.eigenVectors.empty()) << scale;
    EXPECT_NEAR(measure, o.smallest, 1e-12) << scale;
    expectRelative(V, o, 1e-8);
    for (unsigned long i = 0; i < 2; ++i)
      for (unsigned long j = 0; j < 2; ++j)
        EXPECT_NEAR(robust[i][j], o.r(i, j), 1e-8 * std::fabs(robust[i][j]))
            << scale;
  }
}

// x0 x1 - 1/256 = 0 at x0 = x1 = 1/16 with a Hessian near 1e5 and a third,
// weakly identified coefficient: the constraint gradient is 1/16, the
// reduced Hessian is well conditioned.
TEST(VarCovarUnits, NonLinearEqualityWithLargeHessianMatchesTheNullSpace) {
  const Dense Hs = {{1.2e5, 3e4, 10.0}, {3e4, 9e4, 5.0}, {10.0, 5.0, 1.5}};
  const double lambda = 40.0;
  Quadratic f(Hs, {0.0, 0.0, 0.0}, Hs);
  trBounds bounds(3);
  qelError* err = NULL;
  for (unsigned long i = 0; i < 3; ++i) bounds.setBounds(i, -10.0, 10.0, err);
  Constraint h(
      3, [](const trVector& x) { return x[0] * x[1] - 1.0 / 256.0; },
      [](const trVector& x) { return trVector{x[1], x[0], 0.0}; });
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addNonLinEq(&h);
  problem.setLagrangeNonLinEq({lambda}, err);
  ASSERT_EQ(NULL, err);
  Outcome o;
  compute(problem, {1.0 / 16.0, 1.0 / 16.0, 0.3}, false, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  EXPECT_TRUE(o.eigenVectors.empty());
  // The Lagrangian's Hessian adds lambda times that of x0 x1.
  Dense L = Hs;
  L[0][1] += lambda;
  L[1][0] += lambda;
  const double r = 1.0 / std::sqrt(2.0);
  const Dense V = nullSpaceInverse(L, {{r, 0.0}, {-r, 0.0}, {0.0, 1.0}});
  for (unsigned long i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::sqrt(V[i][i]), std::sqrt(o.v(i, i)),
                1e-6 * std::sqrt(V[i][i]))
        << i;
  }
}

namespace {

// The binary logit with its Hessian in closed form, sum p (1 - p) z z'.
class ExactLogit : public BinaryLogit {
 public:
  using BinaryLogit::BinaryLogit;
  trHessian* computeHessian(trVector* x, trHessian& h, qelBoolean* success,
                            qelError*& err) override {
    for (unsigned long k = 0; k < dimension; ++k) {
      for (unsigned long l = k; l < dimension; ++l) {
        double sum = 0.0;
        for (unsigned long r = 0; r < z.size(); ++r) {
          const double p = probability(*x, r);
          sum += p * (1 - p) * z[r][k] * z[r][l];
        }
        h.setElement(k, l, sum, err);
      }
    }
    *success = qelTRUE;
    return &h;
  }
};

}  // namespace

// An attribute divided by 1000 multiplies its coefficient and that
// coefficient's standard errors by 1000; it is not a flat direction.
TEST(VarCovarUnits, AttributeInSmallUnitsScalesItsStandardErrors) {
  Dense rows;
  std::vector<double> choices;
  for (int r = 0; r < 40; ++r) {
    rows.push_back({1.0, 0.1 * ((r * 7) % 13) - 0.6});
    choices.push_back((r * 5) % 3 == 0 ? 1.0 : 0.0);
  }
  Dense small = rows;
  for (auto& z : small) z[1] /= 1000.0;
  const trVector beta = {-0.4, 0.35};
  Outcome o[2];
  for (int k = 0; k < 2; ++k) {
    ExactLogit f(k == 0 ? rows : small, choices);
    trBounds bounds = box(-1e4, 1e4);
    qelMaxLikeProblem problem(&f, &bounds);
    compute(problem, {beta[0], k == 0 ? beta[1] : 1000.0 * beta[1]}, true,
            &o[k]);
    ASSERT_EQ(NULL, o[k].err);
    ASSERT_TRUE(o[k].result) << k;
    EXPECT_TRUE(o[k].eigenVectors.empty()) << k;
  }
  // Without the equilibration, the smallest singular value would be near
  // the variable's Hessian, 1e-6 times smaller in the second run.
  EXPECT_NEAR(o[0].smallest, o[1].smallest, 1e-6 * o[0].smallest);
  const double scale[2] = {1.0, 1000.0};
  for (unsigned long i = 0; i < 2; ++i) {
    for (unsigned long j = 0; j < 2; ++j) {
      const double s = scale[i] * scale[j];
      EXPECT_NEAR(s * o[0].v(i, j), o[1].v(i, j),
                  1e-8 * std::fabs(s * o[0].v(i, j)))
          << i << "," << j;
      EXPECT_NEAR(s * o[0].r(i, j), o[1].r(i, j),
                  1e-8 * std::fabs(s * o[0].r(i, j)))
          << i << "," << j;
    }
  }
}

// A model that is truly not identified stays so whatever the units: a
// coefficient that enters nowhere (alone or next to an attribute in small
// units) and two collinear attributes give their directions and no
// matrix.
TEST(VarCovarUnits, UnidentifiedModelsKeepTheirDirections) {
  const struct {
    const char* name;
    Dense H;
    // The direction's variables' part, up to its sign and length.
    std::vector<double> direction;
  } cases[] = {
      {"collinear", {{1.0, 1.0}, {1.0, 1.0}}, {1.0, -1.0}},
      {"collinear, small units", {{1e-8, 1e-4}, {1e-4, 1.0}}, {1e4, -1.0}},
  };
  for (const auto& c : cases) {
    Quadratic f(c.H, {0.0, 0.0}, B);
    trBounds bounds = box(-1e4, 1e4);
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {0.0, 0.0}, true, &o);
    EXPECT_EQ(NULL, o.err) << c.name;
    EXPECT_FALSE(o.result) << c.name;
    ASSERT_EQ(1u, o.eigenVectors.size()) << c.name;
    EXPECT_LE(o.smallest, 1e-4) << c.name;
    // A direction over the estimation vector, of length 1.
    const qelVariables& d = o.eigenVectors.begin()->second;
    ASSERT_EQ(2u, d.size());
    double norm = 0.0;
    for (double e : d) norm += e * e;
    EXPECT_NEAR(1.0, norm, 1e-12) << c.name;
    // Parallel to the expected direction in the variables.
    const double cross =
        d[0] * c.direction[1] - d[1] * c.direction[0];
    EXPECT_NEAR(0.0, cross, 1e-8 * (std::fabs(c.direction[0]) + 1.0))
        << c.name;
    EXPECT_GT(std::fabs(d[0]) + std::fabs(d[1]), 0.1) << c.name;
    EXPECT_EQ(sentinel, o.v(0, 0)) << c.name;
    EXPECT_EQ(sentinel, o.r(0, 0)) << c.name;
  }
}

// A variable along which the function has no curvature within its rounding
// (the coefficient of an empty latent class, an attribute that is 0) is not
// identified: its direction is reported, its rows are zeros, and the others
// get the matrices of the model without it, never smaller ones. Rounding
// noise in its row (a finite-difference Hessian) must not turn it into a
// constraint on the others, a gradient within the rounding of the function
// over its reach is none (a constant added to every utility), and a tiny
// but genuine curvature keeps its (large) variance. The point is one where
// the gradient along the variable vanishes, or is rounding.
TEST(VarCovarIdentification, VariableOfVanishingCurvatureIsNotIdentified) {
  const Dense Bs = {{2.0, 0.5, 0.1}, {0.5, 1.0, 0.3}, {0.1, 0.3, 1.5}};
  const Dense block = {{4.0, 1.0}, {1.0, 3.0}};
  const Dense Vblock = inverse2(block);
  const Dense Rblock = product(Vblock, product({{2.0, 0.5}, {0.5, 1.0}}, Vblock));
  const struct {
    const char* name;
    double diagonal, coupling, slope;
    bool identified;
  } cases[] = {
      {"enters nowhere", 0.0, 0.0, 0.0, false},
      {"rounding noise in its row", 0.0, 1e-9, 0.0, false},
      {"curvature below the rounding", 1e-27, 1e-20, 0.0, false},
      // 1e-18 over the reach 10.5 is below the rounding of f, 2.2e-16.
      {"gradient of rounding", 0.0, 0.0, 1e-18, false},
      // 1 / 1e-6 = 1e6: a large variance, but a variance.
      {"poorly determined", 1e-6, 0.0, 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Dense Hs = {{4.0, 1.0, c.coupling},
                      {1.0, 3.0, c.coupling},
                      {c.coupling, c.coupling, c.diagonal}};
    Quadratic f(Hs, {0.0, 0.0, 0.0}, Bs);
    f.linear = {0.0, 0.0, c.slope};
    trBounds bounds(3);
    qelError* err = NULL;
    for (unsigned long i = 0; i < 3; ++i) bounds.setBounds(i, -10.0, 10.0, err);
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {0.1, -0.1, 0.5}, true, &o);
    ASSERT_EQ(NULL, o.err);
    ASSERT_TRUE(o.result);
    if (c.identified) {
      EXPECT_TRUE(problem.getVarianceStep().getNotIdentified().empty());
      EXPECT_TRUE(o.eigenVectors.empty());
      EXPECT_NEAR(1.0 / c.diagonal, o.v(2, 2), 1e-6 / c.diagonal);
      continue;
    }
    EXPECT_EQ(std::vector<unsigned long>{2}, problem.getVarianceStep().getNotIdentified());
    ASSERT_EQ(1u, o.eigenVectors.size());
    EXPECT_EQ(0.0, o.eigenVectors.begin()->first);
    EXPECT_EQ(qelVariables({0.0, 0.0, 1.0}), o.eigenVectors.begin()->second);
    EXPECT_EQ(0.0, o.smallest);
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_EQ(0.0, o.v(2, j));
      EXPECT_EQ(0.0, o.r(j, 2));
    }
    for (unsigned long a = 0; a < 2; ++a) {
      for (unsigned long b = 0; b < 2; ++b) {
        EXPECT_NEAR(Vblock[a][b], o.v(a, b), 1e-12);
        EXPECT_NEAR(Rblock[a][b], o.r(a, b), 1e-12);
      }
    }
  }
}

// The third variable is a coefficient of a column multiplied by c: its
// value, reach and standard error are divided by c, its gradient
// multiplied by c. At its maximum and 0.958 of its standard error away
// from it (with the others held), the verdict, the measure (in the
// standard errors with the others held or in the metric of the inverse,
// whichever reads more), the t-test and
// the others' standard errors are those of c = 1, in closed form; a
// variable that does not enter at all is not identified in any units.
TEST(VarCovarIdentification, ColumnInSmallUnitsIsJudgedAsInAnyOther) {
  const Dense H1 = {{4.0, 1.0, 0.5}, {1.0, 3.0, 0.3}, {0.5, 0.3, 2.0}};
  const Dense V1 = inverse3(H1);
  const double maximum = 0.2;
  for (double away : {0.0, 0.958}) {
    for (double c : {1.0, 1e-7, 1e-8}) {
      SCOPED_TRACE(testing::Message() << "away " << away << ", c " << c);
      Dense Hc = H1;
      for (int i = 0; i < 3; ++i) {
        Hc[i][2] *= c;
        Hc[2][i] *= c;
      }
      // x3 = (maximum + away / sqrt(H33)) / c, the others at 0.
      const double x3 = (maximum + away / std::sqrt(H1[2][2])) / c;
      Quadratic f(Hc, {0.0, 0.0, maximum / c}, Hc);
      trBounds bounds(3);
      qelError* err = NULL;
      bounds.setBounds(0, -10.0, 10.0, err);
      bounds.setBounds(1, -10.0, 10.0, err);
      bounds.setBounds(2, -1e10 / c, 1e10 / c, err);
      qelMaxLikeProblem problem(&f, &bounds);
      Outcome o;
      compute(problem, {0.0, 0.0, x3}, false, &o);
      ASSERT_EQ(NULL, o.err);
      ASSERT_TRUE(o.result);
      EXPECT_TRUE(problem.getVarianceStep().getNotIdentified().empty());
      // The larger of |D g| and sqrt(g' V1 g), g = (0.5, 0.3, 2) away /
      // sqrt(2), D = diag(H1)^-1/2 (the standard errors with the others
      // held); g' V1 g is H33 (x3 - max)^2 = away^2.
      const double g[3] = {0.5, 0.3, 2.0};
      double held = 0.0, estimates = 0.0;
      for (int i = 0; i < 3; ++i) {
        const double gi = g[i] * away / std::sqrt(H1[2][2]);
        held += gi * gi / H1[i][i];
        for (int j = 0; j < 3; ++j) {
          estimates += gi * V1[i][j] * g[j] * away / std::sqrt(H1[2][2]);
        }
      }
      EXPECT_NEAR(away * away, estimates, 1e-12);
      EXPECT_NEAR(std::sqrt(std::max(held, estimates)),
                  problem.getVarianceStep().getOptimalityMeasure(), 1e-9);
      EXPECT_NEAR(V1[2][2] / (c * c), o.v(2, 2), 1e-9 * V1[2][2] / (c * c));
      EXPECT_NEAR(x3 * c / std::sqrt(V1[2][2]), x3 / std::sqrt(o.v(2, 2)),
                  1e-9);
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(V1[i][i], o.v(i, i), 1e-12) << i;
      }
    }
  }
  for (double c : {1.0, 1e-8}) {
    Dense H = {{4.0, 1.0, 0.0}, {1.0, 3.0, 0.0}, {0.0, 0.0, 0.0}};
    Quadratic f(H, {0.0, 0.0, 0.0}, H);
    trBounds bounds(3);
    qelError* err = NULL;
    for (unsigned long i = 0; i < 3; ++i) {
      bounds.setBounds(i, -10.0 / (i == 2 ? c : 1.0), 10.0 / (i == 2 ? c : 1.0),
                       err);
    }
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {0.1, -0.1, 0.5 / c}, false, &o);
    ASSERT_EQ(NULL, o.err);
    EXPECT_EQ(std::vector<unsigned long>{2}, problem.getVarianceStep().getNotIdentified()) << c;
  }
}

// A free variable along which the function curves the wrong way (the
// coefficient of a class of probability near 0, on which the optimiser
// stopped at its bound): its variance would be negative. The point is not
// a maximum along it; it gets no standard error (zeros in both matrices)
// and the others get the inverse of their own block, as if it were held.
// A variable with a positive curvature of its own whose variance comes
// out negative through its coupling is found the same way, and one that
// an equality pins (a variance of 0) is not one of them.
TEST(VarCovarIdentification, NegativeVarianceIsNoStandardError) {
  const struct {
    const char* name;
    Dense H;
    unsigned long upward;
    bool equality;
  } cases[] = {
      {"own curvature", {{4.0, 1.0, 0.001}, {1.0, 3.0, 0.0}, {0.001, 0.0, -1e-8}},
       2, false},
      {"through the coupling", {{1.0, 0.0, 2.0}, {0.0, 3.0, 0.0}, {2.0, 0.0, 1.0}},
       0, false},
      {"an equality pins the third", {{4.0, 1.0, 0.0}, {1.0, 3.0, 0.0}, {0.0, 0.0, -2.0}},
       3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quadratic f(c.H, {0.0, 0.0, 0.0}, c.H);
    trBounds bounds(3);
    qelError* err = NULL;
    for (unsigned long i = 0; i < 3; ++i) bounds.setBounds(i, -1.0, 1.0, err);
    qelMaxLikeProblem problem(&f, &bounds);
    if (c.equality) problem.addLinEq({0.0, 0.0, 1.0}, 0.0);
    Outcome o;
    compute(problem, {0.0, 0.0, 0.0}, true, &o);
    ASSERT_EQ(NULL, o.err);
    ASSERT_TRUE(o.result);
    EXPECT_TRUE(problem.getVarianceStep().getNotIdentified().empty());
    if (c.upward == 3) {
      EXPECT_TRUE(esttest::takenOutAlongUpward(problem.getVarianceStep()).empty());
      const Dense V = inverse2({{4.0, 1.0}, {1.0, 3.0}});
      for (unsigned long a = 0; a < 2; ++a)
        for (unsigned long b = 0; b < 2; ++b)
          EXPECT_NEAR(V[a][b], o.v(a, b), 1e-12);
      EXPECT_NEAR(0.0, o.v(2, 2), 1e-12);
      continue;
    }
    EXPECT_EQ(std::vector<unsigned long>{c.upward}, esttest::takenOutAlongUpward(problem.getVarianceStep()));
    std::vector<unsigned long> rest;
    for (unsigned long i = 0; i < 3; ++i)
      if (i != c.upward) rest.push_back(i);
    const Dense block = {{c.H[rest[0]][rest[0]], c.H[rest[0]][rest[1]]},
                         {c.H[rest[1]][rest[0]], c.H[rest[1]][rest[1]]}};
    const Dense V = inverse2(block);
    for (unsigned long a = 0; a < 2; ++a) {
      for (unsigned long b = 0; b < 2; ++b) {
        EXPECT_NEAR(V[a][b], o.v(rest[a], rest[b]), 1e-12);
      }
    }
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_EQ(0.0, o.v(c.upward, j));
      EXPECT_EQ(0.0, o.r(c.upward, j));
    }
  }
}

// A coefficient within [-10, 10] and three class probabilities within
// [0, 1], the box of the tests of three weights.
static trBounds threeWeightBounds() {
  trBounds bounds(4);
  qelError* err = NULL;
  bounds.setBounds(0, -10.0, 10.0, err);
  for (unsigned long i = 1; i < 4; ++i) bounds.setBounds(i, 0.0, 1.0, err);
  EXPECT_EQ(nullptr, err);
  return bounds;
}

// Three class probabilities tied by w1 + w2 + w3 = 1, inside their box,
// at a point where the function curves the wrong way along both
// directions of the equality (an optimiser stopped by its iteration limit
// at a saddle), beside a coefficient b of curvature 4. Two probabilities
// are taken out along the upward curvature, one at a time; the third is
// then pinned by the equality to those two, which have no figure, and
// its variance is 0: it has no figure either, and a word says why. b
// keeps 1 / 4, its matrix having no coupling to the others.
TEST(VarCovarIdentification, EqualityTiedToVariablesTakenOutUpwardGivesNoFigure) {
  const Dense Hs = {{4.0, 0.0, 0.0, 0.0},
                    {0.0, -1.0, 0.0, 0.0},
                    {0.0, 0.0, -2.0, 0.0},
                    {0.0, 0.0, 0.0, -3.0}};
  const trVector x = {0.1, 0.2, 0.3, 0.5};
  Quadratic f(Hs, x, {{1.0, 0.0, 0.0, 0.0},
                      {0.0, 1.0, 0.0, 0.0},
                      {0.0, 0.0, 1.0, 0.0},
                      {0.0, 0.0, 0.0, 1.0}});
  trBounds bounds = threeWeightBounds();
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addLinEq({0.0, 1.0, 1.0, 1.0}, 1.0);
  LogWatch log;
  Outcome o;
  compute(problem, x, true, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  const qelVarianceStep& step = problem.getVarianceStep();
  EXPECT_TRUE(step.getNotIdentified().empty());
  const std::vector<unsigned long> upward = esttest::takenOutAlongUpward(step);
  ASSERT_EQ(2u, upward.size());
  // The one left, among 1, 2 and 3.
  unsigned long tied = 6 - upward[0] - upward[1];
  ASSERT_GE(tied, 1u);
  ASSERT_LE(tied, 3u);
  EXPECT_EQ(std::vector<unsigned long>{tied}, step.getWithheld());
  EXPECT_TRUE(log.has("The constraints tie it to coefficients whose figures "
                      "are withheld"));
  EXPECT_NEAR(0.25, o.v(0, 0), 1e-12);
  for (unsigned long i = 1; i < 4; ++i) {
    for (unsigned long j = 0; j < 4; ++j) EXPECT_EQ(0.0, o.v(i, j));
  }
}

// Three class probabilities tied by w1 + w2 + w3 = 1, the first class
// empty: w1 on its lower bound 0 with a curvature of 1e-27, the others
// pushed up by the same gradient -5. In w1's standard error (3e13) the
// equality's normal would be w1 alone and the gradient of w2 and w3 left
// over; measured in its own size, w1's bound takes the push: the point is
// the maximum, w1 is held and the others vary along w2 - w3 only.
TEST(VarCovarIdentification, EmptyClassOnItsBoundLeavesTheMeasure) {
  const Dense Hs = {{4.0, 0.0, 0.0, 0.0},
                    {0.0, 1e-27, 0.0, 0.0},
                    {0.0, 0.0, 3.0, 1.0},
                    {0.0, 0.0, 1.0, 3.0}};
  const trVector x = {0.3, 0.0, 0.6, 0.4};
  Quadratic f(Hs, {0.3, 0.0, 0.6, 0.4}, Hs);
  f.linear = {0.0, 0.0, -5.0, -5.0};
  trBounds bounds = threeWeightBounds();
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addLinEq({0.0, 1.0, 1.0, 1.0}, 1.0);
  Outcome o;
  compute(problem, x, false, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  EXPECT_NEAR(0.0, problem.getVarianceStep().getOptimalityMeasure(), 1e-12);
  EXPECT_EQ(2u, problem.getVarianceStep().getActiveConstraintsAtSolution());
  EXPECT_TRUE(problem.getVarianceStep().getNotIdentified().empty());
  // Along z = (w2 - w3) / sqrt 2: z'Hz = (3 + 3 - 2) / 2 = 2.
  EXPECT_NEAR(0.25, o.v(0, 0), 1e-12);
  EXPECT_NEAR(0.25, o.v(2, 2), 1e-12);
  EXPECT_NEAR(-0.25, o.v(2, 3), 1e-12);
  EXPECT_NEAR(0.25, o.v(3, 3), 1e-12);
  for (unsigned long j = 0; j < 4; ++j) EXPECT_EQ(0.0, o.v(1, j));
}

// A variable held at an active bound, against which the objective, least
// beyond it, pushes: its rows and columns of both matrices are exact
// zeros, the others those of the free variables alone.
TEST(VarCovarUnits, HeldVariableHasExactZeros) {
  const Dense Hs = {{4.0, 1.0, 0.5}, {1.0, 3.0, 0.2}, {0.5, 0.2, 2.0}};
  const Dense Bs = {{2.0, 0.5, 0.1}, {0.5, 1.0, 0.3}, {0.1, 0.3, 1.5}};
  for (double at : {-1.0, 1.0}) {
    Quadratic f(Hs, {0.0, 2.0 * at, 0.0}, Bs);
    trBounds bounds(3);
    qelError* err = NULL;
    for (unsigned long i = 0; i < 3; ++i) bounds.setBounds(i, -1.0, 1.0, err);
    qelMaxLikeProblem problem(&f, &bounds);
    Outcome o;
    compute(problem, {0.1, at, -0.2}, true, &o);
    ASSERT_EQ(NULL, o.err);
    ASSERT_TRUE(o.result);
    for (unsigned long j = 0; j < o.varCovar->nCols; ++j) {
      EXPECT_EQ(0.0, o.v(1, j)) << j;
      EXPECT_EQ(0.0, o.v(j, 1)) << j;
    }
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_EQ(0.0, o.r(1, j)) << j;
      EXPECT_EQ(0.0, o.r(j, 1)) << j;
    }
    // The free variables: the inverse of their block of H, and the
    // sandwich of their block of B.
    const Dense Vfree = inverse2({{4.0, 0.5}, {0.5, 2.0}});
    const Dense Rfree = product(Vfree, product({{2.0, 0.1}, {0.1, 1.5}}, Vfree));
    const unsigned long free[2] = {0, 2};
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        EXPECT_NEAR(Vfree[a][b], o.v(free[a], free[b]), 1e-12);
        EXPECT_NEAR(Rfree[a][b], o.r(free[a], free[b]), 1e-12);
      }
    }
  }
}

// The measure of identification is the smallest singular value of D H D
// over the free variables (D_ii = 1 / sqrt(H_ii)): bounds and inequalities
// that are not active leave it alone. Here D H D = [[1, 0.75], [0.75, 1]],
// whose singular values are 1.75 and 0.25.
TEST(VarCovarIdentification, InactiveBoundsAndInequalitiesLeaveTheMeasure) {
  const Dense Hu = {{400.0, 30.0}, {30.0, 4.0}};
  const trVector x = {0.5, -0.25};
  const struct {
    const char* name;
    double lower, upper;
    bool inequality;  // b0 + b1 <= 5, inactive at x
  } cases[] = {
      {"bounds 10", -10.0, 10.0, false},
      {"bounds 1000", -1000.0, 1000.0, false},
      {"no bounds", -qelMaxReal, qelMaxReal, false},
      {"bounds 1000 and an inequality", -1000.0, 1000.0, true},
      {"a lower bound 1e-6 below the estimate", 0.5 - 1e-6, 10.0, false},
  };
  for (const auto& c : cases) {
    Quadratic f(Hu, x, B);
    trBounds bounds(2);
    qelError* err = NULL;
    bounds.setBounds(0, c.lower, c.upper, err);
    bounds.setBounds(1, -1000.0, 1000.0, err);
    qelMaxLikeProblem problem(&f, &bounds);
    if (c.inequality) problem.addLinIneq({1.0, 1.0}, 5.0);
    Outcome o;
    compute(problem, x, false, &o);
    ASSERT_EQ(NULL, o.err) << c.name;
    ASSERT_TRUE(o.result) << c.name;
    EXPECT_NEAR(0.25, o.smallest, 1e-12) << c.name;
    expectRelative(inverse2(Hu), o, 1e-12);
  }
}

// A second attribute that nearly repeats the first: z1 = z0 + 0.004 w.
// The smallest singular value of D H D is 1 - |r|, r = H01 / sqrt(H00 H11),
// about 2.3e-4: between gevSingularValueThreshold and three times it. The
// model is identified and gets both matrices.
TEST(VarCovarIdentification, NearlyRepeatedAttributeGetsItsStandardErrors) {
  Dense rows;
  std::vector<double> choices;
  for (int r = 0; r < 40; ++r) {
    const double z0 = 0.1 * ((r * 7) % 13) - 0.6;
    rows.push_back({z0, z0 + 0.004 * (((r * 5) % 7) - 3)});
    choices.push_back((r * 5) % 3 == 0 ? 1.0 : 0.0);
  }
  ExactLogit f(rows, choices);
  const trVector beta = {0.3, -0.2};
  Dense Hc(2, std::vector<double>(2, 0.0)), Bc = Hc;
  for (unsigned long r = 0; r < rows.size(); ++r) {
    const double p = f.probability(beta, r);
    for (int k = 0; k < 2; ++k)
      for (int l = 0; l < 2; ++l) {
        Hc[k][l] += p * (1 - p) * rows[r][k] * rows[r][l];
        Bc[k][l] += (choices[r] - p) * (choices[r] - p) * rows[r][k] * rows[r][l];
      }
  }
  const double measure = 1.0 - std::fabs(Hc[0][1]) / std::sqrt(Hc[0][0] * Hc[1][1]);
  const double threshold = qelParameters::the()->getgevSingularValueThreshold();
  ASSERT_GT(measure, threshold);
  ASSERT_LT(measure, 3.0 * threshold);
  trBounds bounds = box(-1000.0, 1000.0);
  qelMaxLikeProblem problem(&f, &bounds);
  Outcome o;
  compute(problem, beta, true, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  EXPECT_TRUE(o.eigenVectors.empty());
  EXPECT_NEAR(measure, o.smallest, 1e-6 * measure);
  const Dense V = inverse2(Hc);
  expectRelative(V, o, 1e-7);
  const Dense sandwich = product(V, product(Bc, V));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(sandwich[i][j], o.r(i, j),
                  1e-6 * std::sqrt(sandwich[i][i] * sandwich[j][j]));
}

// A second attribute that repeats the first within 1e-4 of its spread,
// z1 = c (z0 + 1e-4 w), beside a third z2, in a binary logit with its
// analytic Hessian, at its maximum. The smallest singular value of D H D,
// about 1e-7, is far below gevSingularValueThreshold but far beyond
// the rounding of that Hessian: the data determine every coefficient, and
// each keeps the figures of the inverse (which the test computes from its
// own Hessian), however large, with the direction listed. Repeated
// exactly (z1 = c z0), the sum of the two coefficients is determined but
// not their difference: the two get no figure, and z2 gets those of the
// model of z0 and z2 alone, classical and robust, the same whatever the
// split. In two
// units of z1. Within 1e-6 of the spread, the analytic Hessian still
// measures the pair (a singular value of 1e-11); finite differences of the
// gradient cannot (the two estimates of each entry differ by some 1e-5 of
// it, the steps following estimates far from 1), but the curvature read
// along the pair's direction by central differences of the gradient can:
// the figures are those of the inverse of the test's Hessian all the same.
// Repeated exactly, finite differences leave components of their rounding
// on z2 in the pair's direction; its reading along itself takes them
// away, and z2 keeps the figures of the model of z0 and z2 alone.
TEST(VarCovarIdentification, AttributeRepeatedWithinItsSpreadKeepsItsFigures) {
  // The spread, the unit of z1, and whether the Hessian is analytic.
  const struct {
    double spread, c;
    bool analytic;
  } cases[] = {{1e-4, 1.0, true}, {1e-4, 1e4, true}, {0.0, 1.0, true},
               {0.0, 1e4, true}, {1e-6, 1.0, true}, {1e-6, 1.0, false},
               {0.0, 1.0, false}};
  for (const auto& t : cases) {
    const double spread = t.spread, c = t.c;
    {
      SCOPED_TRACE(testing::Message() << "spread " << spread << ", unit " << c
                                      << (t.analytic ? "" : ", differences"));
      Dense rows;
      std::vector<double> choices;
      for (int r = 0; r < 200; ++r) {
        const double z0 = 0.1 * ((r * 7) % 13) - 0.6;
        const double w = ((r * 5) % 7) - 3.0;
        const double z2 = 0.05 * ((r * 11) % 17) - 0.4;
        rows.push_back({z0, c * (z0 + spread * w), z2});
        choices.push_back(((r * 5) % 3 == 0) != (z0 + z2 > 0.4) ? 1.0 : 0.0);
      }
      // The binary logit whose Hessian is differences of its gradient.
      class Differences : public BinaryLogit {
       public:
        using BinaryLogit::BinaryLogit;
        qelBoolean isHessianFromFiniteDifferences() const override {
          return qelTRUE;
        }
      };
      ExactLogit exact(rows, choices);
      Differences differences(rows, choices);
      BinaryLogit& f = t.analytic ? static_cast<BinaryLogit&>(exact)
                                 : static_cast<BinaryLogit&>(differences);
      // The test's Hessian of the coefficients listed, and Newton steps to
      // the maximum over them (the others at 0).
      const auto hessianOver = [&](const trVector& beta,
                                   const std::vector<int>& over) {
        Dense h(over.size(), std::vector<double>(over.size(), 0.0));
        for (unsigned long r = 0; r < rows.size(); ++r) {
          const double p = f.probability(beta, r);
          for (size_t k = 0; k < over.size(); ++k)
            for (size_t l = 0; l < over.size(); ++l)
              h[k][l] += p * (1 - p) * rows[r][over[k]] * rows[r][over[l]];
        }
        return h;
      };
      const bool determined = spread > 0.0;
      const std::vector<int> over =
          (spread > 0.0) ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2};
      trVector beta(3, 0.0);
      for (int step = 0; step < 30; ++step) {
        std::vector<double> g(over.size(), 0.0);
        for (unsigned long r = 0; r < rows.size(); ++r) {
          const double residual = choices[r] - f.probability(beta, r);
          for (size_t k = 0; k < over.size(); ++k) g[k] += residual * rows[r][over[k]];
        }
        const Dense hi = (over.size() == 3) ? inverse3(hessianOver(beta, over))
                                            : inverse2(hessianOver(beta, over));
        for (size_t k = 0; k < over.size(); ++k)
          for (size_t l = 0; l < over.size(); ++l) beta[over[k]] += hi[k][l] * g[l];
      }
      trBounds bounds(3);
      qelError* e = NULL;
      for (unsigned long i = 0; i < 3; ++i) bounds.setBounds(i, -1e6, 1e6, e);
      qelMaxLikeProblem problem(&f, &bounds);
      Outcome o;
      LogWatch log;
      compute(problem, beta, true, &o);
      ASSERT_EQ(NULL, o.err);
      const double threshold = qelParameters::the()->getgevSingularValueThreshold();
      EXPECT_LT(o.smallest, 1e-2 * threshold);
      ASSERT_EQ(1u, o.eigenVectors.size());
      if (determined) {
        ASSERT_TRUE(o.result);
        EXPECT_TRUE(problem.getVarianceStep().getNotIdentified().empty());
        EXPECT_FALSE(log.has("not identified"));
        const Dense V = inverse3(hessianOver(beta, over));
        // Finite differences measure the other directions to some 1e-5.
        const double tol = t.analytic ? 1e-5 : 1e-4;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(V[i][j], o.v(i, j), tol * std::sqrt(V[i][i] * V[j][j]))
                << i << "," << j;
        // The pair's standard errors are far beyond those of z2.
        EXPECT_GT(V[1][1] * c * c, 1e4 * V[2][2]);
      } else {
        ASSERT_TRUE(o.result);
        EXPECT_EQ((std::vector<unsigned long>{0, 1}), problem.getVarianceStep().getNotIdentified());
        EXPECT_TRUE(log.has("The model is not identified"));
        // z2's variance in the model of z0 and z2 alone (of z1 too, when
        // it is repeated exactly), classical and robust.
        const Dense V = inverse2(hessianOver(beta, {0, 2}));
        Dense B(2, std::vector<double>(2, 0.0));
        for (unsigned long r = 0; r < rows.size(); ++r) {
          const double residual = choices[r] - f.probability(beta, r);
          for (int k = 0; k < 2; ++k)
            for (int l = 0; l < 2; ++l)
              B[k][l] += residual * residual * rows[r][2 * k] * rows[r][2 * l];
        }
        const Dense sandwich = product(V, product(B, V));
        const double tol = t.analytic ? 1e-6 : 1e-3;
        EXPECT_NEAR(V[1][1], o.v(2, 2), tol * V[1][1]);
        EXPECT_NEAR(sandwich[1][1], o.r(2, 2), tol * sandwich[1][1]);
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(0.0, o.v(0, i));
          EXPECT_EQ(0.0, o.v(1, i));
          EXPECT_EQ(0.0, o.r(0, i));
          EXPECT_EQ(0.0, o.r(1, i));
        }
      }
    }
  }
}

// A ridge: H = [[1, 1 - d], [1 - d, 1]] (d = 1e-6), the maximum at 0, the
// point half a standard error along the ridge from it, x = (0.5 / sqrt(d))
// u with u = (1, -1) / sqrt(2). Its gradient, d x, is 5e-4 per standard
// error with the other coefficient held (1 / sqrt(H_ii) = 1), well within
// the tolerance; in the metric of the inverse V, sqrt(g' V g), it is
// the 0.5 standard errors by which the point misses the maximum: the
// point is not a maximum, and the measure says how far it is. At the
// maximum both are 0.
TEST(VarCovarIdentification, PointOnARidgeIsMeasuredInTheStandardErrors) {
  const double d = 1e-6;
  const Dense H = {{1.0, 1.0 - d}, {1.0 - d, 1.0}};
  for (const double along : {0.5, 0.0}) {
    SCOPED_TRACE(along);
    Quadratic f(H, {0.0, 0.0}, H);
    trBounds bounds = box(-1e4, 1e4);
    qelMaxLikeProblem problem(&f, &bounds);
    const double t = along / std::sqrt(d) / std::sqrt(2.0);
    Outcome o;
    compute(problem, {t, -t}, true, &o);
    ASSERT_EQ(NULL, o.err);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(1u, o.eigenVectors.size());
    const Dense V = inverse2(H);
    expectRelative(V, o, 1e-8);
    // The test's own measure: the gradient g = H x in the metric of V,
    // sqrt(g' V g) = sqrt(x' H x).
    const trVector g = f.grad({t, -t});
    double quadratic = 0.0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) quadratic += g[i] * V[i][j] * g[j];
    const double read = std::sqrt(quadratic);
    EXPECT_NEAR(read, problem.getVarianceStep().getOptimalityMeasure(), 1e-8 + 1e-6 * read);
    if (along > 0.0) {
      EXPECT_NEAR(along, read, 1e-6);
      EXPECT_LT(std::sqrt(g[0] * g[0] + g[1] * g[1]), 1e-3);
    }
  }
}

// A constraint written twice, in other units, is one constraint: the same
// matrix as the constraint alone (every entry 1/9, see
// LinearEqualityProjectsTheInverse), not an unidentified model.
TEST(VarCovarIdentification, RepeatedConstraintCountsOnce) {
  Quadratic f(H, {0.0, 0.0}, B);
  trBounds bounds = box(-10.0, 10.0);
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addLinEq({1.0, -1.0}, 0.0);
  problem.addLinEq({-100.0, 100.0}, 0.0);
  Outcome o;
  compute(problem, {0.3, 0.3}, false, &o);
  ASSERT_EQ(NULL, o.err);
  ASSERT_TRUE(o.result);
  EXPECT_TRUE(o.eigenVectors.empty());
  expectBlock(o, {{1.0 / 9.0, 1.0 / 9.0}, {1.0 / 9.0, 1.0 / 9.0}}, 1e-12);
}

// Nothing varies when every variable is held on a bound (the objective,
// least at (-5, 20), pushes each against it) or the equalities pin every
// direction: both matrices are 0 and no singular value is computed.
TEST(VarCovarIdentification, NoFreeDirection) {
  for (bool pinned : {false, true}) {
    Quadratic f(H, pinned ? std::vector<double>{0.0, 0.0}
                          : std::vector<double>{-5.0, 20.0},
                B);
    trBounds bounds = pinned ? box(-10.0, 10.0) : box(0.0, 10.0);
    qelMaxLikeProblem problem(&f, &bounds);
    if (pinned) {
      problem.addLinEq({1.0, -1.0}, 0.0);
      problem.addLinEq({1.0, 1.0}, 0.6);
    }
    Outcome o;
    compute(problem, pinned ? trVector{0.3, 0.3} : trVector{0.0, 10.0}, true,
            &o);
    ASSERT_EQ(NULL, o.err) << pinned;
    ASSERT_TRUE(o.result) << pinned;
    EXPECT_FALSE(problem.getVarianceStep().hasSingularValues());
    for (unsigned long i = 0; i < o.varCovar->nRows; ++i)
      for (unsigned long j = 0; j < o.varCovar->nCols; ++j)
        EXPECT_EQ(0.0, o.v(i, j)) << pinned;
    for (unsigned long i = 0; i < 2; ++i)
      for (unsigned long j = 0; j < 2; ++j) EXPECT_EQ(0.0, o.r(i, j));
  }
}
