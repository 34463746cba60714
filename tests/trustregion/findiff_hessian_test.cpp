// Forward-difference Hessian of the objective interface.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "../foundation/recordingScreen.h"
#include "testSupport.h"
#include "trFinDiffHessian.h"
#include "trTestFunction.h"

namespace {

qelReal rosenbrock(const trVector& x) {
  return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
}

trVector rosenbrockGradient(const trVector& x) {
  return {-400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]),
          200.0 * (x[1] - x[0] * x[0])};
}

// 1/2 x'Ax + b'x with A = [[4, 1, 0], [1, 6, -2], [0, -2, 3]].
const qelReal A[3][3] = {{4.0, 1.0, 0.0}, {1.0, 6.0, -2.0}, {0.0, -2.0, 3.0}};

trVector quadraticGradient(const trVector& x) {
  trVector g = {1.0, -1.0, 2.0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      g[i] += A[i][j] * x[j];
    }
  }
  return g;
}

qelReal unused(const trVector&) { return 0.0; }

class FinDiffHessian : public ::testing::Test {
 protected:
  ~FinDiffHessian() override {
    delete err;
    std::remove("STOP");
  }
  std::string errorText() { return (err == NULL) ? "" : err->describe(); }
  qelError* err = NULL;
  qelBoolean success = qelTRUE;
};

}  // namespace

TEST_F(FinDiffHessian, AgreesWithTheAnalyticHessian) {
  TestFunction quadratic(3, unused, quadraticGradient);
  trVector x = {0.5, -1.0, 2.0};
  trHessian h(3);
  EXPECT_EQ(&h, quadratic.computeFinDiffHessian(&x, h, &success, err));
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(qelTRUE, success);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(A[i][j], h.getElement(i, j, err), 1e-6) << i << "," << j;
    }
  }
  EXPECT_EQ(4u, quadratic.gradientPoints.size());
  EXPECT_EQ((trVector{0.5, -1.0, 2.0}), x);

  TestFunction rosen(2, rosenbrock, rosenbrockGradient);
  trVector y = {-1.2, 1.0};
  trHessian r(2);
  ASSERT_EQ(&r, rosen.computeFinDiffHessian(&y, r, &success, err));
  const qelReal exact00 = 1200.0 * y[0] * y[0] - 400.0 * y[1] + 2.0;
  const qelReal exact01 = -400.0 * y[0];
  EXPECT_NEAR(exact00, r.getElement(0, 0, err), 1e-4 * std::fabs(exact00));
  EXPECT_NEAR(exact01, r.getElement(0, 1, err), 1e-4 * std::fabs(exact01));
  EXPECT_NEAR(200.0, r.getElement(1, 1, err), 1e-4 * 200.0);
}

// A function that keeps the cheap Hessian of its gradients sums it with
// each: the differences take probes from it at the shifted points, which
// sum nothing that they would drop, and its gradient at x only. Any other
// function gives them its gradients, which cost no more than a probe.
TEST_F(FinDiffHessian, ProbesAFunctionThatKeepsTheMatricesOfItsGradients) {
  class Keeping : public TestFunction {
   public:
    explicit Keeping(bool k)
        : TestFunction(3, unused, quadraticGradient), keeps(k) {}
    qelReal getProbe(trVector* x, trVector* g, qelBoolean* success,
                     qelError*&) override {
      probePoints.push_back(*x);
      if (g != NULL) *g = gradient(*x);
      *success = qelTRUE;
      return 0.0;
    }
    qelBoolean isCheapHessianKept() const override {
      return keeps ? qelTRUE : qelFALSE;
    }
    bool keeps;
    std::vector<trVector> probePoints;
  };
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "keeps its matrices" : "keeps none");
    Keeping f(keeps);
    const trVector x = {0.5, -1.0, 2.0};
    trVector at = x;
    trHessian h(3);
    ASSERT_EQ(&h, f.computeFinDiffHessian(&at, h, &success, err));
    ASSERT_EQ(NULL, err);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(A[i][j], h.getElement(i, j, err), 1e-6) << i << "," << j;
      }
    }
    // The gradient at x, then each coordinate stepped alone.
    ASSERT_EQ(keeps ? 1u : 4u, f.gradientPoints.size());
    EXPECT_EQ(x, f.gradientPoints[0]);
    std::vector<trVector> shifted = f.probePoints;
    if (!keeps) {
      shifted.assign(f.gradientPoints.begin() + 1, f.gradientPoints.end());
    }
    ASSERT_EQ(3u, shifted.size());
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(k == i, shifted[i][k] != x[k]) << i << "," << k;
      }
    }
  }
}

