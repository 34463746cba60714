// A latent-class logit on panel data through the run driver: one
// coefficient with two mass points, one class per individual. The sample
// is drawn here from known values; the log-likelihood at a fixed point is
// checked against an independent computation of the mixture over each
// individual, its gradient against central differences, the estimation
// against the true values; the same rows read as cross-section data give
// the mixture over each observation instead. A mass point or a class
// probability may also stand directly in a utility: its derivative is the
// sum over every place it enters, at an interior point and at the corner
// where one class has probability 0, and the estimation reaches the
// maximum from that corner.

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "trFunction.h"

using drivertest::DriverTest;

namespace {

const int kIndividuals = 400;
const int kChoices = 5;

// The values the sample is drawn from.
struct Point {
  double asc1, asc2, time1, time2, p1, p2;
};
const Point kTrue = {0.4, -0.3, -0.5, -2.0, 0.4, 0.6};

struct Row {
  int id;
  int choice;  // 1, 2 or 3
  double time[3];
};

// Fixed seed; each individual belongs to one class for all its choices.
std::vector<Row> drawSample() {
  std::mt19937 gen(44);
  // Raw 32-bit outputs are the same on every platform.
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  std::vector<Row> rows;
  for (int n = 1; n <= kIndividuals; ++n) {
    const double bTime = u() < kTrue.p1 ? kTrue.time1 : kTrue.time2;
    for (int t = 0; t < kChoices; ++t) {
      Row r;
      r.id = n;
      for (double& x : r.time) x = 0.5 + 3.0 * u();
      const double v[3] = {kTrue.asc1 + bTime * r.time[0],
                           kTrue.asc2 + bTime * r.time[1], bTime * r.time[2]};
      double e[3], sum = 0.0;
      for (int j = 0; j < 3; ++j) sum += (e[j] = std::exp(v[j]));
      const double draw = u() * sum;
      r.choice = draw < e[0] ? 1 : (draw < e[0] + e[1] ? 2 : 3);
      rows.push_back(r);
    }
  }
  return rows;
}

std::string dataText(const std::vector<Row>& rows) {
  std::ostringstream out;
  out.precision(17);
  out << "ID CHOICE ONE TIME1 TIME2 TIME3\n";
  for (const Row& r : rows) {
    out << r.id << " " << r.choice << " 1 " << r.time[0] << " " << r.time[1]
        << " " << r.time[2] << "\n";
  }
  return out.str();
}

// A coefficient of the mixture used directly in a utility as well: the
// mass point B_TIME_1 times TIME3 in B, or the class probability P1 in A.
enum Direct { NOTHING, MASS_POINT, WEIGHT };

// Starting values ordered as the classes are, so that the labels of the
// estimates are those of the true values.
std::string modelText(bool panel, Direct direct = NOTHING,
                      const char* start1 = "0.5",
                      const char* start2 = "0.5") {
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\n"
             "ASC_1 0 -10 10 0\nASC_2 0 -10 10 0\n"
             "B_TIME_1 -0.2 -10 10 0\nB_TIME_2 -1.5 -10 10 0\n"
             "P1 ") + start1 + " 0 1 0\nP2 " + start2 + " 0 1 0\n\n"
             "[Utilities]\n"
             "1 A ONE ASC_1 * ONE + B_TIME * TIME1" +
         (direct == WEIGHT ? " + P1 * ONE" : "") +
         "\n"
         "2 B ONE ASC_2 * ONE + B_TIME * TIME2" +
         (direct == MASS_POINT ? " + B_TIME_1 * TIME3" : "") +
         "\n"
         "3 C ONE B_TIME * TIME3\n\n"
         "[DiscreteDistributions]\n"
         "B_TIME < B_TIME_1 ( P1 ) B_TIME_2 ( P2 ) >\n\n"
         "[LinearConstraints]\nP1 + P2 = 1\n\n" +
         (panel ? "[PanelData]\nID\n\n" : "") + "[Model]\n$MNL\n";
}

