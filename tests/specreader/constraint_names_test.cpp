// Names of the constraint sections that are no parameter: the errors that
// the estimation's set-up gives keep their text and add the file and the
// line of the entry and the nearest name.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../foundation/recordingScreen.h"
#include "qelConstraintNestIterator.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "testSupport.h"

namespace {

std::string example(const std::string& name) {
  return std::string(KESTRUM_SOURCE_DIR) + "/examples/" + name;
}

// The cross-nested example (46 lines) with both alphas of SM estimated,
// and the sections given after it: the first header on line 47, its first
// entry on line 48.
class ConstraintNames : public ::testing::Test {
 protected:
  void read(const std::string& sections) {
    std::string model = kestrumtest::readFile(example("crossnested.mod"));
    for (const char* alpha : {"SM              PUBLIC   0.5    0      1      1",
                              "SM              FAST     0.5    0      1      1"}) {
      const std::string fixed = alpha;
      const std::string::size_type at = model.find(fixed);
      ASSERT_NE(std::string::npos, at) << fixed;
      model[at + fixed.size() - 1] = '0';
    }
    ASSERT_EQ(46, std::count(model.begin(), model.end(), '\n'));
    kestrumtest::writeFile("m.mod", model + sections);
    qelFileNames::the()->addSamFile(example("crossnested.dat"));
    spec->readDataHeader(err);
    ASSERT_EQ(nullptr, err);
    spec->readFile("m.mod", err);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
  std::string errorText() {
    const std::string text = (err == NULL) ? "" : err->describe();
    delete err;
    err = NULL;
    return text;
  }
  void TearDown() override { delete err; }
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
};

TEST_F(ConstraintNames, LinearConstraintsNameTheLineAndTheNearestParameter) {
  const std::string alphaHint =
      ": did you mean PUBLIC_SM? The alpha of alternative SM in nest PUBLIC "
      "is named by the nest, \"_\" and the alternative";
  const struct {
    const char* constraints;  // from line 48
    const char* error;
  } cases[] = {
      // An alpha named the wrong way round.
      {"SM_PUBLIC + SM_FAST = 1.0",
       "Error: Unknown parameter: SM_PUBLIC in file [m.mod] at line 48"},
      // The first unknown name, in the third entry.
      {"PUBLIC_SM + FAST_SM = 1.0\nASC_TRAIN - ASC_CAR = 0\n"
       "B_TIME - 2 * B_TMIE <= 0",
       "Error: Unknown parameter: B_TMIE in file [m.mod] at line 50: did you "
       "mean B_TIME?"},
      {"ASC_TRAIN - ASC_CAR = 0\nZETA >= 1",
       "Error: Unknown parameter: ZETA in file [m.mod] at line 49"},
      // A nest's coefficient is a parameter of the model.
      {"PUBLIC - FAST = 0 FAST_CR = 1",
       "Error: Unknown parameter: FAST_CR in file [m.mod] at line 48: did you "
       "mean FAST_Car?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraints);
    qelModelSpec::resetProcessState();
    qelFileNames::the()->resetProcessState();
    spec = qelModelSpec::the();
    read(std::string("[LinearConstraints]\n") + c.constraints + "\n");
    // The equalities and the inequalities alike.
    spec->getLinearEqualityConstraints(err);
    if (err == NULL) spec->getLinearInequalityConstraints(err);
    const std::string expected =
        std::string(c.error) +
        (std::string(c.error).find("SM_PUBLIC") != std::string::npos
             ? alphaHint
             : "");
    EXPECT_EQ(expected, errorText());
  }
  // Written the right way round, the constraint is one equality.
  qelModelSpec::resetProcessState();
  qelFileNames::the()->resetProcessState();
  spec = qelModelSpec::the();
  read("[LinearConstraints]\nPUBLIC_SM + FAST_SM = 1.0\n");
  EXPECT_EQ(1u, spec->getLinearEqualityConstraints(err).size());
  EXPECT_EQ("", errorText());
}

TEST_F(ConstraintNames, NestConstraintsNameTheLineAndTheNearestNest) {
  ScreenConnection connection;
  read("[ConstraintNestCoef]\nPUBLIC = FAST\nFAST = PUBILC\n");
  EXPECT_EQ(nullptr, spec->createConstraintNestIterator(err));
  const std::string text =
      "Unknown parameter: PUBILC in file [m.mod] at line 49: did you mean "
      "PUBLIC?";
  EXPECT_EQ("Error: " + text, errorText());
  EXPECT_EQ(1, connection.screen.count(text));
}

}  // namespace
