// Nearly flat pairs held as one, by one member, in the search and in the
// figures; the logit of each is evaluated here on its exact rewriting, the
// pair's sum on the column and its second member on the difference of the
// two columns (exact in double, the columns within a factor 2 of each
// other), apart from the program:
// - near-copy-large-mean: X of mean 1e6 and its copy Y = X (1 + 5 eps z),
//   some ten spacings of the doubles apart. The scores leave the pair null
//   within their rounding; the optimisers end at different points of it,
//   some where the values a reading took along it rise by 1e-4. No run
//   reads a rise along it: B1 and B2 have no figure, and BC the figure of
//   the model with B2 held at its value (curvature or scores computed
//   here), under every optimiser and both matrices.
// - pair-1e8-box: ZZ = TIME + 1e-8 of its spread times a draw, the
//   maximum along the pair inside the box, 5.8e-10 above where CFSQP
//   stops (make_pair_1e8_box.py). The rise is the data's: the point is no
//   maximum, the rise credited to the pair, whose members have no figure;
//   the others have the figures of the model with B_Z alone held, not
//   those of the logit without the time term that holding both would
//   give.

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

using drivertest::Values;

// A row of three alternatives: the choice (1 to 3), the pair's first
// column, its difference from the second (second - first), and the cost.
struct PairRow {
  int choice = 1;
  double first[3] = {0.0, 0.0, 0.0};
  double apart[3] = {0.0, 0.0, 0.0};
  double cost[3] = {0.0, 0.0, 0.0};
};

// The rows of a file whose columns after ID and CHOICE are `columns` of
// three each (AV a single one), the pair's columns named `first` and
// `second` and the cost `cost`.
std::vector<PairRow> pairRows(const std::string& text,
                              const std::vector<std::string>& columns,
                              const std::string& first,
                              const std::string& second,
                              const std::string& cost) {
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  std::vector<PairRow> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<double> x;
    for (double v; cells >> v;) x.push_back(v);
    if (x.size() < 2) continue;
    PairRow r;
    r.choice = static_cast<int>(x[1]);
    unsigned long at = 2;
    double a[3] = {0.0, 0.0, 0.0};
    double b[3] = {0.0, 0.0, 0.0};
    for (const std::string& c : columns) {
      const int width = c == "AV" ? 1 : 3;
      for (int j = 0; j < width && at < x.size(); ++j, ++at) {
        if (c == first) a[j] = x[at];
        if (c == second) b[j] = x[at];
        if (c == cost) r.cost[j] = x[at];
      }
    }
    for (int j = 0; j < 3; ++j) {
      r.first[j] = a[j];
      r.apart[j] = b[j] - a[j];
    }
    rows.push_back(r);
  }
  return rows;
}

// ln of a row's logit at `b`: utilities ASC_j + S (first_j - shift) +
// B apart_j + C cost_j, S the pair's sum, B its second member, C the cost
// coefficient (the names given), and the constants of alternatives 2 and
// 3 (the first's fixed at 0); `shift` a value common to every alternative,
// which no probability sees.
struct PairLogit {
  std::vector<std::string> constants;  // alternatives 2 and 3
  std::string firstMember, secondMember, costName;
  double shift = 0.0;

  double row(const PairRow& r, const Values& b) const {
    const double sum = b.at(firstMember) + b.at(secondMember);
    double v[3];
    double top = -1e300;
    for (int j = 0; j < 3; ++j) {
      v[j] = (j == 0 ? 0.0 : b.at(constants[j - 1])) +
             sum * (r.first[j] - shift) + b.at(secondMember) * r.apart[j] +
             b.at(costName) * r.cost[j];
      top = std::max(top, v[j]);
    }
    double s = 0.0;
    for (double u : v) s += std::exp(u - top);
    return v[r.choice - 1] - top - std::log(s);
  }
  double all(const std::vector<PairRow>& rows, const Values& b) const {
    double ll = 0.0;
    for (const PairRow& r : rows) ll += row(r, b);
    return ll;
  }
};

