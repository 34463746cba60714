// Two latent classes that are twins on a bound of their coefficient: one
// class only where no class, emptied and read across its box, raises the
// log-likelihood (the mixture's gradient function computed here); a run
// from elsewhere ends at that maximum or says that it is none.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

using drivertest::expectFigure;
using drivertest::indicesOf;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

// A class: the start of its time coefficient and of its probability.
struct Start {
  double mass;
  double probability;
};

std::string weightName(size_t k) { return "W" + std::to_string(k + 1); }

class TwinsOnABound : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

namespace {

// 2,000 rows of three alternatives, 97% drawn from a class of time
// coefficient -0.8 and 3% from one of +2, beyond the box [-1, 1] of the
// model's time coefficients: the class of the few sits on the bound 1.
struct BoundRow {
  int choice;
  double time[3], cost[3];
};

std::vector<BoundRow> boundRows() {
  std::mt19937 random(20270102);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<BoundRow> rows;
  for (int n = 0; n < 2000; ++n) {
    const double bt = unit(random) < 0.97 ? -0.8 : 2.0;
    BoundRow r;
    double v[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      r.time[j] = 0.5 + 2.5 * unit(random);
      r.cost[j] = 0.5 + 2.5 * unit(random);
      v[j] = std::exp((j == 1 ? 0.4 : j == 2 ? -0.3 : 0.0) + bt * r.time[j] -
                      0.5 * r.cost[j]);
      sum += v[j];
    }
    const double u = unit(random) * sum;
    r.choice = u < v[0] ? 1 : (u < v[0] + v[1] ? 2 : 3);
    rows.push_back(r);
  }
  return rows;
}

std::string boundData(const std::vector<BoundRow>& rows) {
  std::ostringstream out;
  out.precision(17);
  out << "ID\tCHOICE\tT_1\tT_2\tT_3\tC_1\tC_2\tC_3\n";
  for (size_t n = 0; n < rows.size(); ++n) {
    const BoundRow& r = rows[n];
    out << n + 1 << "\t" << r.choice;
    for (double t : r.time) out << "\t" << t;
    for (double c : r.cost) out << "\t" << c;
    out << "\n";
  }
  return out.str();
}

// The latent class logit of the time coefficient over `classes` (mass
// point and probability, the mass points in [-1, 1]), with the constants
// and cost coefficient started at `others`.
std::string boundModel(const std::vector<Start>& classes,
                       const std::map<std::string, double>& others) {
  std::ostringstream m;
  m.precision(17);
  m << "[Choice]\nCHOICE\n[Beta]\n";
  for (const char* name : {"ASC2", "ASC3", "BC"}) {
    const auto at = others.find(name);
    m << name << " " << (at == others.end() ? 0.0 : at->second)
      << " -10 10 0\n";
  }
  for (size_t k = 0; k < classes.size(); ++k) {
    m << "BT_" << k + 1 << " " << classes[k].mass << " -1 1 0\n";
  }
  for (size_t k = 0; k < classes.size(); ++k) {
    m << weightName(k) << " " << classes[k].probability << " 0 1 0\n";
  }
  m << "[Utilities]\n1 A1 one BT * T_1 + BC * C_1\n"
       "2 A2 one ASC2 * one + BT * T_2 + BC * C_2\n"
       "3 A3 one ASC3 * one + BT * T_3 + BC * C_3\n"
       "[Expressions]\none = 1\n[DiscreteDistributions]\nBT <";
  for (size_t k = 0; k < classes.size(); ++k) {
    m << " BT_" << k + 1 << " ( " << weightName(k) << " )";
  }
  m << " >\n[LinearConstraints]\n";
  for (size_t k = 0; k < classes.size(); ++k) {
    m << (k == 0 ? "" : " + ") << weightName(k);
  }
  m << " = 1.0\n[Model]\n$MNL\n";
  return m.str();
}

// Each row's logit probability of its choice with time coefficient bt.
std::vector<double> boundLogit(const std::vector<BoundRow>& rows,
                               const std::map<std::string, double>& at,
                               double bt) {
  std::vector<double> p;
  for (const BoundRow& r : rows) {
    double v[3], top = -1e300, sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      v[j] = (j == 1 ? at.at("ASC2") : j == 2 ? at.at("ASC3") : 0.0) +
             bt * r.time[j] + at.at("BC") * r.cost[j];
      top = std::max(top, v[j]);
    }
    for (double u : v) sum += std::exp(u - top);
    p.push_back(std::exp(v[r.choice - 1] - top) / sum);
  }
  return p;
}

}  // namespace

