// The scale of a nonlinear equality at the start of a run: a constraint
// with neither gradient nor value there is warned about and estimated as
// written; one whose gradient vanishes but whose value does not is scaled
// silently.

#include <string>

#include "driver_testHelpers.h"
#include "qelFileNames.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

class ConstraintScaleRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Loads examples/logit.mod with the nonlinear equality under the name.
  void load(qelKestrum& k, const std::string& name,
            const std::string& constraint, const std::string& algo) {
    kestrumtest::writeFile(
        name + ".mod", drivertest::example("logit.mod") +
                           "\n[NonLinearEqualityConstraints]\n" + constraint +
                           "\n");
    kestrumtest::writeFile(name + ".par", "[GEV]\ngevScreenPrintLevel = 1\n"
                                          "gevAlgo = \"" + algo + "\"\n");
    kestrumtest::writeFile("logit.dat", drivertest::example("logit.dat"));
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile("logit.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
};

TEST_F(ConstraintScaleRuns, AConstraintOfUnknownScaleIsWarnedAtTheStart) {
  const std::string unknown =
      "its scale is unknown, and the optimisers take it as written. Start "
      "from other values of its parameters, where its gradient is not 0";
  const struct {
    const char* name;
    const char* constraint;
    int warnings;
  } cases[] = {
      {"unknown", "1e30 * ASC_TRAIN * ASC_BUS", 1},
      {"fromValue", "1e30 * ( ASC_TRAIN * ASC_TRAIN ) - 1e30 * 0.09", 0},
      {"fromGradient", "1e30 * ( ASC_TRAIN - 0.3 )", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    load(k, c.name, c.constraint, "CFSQP");
    if (HasFatalFailure()) return;
    k.initLikelihoodFunction(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.defineBounds(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.addConstraints(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(c.warnings, screen.count(unknown));
    EXPECT_EQ(c.warnings,
              screen.count("The gradient of the nonlinear equality constraint "
                           "(  1e+30  *  ASC_TRAIN   ) *  ASC_BUS   = 0 is 0 at "
                           "the starting point, and so is its value (or they "
                           "are not finite): "));
  }
}

}  // namespace
