// The models of the guide's sections on the stop of a run, a coefficient
// at its bound and the conventions of the models (docs/model-file.md), run
// with the console program as a user runs them. Each convention is checked
// against a log-likelihood computed here from the data file by its own
// formula: the ordinal logit's P(y <= k) = F(tau_(k+1) - eta), the binary
// probit's Phi(V_i - V_j), the cross-nested (alpha y)^mu, and the panel
// simulated log-likelihood of a lognormal coefficient over Halton draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reportReader.h"
#include "testSupport.h"

namespace {

const std::string source = KESTRUM_SOURCE_DIR;
const std::string guideFolder = source + "/tests/data/guide/";
const std::string examplesFolder = source + "/examples/";

// The default of BTRTolerance.
const double defaultTolerance = 6.05545e-06;

// A data file: the names of its first line and the rows below it.
struct Table {
  std::map<std::string, std::size_t> column;
  std::vector<std::vector<double> > rows;
  double at(std::size_t row, const std::string& name) const {
    return rows[row][column.at(name)];
  }
};

Table readTable(const std::string& path) {
  Table t;
  std::istringstream in(kestrumtest::readFile(path));
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  for (std::string name; header >> name;) {
    const std::size_t next = t.column.size();
    t.column[name] = next;
  }
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::vector<double> row;
    for (double v; cells >> v;) row.push_back(v);
    if (!row.empty()) t.rows.push_back(row);
  }
  return t;
}

struct Estimate {
  double value = NAN;
  double stdErr = NAN;  // NAN for a fixed coefficient
  std::string tTest;
};

// What a run of the console program wrote.
struct RunResult {
  int status = -1;
  std::string report;
  std::string log;
  std::string resFile;
  std::map<std::string, Estimate> estimates;

  // The number after "label: " in the report, NAN without such a line.
  double figure(const std::string& label) const {
    const std::size_t at = report.find(label + ": ");
    if (at == std::string::npos) return NAN;
    return std::atof(report.c_str() + at + label.size() + 2);
  }
  std::string diagnostic() const {
    const std::string key = "Diagnostic: ";
    const std::size_t at = report.find(key);
    if (at == std::string::npos) return "";
    const std::size_t end = report.find('\n', at);
    return report.substr(at + key.size(), end - at - key.size());
  }
  bool hasRobustColumns() const {
    return report.find("Rob. std err") != std::string::npos;
  }
  double value(const std::string& name) const { return estimates.at(name).value; }
  // The relative gradient of the last iteration line of the log (the
  // column "gmax"), NAN when the log has none.
  double lastGmax() const {
    double last = NAN;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::istringstream tokens(line);
      std::string gmax, iteration;
      if (!(tokens >> gmax >> iteration)) continue;
      if (gmax[0] != '+' && gmax[0] != '-') continue;
      if (iteration.find_first_not_of("0123456789") != std::string::npos) continue;
      last = std::atof(gmax.c_str());
    }
    return last;
  }
};

// The rows "name value std-err t-test ..." of the report's parameter
// tables.
std::map<std::string, Estimate> estimatesOf(const std::string& report) {
  std::map<std::string, Estimate> result;
  const std::size_t from = report.find("Utility parameters");
  const std::size_t to = report.find("Utility functions");
  if (from == std::string::npos || to == std::string::npos) return result;
  std::istringstream in(report.substr(from, to - from));
  for (std::string line; std::getline(in, line);) {
    std::istringstream tokens(line);
    std::string name, value, stdErr, tTest;
    if (!(tokens >> name >> value >> stdErr)) continue;
    double v = 0.0;
    if (!kestrumtest::isNumber(value, &v)) continue;
    Estimate e;
    e.value = v;
    double se = 0.0;
    if (kestrumtest::isNumber(stdErr, &se)) {
      e.stdErr = se;
      tokens >> e.tTest;
    }
    result[name] = e;
  }
  return result;
}

