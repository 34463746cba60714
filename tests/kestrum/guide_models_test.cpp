// The models of the guide's sections on the stop of a run, a coefficient
// at its bound, the conventions of the models, weights, cross-nested alphas
// and latent classes (docs/model-file.md), run with the console program as
// a user runs them, and the guide's program of a simulation. Each convention is checked against a figure computed
// here from the data file by its own formula: the ordinal logit's
// P(y <= k) = F(tau_(k+1) - eta), the binary probit's Phi(V_i - V_j), the
// cross-nested (alpha y)^mu, the panel simulated log-likelihoods of a
// lognormal coefficient and of two normals correlated through the loading
// of [ParameterCovariances] over Halton draws, the sandwich errors of a
// weighted logit and the panel log-likelihood of latent classes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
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
  // NAN for a fixed coefficient, a report without robust columns and the
  // table of model parameters, whose columns differ.
  double robustStdErr = NAN;
};

// What a run of the console program wrote.
struct RunResult {
  int status = -1;
  std::string report;
  std::string log;
  std::string resFile;
  std::string screen;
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
  // The numbers of the log's line "label = (...)", empty without one.
  std::vector<double> loggedVector(const std::string& label) const {
    std::vector<double> v;
    const std::size_t at = log.find(label + " = (");
    if (at == std::string::npos) return v;
    const std::size_t from = at + label.size() + 4;
    std::istringstream in(log.substr(from, log.find(')', from) - from));
    for (double x; in >> x;) v.push_back(x);
    return v;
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
  // The robust standard errors, sixth column of the utility parameters.
  const std::size_t model = report.find("Model parameters", from);
  std::istringstream utility(report.substr(from, std::min(to, model) - from));
  for (std::string line; std::getline(utility, line);) {
    std::istringstream tokens(line);
    std::vector<std::string> cells;
    for (std::string cell; tokens >> cell;) cells.push_back(cell);
    double se = 0.0;
    if (cells.size() >= 6 && result.count(cells[0]) != 0 &&
        kestrumtest::isNumber(cells[5], &se)) {
      result[cells[0]].robustStdErr = se;
    }
  }
  return result;
}

// Runs `kestrum name data` in the folder `dir` on the model text, with the
// parameters text followed by ten digits for the estimates and the
// statistics (the statistics' decimals also set how small a drop below the
// start, or a move onto the constraints or the box, the run tells).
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
  r.screen = kestrumtest::readFile(dir + "/out.txt");
  r.estimates = estimatesOf(r.report);
  EXPECT_EQ(0, r.status) << r.screen;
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
  // The null log-likelihood gives each of the C categories, not each of
  // the two alternatives, the probability 1/C, and the constants-only one
  // takes each category's share; both weighted.
  std::map<double, double> categoryWeight;
  double weight = 0.0;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    categoryWeight[t.at(i, "RATING")] += t.at(i, "WEIGHT");
    weight += t.at(i, "WEIGHT");
  }
  ASSERT_EQ(4u, categoryWeight.size());
  EXPECT_NEAR(weight * std::log(1.0 / 4.0), r.figure("Null log-likelihood"),
              1e-6);
  double constants = 0.0;
  for (const auto& c : categoryWeight) {
    constants += c.second * std::log(c.second / weight);
  }
  EXPECT_NEAR(constants, r.figure("Cte log-likelihood"), 1e-6);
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
  // The last iteration line is the point before the last step, above the
  // tolerance; the log's solution and gradient are the final point's, and
  // their relative gradient passes the test.
  EXPECT_GT(byDefault.lastGmax(), defaultTolerance);
  EXPECT_LT(byDefault.lastGmax(), defaultTolerance * 1e3);
  const std::vector<double> logged = byDefault.loggedVector("Solution");
  const std::vector<double> loggedGradient = byDefault.loggedVector("Gradient");
  ASSERT_EQ(b.size(), logged.size());
  ASSERT_EQ(b.size(), loggedGradient.size());
  std::vector<std::string> byName = ratingNames;
  std::sort(byName.begin(), byName.end());
  std::vector<double> gradientAtEstimates;
  const double atEstimates =
      ratingLogLikelihood(t, b, 1.0, &gradientAtEstimates);
  double finalGmax = 0.0;
  for (std::size_t i = 0; i < byName.size(); ++i) {
    const std::size_t k = static_cast<std::size_t>(
        std::find(ratingNames.begin(), ratingNames.end(), byName[i]) -
        ratingNames.begin());
    EXPECT_NEAR(b[k], logged[i], 1e-5 * std::fabs(b[k])) << byName[i];
    // The log gives the gradient of -LL.
    EXPECT_NEAR(-gradientAtEstimates[k], loggedGradient[i], 1e-5) << byName[i];
    finalGmax = std::max(finalGmax, std::fabs(loggedGradient[i]) *
                                        std::max(1.0, std::fabs(logged[i])) /
                                        std::fabs(atEstimates));
  }
  EXPECT_LT(finalGmax, defaultTolerance);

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
// c_mi = alpha_mi y_i^mu_m. Train lies in PUBLIC, car in FAST, each with
// an alpha of 1; SM in both, with the alphas given.
double crossNestedLogLikelihood(const Table& t, const RunResult& r,
                                bool alphaOutside, double smPublic = 0.5,
                                double smFast = 0.5) {
  const double mu[2] = {r.value("PUBLIC"), r.value("FAST")};
  // Train, SM and car in each nest.
  const double alpha[2][3] = {{1.0, smPublic, 0.0}, {0.0, smFast, 1.0}};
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

// alphasum.mod: an alpha is named by its nest, "_" and its alternative in
// [LinearConstraints] (PUBLIC_SM is the alpha of SM in PUBLIC: the
// hand-written log-likelihood with the two values swapped is another
// one). Nothing makes an alternative's alphas add up to 1: with the
// constants estimated only their ratio counts, so that without the
// constraint the model is not identified, and fixed alphas of 0.3 and 0.3
// fit as 0.5 and 0.5 do, the constants moved by ln(0.3 / 0.5).
TEST(GuideCrossNested, AnAlternativesAlphasAreTiedByAConstraintOnTheirNames) {
  const std::string data = examplesFolder + "crossnested.dat";
  const Table t = readTable(data);
  const std::string model = guideFile("alphasum.mod");
  const RunResult tied =
      runKestrum("tied", "alphasum", model, guideFile("alphasum.par"), data);
  ASSERT_EQ(0u, tied.diagnostic().find("Normal termination"));
  const double smPublic = tied.value("PUBLIC_SM"),
               smFast = tied.value("FAST_SM");
  EXPECT_NEAR(1.0, smPublic + smFast, 1e-6);
  const double kestrum = tied.figure("Final log-likelihood");
  EXPECT_NEAR(crossNestedLogLikelihood(t, tied, false, smPublic, smFast),
              kestrum, 1e-6);
  EXPECT_GT(
      std::fabs(crossNestedLogLikelihood(t, tied, false, smFast, smPublic) -
                kestrum),
      0.1);
  EXPECT_FALSE(std::isnan(tied.estimates.at("PUBLIC_SM").stdErr));

  const RunResult untied = runKestrum(
      "free", "alphasum",
      replaced(model,
               "[LinearConstraints]\n"
               "// The alpha of SM in PUBLIC is PUBLIC_SM, in FAST FAST_SM.\n"
               "PUBLIC_SM + FAST_SM = 1.0\n",
               ""),
      "", data);
  EXPECT_NEAR(kestrum, untied.figure("Final log-likelihood"), 1e-4);
  EXPECT_NE(std::string::npos, untied.report.find("Unidentifiable model"));
  const double c = untied.value("PUBLIC_SM") / smPublic;
  EXPECT_NEAR(c, untied.value("FAST_SM") / smFast, 1e-2 * c);
  EXPECT_NEAR(tied.value("ASC_CAR") + std::log(c), untied.value("ASC_CAR"),
              1e-2);

  const std::string original =
      kestrumtest::readFile(examplesFolder + "crossnested.mod");
  const RunResult half = runKestrum("half", "crossnested", original, "", data);
  const RunResult low = runKestrum(
      "low", "crossnested",
      replaced(replaced(original, "SM              PUBLIC   0.5",
                        "SM              PUBLIC   0.3"),
               "SM              FAST     0.5", "SM              FAST     0.3"),
      "", data);
  EXPECT_NEAR(half.figure("Final log-likelihood"),
              low.figure("Final log-likelihood"), 1e-5);
  for (const char* asc : {"ASC_TRAIN", "ASC_CAR"}) {
    EXPECT_NEAR(half.value(asc) + std::log(0.3 / 0.5), low.value(asc),
                0.01 * half.estimates.at(asc).stdErr)
        << asc;
  }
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
  // The start is no maximum, which the diagnostic says after the
  // optimiser's text.
  ASSERT_EQ(0u, r.diagnostic().find("Maximum number of iterations reached. "
                                    "The point is not a maximum"));
  // The random coefficients take the primes in the order of their names
  // (B_TIME_B_TIME_S 2, LMU_LSIG 3), although LMU comes first in [Beta],
  // [GeneralizedUtilities] and [PanelData]; the draws of traveller n are
  // numbers n R + 1 to n R + R of each sequence: none is skipped.
  const double init = r.figure("Init log-likelihood");
  EXPECT_NEAR(lognormalLogLikelihood(t, 2, 3, 30), init, 1e-6);
  EXPECT_GT(std::fabs(lognormalLogLikelihood(t, 3, 2, 30) - init), 0.1);
}

// spread.mod's spread, started at 0.01, ends negative, at -1.66 and
// -2315.911; started at 0.5 with a lower bound of 0 it ends at the
// positive maximum, 1.48 and -2330.035; started at 0.01 with that bound, it
// is held at 0, -2343.090. (Each run takes a second, a minute under the
// sanitizers, whose runs the other tests cover.)
TEST(GuideSpread, ASpreadStartedNearZeroMayEndNegative) {
  if (kestrumtest::sanitizedBuild) GTEST_SKIP();
  const std::string data = examplesFolder + "mixed.dat";
  const std::string model = guideFile("spread.mod");
  const std::string line = "B_TIME_S      0.01    -10     10      0";
  const struct {
    const char* name;
    const char* beta;
    double spread;
    double logLikelihood;
  } cases[] = {{"nearZero", "B_TIME_S 0.01 -10 10 0", -1.66, -2315.911},
               {"halfBounded", "B_TIME_S 0.5 0 10 0", 1.48, -2330.035},
               {"nearZeroBounded", "B_TIME_S 0.01 0 10 0", 0.0, -2343.090}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runKestrum(std::string("spread_") + c.name, "spread",
                                   replaced(model, line, c.beta), "", data);
    EXPECT_NEAR(c.spread, r.value("B_TIME_S"), 0.005);
    EXPECT_NEAR(c.logLikelihood, r.figure("Final log-likelihood"), 5e-4);
  }
}

// ------------------------------------------- a covariance of two normals

// The estimates of loading.mod as its .res writes them (the guide quotes
// them).
const std::vector<std::pair<std::string, double> > loadingEstimates = {
    {"ASC2", 0.54831886},      {"ASC3", -0.28276008},
    {"B_COST", -0.027711548},  {"B_COST_S", 0.017149486},
    {"B_TIME", -0.039761733},  {"B_TIME_S", 0.01844511}};
const double loadingEstimate = 0.011484885;

// The simulated log-likelihood of loading.dat at loadingEstimates: R draws
// per traveller, traveller n (in the order of the file) taking the numbers
// n R + 1 to n R + R of the Halton sequences of base `timePrime` (x_t) and
// `costPrime` (x_c). The loading multiplies x_c in the time coefficient
// (loadingOnTime) or x_t in the cost coefficient.
double loadingLogLikelihood(const Table& t, bool loadingOnTime,
                            unsigned timePrime, unsigned costPrime,
                            unsigned long draws) {
  std::map<std::string, double> b(loadingEstimates.begin(),
                                  loadingEstimates.end());
  const double c = loadingEstimate;
  std::vector<std::vector<std::size_t> > travellers;
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    if (n == 0 || t.at(n, "PERSON") != t.at(n - 1, "PERSON")) {
      travellers.emplace_back();
    }
    travellers.back().push_back(n);
  }
  double sum = 0.0;
  for (std::size_t p = 0; p < travellers.size(); ++p) {
    double likelihood = 0.0;
    for (unsigned long r = 0; r < draws; ++r) {
      const unsigned long index = p * draws + r + 1;
      const double xt = normalQuantile(halton(timePrime, index));
      const double xc = normalQuantile(halton(costPrime, index));
      const double time = b["B_TIME"] + b["B_TIME_S"] * xt +
                          (loadingOnTime ? c * xc : 0.0);
      const double cost = b["B_COST"] + b["B_COST_S"] * xc +
                          (loadingOnTime ? 0.0 : c * xt);
      double product = 1.0;
      for (std::size_t n : travellers[p]) {
        const double v[3] = {
            time * t.at(n, "TIME1") + cost * t.at(n, "COST1"),
            b["ASC2"] + time * t.at(n, "TIME2") + cost * t.at(n, "COST2"),
            b["ASC3"] + time * t.at(n, "TIME3") + cost * t.at(n, "COST3")};
        const double chosen = v[static_cast<int>(t.at(n, "CHOICE")) - 1];
        double denominator = 0.0;
        for (double u : v) denominator += std::exp(u - chosen);
        product /= denominator;
      }
      likelihood += product / static_cast<double>(draws);
    }
    sum += std::log(likelihood);
  }
  return sum;
}

