// The run driver's judgement of a final point against its constraints, in
// the estimates' standard errors, and against its starting point.

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelCfsqp.h"
#include "qelFinalBelowStart.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"

using drivertest::DriverTest;

namespace {

class ConstraintMissRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Loads and estimates the model `name` from the texts given.
  void run(qelKestrum& k, const std::string& name, const std::string& mod,
           const std::string& dat, const std::string& algo,
           const std::string& settings = "") {
    writeAndLoad(k, name, mod, dat,
                 "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"" + algo +
                     "\"\n" + settings);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(NULL, err);
  }
};

// The logit of examples/logit.mod with TIME multiplied by `units` and the
// value of time tied to 0.1 per unit of cost in units of 1: B_TIME =
// 0.1 / units * B_COST, as a linear or as a nonlinear equality, from the
// start that examples/logit.mod's TIME * 1000 gives B_TIME = 0.005.
std::string valueOfTime(double units, bool linear) {
  std::ostringstream k, start, mod;
  k << 0.1 / units;
  start << 5.0 / units;
  mod << "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\n"
         "ASC_BUS 0 -10 10 0\nASC_TRAIN 0 -10 10 0\nB_TIME "
      << start.str()
      << " -1.0e9 1.0e9 0\nB_COST -5 -10 10 0\n\n[Utilities]\n"
         "1 Car one ASC_CAR * one + B_TIME * T1 + B_COST * COST_1\n"
         "2 Bus one ASC_BUS * one + B_TIME * T2 + B_COST * COST_2\n"
         "3 Train one ASC_TRAIN * one + B_TIME * T3 + B_COST * COST_3\n\n"
         "[Expressions]\none = 1\n";
  for (int i = 1; i <= 3; ++i) {
    mod << "T" << i << " = TIME_" << i << " * " << units << "\n";
  }
  mod << (linear ? "\n[LinearConstraints]\nB_TIME - " + k.str() +
                       " * B_COST = 0\n"
                 : "\n[NonLinearEqualityConstraints]\nB_TIME - " + k.str() +
                       " * B_COST\n")
      << "\n[Model]\n$MNL\n";
  return mod.str();
}

// Every constrained optimiser meets the value-of-time equality, linear or
// not, in every unit of TIME: the run reaches the constrained maximum of
// every unit, -2601.6005 (CFSQP, DONLP2 and an independent fit). SolvOpt
// used to stop at -2601.5700 with TIME * 1000, where its tolerance of about
// 1e-8 on the constraint's value left 4e-3 standard errors and bought 0.03
// of log-likelihood; in the optimisers' scaled units it meets it as in
// units of 1.
TEST_F(ConstraintMissRuns, AConstraintIsMetInEveryUnit) {
  const double maximum = -2601.6005;
  const std::string data = drivertest::example("logit.dat");
  for (const char* algo : {"SOLVOPT", "DONLP2", "CFSQP"}) {
    if (std::string(algo) == "CFSQP" && !qelCfsqp::isAvailable()) continue;
    for (const double units : {1000.0, 1.0, 1e-3}) {
      for (const bool linear : {false, true}) {
        SCOPED_TRACE(testing::Message() << algo << ", TIME * " << units
                                        << (linear ? ", linear" : ""));
        qelKestrum::resetProcessState();
        screen.lines.clear();
        const std::string name = "vot" + std::to_string(int(1e3 * units)) +
                                 algo + (linear ? "L" : "N");
        qelKestrum k;
        run(k, name, valueOfTime(units, linear), data, algo);
        if (HasFatalFailure()) return;
        ASSERT_EQ(nullptr, err) << err->describe();
        EXPECT_NEAR(maximum, k.estimationResult.loglikelihood, 1e-4);
        EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
      }
    }
  }
}

