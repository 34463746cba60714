// Figures and verdicts at the edges, against what the data give: robust
// standard errors along a pair of attributes 8.75e-8 of their spread apart
// (from the scores along the pair, never from a summed matrix that cancels
// there), bounds held in their own free standard error, however far inside
// them an optimiser stops, a curvature upward that a quartic term hides
// from the longest steps, classes merged or left empty, and a pair 1e-9
// apart beside a bound, along which the log-likelihood rises without a
// curvature: one verdict at one point under every optimiser, and a word for
// every withheld figure.
//
// The data are those of tests/data/verdicts/. The independent figures: the
// pair's, from the sandwich of the well-conditioned rewriting S X1 + C (X2
// - X1) fitted with numpy and taken back by the delta method; the bounds',
// from the model with the bounded coefficient held, fitted the same way;
// the held 1e-9 pair's, from the logit of examples/logit.dat in closed form
// (the pair's other coefficient then takes the time coefficient's place).

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "qelCorrelation.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

std::string verdictsFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

class EdgeVerdicts : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  // The case's model on its data under the optimiser, with the
  // parameters file `par` (its own when empty).
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm, std::string par = std::string()) {
    runOn(k, verdictsFile(model + ".mod"), verdictsFile(data + ".dat"),
          algorithm, par);
  }
  // The same with the model's and the data's texts.
  void runOn(qelKestrum& k, const std::string& model, const std::string& data,
             const char* algorithm, std::string par = std::string()) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    if (par.empty()) par = "[GEV]\ngevSignificantDigitsParameters = 9\n";
    drivertest::estimate(k, "edge", model, data,
                         drivertest::withAlgorithm(par, algorithm), err);
  }

  void expectAWordForEveryWithheldFigure(const qelKestrum& k) {
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }

  // Under every optimiser that keeps bounds (BTRA keeps none), the model
  // ends at `logLikelihood` with `held` at 0 and the others' figures
  // `figures`: those of the model with it fixed there, and no robust
  // matrix, as with any bound held.
  void expectHeldAtZeroUnderEveryOptimiser(
      const std::string& model, const std::string& data, const std::string& par,
      double logLikelihood, const std::vector<drivertest::Figure>& figures,
      const char* held) {
    // Two optimisers under the sanitizers, where the runs on the whole
    // file take a minute; the fall into the box that holds the alpha is
    // that file's (its first 2000 rows leave a point that is no maximum
    // beside the nests identified).
    const std::vector<const char*> algorithms =
        kestrumtest::sanitizedBuild
            ? std::vector<const char*>{"KES", "CFSQP"}
            : std::vector<const char*>{"KES", "CFSQP", "DONLP2", "SOLVOPT"};
    for (const char* algorithm : algorithms) {
      SCOPED_TRACE(algorithm);
      qelKestrum k;
      runOn(k, model, data, algorithm, par);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      EXPECT_NEAR(logLikelihood, r.loglikelihood, 1e-6);
      ASSERT_TRUE(r.isVarCovarAvailable);
      EXPECT_FALSE(r.isRobustVarCovarAvailable);
      EXPECT_EQ(0.0, drivertest::estimateOf(held));
      drivertest::expectFigures(k, figures, held);
      expectAWordForEveryWithheldFigure(k);
    }
  }
};

// Robust figure and correlation of the results.
double robustErrorOf(const qelKestrum& k, const char* name) {
  const unsigned long i = drivertest::indexOf(name);
  EXPECT_TRUE(k.estimationResult.isRobustVarCovarAvailable);
  if (!k.estimationResult.robustVarCovar) return NAN;
  return std::sqrt(k.estimationResult.robustVarCovar->rowPtr[i][i]);
}

// As the reports compute it from the robust matrix.
double robustCorrelationOf(const qelKestrum& k, const char* a, const char* b) {
  const qelMyMatrix* v = k.estimationResult.robustVarCovar.get();
  if (v == nullptr) return NAN;
  return qelCorrelationOf(*v, drivertest::indexOf(a), drivertest::indexOf(b));
}

bool contains(const std::string& text, const std::string& fragment) {
  return text.find(fragment) != std::string::npos;
}

}  // namespace

// The pair at its maximum, which every optimiser starts and stops at: the
// classical figures 314,593.1, the robust ones 322,281.9 for both, and a
// robust correlation of -1 within [-1, 1]; the summed BHHH matrix gave
// 236,016 to 289,030 and unequal figures.
TEST_F(EdgeVerdicts, RobustFiguresAlongAPairAreThoseOfTheScores) {
  const std::vector<const char*> optimisers =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"KES"}
          : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2",
                                     "SOLVOPT"};
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    run(k, "robust-pair", "robust-pair", algorithm);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    for (const char* name : {"B1", "B2"}) {
      EXPECT_NEAR(314593.1, drivertest::standardErrorOf(k, name),
                  1e-3 * 314593.1)
          << name;
      EXPECT_NEAR(322281.9, robustErrorOf(k, name), 1e-3 * 322281.9) << name;
    }
    EXPECT_TRUE(r.robustImpreciseFigures.empty());
    const double correlation = robustCorrelationOf(k, "B1", "B2");
    EXPECT_GE(correlation, -1.0);
    EXPECT_NEAR(-1.0, correlation, 1e-6);
  }
}