// Three latent classes on those rows, two of them twins on the bound 1 of
// their time coefficient. Started at the maximum of two classes (the few
// on the bound, which holds them), split between the twins: a maximum of
// the three, since the mixture's gradient function D(b) = sum (P(b) / P -
// 1), computed here at that point, stays at or below 0 across [-1, 1]
// (0 at the two mass points). Every optimiser says that the twins are one,
// with their mass points held at the bound, and the others keep the
// figures of the two classes. Started with the twins on the other bound,
// -1, a run that ends short of that maximum says that it is no maximum,
// and one that reaches it (with a twin a hair above 0 beside class 1, or
// with twins there) is one.
TEST_F(TwinsOnABound, AreOneOnlyWhereNoClassRisesElsewhere) {
  const std::vector<BoundRow> rows = boundRows();
  const std::string data = boundData(rows);
  std::map<std::string, double> two;
  std::map<std::string, double> twoErrors;
  double maximum = 0.0;
  {
    qelKestrum k;
    qelKestrum::resetProcessState();
    drivertest::estimate(k, "bound2", boundModel({{-0.8, 0.9}, {0.5, 0.1}}, {}),
                         data, drivertest::withAlgorithm(runPar, "SOLVOPT"),
                         err);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_FALSE(k.estimationResult.isNotMaximum);
    maximum = k.estimationResult.loglikelihood;
    for (const char* name : {"ASC2", "ASC3", "BC", "BT_1", "BT_2", "W1", "W2"}) {
      two[name] = drivertest::estimateOf(name);
    }
    for (const char* name : {"ASC2", "ASC3", "BC", "BT_1"}) {
      twoErrors[name] = drivertest::standardErrorOf(k, name);
    }
  }
  ASSERT_NEAR(1.0, two["BT_2"], 1e-6);
  ASSERT_GT(two["W2"], 0.01);
  // D across the box at the two classes' maximum, in steps of 0.01.
  {
    const std::vector<double> p1 = boundLogit(rows, two, two["BT_1"]);
    const std::vector<double> p2 = boundLogit(rows, two, two["BT_2"]);
    double highest = -1e300;
    for (int s = 0; s <= 200; ++s) {
      const std::vector<double> pb = boundLogit(rows, two, -1.0 + 0.01 * s);
      double D = 0.0;
      for (size_t n = 0; n < rows.size(); ++n) {
        D += pb[n] / (two["W1"] * p1[n] + two["W2"] * p2[n]) - 1.0;
      }
      highest = std::max(highest, D);
    }
    ASSERT_LT(highest, 1e-3);
  }
  std::vector<const char*> optimisers = {"CFSQP", "DONLP2", "SOLVOPT"};
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  const double half = 0.5 * two["W2"];
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, std::string("twins") + algorithm,
        boundModel({{two["BT_1"], two["W1"]}, {1.0, half}, {1.0, half}}, two),
        data, drivertest::withAlgorithm(runPar, algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_NEAR(maximum, r.loglikelihood, 1e-6);
    EXPECT_EQ(std::string::npos, r.reportedDiagnostic().find("curves upward"))
        << r.reportedDiagnostic();
    // Twins, or one of them emptied into the other: either way the few's
    // class stays on its bound, and the others keep their figures.
    if (drivertest::estimateOf("W2") > 1e-9 && drivertest::estimateOf("W3") > 1e-9) {
      EXPECT_NE(-1, drivertest::firstLine(
                        screen, "The latent classes of probabilities W2 and "
                                "W3 are one at the solution"));
      EXPECT_EQ(indicesOf({"W2", "W3"}), r.notIdentified);
    }
    for (const auto& e : twoErrors) expectFigure(k, e.first, e.second);
    drivertest::expectAWordForEveryWithheldFigure(k, screen, "Not identified: ");
  }
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(std::string(algorithm) + " from the other bound");
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, std::string("low") + algorithm,
        boundModel({{-0.8, 0.9}, {-1.0, 0.05}, {-1.0, 0.05}}, {}), data,
        drivertest::withAlgorithm(runPar, algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_EQ(std::string::npos, r.reportedDiagnostic().find("curves upward"))
        << r.reportedDiagnostic();
    if (r.loglikelihood < maximum - 1e-3) {
      EXPECT_TRUE(r.isNotMaximum) << r.loglikelihood << " " << maximum;
    } else if (std::fabs(r.loglikelihood - maximum) < 1e-6) {
      EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    }
  }
}
