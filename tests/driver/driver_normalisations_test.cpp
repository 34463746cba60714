// Models that the data determine only up to a normalisation, in whole
// estimations under every optimiser: along a curve (a coefficient written
// as the product of two, or as a ratio, the alphas of one alternative
// beside the constants that absorb them, the alpha of an alternative of
// one nest beside its constant, a value of time beside a free time
// coefficient, a scale beside the cost, an exponential factor) and along a
// straight line (one column under two coefficients), in the units of the
// examples and with the times 1e4 times larger. The observations' scores do not
// move along that combination: it is not identified, its members withheld
// with a word that asks for one of them fixed, and the other coefficients
// get the figures of the model with one member fixed, fitted by itself;
// nothing is said to be no maximum along it. Two such combinations ask for
// two members fixed; one that carries every parameter (mu beside every
// coefficient it multiplies, a constant fixed away from 0 beside them)
// leaves no matrix. A shift of the columns common to every alternative
// leaves every verdict, whose scores' rounding is then that of their terms.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dataTable.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

struct Valley {
  std::string name;
  std::string model;
  std::string data;
  /// The model with one member of the valley fixed.
  std::string fixed;
  std::vector<std::string> members;
  std::vector<std::string> others;
};

// A model written with one of its coefficients in a generalized utility:
// the linear term `linearTerm` followed by the alternative's number taken
// out of the utilities and written as `term` (with "%" for that number)
// there.
std::string inGeneralizedUtilities(std::string model,
                                   const std::string& linearTerm,
                                   const std::string& term) {
  std::string lines = "[GeneralizedUtilities]\n";
  for (const char* alternative : {"1", "2", "3"}) {
    std::string t = term;
    for (size_t at; (at = t.find('%')) != std::string::npos;) {
      t.replace(at, 1, alternative);
    }
    model = drivertest::edited(model, " + " + linearTerm + alternative, "");
    lines += std::string(alternative) + " " + t + "\n";
  }
  return drivertest::edited(model, "[Expressions]", lines + "\n[Expressions]");
}

// examples/logit.mod with its time coefficient written as A_TIME * S_TIME:
// scaling A_TIME by c and S_TIME by 1 / c leaves every probability as it
// is, along a hyperbola. Fixed: A_TIME = 1.
Valley productOfTwo() {
  const std::string model = inGeneralizedUtilities(
      drivertest::edited(drivertest::example("logit.mod"),
                         "B_TIME        0       -10     10      0",
                         "A_TIME        1       -10     10      0\n"
                         "S_TIME        -0.1    -10     10      0"),
      "B_TIME * TIME_", "A_TIME * S_TIME * TIME_%");
  return {"time as a product of two coefficients", model,
          drivertest::example("logit.dat"),
          drivertest::edited(model, "A_TIME        1       -10     10      0",
                             "A_TIME        1       -10     10      1"),
          {"A_TIME", "S_TIME"},
          {"ASC_BUS", "ASC_TRAIN", "B_COST"}};
}

// examples/crossnested.mod with both alphas of SM estimated: raising both
// by a factor c and the constants of train and car by log c leaves every
// probability as it is. Fixed: PUBLIC_SM = 0.5.
Valley alphasOfOneAlternative() {
  const std::string model = drivertest::edited(
      drivertest::edited(drivertest::example("crossnested.mod"),
                         "SM              PUBLIC   0.5    0      1      1",
                         "SM              PUBLIC   0.5    0      1      0"),
      "SM              FAST     0.5    0      1      1",
      "SM              FAST     0.5    0      1      0");
  return {"both alphas of SM", model, drivertest::example("crossnested.dat"),
          drivertest::edited(model,
                             "SM              PUBLIC   0.5    0      1      0",
                             "SM              PUBLIC   0.5    0      1      1"),
          {"ASC_CAR", "ASC_TRAIN", "FAST_SM", "PUBLIC_SM"},
          {"B_COST", "B_TIME", "FAST", "PUBLIC"}};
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
    model = drivertest::edited(model, term,
                               term + " + B_TIME2 * TIME_" + alternative);
  }
  return {"one column under two coefficients", model,
          drivertest::example("logit.dat"),
          drivertest::edited(model, "B_TIME2       0       -10     10      0",
                             "B_TIME2       0       -10     10      1"),
          {"B_TIME", "B_TIME2"},
          {"ASC_BUS", "ASC_TRAIN", "B_COST"}};
}

