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
// the maximum that DONLP2 reaches; the point named and that maximum are
// checked by an evaluation of the log-likelihood of its own, the
// parameters that the point named leaves out re-estimated here.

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

TEST_F(HeldNestInvariance, TheCurvedLineIsNotIdentifiedUnderEveryOptimiserAndMatrix) {
  // The logit with N1_A2 fixed, fitted independently: its standard errors
  // from the Hessian and from the BHHH matrix.
  const std::vector<drivertest::Figure> figures[2] = {
      {{"ASC_3", 0.18956937}, {"B_COST", 0.011924033}, {"B_TIME", 0.092624653}},
      {{"ASC_3", 0.20155582}, {"B_COST", 0.012363521}, {"B_TIME", 0.088143272}}};
  for (const char* algorithm : optimisers()) {
    for (int bhhh : {0, 1}) {
      SCOPED_TRACE(std::string(algorithm) + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum k;
      run(k, rows350(), algorithm, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_NEAR(-229.3270961498, r.loglikelihood, 1e-8);
      EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      EXPECT_EQ(drivertest::indicesOf({"ASC_2", "N1_A2"}), r.notIdentified);
      EXPECT_EQ(0, screen.count("determine nonetheless"));
      EXPECT_EQ(0, screen.count("curves all the same"));
      EXPECT_EQ(0, screen.count("Not a maximum"));
      EXPECT_EQ(0, screen.count("not a maximum"));
      drivertest::expectAWordForEveryWithheldFigure(k, screen, "must be fixed");
      drivertest::expectFigures(k, figures[bhhh], nullptr);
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
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        continue;
      }
      // An end on the line with N1 held at 1: no maximum. The search rises
      // with N1 moved into the box at the end of the line, N1_A2 on its
      // bound 1, as far as the reading along the line rose there: to the
      // maximum over the box.
      EXPECT_TRUE(r.isNotMaximum);
      EXPECT_EQ(1.0, b.at("N1"));
      EXPECT_EQ(0, screen.count("Not a maximum along"));
      Values at = b;
      for (const auto& named :
           drivertest::namedPoint(r.searchedRise.point, "")) {
        ASSERT_EQ(1u, b.count(named.first)) << r.searchedRise.point;
        at[named.first] = named.second;
        EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(named.first)))
            << named.first;
      }
      EXPECT_EQ(1.0, at.at("N1_A2"));
      EXPECT_GT(at.at("N1"), 1.0);
      EXPECT_EQ(1.0, at.at("N2"));
      // The point named, the others (N2 kept on its bound) re-estimated
      // here: higher by the rise said, which climbs to the maximum over
      // the box.
      const auto logLike = [&t](const Values& v) {
        return cnlLogLikelihood(t, v);
      };
      std::vector<std::string> others;
      for (const char* name : {"ASC_3", "ASC_4", "B_COST", "B_TIME"}) {
        if (at.at(name) == b.at(name)) others.push_back(name);
      }
      at = drivertest::reestimated(logLike, at, others);
      EXPECT_GT(cnlLogLikelihood(t, at) - r.loglikelihood,
                r.searchedRise.rise * (1.0 - 1e-3))
          << r.searchedRise.point;
      EXPECT_NEAR(maximum, r.loglikelihood + r.searchedRise.rise, 1e-5);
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
