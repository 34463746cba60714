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
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

// The point that the search's rise names, by name: each of its values the
// search's end's to the digits written, and `credited` among them.
std::map<std::string, double> namedAtTheEnd(
    const qelKestrum& k, const std::vector<std::string>& credited) {
  const qelEstimationResult& r = k.estimationResult;
  const drivertest::Values end = drivertest::searchedEnd(k);
  std::map<std::string, double> named;
  for (const auto& n : drivertest::namedPoint(r.searchedRise.point, "")) {
    EXPECT_EQ(1u, end.count(n.first)) << r.searchedRise.point;
    if (end.count(n.first) == 1) {
      EXPECT_NEAR(end.at(n.first), n.second,
                  5e-6 * std::fabs(end.at(n.first)))
          << n.first;
    }
    named[n.first] = n.second;
  }
  for (const std::string& c : credited) {
    EXPECT_EQ(1u, named.count(c)) << c << " in " << r.searchedRise.point;
  }
  return named;
}

class CrossNestedAlpha : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  // The model (its text) estimated on the data under `algorithm`, the
  // figures from the BHHH matrix where `bhhh` is "1", into k, from a fresh
  // process state and an empty screen.
  void run(qelKestrum& k, const std::string& name, const std::string& model,
           const std::string& data, const char* bhhh, const char* algorithm) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(
        k, name, model, data,
        drivertest::withAlgorithm(
            std::string("[GEV]\ngevVarCovarFromBHHH = ") + bhhh + "\n",
            algorithm),
        err);
  }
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
// log-likelihood at PUBLIC 3.01404 and PUBLIC_SM 0.0211452 is 5.38158
// higher than at KES's point (the same closed form), the other optimisers'
// ends moving it by less than 5e-5. A run that stops at 0 says, under
// either matrix, that the point is no maximum: a search from it rises with
// the two moved, at least as far as that point and never above the only
// maximum, to a point inside their box; neither has a figure, and none
// holds the bound.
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
      qelKestrum k;
      run(k, "alphazero", model, data, bhhh, algorithm);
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
      EXPECT_EQ("PUBLIC and PUBLIC_SM", r.searchedRise.along);
      EXPECT_GE(r.searchedRise.rise, 5.38155 - 1e-4);
      EXPECT_LE(r.loglikelihood + r.searchedRise.rise, -2101.217813197 + 1e-6);
      // The point named, whole: the search's end, the two credited among
      // its coefficients.
      const std::map<std::string, double> named =
          namedAtTheEnd(k, {"PUBLIC", "PUBLIC_SM"});
      EXPECT_LE(0.5, named.at("PUBLIC"));
      EXPECT_GE(10.0, named.at("PUBLIC"));
      EXPECT_LT(0.0, named.at("PUBLIC_SM"));
      EXPECT_GE(1.0, named.at("PUBLIC_SM"));
      for (const char* name : {"PUBLIC", "PUBLIC_SM"}) {
        EXPECT_EQ(qelFALSE,
                  r.hasStandardError(drivertest::indexOf(name))) << name;
      }
      EXPECT_EQ(0, screen.count("Not a maximum along"));
      EXPECT_EQ(1, screen.count("A search from the point ("));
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