namespace {

// The sandwich H^-1 B H^-1 of the logit of two attributes nearly alike
// (the file `data`: ID, CHOICE, X1_1..3, X2_1..3) in the well-conditioned
// rewriting ASC + S X1 + C (X2 - X1), S = B1 + B2, C = B2, at the
// estimates given, and its standard errors of B1 = S - C and B2 = C by the
// delta method, with the robust correlation of the two; each observation's
// scores of its log-probability summed into B. Under the BHHH matrix
// (`fromBhhh`), B^-1 B B^-1 = B^-1.
struct Sandwich {
  double b1 = 0.0, b2 = 0.0, correlation = 0.0;
};

// The logit of those files: ASC_1 fixed, B1 and B2 beside each other.
const char* const pairModel =
    "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 1\nASC_2 0 -10 10 0\n"
    "ASC_3 0 -10 10 0\nB1 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n[Utilities]\n"
    "1 A1 one ASC_1 * one + B1 * X1_1 + B2 * X2_1\n"
    "2 A2 one ASC_2 * one + B1 * X1_2 + B2 * X2_2\n"
    "3 A3 one ASC_3 * one + B1 * X1_3 + B2 * X2_3\n"
    "[Expressions]\none = 1\n[Model]\n$MNL\n";

Sandwich pairSandwich(const std::string& data, double asc2, double asc3,
                      double b1, double b2, bool fromBhhh = false) {
  std::istringstream in(kestrumtest::readFile(kestrumtest::dataFile(data)));
  std::string header;
  std::getline(in, header);
  const double theta[4] = {asc2, asc3, b1 + b2, b2};
  logitform::Dense h(4, std::vector<double>(4, 0.0));
  logitform::Dense b(4, std::vector<double>(4, 0.0));
  double id = 0.0, choice = 0.0, x1[3], x2[3];
  while (in >> id >> choice >> x1[0] >> x1[1] >> x1[2] >> x2[0] >> x2[1] >>
         x2[2]) {
    double f[3][4] = {};
    double v[3], p[3], top = -1e300, sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      f[j][0] = (j == 1) ? 1.0 : 0.0;
      f[j][1] = (j == 2) ? 1.0 : 0.0;
      f[j][2] = x1[j];
      f[j][3] = x2[j] - x1[j];
      v[j] = 0.0;
      for (int k = 0; k < 4; ++k) v[j] += theta[k] * f[j][k];
      top = std::max(top, v[j]);
    }
    for (int j = 0; j < 3; ++j) sum += (p[j] = std::exp(v[j] - top));
    double mean[4] = {};
    for (int j = 0; j < 3; ++j) {
      p[j] /= sum;
      for (int k = 0; k < 4; ++k) mean[k] += p[j] * f[j][k];
    }
    const int c = static_cast<int>(choice) - 1;
    double g[4];
    for (int k = 0; k < 4; ++k) g[k] = f[c][k] - mean[k];
    for (int k = 0; k < 4; ++k) {
      for (int l = 0; l < 4; ++l) {
        b[k][l] += g[k] * g[l];
        for (int j = 0; j < 3; ++j) {
          h[k][l] += p[j] * (f[j][k] - mean[k]) * (f[j][l] - mean[l]);
        }
      }
    }
  }
  const logitform::Dense hi = logitform::inverse(fromBhhh ? b : h);
  // V = H^-1 B H^-1 over (S, C), or B^-1.
  double v[2][2] = {};
  for (int a = 0; a < 2; ++a) {
    for (int c = 0; c < 2; ++c) {
      if (fromBhhh) {
        v[a][c] = hi[2 + a][2 + c];
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
          v[a][c] += hi[2 + a][k] * b[k][l] * hi[l][2 + c];
        }
      }
    }
  }
  Sandwich out;
  const double varB1 = v[0][0] - 2.0 * v[0][1] + v[1][1];
  const double varB2 = v[1][1];
  out.b1 = std::sqrt(varB1);
  out.b2 = std::sqrt(varB2);
  out.correlation = (v[0][1] - v[1][1]) / (out.b1 * out.b2);
  return out;
}

}  // namespace

