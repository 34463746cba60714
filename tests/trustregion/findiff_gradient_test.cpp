// Forward-difference gradient and combined value-and-gradient call of the
// objective interface.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelErrMiscError.h"
#include "trTestFunction.h"

namespace {

// Drives the finite-difference gradient and the combined value-and-gradient call through a test
// function, and compares results, evaluation counts and error texts with known answers. The
// helpers supply objectives with known derivatives; TestFunction keeps the points evaluated in
// valuePoints and can be told to fail at a chosen evaluation. The fixture holds the error pointer
// and the success flag that the calls write to. A stored error blocks later evaluations, so it is
// deleted and the pointer reset before the next independent call.
qelReal rosenbrock(const trVector& x) {
  return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
}

trVector rosenbrockGradient(const trVector& x) {
  return {-400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]),
          200.0 * (x[1] - x[0] * x[0])};
}

// At the origin this gradient comes out exactly: with h = 2^-26 the values 3h and 5h are
// representable, and dividing them by h gives 3 and 5 without rounding, so it can be compared for
// equality.
qelReal linear35(const trVector& x) { return 3.0 * x[0] + 5.0 * x[1]; }

class FinDiffGradient : public ::testing::Test {
 protected:
  ~FinDiffGradient() override { delete err; }
  // Empty without an error, so a comparison with an empty text also asserts that none was stored.
  std::string errorText() { return (err == NULL) ? "" : err->describe(); }
  qelError* err = NULL;
  qelBoolean success = qelTRUE;
};

}  // namespace

// The cases that the callers rely on: the exact gradient of a linear
// function, and the size checks made before anything is evaluated.
TEST_F(FinDiffGradient, LinearFunctionAndSizeChecks) {
  struct Case {
    unsigned long dimension;
    trVector x;
    unsigned long gradSize;
    std::string error;
    unsigned long evaluations;
  };
  // Two coordinates cost 3 evaluations: the base point and one shifted point for each. The
  // mismatched rows cost none, whether the point or the gradient has the wrong size.
  const Case cases[] = {
      {2, {0.0, 0.0}, 2, "", 3},
      {3, {0.0, 0.0, 0.0}, 2, "Error: Problem dimension is 3, not 2", 0},
      {2, {0.0, 0.0, 0.0}, 2, "Error: Problem dimension is 2, not 3", 0},
      {2, {0.0, 0.0}, 1, "Error: Problem dimension is 2, not 1", 0},
  };
  for (const Case& c : cases) {
    TestFunction f(c.dimension, linear35);
    trVector x = c.x;
    // The fill of -1 occurs nowhere in the true gradient (3, 5), so an unwanted write on an error
    // path shows.
    trVector grad(c.gradSize, -1.0);
    trVector* result = f.getFinDiffGradient(&x, &grad, &success, err);
    EXPECT_EQ(c.error, errorText()) << c.dimension;
    EXPECT_EQ(c.evaluations, f.valuePoints.size()) << c.dimension;
    EXPECT_EQ(c.x, x);
    if (c.error.empty()) {
      EXPECT_EQ(&grad, result);
      EXPECT_EQ((trVector{3.0, 5.0}), grad);
    } else {
      EXPECT_EQ(NULL, result);
      EXPECT_EQ(trVector(c.gradSize, -1.0), grad);
    }
    delete err;
    err = NULL;
  }
}

// The step of each coordinate is 2^-26 max(|x|, 1) with the sign of x, and
// the quotient divides by the step actually taken between the two points.
TEST_F(FinDiffGradient, StepOfEachCoordinate) {
  struct Case {
    qelReal x;
    qelReal step;
  };
  // Zero of either sign steps upward. At 12345.678 doubles lie 2^-39 apart, so the nominal step of
  // about 1.83964938e-04 is rounded to the distance between two of them, 1.839649376e-04.
  const Case cases[] = {
      {0.0, 1.4901161193847656e-08},
      {-0.0, 1.4901161193847656e-08},
      {0.5, 1.4901161193847656e-08},
      {1.0, 1.4901161193847656e-08},
      {-1.0, -1.4901161193847656e-08},
      {-3.0, -4.470348358154297e-08},
      {1000000.0, 0.014901161193847656},
      {1e10, 149.01161193847656},
      {12345.678, 1.839649376051966e-04},
  };
  for (const Case& c : cases) {
    // A slope of 2 is exact for a step of any size, so the quotient reveals its divisor: at
    // 12345.678 the nominal step would put it off by about 2e-9 in relative terms, far beyond what
    // EXPECT_DOUBLE_EQ accepts.
    TestFunction f(1, [](const trVector& x) { return 2.0 * x[0]; });
    trVector x = {c.x};
    trVector grad(1, 0.0);
    ASSERT_NE(nullptr, f.getFinDiffGradient(&x, &grad, &success, err));
    ASSERT_EQ(2u, f.valuePoints.size());
    EXPECT_EQ(c.step, f.valuePoints[1][0] - c.x) << c.x;
    EXPECT_DOUBLE_EQ(2.0, grad[0]) << c.x;
  }
}

