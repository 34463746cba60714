// The numerical pieces of the Zheng-Fosgerau test: the statistic, the
// kernel regression with its band and density, and the figure code.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qelNonParamRegression.h"
#include "qelParameters.h"
#include "qelPsTricks.h"
#include "qelZhengTest.h"
#include "simulation_testHelpers.h"

using simtest::takeError;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

double zheng(qelVariables x, qelVariables e, double h) {
  qelError* err = NULL;
  qelZhengTest test(&x, &e, h, err);
  EXPECT_EQ(NULL, err);
  return test.compute(err);
}

TEST(ZhengStatistic, ClosedFormsAndInvariances) {
  // Two rows: T = 2 k e1 e2, V = 4 k^2 e1^2 e2^2, so the value is the sign
  // of e1 e2.
  EXPECT_NEAR(1.0, zheng({0.0, 0.3}, {0.4, 0.2}, 0.5), 1e-12);
  EXPECT_NEAR(-1.0, zheng({0.0, 0.3}, {0.4, -0.2}, 0.5), 1e-12);
  // Three rows by hand; the kernel's constant factor cancels.
  const double p1 = std::exp(-0.5), p2 = std::exp(-2.0);
  const double e0 = 0.5, e1 = 0.4, e2 = -0.3;
  // x = 0, 1, 2 with h = 1: pairs (0,1) and (1,2) at distance 1, (0,2) at 2.
  const double t2 = 2 * (p1 * e0 * e1 + p2 * e0 * e2 + p1 * e1 * e2);
  const double v2 = 4 * (p1 * p1 * e0 * e0 * e1 * e1 +
                         p2 * p2 * e0 * e0 * e2 * e2 +
                         p1 * p1 * e1 * e1 * e2 * e2);
  EXPECT_NEAR(t2 / std::sqrt(v2), zheng({0, 1, 2}, {e0, e1, e2}, 1.0), 1e-12);
  // Scale of the residuals and sign of the bandwidth do not matter.
  double base = zheng({0, 0.2, 0.9, 1}, {0.3, -0.1, 0.2, 0.5}, 0.4);
  EXPECT_NEAR(base, zheng({0, 0.2, 0.9, 1}, {-3, 1, -2, -5}, 0.4), 1e-12);
  EXPECT_NEAR(base, zheng({0, 0.2, 0.9, 1}, {0.3, -0.1, 0.2, 0.5}, -0.4),
              1e-12);
}

TEST(ZhengStatistic, DegenerateDataGiveNaN) {
  EXPECT_TRUE(std::isnan(zheng({0.5}, {0.3}, 1.0)));
  EXPECT_TRUE(std::isnan(zheng({}, {}, 1.0)));
  EXPECT_TRUE(std::isnan(zheng({0, 1}, {0.0, 0.0}, 1.0)));
  EXPECT_TRUE(std::isnan(zheng({0, 1}, {0.3, 0.2}, 0.0)));
  EXPECT_TRUE(std::isnan(zheng({0, 100}, {0.3, 0.2}, 1.0)));  // beyond 40 h
}

TEST(ZhengStatistic, ConstructorErrors) {
  qelError* err = NULL;
  qelVariables three(3, 0.0), two(2, 0.0);
  qelZhengTest nullResiduals(&three, NULL, 1.0, err);
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", takeError(err));
  qelZhengTest sizes(&three, &two, 1.0, err);
  EXPECT_EQ("Error: Incompatible sizes: 3 variables and 2 residuals",
            takeError(err));
}