// The logit of two attributes 1e-6 apart at CFSQP's maximum: its robust
// figures those of the rewriting's sandwich at the run's estimates, equal
// for the two coefficients, where the summed BHHH matrix gave 23837.70 and
// 23836.26.
TEST_F(EdgeVerdicts, RobustFiguresAlongAPairAreThoseOfTheRewritingsSandwich) {
  qelKestrum k;
  qelKestrum::resetProcessState();
  screen.lines.clear();
  drivertest::estimate(
      k, "edge", pairModel,
      kestrumtest::readFile(
          kestrumtest::dataFile("edges/tiny-difference-logit.dat")),
      drivertest::withAlgorithm("[GEV]\n", "CFSQP"), err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_FALSE(k.estimationResult.isNotMaximum);
  const Sandwich want = pairSandwich(
      "edges/tiny-difference-logit.dat", drivertest::estimateOf("ASC_2"),
      drivertest::estimateOf("ASC_3"), drivertest::estimateOf("B1"),
      drivertest::estimateOf("B2"));
  EXPECT_NEAR(want.b1, robustErrorOf(k, "B1"), 1e-4 * want.b1);
  EXPECT_NEAR(want.b2, robustErrorOf(k, "B2"), 1e-4 * want.b2);
  EXPECT_NEAR(want.correlation, robustCorrelationOf(k, "B1", "B2"), 1e-6);
}

// Two attributes 1e-3 apart over 300 rows (verdicts/pair-1e3.dat), an
// equilibrated Hessian of condition 1.2e9: the robust correlation is -1 +
// 1.6e-9, and the products of the sandwich, a billion times its entries,
// round it by up to 1e-7, beyond -1 under one optimiser or matrix and
// within under another (KES withheld the figures with the Hessian, CFSQP
// gave them). Under KES and CFSQP, with the Hessian and with
// the BHHH matrix, the robust figures are given, and they are those of the
// rewriting's sandwich at each run's estimates (B^-1 under the BHHH
// matrix), the correlation at -1 or within.
TEST_F(EdgeVerdicts, RobustFiguresOfAPairAThousandthApartUnderEitherMatrix) {
  for (const char* algorithm : {"KES", "CFSQP"}) {
    for (int fromBhhh = 0; fromBhhh < 2; ++fromBhhh) {
      SCOPED_TRACE(std::string(algorithm) + (fromBhhh ? " BHHH" : ""));
      qelKestrum k;
      runOn(k, pairModel, verdictsFile("pair-1e3.dat"), algorithm,
            "[GEV]\ngevSignificantDigitsParameters = 9\n"
            "gevVarCovarFromBHHH = " +
                std::to_string(fromBhhh) + "\n");
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      ASSERT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      const Sandwich want = pairSandwich(
          "verdicts/pair-1e3.dat", drivertest::estimateOf("ASC_2"),
          drivertest::estimateOf("ASC_3"), drivertest::estimateOf("B1"),
          drivertest::estimateOf("B2"), fromBhhh != 0);
      EXPECT_NEAR(want.b1, robustErrorOf(k, "B1"), 1e-4 * want.b1);
      EXPECT_NEAR(want.b2, robustErrorOf(k, "B2"), 1e-4 * want.b2);
      const double correlation = robustCorrelationOf(k, "B1", "B2");
      EXPECT_GE(correlation, -1.0);
      EXPECT_NEAR(want.correlation, correlation, 1e-6);
      expectAWordForEveryWithheldFigure(k);
    }
  }
}

namespace {

// A bound that an optimiser stops short of, by less than a tenth of its
// coefficient's free standard error: held, on it, and the others' figures
// those of the model with it held.
struct HeldCase {
  const char* name;
  const char* model;
  const char* data;
  std::vector<const char*> optimisers;
  const char* held;
  double bound;
  std::vector<drivertest::Figure> figures;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

const HeldCase heldCases[] = {
    // B2's bound at 100000 (SOLVOPT ends 0.0233 inside it).
    {"bound_pair", "bound-pair", "robust-pair",
     {"SOLVOPT", "KES", "CFSQP", "DONLP2"}, "B2", 100000.0,
     {{"B1", 0.0299888}}},
    // B1's bound 0.03 of its free standard error (34,056) inside its free
    // maximum; SOLVOPT ends 0.047 inside it, DONLP2 43 inside it, CFSQP
    // 620 inside it (beyond the reach of the bound in B1's own size, 0.018
    // of its free standard error).
    {"bound_003se", "bound-003se", "bound-003se",
     {"SOLVOPT", "DONLP2", "CFSQP"}, "B1",
     49640.1992, {{"G1", 0.04287855}}},
};

class HeldInTheirOwnFreeStandardError
    : public EdgeVerdicts,
      public ::testing::WithParamInterface<HeldCase> {};

}  // namespace

TEST_P(HeldInTheirOwnFreeStandardError, TheBoundIsHeldAndTheOthersFollow) {
  const HeldCase& c = GetParam();
  std::vector<const char*> optimisers = c.optimisers;
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    run(k, c.model, c.data, algorithm);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    ASSERT_TRUE(r.isVarCovarAvailable);
    // Reported on its bound (as the model file writes it).
    EXPECT_NEAR(c.bound, drivertest::estimateOf(c.held),
                1e-7 * std::fabs(c.bound));
    drivertest::expectFigures(k, c.figures, c.held);
    expectAWordForEveryWithheldFigure(k);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldInTheirOwnFreeStandardError, ::testing::ValuesIn(heldCases),
    [](const ::testing::TestParamInfo<HeldCase>& info) {
      return std::string(info.param.name);
    });

// A pair 1e-9 of its spread apart beside B_TIME's bounds at -10 and 10:
// along the pair, the log-likelihood rises by its slope toward the bound,
// 2.5e-6 over the box, without a curvature that its values tell. The
// maximum in the box holds B_TIME at 10, B_Z taking the time
// coefficient's place: SOLVOPT stops by the bound, the others in the
// interior, from where the held bounds' search reads the rise and goes on
// to it. Each reports that maximum, with B_Z's and B_COST's standard
// errors those of the logit of the other coefficients, and nothing of
// identification or of a point that is not a maximum.
TEST_F(EdgeVerdicts, APairBesideABoundGetsOneVerdictAtEachPoint) {
  const std::vector<const char*> optimisers =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"KES"}
          : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2",
                                     "SOLVOPT"};
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    run(k, "pair-1e9-bound", "pair-1e9-bound", algorithm);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not a maximum"));
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not identified"));
    EXPECT_TRUE(r.notIdentified.empty());
    EXPECT_EQ(10.0, drivertest::estimateOf("B_TIME"));
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B_TIME"));
    // The logit of examples/logit.dat in the time coefficient B_TIME + B_Z
    // and the others, at the run's estimates: its Hessian in closed form.
    logitform::Estimates at;
    at.names = {"ASC_BUS", "ASC_TRAIN", "B_TIME", "B_COST"};
    at.values = {drivertest::estimateOf("ASC_BUS"),
                 drivertest::estimateOf("ASC_TRAIN"),
                 drivertest::estimateOf("B_TIME") +
                     drivertest::estimateOf("B_Z"),
                 drivertest::estimateOf("B_COST")};
    std::vector<double> g;
    logitform::Dense h;
    logitform::logitDerivatives(logitform::logitRows(), at, 1.0, &g, &h);
    const logitform::Dense v = logitform::inverse(h);
    EXPECT_NEAR(std::sqrt(v[2][2]), drivertest::standardErrorOf(k, "B_Z"),
                1e-3 * std::sqrt(v[2][2]));
    EXPECT_NEAR(std::sqrt(v[3][3]), drivertest::standardErrorOf(k, "B_COST"),
                1e-3 * std::sqrt(v[3][3]));
    expectAWordForEveryWithheldFigure(k);
  }
}

