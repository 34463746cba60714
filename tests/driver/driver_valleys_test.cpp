// Models that the data determine only up to a normalisation, in whole
// estimations under every optimiser: along a curved valley (a coefficient
// written as the product of two, the alphas of one alternative beside the
// constants that absorb them) and along a straight one (one column under
// two coefficients). Each is not identified along that combination, its
// members withheld with a word that asks for one of them fixed, and the
// other coefficients get the figures of the model with one member fixed,
// fitted by itself.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

struct Valley {
  const char* name;
  std::string model;
  std::string data;
  /// The model with one member of the valley fixed.
  std::string fixed;
  std::vector<std::string> members;
  std::vector<std::string> others;
};

// examples/logit.mod with its time coefficient written as A_TIME * S_TIME:
// scaling A_TIME by c and S_TIME by 1 / c leaves every probability as it
// is, along a hyperbola. Fixed: A_TIME = 1.
Valley productOfTwo() {
  const std::string logit = drivertest::example("logit.mod");
  std::string model = drivertest::edited(
      logit, "B_TIME        0       -10     10      0",
      "A_TIME        1       -10     10      0\n"
      "S_TIME        -0.1    -10     10      0");
  for (const char* alternative : {"1", "2", "3"}) {
    model = drivertest::edited(model,
                               std::string(" + B_TIME * TIME_") + alternative,
                               "");
  }
  model = drivertest::edited(model, "[Expressions]",
                             "[GeneralizedUtilities]\n"
                             "1 A_TIME * S_TIME * TIME_1\n"
                             "2 A_TIME * S_TIME * TIME_2\n"
                             "3 A_TIME * S_TIME * TIME_3\n\n"
                             "[Expressions]");
  Valley v;
  v.name = "time as a product of two coefficients";
  v.model = model;
  v.data = drivertest::example("logit.dat");
  v.fixed = drivertest::edited(model, "A_TIME        1       -10     10      0",
                               "A_TIME        1       -10     10      1");
  v.members = {"A_TIME", "S_TIME"};
  v.others = {"ASC_BUS", "ASC_TRAIN", "B_COST"};
  return v;
}

// examples/crossnested.mod with both alphas of SM estimated: raising both
// by a factor c and the constants of train and car by log c leaves every
// probability as it is. Fixed: PUBLIC_SM = 0.5.
Valley alphasOfOneAlternative() {
  const std::string cnl = drivertest::example("crossnested.mod");
  const std::string model = drivertest::edited(
      drivertest::edited(cnl, "SM              PUBLIC   0.5    0      1      1",
                         "SM              PUBLIC   0.5    0      1      0"),
      "SM              FAST     0.5    0      1      1",
      "SM              FAST     0.5    0      1      0");
  Valley v;
  v.name = "both alphas of SM";
  v.model = model;
  v.data = drivertest::example("crossnested.dat");
  v.fixed = drivertest::edited(model,
                               "SM              PUBLIC   0.5    0      1      0",
                               "SM              PUBLIC   0.5    0      1      1");
  v.members = {"ASC_CAR", "ASC_TRAIN", "FAST_SM", "PUBLIC_SM"};
  v.others = {"B_COST", "B_TIME", "FAST", "PUBLIC"};
  return v;
}

// examples/logit.mod with the time column under a second coefficient:
// only the sum of the two is in the data, along a straight line. Fixed:
// B_TIME2 = 0.
Valley oneColumnTwice() {
  std::string model = drivertest::edited(
      drivertest::example("logit.mod"),
      "B_TIME        0       -10     10      0",
      "B_TIME        0       -10     10      0\n"
      "B_TIME2       0       -10     10      0");
  for (const char* alternative : {"1", "2", "3"}) {
    const std::string term = std::string("B_TIME * TIME_") + alternative;
    model = drivertest::edited(
        model, term,
        term + " + B_TIME2 * TIME_" + alternative);
  }
  Valley v;
  v.name = "one column under two coefficients";
  v.model = model;
  v.data = drivertest::example("logit.dat");
  v.fixed = drivertest::edited(model, "B_TIME2       0       -10     10      0",
                               "B_TIME2       0       -10     10      1");
  v.members = {"B_TIME", "B_TIME2"};
  v.others = {"ASC_BUS", "ASC_TRAIN", "B_COST"};
  return v;
}

class NormalisationValleys : public DriverTest {};

}  // namespace

TEST_F(NormalisationValleys, AreNotIdentifiedWithTheOthersOfTheModelWithOneMemberFixed) {
  for (const Valley& v :
       {productOfTwo(), alphasOfOneAlternative(), oneColumnTwice()}) {
    SCOPED_TRACE(v.name);
    // The model with one member fixed, fitted by itself.
    std::map<std::string, double> fixed;
    double fixedLogLikelihood = 0.0;
    {
      qelKestrum::resetProcessState();
      qelKestrum k;
      drivertest::estimate(k, "fixed", v.fixed, v.data,
                           drivertest::withAlgorithm(runPar, "CFSQP"), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(k.estimationResult.isNotMaximum);
      ASSERT_TRUE(k.estimationResult.notIdentified.empty());
      fixedLogLikelihood = k.estimationResult.loglikelihood;
      for (const std::string& name : v.others) {
        fixed[name] = drivertest::standardErrorOf(k, name);
      }
    }
    for (const char* algorithm : drivertest::everyOptimiser()) {
      SCOPED_TRACE(algorithm);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(k, "valley", v.model, v.data,
                           drivertest::withAlgorithm(runPar, algorithm), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_FALSE(r.isNotMaximum);
      EXPECT_NEAR(fixedLogLikelihood, r.loglikelihood, 2e-6);
      std::vector<unsigned long> members;
      for (const std::string& name : v.members) {
        members.push_back(drivertest::indexOf(name));
      }
      std::sort(members.begin(), members.end());
      EXPECT_EQ(members, r.notIdentified);
      EXPECT_EQ(0, screen.count("determine nonetheless"));
      EXPECT_EQ(0, screen.count("Not a maximum"));
      // Every member is named where the word asks for one of them fixed.
      drivertest::expectAWordForEveryWithheldFigure(k, screen,
                                                    "must be fixed");
      ASSERT_TRUE(r.isVarCovarAvailable);
      for (const std::string& name : v.others) {
        ASSERT_GT(fixed[name], 0.0) << name;
        EXPECT_NEAR(fixed[name], drivertest::standardErrorOf(k, name),
                    1e-3 * fixed[name])
            << name;
      }
    }
  }
}