TEST(KernelRegression, OneObservationOnThreePoints) {
  qelParameters::the()->setgevNonParamPlotRes(3);
  qelVariables y{0.2}, x{0.5}, p{0.3};
  qelError* err = NULL;
  qelNonParamRegression reg(&y, &x, &p, 0.1, err);
  ASSERT_EQ(NULL, err);
  reg.compute(err);
  EXPECT_EQ(NULL, err);
  const double phi0 = 1.0 / std::sqrt(2.0 * std::acos(-1.0));
  const double phi5 = phi0 * std::exp(-12.5);  // 5 bandwidths away
  const double grid[] = {0.0, 0.5, 1.0};
  const double weight[] = {phi5, phi0, phi5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(grid[i], (*reg.getNewX())[i], 1e-15);
    EXPECT_NEAR(0.2, (*reg.getMainPlot())[i], 1e-12);
    EXPECT_NEAR(0.3, (*reg.getProbPlot())[i], 1e-12);
    EXPECT_NEAR(weight[i] / 0.1, (*reg.getDensityPlot())[i], 1e-12);
    double sd = std::sqrt(0.21 / (2.0 * std::sqrt(std::acos(-1.0))) /
                          weight[i]);
    EXPECT_NEAR(0.2 - 1.96 * sd, (*reg.getLowerPlot())[i], 1e-9);
    EXPECT_NEAR(0.2 + 1.96 * sd, (*reg.getUpperPlot())[i], 1e-9);
  }
  EXPECT_NEAR(3.98942, (*reg.getDensityPlot())[1], 1e-5);
  EXPECT_NEAR(-0.5553, (*reg.getLowerPlot())[1], 1e-4);
  EXPECT_NEAR(0.9553, (*reg.getUpperPlot())[1], 1e-4);
  EXPECT_NEAR(-391.04, (*reg.getLowerPlot())[0], 1e-2);
}

TEST(KernelRegression, TwoObservations) {
  qelParameters::the()->setgevNonParamPlotRes(3);
  qelVariables y{0.4, -0.2}, x{0.0, 1.0}, p{0.5, 0.5};
  qelError* err = NULL;
  qelNonParamRegression reg(&y, &x, &p, 0.5, err);
  ASSERT_EQ(NULL, err);
  reg.compute(err);
  const double near = 1.0, far = std::exp(-2.0);  // kernel ratio at 2 h
  const double expected[] = {(0.4 * near - 0.2 * far) / (near + far), 0.1,
                             (0.4 * far - 0.2 * near) / (near + far)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(expected[i], (*reg.getMainPlot())[i], 1e-12);
  }
  EXPECT_NEAR(0.32848, (*reg.getMainPlot())[0], 1e-5);
  EXPECT_NEAR(-0.12848, (*reg.getMainPlot())[2], 1e-5);
  // Probabilities of 1/2 everywhere: the band is symmetric.
  EXPECT_NEAR((*reg.getMainPlot())[1] - (*reg.getLowerPlot())[1],
              (*reg.getUpperPlot())[1] - (*reg.getMainPlot())[1], 1e-12);
}

TEST(KernelRegression, PointsOutOfReachAndDefaultGrid) {
  qelParameters::the()->setgevNonParamPlotRes(100);
  qelVariables y{0.4}, x{0.0}, p{0.5};
  qelError* err = NULL;
  qelNonParamRegression reg(&y, &x, &p, 0.01, err);
  reg.compute(err);
  ASSERT_EQ(100u, reg.getNewX()->size());
  EXPECT_NEAR(1.0, reg.getNewX()->back(), 1e-13);
  // The last point is 100 bandwidths away: no weight at all.
  EXPECT_TRUE(std::isnan(reg.getMainPlot()->back()));
  EXPECT_TRUE(std::isnan(reg.getUpperPlot()->back()));
  EXPECT_EQ(0.0, reg.getDensityPlot()->back());
}

TEST(KernelRegression, Errors) {
  qelError* err = NULL;
  qelVariables three(3, 0.0), four(4, 0.0);
  qelNonParamRegression nullProb(&three, &four, NULL, 1.0, err);
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", takeError(err));
  qelNonParamRegression sizes(&three, &four, &three, 1.0, err);
  EXPECT_EQ("Error: Incompatible sizes: x(4), y(3), prob(3)", takeError(err));
  // Fewer than two grid points cannot make a grid.
  for (long res : {1L, 0L, -5L}) {
    qelParameters::the()->setgevNonParamPlotRes(res);
    qelNonParamRegression refused(&three, &three, &three, 1.0, err);
    EXPECT_EQ("Error: The setting gevNonParamPlotRes is " +
                  std::to_string(res) +
                  ": the residual regression needs at least 2 grid points",
              takeError(err));
  }
}