// The log-likelihood of upward-quartic's scale-group logit at `b` (ASC2,
// ASC3, B and Scale2 by name), apart from the program: each row's
// utilities ASCj ONE + B Xj (ASC1 = 0) times its group's scale (1 for
// group 1).
double upwardQuarticLogLikelihood(const std::map<std::string, double>& b) {
  static const std::vector<std::vector<double> > rows = [] {
    std::vector<std::vector<double> > read;
    std::istringstream in(verdictsFile("upward-quartic.dat"));
    std::string line;
    std::getline(in, line);
    // ID CHOICE GROUP ONE X1 X2 X3
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::vector<double> c(7);
      int n = 0;
      while (n < 7 && row >> c[n]) ++n;
      if (n == 7) read.push_back(c);
    }
    return read;
  }();
  const double asc[3] = {0.0, b.at("ASC2"), b.at("ASC3")};
  double total = 0.0;
  for (const std::vector<double>& c : rows) {
    const double scale = c[2] == 2.0 ? b.at("Scale2") : 1.0;
    double v[3], top = -1e300, sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      v[j] = scale * (asc[j] * c[3] + b.at("B") * c[4 + j]);
      top = std::max(top, v[j]);
    }
    for (double u : v) sum += std::exp(u - top);
    total += v[static_cast<int>(c[1]) - 1] - top - std::log(sum);
  }
  return total;
}