class HeldAsOne : public drivertest::DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& name, const char* optimiser,
           int bhhh) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string par =
        std::string("[GEV]\ngevSignificantDigitsParameters = 10\n"
                    "gevVarCovarFromBHHH = ") +
        std::to_string(bhhh) + "\n";
    drivertest::estimate(
        k, "held",
        kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name + ".mod")),
        kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name + ".dat")),
        drivertest::withAlgorithm(par, optimiser), err);
  }

  // The figures of `others` at the estimates: those of the model with the
  // pair's second member held, from the curvature of the log-likelihood
  // over them and the pair's first member, or from their scores.
  void expectHeldFigures(const qelKestrum& k, const PairLogit& m,
                         const std::vector<PairRow>& rows,
                         const std::vector<std::string>& others, int bhhh) {
    const Values at = drivertest::estimatesByName();
    std::vector<std::string> free = others;
    free.push_back(m.firstMember);
    const std::vector<double> figures =
        bhhh ? drivertest::bhhhErrors(
                   [&m, &rows](const Values& b, size_t i) {
                     return m.row(rows[i], b);
                   },
                   rows.size(), at, free)
             : drivertest::curvatureErrors(
                   [&m, &rows](const Values& b) { return m.all(rows, b); },
                   at, free, 1e-3);
    for (size_t i = 0; i < others.size(); ++i) {
      drivertest::expectFigure(k, others[i], figures[i]);
    }
  }
};

}  // namespace

TEST_F(HeldAsOne, ACopyThatDiffersByRoundingIsNotIdentifiedUnderEveryOptimiser) {
  const std::vector<PairRow> rows = pairRows(
      kestrumtest::readFile(
          kestrumtest::dataFile("verdicts/near-copy-large-mean.dat")),
      {"AV", "X", "Y", "C"}, "X", "Y", "C");
  ASSERT_EQ(1000u, rows.size());
  PairLogit m;
  m.constants = {"ASC_2", "ASC_3"};
  m.firstMember = "B1";
  m.secondMember = "B2";
  m.costName = "BC";
  m.shift = 1e6;
  const std::vector<std::string> optimisers =
      kestrumtest::sanitizedBuild
          ? std::vector<std::string>{"KES"}
          : std::vector<std::string>{"KES", "CFSQP", "SOLVOPT"};
  for (const std::string& o : optimisers) {
    for (int bhhh : {0, 1}) {
      SCOPED_TRACE(o + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum k;
      run(k, "near-copy-large-mean", o.c_str(), bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      // To the rounding that the program's terms carry there, about 1e-7.
      EXPECT_NEAR(m.all(rows, drivertest::estimatesByName()), r.loglikelihood,
                  5e-7);
      EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      EXPECT_EQ(0.0, r.searchedRise.rise);
      EXPECT_EQ(0, screen.count("ot a maximum"));
      for (const char* member : {"B1", "B2"}) {
        EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(member))) << member;
      }
      expectHeldFigures(k, m, rows, {"ASC_2", "ASC_3", "BC"}, bhhh);
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}

TEST_F(HeldAsOne, ARiseAlongANearlyFlatPairHoldsItByOneMember) {
  const std::vector<PairRow> rows = pairRows(
      kestrumtest::readFile(kestrumtest::dataFile("verdicts/pair-1e8-box.dat")),
      {"TIME", "COST", "ZZ"}, "TIME", "ZZ", "COST");
  ASSERT_EQ(3000u, rows.size());
  PairLogit m;
  m.constants = {"ASC_BUS", "ASC_TRAIN"};
  m.firstMember = "B_TIME";
  m.secondMember = "B_Z";
  m.costName = "B_COST";
  for (int bhhh : {0, 1}) {
    SCOPED_TRACE(bhhh ? "BHHH" : "Hessian");
    qelKestrum k;
    run(k, "pair-1e8-box", "CFSQP", bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(m.all(rows, drivertest::estimatesByName()), r.loglikelihood,
                1e-8);
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_LE(0.99 * 5.75587e-10, r.searchedRise.rise);
    EXPECT_EQ("B_TIME and B_Z", r.searchedRise.along);
    for (const char* member : {"B_TIME", "B_Z"}) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(member))) << member;
    }
    expectHeldFigures(k, m, rows, {"ASC_BUS", "ASC_TRAIN", "B_COST"}, bhhh);
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}
