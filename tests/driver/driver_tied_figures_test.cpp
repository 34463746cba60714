// A coefficient that an equality ties to a free one by a small factor k:
// ASC_TRAIN - k * B_TIME = 0.1 in the logit of examples/logit.dat, where
// B_TIME is free and ASC_TRAIN moves with it by k. Its standard error is
// k times B_TIME's, a figure however small (B_TIME's from the closed-form
// Hessian restricted to the equality's null space), printed with its
// t-test; only where it lies below 1e-10 of its value is it the rounding
// 0 of the reports, said in those words, never that nothing moves it.

#include <cmath>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

using namespace logitform;

namespace {

const std::vector<std::string> logitNames = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                             "B_COST"};

// examples/logit.mod with the equality, the factor as written.
std::string tiedModel(const std::string& factor) {
  std::string model = drivertest::example("logit.mod");
  model.replace(model.find("[Model]"), 7,
                "[LinearConstraints]\nASC_TRAIN - " + factor +
                    " * B_TIME = 0.1\n\n[Model]");
  return model;
}

class TiedFigures : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_F(TiedFigures, ACoefficientTiedByASmallFactorHasItsFigure) {
  const std::vector<Row> rows = logitRows();
  const struct {
    const char* factor;
    bool tested;  // false: its figure lies below 1e-10 of its value
  } factors[] = {{"1", true},    {"1e-3", true}, {"1e-5", true},
                 {"1e-7", true}, {"1e-8", true}, {"1e-9", false}};
  const struct {
    const char* algo;
    bool bhhh;
  } runs[] = {{"CFSQP", false}, {"DONLP2", false}, {"SOLVOPT", false},
              {"CFSQP", true}};
  using Figure = qelEstimationResult::Figure;
  for (const auto& run : runs) {
    // Under the sanitizers the first optimiser alone.
    if (kestrumtest::sanitizedBuild && &run != &runs[0]) continue;
    for (const auto& f : factors) {
      SCOPED_TRACE(std::string(run.algo) + (run.bhhh ? " BHHH " : " ") +
                   f.factor);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(
          k, "tied", tiedModel(f.factor), drivertest::example("logit.dat"),
          drivertest::withAlgorithm(
              std::string("[GEV]\ngevScreenPrintLevel = 1\n") +
                  (run.bhhh ? "gevVarCovarFromBHHH = 1\n" : ""),
              run.algo),
          err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      ASSERT_TRUE(r.isVarCovarAvailable);
      EXPECT_FALSE(r.isNotMaximum);
      // The factor as the model file's numbers are read.
      const double factor = static_cast<float>(std::stod(f.factor));
      const Estimates est = runEstimates(logitNames);
      const size_t train = est.at("ASC_TRAIN");
      const size_t time = est.at("B_TIME");
      const double timeError = drivertest::standardErrorOf(k, "B_TIME");
      if (!run.bhhh) {
        std::vector<double> g;
        Dense H;
        logitDerivatives(rows, est, 1.0, &g, &H);
        Dense tie(1, std::vector<double>(est.names.size(), 0.0));
        tie[0][train] = 1.0;
        tie[0][time] = -factor;
        const Dense V = restrictedInverse(H, nullSpace(tie, H.size()));
        EXPECT_NEAR(std::sqrt(V[time][time]), timeError,
                    1e-6 * std::sqrt(V[time][time]));
      }
      EXPECT_EQ(Figure::Tested, r.figureOf(time, false));
      const std::string diagnostic = r.reportedDiagnostic();
      EXPECT_EQ(std::string::npos, diagnostic.find("Withheld")) << diagnostic;
      EXPECT_EQ(std::string::npos, diagnostic.find("nothing free moves"))
          << diagnostic;
      const std::string rounding =
          "The standard error of ASC_TRAIN is within the rounding of its "
          "estimate (below 1e-10 of it)";
      if (f.tested) {
        // ASC_TRAIN moves by k times B_TIME's moves: its standard error is
        // k times B_TIME's, to the digits printed.
        EXPECT_EQ(Figure::Tested, r.figureOf(train, false));
        EXPECT_NEAR(factor * timeError,
                    drivertest::standardErrorOf(k, "ASC_TRAIN"),
                    1e-12 * factor * timeError);
        EXPECT_EQ(std::string::npos, diagnostic.find(rounding)) << diagnostic;
      } else {
        EXPECT_EQ(Figure::Zero, r.figureOf(train, false));
        EXPECT_NE(std::string::npos, diagnostic.find(rounding)) << diagnostic;
      }
    }
  }
}