// A scale-group logit at the point where BTRA stops (its parameters file
// evaluates that point): the log-likelihood curves upward there along a
// combination (-H has the eigenvalue -1.66e-3 along it), which a quartic
// term turns back before the longest steps read it. A search from the
// point rises: not a maximum, at a point that the logit evaluated here
// apart from the program finds higher by the rise said; the coefficients
// it moves have no figure; never "not identified".
TEST_F(EdgeVerdicts, AnUpwardCurvatureIsNotAMaximumWhateverTheLongestSteps) {
  qelKestrum k;
  run(k, "upward-quartic", "upward-quartic", "KES",
      verdictsFile("upward-quartic.par"));
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_TRUE(r.notMaximumAlong.empty());
  EXPECT_TRUE(contains(r.reportedDiagnostic(),
                       "The point is not a maximum: a search from it"));
  EXPECT_EQ(-1, drivertest::firstLine(screen, "not identified"));
  EXPECT_TRUE(r.notIdentified.empty());
  std::map<std::string, double> at;
  for (const char* name : {"ASC2", "ASC3", "B", "Scale2"}) {
    at[name] = drivertest::estimateOf(name);
  }
  EXPECT_NEAR(upwardQuarticLogLikelihood(at), r.loglikelihood, 1e-8);
  // The point named: every coefficient moved (nothing left to re-estimate),
  // inside the box, none with a figure.
  std::map<std::string, double> named = at;
  const auto point = drivertest::namedPoint(r.searchedRise.point, "");
  EXPECT_FALSE(point.empty()) << r.searchedRise.point;
  for (const auto& p : point) {
    ASSERT_EQ(1u, at.count(p.first)) << r.searchedRise.point;
    named[p.first] = p.second;
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(p.first))) << p.first;
  }
  EXPECT_LE(0.001, named["Scale2"]);
  EXPECT_GE(100.0, named["Scale2"]);
  named = drivertest::reestimated(upwardQuarticLogLikelihood, named, [&] {
    std::vector<std::string> others;
    for (const auto& v : at) {
      bool moved = false;
      for (const auto& p : point) moved = moved || p.first == v.first;
      if (!moved) others.push_back(v.first);
    }
    return others;
  }());
  EXPECT_GT(r.searchedRise.rise, 1e-3);
  EXPECT_GT(upwardQuarticLogLikelihood(named) - r.loglikelihood,
            r.searchedRise.rise * (1.0 - 1e-3))
      << r.searchedRise.point;
  expectAWordForEveryWithheldFigure(k);
}

// The rows of lc4-merged's data: ID CHOICE PURPOSE GROUP, then the
// availabilities, times and costs.
const std::vector<std::vector<double> >& lc4Rows() {
  static const std::vector<std::vector<double> > rows = [] {
    std::vector<std::vector<double> > read;
    std::istringstream in(verdictsFile("lc4-merged.dat"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::vector<double> c(13);
      int n = 0;
      while (n < 13 && row >> c[n]) ++n;
      if (n == 13) read.push_back(c);
    }
    return read;
  }();
  return rows;
}

// The log-likelihood of the latent class logit of lc4-merged at the run's
// estimates, with `moved` in place of some: each row's probability the
// mixture over the four classes of its logit probability.
double lc4LogLikelihood(const std::map<std::string, double>& moved) {
  const auto value = [&moved](const std::string& name) {
    const auto m = moved.find(name);
    return m != moved.end() ? m->second : drivertest::estimateOf(name);
  };
  const double asc[3] = {value("ASC_TRAIN"), 0.0, value("ASC_CAR")};
  const double cost = value("B_COST");
  double b[4], w[4];
  for (int k = 0; k < 4; ++k) {
    b[k] = value("B_TIME_" + std::to_string(k + 1));
    w[k] = value("W" + std::to_string(k + 1));
  }
  double total = 0.0;
  for (const std::vector<double>& c : lc4Rows()) {
    const int chosen = static_cast<int>(c[1]) - 1;
    double mixture = 0.0;
    for (int k = 0; k < 4; ++k) {
      double v[3], top = -1e300, sum = 0.0;
      for (int j = 0; j < 3; ++j) {
        if (c[4 + j] == 0.0) continue;
        v[j] = asc[j] + b[k] * c[7 + 2 * j] + cost * c[8 + 2 * j];
        top = std::max(top, v[j]);
      }
      for (int j = 0; j < 3; ++j) {
        if (c[4 + j] != 0.0) sum += std::exp(v[j] - top);
      }
      mixture += w[k] * std::exp(v[chosen] - top) / sum;
    }
    total += std::log(mixture);
  }
  return total;
}

// Four latent classes, classes 3 and 4 started merged. At CFSQP's end the
// two are one, at DONLP2's class 2 is a hair above 0 (1e-6), and at
// SOLVOPT's class 4 is empty: no maximum at any, since probability moved
// into the empty class (at CFSQP's, into one of the twins) with its time
// coefficient elsewhere in its box raises the log-likelihood (D(b) =
// sum (P(b) / P - 1) is 8.29 at b = 0.2675 at the merged point, by
// numpy). A search from the point rises with that class's time
// coefficient and probability moved, to a point named whole, on the sum
// as written, that the mixture computed here finds higher by the rise
// said; the class's figures are withheld with a word, nothing is held, and
// nothing curves upward.
TEST_F(EdgeVerdicts, MergedAndEmptyClassesWithholdWhatTheyCarryAndSayWhy) {
  const struct {
    const char* optimiser;
    // The class left empty, or "" for twins (either may part).
    const char* empty;
  } emptied[] = {{"CFSQP", ""}, {"DONLP2", "2"}, {"SOLVOPT", "4"}};
  for (const auto& e : emptied) {
    if (kestrumtest::sanitizedBuild && std::string(e.optimiser) != "CFSQP") {
      continue;
    }
    SCOPED_TRACE(e.optimiser);
    qelKestrum k;
    run(k, "lc4-merged", "lc4-merged", e.optimiser);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_EQ(0, screen.count("Not a maximum along"));
    std::map<std::string, double> point;
    for (const char* name :
         {"ASC_TRAIN", "ASC_CAR", "B_COST", "B_TIME_1", "B_TIME_2", "B_TIME_3",
          "B_TIME_4", "W1", "W2", "W3", "W4"}) {
      point[name] = drivertest::estimateOf(name);
    }
    const double at = lc4LogLikelihood(point);
    EXPECT_NEAR(at, r.loglikelihood, 1e-8);
    // The point named, whole and on the sum as written; the rise credited
    // to the class that took the probability, its time coefficient first,
    // each inside its box and without a figure.
    const std::map<std::string, double> moved =
        drivertest::expectWholeNamedPoint(r, point, drivertest::searchedEnd(k),
                                          lc4LogLikelihood);
    EXPECT_NEAR(1.0, moved.at("W1") + moved.at("W2") + moved.at("W3") +
                         moved.at("W4"),
                1e-9)
        << r.searchedRise.point;
    const std::vector<std::string> credited =
        drivertest::namesIn(r.searchedRise.along);
    ASSERT_LE(2u, credited.size()) << r.searchedRise.along;
    const std::string unseen = credited[0];
    ASSERT_EQ(0u, unseen.compare(0, 7, "B_TIME_")) << r.searchedRise.along;
    const std::string c = unseen.substr(7);
    if (*e.empty != '\0') {
      EXPECT_EQ(e.empty, c);
      EXPECT_LT(drivertest::estimateOf("W" + c), 1e-5);
    }
    for (const std::string& n : credited) {
      const bool weight = n[0] == 'W';
      EXPECT_LE(weight ? 0.0 : -1.0, moved.at(n)) << n;
      EXPECT_GE(1.0, moved.at(n)) << n;
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(n))) << n;
    }
    EXPECT_GT(r.searchedRise.rise, 1e-3);
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(unseen)));
    EXPECT_EQ(0, screen.count("held at its bound"));
    EXPECT_EQ(0, screen.count("curves upward"));
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

