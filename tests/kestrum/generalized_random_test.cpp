// Random coefficients written in [GeneralizedUtilities]: a mixed logit
// with its random terms in [Utilities], and the same model with them in
// [GeneralizedUtilities] (normal, written with signs and as several terms
// of one coefficient, uniform, correlated, with a mass at zero, on panel
// data, weighted), run by `kestrum` to a tight stop: the same final
// log-likelihood, estimates, standard errors and robust standard errors;
// and the forms that the tables do not take as written (a random
// coefficient times a Box-Cox transform, inside an exponential) against
// the expression tree's figures. (The optimiser's paths to that stop may
// differ by a step, as the sums of the two writings differ in their last
// bits.)

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reportReader.h"
#include "testSupport.h"

namespace {

// Rows of a mixed logit of three alternatives (persons of four rows, the
// third alternative unavailable in a fifth of them, two weights); times
// are whole minutes, costs quarters. Fewer rows in the sanitizer build,
// where the comparison of the two writings holds alike.
std::string sample() {
  std::mt19937 gen(31415);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  auto normal = [&u]() {
    return std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
  };
  std::ostringstream out;
  out << "ID ONE CHOICE AV3 W T1 T2 T3 C1 C2 C3\n";
  const int rows = kestrumtest::sizeFor(800, 160);
  double time = 0.0;
  for (int n = 0; n < rows; ++n) {
    if (n % 4 == 0) time = -0.06 + 0.03 * normal();
    const double cost = -0.4 + 0.1 * normal();
    double t[3], c[3], e[3], sum = 0.0;
    const int av3 = u() < 0.8 ? 1 : 0;
    const double asc[3] = {0.5, -0.2, 0.0};
    for (int j = 0; j < 3; ++j) {
      t[j] = 5 + static_cast<int>(u() * 56);
      c[j] = 1 + static_cast<int>(u() * 36) / 4.0;
      e[j] = (j == 2 && av3 == 0) ? 0.0
                                  : std::exp(asc[j] + time * t[j] + cost * c[j]);
      sum += e[j];
    }
    const double r = u() * sum;
    const int choice = r < e[0] ? 1 : (r < e[0] + e[1] ? 2 : 3);
    out << (n / 4 + 1) << " 1 " << choice << " " << av3 << " "
        << (n % 3 == 0 ? 2 : 1);
    for (double v : t) out << " " << v;
    for (double v : c) out << " " << v;
    out << "\n";
  }
  return out.str();
}

// The coefficients that the reports list, those of a model that has none
// of them left out.
const std::vector<std::string> kEstimated = {
    "ASC1", "ASC2", "B_T", "S_T", "B_C", "S_C", "B_T_S_T_B_C_S_C", "LAM"};

// The model of the utilities `utilities` with the sections `extra`, the
// spread of the cost coefficient when `randomCost`, and the coefficients
// `moreBeta` of [Beta].
std::string model(const std::string& utilities, const std::string& extra,
                  bool randomCost = false, const std::string& moreBeta = "",
                  int draws = kestrumtest::sizeFor(40, 10)) {
  return "[Choice]\nCHOICE\n\n[Beta]\nASC1 0.2 -10 10 0\nASC2 -0.1 -10 10 0\n"
         "B_T -0.05 -10 10 0\nS_T 0.02 -10 10 0\nB_C -0.3 -10 10 0\n" +
         std::string(randomCost ? "S_C 0.05 -10 10 0\n" : "") + moreBeta +
         "\n" +
         utilities + extra + "[Draws]\n" + std::to_string(draws) +
         "\n\n[Model]\n$MNL\n";
}

// The three utilities of [Utilities]: their constants, then the terms
// `terms` (j standing for the alternative's number).
std::string utilities(const std::string& terms) {
  std::string text = "[Utilities]\n";
  const char* heads[3] = {"1 A1 ONE ASC1 * ONE", "2 A2 ONE ASC2 * ONE",
                          "3 A3 AV3 $NONE"};
  for (int j = 0; j < 3; ++j) {
    std::string t = terms;
    for (std::size_t at = t.find('j'); at != std::string::npos;
         at = t.find('j', at + 1)) {
      t[at] = static_cast<char>('1' + j);
    }
    std::string head = heads[j];
    if (j == 2 && !t.empty()) head = "3 A3 AV3 " + t.substr(2);
    else if (!t.empty()) head += " " + t;
    text += head + "\n";
  }
  return text + "\n";
}

// The [GeneralizedUtilities] entries of `terms` for each alternative.
std::string generalized(const std::string& terms) {
  std::string text = "[GeneralizedUtilities]\n";
  for (int j = 0; j < 3; ++j) {
    std::string t = terms;
    for (std::size_t at = t.find('j'); at != std::string::npos;
         at = t.find('j', at + 1)) {
      t[at] = static_cast<char>('1' + j);
    }
    text += std::to_string(j + 1) + " " + t + "\n";
  }
  return text + "\n";
}

struct Form {
  const char* name;
  std::string linear;
  std::string written;
};

std::vector<Form> forms() {
  const std::string time = "+ B_T [ S_T ] * Tj";
  const std::string cost = "+ B_C * Cj";
  const std::string correlated =
      "[ParameterCovariances]\nB_T_S_T B_C_S_C 0 -1 1 0\n\n";
  return {
      {"normal", model(utilities(time + " " + cost), ""),
       model(utilities(cost) + generalized("B_T [ S_T ] * Tj"), "")},
      // Halves of whole minutes: the merged factor is the time exactly.
      {"normal, with signs and two terms of the coefficient",
       model(utilities(time + " " + cost), ""),
       model(utilities(cost) +
                 generalized("- ( - B_T [ S_T ] ) * Tj / 2 + Tj / 2 * "
                             "B_T [ S_T ]"),
             "")},
      {"uniform", model(utilities("+ B_T { S_T } * Tj " + cost), ""),
       model(utilities(cost) + generalized("B_T { S_T } * Tj"), "")},
      {"correlated",
       model(utilities(time + " + B_C [ S_C ] * Cj"), correlated, true),
       model(utilities("") +
                 generalized("B_T [ S_T ] * Tj + B_C [ S_C ] * Cj"),
             correlated, true)},
      {"mass at zero",
       model(utilities(time + " " + cost), "[MassAtZero]\nB_T_S_T 0.2\n\n"),
       model(utilities(cost) + generalized("B_T [ S_T ] * Tj"),
             "[MassAtZero]\nB_T_S_T 0.2\n\n")},
      {"panel",
       model(utilities(time + " " + cost), "[PanelData]\nID\nB_T_S_T\n\n"),
       model(utilities(cost) + generalized("B_T [ S_T ] * Tj"),
             "[PanelData]\nID\nB_T_S_T\n\n")},
      {"weighted", model(utilities(time + " " + cost), "[Weight]\nW\n\n"),
       model(utilities(cost) + generalized("B_T [ S_T ] * Tj"),
             "[Weight]\nW\n\n")},
  };
}

struct RunResult {
  kestrumtest::Report report;
  std::string text;
};

// `kestrum` on `modelText` in a directory of its own, its reports with
// their figures to 10 decimals and 15 significant digits, stopped at a
// tight relative gradient.
RunResult runModel(const std::string& dir, const std::string& modelText) {
  const std::filesystem::path top = std::filesystem::current_path();
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  kestrumtest::writeFile("g.mod", modelText);
  kestrumtest::writeFile("g.dat", sample());
  kestrumtest::writeFile("g.par",
                         "[GEV]\ngevSignificantDigitsParameters = 15\n"
                         "gevDecimalDigitsStats = 10\n"
                         "[BasicTrustRegion]\nBTRTolerance = 1e-10\n");
  EXPECT_EQ(0, kestrumtest::runKestrum("g g.dat"))
      << kestrumtest::readFile("out.txt");
  RunResult r;
  const std::set<std::string> names(kEstimated.begin(), kEstimated.end());
  r.report = kestrumtest::readReport("g.rep", names);
  r.text = kestrumtest::readFile("g.rep");
  std::filesystem::current_path(top);
  return r;
}

void expectClose(double want, double got, double tolerance,
                 const std::string& what) {
  EXPECT_NEAR(want, got, tolerance * (1.0 + std::fabs(want))) << what;
}

// The figures of two runs, `want` the reference: the same maximum, to
// what the stopping test leaves (a small fraction of a standard error),
// the same standard errors and robust ones.
void expectTheSameFigures(const RunResult& want, const RunResult& got) {
  ASSERT_FALSE(std::isnan(want.report.finalLogLikelihood));
  expectClose(want.report.finalLogLikelihood, got.report.finalLogLikelihood,
              1e-12, "final log-likelihood");
  for (const std::string& name : kEstimated) {
    const auto w = want.report.parameters.find(name);
    const auto g = got.report.parameters.find(name);
    ASSERT_EQ(w == want.report.parameters.end(),
              g == got.report.parameters.end())
        << name;
    if (w == want.report.parameters.end()) continue;
    EXPECT_EQ(w->second.fixed, g->second.fixed) << name;
    EXPECT_NEAR(w->second.value, g->second.value, 1e-5 * w->second.stdErr)
        << name;
    expectClose(w->second.stdErr, g->second.stdErr, 1e-6, name + " std err");
    if (!std::isnan(w->second.robustStdErr)) {
      expectClose(w->second.robustStdErr, g->second.robustStdErr, 1e-6,
                  name + " robust std err");
    }
  }
}

}  // namespace

