// The .res read back: its numbers, as the model file's, are read in single
// precision, so that a coefficient whose estimate single precision cannot
// hold starts a rerun elsewhere. The run says so where the log-likelihood
// there differs from the estimates' by more than 0.005, with that
// log-likelihood, which a rerun from the .res then starts at; a run whose
// estimates single precision holds says nothing.

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

// A binary logit of a column X and its near copy Y = X + 1e-9 Z: the pair
// of coefficients (B1, B2) = (-1e9 - 0.5, 1e9) gives the utility
// ASC - 0.5 X + Z, which single precision, B1 read as -1e9, turns into
// ASC + Z.
struct PairRows {
  std::vector<double> x, y;
  std::vector<int> choice;
  std::string text;
};

PairRows pairRows() {
  PairRows rows;
  std::mt19937 generator(144);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE X Y\n";
  for (int i = 0; i < 1000; ++i) {
    const double x = normal(generator);
    const double z = normal(generator);
    const double y = x + 1e-9 * z;
    const double v = 0.25 - 0.5 * x + z;
    const int choice = uniform(generator) < 1.0 / (1.0 + std::exp(-v)) ? 1 : 2;
    rows.x.push_back(x);
    rows.y.push_back(y);
    rows.choice.push_back(choice);
    out << choice << " " << x << " " << y << "\n";
  }
  rows.text = out.str();
  return rows;
}

// The log-likelihood of the rows at (ASC, B1, B2), in closed form.
double logLikelihood(const PairRows& rows, double asc, double b1, double b2) {
  double sum = 0.0;
  for (size_t i = 0; i < rows.x.size(); ++i) {
    const double v = asc + b1 * rows.x[i] + b2 * rows.y[i];
    const double p = 1.0 / (1.0 + std::exp(-v));
    sum += std::log(rows.choice[i] == 1 ? p : 1.0 - p);
  }
  return sum;
}

const char* const pairModel =
    "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nB1 0 -1e30 1e30 0\n"
    "B2 0 -1e30 1e30 0\n\n[Utilities]\n1 A one ASC * one + B1 * X + B2 * Y\n"
    "2 B one $NONE\n\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";

class ResReadBack : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

// The number that follows `before` in `text`; NaN when it is not there.
double numberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + before.size()));
}

}  // namespace

// The run reports the pair where the scripted optimiser ends; its .res
// gives B1 and B2 in single precision. The log-likelihood that the
// warning gives is the closed form's at those values, and a rerun from the
// .res starts there ("Init loglike="), many units below the estimates'.
TEST_F(ResReadBack, APairBeyondSinglePrecisionIsSaidWithTheRerunsStart) {
  const PairRows rows = pairRows();
  qelKestrum k;
  writeAndLoad(k, "pair", pairModel, rows.text,
               "[GEV]\ngevScreenPrintLevel = 2\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  drivertest::estimateWithScriptedEnd(k, {0.25, -1e9 - 0.5, 1e9}, false, err);
  if (HasFatalFailure()) return;
  ASSERT_EQ(nullptr, err) << err->describe();
  const double b1 = drivertest::estimateOf("B1");
  const double b2 = drivertest::estimateOf("B2");
  const double asc = drivertest::estimateOf("ASC");
  const double held = logLikelihood(rows, asc, b1, b2);
  EXPECT_NEAR(held, k.estimationResult.loglikelihood, 1e-4);
  const double read = logLikelihood(rows, static_cast<float>(asc),
                                    static_cast<float>(b1),
                                    static_cast<float>(b2));
  ASSERT_GT(held - read, 1.0);
  const std::string fragment =
      "The .res writes every coefficient in single precision, as the model "
      "file reads it: pair.res gives B1 ";
  ASSERT_EQ(1, screen.count(fragment));
  const std::string said = screen.lines[drivertest::firstLine(screen, fragment)];
  EXPECT_NEAR(read, numberAfter(said, "where the log-likelihood is "), 1e-3)
      << said;
  EXPECT_NE(std::string::npos,
            said.find("A rerun or a simulation from pair.res starts there, "
                      "not at the estimates"))
      << said;
  EXPECT_NE(std::string::npos, kestrumtest::readFile("pair.rep").find(fragment));

  // The rerun from the .res starts at that log-likelihood.
  qelKestrum::resetProcessState();
  screen.lines.clear();
  qelKestrum rerun;
  writeAndLoad(rerun, "rerun", kestrumtest::readFile("pair.res"), rows.text,
               "[GEV]\ngevScreenPrintLevel = 3\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  rerun.initLikelihoodFunction(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  rerun.defineBounds(err);
  rerun.bringStartOntoLinearEqualities(err);
  rerun.computeLikelihoodOfTrivialModel(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(read, rerun.estimationResult.initLoglikelihood, 1e-3);
}

// examples/logit.mod at its maximum: its estimates read back within
// single precision's rounding, and nothing is said.
TEST_F(ResReadBack, EstimatesThatSinglePrecisionHoldsSayNothing) {
  qelKestrum k;
  writeAndLoad(k, "plain", drivertest::example("logit.mod"),
               drivertest::example("logit.dat"),
               "[GEV]\ngevScreenPrintLevel = 2\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(0, screen.count("single precision"));
}