namespace {

// The header and the first `rows` rows of a data file's text.
std::string firstRows(const std::string& all, int rows) {
  size_t at = 0;
  for (int line = 0; line <= rows && at != std::string::npos; ++line) {
    at = all.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return all.substr(0, at);
}

// The utilities of examples/mnl.mod in a cross-nested logit of two nests,
// PUBLIC (Train, SM) and FAST (Train, Car), with the given times, mu and
// alphas of Train.
std::string twoNests(const std::string& times, const std::string& mu,
                     const std::string& alphas) {
  return "[ModelDescription]\n\"Two nests\"\n[Choice]\nCHOICE\n"
         "[Beta]\nASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\n"
         "ASC_CAR 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST 0 -10 10 0\n"
         "[Utilities]\n"
         "1 Train TRAIN_AV ASC_TRAIN * one + B_TIME * TT1 + B_COST * TRAIN_CO\n"
         "2 SM SM_AV ASC_SM * one + B_TIME * TT2 + B_COST * SM_CO\n"
         "3 Car CAR_AV ASC_CAR * one + B_TIME * TT3 + B_COST * CAR_CO\n"
         "[Expressions]\none = 1\n" + times + "[Mu]\n" + mu +
         "\n[CNLNests]\nPUBLIC 1.5 1 10 0\nFAST 1.5 1 10 0\n[CNLAlpha]\n" +
         alphas + "[Model]\n$CNL\n";
}

std::vector<const char*> boundedOptimisers() {
  return kestrumtest::sanitizedBuild
             ? std::vector<const char*>{"KES", "CFSQP"}
             : std::vector<const char*>{"KES", "CFSQP", "DONLP2", "SOLVOPT"};
}

}  // namespace

// The tied alphas' model on its first rows, PUBLIC ending on its upper
// bound 10 with the log-likelihood still rising beyond it (+0.0728 per unit
// on 350 rows, +0.0251 on 900 with PUBLIC's box [8, 10]). The three
// equalities leave one free alpha a (PUBLIC_Train = PUBLIC_Plane = a,
// FAST_Train = FAST_Plane = 1 - a), and the point is the maximum over the
// box: within the equalities nothing rises, though PUBLIC_Plane moved
// alone, off them, raises the values by 1.3. Every reading at the bound
// moves within the equalities: PUBLIC is held, no run says "not a
// maximum", and the figures are those of the model with PUBLIC held and
// the equalities kept, each alpha with a's. The independent fit (numpy and
// scipy: the likelihood with the equalities substituted, PUBLIC held, its
// Hessian by central differences, the BHHH matrix from the observations'
// scores): -222.3146033 on 350 rows, -612.7868436 on 900. The same with
// PUBLIC_Train = PUBLIC_Plane written as a nonlinear equality,
// (PUBLIC_Train - PUBLIC_Plane) (1 + PUBLIC_Train) = 0, which holds on the
// same set in the box: the held model's steps keep it (SOLVOPT, whose end
// lies 2.3e-5 below, reaches the held maximum).
TEST_F(CrossNestedAlpha, ABoundBesideTiedAlphasIsHeldWithinTheEqualities) {
  using drivertest::Figure;
  const std::string file = kestrumtest::dataFile("cnl/cnl-alpha-tie");
  const std::string all = kestrumtest::readFile(file + ".dat");
  const std::vector<Figure> hessian350 = {
      {"ASC_BUS", 0.192002}, {"B_TIME", 0.101670}, {"B_COST", 0.015164},
      {"FAST", 0.269733}, {"PUBLIC_Plane", 0.059591}, {"FAST_Train", 0.059591}};
  const std::vector<Figure> bhhh350 = {
      {"ASC_BUS", 0.205771}, {"B_TIME", 0.105637}, {"B_COST", 0.017401},
      {"FAST", 0.291828}, {"PUBLIC_Plane", 0.067803}, {"FAST_Train", 0.067803}};
  const struct {
    int rows;
    const char* box;
    bool nonLinear;
    double loglikelihood;
    std::vector<Figure> hessian;
    std::vector<Figure> bhhh;
  } cases[] = {
      {350, "PUBLIC 1.5 1 10 0", false, -222.3146033, hessian350, bhhh350},
      {350, "PUBLIC 1.5 1 10 0", true, -222.3146033, hessian350, bhhh350},
      {900, "PUBLIC 9 8 10 0", false, -612.7868436,
       {{"ASC_BUS", 0.122554}, {"B_TIME", 0.064166}, {"B_COST", 0.008838},
        {"FAST", 0.132106}, {"PUBLIC_Plane", 0.018662},
        {"FAST_Train", 0.018662}},
       {{"ASC_BUS", 0.122000}, {"B_TIME", 0.066860}, {"B_COST", 0.009635},
        {"FAST", 0.137638}, {"PUBLIC_Plane", 0.030403},
        {"FAST_Train", 0.030403}}}};
  const std::vector<const char*> optimisers =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"CFSQP"}
          : std::vector<const char*>{"CFSQP", "DONLP2", "SOLVOPT"};
  for (const auto& c : cases) {
    // The lighter input keeps the first case, where the rise off the
    // equalities showed.
    if (kestrumtest::sanitizedBuild && (c.rows > 350 || c.nonLinear)) continue;
    SCOPED_TRACE(c.rows);
    SCOPED_TRACE(c.nonLinear);
    std::string model = drivertest::edited(
        kestrumtest::readFile(file + ".mod"),
        "PUBLIC     1.5    1      10     0", c.box);
    if (c.nonLinear) {
      model = drivertest::edited(
          drivertest::edited(model, "PUBLIC_Train - PUBLIC_Plane = 0.0\n", ""),
          "[Model]",
          "[NonLinearEqualityConstraints]\n"
          "( PUBLIC_Train - PUBLIC_Plane ) * ( 1 + PUBLIC_Train )\n\n"
          "[Model]");
    }
    for (const char* bhhh : {"0", "1"}) {
      for (const char* algorithm : optimisers) {
        SCOPED_TRACE(algorithm);
        SCOPED_TRACE(bhhh);
        qelKestrum k;
        run(k, "alphatie", model, firstRows(all, c.rows), bhhh, algorithm);
        ASSERT_EQ(nullptr, err) << err->describe();
        const qelEstimationResult& r = k.estimationResult;
        EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-6);
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        EXPECT_EQ(0, screen.count("not a maximum"));
        EXPECT_EQ(0, screen.count("Not a maximum"));
        EXPECT_EQ(1, screen.count(
                         "PUBLIC ends on its upper bound 10 and is held at "
                         "its bound"));
        drivertest::expectFigures(k, *bhhh == '0' ? c.hessian : c.bhhh,
                                  "PUBLIC");
        for (const char* alpha : {"PUBLIC_Train", "FAST_Plane"}) {
          EXPECT_NEAR(drivertest::standardErrorOf(k, "PUBLIC_Plane"),
                      drivertest::standardErrorOf(k, alpha), 1e-9)
              << alpha;
        }
      }
    }
  }
}