// A random coefficient times a Box-Cox transform of time, and inside an
// exponential: the figures of the expression tree, which evaluates every
// generalized utility of a model with [Derivatives] as written (the entry
// given here is the derivative, 0, of a utility that does not hold the
// cost coefficient). Fewer draws than the linear forms': the tree's runs
// are slow, and the comparison holds alike. (The panels of these forms
// are held against a simulated likelihood in the tests of the models.)
TEST(GeneralizedRandomCoefficients, NonlinearFormsHaveTheFiguresOfTheTree) {
  const std::string cost = "+ B_C * Cj";
  const std::string lambda = "LAM 0.8 -3 3 0\n";
  const std::string tree = "[Derivatives]\n1 B_C 0\n\n";
  const int draws = kestrumtest::sizeFor(20, 5);
  const std::pair<const char*, std::string> forms[] = {
      {"Box-Cox",
       utilities(cost) +
           generalized("B_T [ S_T ] * ( ( Tj / 30 ) ^ LAM - 1 ) / LAM")},
      {"exponential",
       utilities(cost) + generalized("LAM * exp( B_T [ S_T ] * Tj / 30 )")},
  };
  for (std::size_t f = 0; f < sizeof(forms) / sizeof(forms[0]); ++f) {
    SCOPED_TRACE(forms[f].first);
    const RunResult byTree =
        runModel("tree" + std::to_string(f),
                 model(forms[f].second, tree, false, lambda, draws));
    const RunResult written =
        runModel("nonlinear" + std::to_string(f),
                 model(forms[f].second, "", false, lambda, draws));
    expectTheSameFigures(byTree, written);
  }
}

TEST(GeneralizedRandomCoefficients, EveryFormHasTheFiguresOfUtilities) {
  const std::vector<Form> all = forms();
  for (std::size_t f = 0; f < all.size(); ++f) {
    const Form& form = all[f];
    SCOPED_TRACE(form.name);
    const RunResult linear = runModel("linear" + std::to_string(f), form.linear);
    const RunResult written = runModel("written" + std::to_string(f), form.written);
    expectTheSameFigures(linear, written);
    // The report shows the utilities as the model file writes them.
    const char* random =
        std::string(form.name) == "uniform" ? "B_T { S_T }" : "B_T [ S_T ]";
    EXPECT_NE(std::string::npos, written.text.find(random));
  }
}
