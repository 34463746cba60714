// Nearly flat directions of the Hessian, read from the log-likelihood's
// values along them: at a maximum every figure the data determine is that
// of an independent fit, whichever optimiser reached it; a point below the
// maximum along such a direction is not a maximum, and a ridge along which
// the log-likelihood does not change is not identified, one verdict at one
// point under every optimiser; and the passes over the sample that the
// reading costs.
//
// The data of tests/data/flat/: logits and cross-nested logits with two
// attributes 1e-6 or 1e-7 of their spread apart, a latent class model
// whose weight lies near its bound 1, a cross-nested logit that DONLP2
// leaves at a local maximum with two coefficients on their bounds, and a
// latent class model started with two classes merged. Other cases derive
// their data from those of tests/data/edges/.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dataTable.h"
#include "driver_cnlCorner.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"
#include "varianceStepPasses.h"

namespace {

using Table = kestrumtest::DataTable;

Table edgesData(const char* file) {
  return Table::parsed(kestrumtest::readFile(
      kestrumtest::dataFile(std::string("edges/") + file)));
}

// The logit of two attributes 1e-6 of their spread apart with their
// difference X2 - X1 scaled: X2_j = X1_j + scale (X2_j - X1_j).
Table tinyDifferenceScaled(double scale) {
  Table t = edgesData("tiny-difference-logit.dat");
  for (std::vector<double>& row : t.rows) {
    for (int j = 1; j <= 3; ++j) {
      const double x1 = row[t.column("X1_" + std::to_string(j))];
      double& x2 = row[t.column("X2_" + std::to_string(j))];
      x2 = x1 + scale * (x2 - x1);
    }
  }
  return t;
}

// A model and its data.
struct Run {
  std::string model;
  std::string data;
};
using Source = Run (*)();

Run flatFiles(const std::string& name) {
  const std::string file = kestrumtest::dataFile("flat/" + name);
  return {kestrumtest::readFile(file + ".mod"),
          kestrumtest::readFile(file + ".dat")};
}

// The log-likelihood of a logit whose utilities are sums of COEF * COLUMN
// terms ("one" the constant 1), at the values given by name, the others at
// the run's estimates: an evaluation of a point that a message names
// apart from the program's.
double logitOf(const Run& run, const std::map<std::string, double>& at) {
  const Table t = Table::parsed(run.data);
  std::istringstream model(run.model);
  std::string line;
  // The coefficients fixed in [Beta] (status 1) at their values there:
  // the run's estimates hold only the others.
  std::map<std::string, double> fixed;
  bool beta = false;
  while (std::getline(model, line) && line != "[Utilities]") {
    if (!line.empty() && line[0] == '[') beta = line == "[Beta]";
    std::istringstream in(line);
    std::string name;
    double value = 0.0, lower = 0.0, upper = 0.0;
    int status = 0;
    if (beta && in >> name >> value >> lower >> upper >> status &&
        status == 1) {
      fixed[name] = value;
    }
  }
  // Each utility: the terms' coefficients and columns.
  std::vector<std::vector<std::pair<std::string, std::string> > > terms;
  while (std::getline(model, line) && !line.empty() && line[0] != '[') {
    std::istringstream in(line);
    std::string id, name, availability, word;
    in >> id >> name >> availability;
    terms.emplace_back();
    std::string coefficient;
    while (in >> word) {
      if (word == "+" || word == "*") continue;
      if (coefficient.empty()) {
        coefficient = word;
      } else {
        terms.back().emplace_back(coefficient, word);
        coefficient.clear();
      }
    }
  }
  const auto value = [&at, &fixed](const std::string& name) {
    const auto v = at.find(name);
    if (v != at.end()) return v->second;
    const auto f = fixed.find(name);
    return f != fixed.end() ? f->second : drivertest::estimateOf(name);
  };
  double total = 0.0;
  for (const std::vector<double>& row : t.rows) {
    std::vector<double> v;
    for (const auto& utility : terms) {
      double u = 0.0;
      for (const auto& term : utility) {
        u += value(term.first) *
             (term.second == "one" ? 1.0 : row[t.column(term.second)]);
      }
      v.push_back(u);
    }
    const double top = *std::max_element(v.begin(), v.end());
    double sum = 0.0;
    for (const double u : v) sum += std::exp(u - top);
    const int chosen = static_cast<int>(row[t.column("CHOICE")]) - 1;
    total += v[chosen] - top - std::log(sum);
  }
  return total;
}

Run logit300() { return flatFiles("logit300-tiny-difference"); }
Run cnlTiny() { return flatFiles("cnl-tiny-difference"); }
Run tenthMillionth() { return flatFiles("logit-tenth-millionth"); }
Run latentCorner() { return flatFiles("latent-weight-corner"); }
Run cnlCorner() { return flatFiles("cnl-corner"); }

// The cross-nested logit started near its maximum (each value to four or
// more digits, B1 + B2 = -1.0134 as there), where an optimiser takes a
// few iterations: a sixth of the run from 0.
Run cnlTinyNearItsMaximum() {
  Run run = cnlTiny();
  const char* const starts[][2] = {
      {"ASC_1     0 ", "ASC_1     0.2438 "},
      {"ASC_3     0 ", "ASC_3     -0.2423 "},
      {"B_T       0 ", "B_T       -0.9948 "},
      {"B1        0 ", "B1        50333.0897 "},
      {"B2        0 ", "B2        -50334.1031 "},
      {"N1     1.5 ", "N1     1.984 "},
      {"N2     1.5 ", "N2     2.240 "}};
  for (const auto& start : starts) {
    run.model = drivertest::edited(run.model, start[0], start[1]);
  }
  return run;
}

const char* const logitTiny =
    "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\nASC_2 0 -10 10 0\n"
    "ASC_3 0 -10 10 0\nB1 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n[Utilities]\n"
    "1 A1 one ASC_1 * one + B1 * X1_1 + B2 * X2_1\n"
    "2 A2 one ASC_2 * one + B1 * X1_2 + B2 * X2_2\n"
    "3 A3 one ASC_3 * one + B1 * X1_3 + B2 * X2_3\n"
    "[Expressions]\none = 1\n[Model]\n$MNL\n";

// The difference scaled by 0.6: the same maximum log-likelihood, and
// standard errors of B1 and B2 1/0.6 times those of the unscaled data.
Run tinyDifferenceSixTenths() {
  return {logitTiny, tinyDifferenceScaled(0.6).text()};
}

// A bound inside a pair 1e-5 apart: the logit of tests/data/edges/
// bound-in-pair.dat with Zr7 (correlation 0.9999999 with X) moved toward
// X, Z5_j = X_j + 0.023 (Zr7_j - X_j), so that Z5 - X spreads 1.04e-5 of
// X's spread; B_X stops at its bound 2, with the log-likelihood rising
// beyond it.
Run boundInPairFiveApart() {
  Table t = edgesData("bound-in-pair.dat");
  for (std::vector<double>& row : t.rows) {
    for (int j = 1; j <= 3; ++j) {
      const double x = row[t.column("X_" + std::to_string(j))];
      double& z = row[t.column("Zr7_" + std::to_string(j))];
      z = x + 0.023 * (z - x);
    }
  }
  for (std::string& name : t.names) {
    if (name.compare(0, 4, "Zr7_") == 0) name = "Z5_" + name.substr(4);
  }
  return {"[Choice]\nY_MNL\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
          "B_X 0 -10 2 0\nB_Z 0 -1000 1000 0\nB_C 0 -10 10 0\n[Utilities]\n"
          "1 A1 one B_X * X_1 + B_Z * Z5_1 + B_C * C_1\n"
          "2 A2 one ASC_2 * one + B_X * X_2 + B_Z * Z5_2 + B_C * C_2\n"
          "3 A3 one ASC_3 * one + B_X * X_3 + B_Z * Z5_3 + B_C * C_3\n"
          "[Expressions]\none = 1\n[Model]\n$MNL\n",
          t.text()};
}

// Three collinear attributes, two nearly flat directions: X1, X2 = X1 +
// 1e-6 noise and X3_j = X1_j + (X2_k - X1_k), the noise of the next
// alternative (k = j + 1, and 1 for j = 3).
Run threeCollinear() {
  Table t = edgesData("tiny-difference-logit.dat");
  for (int j = 1; j <= 3; ++j) t.names.push_back("X3_" + std::to_string(j));
  for (std::vector<double>& row : t.rows) {
    for (int j = 1; j <= 3; ++j) {
      const std::string k = std::to_string(j % 3 + 1);
      row.push_back(row[t.column("X1_" + std::to_string(j))] +
                    (row[t.column("X2_" + k)] - row[t.column("X1_" + k)]));
    }
  }
  return {"[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\nASC_2 0 -10 10 0\n"
          "ASC_3 0 -10 10 0\nB1 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n"
          "B3 0 -1e9 1e9 0\n[Utilities]\n"
          "1 A1 one ASC_1 * one + B1 * X1_1 + B2 * X2_1 + B3 * X3_1\n"
          "2 A2 one ASC_2 * one + B1 * X1_2 + B2 * X2_2 + B3 * X3_2\n"
          "3 A3 one ASC_3 * one + B1 * X1_3 + B2 * X2_3 + B3 * X3_3\n"
          "[Expressions]\none = 1\n[Model]\n$MNL\n",
          t.text()};
}

// The run of `source` under the optimiser with the parameters text.
void estimate(qelKestrum& k, Source source, const char* algorithm,
              const std::string& par, qelError*& err) {
  const Run run = source();
  drivertest::estimate(k, "flat", run.model, run.data,
                       drivertest::withAlgorithm(par, algorithm), err);
}

// A tight stopping test for the trust-region optimisers: BTRA needs it to
// reach the maximum of the 300 rows.
const char* const tight = "[GEV]\n[BasicTrustRegion]\nBTRTolerance = 1.0e-8\n";

std::vector<unsigned long> indicesOf(const std::vector<const char*>& names) {
  std::vector<unsigned long> indices;
  for (const char* name : names) indices.push_back(drivertest::indexOf(name));
  std::sort(indices.begin(), indices.end());
  return indices;
}

using drivertest::Figure;

struct MaximumCase {
  const char* name;
  Source source;
  /// The optimisers that end at the case's maximum, the cheapest first
  /// (the one run under the sanitizers).
  std::vector<const char*> optimisers;
  double loglikelihood;
  std::vector<Figure> figures;
  /// The coefficient held at its bound (SE 0), or none.
  const char* held;
  /// The coefficients that the data leave undetermined at that point.
  std::vector<const char*> notIdentified;
  /// The run under the sanitizers where it is another (a lighter one).
  Source sanitized;
};

void PrintTo(const MaximumCase& c, std::ostream* os) { *os << c.name; }

// The figures of independent fits (numpy). Pairs of attributes: the
// utility rewritten as S X1 + B2 (X2 - X1) (and + B3 (X3 - X1) for three),
// S the sum of the coefficients, well conditioned however small the
// difference; Newton steps to a gradient below 1e-11, the logit's Hessian
// in closed form, the cross-nested logit's from central differences of a
// complex-step gradient extrapolated over two steps, and the delta method
// back to B1, B2 (and B3). The latent class model in its weight W1 (W2 =
// 1 - W1) the same way. The bound in the pair: the model with B_X held at 2, where
// the log-likelihood's slope along B_X is +0.00694, rising beyond the
// bound.
const MaximumCase maximumCases[] = {
    {"logit300_tiny_difference", logit300, {"SOLVOPT", "BTRA"}, -255.652949762,
     {{"ASC_1", 0.1618055655},
      {"ASC_3", 0.1755999767},
      {"B_T", 0.1324836339},
      {"B1", 144750.3551},
      {"B2", 144750.3612}},
     nullptr,
     {},
     nullptr},
    // Under the sanitizers started near the maximum, where the figures are
    // read as from a start at 0.
    {"cnl_tiny_difference", cnlTiny, {"CFSQP", "SOLVOPT"}, -2167.909567016,
     {{"ASC_1", 0.05731061987},
      {"ASC_3", 0.04767139005},
      {"B_T", 0.06161360267},
      {"B1", 31293.82908},
      {"B2", 31293.83456},
      {"N1", 0.2274252669},
      {"N2", 0.2250660710}},
     nullptr,
     {},
     cnlTinyNearItsMaximum},
    {"logit_tenth_millionth", tenthMillionth, {"SOLVOPT"}, -1763.500113075,
     {{"ASC2", 0.05968874281},
      {"ASC3", 0.06485723326},
      {"B1", 309931.4290},
      {"B2", 309931.4298}},
     nullptr,
     {},
     nullptr},
    // SOLVOPT ends 2e-5 below the maximum, where the figures are the same.
    {"latent_weight_corner", latentCorner, {"DONLP2", "SOLVOPT"},
     -1648.101577035,
     {{"ASC2", 0.06320734165},
      {"ASC3", 0.06839839457},
      {"B1_1", 0.09647319351},
      {"W1", 0.04947773478},
      {"W2", 0.04947773478},
      {"B2", 0.03615858654}},
     nullptr,
     {},
     nullptr},
    {"logit_tiny_difference_six_tenths", tinyDifferenceSixTenths,
     {"CFSQP", "SOLVOPT"}, -2996.728527247,
     {{"ASC_2", 0.04522321964},
      {"ASC_3", 0.05012557132},
      {"B1", 39528.68862},
      {"B2", 39528.68884}},
     nullptr,
     {},
     nullptr},
    {"bound_in_pair_five_apart", boundInPairFiveApart,
     {"KES", "CFSQP", "DONLP2", "SOLVOPT"}, -1426.4573500232,
     {{"ASC_2", 0.06665891783},
      {"ASC_3", 0.07248507116},
      {"B_Z", 0.001847824835},
      {"B_C", 0.01500313737}},
     "B_X",
     {},
     nullptr},
    {"three_collinear", threeCollinear, {"SOLVOPT", "CFSQP"}, -2996.723633893,
     {{"ASC_2", 0.04522347901},
      {"ASC_3", 0.05012697479},
      {"B1", 47485.98633},
      {"B2", 27420.06266},
      {"B3", 27378.63391}},
     nullptr,
     {},
     nullptr},
};

class FlatMaxima : public drivertest::DriverTest,
                   public ::testing::WithParamInterface<MaximumCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_P(FlatMaxima, EveryFigureIsThatOfTheIndependentFit) {
  const MaximumCase& c = GetParam();
  std::vector<const char*> optimisers = c.optimisers;
  Source source = c.source;
  // Under the sanitizers, one optimiser a case, and a lighter run where
  // the case has one.
  if (kestrumtest::sanitizedBuild) {
    optimisers.resize(1);
    if (c.sanitized != nullptr) source = c.sanitized;
  }
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    estimate(k, source, algorithm, tight, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not a maximum"));
    EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-4);
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_EQ(indicesOf(c.notIdentified), r.notIdentified);
    EXPECT_TRUE(r.withheldFigures.empty());
    drivertest::expectFigures(k, c.figures, c.held);
  }
}