// The value of the row of `name` in the report's table under `title`
// (the first number after the names on the row), NAN without one.
double randomCoefficientFigure(const std::string& report,
                               const std::string& title,
                               const std::string& name) {
  const std::size_t from = report.find(title);
  if (from == std::string::npos) return NAN;
  std::istringstream in(report.substr(from));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty()) {
    std::istringstream cells(line);
    std::string first;
    cells >> first;
    if (line.find(name) == std::string::npos || first == "Name" ||
        first == "Name1") {
      continue;
    }
    for (std::string cell; cells >> cell;) {
      double v = 0.0;
      if (kestrumtest::isNumber(cell, &v)) return v;
    }
  }
  return NAN;
}

// A [ParameterCovariances] entry estimates a loading: the draw of one
// coefficient in the other, that of the coefficient whose name comes later
// in byte order (B_TIME), whichever the entry names first; named C_COST,
// the cost coefficient takes it. The report prints the covariance, the
// loading times the other's spread, and the variance of the loaded
// coefficient, its spread squared plus the loading squared. The runs stop
// at the guide's estimates (BTRMaxIter = 0), where the Halton draws give
// the log-likelihood computed here.
TEST(GuideCovariance, TheEntryEstimatesTheLoadingOfTheLaterCoefficient) {
  const std::string data = guideFolder + "loading.dat";
  const Table t = readTable(data);
  std::string par =
      guideFile("loading.par") + "\n[BasicTrustRegion]\nBTRMaxIter = 0\n";
  if (kestrumtest::sanitizedBuild) {
    par = replaced(par, "[GEV]\n", "[GEV]\ngevVarCovarFromBHHH = 1\n");
  }
  // loading.mod started at the estimates.
  std::string costFirst = guideFile("loading.mod");
  const std::size_t beta = costFirst.find("[Beta]\n");
  const std::size_t utilities = costFirst.find("\n[Utilities]");
  ASSERT_NE(std::string::npos, beta);
  ASSERT_NE(std::string::npos, utilities);
  std::ostringstream betas;
  betas.precision(9);
  betas << "[Beta]\n";
  for (const auto& e : loadingEstimates) {
    betas << e.first << " " << e.second << " -10 10 0\n";
  }
  costFirst.replace(beta, utilities - beta, betas.str());
  costFirst = replaced(costFirst, "B_TIME_B_TIME_S   0      -1",
                       "B_TIME_B_TIME_S   0.011484885 -1");
  const std::string timeFirst =
      replaced(costFirst, "B_COST_B_COST_S      B_TIME_B_TIME_S",
                          "B_TIME_B_TIME_S      B_COST_B_COST_S");
  std::string renamed = costFirst;
  for (std::size_t at = renamed.find("B_COST"); at != std::string::npos;
       at = renamed.find("B_COST", at)) {
    renamed[at] = 'C';
  }

  const double spreadTime = 0.01844511, spreadCost = 0.017149486;
  const double c = loadingEstimate;
  const struct {
    const char* name;
    const std::string& model;
    const char* time;  // the random coefficients' names
    const char* cost;
    bool loadingOnTime;
    // The Halton bases: the coefficients take 2, 3 in the byte order of
    // their names.
    unsigned timePrime, costPrime;
  } cases[] = {
      {"costFirst", costFirst, "B_TIME_B_TIME_S", "B_COST_B_COST_S", true, 3,
       2},
      {"timeFirst", timeFirst, "B_TIME_B_TIME_S", "B_COST_B_COST_S", true, 3,
       2},
      {"renamed", renamed, "B_TIME_B_TIME_S", "C_COST_C_COST_S", false, 2, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const RunResult r = runKestrum(k.name, "loading", k.model, par, data);
    const double init = r.figure("Init log-likelihood");
    EXPECT_NEAR(loadingLogLikelihood(t, k.loadingOnTime, k.timePrime,
                                     k.costPrime, 100),
                init, 1e-6);
    EXPECT_GT(std::fabs(loadingLogLikelihood(t, !k.loadingOnTime,
                                             k.timePrime, k.costPrime, 100) -
                        init),
              1.0);
    const double loadedSpread = k.loadingOnTime ? spreadTime : spreadCost;
    const double otherSpread = k.loadingOnTime ? spreadCost : spreadTime;
    // The model file's numbers are read in single precision.
    const double relative = 1e-6;
    const std::string variances = "Variance of normal random coefficients";
    const std::string loaded = k.loadingOnTime ? k.time : k.cost;
    const std::string other = k.loadingOnTime ? k.cost : k.time;
    EXPECT_NEAR(loadedSpread * loadedSpread + c * c,
                randomCoefficientFigure(r.report, variances, loaded),
                relative * (loadedSpread * loadedSpread + c * c));
    EXPECT_NEAR(otherSpread * otherSpread,
                randomCoefficientFigure(r.report, variances, other),
                relative * otherSpread * otherSpread);
    EXPECT_NEAR(c * otherSpread,
                randomCoefficientFigure(
                    r.report, "Covariance of random coefficients", k.time),
                relative * c * otherSpread);
  }
}

// ------------------------------------------------- bounds and constraints

// The estimates of `held` (one coefficient held at `value` by a bound or a
// constraint) and of `fixed` (the same coefficient fixed at that value):
// the same point (to the precision of the default stop, a small fraction
// of a standard error), the same standard errors of the others; the held one
// has a standard error of 0 and no t-test (its cell blank), and only the
// fixed model's report has robust columns.
void expectHeldAsIfFixed(const RunResult& held, const RunResult& fixed,
                         const std::string& name, double value) {
  EXPECT_NEAR(value, held.value(name), 1e-9);
  EXPECT_EQ(0.0, held.estimates.at(name).stdErr);
  EXPECT_EQ("", held.estimates.at(name).tTest);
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
  // The held bound is said at the end of the diagnostic, with what to do:
  // a bound of 2 on a nest coefficient is the user's safeguard.
  ASSERT_EQ("Convergence reached... PUBLIC ends on its upper bound 2 and is "
            "held at its bound: its standard error is 0, no coefficient has a robust "
            "figure while a bound holds one, and the other figures are those "
            "of the model with PUBLIC fixed at 2. That bound is written in "
            "bound.mod: where it is only a safeguard, widen it and estimate "
            "again; where the model at the bound is the one meant, fix PUBLIC "
            "at 2 (status 1), which gives the others' robust figures back.",
            held.diagnostic());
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
  EXPECT_EQ("", nested.estimates.at("PUBLIC").tTest);
  EXPECT_FALSE(nested.hasRobustColumns());
  // That bound cannot be widened: the words say what it is and do not
  // advise it.
  EXPECT_NE(std::string::npos,
            nested.diagnostic().find(
                "PUBLIC ends on its lower bound 1 and is held at its bound: "))
      << nested.diagnostic();
  EXPECT_NE(std::string::npos,
            nested.diagnostic().find(
                "That bound, 1, is one of the model itself (a nest "
                "coefficient of 1 makes its nest a multinomial logit), which "
                "cannot be widened: the data choose the model at it; fix "
                "PUBLIC at 1 (status 1) in nested.mod to report that model "
                "with its robust figures."))
      << nested.diagnostic();
  EXPECT_EQ(std::string::npos, nested.diagnostic().find("widen it"));
}

TEST(GuideConstraint, ACoefficientHeldByAConstraintIsReportedAsIfFixed) {
  const std::string data = examplesFolder + "logit.dat";
  const std::string model = guideFile("constraint.mod");
  const RunResult held = runKestrum("constraint", "constraint", model,
                              guideFile("constraint.par"), data);
  ASSERT_EQ(0u, held.diagnostic().find("Normal termination"));
  // Held at one value by the equality and the fixed ASC_CAR, as a fixed
  // coefficient is: its 0 has no t-test, and the words say what holds it.
  EXPECT_NE(std::string::npos,
            held.diagnostic().find(
                "ASC_BUS is held at one value by the constraints alone: "
                "nothing free moves it, its standard error is 0, and its "
                "t-test and p-value are left blank."))
      << held.diagnostic();
  const RunResult fixed = runKestrum(
      "fixed", "constraint",
      replaced(replaced(model, "ASC_BUS       0       -10     10      0",
                        "ASC_BUS       1       -10     10      1"),
               "\n[LinearConstraints]\nASC_CAR + ASC_BUS = 1.0\n", "\n"),
      "", data);
  ASSERT_EQ("Convergence reached...", fixed.diagnostic());
  expectHeldAsIfFixed(held, fixed, "ASC_BUS", 1.0);
}

// ---------------------------------------------------------------- weights

typedef std::vector<std::vector<double> > Matrix;

Matrix inverse(const Matrix& a) {
  const std::size_t n = a.size();
  Matrix result(n, std::vector<double>(n));
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<double> unit(n, 0.0);
    unit[j] = 1.0;
    const std::vector<double> column = solve(a, unit);
    for (std::size_t i = 0; i < n; ++i) result[i][j] = column[i];
  }
  return result;
}