// Runs `kestrum name data` in the folder `dir` on the model text, with the
// parameters text followed by ten digits for the estimates and the
// statistics, which change nothing else of the run.
RunResult runKestrum(const std::string& dir, const std::string& name,
               const std::string& model, const std::string& parameters,
               const std::string& data) {
  std::filesystem::create_directories(dir);
  kestrumtest::writeFile(dir + "/" + name + ".mod", model);
  kestrumtest::writeFile(dir + "/" + name + ".par",
                         parameters +
                             "\n[GEV]\ngevSignificantDigitsParameters = 10\n"
                             "gevDecimalDigitsStats = 10\n");
  RunResult r;
  r.status = kestrumtest::runCommand("cd \"" + dir + "\" && \"" +
                                     KESTRUM_PROGRAM + "\" " + name + " \"" +
                                     data + "\" > out.txt 2>&1");
  r.report = kestrumtest::readFile(dir + "/" + name + ".rep");
  r.log = kestrumtest::readFile(dir + "/" + name + ".log");
  r.resFile = kestrumtest::readFile(dir + "/" + name + ".res");
  r.estimates = estimatesOf(r.report);
  EXPECT_EQ(0, r.status) << kestrumtest::readFile(dir + "/out.txt");
  return r;
}

std::string guideFile(const std::string& name) {
  return kestrumtest::readFile(guideFolder + name);
}

std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// ---------------------------------------------------------------- ordinal

// The coefficients of rating.mod in the order of `ratingNames`.
const std::vector<std::string> ratingNames = {
    "B_INCOME", "B_AGE", "B_INCOME_FEMALE", "TAU_2", "TAU_3", "TAU_4"};

std::vector<double> estimatesIn(const RunResult& r,
                                const std::vector<std::string>& names) {
  std::vector<double> b;
  for (const std::string& n : names) b.push_back(r.value(n));
  return b;
}

// The weighted log-likelihood of the ratings, P(RATING <= k) =
// F(tau_(k+1) - sign * eta), with its gradient when `gradient` is given.
double ratingLogLikelihood(const Table& t, const std::vector<double>& b,
                           double sign = 1.0,
                           std::vector<double>* gradient = nullptr) {
  if (gradient != nullptr) gradient->assign(b.size(), 0.0);
  double sum = 0.0;
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    const int y = static_cast<int>(t.at(n, "RATING"));
    const double income = t.at(n, "INCOME");
    const double x[3] = {income, t.at(n, "AGE") / 10.0,
                         income * t.at(n, "FEMALE")};
    const double eta = sign * (b[0] * x[0] + b[1] * x[1] + b[2] * x[2]);
    // Thresholds tau_2, tau_3, tau_4 at b[3..5]: category y lies between
    // tau_y (none for y = 1) and tau_(y+1) (none for y = 4).
    const bool hasUpper = y < 4, hasLower = y > 1;
    const double up = hasUpper ? logistic(b[3 + y - 1] - eta) : 1.0;
    const double low = hasLower ? logistic(b[3 + y - 2] - eta) : 0.0;
    const double p = up - low;
    const double w = t.at(n, "WEIGHT");
    sum += w * std::log(p);
    if (gradient == nullptr) continue;
    const double dUp = hasUpper ? up * (1.0 - up) : 0.0;
    const double dLow = hasLower ? low * (1.0 - low) : 0.0;
    for (int k = 0; k < 3; ++k) {
      (*gradient)[k] += w * sign * (dLow - dUp) * x[k] / p;
    }
    if (hasUpper) (*gradient)[3 + y - 1] += w * dUp / p;
    if (hasLower) (*gradient)[3 + y - 2] -= w * dLow / p;
  }
  return sum;
}

// Solves A d = g by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double> > a,
                          std::vector<double> g) {
  const std::size_t n = g.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pivot = i;
    for (std::size_t r = i + 1; r < n; ++r) {
      if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;
    }
    std::swap(a[i], a[pivot]);
    std::swap(g[i], g[pivot]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == i) continue;
      const double f = a[r][i] / a[i][i];
      for (std::size_t c = i; c < n; ++c) a[r][c] -= f * a[i][c];
      g[r] -= f * g[i];
    }
  }
  for (std::size_t i = 0; i < n; ++i) g[i] /= a[i][i];
  return g;
}