// examples/logit.mod with a value of time: B_COST * VOT * TIME beside
// B_TIME * TIME, so that (B_TIME - B_COST t, VOT + t) leaves every
// probability as it is. Fixed: VOT = 0.05.
Valley valueOfTimeBesideTime() {
  std::string model = drivertest::edited(
      drivertest::example("logit.mod"),
      "B_COST        0       -10     10      0",
      "B_COST        0       -10     10      0\n"
      "VOT           0.05    -10     10      0");
  model = drivertest::edited(model, "[Expressions]",
                             "[GeneralizedUtilities]\n"
                             "1 B_COST * VOT * TIME_1\n"
                             "2 B_COST * VOT * TIME_2\n"
                             "3 B_COST * VOT * TIME_3\n\n"
                             "[Expressions]");
  return {"a value of time beside a free time coefficient", model,
          drivertest::example("logit.dat"),
          drivertest::edited(model, "VOT           0.05    -10     10      0",
                             "VOT           0.05    -10     10      1"),
          {"B_TIME", "VOT"},
          {"ASC_BUS", "ASC_TRAIN", "B_COST"}};
}

// examples/logit.mod with its cost coefficient written B_COST * exp(
// K_COST ). Fixed: K_COST = 0.2.
Valley exponentialFactor() {
  const std::string model = inGeneralizedUtilities(
      drivertest::edited(drivertest::example("logit.mod"),
                         "B_COST        0       -10     10      0",
                         "B_COST        -0.3    -10     10      0\n"
                         "K_COST        0.2     -10     10      0"),
      "B_COST * COST_", "B_COST * exp( K_COST ) * COST_%");
  return {"an exponential factor of the cost coefficient", model,
          drivertest::example("logit.dat"),
          drivertest::edited(model, "K_COST        0.2     -10     10      0",
                             "K_COST        0.2     -10     10      1"),
          {"B_COST", "K_COST"},
          {"ASC_BUS", "ASC_TRAIN", "B_TIME"}};
}

// examples/logit.mod with its time coefficient written A_TIME / S_TIME.
// Fixed: S_TIME = -10.
Valley ratioOfTwo() {
  const std::string model = inGeneralizedUtilities(
      drivertest::edited(drivertest::example("logit.mod"),
                         "B_TIME        0       -10     10      0",
                         "A_TIME        1       -10     10      0\n"
                         "S_TIME        -10     -100    100     0"),
      "B_TIME * TIME_", "A_TIME / S_TIME * TIME_%");
  return {"time as a ratio of two coefficients", model,
          drivertest::example("logit.dat"),
          drivertest::edited(model, "S_TIME        -10     -100    100     0",
                             "S_TIME        -10     -100    100     1"),
          {"A_TIME", "S_TIME"},
          {"ASC_BUS", "ASC_TRAIN", "B_COST"}};
}

// examples/crossnested.mod with the alpha of Car in FAST estimated: Car
// belongs to FAST alone, so raising that alpha by c and lowering ASC_CAR
// by log c leaves every probability as it is. Fixed: FAST_Car = 1.
Valley alphaOfOneNest() {
  const std::string model = drivertest::edited(
      drivertest::example("crossnested.mod"),
      "Car             FAST     1      0      1      1",
      "Car             FAST     0.8    0      10     0");
  return {"the alpha of an alternative of one nest", model,
          drivertest::example("crossnested.dat"),
          drivertest::edited(model,
                             "Car             FAST     0.8    0      10     0",
                             "Car             FAST     1      0      10     1"),
          {"ASC_CAR", "FAST_Car"},
          {"ASC_TRAIN", "B_COST", "B_TIME", "FAST", "PUBLIC"}};
}

// examples/mnl.mod with its cost coefficient times a scale, both free.
// Fixed: B_SCALE = 2.
Valley costScale() {
  std::string model = drivertest::example("mnl.mod");
  const std::string costs[] = {"TRAIN_CO_SCALED", "SM_CO_SCALED",
                               "CAR_CO_SCALED"};
  std::string lines = "[GeneralizedUtilities]\n";
  for (int j = 0; j < 3; ++j) {
    model = drivertest::edited(model, " + B_COST * " + costs[j], "");
    lines += std::to_string(j + 1) + " B_COST * B_SCALE * " + costs[j] + "\n";
  }
  model = drivertest::edited(model, "[Expressions]", lines + "\n[Expressions]");
  model = drivertest::edited(model, "B_COST        0       -10     10      0",
                             "B_COST        -0.5    -10     10      0\n"
                             "B_SCALE       2       -10     10      0");
  return {"a scale of the cost coefficient", model,
          drivertest::example("mnl.dat"),
          drivertest::edited(model, "B_SCALE       2       -10     10      0",
                             "B_SCALE       2       -10     10      1"),
          {"B_COST", "B_SCALE"},
          {"ASC_CAR", "ASC_TRAIN", "B_TIME"}};
}