// A gradient whose Jacobian is not symmetric gives its symmetric part.
TEST_F(FinDiffHessian, SymmetrisesTheDifferences) {
  TestFunction f(2, unused, [](const trVector& x) {
    return trVector{2.0 * x[0] + 4.0 * x[1], 3.0 * x[1]};
  });
  trVector x = {0.0, 0.0};
  trHessian h(2);
  ASSERT_EQ(&h, f.computeFinDiffHessian(&x, h, &success, err));
  EXPECT_NEAR(2.0, h.getElement(0, 0, err), 1e-7);
  EXPECT_NEAR(2.0, h.getElement(0, 1, err), 1e-7);
  EXPECT_NEAR(3.0, h.getElement(1, 1, err), 1e-7);
}

TEST_F(FinDiffHessian, MessagesAndProgress) {
  ScreenConnection connection;
  TestFunction f(3, unused, quadraticGradient);
  trVector x = {0.0, 0.0, 0.0};
  trHessian h(3);
  ASSERT_EQ(&h, f.computeFinDiffHessian(&x, h, &success, err));
  EXPECT_EQ(1, connection.screen.count("Compute hessian by finite difference"));
  EXPECT_EQ(1, connection.screen.count(
                   "You can interrupt it by creating a file named STOP"));
  // One line before each of the columns 1 and 2, showing the threshold
  // just passed (0, then 10), not the percentage done.
  EXPECT_EQ(2, connection.screen.count("%\tEst. term. time: "));
  EXPECT_EQ(1, connection.screen.count("10%\tEst. term. time: "));

  // An empty point: one gradient, no progress line.
  ScreenConnection again;
  TestFunction empty(0, unused, [](const trVector&) { return trVector(); });
  trVector none;
  trHessian zero(0);
  EXPECT_EQ(&zero, empty.computeFinDiffHessian(&none, zero, &success, err));
  EXPECT_EQ(1u, empty.gradientPoints.size());
  EXPECT_EQ(0, again.screen.count("%\tEst. term. time: "));
}

// The stop file ends the computation before the next column: null, the
// success flag false and no error, the Hessian untouched.
TEST_F(FinDiffHessian, StopFileInterrupts) {
  const unsigned long createdAt[] = {0, 2};
  for (unsigned long when : createdAt) {
    if (when == 0) {
      kestrumtest::writeFile("STOP", "");
    }
    TestFunction f(3, unused, quadraticGradient);
    f.onGradient = [when](unsigned long call) {
      if (call == when) {
        kestrumtest::writeFile("STOP", "");
      }
    };
    trVector x = {1.0, 2.0, 3.0};
    trHessian h(3);
    h.setElement(1, 1, 7.0, err);
    success = qelTRUE;
    EXPECT_EQ(NULL, f.computeFinDiffHessian(&x, h, &success, err));
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(qelFALSE, success);
    EXPECT_EQ((when == 0) ? 1u : 2u, f.gradientPoints.size());
    EXPECT_EQ(7.0, h.getElement(1, 1, err));
    EXPECT_EQ(0.0, h.getElement(0, 0, err));
    EXPECT_EQ((trVector{1.0, 2.0, 3.0}), x);
    std::remove("STOP");
  }
}

TEST_F(FinDiffHessian, Failures) {
  TestFunction f(3, unused, quadraticGradient);
  trVector x = {1.0, 2.0, 3.0};
  trHessian wrong(2);
  EXPECT_EQ(NULL, f.computeFinDiffHessian(&x, wrong, &success, err));
  EXPECT_EQ("Error: Incompatible size between hessian (2) and variables (3)",
            errorText());
  EXPECT_TRUE(f.gradientPoints.empty());
  // A pending error: nothing is evaluated.
  trHessian h(3);
  EXPECT_EQ(NULL, f.computeFinDiffHessian(&x, h, &success, err));
  EXPECT_TRUE(f.gradientPoints.empty());
  delete err;
  err = NULL;

  for (unsigned long failing = 1; failing <= 3; ++failing) {
    TestFunction g(3, unused, quadraticGradient);
    g.numericalFailureAt = failing;
    EXPECT_EQ(NULL, g.computeFinDiffHessian(&x, h, &success, err));
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(qelFALSE, success);
    EXPECT_EQ(failing, g.gradientPoints.size());
    TestFunction e(3, unused, quadraticGradient);
    e.errorAt = failing;
    EXPECT_EQ(NULL, e.computeFinDiffHessian(&x, h, &success, err));
    EXPECT_EQ("Error: evaluation failed", errorText());
    delete err;
    err = NULL;
  }
  EXPECT_EQ(0.0, h.getElement(0, 0, err));
  EXPECT_EQ((trVector{1.0, 2.0, 3.0}), x);
}