// examples/crossnested.mod with Train in both nests, its two alphas free
// in [0, 1]: every optimiser ends with FAST_Train at or beside 0, where
// the cross-nested logit drops Train's term in FAST, so that the gradient
// along FAST_Train reads 0 there while the log-likelihood falls into the
// box far faster than its curvature at the point says. The bound holds it
// under every optimiser, with the others' figures those of the model with
// FAST_Train fixed at 0 (and PUBLIC_Train, which then scales Train's
// constant, at 0.5), fitted by itself; no robust matrix, as with any
// bound held.
TEST_F(EdgeVerdicts, AnAlphaThatTheValuesHoldAtZeroIsHeldUnderEveryOptimiser) {
  const std::string model = drivertest::edited(
      drivertest::example("crossnested.mod"),
      "Train           PUBLIC   1      0      1      1",
      "Train           PUBLIC   0.5    0      1      0\n"
      "Train           FAST     0.5    0      1      0");
  const std::string data = drivertest::example("crossnested.dat");
  const std::string par = "[GEV]\ngevSignificantDigitsParameters = 9\n";
  const std::vector<const char*> others = {"ASC_CAR", "B_COST", "B_TIME",
                                           "FAST", "PUBLIC"};
  std::vector<drivertest::Figure> figures;
  double logLikelihood = 0.0;
  {
    qelKestrum k;
    runOn(k,
          drivertest::edited(
              drivertest::edited(model,
                                 "Train           PUBLIC   0.5    0      1      0",
                                 "Train           PUBLIC   0.5    0      1      1"),
              "Train           FAST     0.5    0      1      0",
              "Train           FAST     0      0      1      1"),
          data, "CFSQP", par);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_FALSE(k.estimationResult.isNotMaximum);
    ASSERT_TRUE(k.estimationResult.notIdentified.empty());
    logLikelihood = k.estimationResult.loglikelihood;
    for (const char* name : others) {
      figures.push_back({name, drivertest::standardErrorOf(k, name)});
    }
  }
  expectHeldAtZeroUnderEveryOptimiser(model, data, par, logLikelihood, figures,
                                      "FAST_Train");
}