// DONLP2 ends 17.45 below the global maximum, at -4626.758218556, where
// N1 = 1 and N1_A2 = 0 both lie on their bounds: N1 then holds A1 alone,
// so that its coefficient changes nothing, and the gradient pushes N1_A2
// against its bound there. The point is no maximum all the same: with
// N1_A2 moved into the box and N1 with the others re-estimated, the
// independent fit (the closed form of the cross-nested probabilities in
// numpy, Newton steps on central differences) is 0.0426 higher at N1_A2 =
// 1e-3 and 1.09 higher at 1e-2, both with N1 at 1.5, while with N1 held
// at 1 it is lower. The run says so: a search from the point rises,
// credited to N1_A2, at least as far as that first point and never above
// the global maximum, to an end inside the box that the closed form
// evaluated here finds higher by the rise said. N1_A2 has no figure, nor
// N1, which the point with N1_A2 held at 0 does not see; the others' are
// those of the model with N1_A2 held there (the closed form's curvature
// over them).
namespace {

class FlatCorner : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_F(FlatCorner, TheCrossNestedCornerIsNoMaximum) {
  qelKestrum k;
  estimate(k, cnlCorner, "DONLP2", tight, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(-4626.758218556, r.loglikelihood, 1e-6);
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_EQ(-1, drivertest::firstLine(screen, "Not a maximum along"));
  EXPECT_EQ(-1, drivertest::firstLine(screen, "curves upward"));
  const Table t = Table::parsed(cnlCorner().data);
  const auto logLike = [&t](const cnlcorner::Values& b) {
    return cnlcorner::logLikelihood(t, b);
  };
  const cnlcorner::Values at = drivertest::estimatesByName();
  EXPECT_NEAR(logLike(at), r.loglikelihood, 1e-8);
  EXPECT_EQ(0.0, at.at("N1_A2"));
  // The alpha that the search moved into the box, and the nest
  // coefficient that its end leaves off the bound it lay on.
  EXPECT_EQ("N1 and N1_A2", r.searchedRise.along);
  const cnlcorner::Values end = drivertest::searchedEnd(k);
  EXPECT_LT(0.0, end.at("N1_A2"));
  EXPECT_LT(at.at("N1"), end.at("N1"));
  EXPECT_NEAR(r.searchedRise.logLikelihood, logLike(end), 1e-7);
  EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
              r.searchedRise.logLikelihood, 1e-8);
  EXPECT_GE(logLike(end) - r.loglikelihood, 0.0426);
  EXPECT_LE(logLike(end) - r.loglikelihood, 17.46);
  EXPECT_EQ(0, screen.count("held at its bound"));
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("N1_A2")));
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("N1")));
  const std::vector<std::string> others = {"ASC_2", "ASC_3", "ASC_4",
                                           "B_COST", "B_TIME", "N2"};
  const std::vector<double> figures =
      drivertest::curvatureErrors(logLike, at, others, 1e-4);
  for (size_t i = 0; i < others.size(); ++i) {
    ASSERT_GT(figures[i], 0.0) << others[i];
    EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, others[i]),
                1e-3 * figures[i])
        << others[i];
  }
  drivertest::expectAWordForEveryWithheldFigure(k, screen);
}

