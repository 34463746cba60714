// Forward-difference Hessian of the objective interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../foundation/recordingScreen.h"
#include "testSupport.h"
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
