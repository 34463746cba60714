// Points that a symmetry of the model makes special, in whole estimations.
// Two nests started alike, or four latent classes started merged: on the
// set that the symmetry keeps (the nests alike, the classes equal), each
// observation's score along the direction that tells them apart is 0, as
// along an invariance, but off that set it is not. Such a null is no
// invariance: the point is a saddle there, "not a maximum", under every
// optimiser that stays there; the alternatives' own normalisations (the
// alphas of one alternative beside its constant) stay not identified
// beside it, with their own members only.

#include <algorithm>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

// examples/crossnested.mod with Train and Car in both nests, their four
// alphas free in [0, 1] from 0.5, both nests started at `nest`.
std::string nestsStartedAlike(const std::string& nest,
                              const std::string& alpha) {
  return "[ModelDescription]\n\"Two nests started alike\"\n[Choice]\nCHOICE\n"
         "[Beta]\nASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\n"
         "ASC_CAR 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST 0 -10 10 0\n"
         "[Utilities]\n"
         "1 Train TRAIN_AV ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * "
         "TRAIN_CO\n"
         "2 SM SM_AV ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO\n"
         "3 Car CAR_AV ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO\n"
         "[Expressions]\none = 1\n[Mu]\n1 0.001 1 1\n[CNLNests]\n"
         "PUBLIC " + nest + " 1 10 0\nFAST " + nest + " 1 10 0\n[CNLAlpha]\n"
         "Train PUBLIC " + alpha + " 0 1 0\nTrain FAST " + alpha + " 0 1 0\n"
         "SM PUBLIC 0.5 0 1 1\nSM FAST 0.5 0 1 1\n"
         "Car FAST " + alpha + " 0 1 0\nCar PUBLIC " + alpha + " 0 1 0\n"
         "[Model]\n$CNL\n";
}

// examples/latentclass.mod with four classes of the time coefficient,
// all started at the logit's maximum with equal weights.
std::string fourClassesMerged() {
  std::string classes;
  std::string distribution = "B_TIME <";
  for (const char* c : {"1", "2", "3", "4"}) {
    classes += std::string("B_TIME_") + c +
               " -0.012034533442258973 -1.0 1.0 0\n";
    distribution += std::string(" B_TIME_") + c + " ( W" + c + " )";
  }
  return "[ModelDescription]\n\"Four classes started merged\"\n[Choice]\n"
         "CHOICE\n[Beta]\nASC_TRAIN -0.7244423379092554 -10 10 0\n"
         "ASC_SM 0 -10 10 1\nASC_CAR 0.08626896687872913 -10 10 0\n" +
         classes +
         "W1 0.25 0 1 0\nW2 0.25 0 1 0\nW3 0.25 0 1 0\nW4 0.25 0 1 0\n"
         "B_COST -0.009085432688451299 -10 10 0\n[Utilities]\n"
         "1 Train TRAIN_AV ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * "
         "TRAIN_CO\n"
         "2 SM SM_AV ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO\n"
         "3 Car CAR_AV ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO\n"
         "[Expressions]\none = 1\n[DiscreteDistributions]\n" + distribution +
         " >\n[LinearConstraints]\nW1 + W2 + W3 + W4 = 1.0\n[Model]\n$MNL\n";
}

class SymmetricPoints : public DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm, const std::string& extra = "") {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "symmetric", model, data,
                         drivertest::withAlgorithm(runPar + extra, algorithm),
                         err);
  }
};

}  // namespace

// Where an optimiser stays at a point where the nests are alike (KES at
// the start; DONLP2 where both nests reach their bound 1 and Car's alphas
// theirs), the point is no maximum; what the scores call not identified
// is Train's and Car's alphas beside their constants, and nothing else.
TEST_F(SymmetricPoints, NestsStartedAlikeAreASaddleBesideTheirNormalisations) {
  const std::string data = drivertest::example("crossnested.dat");
  const struct {
    const char* algorithm;
    const char* nest;
    const char* alpha;
  } cases[] = {{"KES", "1.5", "0.5"}, {"DONLP2", "1.5", "0.5"},
               {"KES", "2.5", "0.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    SCOPED_TRACE(c.nest);
    qelKestrum k;
    run(k, nestsStartedAlike(c.nest, c.alpha), data, c.algorithm);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_LE(1, screen.count("ot a maximum along"));
    // Where the scores name combinations, they are the alternatives' own.
    std::vector<unsigned long> own;
    for (const char* name : {"ASC_CAR", "ASC_TRAIN", "FAST_Car", "FAST_Train",
                             "PUBLIC_Car", "PUBLIC_Train"}) {
      own.push_back(drivertest::indexOf(name));
    }
    std::sort(own.begin(), own.end());
    for (unsigned long i : r.notIdentified) {
      EXPECT_TRUE(std::binary_search(own.begin(), own.end(), i))
          << qelModelSpec::the()->getEstimatedParameterName(i);
    }
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

// Four classes merged: the splits' nulls fall off as powers of the
// distance from the merged set, and one of them, within rounding a little
// off it, is none of an invariance farther off.
TEST_F(SymmetricPoints, FourClassesStartedMergedAreNoMaximumAndNoInvariance) {
  const std::string data = drivertest::example("latentclass.dat");
  for (const char* algorithm : {"CFSQP", "DONLP2"}) {
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    run(k, fourClassesMerged(), data, algorithm,
        "gevRandomDistrib = \"HALTON\"\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_TRUE(k.estimationResult.isNotMaximum);
    EXPECT_EQ(0, screen.count("no observation's scores move"));
    EXPECT_LE(1, screen.count("ot a maximum along"));
  }
}
