// Standard errors at the edges of the Hessian, estimated under the
// optimisers that reach each case's maximum: two attributes that differ by
// noise of 1e-6 of their spread, whose flat direction lies within the
// rounding of the Hessian and is read along itself; a bound that stops a
// coefficient inside a pair of attributes at correlation 0.9999999, with
// the log-likelihood rising beyond it; and pairs that no reading can
// tell apart, withheld under every optimiser.

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelParameters.h"
#include "testSupport.h"

namespace {

using drivertest::Figure;

struct EdgeCase {
  const char* name;
  const char* model;
  const char* data;
  /// The optimisers that end at the case's maximum, or at its bound.
  std::vector<const char*> optimisers;
  double loglikelihood;
  std::vector<Figure> figures;
  /// The coefficient held at its bound (SE 0), or none.
  const char* held;
};

const char* const logitTiny =
    "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\nASC_2 0 -10 10 0\n"
    "ASC_3 0 -10 10 0\nB1 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n[Utilities]\n"
    "1 A1 one ASC_1 * one + B1 * X1_1 + B2 * X2_1\n"
    "2 A2 one ASC_2 * one + B1 * X1_2 + B2 * X2_2\n"
    "3 A3 one ASC_3 * one + B1 * X1_3 + B2 * X2_3\n"
    "[Expressions]\none = 1\n[Model]\n$MNL\n";

const char* const nestedTiny =
    "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\nASC_2 0 -10 10 0\n"
    "ASC_3 0 -10 10 0\nB1 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n[Utilities]\n"
    "1 A1 one ASC_1 * one + B1 * X1_1 + B2 * X2_1\n"
    "2 A2 one ASC_2 * one + B1 * X1_2 + B2 * X2_2\n"
    "3 A3 one ASC_3 * one + B1 * X1_3 + B2 * X2_3\n"
    "[Expressions]\none = 1\n[Mu]\n1 0.001 1 1\n[NLNests]\n"
    "N12 1.5 1 10 0 1 2\nN3 1 1 10 1 3\n[Model]\n$NL\n";

const char* const logitBound =
    "[Choice]\nY_MNL\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
    "B_X 0 -10 2 0\nB_Z 0 -10 10 0\nB_C 0 -10 10 0\n[Utilities]\n"
    "1 A1 one B_X * X_1 + B_Z * Zr7_1 + B_C * C_1\n"
    "2 A2 one ASC_2 * one + B_X * X_2 + B_Z * Zr7_2 + B_C * C_2\n"
    "3 A3 one ASC_3 * one + B_X * X_3 + B_Z * Zr7_3 + B_C * C_3\n"
    "[Expressions]\none = 1\n[Model]\n$MNL\n";

const char* const latentBound =
    "[Choice]\nY_LC\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
    "B_X_1 -0.01 -1 1 0\nB_X_2 -0.08 -1 1 0\nW1 0.5 0 1 0\nW2 0.5 0 1 0\n"
    "B_Z 0 -10 10 0\nB_C 0 -10 10 0\n[Utilities]\n"
    "1 A1 one B_X * X_1 + B_Z * Zr7_1 + B_C * C_1\n"
    "2 A2 one ASC_2 * one + B_X * X_2 + B_Z * Zr7_2 + B_C * C_2\n"
    "3 A3 one ASC_3 * one + B_X * X_3 + B_Z * Zr7_3 + B_C * C_3\n"
    "[Expressions]\none = 1\n[DiscreteDistributions]\n"
    "B_X < B_X_1 ( W1 ) B_X_2 ( W2 ) >\n[LinearConstraints]\n"
    "W1 + W2 = 1.0\n[Model]\n$MNL\n";

// The figures of independent fits. Tiny differences: the utility
// rewritten as S X1 + B2 (X2 - X1) with S = B1 + B2, well conditioned
// however small the difference, Newton steps to a gradient of 5e-14 and
// the standard errors taken back through the change of variables. Bounds:
// the model with the bounded coefficient held at its bound, Newton steps
// with the analytic gradient, the Hessian that of the logit in closed form
// or central differences of the analytic gradient for the latent classes.
// DONLP2 stops along the tiny differences' ridge short of their maxima
// (and says so), and BTRA does not keep bounds.
const EdgeCase edgeCases[] = {
    {"logit_tiny_difference", logitTiny, "tiny-difference-logit.dat",
     {"CFSQP", "SOLVOPT"}, -2996.728527247039,
     {{"ASC_2", 0.0452232196355},
      {"ASC_3", 0.0501255713154},
      {"B1", 23717.2130804},
      {"B2", 23717.2133068}},
     nullptr},
    {"nested_tiny_difference", nestedTiny, "tiny-difference-nested.dat",
     {"CFSQP", "SOLVOPT"}, -2777.787783554668,
     {{"ASC_2", 0.0338870580772},
      {"ASC_3", 0.0573733802357},
      {"B1", 15632.6297963},
      {"B2", 15632.6311136},
      {"N12", 0.186763399386}},
     nullptr},
    {"logit_bound", logitBound, "bound-in-pair.dat",
     {"KES", "CFSQP", "DONLP2", "SOLVOPT"}, -1426.0853761679,
     {{"ASC_2", 0.0666630334},
      {"ASC_3", 0.0724881271},
      {"B_Z", 0.0018478207},
      {"B_C", 0.0149957555}},
     "B_X"},
    {"latent_bound", latentBound, "bound-in-pair.dat",
     {"CFSQP", "DONLP2", "SOLVOPT"}, -1474.262422883769,
     {{"ASC_2", 0.0759771812},
      {"ASC_3", 0.0802189721},
      {"B_X_2", 0.0084770755},
      {"W1", 0.0804193852},
      {"B_Z", 0.0070022419},
      {"B_C", 0.0178191317}},
     "B_X_1"},
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// The parameters of the runs: the optimiser, a tight trust-region test.
std::string parametersFor(const char* algorithm) {
  return drivertest::withAlgorithm(
      "[GEV]\n[BasicTrustRegion]\nBTRTolerance = 1.0e-8\n", algorithm);
}

class StandardErrorEdges : public drivertest::DriverTest,
                           public ::testing::WithParamInterface<EdgeCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_P(StandardErrorEdges, EveryFigureIsThatOfTheIndependentFit) {
  const EdgeCase& c = GetParam();
  const std::string data =
      kestrumtest::readFile(kestrumtest::dataFile(std::string("edges/") + c.data));
  std::vector<const char*> optimisers = c.optimisers;
  // Under the sanitizers, one optimiser a case.
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "edge", c.model, data, parametersFor(algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.diagnostic;
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not a maximum"));
    EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-4);
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_TRUE(r.notIdentified.empty());
    drivertest::expectFigures(k, c.figures, c.held);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardErrorEdges, ::testing::ValuesIn(edgeCases),
    [](const ::testing::TestParamInfo<EdgeCase>& info) {
      return std::string(info.param.name);
    });

// The logit of the tiny differences with the second attribute repeating
// the first exactly, or within 1e-9 or 1e-10 of its spread, X2 = X1 +
// 1e-3 (X2 - X1) or X1 + 1e-4 (X2 - X1): repeated, the log-likelihood's
// values along the pair stay within their rounding; within 1e-9 or 1e-10,
// its curvature lies below what a matrix in double precision holds beside
// the other directions. B1 and B2 get no figure under every optimiser;
// the constants keep theirs, those of the model without the difference.
// A scaled difference is B2's coefficient rescaled: the maximum is the
// unscaled model's. A run that stops below it is no maximum along the
// pair, and says that alone, with the rise that its values show there.
TEST_F(StandardErrorEdges, PairsThatNoReadingTellsApartAreWithheld) {
  const double maximum = -2996.728527247039;
  const std::string original =
      kestrumtest::readFile(kestrumtest::dataFile("edges/tiny-difference-logit.dat"));
  for (const double scale : {0.0, 1e-3, 1e-4}) {
    // The data with the difference scaled.
    std::istringstream rows(original);
    std::string line;
    std::getline(rows, line);
    std::string data = line + "\n";
    while (std::getline(rows, line)) {
      std::istringstream cells(line);
      std::vector<double> v;
      double x = 0.0;
      while (cells >> x) v.push_back(x);
      ASSERT_EQ(8u, v.size()) << line;
      std::ostringstream out;
      out.precision(17);
      out << v[0] << '\t' << v[1];
      for (int j = 2; j < 5; ++j) out << '\t' << v[j];
      for (int j = 5; j < 8; ++j) out << '\t' << v[j - 3] + scale * (v[j] - v[j - 3]);
      data += out.str() + "\n";
    }
    for (const char* algorithm : drivertest::everyOptimiser()) {
      SCOPED_TRACE(testing::Message() << "difference scaled by " << scale << ", "
                                      << algorithm);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(k, "pair", logitTiny, data, parametersFor(algorithm), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      ASSERT_TRUE(r.isVarCovarAvailable) << r.diagnostic;
      // Scaled by 1e-4, the maximum lies where B1 and B2 are about 1e8 and
      // cancel to utilities of 1: a jitter of their last digits moves the
      // log-likelihood by about 1e-6, the rounding within which a point
      // reached there may read above the unscaled model's maximum.
      const double below = maximum - r.loglikelihood;
      EXPECT_GT(below, scale == 1e-4 ? -5e-6 : -1e-6);
      if (scale > 0.0 && below > 1e-3) {
        EXPECT_TRUE(r.isNotMaximum);
        EXPECT_TRUE(r.risenWithoutCurvature);
        EXPECT_GT(r.rise, 0.5 * below);
        EXPECT_LT(r.rise, below + 1e-6);
        EXPECT_TRUE(r.notIdentified.empty());
        EXPECT_EQ(-1, drivertest::firstLine(screen, "cannot hold"));
        EXPECT_EQ(-1, drivertest::firstLine(screen, "not identified"));
      } else {
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        EXPECT_EQ((std::vector<unsigned long>{drivertest::indexOf("B1"),
                                              drivertest::indexOf("B2")}),
                  r.notIdentified);
      }
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("B1")));
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("B2")));
      EXPECT_EQ(0.0, r.varCovar->rowPtr[drivertest::indexOf("B1")]
                                       [drivertest::indexOf("B1")]);
      EXPECT_NEAR(0.0452, drivertest::standardErrorOf(k, "ASC_2"), 1e-3);
      EXPECT_NEAR(0.0501, drivertest::standardErrorOf(k, "ASC_3"), 1e-3);
    }
  }
}