// The standard errors of examples/logit.mod at its estimates, the rows
// weighted by `weight`: classical from the weighted Hessian H = sum_n w_n
// H_n, robust from the sandwich H^-1 B H^-1 with B = sum_n w_n^power g_n
// g_n' (power 2: sampling weights; 1: frequency weights, as if each row
// were written w times). The free coefficients are, in this order,
// ASC_BUS, ASC_TRAIN, B_COST and B_TIME.
struct LogitErrors {
  std::vector<double> classical, robust;
};

LogitErrors logitErrors(const Table& t, const RunResult& r,
                        const std::function<double(std::size_t)>& weight,
                        int power) {
  const std::size_t k = 4;
  Matrix h(k, std::vector<double>(k, 0.0)), b = h;
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    double x[3][4];
    double v[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      const std::string alt = std::to_string(j + 1);
      x[j][0] = (j == 1);
      x[j][1] = (j == 2);
      x[j][2] = t.at(n, "COST_" + alt);
      x[j][3] = t.at(n, "TIME_" + alt);
      v[j] = r.value("ASC_BUS") * x[j][0] + r.value("ASC_TRAIN") * x[j][1] +
             r.value("B_COST") * x[j][2] + r.value("B_TIME") * x[j][3];
      sum += std::exp(v[j]);
    }
    double p[3], mean[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < 3; ++j) {
      p[j] = std::exp(v[j]) / sum;
      for (std::size_t a = 0; a < k; ++a) mean[a] += p[j] * x[j][a];
    }
    const int chosen = static_cast<int>(t.at(n, "CHOICE")) - 1;
    const double w = weight(n);
    for (std::size_t a = 0; a < k; ++a) {
      const double ga = x[chosen][a] - mean[a];
      for (std::size_t c = 0; c < k; ++c) {
        const double gc = x[chosen][c] - mean[c];
        b[a][c] += std::pow(w, power) * ga * gc;
        for (int j = 0; j < 3; ++j) {
          h[a][c] -= w * p[j] * (x[j][a] - mean[a]) * (x[j][c] - mean[c]);
        }
      }
    }
  }
  const Matrix hInverse = inverse(h);
  LogitErrors e;
  for (std::size_t a = 0; a < k; ++a) {
    e.classical.push_back(std::sqrt(-hInverse[a][a]));
    double sandwich = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < k; ++j) {
        sandwich += hInverse[a][i] * b[i][j] * hInverse[j][a];
      }
    }
    e.robust.push_back(std::sqrt(sandwich));
  }
  return e;
}