TEST_F(FinDiffGradient, AgreesWithTheAnalyticGradient) {
  TestFunction rosen(2, rosenbrock);
  TestFunction quadratic(3, [](const trVector& x) {
    return 2.0 * x[0] * x[0] + x[0] * x[1] + 3.0 * x[1] * x[1] -
           x[2] * x[2] + 4.0 * x[2];
  });
  const trVector points[] = {{-1.2, 1.0}, {0.5, 0.25}, {2.0, -3.0}};
  for (const trVector& p : points) {
    trVector x = p;
    trVector grad(2, 0.0);
    ASSERT_NE(nullptr, rosen.getFinDiffGradient(&x, &grad, &success, err));
    const trVector exact = rosenbrockGradient(p);
    // At (-1.2, 1) the first component is -215.6, which allows an error of 0.022; the truncation
    // error h f''/2 with f'' = 1330 is only about 1.2e-5.
    for (int i = 0; i < 2; ++i) {
      // Forward differences: error of the order of h |f''|, h ~ 1.5e-8.
      EXPECT_NEAR(exact[i], grad[i], 1e-4 * (1.0 + std::fabs(exact[i])));
    }
  }
  trVector x = {1.0, -2.0, 0.5};
  trVector grad(3, 0.0);
  ASSERT_NE(nullptr, quadratic.getFinDiffGradient(&x, &grad, &success, err));
  // The derivatives (4 x0 + x1, x0 + 6 x1, 4 - 2 x2) at the point, which give (2, -11, 3).
  const trVector exact = {4.0 * 1.0 - 2.0, 1.0 + 6.0 * -2.0, -1.0 + 4.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(exact[i], grad[i], 1e-6);
  }
}

TEST_F(FinDiffGradient, DimensionZero) {
  TestFunction f(0, [](const trVector&) { return 1.0; });
  trVector x;
  trVector grad;
  // Without a coordinate to shift, the base point is still evaluated once, and the result is the
  // caller's empty vector rather than the null of a failure.
  EXPECT_EQ(&grad, f.getFinDiffGradient(&x, &grad, &success, err));
  EXPECT_EQ(1u, f.valuePoints.size());
  EXPECT_TRUE(grad.empty());
}

// A numerical failure is no error: null, no message, the gradient written
// only up to the failing coordinate, the caller's point untouched.
TEST_F(FinDiffGradient, NumericalFailures) {
  for (unsigned long failing = 1; failing <= 4; ++failing) {
    TestFunction f(3, [](const trVector& x) { return x[0] + 2 * x[1] + 4 * x[2]; });
    f.numericalFailureAt = failing;
    trVector x = {1.0, 2.0, 3.0};
    trVector grad(3, -1.0);
    EXPECT_EQ(NULL, f.getFinDiffGradient(&x, &grad, &success, err));
    EXPECT_EQ(NULL, err);
    EXPECT_EQ(qelFALSE, success);
    EXPECT_EQ(failing, f.valuePoints.size());
    EXPECT_EQ((trVector{1.0, 2.0, 3.0}), x);
    // Row failing - 1 applies, and a negative entry marks a component that must keep its fill.
    // With failing = 3 the base point and the first shift succeed, so only grad[0] = 1 is written.
    // The third component, 4, never appears because evaluation 4 would be needed for it.
    const trVector expected[] = {{-1, -1, -1}, {-1, -1, -1}, {1, -1, -1},
                                 {1, 2, -1}};
    for (int i = 0; i < 3; ++i) {
      if (expected[failing - 1][i] < 0) {
        EXPECT_EQ(-1.0, grad[i]) << failing << " " << i;
      } else {
        EXPECT_NEAR(expected[failing - 1][i], grad[i], 1e-6) << failing;
      }
    }
  }
}

TEST_F(FinDiffGradient, ErrorsAndNullArguments) {
  TestFunction f(2, linear35);
  trVector x = {0.0, 0.0};
  trVector grad(2, 0.0);

  // The base point succeeds and the first shifted point stores the error, hence the count of 2
  // below.
  f.errorAt = 2;
  EXPECT_EQ(NULL, f.getFinDiffGradient(&x, &grad, &success, err));
  EXPECT_EQ("Error: evaluation failed", errorText());
  // With the error still pending nothing more is evaluated.
  EXPECT_EQ(NULL, f.getFinDiffGradient(&x, &grad, &success, err));
  EXPECT_EQ(2u, f.valuePoints.size());
  // A pending error alone would make the next call return null and would hide the argument check.
  delete err;
  err = NULL;

  EXPECT_EQ(NULL, f.getFinDiffGradient(NULL, &grad, &success, err));
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", errorText());
  delete err;
  err = NULL;
  EXPECT_EQ(NULL, f.getFinDiffGradient(&x, NULL, &success, err));
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", errorText());
  delete err;
  err = NULL;
  EXPECT_EQ(NULL, f.getFinDiffGradient(&x, &grad, NULL, err));
  EXPECT_EQ("Error: Pointer to qelBoolean is NULL. ", errorText());
}