// SolvOpt held to 20 iterations stops off the equality: in units of 1 by
// 0.0076 standard errors across it, which buy about 0.11 of log-likelihood,
// with TIME * 1000 by 0.83 of them. Either way the point is not the
// constrained maximum, but a stopped run gave no end to judge: linear or
// nonlinear, the equality is met at the point that the reports give (the
// nonlinear one by Newton steps), said not to be a maximum, with the
// iteration limit to raise.
TEST_F(ConstraintMissRuns, AStoppedEndOffAnEqualityIsTakenOntoIt) {
  const std::string data = drivertest::example("logit.dat");
  for (const double units : {1.0, 1000.0}) {
    for (const bool linear : {false, true}) {
      SCOPED_TRACE(testing::Message() << "TIME * " << units
                                      << (linear ? ", linear" : ""));
      qelKestrum::resetProcessState();
      screen.lines.clear();
      const std::string name = "short" + std::to_string(int(units)) +
                               (linear ? "L" : "N");
      qelKestrum k;
      run(k, name, valueOfTime(units, linear), data, "SOLVOPT",
          "[solvopt]\nsolvoptMaxIter = 20\n");
      if (HasFatalFailure()) return;
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
      // The equality's number as the model file gives it, in single
      // precision.
      const double ratio = static_cast<float>(0.1 / units);
      const double time = drivertest::estimateOf("B_TIME");
      const double cost = drivertest::estimateOf("B_COST");
      EXPECT_NEAR(time, ratio * cost, 1e-12 * std::fabs(time));
      EXPECT_NE(std::string::npos,
                kestrumtest::readFile(name + ".rep")
                    .find("Iterations limit exceeded. The point is not a "
                          "maximum: its gradient is "));
      EXPECT_EQ(1, screen.count("raise solvoptMaxIter (now 20)"));
      EXPECT_EQ(1, screen.count("the reports give the nearest point that "
                                "meets the constraints"));
      EXPECT_EQ(0, screen.count("no report is written"));
    }
  }
}

// A drop is rounding up to half a unit of the reports' last decimal, and
// never below the rounding of the two sums (1e-12 of the initial
// log-likelihood, 1e-12 within 1 of 0).
TEST(FinalBelowStart, ADropBeyondTheRoundingOfTheReportsAndOfTheSums) {
  const double ll = -1607.8068553776;
  const struct {
    double initial;
    double final;
    long decimals;
    bool below;
  } cases[] = {
      {ll, -1607.9776815811, 3, true},
      {ll, ll, 3, false},
      {ll, -1607.8068553770, 3, false},  // above
      // SolvOpt's end from a maximum, within its own tolerances.
      {ll, ll - 1.3e-7, 3, false},
      {ll, ll - 1.3e-7, 6, false},
      {ll, ll - 6e-7, 6, true},
      {ll, ll - 4.9e-4, 3, false},
      {ll, ll - 5.1e-4, 3, true},
      // No decimal: half a unit is 0.5.
      {ll, ll - 0.4, 0, false},
      {ll, ll - 0.6, -2, true},
      // Many decimals: the rounding of the sums, 1.6e-9 here.
      {ll, ll - 1e-9, 15, false},
      {ll, ll - 1e-8, 15, true},
      {-0.5, -0.5 - 5e-13, 17, false},
      {-0.5, -0.5 - 2e-12, 17, true},
      {-1607.8, NAN, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.initial
                                    << " " << c.final << " " << c.decimals);
    const qelFinalBelowStart below(c.initial, c.final, c.decimals);
    EXPECT_EQ(c.below, below.isBelow());
    if (c.below) {
      EXPECT_DOUBLE_EQ(c.initial - c.final, below.drop());
    }
  }
}