// frequency.mod gives the rows 1 to 1000 of logit.dat a weight of 2; the
// same rows written twice give the same estimates and classical standard
// errors. The robust errors of the weighted run are the sampling-weight
// sandwich (w^2 in its middle term), larger than those of the rows written
// twice, which are the frequency-weight sandwich (w).
TEST(GuideWeights, FrequencyWeightsGiveTheClassicalErrorsOfTheRowsWrittenOut) {
  const std::string data = examplesFolder + "logit.dat";
  const Table t = readTable(data);
  const RunResult weighted =
      runKestrum("weighted", "frequency", guideFile("frequency.mod"), "", data);
  ASSERT_EQ("Convergence reached...", weighted.diagnostic());
  std::filesystem::create_directories("twice");
  {
    std::istringstream in(kestrumtest::readFile(data));
    std::string out, line;
    std::getline(in, line);
    out = line + "\n";
    while (std::getline(in, line)) {
      out += line + "\n";
      if (std::atof(line.c_str()) <= 1000) out += line + "\n";
    }
    kestrumtest::writeFile("twice/twice.dat", out);
  }
  const RunResult twice = runKestrum(
      "twice", "logit", kestrumtest::readFile(examplesFolder + "logit.mod"), "",
      std::filesystem::absolute("twice/twice.dat").string());
  ASSERT_EQ("Convergence reached...", twice.diagnostic());
  EXPECT_EQ(4000.0, twice.figure("Number of observations"));
  EXPECT_NEAR(weighted.figure("Final log-likelihood"),
              twice.figure("Final log-likelihood"), 1e-5);

  const auto weightOf = [&t](std::size_t n) {
    return t.at(n, "ID") <= 1000 ? 2.0 : 1.0;
  };
  const LogitErrors sampling = logitErrors(t, weighted, weightOf, 2);
  const LogitErrors frequency = logitErrors(t, weighted, weightOf, 1);
  const std::vector<std::string> names = {"ASC_BUS", "ASC_TRAIN", "B_COST",
                                          "B_TIME"};
  for (std::size_t a = 0; a < names.size(); ++a) {
    SCOPED_TRACE(names[a]);
    const Estimate& w = weighted.estimates.at(names[a]);
    const Estimate& d = twice.estimates.at(names[a]);
    EXPECT_NEAR(d.value, w.value, 1e-3 * w.stdErr);
    EXPECT_NEAR(sampling.classical[a], w.stdErr, 1e-4 * w.stdErr);
    EXPECT_NEAR(sampling.classical[a], d.stdErr, 1e-4 * w.stdErr);
    EXPECT_NEAR(sampling.robust[a], w.robustStdErr, 1e-4 * w.robustStdErr);
    EXPECT_NEAR(frequency.robust[a], d.robustStdErr, 1e-4 * d.robustStdErr);
    EXPECT_GT(w.robustStdErr, 1.1 * d.robustStdErr);
  }

  // A weight of 25 on every row: classical errors a fifth of those
  // without weights, robust errors equal to theirs.
  const std::string logit = kestrumtest::readFile(examplesFolder + "logit.mod");
  const RunResult none = runKestrum("none", "logit", logit, "", data);
  const RunResult all25 = runKestrum(
      "all25", "logit",
      replaced(logit, "\n[Model]", "\n[Weight]\n25\n\n[Model]"), "", data);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Estimate& n = none.estimates.at(name);
    const Estimate& w = all25.estimates.at(name);
    EXPECT_NEAR(n.stdErr / 5.0, w.stdErr, 1e-4 * w.stdErr);
    EXPECT_NEAR(n.robustStdErr, w.robustStdErr, 1e-4 * w.robustStdErr);
  }
}