// Under gevVarCovarFromBHHH the figures are the BHHH matrix's own along
// the pair 1e-6 of their spread apart too: from the items' scores' factor,
// which keeps the digits that their summed matrix loses there, never from
// the log-likelihood's curvature that a reading of its values gives. The
// independent figures: the scores of the rewriting on B1 + B2 and B2 (XA,
// XB - XA) at its maximum, S'S inverted in numpy.
TEST_F(FlatCorner, TheBhhhFiguresAlongANearlyFlatPairAreTheScoresOwn) {
  qelKestrum k;
  estimate(k, logit300, "SOLVOPT",
           "[GEV]\ngevVarCovarFromBHHH = 1\n"
           "gevSignificantDigitsParameters = 9\n",
           err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(-255.652950, r.loglikelihood, 1e-6);
  EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
  const struct {
    const char* name;
    double se;
  } figures[] = {{"ASC_1", 0.160262747},
                 {"ASC_3", 0.186789523},
                 {"B_T", 0.124007761},
                 {"B1", 1.40629449e5},
                 {"B2", 1.40629451e5}};
  for (const auto& f : figures) {
    EXPECT_NEAR(f.se, drivertest::standardErrorOf(k, f.name), 1e-4 * f.se)
        << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlatMaxima, ::testing::ValuesIn(maximumCases),
    [](const ::testing::TestParamInfo<MaximumCase>& info) {
      return std::string(info.param.name);
    });

// The derived data of the six-tenths case are those of the case's own
// file, logit-tiny-difference-0.6.dat: rows 1, 1500 and 3000 there, to
// the 17 digits. By hand, row 1's X2_1: 0.1950485067492701 + 0.6
// (0.1950490768495953 - 0.1950485067492701) = 0.19504884880946521.
TEST(FlatReadingsData, SixTenthsOfTheDifferenceAreTheCaseFile) {
  const Table t = tinyDifferenceScaled(0.6);
  ASSERT_EQ(3000u, t.rows.size());
  const struct {
    unsigned long row;
    double x2[3];
  } expected[] = {
      {0, {0.19504884880946521, 1.3891546990533894, -0.5949367987745025}},
      {1499, {1.576658434405858, -0.5505508370708732, 1.099197578147612}},
      {2999, {-0.29527917815982446, -1.8910900270267998, 2.2014276292261243}},
  };
  for (const auto& e : expected) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(e.x2[j], t.rows[e.row][t.column("X2_" + std::to_string(j + 1))])
          << "row " << e.row + 1 << ", X2_" << j + 1;
    }
  }
}