// The text of a drop writes the two log-likelihoods with the reports'
// decimals where these set them apart, and with one more where a drop just
// beyond half a unit of the last decimal leaves both alike.
TEST(FinalBelowStart, TheTextWritesTheTwoLogLikelihoodsApart) {
  const struct {
    double initial;
    double final;
    long decimals;
    const char* text;
  } cases[] = {
      {-4515.817284, -6424.198647, 6,
       "It ended at a log-likelihood of -6424.198647, 1908.381363 below that "
       "of its starting point, -4515.817284"},
      // 7e-7 below: both are -1648.732061 in 6 decimals.
      {-1648.7320607, -1648.7320614, 6,
       "It ended at a log-likelihood of -1648.7320614, 0.0000007 below that "
       "of its starting point, -1648.7320607"},
      // 6e-4 below: both are -414.053 in 3 decimals.
      {-414.0526, -414.0532, 3,
       "It ended at a log-likelihood of -414.0532, 0.0006 below that of its "
       "starting point, -414.0526"},
      {-414.0526, -414.0536, 3,
       "It ended at a log-likelihood of -414.054, 0.001 below that of its "
       "starting point, -414.053"},
      // No decimal (or fewer than none): both are -100.
      {-99.6, -100.4, -2,
       "It ended at a log-likelihood of -100.4, 0.8 below that of its "
       "starting point, -99.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const qelFinalBelowStart below(c.initial, c.final, c.decimals);
    ASSERT_TRUE(below.isBelow());
    EXPECT_EQ(c.text, below.endedBelowText());
  }
}


// A panel mixed logit on 80 travellers with 100 Halton draws, started from
// the estimates that CFSQP reached (-414.0529975, written as a .res writes
// them): SolvOpt ends at -414.1494286, where the spread of B_TIME has
// changed sign. The reports give the start, the best point that the run
// met, measured as any final point: its standard errors are those of the
// point where DONLP2, from the same start, ends where it began, and the
// diagnostic of every report and a warning give both log-likelihoods.
TEST_F(ConstraintMissRuns, AFinalPointBelowTheStartReportsTheStart) {
  const std::string data =
      kestrumtest::readFile(kestrumtest::dataFile("rerun/panelmixed.dat"));
  const struct {
    const char* name;
    double value;
  } start[] = {{"ASC_2", 0.29701823},   {"ASC_3", -0.30761123},
               {"B_COST", -0.21673857}, {"B_COST_S", 0.12926444},
               {"B_TIME", -0.04929977}, {"B_TIME_S", 0.014721643}};
  std::ostringstream model;
  model << "[Choice]\nCHOICE\n\n[PanelData]\nPERSON\nB_TIME_B_TIME_S\n"
           "B_COST_B_COST_S\n\n[Beta]\nASC_1 0 -10 10 1\n";
  model.precision(9);
  for (const auto& b : start) {
    model << b.name << " " << b.value << " -10 10 0\n";
  }
  model << "\n[Utilities]\n"
           "1 Alt1 one ASC_1 * one + B_TIME [ B_TIME_S ] * TIME_1 + "
           "B_COST [ B_COST_S ] * COST_1\n"
           "2 Alt2 one ASC_2 * one + B_TIME [ B_TIME_S ] * TIME_2 + "
           "B_COST [ B_COST_S ] * COST_2\n"
           "3 Alt3 one ASC_3 * one + B_TIME [ B_TIME_S ] * TIME_3 + "
           "B_COST [ B_COST_S ] * COST_3\n\n"
           "[Expressions]\none = 1\n\n[Draws]\n100\n\n[Model]\n$MNL\n";
  const std::string halton = "gevRandomDistrib = \"HALTON\"\n";
  std::vector<double> kept;
  {
    qelKestrum k;
    run(k, "kept", model.str(), data, "DONLP2", halton);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_NEAR(-414.0529975, k.estimationResult.loglikelihood, 1e-6);
    EXPECT_EQ("Convergence reached", k.estimationResult.diagnostic);
    EXPECT_EQ(0, screen.count("the best point that the run met"));
    for (const auto& b : start) kept.push_back(drivertest::standardErrorOf(k, b.name));
  }
  qelKestrum::resetProcessState();
  screen.lines.clear();
  qelKestrum k;
  run(k, "below", model.str(), data, "SOLVOPT", halton);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(-414.0529975, r.initLoglikelihood, 1e-6);
  EXPECT_EQ(r.initLoglikelihood, r.loglikelihood);
  EXPECT_FALSE(r.isNotMaximum);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(start[i].name);
    EXPECT_NEAR(start[i].value, drivertest::estimateOf(start[i].name),
                1e-7 * std::fabs(start[i].value));
    EXPECT_NEAR(kept[i], drivertest::standardErrorOf(k, start[i].name), 1e-3 * kept[i]);
  }
  const std::string words =
      "SolvOpt: Normal termination. It ended at a log-likelihood of "
      "-414.149, 0.096 below that of its starting point, -414.053: the "
      "reports give the starting point, the best point it met";
  EXPECT_EQ(words, r.reportedDiagnostic());
  for (const char* ext : {".rep", ".html", ".tex"}) {
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(std::string("below") + ext).find(words))
        << ext;
  }
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("below.res").find("B_TIME_S\t0.014721643"));
  EXPECT_EQ(1, screen.count("SolvOpt ended at a log-likelihood of "
                            "-414.149428568, below that of its starting "
                            "point (-414.052997499) by 0.0964311: the "
                            "reports give the starting point, whose values "
                            "are those of the model file below.mod, the "
                            "best point that the run met"));
}