// The maximum of the ratings' log-likelihood: Newton's method from `b`
// on its analytic gradient, the Hessian by central differences of it.
std::vector<double> ratingMaximum(const Table& t, std::vector<double> b) {
  const std::size_t n = b.size();
  for (int iteration = 0; iteration < 6; ++iteration) {
    std::vector<double> g;
    ratingLogLikelihood(t, b, 1.0, &g);
    std::vector<std::vector<double> > h(n, std::vector<double>(n));
    for (std::size_t j = 0; j < n; ++j) {
      const double step = 1e-5;
      std::vector<double> plus = b, minus = b, gPlus, gMinus;
      plus[j] += step;
      minus[j] -= step;
      ratingLogLikelihood(t, plus, 1.0, &gPlus);
      ratingLogLikelihood(t, minus, 1.0, &gMinus);
      for (std::size_t i = 0; i < n; ++i) {
        h[i][j] = (gPlus[i] - gMinus[i]) / (2.0 * step);
      }
    }
    const std::vector<double> d = solve(h, g);
    for (std::size_t i = 0; i < n; ++i) b[i] -= d[i];
  }
  return b;
}

double largestRelativeDistance(const std::vector<double>& a,
                               const std::vector<double>& b) {
  double largest = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::fabs(a[i] - b[i]) / std::fabs(b[i]));
  }
  return largest;
}

const std::string ratingData = guideFolder + "rating.dat";

TEST(GuideOrdinalLogit, ItsProbabilitiesArePolrsWithEtaTheFirstNamesUtility) {
  const Table t = readTable(ratingData);
  ASSERT_EQ(2000u, t.rows.size());
  const RunResult r = runKestrum("rating", "rating", guideFile("rating.mod"), "",
                           ratingData);
  ASSERT_EQ("Convergence reached...", r.diagnostic());
  // At the start (no effect, thresholds -1, 0, 1) and at the estimates the
  // log-likelihood is that of P(y <= k) = F(tau_(k+1) - eta), eta the
  // utility of "Latent" (first by name) minus that of "Zero", each row
  // weighted by WEIGHT as it stands.
  EXPECT_NEAR(ratingLogLikelihood(t, {0, 0, 0, -1, 0, 1}),
              r.figure("Init log-likelihood"), 1e-6);
  const std::vector<double> b = estimatesIn(r, ratingNames);
  const double atEstimates = ratingLogLikelihood(t, b);
  EXPECT_NEAR(atEstimates, r.figure("Final log-likelihood"), 1e-6);
  // The other sign of eta is another model: the check sees it.
  EXPECT_GT(std::fabs(ratingLogLikelihood(t, b, -1.0) - atEstimates), 100.0);
  // The names, not the ids, set the order: with the names swapped, eta is
  // minus the utility of alternative 1, and the coefficients change sign.
  const RunResult swapped = runKestrum(
      "swapped", "rating",
      replaced(replaced(guideFile("rating.mod"), "1       Latent   one",
                        "1       Zero     one"),
               "2       Zero     one", "2       Latent   one"),
      "", ratingData);
  ASSERT_EQ("Convergence reached...", swapped.diagnostic());
  EXPECT_NEAR(ratingLogLikelihood(t, estimatesIn(swapped, ratingNames), -1.0),
              swapped.figure("Final log-likelihood"), 1e-6);
  EXPECT_NEAR(-r.value("B_INCOME"), swapped.value("B_INCOME"),
              0.01 * r.estimates.at("B_INCOME").stdErr);
  // The estimates recover the coefficients of make_rating_sample.py.
  const std::map<std::string, double> truth = {
      {"B_INCOME", 0.4}, {"B_AGE", -0.3}, {"B_INCOME_FEMALE", 0.25},
      {"TAU_2", -0.5},   {"TAU_3", 0.75}, {"TAU_4", 2.0}};
  for (const auto& c : truth) {
    const Estimate& e = r.estimates.at(c.first);
    EXPECT_LT(std::fabs(e.value - c.second), 3.0 * e.stdErr) << c.first;
  }
}

