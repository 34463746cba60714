// Cross-nested logits with an alpha on its bound 0, in whole estimations:
// an alpha estimated from 0 in a nest whose coefficient starts below mu,
// and alphas tied by linear equalities whose optimiser's path passes
// through the corner where every nest coefficient equals mu and two tied
// alphas lie on 0 (one of them a rounding below it).
//
// The maxima and the profiles are those of an independent fit: the closed
// form of the cross-nested probabilities in Python, Newton or quasi-Newton
// steps on central differences of its log-likelihood to a gradient below
// 1e-5.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

class CrossNestedAlpha : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// examples/crossnested.mod with PUBLIC started at 0.8, below mu = 1, and
// SM's alpha in PUBLIC estimated from 0. The term of an alpha at 0 below
// mu has no derivative (alpha^(0.8 - 1) has no finite limit); an infinite
// one refused the first point under every optimiser. At PUBLIC_SM = 0 the
// nest PUBLIC holds the train alone and PUBLIC changes nothing; moved
// alone, PUBLIC_SM falls into the box as PUBLIC_SM^0.8, but with PUBLIC
// re-estimated the log-likelihood rises from 0 (an independent fit of the
// closed form in Python, the others re-estimated: -2117.870344 at 0,
// -2117.864903 at 1e-4 with PUBLIC 1.175, -2115.863073 at 0.01 with
// PUBLIC 2.471), up to the only maximum, -2101.217813 at PUBLIC_SM
// 0.438667. With the others held where the optimisers stop, the
// log-likelihood at PUBLIC 2.875 and PUBLIC_SM 0.01 is 1.98609 higher
// (the same closed form). A run that stops at 0 says that the point is
// no maximum along the two, under either matrix, and gives neither a
// figure; none holds the bound.
TEST_F(CrossNestedAlpha, EstimatedFromZeroBelowMuUnderEveryOptimiser) {
  std::string model = drivertest::example("crossnested.mod");
  model = drivertest::edited(model, "PUBLIC     1.5    1 ",
                             "PUBLIC     0.8    0.5 ");
  model = drivertest::edited(model, "FAST       1.5    1 ",
                             "FAST       1.5    0.5 ");
  model = drivertest::edited(model,
                             "SM              PUBLIC   0.5    0      1      1",
                             "SM              PUBLIC   0      0      1      0");
  const std::string data = drivertest::example("crossnested.dat");
  for (const char* bhhh : {"0", "1"}) {
    for (const char* algorithm : drivertest::everyOptimiser()) {
      SCOPED_TRACE(algorithm);
      SCOPED_TRACE(bhhh);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(
          k, "alphazero", model, data,
          drivertest::withAlgorithm(
              std::string("[GEV]\ngevVarCovarFromBHHH = ") + bhhh + "\n",
              algorithm),
          err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      const double alpha = drivertest::estimateOf("PUBLIC_SM");
      if (std::fabs(r.loglikelihood + 2101.217813197) < 1e-3) {
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        EXPECT_NEAR(0.438667, alpha, 1e-3);
        continue;
      }
      EXPECT_NEAR(-2117.870344069, r.loglikelihood, 1e-3);
      EXPECT_EQ(0.0, alpha);
      EXPECT_TRUE(r.isNotMaximum);
      EXPECT_EQ(0, screen.count("held at its bound"));
      EXPECT_NEAR(1.98609, r.rise, 1e-4);
      for (const char* name : {"PUBLIC", "PUBLIC_SM"}) {
        EXPECT_EQ(qelFALSE,
                  r.hasStandardError(drivertest::indexOf(name))) << name;
      }
      EXPECT_EQ(1, screen.count("Not a maximum along PUBLIC and PUBLIC_SM"));
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}

// Train's and Plane's alphas tied by three linear equalities, CFSQP with
// its stopping rules at 1e-8. A step of CFSQP lands on the corner where
// both nest coefficients lie on their bound 1 = mu and Train's and
// Plane's alphas in PUBLIC on 0, and the next one a few 1e-33 below 0 for
// one of them: both alphas must get the derivative along them at 0, where
// the one below 0 got none, and CFSQP then ended at the local maximum
// -3629.825 on the bounds PUBLIC_Train = PUBLIC_Plane = 1. The independent
// fit, in the one free alpha: LL -3609.238455452 at FAST 1.3859565,
// PUBLIC 1.7597834, FAST_Train = FAST_Plane = 0.7840185.
TEST_F(CrossNestedAlpha, TiedAlphasReachTheMaximumUnderCfsqp) {
  const std::string file = kestrumtest::dataFile("cnl/cnl-alpha-tie");
  qelKestrum k;
  drivertest::estimate(k, "alphatie", kestrumtest::readFile(file + ".mod"),
                       kestrumtest::readFile(file + ".dat"),
                       "[GEV]\ngevAlgo = \"CFSQP\"\n"
                       "[cfsqp]\ncfsqpEps = 1.0e-8\ncfsqpEpsEqn = 1.0e-8\n",
                       err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(-3609.238455452, k.estimationResult.loglikelihood, 1e-6);
  const std::vector<std::pair<const char*, double>> estimates = {
      {"FAST", 1.3859565},         {"PUBLIC", 1.7597834},
      {"FAST_Train", 0.7840185},   {"FAST_Plane", 0.7840185},
      {"PUBLIC_Train", 0.2159815}, {"PUBLIC_Plane", 0.2159815}};
  for (const auto& e : estimates) {
    EXPECT_NEAR(e.second, drivertest::estimateOf(e.first), 1e-6) << e.first;
  }
}
