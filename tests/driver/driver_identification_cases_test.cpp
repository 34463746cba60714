// Coefficients that the data do not determine, in whole estimations under
// every optimiser: the verdict and its reason do not depend on where the
// run started or which optimiser stopped where.

#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

std::vector<const char*> everyOptimiser() {
  return kestrumtest::sanitizedBuild
             ? std::vector<const char*>{"KES", "CFSQP"}
             : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2",
                                        "SOLVOPT"};
}

// The line of the report that starts with the name and a blank.
std::string reportRow(const std::string& file, const std::string& name) {
  const std::string text = kestrumtest::readFile(file);
  const std::string::size_type at = text.find("\n" + name + " ");
  if (at == std::string::npos) return std::string();
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

class IdentificationCases : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Estimates the model and checks that `name` alone is not identified,
  // for the reason given, with no figure in the report.
  void expectNotIdentified(const std::string& model, const std::string& data,
                           const std::string& par, const std::string& name,
                           const std::string& reason) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "case", model, data, par, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    qelBoolean found = qelFALSE;
    const unsigned long i = qelModelSpec::the()->getIndexFromName(name, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::vector<unsigned long>{i}, k.estimationResult.notIdentified);
    EXPECT_TRUE(k.estimationResult.notMaximumAlong.empty());
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
    const int said = drivertest::firstLine(screen, "Not identified: " + name + ".");
    ASSERT_NE(-1, said);
    EXPECT_NE(std::string::npos, screen.lines[said].find(reason))
        << screen.lines[said];
    EXPECT_NE(std::string::npos,
              reportRow("case.rep", name).find("var-covar unavailable"));
  }
};

const char* const doesNotChange = "The log-likelihood does not change with it";
const char* const keepsRising = "The log-likelihood keeps rising along it";

}  // namespace

// examples/crossnested.mod with a nest CARN that holds the car alone
// (alpha 0.5 in CARN and in FAST), whose coefficient the log-likelihood
// does not see. Started at 5, KES read the rounding of its gradient,
// which hardly moves over the step, as a curvature: "CARN 5.00 2.50e+04
// ... robust 9.12", no word. Not identified from the starts 1.2, 5 and 9
// under every optimiser, and from a rerun of the run's own .res.
TEST_F(IdentificationCases, NestOfOneAlternativeFromAnyStart) {
  const std::string data = drivertest::example("crossnested.dat");
  // Under the sanitizers, the start of the report and its rerun.
  const std::vector<const char*> starts =
      kestrumtest::sanitizedBuild ? std::vector<const char*>{"5"}
                                  : std::vector<const char*>{"1.2", "5", "9"};
  for (const char* start : starts) {
    std::string model = drivertest::example("crossnested.mod");
    model = drivertest::edited(model, "FAST       1.5    1      10     0\n",
                               "FAST       1.5    1      10     0\nCARN       " +
                                   std::string(start) + "    1      10     0\n");
    model = drivertest::edited(model, "Car             FAST     1      0      1      1\n",
                               "Car             FAST     0.5    0      1      1\n"
                               "Car             CARN     0.5    0      1      1\n");
    for (const char* algorithm : everyOptimiser()) {
      SCOPED_TRACE(testing::Message() << "CARN from " << start << ", " << algorithm);
      const std::string par = drivertest::withAlgorithm(
          drivertest::example("crossnested.par"), algorithm);
      expectNotIdentified(model, data, par, "CARN", doesNotChange);
      if (HasFatalFailure()) return;
      if (std::string(start) != "5") continue;
      const std::string rerun = kestrumtest::readFile("case.res");
      SCOPED_TRACE("rerun of its .res");
      expectNotIdentified(rerun, data, par, "CARN", doesNotChange);
    }
  }
}

// A dummy that predicts the choice of the train perfectly, in a binary
// probit and a nested logit: every optimiser stops somewhere along it (at
// 18 to 137), where the probabilities it moves may round to exactly 0 and
// 1, so that its scores, gradient and curvature read 0. The log-likelihood
// kept rising along it: that is the reason given, never "does not change
// with it".
TEST_F(IdentificationCases, PerfectPredictorKeepsRisingUnderEveryOptimiser) {
  const auto separated = [](std::string model) {
    model = drivertest::edited(model, "B_COST        0       -10     10      0\n",
                               "B_COST        0       -10     10      0\n"
                               "B_SEP 0 -1000 1000 0\n");
    model = drivertest::edited(model, "B_COST * TRAIN_CO\n",
                               "B_COST * TRAIN_CO + B_SEP * SEP\n");
    return drivertest::edited(model, "one = 1\n",
                              "one = 1\nSEP = ( CHOICE == 1 ) * ( ( ID % 5 ) == 0 )\n");
  };
  const struct {
    const char* name;
    std::string model;
    const char* data;
    const char* par;
  } cases[] = {
      {"probit", separated(kestrumtest::readFile(kestrumtest::dataFile("guide/probit.mod"))),
       "mnl.dat", "mnl.par"},
      {"nested", separated(drivertest::example("nested.mod")), "nested.dat",
       "nested.par"},
  };
  for (const auto& c : cases) {
    for (const char* algorithm : everyOptimiser()) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << algorithm);
      expectNotIdentified(
          c.model, drivertest::example(c.data),
          drivertest::withAlgorithm(drivertest::example(c.par), algorithm),
          "B_SEP", keepsRising);
      if (HasFatalFailure()) return;
    }
  }
}