// The guide's account of the stop: the default relative-gradient test
// leaves the estimates a little way from the maximum (computed here by
// Newton's method on the hand-written log-likelihood); BTRTolerance =
// 1.0e-7 brings them within 1e-6 relative; 1.0e-9 cannot be met and the
// run ends "Radius of the trust region is too small" at the maximum, with
// a last relative gradient below the default tolerance and a rerun from
// its ".res" that stops at once.
TEST(GuideOrdinalLogit, TheStopTestsOfTheGuide) {
  const Table t = readTable(ratingData);
  const std::string model = guideFile("rating.mod");
  const RunResult byDefault = runKestrum("default", "rating", model, "", ratingData);
  const RunResult tight =
      runKestrum("tight", "rating", model, guideFile("tight.par"), ratingData);
  const RunResult tighter = runKestrum(
      "tighter", "rating", model,
      "[BasicTrustRegion]\nBTRTolerance = 1.0e-9\n", ratingData);
  const std::vector<double> maximum =
      ratingMaximum(t, estimatesIn(tight, ratingNames));
  std::vector<double> g;
  const double best = ratingLogLikelihood(t, maximum, 1.0, &g);
  for (double gk : g) ASSERT_LT(std::fabs(gk), 1e-6);

  EXPECT_EQ("Convergence reached...", byDefault.diagnostic());
  const std::vector<double> b = estimatesIn(byDefault, ratingNames);
  for (std::size_t k = 0; k < b.size(); ++k) {
    const double se = byDefault.estimates.at(ratingNames[k]).stdErr;
    EXPECT_LT(std::fabs(b[k] - maximum[k]), 0.01 * se) << ratingNames[k];
  }
  EXPECT_LT(best - byDefault.figure("Final log-likelihood"), 1e-4);
  EXPECT_LT(byDefault.lastGmax(), defaultTolerance * 1e3);

  EXPECT_EQ("Convergence reached...", tight.diagnostic());
  EXPECT_LT(largestRelativeDistance(estimatesIn(tight, ratingNames), maximum),
            5e-6);
  EXPECT_GT(tight.figure("Iterations"), byDefault.figure("Iterations"));

  EXPECT_EQ("Radius of the trust region is too small", tighter.diagnostic());
  EXPECT_LT(largestRelativeDistance(estimatesIn(tighter, ratingNames), maximum),
            1e-6);
  EXPECT_LT(tighter.lastGmax(), defaultTolerance);
  EXPECT_LT(tighter.figure("Final gradient norm"),
            byDefault.figure("Final gradient norm") / 100.0);

  // The rerun from the rewritten model file, with the default settings.
  const RunResult rerun = runKestrum("rerun", "rating", tighter.resFile, "", ratingData);
  EXPECT_EQ("Convergence reached...", rerun.diagnostic());
  EXPECT_TRUE(std::isnan(rerun.figure("Iterations"))) << "no iteration";
  EXPECT_NEAR(tighter.figure("Final log-likelihood"),
              rerun.figure("Final log-likelihood"), 1e-6);
}