namespace {

// examples/crossnested.mod with Train in both nests, its two alphas free in
// [0, 5], SM alone beside it in PUBLIC and Car in FAST.
std::string trainInBothNests() {
  std::string model = drivertest::example("crossnested.mod");
  model = drivertest::edited(model,
                             "Train           PUBLIC   1      0      1      1",
                             "Train           PUBLIC   0.6    0      5      0\n"
                             "Train           FAST     0.4    0      5      0");
  model = drivertest::edited(model,
                             "SM              PUBLIC   0.5    0      1      1",
                             "SM              PUBLIC   1      0      1      1");
  return drivertest::edited(
      model, "SM              FAST     0.5    0      1      1\n", "");
}

// The header and the first `rows` rows of a data file.
std::string firstRows(const std::string& data, int rows) {
  std::size_t at = 0;
  for (int k = 0; k <= rows && at != std::string::npos; ++k) {
    at = data.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? data : data.substr(0, at);
}

}  // namespace

// That model on the first 300 rows of examples/crossnested.dat, where 55
// rows have no car, so that FAST holds Train alone there: KES, CFSQP and
// DONLP2 end at -228.0565277868 with FAST_Train at 0 and FAST near 1,
// where the gradient along FAST_Train reads 0 and, with FAST held, the
// log-likelihood falls into the box. With FAST free the independent fit
// (the closed form of the cross-nested probabilities in Python, the others
// fitted by Newton steps on central differences) is higher there: by 6.6e-6
// at FAST_Train = 5.33e-6 and 1.5e-3 at 1e-4 with FAST at 10, and the
// maximum over the box, -227.6543852085, has FAST on its bound 10 and
// FAST_Train 0.147 times PUBLIC_Train. Under either matrix each of them says
// that its end is not a maximum: a search from it rises with FAST_Train
// and FAST moved, at least as high as that first point and never above the
// maximum over the box, to a point inside the box; never that the reports
// give the maximum of a model with it held, nor that the log-likelihood
// curves upward. SolvOpt reaches the maximum and holds FAST there.
TEST_F(EdgeVerdicts, AnAlphaFromWhoseBoundTheValuesRiseIsNoMaximumUnderEither) {
  const std::string model = trainInBothNests();
  const std::string data =
      firstRows(drivertest::example("crossnested.dat"), 300);
  for (const char* matrix : {"0", "1"}) {
    for (const char* algorithm : {"KES", "CFSQP", "DONLP2", "SOLVOPT"}) {
      SCOPED_TRACE(algorithm);
      SCOPED_TRACE(matrix);
      qelKestrum k;
      runOn(k, model, data, algorithm,
            std::string("[GEV]\ngevSignificantDigitsParameters = 9\n"
                        "gevVarCovarFromBHHH = ") +
                matrix + "\n");
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_EQ(-1, drivertest::firstLine(screen, "curves upward"));
      if (std::string(algorithm) == "SOLVOPT") {
        EXPECT_NEAR(-227.6543852085, r.loglikelihood, 1e-6);
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        EXPECT_EQ(10.0, drivertest::estimateOf("FAST"));
        EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "FAST"));
        continue;
      }
      EXPECT_NEAR(-228.0565277868, r.loglikelihood, 1e-6);
      EXPECT_TRUE(r.isNotMaximum);
      EXPECT_EQ(-1, drivertest::firstLine(screen, "the maximum of the model "
                                                  "with it held, whose"));
      EXPECT_LT(drivertest::estimateOf("FAST_Train"), 1e-12);
      // The search's rise, with the alpha moved into the box and FAST
      // beside it (toward the maximum, where FAST reaches its bound 10).
      EXPECT_EQ(-1, drivertest::firstLine(screen, "Not a maximum along"));
      EXPECT_GE(r.searchedRise.rise, 6.6e-6 * (1.0 - 1e-3));
      EXPECT_LE(r.loglikelihood + r.searchedRise.rise,
                -227.6543852085 + 1e-6);
      const auto named = drivertest::namedPoint(r.searchedRise.point, "");
      std::map<std::string, double> point(named.begin(), named.end());
      ASSERT_EQ(1u, point.count("FAST")) << r.searchedRise.point;
      ASSERT_EQ(1u, point.count("FAST_Train")) << r.searchedRise.point;
      EXPECT_LE(1.0, point["FAST"]);
      EXPECT_GE(10.0, point["FAST"]);
      EXPECT_LT(0.0, point["FAST_Train"]);
      EXPECT_GE(5.0, point["FAST_Train"]);
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("FAST_Train")));
      // Nor FAST's, whichever end: at 0 the alpha leaves it without
      // curvature, and a hair above (CFSQP's 3.9e-16) with a standard
      // error of thousands of times its box.
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("FAST")));
    }
  }
}