// --------------------------------------------------------- latent classes

// The log-likelihood of a latent class logit of classes.dat on panel data:
// the individuals are the runs of rows with one value of `individual`; an
// individual's likelihood is the sum over the combinations c of the
// classes' values, with the probability pi_c, of the product of the logit
// probabilities of its choices under c.
struct ClassCombination {
  double probability, bTime, bCost;
};

double latentClassLogLikelihood(
    const Table& t, const RunResult& r,
    const std::vector<ClassCombination>& combinations,
    const std::function<double(std::size_t)>& individual) {
  double sum = 0.0;
  std::vector<double> product(combinations.size(), 1.0);
  for (std::size_t n = 0; n < t.rows.size(); ++n) {
    for (std::size_t c = 0; c < combinations.size(); ++c) {
      double v[3], denominator = 0.0;
      for (int j = 0; j < 3; ++j) {
        const std::string alt = std::to_string(j + 1);
        const double asc = j == 0 ? 0.0 : r.value("ASC" + alt);
        v[j] = asc + combinations[c].bTime * t.at(n, "TIME" + alt) +
               combinations[c].bCost * t.at(n, "COST" + alt);
        denominator += std::exp(v[j]);
      }
      product[c] *=
          std::exp(v[static_cast<int>(t.at(n, "CHOICE")) - 1]) / denominator;
    }
    if (n + 1 == t.rows.size() || individual(n + 1) != individual(n)) {
      double likelihood = 0.0;
      for (std::size_t c = 0; c < combinations.size(); ++c) {
        likelihood += combinations[c].probability * product[c];
        product[c] = 1.0;
      }
      sum += std::log(likelihood);
    }
  }
  return sum;
}

