// The run driver's judgement of a final point against its constraints, in
// the estimates' standard errors.

#include <sstream>
#include <string>

#include "driver_testHelpers.h"
#include "qelCfsqp.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

class ConstraintMissRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Loads and estimates the model `name` from the texts given.
  void run(qelKestrum& k, const std::string& name, const std::string& mod,
           const std::string& dat, const std::string& algo,
           const std::string& settings = "") {
    kestrumtest::writeFile(name + ".mod", mod);
    kestrumtest::writeFile(name + ".dat", dat);
    kestrumtest::writeFile(name + ".par", "[GEV]\ngevScreenPrintLevel = 1\n"
                                          "gevAlgo = \"" + algo + "\"\n" +
                                              settings);
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile(name + ".dat");
    k.loadModelAndSample(err);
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

// SolvOpt meets a constraint to about 1e-8 of its value. With TIME in
// units of 1 or 1e-3, that is 4e-6 standard errors or less, and buys 3e-5
// of log-likelihood at most; with TIME * 1000, 4e-3 standard errors, 0.03
// of log-likelihood: the point is refused, whether the equality is linear
// or not, and no report is written. CFSQP and DONLP2 meet it in every
// unit. Where the point is met, the run reaches the constrained maximum
// of every unit, -2601.6005 (CFSQP, DONLP2 and an independent fit).
TEST_F(ConstraintMissRuns, AConstraintIsMetAsTheStandardErrorsMeasureIt) {
  const double maximum = -2601.6005;
  const std::string data = drivertest::example("logit.dat");
  for (const char* algo : {"SOLVOPT", "DONLP2", "CFSQP"}) {
    if (std::string(algo) == "CFSQP" && !qelCfsqp::isAvailable()) continue;
    for (const double units : {1000.0, 1.0, 1e-3}) {
      for (const bool linear : {false, true}) {
        SCOPED_TRACE(testing::Message() << algo << ", TIME * " << units
                                        << (linear ? ", linear" : ""));
        const bool met = !(std::string(algo) == "SOLVOPT" && units == 1000.0);
        qelKestrum::resetProcessState();
        screen.lines.clear();
        const std::string name = "vot" + std::to_string(int(1e3 * units)) +
                                 algo + (linear ? "L" : "N");
        qelKestrum k;
        run(k, name, valueOfTime(units, linear), data, algo);
        if (HasFatalFailure()) return;
        if (met) {
          ASSERT_EQ(nullptr, err) << err->describe();
          EXPECT_NEAR(maximum, k.estimationResult.loglikelihood, 1e-4);
          EXPECT_TRUE(kestrumtest::fileExists(name + ".rep"));
          continue;
        }
        ASSERT_NE(nullptr, err);
        const std::string text = err->describe();
        EXPECT_NE(std::string::npos, text.find("at a point that does not meet "
                                               "the "))
            << text;
        EXPECT_NE(std::string::npos,
                  text.find(linear ? "constraint -0.0001*B_COST + 1*B_TIME = 0"
                                   : "nonlinear equality constraint"))
            << text;
        EXPECT_NE(std::string::npos,
                  text.find(" standard errors of the estimates, across which "
                            "the log-likelihood changes by 7.3"))
            << text;
        EXPECT_NE(std::string::npos,
                  text.find("which buys about 0.03")) << text;
        EXPECT_NE(std::string::npos,
                  text.find("choose another optimiser (gevAlgo = \"CFSQP\" or "
                            "\"DONLP2\")"))
            << text;
        EXPECT_EQ(linear, text.find("multiply the constraint by about") !=
                              std::string::npos)
            << text;
        EXPECT_FALSE(kestrumtest::fileExists(name + ".rep"));
        delete err;
        err = NULL;
      }
    }
  }
}

}  // namespace
