// Standard errors in any units of the data: every model family whose
// variance-covariance matrix comes from finite differences of the
// gradient, estimated with its cost column in units of 1 and of 1e6 (or
// 1e-6). A coefficient of 1e-8 with a standard error of 1e-9 is stepped in
// its own scale, that of the start's scaling, not by 1.5e-8: the t-tests,
// classical and robust, are those of units of 1, and no verdict changes.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

// A model of the examples (or of the guide), its data and its optimiser.
struct Family {
  const char* name;
  std::string model;
  const char* data;
  const char* algorithm;
};

std::vector<Family> families() {
  const std::string probit =
      kestrumtest::readFile(kestrumtest::dataFile("guide/probit.mod"));
  std::vector<Family> all = {
      {"nested", drivertest::example("nested.mod"), "nested.dat", "KES"},
      {"probit", probit, "mnl.dat", "KES"},
      {"crossnested", drivertest::example("crossnested.mod"), "crossnested.dat",
       "KES"},
      {"networkgev", drivertest::example("networkgev.mod"), "networkgev.dat",
       "KES"},
      {"mixed", drivertest::example("mixed.mod"), "mixed.dat", "KES"},
      {"panel", drivertest::example("panel.mod"), "panel.dat", "KES"},
      {"latentclass", drivertest::example("latentclass.mod"), "latentclass.dat",
       "DONLP2"},
      {"boxcox", drivertest::example("boxcox.mod"), "boxcox.dat", "KES"}};
  // Under the sanitizers, a GEV model, the probit and the latent classes.
  if (kestrumtest::sanitizedBuild) all = {all[0], all[1], all[6]};
  return all;
}

// The model with every "B_COST * NAME" of [Utilities] written
// "B_COST * NAME_U", NAME_U = NAME * unit in [Expressions].
std::string inUnits(std::string model, double unit) {
  std::ostringstream u;
  u.precision(17);
  u << unit;
  std::string expressions;
  const std::string cost = "B_COST * ";
  const size_t section = model.find("\n[Utilities]");
  const size_t end = model.find("\n[", section + 1);
  for (size_t at = model.find(cost, section); at != std::string::npos && at < end;
       at = model.find(cost, at + 1)) {
    const size_t from = at + cost.size();
    size_t to = from;
    while (to < model.size() &&
           (std::isalnum(static_cast<unsigned char>(model[to])) || model[to] == '_')) {
      ++to;
    }
    const std::string name = model.substr(from, to - from);
    model.insert(to, "_U");
    expressions += name + "_U = " + name + " * " + u.str() + "\n";
  }
  EXPECT_FALSE(expressions.empty());
  return drivertest::edited(model, "\n[Expressions]\n",
                            "\n[Expressions]\n" + expressions);
}

// What a run gives: its log-likelihood, estimates, classical and robust
// t-tests, and its verdicts.
struct Figures {
  double loglikelihood;
  std::vector<double> values, tTests, robustTTests;
  bool notMaximum;
  std::vector<unsigned long> notIdentified;
};

class UnitsOfTheData : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // The run of the family with its costs in the unit, under the
  // optimiser; no t-tests when it failed.
  Figures run(const Family& family, double unit, const char* algorithm) {
    qelKestrum::resetProcessState();
    const std::string par = drivertest::withAlgorithm(
        drivertest::example(std::string(family.name == std::string("probit")
                                            ? "mnl"
                                            : family.name) +
                            ".par"),
        algorithm);
    qelKestrum k;
    Figures f;
    drivertest::estimate(k, "units", inUnits(family.model, unit),
                         drivertest::example(family.data), par, err);
    EXPECT_EQ(nullptr, err) << err->describe();
    if (err != NULL) return f;
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isVarCovarAvailable);
    if (!r.isVarCovarAvailable) return f;
    qelError* e = NULL;
    const qelVariables x = qelModelSpec::the()->getEstimatedCoefficients(e);
    EXPECT_EQ(nullptr, e);
    f.loglikelihood = r.loglikelihood;
    f.notMaximum = r.isNotMaximum;
    f.notIdentified = r.notIdentified;
    for (unsigned long i = 0; i < x.size(); ++i) {
      f.values.push_back(x[i]);
      f.tTests.push_back(x[i] / std::sqrt(r.varCovar->rowPtr[i][i]));
      // No robust matrix under an equality (the latent classes' weights).
      if (r.isRobustVarCovarAvailable) {
        f.robustTTests.push_back(x[i] / std::sqrt(r.robustVarCovar->rowPtr[i][i]));
      }
    }
    return f;
  }
};

void expectSameFigures(const Figures& reference, const Figures& f) {
  EXPECT_NEAR(reference.loglikelihood, f.loglikelihood,
              1e-7 * std::fabs(reference.loglikelihood));
  EXPECT_FALSE(f.notMaximum);
  EXPECT_EQ(reference.notIdentified, f.notIdentified);
  ASSERT_EQ(reference.tTests.size(), f.tTests.size());
  ASSERT_EQ(reference.robustTTests.size(), f.robustTTests.size());
  for (size_t i = 0; i < f.tTests.size(); ++i) {
    EXPECT_NEAR(reference.tTests[i], f.tTests[i],
                1e-3 * std::fabs(reference.tTests[i]))
        << "t-test " << i;
  }
  for (size_t i = 0; i < f.robustTTests.size(); ++i) {
    EXPECT_NEAR(reference.robustTTests[i], f.robustTTests[i],
                1e-3 * std::fabs(reference.robustTTests[i]))
        << "robust t-test " << i;
  }
}

}  // namespace

// Each family in units of 1, 1e4 and 1e6 of its costs, under its own
// optimiser: the same log-likelihood, t-tests and robust t-tests, and a
// point that is a maximum. In units of 1e6 the finite differences of the
// cost's coefficient, stepped by 1.5e-8, spanned 20 of its standard
// errors: a nested logit said "Not a maximum along B_TIME" and a probit's
// t-test read -8.47 for -11.71; in units of 1e4, a few tenths of one, and
// the t-tests were 1% off.
TEST_F(UnitsOfTheData, EveryFamilyGivesTheFiguresOfUnitsOfOne) {
  for (const Family& family : families()) {
    SCOPED_TRACE(family.name);
    const Figures reference = run(family, 1.0, family.algorithm);
    EXPECT_FALSE(reference.notMaximum);
    if (reference.tTests.empty() || reference.notMaximum) continue;
    // Under the sanitizers, the units of the cases.
    const std::vector<double> units = kestrumtest::sanitizedBuild
                                          ? std::vector<double>{1e6}
                                          : std::vector<double>{1e4, 1e6};
    for (const double unit : units) {
      SCOPED_TRACE(unit);
      expectSameFigures(reference, run(family, unit, family.algorithm));
    }
  }
}

// The nested logit with its costs in units of 1e6 under every optimiser:
// the figures of units of 1.
TEST_F(UnitsOfTheData, EveryOptimiserGivesTheFiguresOfUnitsOfOne) {
  const Family nested = families()[0];
  const Figures reference = run(nested, 1.0, "KES");
  ASSERT_FALSE(reference.tTests.empty());
  const std::vector<const char*> optimisers =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"BTRA", "CFSQP"}
          : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2", "SOLVOPT"};
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(algorithm);
    expectSameFigures(reference, run(nested, 1e6, algorithm));
  }
}
