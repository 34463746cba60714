// The run around the verdict of a point that a search judges: the
// variance step announces itself and gives its progress as it runs, its
// Hessian is taken once however often the verdict is measured at the
// point, the words of the verdict come once it is decided, and the record
// of the exponentials is the estimation's, not that of the search's
// restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

namespace {

// Whether `text` holds a word of a maximum's verdict on what the point
// determines: not identified, classes that are one, a member to fix.
bool speaksOfAMaximum(const std::string& text) {
  for (const char* words :
       {"Not identified", "not identified", "are one at the solution",
        "must be fixed"}) {
    if (text.find(words) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// examples/latentclass.mod started at a saddle, both classes at the
// logit's time coefficient, where DONLP2 stays: the search rises (17.05, to the two-class
// maximum), and beside that rise the classes that its pins merge are no
// maximum's verdict: W1 and W2 have no figure, named with the time
// coefficients that the rise moved, and nothing on the screen or in the
// diagnostic calls them not identified or the classes one.
TEST_F(VerdictRun, BesideARiseNoWordOfAMaximum) {
  for (int bhhh : {0, 1}) {
    SCOPED_TRACE(bhhh ? "BHHH" : "Hessian");
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, "saddle", verdicts("saddle-latent-class.mod"),
        drivertest::example("latentclass.dat"),
        drivertest::withAlgorithm(
            "[GEV]\ngevSignificantDigitsParameters = 10\n"
            "gevVarCovarFromBHHH = " + std::to_string(bhhh) + "\n",
            "DONLP2"),
        err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    ASSERT_TRUE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_GT(r.searchedRise.rise, 17.0);
    for (const std::string& line : screen.lines) {
      EXPECT_FALSE(speaksOfAMaximum(line)) << line;
    }
    EXPECT_FALSE(speaksOfAMaximum(r.reportedDiagnostic()))
        << r.reportedDiagnostic();
    for (const char* name : {"B_TIME_1", "B_TIME_2", "W1", "W2"}) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(name))) << name;
    }
    EXPECT_EQ(1, screen.count("beside which the point does not determine "
                              "W1 and W2"));
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

// B exp(G x) with B and G on their lower bounds 0 (the project's
// rise-box-corner): the maximum holds B, and G, whose move the point does
// not see, is not identified in the same words under every optimiser,
// whether its end held G on its bound or not.
TEST_F(VerdictRun, AnUnseenBoundIsNotIdentifiedInOneVoice) {
  for (const char* algorithm : drivertest::everyOptimiser()) {
    if (std::string(algorithm) == "BTRA") continue;
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    run(k, "rise-box-corner.mod", "rise-box-corner.dat", algorithm);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_EQ(drivertest::indicesOf({"G"}), r.notIdentified);
    EXPECT_EQ(1, screen.count("Not identified: G. The log-likelihood does not "
                              "change with it at the solution"));
    EXPECT_EQ(0, screen.count("finds nothing higher"));
    EXPECT_EQ(1, screen.count("B ends on its lower bound 0 and is held"));
  }
}

// A panel mixed logit of 8 people with 12 free coefficients: the people's
// scores leave the BHHH matrix a rank of at most 7, so that under
// gevVarCovarFromBHHH = 1 its figures are withheld, which says nothing of
// the log-likelihood's curvature there. The point, where every direction
// is determined, is judged alike under both matrices: a maximum, and no
// search under either.
TEST_F(VerdictRun, AFigureThatOnlyTheBhhhMatrixWithholdsTakesNoSearch) {
  double logLikelihood[2] = {0.0, 0.0};
  for (int bhhh : {0, 1}) {
    SCOPED_TRACE(bhhh);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(
        k, "pilot", verdicts("pilot-panel.mod"), verdicts("pilot-panel.dat"),
        drivertest::withAlgorithm("[GEV]\ngevSignificantDigitsParameters = 10\n"
                                  "gevVarCovarFromBHHH = " +
                                      std::to_string(bhhh) + "\n",
                                  "KES"),
        err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_EQ(0, screen.count("A search from the point"));
    logLikelihood[bhhh] = r.loglikelihood;
  }
  EXPECT_EQ(logLikelihood[0], logLikelihood[1]);
}