// One class indicator: two combinations, each with its own time and cost
// coefficients.
std::vector<ClassCombination> oneIndicator(const RunResult& r) {
  return {{r.value("W1"), r.value("B_TIME_1"), r.value("B_COST_1")},
          {r.value("W2"), r.value("B_TIME_2"), r.value("B_COST_2")}};
}

const std::string classesFile = guideFolder + "classes.dat";

// The 400 travellers of classes.dat, or under the sanitizers the first 150
// (6 rows each), which show the same: a panel of travellers, the model's
// log-likelihood against the test's and the true values within three
// standard errors.
const std::size_t classesTravellers = kestrumtest::sizeFor<std::size_t>(400, 150);

std::string classesSample() {
  if (!kestrumtest::sanitizedBuild) return classesFile;
  const std::string path =
      (std::filesystem::current_path() / "classes-light.dat").string();
  if (!kestrumtest::fileExists(path)) {
    kestrumtest::writeFile(
        path, kestrumtest::firstRows(kestrumtest::readFile(classesFile),
                                     6 * classesTravellers));
  }
  return path;
}

// classes.mod: [PanelData] holds the traveller alone, with the reader's two
// warnings; the class indicator sets both coefficients, once per
// traveller, and recovers the values of make_classes_sample.py.
// twoclasses.mod, with two discrete coefficients, sums over the four
// combinations of their values: another model, of a lower maximum here.
TEST(GuideLatentClass, OnPanelDataOneClassIndicatorChangesSeveralCoefficients) {
  const std::string classesData = classesSample();
  const Table t = readTable(classesData);
  const auto person = [&t](std::size_t n) { return t.at(n, "PERSON"); };
  const RunResult one = runKestrum("one", "classes", guideFile("classes.mod"),
                                   guideFile("classes.par"), classesData);
  ASSERT_EQ("Convergence reached", one.diagnostic());
  for (const char* warning :
       {"Warning:  Empty list of names\n",
        "Warning:  No random parameter capturing panel effect have been "
        "selected\n"}) {
    EXPECT_NE(std::string::npos, one.screen.find(warning)) << warning;
  }
  EXPECT_EQ(static_cast<double>(classesTravellers),
            one.figure("Number of individuals"));
  const double kestrum = one.figure("Final log-likelihood");
  EXPECT_NEAR(latentClassLogLikelihood(t, one, oneIndicator(one), person),
              kestrum, 1e-6);
  // A class drawn per choice, not per traveller, is another model.
  const auto row = [](std::size_t n) { return static_cast<double>(n); };
  EXPECT_GT(std::fabs(latentClassLogLikelihood(t, one, oneIndicator(one), row) -
                      kestrum),
            10.0);
  const std::map<std::string, double> truth = {
      {"B_TIME_1", -0.01},  {"B_TIME_2", -0.04}, {"B_COST_1", -0.03},
      {"B_COST_2", -0.005}, {"W1", 0.6},         {"ASC2", 0.5},
      {"ASC3", -0.3}};
  for (const auto& c : truth) {
    const Estimate& e = one.estimates.at(c.first);
    EXPECT_LT(std::fabs(e.value - c.second), 3.0 * e.stdErr) << c.first;
  }

  const RunResult two =
      runKestrum("two", "twoclasses", guideFile("twoclasses.mod"),
                 guideFile("classes.par"), classesData);
  ASSERT_EQ("Convergence reached", two.diagnostic());
  const double w1 = two.value("W1"), w2 = two.value("W2");
  const double time[2] = {two.value("B_TIME_1"), two.value("B_TIME_2")};
  const double cost[2] = {two.value("B_COST_1"), two.value("B_COST_2")};
  const std::vector<ClassCombination> every = {{w1 * w1, time[0], cost[0]},
                                               {w1 * w2, time[0], cost[1]},
                                               {w2 * w1, time[1], cost[0]},
                                               {w2 * w2, time[1], cost[1]}};
  EXPECT_NEAR(latentClassLogLikelihood(t, two, every, person),
              two.figure("Final log-likelihood"), 1e-6);
  EXPECT_LT(two.figure("Final log-likelihood"),
            kestrum - kestrumtest::sizeFor(5.0, 1.0));

  // A name after the individual's expression is not used by a model
  // without random coefficients.
  const RunResult named = runKestrum(
      "named", "twoclasses",
      replaced(guideFile("twoclasses.mod"), "\nPERSON\n", "\nPERSON\nB_TIME\n"),
      guideFile("classes.par"), classesData);
  EXPECT_EQ(std::string::npos, named.screen.find("Empty list of names"));
  EXPECT_NEAR(two.figure("Final log-likelihood"),
              named.figure("Final log-likelihood"), 1e-9);
}