// A valley with the times of its data multiplied by 1e4 (the time
// coefficients' start divided by as much): the verdict and the figures
// are those of the data in those units.
Valley inLargeTimeUnits(Valley v, const std::vector<std::string>& columns,
                        const std::vector<std::pair<std::string, std::string> >&
                            starts) {
  v.name += ", with the times 1e4 times larger";
  for (const auto& s : starts) {
    for (std::string* text : {&v.model, &v.fixed}) {
      if (text->find(s.first) != std::string::npos) {
        *text = drivertest::edited(*text, s.first, s.second);
      }
    }
  }
  kestrumtest::DataTable t = kestrumtest::DataTable::parsed(v.data);
  for (const std::string& c : columns) {
    const unsigned long at = t.column(c);
    for (std::vector<double>& row : t.rows) row[at] *= 1e4;
  }
  v.data = t.text();
  return v;
}

class NormalisationValleys : public DriverTest {
 protected:
  // Under every optimiser: the members not identified, with `word` where
  // they are named, nothing said to be no maximum, and the others' figures
  // those of the model with one member of each combination fixed.
  void expectNormalisation(const Valley& v, const std::string& word);
};

}  // namespace

void NormalisationValleys::expectNormalisation(const Valley& valley,
                                               const std::string& word) {
  // The sanitizer build reads the first 1000 rows: a normalisation leaves
  // every row's probabilities as they are, however many rows.
  Valley v = valley;
  if (kestrumtest::sanitizedBuild) {
    v.data = kestrumtest::firstRows(v.data, 1000);
  }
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
    EXPECT_EQ(0, screen.count("not a maximum"));
    EXPECT_EQ(1, screen.count(word));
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

TEST_F(NormalisationValleys, AreNotIdentifiedWithTheOthersOfTheModelWithOneMemberFixed) {
  const std::vector<std::string> times = {"TIME_1", "TIME_2", "TIME_3"};
  for (const Valley& v :
       {productOfTwo(), alphasOfOneAlternative(), oneColumnTwice(),
        valueOfTimeBesideTime(), exponentialFactor(), ratioOfTwo(),
        alphaOfOneNest(), costScale(),
        inLargeTimeUnits(productOfTwo(), times,
                         {{"S_TIME        -0.1    -10     10      0",
                           "S_TIME        -1e-05  -10     10      0"}}),
        inLargeTimeUnits(valueOfTimeBesideTime(), times,
                         {{"VOT           0.05    -10     10      0",
                           "VOT           5e-06   -10     10      0"},
                          {"VOT           0.05    -10     10      1",
                           "VOT           5e-06   -10     10      1"}})}) {
    SCOPED_TRACE(v.name);
    expectNormalisation(v, "no observation's scores move along the "
                           "combination of");
  }
}

// A product of two time coefficients and a scale of the cost coefficient
// in one model: two invariances, whose members are all withheld, and the
// word asks for two of them fixed, one of each; the constants get the
// figures of the model with A_TIME and B_SCALE fixed.
TEST_F(NormalisationValleys, TwoCombinationsAskForOneMemberOfEachFixed) {
  Valley v = productOfTwo();
  v.model = drivertest::edited(v.model, "B_COST        0       -10     10      0",
                               "B_COST        -0.3    -10     10      0\n"
                               "B_SCALE       2       -10     10      0");
  for (const std::string a : {"1", "2", "3"}) {
    v.model = drivertest::edited(v.model, " + B_COST * COST_" + a, "");
    v.model = drivertest::edited(
        v.model, a + " A_TIME * S_TIME * TIME_" + a,
        a + " A_TIME * S_TIME * TIME_" + a + " + B_COST * B_SCALE * COST_" + a);
  }
  v.fixed = drivertest::edited(
      drivertest::edited(v.model, "A_TIME        1       -10     10      0",
                         "A_TIME        1       -10     10      1"),
      "B_SCALE       2       -10     10      0",
      "B_SCALE       2       -10     10      1");
  v.name = "a product of time coefficients and a scale of the cost";
  v.members = {"A_TIME", "B_COST", "B_SCALE", "S_TIME"};
  v.others = {"ASC_BUS", "ASC_TRAIN"};
  expectNormalisation(v, "scores move along 2 combinations, of ");
  EXPECT_EQ(1, screen.count("two of them, one of each combination, must be "
                            "fixed"));
  EXPECT_EQ(1, screen.count("For example, fix B_SCALE and S_TIME."));
}

// examples/nested.mod with mu estimated beside every coefficient that it
// multiplies and ASC_SM fixed at 0.5: the other constants shift as the
// scale moves, so that the fixed constant normalises nothing. The
// combination carries every parameter, mu among them: no matrix.
TEST_F(NormalisationValleys, ACombinationOfEveryParameterLeavesNoMatrix) {
  const std::string model = drivertest::edited(
      drivertest::edited(drivertest::example("nested.mod"),
                         "1         0.001  1      1",
                         "1         0.001  10     0"),
      "ASC_SM        0       -10     10      1",
      "ASC_SM        0.5     -10     10      1");
  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "mu", model, drivertest::example("nested.dat"),
                         drivertest::withAlgorithm(runPar, algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isVarCovarAvailable);
    EXPECT_FALSE(r.isNotMaximum);
    EXPECT_EQ(6u, r.notIdentified.size());
    EXPECT_EQ(1, screen.count("no observation's scores move along the "
                              "combination of ASC_CAR, ASC_TRAIN, B_COST, "
                              "B_TIME, Mu and PUBLIC"));
    // Mu is the member to fix: the usual normalisation.
    EXPECT_EQ(1, screen.count("it carries every estimated parameter, and the "
                              "variance-covariance matrix is not available. "
                              "For example, fix Mu."));
    EXPECT_EQ(0, screen.count("not a maximum"));
  }
}

