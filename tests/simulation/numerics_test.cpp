// The numerical pieces of the Zheng-Fosgerau test: the statistic, the
// kernel regression with its band and density, and the figure code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qelGaussianPairSum.h"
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

// The statistic as the sums over every ordered pair give it, one kernel
// each (K the normal density, 0 beyond 40).
double pairwiseZheng(const qelVariables& x, const qelVariables& e, double h) {
  double t = 0.0, v = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = 0; j < x.size(); ++j) {
      if (i == j) continue;
      const double u = (x[i] - x[j]) / h;
      const double k = (u > 40.0 || u < -40.0)
                           ? 0.0
                           : 0.3989422804014327 * std::exp(-0.5 * u * u);
      t += k * e[i] * e[j];
      v += 2.0 * k * k * e[i] * e[i] * e[j] * e[j];
    }
  }
  return t / std::sqrt(v);
}

// Residuals of a binary outcome of probability p: 1 - p or -p.
struct Rows {
  qelVariables x, e;
};
Rows drawnRows(std::size_t n, unsigned seed, double (*shape)(double)) {
  std::mt19937 gen(seed);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  Rows r;
  for (std::size_t i = 0; i < n; ++i) {
    r.x.push_back(shape(u()));
    const double p = u();
    r.e.push_back((u() < p ? 1.0 : 0.0) - p);
  }
  return r;
}

// The rows are summed sorted, box by box of one bandwidth, through a
// series where a box holds many rows, and without the pairs more than a
// dozen bandwidths apart where they cannot show: on dense and sparse
// samples, ties, far clusters and isolated rows, the statistic is that of
// the pairs to their rounding.
TEST(ZhengStatistic, SortedSumsAreThoseOfEveryPair) {
  auto uniform = [](double v) { return v; };
  auto skewed = [](double v) { return v * v * v; };
  // 25 distinct values, as in a sample of repeated rows.
  auto ties = [](double v) { return std::floor(25.0 * v) / 25.0; };
  struct Case {
    const char* what;
    Rows rows;
    double h;
  };
  const std::size_t n = 2000;
  const double bandwidth = 1.0 / std::sqrt(static_cast<double>(n));
  std::vector<Case> cases = {
      {"uniform", drawnRows(n, 1, uniform), bandwidth},
      {"skewed, narrow", drawnRows(n, 2, skewed), 0.1 * bandwidth},
      {"skewed, wide", drawnRows(n, 3, skewed), 10.0 * bandwidth},
      {"ties", drawnRows(n, 4, ties), bandwidth},
      {"negative bandwidth", drawnRows(n, 5, uniform), -bandwidth},
      {"bandwidth far above the range", drawnRows(200, 6, uniform), 1e6},
  };
  // Rows whose nearest neighbours are 13 to 30 bandwidths away: only the
  // pairs that the dense samples leave out are there to sum.
  cases.push_back({"isolated rows", {{0.0, 13.0, 28.5, 42.0, 72.0},
                                     {0.4, -0.3, 0.6, -0.2, 0.5}},
                   1.0});
  // Two clusters 20 bandwidths apart, one of a single row.
  Rows clusters = drawnRows(300, 7, [](double v) { return 0.5 * v; });
  clusters.x.push_back(20.0);
  clusters.e.push_back(0.7);
  cases.push_back({"far cluster", clusters, 0.1});
  // One row at infinity is out of reach of every other.
  Rows infinite = drawnRows(300, 8, uniform);
  infinite.x.push_back(std::numeric_limits<double>::infinity());
  infinite.e.push_back(0.3);
  cases.push_back({"a row at infinity", infinite, 0.05});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double expected = pairwiseZheng(c.rows.x, c.rows.e, c.h);
    ASSERT_TRUE(std::isfinite(expected));
    EXPECT_NEAR(expected, zheng(c.rows.x, c.rows.e, c.h),
                1e-10 * std::fabs(expected));
  }
}

// The pair sums of one kernel: near and far parts add up to the sum over
// every pair, and the bound of the far part holds it.
TEST(GaussianPairSum, PartsAddUpToEveryPairAndTheBoundHoldsTheFarPart) {
  const struct {
    const char* what;
    std::vector<double> z, w;
  } cases[] = {
      {"no point", {}, {}},
      {"one point", {2.0}, {0.5}},
      {"within one box", {0.1, 0.2, 0.25, 0.9}, {1.0, -0.5, 0.3, 0.2}},
      {"boxes 13 to 38 apart",
       {0.0, 0.3, 13.6, 27.0, 65.0},
       {0.4, -0.3, 0.6, -0.2, 0.5}},
      {"dense", drawnRows(800, 9, [](double v) { return 60.0 * v; }).x,
       drawnRows(800, 10, [](double v) { return v; }).e},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> z = c.z;
    std::vector<double> w = c.w;
    // Sorted, with the weights following their points.
    std::vector<std::size_t> order(z.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&z](std::size_t a, std::size_t b) { return z[a] < z[b]; });
    std::vector<double> sz, sw;
    for (std::size_t i : order) {
      sz.push_back(z[i]);
      sw.push_back(w[i]);
    }
    long double all = 0.0L, far = 0.0L;
    for (std::size_t i = 0; i < sz.size(); ++i) {
      for (std::size_t j = 0; j < sz.size(); ++j) {
        if (i == j) continue;
        const long double u = sz[i] - sz[j];
        const long double term = sw[i] * sw[j] * std::exp(-0.5L * u * u);
        all += term;
        // Beyond 12 boxes: points 12 or more apart, in boxes of one unit
        // from the first point.
        if (std::fabs(std::floor(sz[i] - sz[0]) - std::floor(sz[j] - sz[0])) >
            qelGaussianPairSum::nearReach) {
          far += term;
        }
      }
    }
    const qelGaussianPairSum sums(sz);
    const double tolerance = 1e-13 * (1.0 + std::fabs(double(all)));
    EXPECT_NEAR(double(all), sums.sum(sw), tolerance);
    EXPECT_NEAR(double(all - far), sums.near(sw), tolerance);
    EXPECT_NEAR(double(far), sums.far(sw), 1e-13 * std::fabs(double(far)));
    EXPECT_GE(sums.farBound(sw), std::fabs(double(far)));
  }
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