TEST_F(FinDiffGradient, FunctionAndGradientTogether) {
  TestFunction f(2, rosenbrock, rosenbrockGradient);
  trVector x = {0.5, 0.5};
  trVector grad(2, 0.0);
  EXPECT_DOUBLE_EQ(rosenbrock(x),
                   f.getFunctionAndGradient(&x, &grad, &success, err));
  EXPECT_EQ(rosenbrockGradient(x), grad);
  EXPECT_EQ(qelTRUE, success);

  // A gradient that stores an error: no function evaluation, and the
  // error is the caller's to report (no warning of its own).
  ScreenConnection connection;
  TestFunction failing(2, rosenbrock, rosenbrockGradient);
  failing.errorAt = 1;
  // An error returns 0, whereas the numerical failure further down returns qelMaxReal and leaves
  // err null.
  EXPECT_EQ(0.0, failing.getFunctionAndGradient(&x, &grad, &success, err));
  EXPECT_EQ("Error: evaluation failed", errorText());
  EXPECT_TRUE(failing.valuePoints.empty());
  EXPECT_EQ(0, connection.screen.count("evaluation failed"));
  delete err;
  err = NULL;
  // A gradient that fails numerically fails the evaluation, whatever the
  // value would give: the function's second value would succeed.
  TestFunction numerical(2, rosenbrock, rosenbrockGradient);
  numerical.numericalFailureAt = 1;
  // Uses up the failing first value. Values and gradients are counted separately, so the gradient
  // below is still at its first evaluation and fails, and a count of 1 shows that no second value
  // was asked for.
  numerical.getFunction(&x, &success, err);
  EXPECT_EQ(qelMaxReal,
            numerical.getFunctionAndGradient(&x, &grad, &success, err));
  EXPECT_EQ(qelFALSE, success);
  EXPECT_EQ(1u, numerical.valuePoints.size());
  EXPECT_EQ(NULL, err);

  EXPECT_EQ(0.0, f.getFunctionAndGradient(&x, &grad, NULL, err));
  EXPECT_EQ("Error: Pointer to qelBoolean is NULL. ", errorText());
  delete err;
  err = NULL;
  EXPECT_EQ(0.0, f.getFunctionAndGradient(&x, NULL, &success, err));
  EXPECT_EQ("Error: Pointer to trVector is NULL. ", errorText());
}

// The default robust products along directions name the argument that
// is null.
TEST_F(FinDiffGradient, RobustProductsNameTheNullArgument) {
  TestFunction f(2, linear35);
  trVector x = {0.0, 0.0};
  const std::vector<trVector> directions = {{1.0, 0.0}};
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > alongBoth;
  // Each row has a single null. The text tells a point, a flag and a list apart, but is the same
  // for either list.
  const struct {
    trVector* x;
    std::vector<trVector>* products;
    std::vector<std::vector<qelReal> >* alongBoth;
    qelBoolean* success;
    const char* text;
  } cases[] = {
      {NULL, &products, &alongBoth, &success,
       "Error: Pointer to trVector is NULL. "},
      {&x, &products, &alongBoth, NULL,
       "Error: Pointer to qelBoolean is NULL. "},
      {&x, NULL, &alongBoth, &success,
       "Error: Pointer to std::vector is NULL. "},
      {&x, &products, NULL, &success,
       "Error: Pointer to std::vector is NULL. "},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(f.getRobustBhhhAlong(c.x, directions, c.products,
                                      c.alongBoth, c.success, err));
    EXPECT_EQ(c.text, errorText());
    delete err;
    err = NULL;
  }
  EXPECT_TRUE(f.valuePoints.empty());
  EXPECT_TRUE(f.gradientPoints.empty());
}

TEST(FunctionInterface, DeletedThroughTheInterface) {
  struct Counted : TestFunction {
    explicit Counted(int* d) : TestFunction(1, linear35), destroyed(d) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
  };
  int destroyed = 0;
  // The pointer's static type is trFunction, so the counter reaches 1 only if deletion dispatches
  // virtually to the derived destructor.
  std::unique_ptr<trFunction> f(new Counted(&destroyed));
  f.reset();
  EXPECT_EQ(1, destroyed);
}