// examples/crossnested.mod with every constant free and both alphas of SM
// free: a shift of every constant and a scale of SM's alphas beside
// ASC_SM, two combinations that overlap in ASC_SM, so that one member of
// each read as it comes can be ASC_SM twice. The word ends with one set
// that works, the same under every optimiser: fixed at the values
// reported, it leaves an identified model at the same maximum.
TEST_F(NormalisationValleys, TheSetToFixIsOneThatLeavesTheModelIdentified) {
  const std::string model = drivertest::edited(
      alphasOfOneAlternative().model, "ASC_SM        0       -10     10      1",
      "ASC_SM        0       -10     10      0");
  double logLikelihood = 0.0;
  double ascTrain = 0.0;
  double publicSm = 0.0;
  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "overlap", model,
                         drivertest::example("crossnested.dat"),
                         drivertest::withAlgorithm(runPar, algorithm), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(1, screen.count("scores move along 2 combinations, of ASC_CAR, "
                              "ASC_SM and ASC_TRAIN and of ASC_SM, FAST_SM and "
                              "PUBLIC_SM"));
    EXPECT_EQ(1, screen.count("For example, fix ASC_TRAIN and PUBLIC_SM."));
    logLikelihood = k.estimationResult.loglikelihood;
    ascTrain = drivertest::estimateOf("ASC_TRAIN");
    publicSm = drivertest::estimateOf("PUBLIC_SM");
  }
  std::string fixed = drivertest::withBeta(
      model, "ASC_TRAIN",
      "ASC_TRAIN " + drivertest::exactNumber(ascTrain) + " -10 10 1");
  fixed = drivertest::edited(fixed,
                             "SM              PUBLIC   0.5    0      1      0",
                             "SM PUBLIC " + drivertest::exactNumber(publicSm) +
                                 " 0 1 1");
  qelKestrum::resetProcessState();
  qelKestrum k;
  drivertest::estimate(k, "fixed", fixed, drivertest::example("crossnested.dat"),
                       drivertest::withAlgorithm(runPar, "CFSQP"), err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_TRUE(k.estimationResult.notIdentified.empty());
  EXPECT_FALSE(k.estimationResult.isNotMaximum);
  EXPECT_TRUE(k.estimationResult.isVarCovarAvailable);
  EXPECT_NEAR(logLikelihood, k.estimationResult.loglikelihood, 2e-6);
}

