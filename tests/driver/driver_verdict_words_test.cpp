// The run around the verdict of a point that a search judges: the
// variance step announces itself and gives its progress as it runs, its
// Hessian is taken once however often the verdict is measured at the
// point, the words of the verdict come once it is decided, and the record
// of the exponentials is the estimation's, not that of the search's
// restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

std::string verdicts(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

class VerdictRun : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(
        k, "words", verdicts(model), verdicts(data),
        drivertest::withAlgorithm(
            "[GEV]\ngevSignificantDigitsParameters = 9\n", algorithm),
        err);
  }
};

}  // namespace

// B * C * x and G's exponential, started where the search rises far from
// the point (tests/data/verdicts/rise-three-product): its restarts and
// draws reach utilities of some hundreds, the estimation's stay within a
// few units. A generalized utility takes its Hessian by differences.
TEST_F(VerdictRun, TheStepSpeaksInItsOrderAndTheSearchLeavesTheRecord) {
  qelKestrum k;
  run(k, "rise-three-product.mod", "rise-three-product.dat", "KES");
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(k.estimationResult.isNotMaximum);
  const int announced = drivertest::firstLine(screen, "Compute hessian");
  const int search = drivertest::firstLine(screen, "A search from the point");
  const int withheld = drivertest::firstLine(screen, "are not available");
  ASSERT_LE(0, announced);
  ASSERT_LE(0, search);
  ASSERT_LE(0, withheld);
  // The Hessian, with how to stop it, before the search and the verdict.
  EXPECT_LT(announced, search);
  EXPECT_LT(search, withheld);
  EXPECT_EQ(announced + 1,
            drivertest::firstLine(screen, "creating a file named STOP"));
  // Taken once: the verdict's measure at the point reads it again.
  EXPECT_EQ(1, screen.count("Compute hessian by finite difference"));
  EXPECT_EQ(1, screen.count("Run time for var/covar computation"));
  // The exponentials' record: the start and the optimiser's path.
  const int record = drivertest::firstLine(screen, "minimum argument of exp");
  ASSERT_LE(0, record);
  const double smallest = drivertest::numberAfter(
      screen.lines[record], "The minimum argument of exp was ");
  EXPECT_GT(smallest, -10.0) << screen.lines[record];
  EXPECT_EQ(0, screen.count("Underflows"));
}