// The 600 travellers of fourclasses.dat, or under the sanitizers the first
// 150 (10 rows each).
const std::size_t fourClassesTravellers =
    kestrumtest::sizeFor<std::size_t>(600, 150);

std::string fourClassesSample() {
  const std::string file = guideFolder + "fourclasses.dat";
  if (!kestrumtest::sanitizedBuild) return file;
  const std::string path =
      (std::filesystem::current_path() / "fourclasses-light.dat").string();
  if (!kestrumtest::fileExists(path)) {
    kestrumtest::writeFile(
        path, kestrumtest::firstRows(kestrumtest::readFile(file),
                                     10 * fourClassesTravellers));
  }
  return path;
}

// The model text with the starting value of each coefficient of `values`
// set to it and, where `fixed`, its status set to 1.
std::string startedAt(const std::string& model,
                      const std::map<std::string, double>& values,
                      const std::set<std::string>& fixed) {
  std::istringstream in(model);
  std::ostringstream out;
  out.precision(17);
  for (std::string line; std::getline(in, line);) {
    std::istringstream tokens(line);
    std::vector<std::string> cells;
    for (std::string cell; tokens >> cell;) cells.push_back(cell);
    if (cells.size() == 5 && values.count(cells[0]) != 0) {
      out << cells[0] << " " << values.at(cells[0]) << " " << cells[2] << " "
          << cells[3] << " " << (fixed.count(cells[0]) != 0 ? "1" : cells[4])
          << "\n";
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

// fourpoints.mod, four mass points of B_TIME on panel data: its
// log-likelihood is the panel mixture's over the four classes, and at its
// maximum, where every class probability lies inside its box, the
// equality W1 + ... + W4 = 1 holds each probability's component of the
// gradient at the number of travellers, so that the final gradient norm is
// twice that number. fourclasses.mod writes the same model with a class
// index and ( CLASS == k ) terms in [GeneralizedUtilities]: at the mass
// points' estimates it gives the same log-likelihood.
TEST(GuideLatentClass, FourClassesOfAClassIndexAreTheMassPointsModel) {
  const std::string data = fourClassesSample();
  const Table t = readTable(data);
  const auto person = [&t](std::size_t n) { return t.at(n, "PERSON"); };
  const RunResult points =
      runKestrum("points", "fourpoints", guideFile("fourpoints.mod"),
                 guideFile("fourpoints.par"), data);
  ASSERT_EQ("Convergence reached", points.diagnostic());
  std::vector<ClassCombination> classes;
  std::map<std::string, double> values;
  for (const char* name : {"ASC2", "ASC3", "B_COST"}) {
    values[name] = points.value(name);
  }
  for (int k = 1; k <= 4; ++k) {
    const std::string w = "W" + std::to_string(k);
    const std::string b = "B_TIME_" + std::to_string(k);
    classes.push_back({points.value(w), points.value(b), points.value("B_COST")});
    values[w] = points.value(w);
    values[b] = points.value(b);
    EXPECT_GT(points.value(w), 0.01) << w;
  }
  const double logLikelihood = points.figure("Final log-likelihood");
  EXPECT_NEAR(latentClassLogLikelihood(t, points, classes, person),
              logLikelihood, 1e-6);
  EXPECT_NEAR(2.0 * static_cast<double>(fourClassesTravellers),
              points.figure("Final gradient norm"),
              1e-3 * static_cast<double>(fourClassesTravellers));

  // The class index at that point, ASC2 alone estimated (it starts at its
  // maximum): the constraint has no free probability left to hold.
  std::set<std::string> fixed;
  for (const auto& v : values) {
    if (v.first != "ASC2") fixed.insert(v.first);
  }
  const RunResult index = runKestrum(
      "index", "fourclasses",
      replaced(startedAt(guideFile("fourclasses.mod"), values, fixed),
               "[LinearConstraints]\nW1 + W2 + W3 + W4 = 1.0\n", ""),
      "", data);
  // The model file's values pass through single precision, so the fixed
  // class probabilities sum to 1 only to its rounding: with each
  // probability's component of the gradient the number of travellers, the
  // log-likelihood there is the maximum's plus that number times the sum's
  // excess over 1.
  double sum = 0.0;
  for (int k = 1; k <= 4; ++k) sum += index.value("W" + std::to_string(k));
  EXPECT_NEAR(logLikelihood +
                  static_cast<double>(fourClassesTravellers) * (sum - 1.0),
              index.figure("Final log-likelihood"), 1e-6);
  EXPECT_NEAR(points.value("ASC2"), index.value("ASC2"), 1e-6);
}

// persons.mod computes the traveller from the row number with "%", which
// truncates: the travellers and the estimates of classes.mod. With
// int( ( ID - 1 ) / 6 ), which rounds to the nearest integer, ties to
// even, the rows are grouped otherwise: 401 individuals, whose
// log-likelihood is the one of that grouping (checked at the starting
// values, the class probabilities fixed so that the default optimiser
// stops there at once).
TEST(GuideLatentClass, APanelIdComputedWithIntRoundsWithTheRemainderTruncates) {
  const std::string classesData = classesSample();
  const Table t = readTable(classesData);
  const std::string model = guideFile("persons.mod");
  const RunResult truncated = runKestrum("truncated", "persons", model,
                                         guideFile("classes.par"), classesData);
  ASSERT_EQ("Convergence reached", truncated.diagnostic());
  EXPECT_EQ(static_cast<double>(classesTravellers),
            truncated.figure("Number of individuals"));
  const auto person = [&t](std::size_t n) { return t.at(n, "PERSON"); };
  EXPECT_NEAR(
      latentClassLogLikelihood(t, truncated, oneIndicator(truncated), person),
      truncated.figure("Final log-likelihood"), 1e-6);

  std::string atStart =
      replaced(model, "\n( ID - 1 - ( ( ID - 1 ) % 6 ) ) / 6\n",
               "\nint( ( ID - 1 ) / 6 )\n");
  for (const char* w : {"W1", "W2"}) {
    atStart = replaced(atStart,
                       std::string(w) + "           0.5     0       1       0",
                       std::string(w) + "           0.5     0       1       1");
  }
  atStart = replaced(atStart, "[LinearConstraints]\nW1 + W2 = 1.0\n", "");
  const RunResult rounded =
      runKestrum("rounded", "persons", atStart,
                 "[BasicTrustRegion]\nBTRMaxIter = 0\n", classesData);
  ASSERT_EQ(0u, rounded.diagnostic().find(
                    "Maximum number of iterations reached. The point is not "
                    "a maximum"));
  EXPECT_EQ(static_cast<double>(classesTravellers + 1),
            rounded.figure("Number of individuals"));
  // Row ID of traveller k (from 0) is at k + j / 6, j = ( ID - 1 ) % 6:
  // j = 4 and 5 round up, j = 3 (a half) up when k is odd.
  const auto nearest = [&t](std::size_t n) {
    return std::nearbyint((t.at(n, "ID") - 1.0) / 6.0);
  };
  // Rows 4, 5 and 10 (n = 3, 4 and 9): 0.5 to 0, 0.67 to 1, 1.5 to 2.
  EXPECT_EQ(0.0, nearest(3));
  EXPECT_EQ(1.0, nearest(4));
  EXPECT_EQ(2.0, nearest(9));
  const double init = rounded.figure("Init log-likelihood");
  EXPECT_NEAR(
      latentClassLogLikelihood(t, rounded, oneIndicator(rounded), nearest),
      init, 1e-6);
  EXPECT_GT(std::fabs(latentClassLogLikelihood(t, rounded,
                                               oneIndicator(rounded), person) -
                      init),
            1.0);
}

// ------------------------------------------------------------- simulation

// The guide's program of a simulation from the console, simulate.cpp,
// builds against the library and the console front end as the guide builds
// it, and run as `simulate <model> <data>` on the guide's simulation.mod it
// writes the simulation's files; an ordinal logit and a panel model leave
// only the files of their reading.
TEST(GuideSimulation, TheConsoleProgramBuildsAndWritesTheSimulationsFiles) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string dir = "simulate";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      guideFolder + "simulate.cpp", dir + "/simulate", "-O2 -pthread",
      dir + "/compile.log", true))
      << kestrumtest::readFile(dir + "/compile.log");
  for (const char* file : {"simulation.mod", "simulation.par"}) {
    kestrumtest::writeFile(dir + "/" + file, guideFile(file));
  }
  kestrumtest::writeFile(dir + "/mnl.dat",
                         kestrumtest::readFile(examplesFolder + "mnl.dat"));
  EXPECT_EQ(0, kestrumtest::runCommand("cd " + dir +
                                       " && ./simulate simulation mnl.dat "
                                       "> out.txt 2>&1"))
      << kestrumtest::readFile(dir + "/out.txt");
  const std::string enu = kestrumtest::readFile(dir + "/simulation.enu");
  EXPECT_EQ(0u, enu.find("Choice_Id\tP_choice\t"));
  EXPECT_LT(1, std::count(enu.begin(), enu.end(), '\n'));
  for (const char* file : {"simulation_zheng.tex", "simulation_zheng.enu",
                           "simulation.gp"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + file)) << file;
  }

  // An ordinal logit (without a parameters file) and a panel model are
  // refused once read: the files of the reading are written, none of a
  // simulation.
  const struct {
    const char* model;
    std::string modelFile;
    std::string parFile;  // none when empty
    const char* data;
    std::vector<std::string> written;
  } refused[] = {
      {"ordinal", guideFile("ordinal.mod"), "", "mnl.dat",
       {"__specFile.debug", "default.par", "model.debug", "ordinal.log",
        "ordinal.sta", "parameters.out"}},
      {"panel", kestrumtest::readFile(examplesFolder + "panel.mod"),
       kestrumtest::readFile(examplesFolder + "panel.par"), "panel.dat",
       {"__specFile.debug", "model.debug", "panel.log", "panel.sta",
        "parameters.out"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.model);
    const std::string folder = dir + "/" + c.model;
    std::filesystem::create_directories(folder);
    std::vector<std::string> inputs = {std::string(c.model) + ".mod",
                                       c.data};
    kestrumtest::writeFile(folder + "/" + inputs[0], c.modelFile);
    kestrumtest::writeFile(
        folder + "/" + c.data,
        kestrumtest::readFile(examplesFolder + c.data));
    if (!c.parFile.empty()) {
      inputs.push_back(std::string(c.model) + ".par");
      kestrumtest::writeFile(folder + "/" + inputs.back(), c.parFile);
    }
    EXPECT_NE(0, kestrumtest::runCommand("cd " + folder + " && ../simulate " +
                                         c.model + " " + c.data +
                                         " > ../" + c.model + ".txt 2>&1"));
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) {
        written.push_back(name);
      }
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(c.written, written);
  }
}

}  // namespace