namespace {

Run latentMerged() { return flatFiles("latent-merged-classes"); }

// The pair 1e-7 apart with both attribute columns times 10.
Run tenthMillionthTimesTen() {
  Run run = tenthMillionth();
  Table t = Table::parsed(run.data);
  for (std::vector<double>& row : t.rows) {
    for (const char* x : {"X1_", "X2_"}) {
      for (int j = 1; j <= 3; ++j) row[t.column(x + std::to_string(j))] *= 10.0;
    }
  }
  run.data = t.text();
  return run;
}

bool contains(const std::string& text, const std::string& fragment) {
  return text.find(fragment) != std::string::npos;
}

enum class Verdict { NotMaximum, NotIdentified };

struct VerdictCase {
  const char* name;
  Source source;
  const char* optimiser;
  /// The parameters file's text, the optimiser's line added.
  const char* parameters;
  Verdict expected;
  /// The log-likelihood where the optimiser stops.
  double loglikelihood;
  /// The diagnostic gives how much higher the log-likelihood is along the
  /// combination.
  bool higherAt;
  /// The gradient per standard error at that point, 0 where not checked.
  double measure;
  /// Among the coefficients not identified.
  std::vector<const char*> notIdentified;
  /// A weight that ends on its bound 1 and keeps its standard error, or
  /// none.
  const char* onBoundNotHeld;
  /// Run under the sanitizers too: one row of each case.
  bool sanitized;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

const char* const defaults = "[GEV]\n";

// Along the flat direction of a logit of two attributes that differ by
// noise, the log-likelihood is quadratic over a few standard errors, so
// that a point d standard errors short of the maximum along it lies d^2 /
// 2 below it: the gradient per standard error there is sqrt(2 (LLmax -
// LL)), with the maximum of the independent fit above.
double shortOfTheMaximum(double maximum, double at) {
  return std::sqrt(2.0 * (maximum - at));
}

// Along the combination of B1 and B2 a point short of the maximum; the
// cross-nested logit's DONLP2 stops 0.21 standard errors short, where the
// values at the reading's steps, about one standard error and half of it,
// are below the point's, so that the gradient alone says so. The latent
// class model under CFSQP ends at W1 = 1, where the log-likelihood rises
// into the interior along W2 at +10.66 per unit: W1 is not a held bound.
// Classes merged: no change along W2 - W3 at all where B_T_2 = B_T_3,
// never an upward curvature (a mixture's log-likelihood is concave along
// its weights).
const VerdictCase verdictCases[] = {
    {"cnl_tiny_difference_KES", cnlTiny, "KES", defaults, Verdict::NotMaximum,
     -2169.216345, true, 0.0, {}, nullptr, true},
    {"cnl_tiny_difference_BTRA", cnlTiny, "BTRA", defaults, Verdict::NotMaximum,
     -2169.216345, true, 0.0, {}, nullptr, false},
    {"cnl_tiny_difference_DONLP2", cnlTiny, "DONLP2", defaults,
     Verdict::NotMaximum, -2167.931290, false, 0.0, {}, nullptr, false},
    {"logit_tenth_millionth_KES", tenthMillionth, "KES", defaults,
     Verdict::NotMaximum, -1764.538473, true,
     shortOfTheMaximum(-1763.500113075, -1764.538473), {}, nullptr, true},
    {"logit_tenth_millionth_BTRA", tenthMillionth, "BTRA", defaults,
     Verdict::NotMaximum, -1764.538473, true,
     shortOfTheMaximum(-1763.500113075, -1764.538473), {}, nullptr, false},
    {"logit_tenth_millionth_CFSQP", tenthMillionth, "CFSQP", defaults,
     Verdict::NotMaximum, -1764.538473, true,
     shortOfTheMaximum(-1763.500113075, -1764.538473), {}, nullptr, false},
    {"logit_tenth_millionth_DONLP2", tenthMillionth, "DONLP2", defaults,
     Verdict::NotMaximum, -1764.538473, true,
     shortOfTheMaximum(-1763.500113075, -1764.538473), {}, nullptr, false},
    // In other units the same point and the same measure.
    {"logit_tenth_millionth_times_ten_KES", tenthMillionthTimesTen, "KES",
     defaults, Verdict::NotMaximum, -1764.538473, true,
     shortOfTheMaximum(-1763.500113075, -1764.538473), {}, nullptr, true},
    {"logit300_tiny_difference_KES", logit300, "KES", defaults,
     Verdict::NotMaximum, -256.093240, true,
     shortOfTheMaximum(-255.652949762, -256.093240), {}, nullptr, true},
    {"logit300_tiny_difference_CFSQP", logit300, "CFSQP", defaults,
     Verdict::NotMaximum, -256.093240, true,
     shortOfTheMaximum(-255.652949762, -256.093240), {}, nullptr, false},
    {"logit300_tiny_difference_DONLP2", logit300, "DONLP2", defaults,
     Verdict::NotMaximum, -256.093240, true,
     shortOfTheMaximum(-255.652949762, -256.093240), {}, nullptr, false},
    {"latent_weight_corner_CFSQP", latentCorner, "CFSQP", defaults,
     Verdict::NotMaximum, -1648.239781, false, 0.0, {}, "W1", true},
    {"latent_merged_classes_CFSQP", latentMerged, "CFSQP", defaults,
     Verdict::NotIdentified, -2498.94092, false, 0.0, {"W2", "W3"}, nullptr,
     true},
    {"latent_merged_classes_SOLVOPT", latentMerged, "SOLVOPT", defaults,
     Verdict::NotIdentified, -2498.94092, false, 0.0, {"W2", "W3"}, nullptr,
     false},
};

class FlatVerdicts : public drivertest::DriverTest,
                     public ::testing::WithParamInterface<VerdictCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

TEST_P(FlatVerdicts, OneVerdictAtThePoint) {
  const VerdictCase& c = GetParam();
  if (kestrumtest::sanitizedBuild && !c.sanitized) {
    GTEST_SKIP() << "another optimiser of the case runs under the sanitizers";
  }
  qelKestrum k;
  estimate(k, c.source, c.optimiser, c.parameters, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  const std::string diagnostic = r.reportedDiagnostic();
  EXPECT_NEAR(c.loglikelihood, r.loglikelihood, 1e-4);
  ASSERT_TRUE(r.isVarCovarAvailable) << diagnostic;
  EXPECT_TRUE(r.notMaximumAlong.empty()) << diagnostic;
  EXPECT_EQ(0, screen.count("curves upward"));
  if (c.expected == Verdict::NotMaximum) {
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_TRUE(contains(diagnostic, "The point is not a maximum"))
        << diagnostic;
    EXPECT_NE(-1, drivertest::firstLine(screen, "not a maximum"));
    EXPECT_TRUE(r.notIdentified.empty());
    if (c.higherAt) {
      EXPECT_TRUE(contains(diagnostic, "higher at")) << diagnostic;
      EXPECT_GT(r.rise, 0.0);
    }
    // The point that the rise names is that much higher, evaluated here
    // (the logits: the other cases' models are others).
    const auto run = c.source();
    if (r.rise > 0.0 && contains(run.model, "$MNL")) {
      std::map<std::string, double> named;
      for (const auto& n : drivertest::namedPoint(diagnostic, ", with ")) {
        named[n.first] = n.second;
      }
      ASSERT_FALSE(named.empty()) << diagnostic;
      EXPECT_NEAR(logitOf(run, {}), r.loglikelihood, 1e-7);
      EXPECT_NEAR(logitOf(run, named) - logitOf(run, {}), r.rise,
                  1e-3 * r.rise)
          << diagnostic;
    }
    if (c.measure > 0.0) {
      EXPECT_NEAR(c.measure, r.optimalityMeasure, 1e-3 * c.measure);
    }
  } else {
    EXPECT_FALSE(r.isNotMaximum) << diagnostic;
    EXPECT_FALSE(contains(diagnostic, "not a maximum")) << diagnostic;
    for (const char* name : c.notIdentified) {
      EXPECT_NE(r.notIdentified.end(),
                std::find(r.notIdentified.begin(), r.notIdentified.end(),
                          drivertest::indexOf(name)))
          << name;
    }
  }
  if (c.onBoundNotHeld != nullptr) {
    EXPECT_NEAR(1.0, drivertest::estimateOf(c.onBoundNotHeld), 1e-12);
    EXPECT_GT(drivertest::standardErrorOf(k, c.onBoundNotHeld), 0.0);
    EXPECT_EQ(r.notIdentified.end(),
              std::find(r.notIdentified.begin(), r.notIdentified.end(),
                        drivertest::indexOf(c.onBoundNotHeld)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlatVerdicts, ::testing::ValuesIn(verdictCases),
    [](const ::testing::TestParamInfo<VerdictCase>& info) {
      return std::string(info.param.name);
    });

namespace {

const char* const determinedText = "which the data determine nonetheless";

// The text of `file` from the heading of its listing of nearly flat
// directions on, empty without that heading.
std::string identificationSection(const std::string& file,
                                  const std::string& heading) {
  const std::string text = kestrumtest::readFile(file);
  const std::string::size_type at = text.find(heading);
  return at == std::string::npos ? std::string() : text.substr(at);
}

struct ReportedFlatCase {
  const char* name;
  Source source;
  const char* optimiser;
  /// The data determine the combination that the reports list: its
  /// figures are printed, and the reports say why.
  bool determined;
};

void PrintTo(const ReportedFlatCase& c, std::ostream* os) { *os << c.name; }

// The logit's pair at its maximum, which the data determine; the latent
// classes merged, along whose weights they determine nothing.
const ReportedFlatCase reportedFlatCases[] = {
    {"logit300_tiny_difference", logit300, "SOLVOPT", true},
    {"latent_merged_classes", latentMerged, "CFSQP", false},
};

class ReportedFlatDirections
    : public drivertest::DriverTest,
      public ::testing::WithParamInterface<ReportedFlatCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// The .rep and the .html list the combination under "Unidentifiable
// model"; for one that the data determine, the screen's sentence that
// says so follows the listing there, so that a reader of the report alone
// knows why its standard errors are printed.
TEST_P(ReportedFlatDirections, TheReportsSayWhatTheScreenSaysOfTheCombination) {
  const ReportedFlatCase& c = GetParam();
  qelKestrum k;
  estimate(k, c.source, c.optimiser, tight, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  // The names that the run wrote its reports under (numbered where an
  // earlier run's stand).
  const std::string rep = identificationSection(
      qelFileNames::the()->getRepFile(err), "Unidentifiable model\n");
  const std::string html = identificationSection(
      qelFileNames::the()->getHtmlFile(err), "<h2>Unidentifiable model</h2>");
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_FALSE(rep.empty());
  ASSERT_FALSE(html.empty());
  const int said = drivertest::firstLine(screen, determinedText);
  if (!c.determined) {
    EXPECT_EQ(-1, said);
    EXPECT_FALSE(contains(rep, determinedText)) << rep;
    EXPECT_FALSE(contains(html, determinedText)) << html;
    return;
  }
  ASSERT_NE(-1, said);
  std::string sentence = screen.lines[said];
  sentence.erase(0, sentence.find_first_not_of(' '));
  while (!sentence.empty() && std::isspace(static_cast<unsigned char>(
                                  sentence.back()))) {
    sentence.pop_back();
  }
  // After the listing of the direction, the sentence as a line of its own.
  const std::string::size_type listed = rep.find("Sing. value = ");
  ASSERT_NE(std::string::npos, listed);
  const std::string::size_type atRep = rep.find("\n" + sentence + "\n");
  ASSERT_NE(std::string::npos, atRep) << rep;
  EXPECT_GT(atRep, listed);
  const std::string::size_type table = html.find("</table>");
  const std::string::size_type atHtml = html.find("<p>" + sentence + "</p>");
  ASSERT_NE(std::string::npos, atHtml) << html;
  EXPECT_GT(atHtml, table);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportedFlatDirections, ::testing::ValuesIn(reportedFlatCases),
    [](const ::testing::TestParamInfo<ReportedFlatCase>& info) {
      return std::string(info.param.name);
    });

namespace {

// The passes over the sample of the variance-covariance step, as the
// objective names them on the screen at gevScreenPrintLevel 3.
using kestrumtest::VarianceStepPasses;
using kestrumtest::runsOf;

VarianceStepPasses varianceStepPasses(const RecordingScreen& screen) {
  return kestrumtest::varianceStepPasses(screen.lines);
}

const char* const value = kestrumtest::valuePass;
const char* const gradientAlone = kestrumtest::gradientAlonePass;
const char* const withScores =
    "value and gradient alone, with scores along 1 direction";
const char* const withMatrices = kestrumtest::withMatricesPass;
const char* const withFactor = kestrumtest::scoresFactorPass;
const char* const withFactorAlong = kestrumtest::scoresFactorAlongOnePass;

class FlatReadingPasses : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// How a reading passes over the sample: for each reading of a direction,
// the values at plus and minus its step T (2 for each step tried), the
// rounding where it reads them, three values with every coefficient
// jittered by a few units of its last digit at T (once for each step
// tried that is not within a factor 2 of one measured, and none for a
// pass that reads again at such a step, which takes the pass before's),
// and the values at plus and minus T / 2, T / 4, T / 8 while Richardson's
// extrapolation still moves (2 for each, one to three). With an analytic
// Hessian, one flat direction whose rounding over the gap to the other
// singular values tilts it by far less than a figure needs takes no
// difference of the gradient. The robust matrix takes the products of the
// BHHH matrix with the direction read from the scores along it. Before
// any reading, the scores' factor at the point (one pass with the gradient
// alone) tells that no item's scores leave the direction still: it is
// read. That pass takes the items' scores along the direction too, from
// which the slope along it (for the held bounds' search) and the robust
// products come once it has been read along itself: no other pass.
//
// The logit of 300 rows under SOLVOPT, the Hessian analytic and its one
// flat direction's singular value within 0.3% of the curvature read
// along it, so that its first step is kept: 2 + 3 + 2 x 2 = 9 value
// passes (two halvings of the step), no gradient probe, and no pass that
// sums the matrices (those of the point are the optimiser's last pass).
TEST_F(FlatReadingPasses, AnAnalyticHessianReadsItsFlatDirectionFromValues) {
  qelKestrum k;
  estimate(k, logit300, "SOLVOPT", drivertest::verbosePar, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(k.estimationResult.isVarCovarAvailable);
  const VarianceStepPasses p = varianceStepPasses(screen);
  EXPECT_EQ(1u, p.directions);
  EXPECT_LE(p.count(withMatrices), 1);
  EXPECT_EQ(0, p.count(gradientAlone));
  EXPECT_EQ(0u, p.readGradients);
  EXPECT_EQ(0, p.count(withScores));
  EXPECT_EQ(0, p.count(withFactor));
  EXPECT_EQ(1, p.count(withFactorAlong));
  // Every value pass is a reading's.
  EXPECT_EQ(static_cast<long>(p.readValues), p.count(value));
  EXPECT_EQ(9, p.count(value));
}

// The cross-nested logit under CFSQP, started near its maximum, whose Hessian
// comes from finite differences of the gradient: first those, one gradient
// alone for each of the 7 coefficients, which sums no matrix that the
// differences would drop (the gradient at the point is the optimiser's last
// pass, which summed the BHHH matrix); then the readings, values and gradients
// alone, never a matrix. A Hessian of finite differences carries components of
// its other directions in its flat ones, so a reading is followed by
// differences of the gradient over its step and half of it, four gradients
// alone (at plus and minus T and T / 2), after which the direction that the
// others leave is read again, three times at most. One direction is read, the
// flat one (the rounding of the Hessian along the others moves their figures by
// less than 0.1%): its first reading takes 9 values (2 + 3 + 2 x 2) and 4
// gradients; its second, along the direction that the others leave (its
// curvature a millionth of the Hessian's singular value), tries a second step,
// each step with its rounding, then halves it twice (5 + 5 + 2 x 2 = 14) with 4
// gradients, which show the function quadratic over the step; its third takes
// the second's rounding and no gradient (2 + 2 = 4): 27 values and 8 gradients
// alone in runs of 4. Between the differences and the readings, one pass
// takes the scores' factor, with the scores along the direction first read
// too; the direction read last is another, so after the readings one more
// takes the slope along it from the scores, whose products along it the
// robust matrix takes from the same pass.
TEST_F(FlatReadingPasses, AFiniteDifferenceHessianThenValuesAndGradientsAlone) {
  qelKestrum k;
  estimate(k, cnlTinyNearItsMaximum, "CFSQP", drivertest::verbosePar, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(k.estimationResult.isVarCovarAvailable);
  const VarianceStepPasses p = varianceStepPasses(screen);
  ASSERT_GE(p.kinds.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(gradientAlone, p.kinds[i]) << "pass " << i;
  }
  EXPECT_EQ(0, p.count(withMatrices));
  EXPECT_EQ(1u, p.directions);
  EXPECT_EQ(8u, p.readGradients);
  EXPECT_EQ(7 + static_cast<long>(p.readGradients), p.count(gradientAlone));
  const std::vector<unsigned long> runs = runsOf(p, gradientAlone);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ(7u, runs[0]);
  EXPECT_EQ(4u, runs[1]);
  EXPECT_EQ(4u, runs[2]);
  EXPECT_EQ(static_cast<long>(p.readValues), p.count(value));
  EXPECT_EQ(27, p.count(value));
  EXPECT_EQ(1, p.count(withScores));
  EXPECT_EQ(0, p.count(withFactor));
  EXPECT_EQ(1, p.count(withFactorAlong));
}
