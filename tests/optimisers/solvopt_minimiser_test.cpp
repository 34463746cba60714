// The SolvOpt minimiser and its difference gradient on functions whose
// minima and derivatives are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "myapprgrdn.h"
#include "mysolvopt.h"

namespace {

// f = (x0 - 1)^2 + 10 (x1 + 2)^2, minimum at (1, -2).
double quadratic(double* x) {
  return (x[0] - 1.0) * (x[0] - 1.0) + 10.0 * (x[1] + 2.0) * (x[1] + 2.0);
}
void quadraticGradient(double* x, double* g) {
  g[0] = 2.0 * (x[0] - 1.0);
  g[1] = 20.0 * (x[1] + 2.0);
}

double rosenbrock(double* x) {
  return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
}
void rosenbrockGradient(double* x, double* g) {
  g[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
  g[1] = 200.0 * (x[1] - x[0] * x[0]);
}

// (x0 - 2)^2 + (x1 - 1)^2 subject to x0 + x1 <= 1: minimum at (1, 0).
double shifted(double* x) {
  // The minimum is the point of the line x0 + x1 = 1 nearest to (2, 1): moving back by 1 in both
  // coordinates gives (1, 0).
  return (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 1.0) * (x[1] - 1.0);
}
void shiftedGradient(double* x, double* g) {
  g[0] = 2.0 * (x[0] - 2.0);
  g[1] = 2.0 * (x[1] - 1.0);
}
// Zero throughout the feasible side and the amount of the violation beyond it, the form in which
// solvopt() takes constraints: 5 at (3, 3).
double sumResidual(double* x) { return std::max(0.0, x[0] + x[1] - 1.0); }
void sumResidualGradient(double*, double* g) {
  g[0] = 1.0;
  g[1] = 1.0;
}
// The true gradient of flat, and a deliberately wrong one when passed as the gradient of
// sumResidual.
void zeroGradient(double*, double* g) {
  g[0] = 0.0;
  g[1] = 0.0;
}
// A finite double, but large enough for the minimiser to treat as infinity.
double huge(double*) { return 1e100; }
double flat(double*) { return 3.0; }

// An entry of 0 asks for its default. solvopt() writes to the same array: the settings it used go
// to the front, the result code and the counters to entries 8 and up.
struct Options {
  Options() { std::fill(values, values + solvoptOptionCount, 0.0); }
  double values[solvoptOptionCount];
};

std::string runCaptured(unsigned short n, double* x, solvoptFunction fun,
                        solvoptGradient grad, double* options,
                        solvoptFunction func = nullptr,
                        solvoptGradient gradc = nullptr,
                        double* result = nullptr) {
  // The value comes back through result because the return value is taken by the captured text.
  testing::internal::CaptureStdout();
  const double value = solvopt(n, x, fun, grad, options, func, gradc);
  if (result != nullptr) *result = value;
  return testing::internal::GetCapturedStdout();
}

TEST(SolvOptMinimiser, ZeroOptionsTakeTheDefaultsAndAQuadraticIsMinimised) {
  Options o;
  double x[2] = {-3.0, 4.0};
  double value = -1.0;
  const std::string out =
      runCaptured(2, x, quadratic, quadraticGradient, o.values, nullptr,
                  nullptr, &value);
  // The first eight entries come back as the settings in force, so a caller can read which
  // defaults replaced the zeros.
  const double expected[8] = {-1, 1e-4, 1e-6, 15000, 0, 1e-8, 2.5, 1e-11};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(expected[i], o.values[i]) << i;
  // Entry 8 holds the number of iterations after a normal end and a negative code otherwise, so >=
  // 1 is the test for success.
  EXPECT_GE(o.values[8], 1.0);
  EXPECT_NEAR(1.0, x[0], 1e-4);
  EXPECT_NEAR(-2.0, x[1], 1e-4);
  EXPECT_NEAR(quadratic(x), value, 1e-12);
  EXPECT_GE(o.values[9], 1.0);
  EXPECT_GE(o.values[10], 1.0);
  EXPECT_EQ(0.0, o.values[11]);
  EXPECT_NE(std::string::npos, out.find("\nSolvOpt: Normal termination."));
  // Display 0 prints the closing message but no iteration table.
  EXPECT_EQ(std::string::npos, out.find("Iteration #"));
}

TEST(SolvOptMinimiser, DifferenceGradientsAndRosenbrock) {
  Options o;
  double x[2] = {-3.0, 4.0};
  runCaptured(2, x, quadratic, nullptr, o.values);
  EXPECT_GE(o.values[8], 1.0);
  // No gradient function was passed, so none was called: difference gradients are not counted in
  // entry 10.
  EXPECT_EQ(0.0, o.values[10]);
  EXPECT_NEAR(1.0, x[0], 1e-3);
  EXPECT_NEAR(-2.0, x[1], 1e-3);

  Options r;
  double y[2] = {-1.2, 1.0};
  runCaptured(2, y, rosenbrock, rosenbrockGradient, r.values);
  EXPECT_NEAR(1.0, y[0], 1e-3);
  // Twice the tolerance of y[0]: the valley follows x1 = x0^2, so near 1 an error d in x0 goes
  // with about 2d in x1.
  EXPECT_NEAR(1.0, y[1], 2e-3);
}

TEST(SolvOptMinimiser, OneVariableIsRefusedEvenWhenSilent) {
  Options o;
  o.values[4] = -1.0;
  double x[1] = {5.0};
  double value = -1.0;
  // quadratic reads x[1], which this array does not have, so the refusal has to come before the
  // first evaluation.
  const std::string out =
      runCaptured(1, x, quadratic, nullptr, o.values, nullptr, nullptr,
                  &value);
  EXPECT_EQ("\nSolvOpt error:\nArgument X has to be a vector of dimension > 1.",
            out);
  EXPECT_EQ(-1.0, o.values[8]);
  EXPECT_EQ(0.0, value);
  EXPECT_EQ(5.0, x[0]);
}

TEST(SolvOptMinimiser, OptionsAreNormalised) {
  struct Case {
    int entry;
    double given;
    double previousResult;
    double expected;
  };
  // Values outside their range are moved to its nearest end, such as 1.2 to 1.5. The limit of
  // 70000 iterations wraps at 16 bits to 70000 - 65536 = 4464.
  const Case cases[] = {{1, 5.0, 0.0, 1.0},       {1, 1e-20, 0.0, 1e-12},
                        {6, 1.2, 0.0, 1.5},       {1, 1e-4, 40.0, 4000.0},
                        {3, 70000.0, 0.0, 4464.0}, {2, 3.0, 0.0, 1.0},
                        {5, 1e-30, 0.0, 1e-12}};
  for (const Case& c : cases) {
    Options o;
    o.values[4] = -1.0;
    o.values[3] = 1.0;  // one iteration is enough to see the options
    if (c.entry != 3) o.values[c.entry] = c.given;
    else o.values[3] = c.given;
    // Entry 8 is read as well as written: a 40 left there lifts entry 1 to 100 * 40 = 4000, beyond
    // its usual ceiling of 1. An array used again after a run therefore carries the old iteration
    // count into the new tolerance.
    o.values[8] = c.previousResult;
    double x[2] = {-3.0, 4.0};
    runCaptured(2, x, quadratic, quadraticGradient, o.values);
    EXPECT_DOUBLE_EQ(c.expected, o.values[c.entry]) << c.entry;
  }
}

TEST(SolvOptMinimiser, IterationTableEveryThirdIterationAndSilentRuns) {
  Options o;
  // 2.95 acts as 3, so a limit of 7 iterations gives the rows 3 and 6.
  o.values[4] = 2.95;
  o.values[3] = 7.0;
  double x[2] = {-1.2, 1.0};
  const std::string out = runCaptured(2, x, rosenbrock, rosenbrockGradient,
                                      o.values);
  const std::string header =
      "\nIteration # ..... Function Value ..... Step Value ..... Gradient "
      "Norm\n";
  ASSERT_NE(std::string::npos, out.find(header));
  const std::string table = out.substr(out.find(header) + header.size());
  // Position 0 means that row 3 comes straight after the header, with no row for iterations 1 or 2
  // in between.
  EXPECT_EQ(0u, table.find("         3     "));
  EXPECT_NE(std::string::npos, table.find("\n         6     "));
  EXPECT_EQ(std::string::npos, out.find("         4     "));
  EXPECT_EQ(-9.0, o.values[8]);
  EXPECT_NE(std::string::npos,
            out.find("\nSolvOpt warning:\nIterations limit exceeded."));

  Options silent;
  silent.values[4] = -1.0;
  double y[2] = {-3.0, 4.0};
  EXPECT_EQ("", runCaptured(2, y, quadratic, quadraticGradient, silent.values));
  EXPECT_GE(silent.values[8], 1.0);
}

TEST(SolvOptMinimiser, ConstrainedProblemIsAlwaysMinimised) {
  // Without constraints the sign of entry 0 chooses between minimising and maximising; with them
  // both signs must lead to the same minimum.
  for (double sense : {-1.0, 1.0}) {
    Options o;
    o.values[0] = sense;
    double x[2] = {3.0, 3.0};  // infeasible start
    runCaptured(2, x, shifted, shiftedGradient, o.values, sumResidual,
                sumResidualGradient);
    EXPECT_GE(o.values[8], 1.0) << sense;
    EXPECT_NEAR(1.0, x[0], 1e-4);
    EXPECT_NEAR(0.0, x[1], 1e-4);
    EXPECT_LE(x[0] + x[1] - 1.0, 1e-8);
    // Entries 11 and 12 count the calls for the residual and its gradient; entry 11 stays 0 in the
    // unconstrained run above.
    EXPECT_GE(o.values[11], 1.0);
    EXPECT_GE(o.values[12], 1.0);
  }
  // Residual gradient by differences.
  Options o;
  double x[2] = {3.0, 3.0};
  runCaptured(2, x, shifted, shiftedGradient, o.values, sumResidual, nullptr);
  EXPECT_GE(o.values[8], 1.0);
  EXPECT_NEAR(1.0, x[0], 1e-3);
  EXPECT_NEAR(0.0, x[1], 1e-3);
}

TEST(SolvOptMinimiser, FailuresAtTheStart) {
  {
    Options o;
    double x[2] = {1.0, 2.0};
    double value = 0.0;
    const std::string out =
        runCaptured(2, x, huge, nullptr, o.values, nullptr, nullptr, &value);
    EXPECT_EQ(-3.0, o.values[8]);
    // The value at the start is returned as it is, so a caller has to look at entry 8 to see the
    // failure.
    EXPECT_EQ(1e100, value);
    EXPECT_EQ(
        "\nSolvOpt error:\nFunction equals infinity at the point.\nChoose "
        "another starting point.",
        out);
  }
  {
    Options o;
    double x[2] = {1.0, 2.0};
    const std::string out = runCaptured(2, x, flat, zeroGradient, o.values);
    EXPECT_EQ(-4.0, o.values[8]);
    EXPECT_NE(std::string::npos,
              out.find("\nGradient equals zero at the starting point."));
  }
  {
    Options o;
    // The residual is 5 here, so the gradient of the constraint is needed at once, and a zero one
    // gives no direction back to the feasible side.
    double x[2] = {3.0, 3.0};
    const std::string out = runCaptured(2, x, shifted, shiftedGradient,
                                        o.values, sumResidual, zeroGradient);
    EXPECT_EQ(-6.0, o.values[8]);
    EXPECT_EQ(
        "\nSolvOpt error:\n<gradc> returns zero vector at an infeasible "
        "point.",
        out);
    EXPECT_EQ(3.0, x[0]);
  }
}

// Finite at the start only, then infinite everywhere (as the adaptor's
// callbacks answer once they have met an error).
int finiteCalls = 0;
double finiteOnce(double* x) {
  if (++finiteCalls == 1) return x[0] * x[0] + x[1] * x[1];
  return 1.7976931348623157e308;
}
// Stays finite, so the minimiser gets a direction and the failure is met in the line search and
// not at the start.
void finiteOnceGradient(double* x, double* g) {
  g[0] = 2.0 * x[0];
  g[1] = 2.0 * x[1];
}

TEST(SolvOptMinimiser, LineSearchEndsWhenNoFiniteValueIsLeft) {
  // A zero coordinate never counts as unchanged, so only the vanished step
  // can end the cutting.
  for (double second : {0.0, 1.0}) {
    finiteCalls = 0;
    Options o;
    o.values[4] = -1.0;
    double x[2] = {1.0, second};
    solvopt(2, x, finiteOnce, finiteOnceGradient, o.values, nullptr, nullptr);
    EXPECT_EQ(-3.0, o.values[8]) << second;
    // A generous bound: the point is that the cutting of the step ends at all.
    EXPECT_LT(finiteCalls, 2000) << second;
  }
}

// The text of each end, as the caller quotes it: the code alone does not
// tell the two causes of -1, -4 or -6 apart.
void infiniteGradient(double*, double* g) {
  g[0] = std::numeric_limits<double>::infinity();
  g[1] = 0.0;
}

TEST(SolvOptMinimiser, EndTextIsTheTextOfTheEndThatHappened) {
  struct Case {
    const char* what;
    unsigned short n;
    solvoptFunction fun;
    solvoptGradient grad;
    solvoptFunction func;
    solvoptGradient gradc;
    double code;  // 1: any normal end (the number of iterations)
    const char* text;
  } cases[] = {
      {"normal end", 2, quadratic, quadraticGradient, nullptr, nullptr, 1,
       "SolvOpt: Normal termination."},
      {"one variable", 1, quadratic, nullptr, nullptr, nullptr, -1,
       "Argument X has to be a vector of dimension > 1."},
      {"zero gradient at the start", 2, flat, zeroGradient, nullptr, nullptr,
       -4, "Gradient equals zero at the starting point."},
      {"infinite gradient at the start", 2, flat, infiniteGradient, nullptr,
       nullptr, -4, "Gradient equals infinity at the starting point."},
      {"zero residual gradient", 2, shifted, shiftedGradient, sumResidual,
       zeroGradient, -6, "<gradc> returns zero vector at an infeasible point."},
      {"infinite residual gradient", 2, shifted, shiftedGradient, sumResidual,
       infiniteGradient, -6, "<gradc> returns infinite vector at the point."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options o;
    o.values[4] = -1.0;  // silent: the text is given all the same
    // (3, 3) violates sumResidual, which the last two cases need in order to reach the gradient of
    // the constraint.
    double x[2] = {3.0, 3.0};
    const char* text = nullptr;
    // Captured and dropped, since the refusal of one variable is printed even with display -1.
    testing::internal::CaptureStdout();
    solvopt(c.n, x, c.fun, c.grad, o.values, c.func, c.gradc, &text);
    testing::internal::GetCapturedStdout();
    if (c.code == 1) {
      EXPECT_GE(o.values[8], 1.0);
    } else {
      EXPECT_EQ(c.code, o.values[8]);
    }
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(c.text, text);
  }
  // The limit of iterations.
  Options limited;
  limited.values[3] = 2.0;
  limited.values[4] = -1.0;
  double y[2] = {-1.2, 1.0};
  const char* text = nullptr;
  solvopt(2, y, rosenbrock, rosenbrockGradient, limited.values, nullptr,
          nullptr, &text);
  EXPECT_EQ(-9.0, limited.values[8]);
  // The returned text lacks the "SolvOpt warning:" heading that the printed form has.
  EXPECT_STREQ("Iterations limit exceeded.", text);
}

// Evaluation counter and function of the difference-gradient cases.
int evaluations = 0;
double cubic(double* x) {
  ++evaluations;
  return x[0] * x[0] * x[0] + 2.0 * x[0] * x[1] + std::exp(x[2]);
}
double stepLike(double* x) {
  // Counted in the function itself, so the number of calls shows whether a coordinate took a
  // forward difference (1) or a central one (2).
  ++evaluations;
  return (x[0] < -1e-7) ? -1.0 : 0.0;
}

TEST(SolvOptDifferenceGradient, MatchesTheAnalyticGradient) {
  double x[3] = {0.7, -1.3, 0.4};
  // The steps carry a sign; the negative one checks that a step to the left gives the same
  // derivative.
  double steps[3] = {1e-8, -1e-8, 1e-8};
  double g[3];
  apprgrdn(3, g, x, cubic(x), cubic, steps, 1);
  EXPECT_NEAR(3.0 * 0.49 + 2.0 * -1.3, g[0], 1e-6);
  EXPECT_NEAR(2.0 * 0.7, g[1], 1e-6);
  EXPECT_NEAR(std::exp(0.4), g[2], 1e-6);
  // The coordinates are moved during the differences and must come back exactly, not merely to
  // rounding.
  EXPECT_EQ(0.7, x[0]);
  EXPECT_EQ(-1.3, x[1]);
  EXPECT_EQ(0.4, x[2]);
}

TEST(SolvOptDifferenceGradient, StepRules) {
  struct Case {
    double xi;
    double step;
    unsigned short obj;
    int evaluations;  // of the coordinate
  };
  // Objective at 0 with a tiny step: raised to 2e-10, central (2 calls);
  // constraint: 5e-15, forward (1 call); a large coordinate: forward.
  const Case cases[] = {{0.0, 1e-11, 1, 2},
                        {0.0, 1e-11, 0, 1},
                        {1000.0, 1e-11, 1, 1},
                        {0.0, 0.0, 1, 2}};
  for (const Case& c : cases) {
    double x[3] = {c.xi, 0.5, 0.0};
    double steps[3] = {c.step, 0.0, 0.0};
    double g[3];
    // Evaluated before the counter is reset, so only the calls made by apprgrdn() are counted.
    const double f = cubic(x);
    evaluations = 0;
    apprgrdn(1, g, x, f, cubic, steps, c.obj);
    EXPECT_EQ(c.evaluations, evaluations) << c.xi << " " << c.obj;
    EXPECT_EQ(c.xi, x[0]);
    const double exact = 3.0 * c.xi * c.xi + 2.0 * 0.5;
    // A forward step of 5e-15 from a value of 1, where doubles lie about 2e-16 apart, keeps only
    // one or two digits, hence the wide 2.0 for the constraint.
    EXPECT_NEAR(exact, g[0], c.obj ? 1e-3 * std::fabs(exact) + 1e-4 : 2.0);
  }
  // Constant on the forward side: steps d, 10d, 100d, 1000d, then the
  // central point at -1000d, which alone sees the function change.
  double x[1] = {0.0};
  double steps[1] = {1e-11};
  double g[1];
  evaluations = 0;
  apprgrdn(1, g, x, 0.0, stepLike, steps, 1);
  EXPECT_EQ(5, evaluations);
  // The step is raised to 2e-10 and grows to 2e-7. At -2e-7, below the threshold of -1e-7, the
  // function is -1, so the central quotient is 0.5 * 1 / 2e-7 = 2.5e6.
  EXPECT_DOUBLE_EQ(0.5 * (0.0 - -1.0) / 2e-7, g[0]);
  EXPECT_EQ(0.0, x[0]);
}

}  // namespace