// examples/logit with ASC_TRAIN - 0.5 ASC_BUS = 0.6, started from its
// constrained maximum as the .res of a CFSQP run writes it: SolvOpt ends
// 1.4e-7 below its start, well within its tolerances. In the reports' 3
// decimals that is rounding: the reports give SolvOpt's point, and nothing
// is said. With 12 decimals they give the start, whose multipliers are
// found there, and whose standard errors under the constraint are those of
// SolvOpt's point.
TEST_F(ConstraintMissRuns, ADropWithinTheReportsRoundingIsNone) {
  std::string model = drivertest::example("logit.mod");
  const char* const starts[][2] = {
      {"ASC_BUS       0 ", "ASC_BUS       -0.5357182 "},
      {"ASC_TRAIN     0 ", "ASC_TRAIN     0.33214092 "},
      {"B_TIME        0 ", "B_TIME        -0.039693978 "},
      {"B_COST        0 ", "B_COST        -0.5959825 "}};
  for (const auto& s : starts) model = drivertest::edited(model, s[0], s[1]);
  model += "\n[LinearConstraints]\nASC_TRAIN - 0.5 * ASC_BUS = 0.6\n";
  const std::string data = drivertest::example("logit.dat");
  const char* const names[] = {"ASC_BUS", "ASC_TRAIN", "B_TIME", "B_COST"};
  std::vector<double> rounded;
  for (const long decimals : {3L, 12L}) {
    SCOPED_TRACE(decimals);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    const std::string name = "vot" + std::to_string(decimals);
    run(k, name, model, data, "SOLVOPT",
        "gevDecimalDigitsStats = " + std::to_string(decimals) + "\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum);
    const double drop = r.initLoglikelihood - r.loglikelihood;
    if (decimals == 3) {
      EXPECT_GT(drop, 1e-8);
      EXPECT_LT(drop, 5e-4);
      EXPECT_EQ("SolvOpt: Normal termination.", r.reportedDiagnostic());
      EXPECT_EQ(0, screen.count("the best point that the run met"));
      for (const char* n : names) rounded.push_back(drivertest::standardErrorOf(k, n));
      continue;
    }
    EXPECT_EQ(0.0, drop);
    EXPECT_NE(std::string::npos,
              r.reportedDiagnostic().find(
                  "below that of its starting point, -2571.157306"))
        << r.reportedDiagnostic();
    EXPECT_EQ(1, screen.count("the best point that the run met"));
    for (std::size_t i = 0; i < rounded.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_NEAR(rounded[i], drivertest::standardErrorOf(k, names[i]), 1e-3 * rounded[i]);
    }
    EXPECT_NEAR(0.6, drivertest::estimateOf("ASC_TRAIN") - 0.5 * drivertest::estimateOf("ASC_BUS"),
                1e-7);
  }
}

// A start that misses a constraint pays for meeting it: the logit of one
// constant from its unconstrained maximum, ln(30 / 70), under ASC = 0.5,
// ends 21.3 below its start, as the constraint costs: the reports give
// the final point, and no word says that the start was better. (A
// constraint written with coefficients of 1e-30, whose values the start's
// check of the values misses, is measured so too: see
// AFinalPointThatViolatesAConstraintIsNoSuccess, under CFSQP.)
TEST_F(ConstraintMissRuns, AStartThatMissesAConstraintIsNoBetterPoint) {
  std::ostringstream data, model;
  data << "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) data << (i < 30 ? 1 : 2) << " 1\n";
  model.precision(17);
  model << "[Choice]\nCHOICE\n\n[Beta]\nASC " << std::log(30.0 / 70.0)
        << " -10 10 0\n\n[Utilities]\n1 A ONE ASC * ONE\n2 B ONE $NONE\n\n"
           "[LinearConstraints]\nASC = 0.5\n\n[Model]\n$MNL\n";
  qelKestrum k;
  run(k, "paid", model.str(), data.str(), "DONLP2");
  ASSERT_EQ(nullptr, err) << err->describe();
  // 30 ln(p) + 70 ln(1 - p), p = 1 / (1 + e^-a), at a = ln(3/7) and 0.5.
  auto ll = [](double a) {
    const double p = 1.0 / (1.0 + std::exp(-a));
    return 30.0 * std::log(p) + 70.0 * std::log(1.0 - p);
  };
  EXPECT_NEAR(ll(std::log(30.0 / 70.0)), k.estimationResult.initLoglikelihood,
              1e-6);
  EXPECT_NEAR(ll(0.5), k.estimationResult.loglikelihood, 1e-6);
  EXPECT_EQ(std::string::npos,
            k.estimationResult.diagnostic.find("best point"));
  EXPECT_EQ(0, screen.count("the best point that the run met"));
}

}  // namespace