// Train's alphas free in [0, 5], on the first rows of examples/mnl.dat:
// every optimiser ends with PUBLIC_Train on 0, where PUBLIC changes
// nothing, at PUBLIC's bound 1 = mu (where the gradient pushes the alpha
// against 0) or above it (where the alpha's term, alpha^PUBLIC, has no
// slope at 0), or, under SOLVOPT, with the alpha a hair above 0. With
// PUBLIC re-estimated the values near 0 stay within their rounding
// (alpha^10 at PUBLIC's bound 10), and farther in they tell.
// On 350 rows, -278.6933142, the point is no maximum: with the others
// held, the alpha moved into the box and PUBLIC across its box raise the
// log-likelihood (an independent evaluation of the closed form in numpy,
// at each optimiser's point: 0.000427466 at PUBLIC 3.25 and PUBLIC_Train
// 0.05 from KES's, 0.205690 at 7.41094 and 0.5 from CFSQP's, 0.591838 at
// 10 and 0.5 from DONLP2's), up to the maximum over the box, -278.0768557
// (scipy, bounded, several starts), PUBLIC on its bound 10. A search from
// the point rises, credited to the two, at least as far as those and never
// above that maximum, to a point inside their box; neither has a figure,
// and no run holds the alpha.
// On 200 rows, -164.4841647, the values fall into the box beside the
// bound with the others re-estimated (scipy from the point, PUBLIC started
// across its box: within 1e-11 up to PUBLIC_Train 0.01, 3.6e-7 lower at
// 0.1 and 0.098 lower at 0.3), but across the box they rise: CFSQP started
// with PUBLIC_Train at 5 ends at -164.026245, FAST on its bound 10. Every
// run's search rises from the point across the box, credited to the alpha
// alone, by at least 0.45, and no run holds it.
// Either way the other figures are those of the model with PUBLIC_Train
// fixed at 0, where scaling FAST_Train shifts Train's constant: not
// identified along ASC_TRAIN and FAST_Train, and ASC_CAR and B_TIME with
// the standard errors of that model (central differences of the
// independent log-likelihood, its Hessian and its scores' products).
TEST_F(CrossNestedAlpha, AnAlphaAtZeroIsReadWithItsUnseenNestAcrossItsBox) {
  const std::string model = twoNests(
      "TT1 = TRAIN_TT\nTT2 = SM_TT\nTT3 = CAR_TT\n", "1 0.001 1 1",
      "Train PUBLIC 0.6 0 5 0\nTrain FAST 0.4 0 5 0\n"
      "SM PUBLIC 1 0 1 1\nCar FAST 1 0 1 1\n");
  const std::string all = drivertest::example("mnl.dat");
  const struct {
    int rows;
    double loglikelihood;
    bool held;
    std::vector<drivertest::Figure> hessian;
    std::vector<drivertest::Figure> bhhh;
    std::vector<std::pair<const char*, double>> rises;
  } cases[] = {
      {350, -278.6933142, false,
       {{"ASC_CAR", 0.171326}, {"B_TIME", 0.00203681}},
       {{"ASC_CAR", 0.173727}, {"B_TIME", 0.00201651}},
       {{"KES", 0.000427466}, {"CFSQP", 0.205690}, {"DONLP2", 0.591838}}},
      {200, -164.4841647, false,
       {{"ASC_CAR", 0.215351}, {"B_TIME", 0.00261600}},
       {{"ASC_CAR", 0.217884}, {"B_TIME", 0.00243173}},
       {{"KES", 0.45}, {"CFSQP", 0.45}, {"DONLP2", 0.45},
        {"SOLVOPT", 0.45}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string data = firstRows(all, c.rows);
    for (const char* bhhh : {"0", "1"}) {
      for (const char* algorithm : boundedOptimisers()) {
        SCOPED_TRACE(algorithm);
        SCOPED_TRACE(bhhh);
        qelKestrum k;
        run(k, "alphaunseen", model, data, bhhh, algorithm);
        ASSERT_EQ(nullptr, err) << err->describe();
        const qelEstimationResult& r = k.estimationResult;
        if (!c.held && std::fabs(r.loglikelihood + 278.0768557) < 1e-6) {
          EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
          continue;
        }
        EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-6);
        EXPECT_EQ(!c.held, r.isNotMaximum) << r.reportedDiagnostic();
        EXPECT_EQ(c.held ? 1 : 0, screen.count("held at its bound"));
        EXPECT_EQ(0, screen.count("Not a maximum along"));
        EXPECT_EQ(1, screen.count("A search from the point ("));
        // SOLVOPT's end a hair above 0 (6e-7 on 350 rows) is taken onto
        // it, where the scores see Train's other alpha as a shift of its
        // constant; one within their rounding of it (DONLP2's 3e-22)
        // stands.
        EXPECT_GE(1e-15, drivertest::estimateOf("PUBLIC_Train"));
        EXPECT_EQ(0, screen.count("nonetheless"));
        // The invariance that Train's other alpha makes a shift of its
        // constant is said with its normalisation at the maximum; beside
        // the search's rise, no word of a maximum: its members are named
        // among those that the point does not determine.
        if (c.held) {
          EXPECT_LE(1, screen.count("For example, fix FAST_Train."));
        } else {
          EXPECT_EQ(0, screen.count("For example, fix"));
          EXPECT_EQ(1, screen.count("the point does not determine"));
        }
        EXPECT_EQ(qelFALSE, r.hasStandardError(drivertest::indexOf("PUBLIC")));
        if (!c.held) {
          EXPECT_EQ(qelFALSE,
                    r.hasStandardError(drivertest::indexOf("PUBLIC_Train")));
        }
        drivertest::expectFigures(k, *bhhh == '0' ? c.hessian : c.bhhh,
                                  c.held ? "PUBLIC_Train" : nullptr);
        if (!c.held) {
          // The search's rise: at least the one read from the point
          // independently, never above the maximum over the box, to a
          // point inside the two's box.
          const bool across = c.rows == 200;
          EXPECT_EQ(across ? "PUBLIC_Train" : "PUBLIC and PUBLIC_Train",
                    r.searchedRise.along);
          for (const auto& rise : c.rises) {
            if (std::string(rise.first) == algorithm) {
              EXPECT_GE(r.searchedRise.rise, rise.second - 1e-5);
            }
          }
          EXPECT_GT(r.searchedRise.rise, 1e-4);
          if (across) {
            EXPECT_LE(r.loglikelihood + r.searchedRise.rise,
                      -164.026245 + 1e-5);
            const auto named = namedAtTheEnd(k, {"PUBLIC_Train"});
            EXPECT_LT(4.0, named.at("PUBLIC_Train"));
            EXPECT_GE(5.0, named.at("PUBLIC_Train"));
          } else {
            EXPECT_LE(r.loglikelihood + r.searchedRise.rise,
                      -278.0768557 + 1e-6);
            const auto named = namedAtTheEnd(k, {"PUBLIC", "PUBLIC_Train"});
            EXPECT_LE(1.0, named.at("PUBLIC"));
            EXPECT_GE(10.0, named.at("PUBLIC"));
            EXPECT_LT(0.0, named.at("PUBLIC_Train"));
            EXPECT_GE(5.0, named.at("PUBLIC_Train"));
          }
        }
        drivertest::expectAWordForEveryWithheldFigure(k, screen);
      }
    }
  }
}

// Mu free: the log-likelihood stays the same along the scale of mu, the
// nests' coefficients and the utilities' coefficients together (the
// independent closed form gives it at the optimisers' points and at their
// scalings by 1.3, 1.5, 2 and 3), which takes a nest's coefficient from
// its bound 1 into the box: with every time shifted by 10000 minutes on
// the first 900 rows of examples/mnl.dat, -743.7375539, where CFSQP and
// DONLP2 stop with PUBLIC on 1; with ASC_TRAIN in [-1e6, 1e6] on
// examples/crossnested.dat, -2101.2386544, where CFSQP and DONLP2 stop
// with FAST on 1. KES and SOLVOPT stop elsewhere along it. Every run says
// the invariance, and none holds the bound. The sanitizer build reads the
// first rows of examples/mnl.dat alone, where CFSQP stops on the bound as
// on the whole of examples/crossnested.dat (whose first 1500 rows leave
// FAST at 1.76).
TEST_F(CrossNestedAlpha, ABoundThatAnInvarianceMeetsHoldsNothing) {
  const struct {
    const char* times;
    const char* data;
    int rows;
    bool wideConstant;
    double loglikelihood;
  } cases[] = {{"TT1 = ( TRAIN_TT + 10000 )\nTT2 = ( SM_TT + 10000 )\n"
                "TT3 = ( CAR_TT + 10000 )\n",
                "mnl.dat", 900, false, -743.7375539},
               {"TT1 = TRAIN_TT\nTT2 = SM_TT\nTT3 = CAR_TT\n",
                "crossnested.dat", 0, true, -2101.2386544}};
  for (const auto& c : cases) {
    if (kestrumtest::sanitizedBuild && c.rows == 0) continue;
    SCOPED_TRACE(c.data);
    std::string model = twoNests(
        c.times, "1 0.001 10 0",
        "Train PUBLIC 1 0 1 1\nSM PUBLIC 0.5 0 1 1\nSM FAST 0.5 0 1 1\n"
        "Car FAST 1 0 1 1\n");
    if (c.wideConstant) {
      model = drivertest::edited(model, "ASC_TRAIN 0 -10 10 0",
                                 "ASC_TRAIN 0 -1000000 1000000 0");
    }
    const std::string all = drivertest::example(c.data);
    const std::string data = c.rows > 0 ? firstRows(all, c.rows) : all;
    for (const char* bhhh : {"0", "1"}) {
      for (const char* algorithm : boundedOptimisers()) {
        SCOPED_TRACE(algorithm);
        SCOPED_TRACE(bhhh);
        qelKestrum k;
        run(k, "mushift", model, data, bhhh, algorithm);
        ASSERT_EQ(nullptr, err) << err->describe();
        const qelEstimationResult& r = k.estimationResult;
        EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-6);
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        EXPECT_EQ(0, screen.count("held at its bound"));
        EXPECT_LE(1, screen.count("For example, fix Mu."));
      }
    }
  }
}