std::string parameters(const char* algo = "DONLP2") {
  return std::string("[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"") + algo +
         "\"\n";
}

// ln of the logit probability of the row's choice with B_TIME = bTime.
long double logitLogProba(const Point& p, const Row& r, long double bTime,
                          Direct direct) {
  const long double v[3] = {
      p.asc1 + bTime * r.time[0] + (direct == WEIGHT ? p.p1 : 0.0),
      p.asc2 + bTime * r.time[1] +
          (direct == MASS_POINT ? p.time1 * r.time[2] : 0.0),
      bTime * r.time[2]};
  long double sum = 0.0L;
  for (long double x : v) sum += std::exp(x);
  return v[r.choice - 1] - std::log(sum);
}

// Panel: sum over individuals of ln(sum_c p_c prod_t P_t(b_c)).
// Cross-section: sum over rows of ln(sum_c p_c P_t(b_c)).
long double independentLogLike(const Point& p, const std::vector<Row>& rows,
                               bool panel, Direct direct = NOTHING) {
  long double total = 0.0L;
  std::size_t i = 0;
  while (i < rows.size()) {
    const std::size_t last = panel ? i + kChoices : i + 1;
    long double log1 = 0.0L, log2 = 0.0L;
    for (std::size_t k = i; k < last; ++k) {
      log1 += logitLogProba(p, rows[k], p.time1, direct);
      log2 += logitLogProba(p, rows[k], p.time2, direct);
    }
    total += std::log(p.p1 * std::exp(log1) + p.p2 * std::exp(log2));
    i = last;
  }
  return total;
}

const Point kInterior = {0.3, -0.2, -0.6, -1.8, 0.35, 0.65};
// The second class has probability 0.
const Point kCorner = {0.3, -0.2, -0.6, -1.8, 1.0, 0.0};

const char* const kNames[] = {"ASC_1", "ASC_2", "B_TIME_1",
                              "B_TIME_2", "P1", "P2"};

double& member(Point& p, int k) {
  double* m[] = {&p.asc1, &p.asc2, &p.time1, &p.time2, &p.p1, &p.p2};
  return *m[k];
}

class LatentClassTest : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  void load(qelKestrum& k, bool panel, Direct direct = NOTHING,
            const char* algo = "DONLP2", const char* start1 = "0.5",
            const char* start2 = "0.5") {
    kestrumtest::writeFile("lc.mod",
                           modelText(panel, direct, start1, start2));
    kestrumtest::writeFile("lc.dat", dataText(rows));
    kestrumtest::writeFile("lc.par", parameters(algo));
    qelFileNames::the()->setModelName("lc");
    qelFileNames::the()->addSamFile("lc.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
  }

  unsigned long indexOf(const char* name) {
    qelBoolean found = qelFALSE;
    const unsigned long i =
        qelModelSpec::the()->getIndexFromName(name, &found);
    EXPECT_TRUE(found) << name;
    return i;
  }

  // The estimation vector of the point.
  trVector vectorOf(Point p) {
    trVector x(6, 0.0);
    for (int k = 0; k < 6; ++k) x[indexOf(kNames[k])] = member(p, k);
    return x;
  }

  // The objective (minus the log-likelihood) and its gradient at `p`,
  // against the independent mixture and its central differences.
  void checkAtPoint(qelKestrum& k, bool panel, const Point& p,
                    Direct direct = NOTHING) {
    ASSERT_TRUE(k.initLikelihoodFunction(err));
    ASSERT_EQ(nullptr, err);
    trFunction* f = k.minimizedFunction;
    ASSERT_NE(nullptr, f);
    trVector x = vectorOf(p);
    qelBoolean success = qelTRUE;
    const double value = f->getFunction(&x, &success, err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(success);
    EXPECT_NEAR(
        static_cast<double>(independentLogLike(p, rows, panel, direct)),
        -value, 1e-10);

    trVector g(6, 0.0);
    f->getGradient(&x, &g, &success, err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(success);
    Point fd = differences(p, panel, direct);
    for (int j = 0; j < 6; ++j) {
      // The objective is minus the log-likelihood.
      EXPECT_NEAR(-member(fd, j), g[indexOf(kNames[j])],
                  1e-6 * (1.0 + std::fabs(member(fd, j))))
          << kNames[j];
    }
  }

  // Central differences of the independent log-likelihood at `p`.
  Point differences(const Point& p, bool panel, Direct direct) {
    Point fd = p;
    for (int j = 0; j < 6; ++j) {
      const long double h = 1e-5L;
      Point plus = p, minus = p;
      member(plus, j) += h;
      member(minus, j) -= h;
      member(fd, j) =
          static_cast<double>((independentLogLike(plus, rows, panel, direct) -
                               independentLogLike(minus, rows, panel, direct)) /
                              (2.0L * h));
    }
    return fd;
  }

  std::vector<Row> rows = drawSample();
};

TEST_F(LatentClassTest, PanelLikelihoodIsTheMixtureOverEachIndividual) {
  qelKestrum k;
  load(k, true);
  ASSERT_NE(nullptr, k.probaPanelModel);
  checkAtPoint(k, true, kInterior);
}

TEST_F(LatentClassTest, CrossSectionLikelihoodIsTheMixtureOverEachRow) {
  qelKestrum k;
  load(k, false);
  ASSERT_EQ(nullptr, k.probaPanelModel);
  checkAtPoint(k, false, kInterior);
}

TEST_F(LatentClassTest, PanelEstimationRecoversTheTrueValues) {
  qelKestrum k;
  load(k, true);
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ("Convergence reached", k.estimationResult.diagnostic);
  ASSERT_TRUE(k.estimationResult.isVarCovarAvailable);
  ASSERT_NE(nullptr, k.estimationResult.varCovar);
  qelError* e = NULL;
  const qelVariables x = qelModelSpec::the()->getEstimatedCoefficients(e);
  ASSERT_EQ(nullptr, e);
  Point truth = kTrue;
  for (int j = 0; j < 6; ++j) {
    const unsigned long i = indexOf(kNames[j]);
    const double se = std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]);
    EXPECT_GT(se, 0.0) << kNames[j];
    EXPECT_LT(std::fabs(x[i] - member(truth, j)), 3.0 * se)
        << kNames[j] << " = " << x[i] << " (" << se << ")";
  }
  EXPECT_NEAR(1.0, x[indexOf("P1")] + x[indexOf("P2")], 1e-8);
}

// A mass point or a class probability also used directly in a utility,
// on cross-section and panel data, at an interior point and at the corner.
struct DirectCase {
  const char* name;
  bool panel;
  Direct direct;
  Point point;
};

void PrintTo(const DirectCase& c, std::ostream* out) { *out << c.name; }

class LatentClassDirectTest
    : public LatentClassTest,
      public ::testing::WithParamInterface<DirectCase> {};

TEST_P(LatentClassDirectTest, DerivativeIsTheSumOverEveryPlace) {
  const DirectCase& c = GetParam();
  qelKestrum k;
  load(k, c.panel, c.direct);
  checkAtPoint(k, c.panel, c.point, c.direct);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatentClassDirectTest,
    ::testing::Values(
        DirectCase{"MassPointCrossSection", false, MASS_POINT, kInterior},
        DirectCase{"MassPointPanel", true, MASS_POINT, kInterior},
        DirectCase{"WeightCrossSection", false, WEIGHT, kInterior},
        DirectCase{"WeightPanel", true, WEIGHT, kInterior},
        DirectCase{"CornerCrossSection", false, NOTHING, kCorner},
        DirectCase{"CornerPanel", true, NOTHING, kCorner},
        DirectCase{"CornerMassPointPanel", true, MASS_POINT, kCorner},
        DirectCase{"CornerWeightCrossSection", false, WEIGHT, kCorner}),
    [](const ::testing::TestParamInfo<DirectCase>& i) {
      return std::string(i.param.name);
    });

// The mass point used directly, started at the corner where the second
// class has probability 0: SolvOpt and DONLP2 leave the corner and end at
// the maximum, where the independent log-likelihood has no slope in any
// direction that keeps P1 + P2 = 1.
struct MaximumCase {
  const char* name;
  bool panel;
  const char* algo;
};

void PrintTo(const MaximumCase& c, std::ostream* out) { *out << c.name; }

class LatentClassMaximumTest
    : public LatentClassTest,
      public ::testing::WithParamInterface<MaximumCase> {};

TEST_P(LatentClassMaximumTest, EstimationFromTheCornerReachesTheMaximum) {
  const MaximumCase& c = GetParam();
  qelKestrum k;
  load(k, c.panel, MASS_POINT, c.algo, "1", "0");
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  qelError* e = NULL;
  const qelVariables x = qelModelSpec::the()->getEstimatedCoefficients(e);
  ASSERT_EQ(nullptr, e);
  Point p = kTrue;
  for (int j = 0; j < 6; ++j) member(p, j) = x[indexOf(kNames[j])];
  EXPECT_NEAR(1.0, p.p1 + p.p2, 1e-8);
  EXPECT_GT(p.p2, 0.1);
  EXPECT_NEAR(static_cast<double>(independentLogLike(p, rows, c.panel,
                                                     MASS_POINT)),
              k.estimationResult.loglikelihood, 1e-6);
  Point fd = differences(p, c.panel, MASS_POINT);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(0.0, member(fd, j), 1e-2) << kNames[j];
  }
  // Along P1 - P2 (both away from their bounds).
  EXPECT_NEAR(0.0, fd.p1 - fd.p2, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatentClassMaximumTest,
    ::testing::Values(MaximumCase{"SolvOptCrossSection", false, "SOLVOPT"},
                      MaximumCase{"SolvOptPanel", true, "SOLVOPT"},
                      MaximumCase{"Donlp2Panel", true, "DONLP2"}),
    [](const ::testing::TestParamInfo<MaximumCase>& i) {
      return std::string(i.param.name);
    });

}  // namespace