TEST(PsTricks, SingleCurveText) {
  qelVariables x{0.0, 0.5, 1.0}, y{0.2, -0.1, 0.4};
  qelError* err = NULL;
  qelPsTricks plot(&x, &y, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(qelTRUE, plot.singlePlot());
  EXPECT_EQ(
      "\\psset{xunit=15.0cm,yunit=20.0cm}\n"
      "\\pspicture(0.00,-0.100)(1.00,0.400)\n"
      "\\psaxes[Dx=0.100,Dy=0.100]{<->}(0,0)(0,-0.1)(1,0.4)\n"
      "\\savedata{\\maindata}[\n{\n{0,0.2},\n{0.5,-0.1},\n{1,0.4},\n}\n]\n"
      "\\dataplot[plotstyle=line]{\\maindata}\n"
      "\\endpspicture\n",
      plot.getCode(err));
  EXPECT_EQ(NULL, err);
}

TEST(PsTricks, TickStepsFollowTheRange) {
  const struct {
    double top;
    const char* step;
  } cases[] = {{10, "Dx=10.0,"}, {5, "Dx=1.00,"}, {1, "Dx=0.100,"},
               {0.5, "Dx=0.100,"}, {250, "Dx=100.,"}};
  for (const auto& c : cases) {
    qelVariables x{0.0, c.top}, y{1.0, 1.0};
    qelError* err = NULL;
    qelPsTricks plot(&x, &y, err);
    EXPECT_NE(std::string::npos, plot.getCode(err).find(c.step)) << c.top;
  }
}

TEST(PsTricks, ZeroRangesCountAsOne) {
  qelVariables x{0.0, 0.0}, y{0.0, 0.0};
  qelError* err = NULL;
  qelPsTricks plot(&x, &y, err);
  std::string code = plot.getCode(err);
  EXPECT_EQ(0u, code.find("\\psset{xunit=15.0cm,yunit=10.0cm}\n"));
  EXPECT_NE(std::string::npos, code.find("[Dx=0.100,Dy=0.100]"));
  EXPECT_EQ(std::string::npos, code.find("inf"));
  EXPECT_EQ(std::string::npos, code.find("nan"));
  // No point at all.
  qelVariables none;
  qelPsTricks empty(&none, &none, err);
  EXPECT_EQ(std::string::npos, empty.getCode(err).find("inf"));
}

// TeX holds no dimension above about 575 cm and multiplies a unit by no
// factor of 16384 or more: an axis that would need either is drawn in
// coordinates multiplied by a power of ten, and its labels carry the
// factor that gives back the data's values.
TEST(PsTricks, AxesBeyondTexLimitsAreScaledByAPowerOfTen) {
  const struct {
    const char* what;
    qelVariables x, y;
    const char* head;
    const char* firstPoints;
  } cases[] = {
      // yunit would be 10 / 1e-4 = 1e5 cm: y times 10^4, yunit 10 cm.
      {"a density that peaks at 1e-4",
       {0.0, 5000.0, 10000.0},
       {0.0, 1e-4, 0.5e-4},
       "\\psset{xunit=0.00150cm,yunit=10.0cm}\n"
       "\\pspicture(0.00,0.00)(10000.,1.00)\n"
       "\\psaxes[Dx=10000.,Dy=0.100,ylabelFactor={\\cdot 10^{-4}}]{<->}"
       "(0,0)(0,0)(10000,1)\n",
       "{0,0},\n{5000,1},\n{10000,0.5},\n"},
      // x up to 1e6 at 1.5e-5 cm per unit: x times 10^-4, xunit 0.15 cm.
      {"a variable that spans a million",
       {0.0, 1e6},
       {1.0, 1.0},
       "\\psset{xunit=0.150cm,yunit=10.0cm}\n"
       "\\pspicture(0.00,0.00)(100.,1.00)\n"
       "\\psaxes[Dx=100.,Dy=0.100,xlabelFactor={\\cdot 10^{4}}]{<->}"
       "(0,0)(0,0)(100,1)\n",
       "{0,1},\n{100,1},\n"},
  };
  for (const auto& c : cases) {
    qelVariables x = c.x, y = c.y;
    qelError* err = NULL;
    qelPsTricks plot(&x, &y, err);
    ASSERT_EQ(NULL, err);
    const std::string code = plot.getCode(err);
    EXPECT_EQ(0u, code.find(c.head)) << c.what << "\n" << code;
    EXPECT_NE(std::string::npos, code.find(c.firstPoints)) << c.what;
  }
}

TEST(PsTricks, BandsClampingAndMissingPoints) {
  qelVariables x{0.0, 0.5, 1.0, nan};
  qelVariables y{0.1, nan, 0.2, 0.3};
  qelVariables up{2500.0, 0.5, 0.6, 0.7};
  qelVariables down{-0.5, -std::numeric_limits<double>::infinity(), -0.4,
                    -0.3};
  qelError* err = NULL;
  qelPsTricks plot(&x, &y, &up, &down, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, plot.singlePlot());
  std::string code = plot.getCode(err);
  // The vectors are clamped in place.
  EXPECT_EQ(1000.0, up[0]);
  EXPECT_EQ(-1000.0, down[1]);
  EXPECT_TRUE(std::isnan(y[1]));
  const std::string expectedLists =
      "\\savedata{\\maindata}[\n{\n{0,0.1},\n{1,0.2},\n}\n]\n"
      "\\dataplot[plotstyle=line]{\\maindata}\n"
      "\\savedata{\\updata}[\n{\n{0,1000},\n{0.5,0.5},\n{1,0.6},\n}\n]\n"
      "\\dataplot[plotstyle=line,linestyle=dashed]{\\updata}\n"
      "\\savedata{\\downdata}[\n{\n{0,-0.5},\n{0.5,-1000},\n{1,-0.4},\n}\n"
      "]\n"
      "\\dataplot[plotstyle=line,linestyle=dashed]{\\downdata}\n"
      "\\endpspicture\n";
  ASSERT_GE(code.size(), expectedLists.size());
  EXPECT_EQ(expectedLists, code.substr(code.size() - expectedLists.size()));
  EXPECT_NE(std::string::npos, code.find("(1.00,1000.)"));
}

// pstricks reads the units, corners, steps and coordinates as TeX
// numbers, which have no exponent: they are written in fixed notation
// with the digits of their form.
TEST(PsTricks, NumbersAreWrittenInFixedNotation) {
  const struct {
    qelVariables x, y;
    const char* lines;
  } cases[] = {
      {{0.0, 0.5, 1.0},
       {0.0, 600.0, 1000.0},
       "\\psset{xunit=15.0cm,yunit=0.0100cm}\n"
       "\\pspicture(0.00,0.00)(1.00,1000.)\n"
       "\\psaxes[Dx=0.100,Dy=1000.]{<->}(0,0)(0,0)(1,1000)\n"},
      {{0.0, 9000.0},
       {0.0, 1.0},
       "\\psset{xunit=0.00167cm,yunit=10.0cm}\n"
       "\\pspicture(0.00,0.00)(9000.,1.00)\n"
       "\\psaxes[Dx=1000.,Dy=0.100]{<->}(0,0)(0,0)(9000,1)\n"},
  };
  for (const auto& c : cases) {
    qelVariables x = c.x, y = c.y;
    qelError* err = NULL;
    qelPsTricks plot(&x, &y, err);
    ASSERT_EQ(NULL, err);
    const std::string code = plot.getCode(err);
    EXPECT_EQ(0u, code.find(c.lines)) << code;
    EXPECT_EQ(std::string::npos, code.find("e+")) << code;
    EXPECT_EQ(std::string::npos, code.find("e-")) << code;
  }
  // The data lines too.
  qelVariables x{0.0, 0.5, 1.0}, y{0.0, 1.5e-6, 1.0};
  qelError* err = NULL;
  qelPsTricks plot(&x, &y, err);
  EXPECT_NE(std::string::npos, plot.getCode(err).find("{0.5,0.0000015},\n"));
}

TEST(PsTricks, SizeErrors) {
  qelError* err = NULL;
  qelVariables three(3, 0.0), four(4, 0.0), two(2, 0.0);
  qelPsTricks single(&three, &four, err);
  EXPECT_EQ("Error: Incompatible sizes: x(3), y(4)", takeError(err));
  qelPsTricks bands(&three, &three, &three, &two, err);
  EXPECT_EQ("Error: Incompatible sizes: x(3), y(3), up(3), down(2)",
            takeError(err));
  qelPsTricks missingBand(&three, &three, NULL, &three, err);
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", takeError(err));
}

}  // namespace