// slow.mod (docs/model-file.md, "When a run takes hundreds of
// iterations"): the exact Hessian with BTRTolerance = 1.0e-7 reaches the
// maximum; the default stop leaves the estimates within 2e-4 of it, the
// BHHH runs with the tighter tolerance within 2e-5, ending "Radius of the
// trust region is too small" below the default tolerance. seconds.mod
// with the default settings ends with that diagnostic short of it.
TEST(GuideLongRuns, ATighterStopWithTheExactHessianReachesTheMaximum) {
  const std::string nested = examplesFolder + "nested.dat";
  const std::string model = guideFile("slow.mod");
  const std::vector<std::string> names = {
      "ASC_TRAIN", "ASC_CAR", "B_TIME_TRAIN", "B_TIME_SM", "B_TIME_CAR",
      "B_COST", "PUBLIC"};
  const std::string tight = guideFile("tight.par");
  const std::string exact = "[BasicTrustRegion]\nBTRExactHessian = 1\n";
  const RunResult best = runKestrum("best", "slow", model, tight + exact, nested);
  ASSERT_EQ("Convergence reached...", best.diagnostic());
  const std::vector<double> maximum = estimatesIn(best, names);
  const RunResult byDefault = runKestrum("default", "slow", model, "", nested);
  EXPECT_LT(largestRelativeDistance(estimatesIn(byDefault, names), maximum),
            2e-4);
  const RunResult bhhh = runKestrum("bhhh", "slow", model, tight, nested);
  EXPECT_EQ("Radius of the trust region is too small", bhhh.diagnostic());
  EXPECT_LT(bhhh.lastGmax(), defaultTolerance);
  EXPECT_LT(largestRelativeDistance(estimatesIn(bhhh, names), maximum), 2e-5);

  // Under the sanitizers, where its 72 iterations on the 3,000 rows take
  // half a minute, seconds.mod runs on the first 1,000 rows of mixed.dat:
  // the stall comes from the units of the times, and the run ends as on
  // the whole file.
  std::string secondsData = examplesFolder + "mixed.dat";
  if (kestrumtest::sanitizedBuild) {
    const std::string rows = kestrumtest::firstRows(
        kestrumtest::readFile(secondsData), 1000);
    secondsData = (std::filesystem::current_path() / "mixed1000.dat").string();
    kestrumtest::writeFile(secondsData, rows);
  }
  const RunResult seconds = runKestrum("seconds", "seconds",
                                       guideFile("seconds.mod"), "",
                                       secondsData);
  EXPECT_EQ("Radius of the trust region is too small", seconds.diagnostic());
  EXPECT_GT(seconds.lastGmax(), defaultTolerance);
}

// ---------------------------------------------------------------- probit

// The log-likelihood of probit.mod on the rows of mnl.dat where train (1)
// or SM (2) is chosen: the chosen alternative's probability is
// Phi(V_chosen - V_other), or with `reversed` Phi(V_other - V_chosen).
double probitLogLikelihood(const Table& t, double ascTrain, double bTime,
                           double bCost, bool reversed = false) {
  double sum = 0.0;
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    const int choice = static_cast<int>(t.at(n, "CHOICE"));
    if (choice == 3) continue;
    const double train = ascTrain + bTime * t.at(n, "TRAIN_TT") +
                         bCost * t.at(n, "TRAIN_CO");
    const double sm = bTime * t.at(n, "SM_TT") + bCost * t.at(n, "SM_CO");
    double difference = (choice == 1) ? train - sm : sm - train;
    if (reversed) difference = -difference;
    sum += std::log(normalCdf(difference));
  }
  return sum;
}

TEST(GuideBinaryProbit, TheProbabilityOfAnAlternativeIsPhiOfItsUtilityMinusTheOthers) {
  const std::string data = examplesFolder + "mnl.dat";
  const Table t = readTable(data);
  const RunResult r = runKestrum("probit", "probit", guideFile("probit.mod"), "", data);
  ASSERT_EQ("Convergence reached...", r.diagnostic());
  const double asc = r.value("ASC_TRAIN"), time = r.value("B_TIME"),
               cost = r.value("B_COST");
  const double atEstimates = probitLogLikelihood(t, asc, time, cost);
  EXPECT_NEAR(atEstimates, r.figure("Final log-likelihood"), 1e-6);
  EXPECT_GT(std::fabs(probitLogLikelihood(t, asc, time, cost, true) -
                      atEstimates),
            100.0);
  // And the estimates maximise it: its relative gradient, by central
  // differences, is that of a converged run.
  const double b[3] = {asc, time, cost};
  for (int k = 0; k < 3; ++k) {
    const double h = 1e-6 * std::max(1.0, std::fabs(b[k]));
    double plus[3] = {b[0], b[1], b[2]}, minus[3] = {b[0], b[1], b[2]};
    plus[k] += h;
    minus[k] -= h;
    const double g = (probitLogLikelihood(t, plus[0], plus[1], plus[2]) -
                      probitLogLikelihood(t, minus[0], minus[1], minus[2])) /
                     (2.0 * h);
    EXPECT_LT(std::fabs(g) * std::max(1.0, std::fabs(b[k])) /
                  std::fabs(atEstimates),
              10.0 * defaultTolerance)
        << k;
  }
}