// examples/logit.mod with B_Z * Z beside B_TIME * TIME, Z = TIME + 1e-3
// N(0, 1), both in [-1000, 1000] so that the maximum along the pair is
// inside the box, as a panel of three people of 1,000 choices each: their
// scores are 3 rows over 5 coefficients, null along 2 directions at every
// point, and cannot tell an invariance. The run says so, calls nothing not
// identified, and judges the nearly flat pair as the cross-section of the
// same rows does (a panel without random coefficients has the same
// log-likelihood and classical figures).
TEST_F(NormalisationValleys, AFewPeoplesScoresCannotTellAnInvariance) {
  std::string model = drivertest::edited(
      drivertest::example("logit.mod"), "B_TIME        0       -10     10      0",
      "B_TIME        0       -1000   1000    0\n"
      "B_Z           0       -1000   1000    0");
  for (const char* a : {"1", "2", "3"}) {
    const std::string term = std::string("B_TIME * TIME_") + a;
    model = drivertest::edited(model, term, term + " + B_Z * Z_" + a);
  }
  kestrumtest::DataTable t =
      kestrumtest::DataTable::parsed(drivertest::example("logit.dat"));
  std::mt19937 gen(5);
  std::normal_distribution<double> noise(0.0, 1e-3);
  for (const char* a : {"1", "2", "3"}) {
    const unsigned long time = t.column(std::string("TIME_") + a);
    t.names.push_back(std::string("Z_") + a);
    for (std::vector<double>& row : t.rows) row.push_back(row[time] + noise(gen));
  }
  const unsigned long id = t.column("ID");
  for (unsigned long r = 0; r < t.rows.size(); ++r) {
    t.rows[r][id] = 1.0 + static_cast<double>(3 * r / t.rows.size());
  }
  const std::string data = t.text();
  const std::string panel =
      drivertest::edited(model, "[Model]", "[PanelData]\nID\n\n[Model]");
  std::map<std::string, double> crossSection;
  double logLikelihood = 0.0;
  const std::vector<const std::string*> runs = {&model, &panel};
  for (const std::string* m : runs) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "few", *m, data,
                         drivertest::withAlgorithm(runPar, "CFSQP"), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.notIdentified.empty());
    EXPECT_EQ(0, screen.count("not identified"));
    ASSERT_TRUE(r.isVarCovarAvailable);
    if (m == &model) {
      EXPECT_EQ(0, screen.count("The scores cannot tell"));
      logLikelihood = r.loglikelihood;
      for (const char* name : {"ASC_BUS", "B_COST", "B_TIME", "B_Z"}) {
        crossSection[name] = drivertest::standardErrorOf(k, name);
      }
      continue;
    }
    EXPECT_EQ(1, screen.count("The scores cannot tell an invariance of the "
                              "model from a direction that the data leave "
                              "nearly flat: the 3 people's scores over 5 free "
                              "directions of the parameters leave 2 of those "
                              "directions null at every point"));
    EXPECT_NEAR(logLikelihood, r.loglikelihood, 1e-6);
    for (const auto& c : crossSection) {
      EXPECT_NEAR(c.second, drivertest::standardErrorOf(k, c.first),
                  1e-3 * c.second)
          << c.first;
    }
  }
}

