// A cross-nested logit whose two nest coefficients end on their bound 1
// (tests/data/flat/cnl-corner.mod on tests/data/flat/alphas-tied-held.dat,
// 350 rows): there the model is a logit in which alternative 2's utility
// holds ASC_2 + log(N1_A2 + 0.5), so that ASC_2 and N1_A2 move along a
// curved line without changing any probability. Under every optimiser and
// both matrices the combination is not identified, its members withheld
// with the words that ask for one of them fixed, and the others get the
// figures of the logit with one member fixed, as an independent fit gives
// them; nothing reads the fourth-power drop of a straight tangent as a
// curvature. On the same rows taken three times (the first 900) the line
// stays flat while the slope into the box of N1 changes sign along it: an
// end on N1's bound is no maximum, a search from it rising with N1 moved
// into the box at the point of the line where that slope is positive, to
// at least as far as the maximum that DONLP2 reaches; the search's end is
// checked by an evaluation of the log-likelihood of its own.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "dataTable.h"
#include "driver_cnlCorner.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

using Table = kestrumtest::DataTable;
using Values = std::map<std::string, double>;

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 10\ngevScreenPrintLevel = 3\n";

std::string model() {
  return kestrumtest::readFile(kestrumtest::dataFile("flat/cnl-corner.mod"));
}

std::string rows350() {
  return kestrumtest::readFile(
      kestrumtest::dataFile("flat/alphas-tied-held.dat"));
}

// The 350 rows three times over, the first 900 kept, the ids renumbered.
std::string rows900() {
  const Table t = Table::parsed(rows350());
  Table tripled;
  tripled.names = t.names;
  const unsigned long id = t.column("ID");
  for (unsigned long k = 0; tripled.rows.size() < 900; ++k) {
    std::vector<double> row = t.rows[k % t.rows.size()];
    row[id] = static_cast<double>(tripled.rows.size() + 1);
    tripled.rows.push_back(row);
  }
  return tripled.text();
}

double cnlLogLikelihood(const Table& t, const Values& b) {
  return cnlcorner::logLikelihood(t, b);
}

// The run's estimates by name.
Values estimates() {
  Values b;
  for (const char* name :
       {"ASC_2", "ASC_3", "ASC_4", "B_COST", "B_TIME", "N1", "N2", "N1_A2"}) {
    b[name] = drivertest::estimateOf(name);
  }
  return b;
}

// The optimisers, two under the sanitizers.
std::vector<const char*> optimisers() {
  return kestrumtest::sanitizedBuild
             ? std::vector<const char*>{"KES", "DONLP2"}
             : std::vector<const char*>{"KES", "CFSQP", "DONLP2", "SOLVOPT"};
}

class HeldNestInvariance : public drivertest::DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& data, const char* algorithm,
           int bhhh) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(
        k, "corner", model(), data,
        drivertest::withAlgorithm(std::string(runPar) +
                                      "gevVarCovarFromBHHH = " +
                                      std::to_string(bhhh) + "\n",
                                  algorithm),
        err);
  }
};

}  // namespace

// On the 350 rows the end on N1's bound is no maximum either: with N1 at
// its other bound 10 and a small N1_A2 (its term N1_A2^(1 / N1)), the
// others re-estimated, the log-likelihood is -229.3128273576 (CFSQP with
// N1 fixed at 10). KES and SOLVOPT, which end inside the line (N1_A2
// near 0.3), say so, their search rising with N1 moved across its box to
// a point that the closed form puts that high; the others keep the figures
// of the logit with N1_A2 fixed, and beside that rise no word of a
// maximum's remedy is said of the line.
void expectTheLineAndItsRise(const qelKestrum& k,
                             const RecordingScreen& screen,
                             const std::vector<drivertest::Figure>& figures) {
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(-229.3270961498, r.loglikelihood, 1e-8);
  EXPECT_TRUE(r.isNotMaximum) << r.reportedDiagnostic();
  EXPECT_EQ(drivertest::indicesOf({"ASC_2", "N1_A2"}), r.notIdentified);
  EXPECT_EQ(0, screen.count("determine nonetheless"));
  EXPECT_EQ(0, screen.count("curves all the same"));
  EXPECT_EQ(0, screen.count("Not a maximum along"));
  EXPECT_EQ("N1", r.searchedRise.along);
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("N1")));
  const Values end = drivertest::searchedEnd(k);
  EXPECT_NEAR(10.0, end.at("N1"), 1e-9);
  const Table t = Table::parsed(rows350());
  EXPECT_NEAR(r.searchedRise.logLikelihood, cnlLogLikelihood(t, end), 1e-7);
  EXPECT_GT(r.searchedRise.rise, 0.0142);
  EXPECT_LE(r.searchedRise.logLikelihood, -229.3128273576 + 1e-7);
  // Beside the rise, the invariance's members are named among those that
  // the point does not determine, with no word of a maximum's remedy.
  drivertest::expectAWordForEveryWithheldFigure(
      k, screen, "the point is not a maximum, and a search from it rises");
  EXPECT_EQ(0, screen.count("must be fixed"));
  EXPECT_EQ(1, screen.count("beside which the point does not determine "
                            "ASC_2 and N1_A2"));
  drivertest::expectFigures(k, figures, nullptr);
}

// The logit with N1_A2 fixed, fitted independently: its standard errors
// from the Hessian and from the BHHH matrix.
const std::vector<drivertest::Figure> lineFigures[2] = {
    {{"ASC_3", 0.18956937}, {"B_COST", 0.011924033}, {"B_TIME", 0.092624653}},
    {{"ASC_3", 0.20155582}, {"B_COST", 0.012363521}, {"B_TIME", 0.088143272}}};