// ----------------------------------------------------------- cross-nested

// The log-likelihood of crossnested.mod (mu = 1): G = sum_m (sum_i
// c_mi)^(1/mu_m) with c_mi = (alpha_mi y_i)^mu_m, or with `alphaOutside`
// c_mi = alpha_mi y_i^mu_m.
double crossNestedLogLikelihood(const Table& t, const RunResult& r,
                                bool alphaOutside) {
  const double mu[2] = {r.value("PUBLIC"), r.value("FAST")};
  // Train, SM and car in each nest.
  const double alpha[2][3] = {{1.0, 0.5, 0.0}, {0.0, 0.5, 1.0}};
  double sum = 0.0;
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    const double v[3] = {
        r.value("ASC_TRAIN") + r.value("B_TIME") * t.at(n, "TRAIN_TT") +
            r.value("B_COST") * t.at(n, "TRAIN_CO"),
        r.value("B_TIME") * t.at(n, "SM_TT") + r.value("B_COST") * t.at(n, "SM_CO"),
        r.value("ASC_CAR") + r.value("B_TIME") * t.at(n, "CAR_TT") +
            r.value("B_COST") * t.at(n, "CAR_CO")};
    const bool available[3] = {t.at(n, "TRAIN_AV") != 0, t.at(n, "SM_AV") != 0,
                               t.at(n, "CAR_AV") != 0};
    double g = 0.0, numerator[3] = {0.0, 0.0, 0.0};
    for (int m = 0; m < 2; ++m) {
      double c[3] = {0.0, 0.0, 0.0}, a = 0.0;
      for (int i = 0; i < 3; ++i) {
        if (!available[i] || alpha[m][i] == 0.0) continue;
        const double y = std::exp(v[i]);
        c[i] = alphaOutside ? alpha[m][i] * std::pow(y, mu[m])
                            : std::pow(alpha[m][i] * y, mu[m]);
        a += c[i];
      }
      if (a == 0.0) continue;
      const double nest = std::pow(a, 1.0 / mu[m]);
      g += nest;
      // y_i dG/dy_i, the numerator of P_i = y_i G_i / G.
      for (int i = 0; i < 3; ++i) numerator[i] += nest * c[i] / a;
    }
    const int chosen = static_cast<int>(t.at(n, "CHOICE")) - 1;
    sum += std::log(numerator[chosen] / g);
  }
  return sum;
}

TEST(GuideCrossNested, AnAlphaEntersAsAlphaTimesYToTheNestCoefficient) {
  const std::string data = examplesFolder + "crossnested.dat";
  const Table t = readTable(data);
  const RunResult r = runKestrum("cnl", "crossnested",
                           kestrumtest::readFile(examplesFolder + "crossnested.mod"),
                           "", data);
  ASSERT_EQ("Convergence reached...", r.diagnostic());
  const double kestrum = r.figure("Final log-likelihood");
  EXPECT_NEAR(crossNestedLogLikelihood(t, r, false), kestrum, 1e-6);
  // alpha y^mu at the same point is another model; the guide quotes its
  // value, -2255.1.
  EXPECT_NEAR(-2255.1, crossNestedLogLikelihood(t, r, true), 0.1);
}

// ------------------------------------------------- lognormal and Halton