namespace {

// 1000 rows of three alternatives: times T and costs C in [0, 2], and an
// attribute X of spread 1 beside Y = X + D, D of spread 0.3, which the
// rows hold; chosen by ASC_2 0.3, ASC_3 -0.2, B_T -1, B_C -0.8, B1 -0.8
// and B2 0.3 with Gumbel errors.
std::string shiftedRows() {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::ostringstream out;
  out.precision(17);
  out << "ID CHOICE T_1 T_2 T_3 C_1 C_2 C_3 X_1 X_2 X_3 Y_1 Y_2 Y_3\n";
  const double asc[3] = {0.0, 0.3, -0.2};
  for (int i = 1; i <= 1000; ++i) {
    double t[3], c[3], x[3], y[3];
    int chosen = 0;
    double best = -INFINITY;
    for (int j = 0; j < 3; ++j) {
      t[j] = 2.0 * uniform(gen);
      c[j] = 2.0 * uniform(gen);
      x[j] = normal(gen);
      y[j] = x[j] + 0.3 * normal(gen);
      const double u = asc[j] - t[j] - 0.8 * c[j] - 0.8 * x[j] + 0.3 * y[j] -
                       std::log(-std::log(uniform(gen)));
      if (u > best) {
        best = u;
        chosen = j + 1;
      }
    }
    out << i << " " << chosen;
    for (const double* v : {t, c, x, y}) {
      for (int j = 0; j < 3; ++j) out << " " << v[j];
    }
    out << "\n";
  }
  return out.str();
}

// The logit of the rows with the costs under B_C * B_S ([GeneralizedUtilities],
// whose logit takes the general path), the columns of `shifted` shifted by
// `shift` and the terms `more` added to each alternative's generalized
// utility (with "%" for its number).
std::string shiftedModel(const std::string& betas,
                         const std::vector<std::string>& shifted,
                         const std::string& shift, const std::string& more) {
  std::string generalized;
  std::string expressions = "one = 1\n";
  for (const std::string a : {"1", "2", "3"}) {
    std::string line = a + " B_C * B_S * C_" + a + more;
    for (size_t at; (at = line.find('%')) != std::string::npos;) {
      line.replace(at, 1, a);
    }
    generalized += line + "\n";
    for (const std::string& column : shifted) {
      expressions += column + "S_" + a + " = " + column + "_" + a + " + " +
                     shift + "\n";
    }
  }
  return "[Choice]\nCHOICE\n\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
         "B_T 0 -10 10 0\n" + betas +
         "\n[Utilities]\n1 A one B_T * T_1\n"
         "2 B one ASC_2 * one + B_T * T_2\n"
         "3 C one ASC_3 * one + B_T * T_3\n\n[GeneralizedUtilities]\n" +
         generalized + "\n[Expressions]\n" + expressions +
         "\n[Model]\n$MNL\n";
}

}  // namespace

// Beside a shift of its columns common to every alternative, which changes
// no probability, a normalisation stays one and a pair that the rows hold
// stays identified: the cost written B_C * B_S over costs shifted by 1 to
// 1e6, whose scores along (B_C, -B_S) cancel within the rounding of their
// terms, eps times the shift; and X and Y = X + D under B1 and B2, both
// shifted as much, whose figures do not move with the shift.
TEST_F(NormalisationValleys, AShiftOfTheColumnsLeavesEveryVerdict) {
  const std::string rows = shiftedRows();
  const std::vector<const char*> shifts = {"1", "1000", "1000000"};
  std::map<std::string, double> pairErrors;
  for (const char* shift : shifts) {
    SCOPED_TRACE(shift);
    // Costs shifted under B_C * B_S: "C_j" read from "CS_j".
    std::string scale = shiftedModel(
        "B_C -0.5 -10 10 0\nB_S 2 -10 10 0\n", {"C"}, shift, "");
    for (const std::string a : {"1", "2", "3"}) {
      scale = drivertest::edited(scale, "B_S * C_" + a, "B_S * CS_" + a);
    }
    // The pair beside the costs, B_S fixed.
    const std::string pair = shiftedModel(
        "B_C 0 -10 10 0\nB_S 1 -10 10 1\nB1 0 -100 100 0\nB2 0 -100 100 0\n",
        {"X", "Y"}, shift, " + B1 * XS_% + B2 * YS_%");
    for (const std::string* m :
         {static_cast<const std::string*>(&scale), &pair}) {
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(k, "shifted", *m, rows,
                           drivertest::withAlgorithm(runPar, "CFSQP"), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_FALSE(r.isNotMaximum);
      if (m == &scale) {
        std::vector<unsigned long> members = {drivertest::indexOf("B_C"),
                                              drivertest::indexOf("B_S")};
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, r.notIdentified);
        EXPECT_EQ(1, screen.count("no observation's scores move along the "
                                  "combination of B_C and B_S"));
        EXPECT_EQ(1, screen.count("For example, fix B_S."));
        continue;
      }
      EXPECT_TRUE(r.notIdentified.empty());
      EXPECT_EQ(0, screen.count("not identified"));
      ASSERT_TRUE(r.isVarCovarAvailable);
      // The finite differences of the gradient beside utilities of 1e6
      // move the standard errors by a fraction of a percent.
      for (const char* name : {"B1", "B2"}) {
        const double se = drivertest::standardErrorOf(k, name);
        if (pairErrors.count(name) == 0) pairErrors[name] = se;
        EXPECT_NEAR(pairErrors[name], se, 1e-2 * pairErrors[name]) << name;
      }
    }
  }
}
