// A latent-class logit on panel data through the run driver: one
// coefficient with two mass points, one class per individual. The sample
// is drawn here from known values; the log-likelihood at a fixed point is
// checked against an independent computation of the mixture over each
// individual, its gradient against central differences, the estimation
// against the true values; the same rows read as cross-section data give
// the mixture over each observation instead.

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

// Starting values ordered as the classes are, so that the labels of the
// estimates are those of the true values.
std::string modelText(bool panel) {
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\n"
             "ASC_1 0 -10 10 0\nASC_2 0 -10 10 0\n"
             "B_TIME_1 -0.2 -10 10 0\nB_TIME_2 -1.5 -10 10 0\n"
             "P1 0.5 0 1 0\nP2 0.5 0 1 0\n\n"
             "[Utilities]\n"
             "1 A ONE ASC_1 * ONE + B_TIME * TIME1\n"
             "2 B ONE ASC_2 * ONE + B_TIME * TIME2\n"
             "3 C ONE B_TIME * TIME3\n\n"
             "[DiscreteDistributions]\n"
             "B_TIME < B_TIME_1 ( P1 ) B_TIME_2 ( P2 ) >\n\n"
             "[LinearConstraints]\nP1 + P2 = 1\n\n") +
         (panel ? "[PanelData]\nID\n\n" : "") + "[Model]\n$MNL\n";
}

const char* const kParameters =
    "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"DONLP2\"\n";

// ln of the logit probability of the row's choice with B_TIME = bTime.
long double logitLogProba(const Point& p, const Row& r, long double bTime) {
  const long double v[3] = {p.asc1 + bTime * r.time[0],
                            p.asc2 + bTime * r.time[1], bTime * r.time[2]};
  long double sum = 0.0L;
  for (long double x : v) sum += std::exp(x);
  return v[r.choice - 1] - std::log(sum);
}

// Panel: sum over individuals of ln(sum_c p_c prod_t P_t(b_c)).
// Cross-section: sum over rows of ln(sum_c p_c P_t(b_c)).
long double independentLogLike(const Point& p, const std::vector<Row>& rows,
                               bool panel) {
  long double total = 0.0L;
  std::size_t i = 0;
  while (i < rows.size()) {
    const std::size_t last = panel ? i + kChoices : i + 1;
    long double log1 = 0.0L, log2 = 0.0L;
    for (std::size_t k = i; k < last; ++k) {
      log1 += logitLogProba(p, rows[k], p.time1);
      log2 += logitLogProba(p, rows[k], p.time2);
    }
    total += std::log(p.p1 * std::exp(log1) + p.p2 * std::exp(log2));
    i = last;
  }
  return total;
}

const char* const kNames[] = {"ASC_1", "ASC_2", "B_TIME_1",
                              "B_TIME_2", "P1", "P2"};

double& member(Point& p, int k) {
  double* m[] = {&p.asc1, &p.asc2, &p.time1, &p.time2, &p.p1, &p.p2};
  return *m[k];
}

class LatentClassTest : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  void load(qelKestrum& k, bool panel) {
    kestrumtest::writeFile("lc.mod", modelText(panel));
    kestrumtest::writeFile("lc.dat", dataText(rows));
    kestrumtest::writeFile("lc.par", kParameters);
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
  // against the independent mixture.
  void checkAtFixedPoint(qelKestrum& k, bool panel) {
    ASSERT_TRUE(k.initLikelihoodFunction(err));
    ASSERT_EQ(nullptr, err);
    trFunction* f = k.minimizedFunction;
    ASSERT_NE(nullptr, f);
    const Point p = {0.3, -0.2, -0.6, -1.8, 0.35, 0.65};
    trVector x = vectorOf(p);
    qelBoolean success = qelTRUE;
    const double value = f->getFunction(&x, &success, err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(success);
    EXPECT_NEAR(static_cast<double>(independentLogLike(p, rows, panel)),
                -value, 1e-10);

    trVector g(6, 0.0);
    f->getGradient(&x, &g, &success, err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(success);
    for (int j = 0; j < 6; ++j) {
      const long double h = 1e-5L;
      Point plus = p, minus = p;
      member(plus, j) += h;
      member(minus, j) -= h;
      const long double fd = (independentLogLike(plus, rows, panel) -
                              independentLogLike(minus, rows, panel)) /
                             (2.0L * h);
      // The objective is minus the log-likelihood.
      EXPECT_NEAR(static_cast<double>(-fd), g[indexOf(kNames[j])], 1e-6)
          << kNames[j];
    }
  }

  std::vector<Row> rows = drawSample();
};

TEST_F(LatentClassTest, PanelLikelihoodIsTheMixtureOverEachIndividual) {
  qelKestrum k;
  load(k, true);
  ASSERT_NE(nullptr, k.probaPanelModel);
  checkAtFixedPoint(k, true);
}

TEST_F(LatentClassTest, CrossSectionLikelihoodIsTheMixtureOverEachRow) {
  qelKestrum k;
  load(k, false);
  ASSERT_EQ(nullptr, k.probaPanelModel);
  checkAtFixedPoint(k, false);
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

}  // namespace
