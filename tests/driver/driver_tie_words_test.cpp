// Ties by linear equalities, and what their words claim: a coefficient
// that a free one moves, by however small a factor, is never said to be
// held at one value with nothing free moving it; and a coefficient that
// the utilities read only as 0 * K, tied to one that they read, leaves the
// others the figures of the model without K. The model is examples/logit
// with B_X * COST_2 added to the bus; the figures of the model without K
// are computed here from the logit's log-likelihood, written out.

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelFileNames.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

const char* const betaLine =
    "B_COST        0       -10     10      0\n";
const char* const busLine =
    "ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n";

// examples/logit.mod with B_X * COST_2 on the bus, the extra lines of
// [Beta] and the sections appended.
std::string tiedModel(const std::string& betas, const std::string& sections) {
  std::string m = drivertest::example("logit.mod");
  m = kestrumtest::edited(m, betaLine, std::string(betaLine) + betas);
  m = kestrumtest::edited(
      m, busLine,
      "ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2 + B_X * COST_2\n");
  return m + "\n" + sections;
}

struct Row {
  int choice = 1;
  double time[3] = {0.0, 0.0, 0.0};
  double cost[3] = {0.0, 0.0, 0.0};
};

std::vector<Row> logitRows() {
  std::istringstream in(drivertest::example("logit.dat"));
  std::string header;
  std::getline(in, header);
  std::vector<Row> rows;
  double id = 0.0;
  Row r;
  while (in >> id >> r.choice >> r.time[0] >> r.time[1] >> r.time[2] >>
         r.cost[0] >> r.cost[1] >> r.cost[2]) {
    rows.push_back(r);
  }
  return rows;
}

// The log-likelihood of the model without K (B_X free, nothing tied).
double logLikelihood(const std::vector<Row>& rows,
                     const std::map<std::string, double>& b) {
  const double asc[3] = {0.0, b.at("ASC_BUS"), b.at("ASC_TRAIN")};
  double sum = 0.0;
  for (const Row& r : rows) {
    double v[3];
    double top = -1e300;
    for (int j = 0; j < 3; ++j) {
      v[j] = asc[j] + b.at("B_TIME") * r.time[j] + b.at("B_COST") * r.cost[j] +
             (j == 1 ? b.at("B_X") * r.cost[j] : 0.0);
      top = std::max(top, v[j]);
    }
    double s = 0.0;
    for (double x : v) s += std::exp(x - top);
    sum += v[r.choice - 1] - top - std::log(s);
  }
  return sum;
}

class TieWords : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  void run(qelKestrum& k, const std::string& name, const std::string& model,
           const char* optimiser) {
    kestrumtest::writeFile(name + ".mod", model);
    kestrumtest::writeFile(name + ".par", std::string("[GEV]\ngevAlgo = \"") +
                                              optimiser + "\"\n");
    kestrumtest::writeFile("logit.dat", drivertest::example("logit.dat"));
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile("logit.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
};

// B_X - k B_TIME = 0.42: with k = 0 nothing free moves B_X, and the words
// say so; with k = 1e-12 or 1e-13 B_TIME moves it, by less than the
// rounding of its figure: a standard error printed as 0, never called a
// coefficient that nothing free moves.
TEST_F(TieWords, ATieBySmallFactorIsNotSaidToBeMovedByNothing) {
  const std::string heldWords =
      "B_X is held at one value by the constraints alone: nothing free moves "
      "it";
  const struct {
    const char* name;
    const char* tie;
    bool nothingMoves;
  } cases[] = {
      {"tie0", "B_X = 0.42", true},
      {"tie12", "B_X - 1e-12 * B_TIME = 0.42", false},
      {"tie13", "B_X - 1e-13 * B_TIME = 0.42", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, c.name,
        tiedModel("B_X           0       -10     10      0\n",
                  std::string("[LinearConstraints]\n") + c.tie + "\n"),
        "CFSQP");
    if (HasFatalFailure()) return;
    EXPECT_EQ(c.nothingMoves ? 1 : 0, screen.count(heldWords));
    EXPECT_EQ(qelEstimationResult::Figure::Zero,
              k.estimationResult.figureOf(drivertest::indexOf("B_X"), false));
    EXPECT_NEAR(0.42, drivertest::estimateOf("B_X"), 1e-6);
  }
}

// K, read only as 0 * K, tied by B_X - K = 0: the equality gives K from
// B_X, which the utilities read. Neither is "not identified", and every
// figure is that of the model without K (B_X free), computed here; K's is
// B_X's.
TEST_F(TieWords, ATieToACoefficientReadOnlyAsZeroTimesItKeepsTheFigures) {
  const std::vector<Row> rows = logitRows();
  ASSERT_FALSE(rows.empty());
  const std::string model = kestrumtest::edited(
      tiedModel("B_X           0       -10     10      0\n"
                "K             0       -10     10      0\n",
                "[LinearConstraints]\nB_X - K = 0\n"),
      "[Expressions]", "[GeneralizedUtilities]\n2 0 * K\n\n[Expressions]");
  const std::vector<std::string> free = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                         "B_COST", "B_X"};
  for (const char* optimiser : {"CFSQP", "DONLP2", "SOLVOPT"}) {
    SCOPED_TRACE(optimiser);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, std::string("zero-k-") + optimiser, model, optimiser);
    if (HasFatalFailure()) return;
    EXPECT_EQ(0, screen.count("Not identified"));
    std::map<std::string, double> b;
    for (const std::string& name : free) b[name] = drivertest::estimateOf(name);
    EXPECT_NEAR(b["B_X"], drivertest::estimateOf("K"), 1e-9);
    const std::vector<double> figures = drivertest::curvatureErrors(
        [&rows](const std::map<std::string, double>& x) {
          return logLikelihood(rows, x);
        },
        b, free, 1e-4);
    for (size_t i = 0; i < free.size(); ++i) {
      EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, free[i]),
                  2e-3 * figures[i])
          << free[i];
    }
    EXPECT_NEAR(figures[4], drivertest::standardErrorOf(k, "K"),
                2e-3 * figures[4]);
  }
}

}  // namespace
