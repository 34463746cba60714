// Cross-nested logits with an alpha on its bound 0, in whole estimations:
// an alpha estimated from 0 in a nest whose coefficient starts below mu,
// and alphas tied by linear equalities whose optimiser's path passes
// through the corner where every nest coefficient equals mu and two tied
// alphas lie on 0 (one of them a rounding below it).
//
// The maxima are those of an independent fit: the closed form of the
// cross-nested probabilities in Python, Newton steps on central
// differences of its log-likelihood to a gradient below 1e-5.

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

// A maximum: its log-likelihood and the value of one alpha there.
struct Maximum {
  double loglikelihood;
  double alpha;
};

}  // namespace

// examples/crossnested.mod with PUBLIC started at 0.8, below mu = 1, and
// SM's alpha in PUBLIC estimated from 0. The term of an alpha at 0 below
// mu has no derivative (alpha^(0.8 - 1) has no finite limit); an infinite
// one refused the first point under every optimiser. Each run ends at the
// interior maximum of the independent fit, PUBLIC_SM 0.438667, PUBLIC
// 2.42197, FAST 2.08531, or with PUBLIC_SM on its bound 0, where PUBLIC,
// whose nest then holds the train alone, changes nothing: that point is no
// maximum, since with PUBLIC_SM moved into the box and the others
// re-estimated (PUBLIC to 1.5) the independent fit's log-likelihood is
// 2.55e-6 higher at 1e-6 and 2.5e-3 higher at 1e-4, and the run says so.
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
  // Each end, and whether it is the maximum.
  const struct {
    Maximum end;
    bool maximum;
  } ends[] = {{{-2117.870344069, 0.0}, false},
              {{-2101.217813197, 0.438667}, true}};
  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    qelKestrum k;
    drivertest::estimate(k, "alphazero", model, data,
                         drivertest::withAlgorithm("[GEV]\n", algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    const double alpha = drivertest::estimateOf("PUBLIC_SM");
    bool atOne = false;
    for (const auto& e : ends) {
      if (std::fabs(r.loglikelihood - e.end.loglikelihood) < 1e-3 &&
          std::fabs(alpha - e.end.alpha) < 1e-3) {
        atOne = true;
        EXPECT_EQ(!e.maximum, static_cast<bool>(r.isNotMaximum))
            << r.reportedDiagnostic();
      }
    }
    EXPECT_TRUE(atOne) << "LL " << r.loglikelihood << ", PUBLIC_SM " << alpha;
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
