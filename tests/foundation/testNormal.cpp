/*
 * Compares the normal distribution, its density, the p-value and the incomplete gamma function
 * with closed forms from the standard library, mostly to within 1e-12. The functions that can fail
 * report through an error pointer passed by reference, which starts null and must still be null
 * after valid input. The last two tests cover the failures: a new error for bad arguments or
 * missing convergence, and a zero result when an error is already set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qelErrMiscError.h"
#include "qelNormal.h"
#include "recordingScreen.h"

namespace {

// Uses erfc rather than 1 + erf, which would lose the small lower tail to cancellation.
double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

}  // namespace

TEST(Normal, CdfAgreesWithErfcEverywhere) {
  qelNormalCdf cdf;
  qelError* err = nullptr;
  for (double x = -45.0; x <= 45.0; x += 0.0137) {
    EXPECT_NEAR(cdf(x, err), phi(x), 1e-12) << x;
  }
  // Values at and just beside -6 and 6, where a jump between neighbouring results would show; the
  // last two checks also require strict growth across 6.
  const double special[] = {-6.000001, -6.0, -5.999999, 0.0, 1.96, -1.96,
                            5.999999,  6.0,  6.000001};
  for (double x : special) {
    EXPECT_NEAR(cdf(x, err), phi(x), 1e-12) << x;
  }
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(cdf(0.0, err), 0.5);
  EXPECT_EQ(cdf(8.3, err), 1.0);
  // Far out the result no longer changes: 50 gives exactly what 40 gives, on both sides.
  EXPECT_EQ(cdf(50.0, err), cdf(40.0, err));
  EXPECT_EQ(cdf(-50.0, err), cdf(-40.0, err));
  EXPECT_EQ(cdf(std::numeric_limits<double>::infinity(), err), 1.0);
  EXPECT_EQ(cdf(-std::numeric_limits<double>::infinity(), err), 0.0);
  EXPECT_LE(cdf(6.0, err), 1.0);
  EXPECT_LT(cdf(5.999999, err), cdf(6.0, err));
  EXPECT_LT(cdf(6.0, err), cdf(6.000001, err));
}

TEST(Normal, DensityAgreesWithTheClosedForm) {
  qelNormalCdf cdf;
  qelNormalPdf pdf;
  qelError* err = nullptr;
  for (double x = -40.0; x <= 40.0; x += 0.173) {
    double expected = std::exp(-x * x / 2.0) / std::sqrt(2.0 * M_PI);
    EXPECT_NEAR(pdf(x), expected, 1e-12) << x;
    EXPECT_NEAR(cdf.derivative(x, err), expected, 1e-12) << x;
  }
  EXPECT_EQ(pdf(0.0), 0.3989422804014327);
  // Beyond 40 the density is exactly zero; exp(-820) is already too small for a double.
  EXPECT_EQ(pdf(40.5), 0.0);
  EXPECT_EQ(pdf(-40.5), 0.0);
  EXPECT_TRUE(std::isnan(pdf(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Normal, PValueAgreesWithErfc) {
  qelError* err = nullptr;
  for (double t = 0.0; t <= 5.9; t += 0.0131) {
    EXPECT_NEAR(qelPValue(t, err), std::erfc(t / std::sqrt(2.0)), 1e-12) << t;
  }
  // The p-value is two-sided, erfc(t / sqrt(2)). It is still positive at 5.9 and exactly 0 just
  // above.
  EXPECT_NEAR(qelPValue(5.9, err), std::erfc(5.9 / std::sqrt(2.0)), 1e-12);
  EXPECT_GT(qelPValue(5.9, err), 0.0);
  EXPECT_EQ(qelPValue(5.900001, err), 0.0);
  EXPECT_EQ(qelPValue(std::numeric_limits<double>::infinity(), err), 0.0);
  // The sign of t counts: -1 gives about 1.683, while 1 gives about 0.317.
  EXPECT_NEAR(qelPValue(-1.0, err), 2.0 - std::erfc(1.0 / std::sqrt(2.0)), 1e-12);
  EXPECT_EQ(qelPValue(0.0, err), 1.0);
  EXPECT_EQ(err, nullptr);
}

TEST(Normal, IncompleteGammaAgainstClosedForms) {
  qelNormalCdf cdf;
  qelError* err = nullptr;
  // P(1, x) = 1 - exp(-x); P(1/2, x) = erf(sqrt(x)).
  const double xs[] = {0.1, 0.9, 1.5, 2.0, 7.5, 15.0};
  for (double x : xs) {
    EXPECT_NEAR(cdf.gammp(1.0, x, err), 1.0 - std::exp(-x), 1e-12) << x;
    EXPECT_NEAR(cdf.gammp(0.5, x, err), std::erf(std::sqrt(x)), 1e-12) << x;
  }
  EXPECT_NEAR(cdf.gammln(0.5), std::lgamma(0.5), 1e-12);
  // The gamma function of 7 is 6! = 720.
  EXPECT_NEAR(cdf.gammln(7.0), std::log(720.0), 1e-9);
  EXPECT_EQ(cdf.gammp(0.5, 0.0, err), 0.0);
  EXPECT_EQ(err, nullptr);
}

TEST(Normal, GammaFailuresAreErrors) {
  ScreenConnection connection;
  struct Case {
    double a, x;
    const char* text;
  };
  // The two large cases fail in different functions: x = 1000 lies below a + 1 = 1001 and ends in
  // gser, while x = 10001 equals a + 1 and ends in gcf.
  const Case cases[] = {
      {0.5, -1.0, "Error: Bad arguments"},
      {0.0, 1.0, "Error: Bad arguments"},
      {1000.0, 1000.0, "Error: Not able to conmpute gser"},
      {10000.0, 10001.0, "Error: a too large in gcf"},
  };
  qelNormalCdf cdf;
  for (const Case& c : cases) {
    qelError* err = nullptr;
    EXPECT_EQ(cdf.gammp(c.a, c.x, err), 0.0);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->describe(), c.text);
    delete err;
  }
  // The convergence failures are reported by the failing function and again
  // by gammp.
  EXPECT_EQ(connection.screen.count("Not able to conmpute gser"), 2);
  EXPECT_EQ(connection.screen.count("a too large in gcf"), 2);
}

TEST(Normal, CdfWithAnErrorAlreadySetReturnsZero) {
  ScreenConnection connection;
  qelNormalCdf cdf;
  qelError* err = new qelErrMiscError("earlier");
  // Kept to show that the earlier error is neither replaced nor cleared.
  qelError* before = err;
  EXPECT_EQ(cdf(1.0, err), 0.0);
  EXPECT_EQ(err, before);
  EXPECT_EQ(connection.screen.count("Error: earlier"), 1);
  EXPECT_EQ(qelPValue(1.0, err), 0.0);
  delete err;
}