TEST_F(HeldNestInvariance, TheCurvedLineIsNotIdentifiedUnderEveryOptimiserAndMatrix) {
  for (const char* algorithm : {"KES", "SOLVOPT"}) {
    if (kestrumtest::sanitizedBuild && std::string(algorithm) != "KES") {
      continue;
    }
    for (int bhhh : {0, 1}) {
      SCOPED_TRACE(std::string(algorithm) + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum k;
      run(k, rows350(), algorithm, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      expectTheLineAndItsRise(k, screen, lineFigures[bhhh]);
    }
  }
}

// CFSQP and DONLP2 end at other points of the line (N1_A2 nearer its bound
// 1). Those ends are no maximum either: the search from each rises, with N1
// moved across its box and N1_A2 taken small, to the point that KES and
// SOLVOPT name from inside the line, which the closed form puts that high.
TEST_F(HeldNestInvariance, TheLinesOtherEndRisesAsWell) {
  const Table t = Table::parsed(rows350());
  for (const char* algorithm : {"CFSQP", "DONLP2"}) {
    if (kestrumtest::sanitizedBuild && std::string(algorithm) != "DONLP2") {
      continue;
    }
    for (int bhhh : {0, 1}) {
      SCOPED_TRACE(std::string(algorithm) + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum k;
      run(k, rows350(), algorithm, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_NEAR(-229.3270961498, r.loglikelihood, 1e-8);
      EXPECT_TRUE(r.isNotMaximum) << r.reportedDiagnostic();
      const Values end = drivertest::searchedEnd(k);
      EXPECT_NEAR(10.0, end.at("N1"), 1e-9);
      EXPECT_LT(end.at("N1_A2"), 0.5);
      EXPECT_NEAR(r.searchedRise.logLikelihood, cnlLogLikelihood(t, end),
                  1e-7);
      EXPECT_NEAR(-229.3128273576, r.searchedRise.logLikelihood, 1e-7);
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("N1")));
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("N1_A2")));
      drivertest::expectAWordForEveryWithheldFigure(
          k, screen, "the point is not a maximum, and a search from it rises");
      EXPECT_EQ(0, screen.count("must be fixed"));
      EXPECT_EQ(0, screen.count("the data choose the model at it"));
    }
  }
}

TEST_F(HeldNestInvariance, ARiseIntoTheBoxAlongTheLineMakesTheEndNoMaximum) {
  const std::string data = rows900();
  const Table t = Table::parsed(data);
  // DONLP2's maximum, N1_A2 and N2 on their bounds 1, by the evaluation
  // above at its estimates.
  const double maximum = -586.6404185570;
  for (const char* algorithm : optimisers()) {
    for (int bhhh : {0, 1}) {
      SCOPED_TRACE(std::string(algorithm) + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum k;
      run(k, data, algorithm, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      const Values b = estimates();
      EXPECT_NEAR(cnlLogLikelihood(t, b), r.loglikelihood, 1e-9);
      if (std::fabs(r.loglikelihood - maximum) < 1e-7) {
        // DONLP2's end: where its search rises, to a point higher by the
        // closed form.
        if (r.isNotMaximum) {
          const Values end = drivertest::searchedEnd(k);
          EXPECT_NEAR(r.searchedRise.logLikelihood, cnlLogLikelihood(t, end),
                      1e-7);
          EXPECT_GT(cnlLogLikelihood(t, end), r.loglikelihood);
        }
        continue;
      }
      // An end on the line with N1 held at 1: no maximum. The search rises
      // with N1 moved off its bound, at least as far as DONLP2's maximum
      // (N1_A2 on its bound 1, N1 in the box), to a point whose
      // log-likelihood the closed form gives as the rise said.
      EXPECT_TRUE(r.isNotMaximum);
      EXPECT_EQ(1.0, b.at("N1"));
      EXPECT_EQ(0, screen.count("Not a maximum along"));
      for (const std::string& credited :
           drivertest::namesIn(r.searchedRise.along)) {
        ASSERT_EQ(1u, b.count(credited)) << r.searchedRise.along;
        EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(credited)))
            << credited;
      }
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("N1")));
      const Values end = drivertest::searchedEnd(k);
      drivertest::expectWholeNamedPoint(
          r, b, end, [&t](const Values& x) { return cnlLogLikelihood(t, x); });
      EXPECT_GT(end.at("N1"), 1.0);
      EXPECT_NEAR(r.searchedRise.logLikelihood, cnlLogLikelihood(t, end), 1e-7);
      EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
                  r.searchedRise.logLikelihood, 1e-8);
      EXPECT_GT(r.searchedRise.logLikelihood, maximum - 1e-5);
      // That point of the line, N1 on its bound and ASC_2 moved with
      // N1_A2 as log(N1_A2 + 0.5): the log-likelihood there is the end's,
      // and its slope into the box is positive, while at the end it pushes
      // N1 against the bound.
      Values onLine = b;
      onLine["N1_A2"] = 1.0;
      onLine["ASC_2"] =
          b.at("ASC_2") + std::log(b.at("N1_A2") + 0.5) - std::log(1.5);
      EXPECT_NEAR(r.loglikelihood, cnlLogLikelihood(t, onLine), 1e-9);
      const auto slopeInN1 = [&t](Values v) {
        const double h = 1e-6;
        const double f0 = cnlLogLikelihood(t, v);
        v["N1"] += h;
        return (cnlLogLikelihood(t, v) - f0) / h;
      };
      EXPECT_LT(slopeInN1(b), 0.0);
      EXPECT_GT(slopeInN1(onLine), 1.0);
    }
  }
}