// The radical inverse of `index` in base `prime`: the Halton number.
double halton(unsigned prime, unsigned long index) {
  double result = 0.0, f = 1.0;
  for (; index > 0; index /= prime) {
    f /= prime;
    result += f * static_cast<double>(index % prime);
  }
  return result;
}

// The standard normal quantile of u, by bisection on Phi.
double normalQuantile(double u) {
  double low = -40.0, high = 40.0;
  for (int i = 0; i < 200 && high - low > 1e-16; ++i) {
    const double middle = 0.5 * (low + high);
    (normalCdf(middle) < u ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

// The simulated log-likelihood of lognormal.mod at its starting values
// on panel.dat: R draws per traveller, traveller n (in the order of the
// file) taking the numbers n R + 1 to n R + R of each Halton sequence, the
// time coefficient's sequence of base `timePrime`, the cost's of base
// `costPrime`.
double lognormalLogLikelihood(const Table& t, unsigned timePrime,
                              unsigned costPrime, unsigned long draws) {
  const double lmu = -4.5, lsig = 0.5, ascTrain = -0.5, ascCar = 0.25,
               bTime = -0.015625, bTimeS = 0.0078125;
  std::vector<std::vector<std::size_t> > travellers;
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    if (n == 0 || t.at(n, "ID") != t.at(n - 1, "ID")) travellers.emplace_back();
    travellers.back().push_back(n);
  }
  double sum = 0.0;
  for (std::size_t p = 0; p < travellers.size(); ++p) {
    double likelihood = 0.0;
    for (unsigned long r = 0; r < draws; ++r) {
      const unsigned long index = p * draws + r + 1;
      const double time = bTime + bTimeS * normalQuantile(halton(timePrime, index));
      const double cost = -std::exp(lmu + lsig * normalQuantile(halton(costPrime, index)));
      double product = 1.0;
      for (std::size_t n : travellers[p]) {
        const double v[3] = {
            ascTrain + time * t.at(n, "TRAIN_TT") + cost * t.at(n, "TRAIN_CO"),
            time * t.at(n, "SM_TT") + cost * t.at(n, "SM_CO"),
            ascCar + time * t.at(n, "CAR_TT") + cost * t.at(n, "CAR_CO")};
        const double available[3] = {t.at(n, "TRAIN_AV"), t.at(n, "SM_AV"),
                                     t.at(n, "CAR_AV")};
        double denominator = 0.0;
        for (int i = 0; i < 3; ++i) {
          if (available[i] != 0.0) denominator += std::exp(v[i]);
        }
        product *= std::exp(v[static_cast<int>(t.at(n, "CHOICE")) - 1]) / denominator;
      }
      likelihood += product / static_cast<double>(draws);
    }
    sum += std::log(likelihood);
  }
  return sum;
}

// The run stops before its first iteration (BTRMaxIter = 0): the report
// gives the log-likelihood at the starting values without the estimation,
// which takes minutes in the sanitizer build. The variance-covariance
// matrix at that point is not what the test reads: under the sanitizers,
// where the finite-difference Hessian of the seven coefficients takes most
// of the run, it comes from the BHHH matrix.
TEST(GuideLognormal, HaltonDrawsOfALognormalCoefficientInGeneralizedUtilities) {
  const std::string data = examplesFolder + "panel.dat";
  const Table t = readTable(data);
  std::string par =
      guideFile("lognormal.par") + "\n[BasicTrustRegion]\nBTRMaxIter = 0\n";
  if (kestrumtest::sanitizedBuild) {
    par = replaced(par, "[GEV]\n", "[GEV]\ngevVarCovarFromBHHH = 1\n");
  }
  const RunResult r = runKestrum("lognormal", "lognormal",
                                 guideFile("lognormal.mod"), par, data);
  ASSERT_EQ("Maximum number of iterations reached", r.diagnostic());
  // The random coefficients take the primes in the order of their names
  // (B_TIME_B_TIME_S 2, LMU_LSIG 3), although LMU comes first in [Beta],
  // [GeneralizedUtilities] and [PanelData]; the draws of traveller n are
  // numbers n R + 1 to n R + R of each sequence: none is skipped.
  const double init = r.figure("Init log-likelihood");
  EXPECT_NEAR(lognormalLogLikelihood(t, 2, 3, 30), init, 1e-6);
  EXPECT_GT(std::fabs(lognormalLogLikelihood(t, 3, 2, 30) - init), 0.1);
}

// ------------------------------------------------- bounds and constraints

// The estimates of `held` (one coefficient held at `value` by a bound or a
// constraint) and of `fixed` (the same coefficient fixed at that value):
// the same point (to the precision of the default stop, a small fraction
// of a standard error), the same standard errors of the others; the held one
// has a standard error of 0 and a t-test "inf", and only the fixed model's
// report has robust columns.
void expectHeldAsIfFixed(const RunResult& held, const RunResult& fixed,
                         const std::string& name, double value) {
  EXPECT_NEAR(value, held.value(name), 1e-9);
  EXPECT_EQ(0.0, held.estimates.at(name).stdErr);
  EXPECT_EQ("inf", held.estimates.at(name).tTest);
  EXPECT_NEAR(fixed.figure("Final log-likelihood"),
              held.figure("Final log-likelihood"), 1e-4);
  for (const auto& e : fixed.estimates) {
    if (std::isnan(e.second.stdErr)) continue;
    SCOPED_TRACE(e.first);
    const Estimate& h = held.estimates.at(e.first);
    EXPECT_NEAR(e.second.value, h.value, 0.01 * e.second.stdErr);
    EXPECT_NEAR(e.second.stdErr, h.stdErr, 0.01 * e.second.stdErr);
  }
  EXPECT_FALSE(held.hasRobustColumns());
  EXPECT_TRUE(fixed.hasRobustColumns());
}

TEST(GuideBound, ACoefficientAtItsBoundIsReportedAsIfFixed) {
  const std::string data = examplesFolder + "crossnested.dat";
  const std::string model = guideFile("bound.mod");
  const RunResult held = runKestrum("bound", "bound", model, "", data);
  ASSERT_EQ("Convergence reached...", held.diagnostic());
  const RunResult fixed = runKestrum(
      "fixed", "bound",
      replaced(model, "PUBLIC     1.5    1      2      0",
               "PUBLIC     2      1      10     1"),
      "", data);
  ASSERT_EQ("Convergence reached...", fixed.diagnostic());
  expectHeldAsIfFixed(held, fixed, "PUBLIC", 2.0);
  // A bound of the model itself: the nested logit on a sample drawn from
  // a multinomial logit keeps its nest coefficient at its lower bound 1.
  const RunResult nested = runKestrum(
      "nested", "nested", kestrumtest::readFile(examplesFolder + "nested.mod"),
      "", examplesFolder + "mnl.dat");
  EXPECT_NEAR(1.0, nested.value("PUBLIC"), 1e-9);
  EXPECT_EQ(0.0, nested.estimates.at("PUBLIC").stdErr);
  EXPECT_FALSE(nested.hasRobustColumns());
}

TEST(GuideConstraint, ACoefficientHeldByAConstraintIsReportedAsIfFixed) {
  const std::string data = examplesFolder + "logit.dat";
  const std::string model = guideFile("constraint.mod");
  const RunResult held = runKestrum("constraint", "constraint", model,
                              guideFile("constraint.par"), data);
  ASSERT_EQ(0u, held.diagnostic().find("Normal termination"));
  const RunResult fixed = runKestrum(
      "fixed", "constraint",
      replaced(replaced(model, "ASC_BUS       0       -10     10      0",
                        "ASC_BUS       1       -10     10      1"),
               "\n[LinearConstraints]\nASC_CAR + ASC_BUS = 1.0\n", "\n"),
      "", data);
  ASSERT_EQ("Convergence reached...", fixed.diagnostic());
  expectHeldAsIfFixed(held, fixed, "ASC_BUS", 1.0);
}

}  // namespace