// Each coordinate is stepped in its own scale: max(|x_i|, s_i) sqrt(eps),
// upward from 0 and downward from a negative value, the scale 1 giving
// the steps of computeFinDiffHessian. f = exp(1e8 x0) + x0 x1 varies over
// 1e-8 along x0: the step of the scale 1 (1.5e-8) reads its curvature
// 1e16 exp(1e8 x0) as the forward quotient (e^{1e8 h} - 1) / (1e8 h), 2.1
// times too large upward from 0 and half of it downward from -3e-9, the
// scale 2^-27 to the precision of the differences; both read the cross
// term 1 and the 0 of x1.
TEST_F(FinDiffHessian, StepsEachCoordinateInItsOwnScale) {
  const qelReal eta = std::sqrt(qelEPSILON);
  struct Case {
    qelReal scale, x0;
  };
  for (const Case c : {Case{1.0, 0.0}, Case{1.0, -3e-9},
                       Case{std::ldexp(1.0, -27), 0.0},
                       Case{std::ldexp(1.0, -27), -3e-9}}) {
    SCOPED_TRACE(testing::Message() << c.scale << " at " << c.x0);
    TestFunction f(2, unused, [](const trVector& x) {
      return trVector{1e8 * std::exp(1e8 * x[0]) + x[1], x[0]};
    });
    trFinDiffHessian differences(f, {c.scale, 1.0});
    trVector x = {c.x0, 2.0};
    trHessian h(2);
    ASSERT_EQ(&h, differences.compute(&x, h, &success, err));
    ASSERT_EQ(3u, f.gradientPoints.size());
    const qelReal step = f.gradientPoints[1][0] - c.x0;
    EXPECT_DOUBLE_EQ(qelSgn(c.x0) * std::max(std::fabs(c.x0), c.scale) * eta,
                     step);
    EXPECT_EQ(trFinDiffHessian::step(c.x0, c.scale), std::fabs(step));
    EXPECT_DOUBLE_EQ(2.0 * eta, f.gradientPoints[2][1] - 2.0);
    const qelReal exact = 1e16 * std::exp(1e8 * c.x0);
    const qelReal forward = exact * std::expm1(1e8 * step) / (1e8 * step);
    EXPECT_NEAR(forward, h.getElement(0, 0, err), 1e-6 * exact);
    if (c.scale < 1.0) {
      EXPECT_NEAR(exact, h.getElement(0, 0, err), 1e-6 * exact);
    } else {
      EXPECT_GT(std::fabs(h.getElement(0, 0, err) - exact), 0.4 * exact);
    }
    EXPECT_NEAR(1.0, h.getElement(0, 1, err), 1e-6);
    EXPECT_NEAR(0.0, h.getElement(1, 1, err), 1e-6);
  }
}

// The asymmetry keeps half the difference of the two estimates that each
// entry averages: for the gradient (2 x0 + 4 x1, 3 x1), whose Jacobian is
// [[2, 4], [0, 3]], -2 at (0, 1) and 2 at (1, 0), 0 on the diagonal; a
// gradient of a function leaves only the rounding of its differences.
TEST_F(FinDiffHessian, KeepsTheAsymmetryOfTheDifferences) {
  TestFunction skew(2, unused, [](const trVector& x) {
    return trVector{2.0 * x[0] + 4.0 * x[1], 3.0 * x[1]};
  });
  trFinDiffHessian differences(skew);
  EXPECT_EQ(0u, differences.asymmetry().nRows);
  trVector x = {0.0, 0.0};
  trHessian h(2);
  ASSERT_EQ(&h, differences.compute(&x, h, &success, err));
  const qelMyMatrix& a = differences.asymmetry();
  ASSERT_EQ(2u, a.nRows);
  EXPECT_NEAR(-2.0, a.rowPtr[0][1], 1e-7);
  EXPECT_NEAR(2.0, a.rowPtr[1][0], 1e-7);
  EXPECT_EQ(0.0, a.rowPtr[0][0]);
  EXPECT_EQ(0.0, a.rowPtr[1][1]);

  TestFunction quadratic(3, unused, quadraticGradient);
  trFinDiffHessian exact(quadratic);
  trVector y = {0.5, -1.0, 2.0};
  trHessian q(3);
  ASSERT_EQ(&q, exact.compute(&y, q, &success, err));
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_NEAR(0.0, exact.asymmetry().rowPtr[i][j], 1e-6) << i << j;
    }
  }
  // A failure leaves no asymmetry.
  TestFunction failing(3, unused, quadraticGradient);
  failing.numericalFailureAt = 2;
  trFinDiffHessian none(failing);
  EXPECT_EQ(NULL, none.compute(&y, q, &success, err));
  EXPECT_EQ(0u, none.asymmetry().nRows);
}
