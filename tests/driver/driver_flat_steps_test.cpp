// Steps up a nearly flat combination that the data determine, in whole
// estimations under every optimiser, on two logits whose pair is 1e-8 of
// its spread apart (tests/data/verdicts):
// - pair-1e8-wide: B1 * Z beside B2 * ZZ, ZZ = Z + 1e-8 of its spread
//   times a draw with an effect of its own, in a box of +-1e9: the
//   optimisers stop far below the maximum along the pair, and the steps
//   from there reach the free maximum, that of the model rewritten on Z
//   and on the difference ZZ - Z (exact, the two being within a factor 2)
//   times 1e8, fitted by itself.
// - pair-1e8-two-lower: B1 * X1 beside B2 * X2, X2 = X1 + 1e-8 of its
//   spread times a draw, each started on its lower bound: the
//   log-likelihood rises along the pair to B2's bound, which the box's
//   maximum holds; B1 and BC get the figures of the model with B2 fixed
//   there, fitted by itself.

#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "pairOnItsDifference.h"
#include "qelKestrum.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\n";

std::string verdictsFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

class FlatSteps : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_F(FlatSteps, EndAtTheFreeMaximumAlongAPair1e8Apart) {
  const std::string model = verdictsFile("pair-1e8-wide.mod");
  const std::string data = verdictsFile("pair-1e8-wide.dat");
  const kestrumtest::PairOnItsDifference rewritten =
      kestrumtest::pairOnItsDifference(model, data);
  double maximum = 0.0;
  {
    qelKestrum k;
    drivertest::estimate(k, "free", rewritten.model, rewritten.data,
                         drivertest::withAlgorithm(runPar, "CFSQP"), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_FALSE(k.estimationResult.isNotMaximum);
    maximum = k.estimationResult.loglikelihood;
  }
  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "wide", model, data,
                         drivertest::withAlgorithm(runPar, algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_NEAR(maximum, k.estimationResult.loglikelihood, 1e-6);
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
  }
}

TEST_F(FlatSteps, FollowARiseAlongAPairToTheBoundThatItLeadsTo) {
  const std::string model = verdictsFile("pair-1e8-two-lower.mod");
  const std::string data = verdictsFile("pair-1e8-two-lower.dat");
  const std::string bound = "B2 0.3596513867378235 0.3596513867378235 10.0 ";
  std::vector<drivertest::Figure> figures = {{"B1", 0.0}, {"BC", 0.0}};
  {
    qelKestrum k;
    drivertest::estimate(k, "fixed",
                         drivertest::edited(model, bound + "0", bound + "1"),
                         data, drivertest::withAlgorithm(runPar, "CFSQP"), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    for (drivertest::Figure& f : figures) {
      f.standardError = drivertest::standardErrorOf(k, f.name);
    }
  }
  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "lower", model, data,
                         drivertest::withAlgorithm(runPar, algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
    EXPECT_EQ(0, screen.count("not a maximum"));
    // On its bound as the model file's single precision holds it.
    EXPECT_EQ(static_cast<double>(0.3596513867378235f),
              drivertest::estimateOf("B2"));
    drivertest::expectFigures(k, figures, "B2");
  }
}