// examples/logit.mod with B_TIME / B_COST - 0.1 as a nonlinear equality
// and ASC_TRAIN <= 0.2, rerun under SolvOpt from its own .res: the .res's
// numbers, read in single precision, miss the ratio by their rounding,
// and the run starts from the nearest values that meet it. Where SolvOpt
// ends below that start, the warning says that the reports give it as it
// is: the nearest values to the model file's that meet its equality, not
// the model file's own.
TEST_F(ConstraintMissRuns, ARerunStartedOnItsEqualityNamesItsStartSo) {
  std::string model = drivertest::edited(
      drivertest::example("logit.mod"), "ASC_TRAIN     0       -10     10",
      "ASC_TRAIN     0       -10     0.2");
  model = drivertest::edited(model, "B_TIME        0 ", "B_TIME        -0.05 ");
  model = drivertest::edited(model, "B_COST        0 ", "B_COST        -0.5 ");
  model = drivertest::edited(
      model, "[Model]",
      "[NonLinearEqualityConstraints]\nB_TIME / B_COST - 0.1\n\n[Model]");
  const std::string data = drivertest::example("logit.dat");
  const std::string digits =
      "gevSignificantDigitsParameters = 12\ngevDecimalDigitsStats = 10\n";
  {
    qelKestrum k;
    run(k, "ratio", model, data, "SOLVOPT", digits);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
  const std::string res = kestrumtest::readFile("ratio.res");
  ASSERT_FALSE(res.empty());
  qelKestrum::resetProcessState();
  screen.lines.clear();
  qelKestrum k;
  run(k, "rerun", res, data, "SOLVOPT", digits);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(1, screen.count("the run starts from the nearest values that "
                            "meet it"));
  EXPECT_EQ(1, screen.count("whose values are the nearest to those of the "
                            "model file rerun.mod that meet its equalities, "
                            "the best point that the run met"));
  EXPECT_EQ(0, screen.count("whose values are those of the model file"));
}