// That model on the whole file: every optimiser ends at -2112.7623188 with
// FAST_Train at 0, where the values fall linearly into the box (the
// README's re-estimated -2112.7623299780 at 1e-6 and -2112.7634347224 at
// 1e-4), and FAST, whose nest then holds Car alone, changes nothing. Under
// the BHHH matrix, whose row of FAST_Train is 0 there (its scores vanish),
// each holds FAST_Train at 0 as under the Hessian, with a standard error of
// 0, says that FAST is not identified (beside ASC_TRAIN and PUBLIC_Train,
// which then scale Train's constant), and gives the others the BHHH
// figures of the model with FAST_Train fixed at 0, fitted by itself.
TEST_F(EdgeVerdicts, AnAlphaHeldAtZeroUnderTheBhhhMatrixAsUnderTheHessian) {
  const std::string model = trainInBothNests();
  const std::string data = drivertest::example("crossnested.dat");
  const std::string par =
      "[GEV]\ngevSignificantDigitsParameters = 9\ngevVarCovarFromBHHH = 1\n";
  const std::vector<const char*> others = {"ASC_CAR", "B_COST", "B_TIME",
                                           "PUBLIC"};
  std::vector<drivertest::Figure> figures;
  double logLikelihood = 0.0;
  {
    qelKestrum k;
    runOn(k,
          drivertest::edited(
              drivertest::edited(
                  model, "Train           PUBLIC   0.6    0      5      0",
                  "Train           PUBLIC   0.6    0      5      1"),
              "Train           FAST     0.4    0      5      0",
              "Train           FAST     0      0      5      1"),
          data, "CFSQP", par);
    ASSERT_EQ(nullptr, err) << err->describe();
    logLikelihood = k.estimationResult.loglikelihood;
    for (const char* name : others) {
      figures.push_back({name, drivertest::standardErrorOf(k, name)});
    }
  }
  EXPECT_NEAR(-2112.7623188280, logLikelihood, 1e-6);
  // Two optimisers under the sanitizers, where the runs take minutes.
  const std::vector<const char*> algorithms =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"KES", "CFSQP"}
          : std::vector<const char*>{"KES", "CFSQP", "DONLP2", "SOLVOPT"};
  for (const char* algorithm : algorithms) {
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    runOn(k, model, data, algorithm, par);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_NEAR(logLikelihood, r.loglikelihood, 1e-6);
    EXPECT_EQ(0.0, drivertest::estimateOf("FAST_Train"));
    drivertest::expectFigures(k, figures, "FAST_Train");
    EXPECT_FALSE(r.isIdentified(drivertest::indexOf("FAST")));
    expectAWordForEveryWithheldFigure(k);
  }
}

// examples/crossnested.mod with Train and Car each in both nests, their
// four alphas free in [0, 1]: every optimiser ends at LL -2100.8429 with
// PUBLIC_Train at 0, where Train leaves PUBLIC and the nests stay
// identified by Car. Its curvature there, read by finite differences at
// their own step, would give it a standard error of 10 to 15, wider than
// its box: the values, read a tenth and a hundredth of the box in, fall
// into it far faster than that curvature says, and the bound holds it
// under every optimiser, with the others' figures those of the model with
// PUBLIC_Train fixed at 0, fitted by itself; no robust matrix, as with
// any bound held.
TEST_F(EdgeVerdicts, AnAlphaAtZeroBesideIdentifiedNestsIsHeldUnderEveryOptimiser) {
  const std::string alphas =
      "Train           PUBLIC   0.05   0      1      0\n"
      "Train           FAST     0.9    0      1      0\n"
      "SM              PUBLIC   0.5    0      1      1\n"
      "SM              FAST     0.5    0      1      1\n"
      "Car             FAST     0.2    0      1      0\n"
      "Car             PUBLIC   0.8    0      1      0";
  const std::string nests =
      "PUBLIC     2.5    1      10     0\n"
      "FAST       2.8    1      10     0";
  std::string model = drivertest::example("crossnested.mod");
  model = drivertest::edited(model,
                             "PUBLIC     1.5    1      10     0\n"
                             "FAST       1.5    1      10     0",
                             nests);
  model = drivertest::edited(model,
                             "Train           PUBLIC   1      0      1      1\n"
                             "SM              PUBLIC   0.5    0      1      1\n"
                             "SM              FAST     0.5    0      1      1\n"
                             "Car             FAST     1      0      1      1",
                             alphas);
  const std::string data = drivertest::example("crossnested.dat");
  const std::string par = "[GEV]\ngevSignificantDigitsParameters = 9\n";
  const std::vector<const char*> others = {"B_COST", "B_TIME", "FAST",
                                           "PUBLIC"};
  std::vector<drivertest::Figure> figures;
  double logLikelihood = 0.0;
  {
    qelKestrum k;
    runOn(k,
          drivertest::edited(model,
                             "Train           PUBLIC   0.05   0      1      0",
                             "Train           PUBLIC   0      0      1      1"),
          data, "CFSQP", par);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_FALSE(k.estimationResult.isNotMaximum);
    logLikelihood = k.estimationResult.loglikelihood;
    for (const char* name : others) {
      figures.push_back({name, drivertest::standardErrorOf(k, name)});
    }
  }
  expectHeldAtZeroUnderEveryOptimiser(model, data, par, logLikelihood, figures,
                                      "PUBLIC_Train");
}
