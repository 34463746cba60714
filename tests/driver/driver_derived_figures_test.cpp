// The figures that the reports derive from estimated coefficients (the
// variance of a random coefficient, a ratio) in whole estimations of
// examples/mixed.mod: withheld in the .rep and the .html when the random
// coefficient lies on a column of zeros, written in [Utilities], in
// [GeneralizedUtilities] and in a form that the expression tree keeps;
// printed, with the value and the delta-method standard error of the
// estimates, when it lies on the time.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

// Ten significant digits, so that the figures read back to 1e-9.
const char* const digitsPar =
    "[GEV]\ngevScreenPrintLevel = 1\ngevSignificantDigitsParameters = 10\n"
    "gevDecimalDigitsTTest = 8\ngevRandomDistrib = \"HALTON\"\n";

// examples/mixed.dat with the columns TRAIN_ZZ, SM_ZZ and CAR_ZZ of
// zeros; under the sanitizers its first 500 rows (the zero column is not
// identified on any rows, and the figures of the time are checked against
// the estimates of those rows).
std::string dataWithZeros() {
  const std::string full = drivertest::example("mixed.dat");
  const std::string data =
      kestrumtest::sanitizedBuild ? kestrumtest::firstRows(full, 500) : full;
  std::istringstream in(data);
  std::string line, out;
  bool header = true;
  while (std::getline(in, line)) {
    out += line + (header ? "\tTRAIN_ZZ\tSM_ZZ\tCAR_ZZ\n" : "\t0\t0\t0\n");
    header = false;
  }
  return out;
}

// How the random time coefficient enters the utilities.
enum class Writing { Utilities, Generalized, Tree };

// examples/mixed.mod with the random coefficient B_TIME [ B_TIME_S ] on the
// column `suffix` (TT or ZZ) of each alternative, written as `writing`
// says, the time on a coefficient B_TT of its own when the random one is
// on the zeros, and the ratio VOT = B_TIME / B_COST.
std::string model(Writing writing, const std::string& suffix) {
  std::string mod = drivertest::example("mixed.mod");
  const char* alts[3] = {"TRAIN", "SM", "CAR"};
  std::string generalized = "[GeneralizedUtilities]\n";
  for (int a = 0; a < 3; ++a) {
    const std::string alt = alts[a];
    const std::string term = "B_TIME [ B_TIME_S ] * " + alt + "_" + suffix;
    std::string rest = " + B_COST * " + alt + "_CO";
    if (suffix == "ZZ") rest += " + B_TT * " + alt + "_TT";
    const std::string old = " + B_TIME [ B_TIME_S ] * " + alt + "_TT + B_COST * " +
                            alt + "_CO";
    if (writing == Writing::Utilities) {
      mod = drivertest::edited(mod, old, " + " + term + rest);
    } else {
      mod = drivertest::edited(mod, old, rest);
      generalized += std::to_string(a + 1) + " " +
                     (writing == Writing::Tree ? "exp( " + term + " )" : term) +
                     "\n";
    }
  }
  if (writing != Writing::Utilities) {
    mod = drivertest::edited(mod, "[Expressions]", generalized + "\n[Expressions]");
  }
  mod = drivertest::edited(mod, "B_COST        0       -10     10      0\n",
                           "B_COST        0       -10     10      0\n" +
                               std::string(suffix == "ZZ"
                                               ? "B_TT 0 -10 10 0\n"
                                               : ""));
  return drivertest::edited(mod, "[Model]",
                            "[Ratios]\nB_TIME B_COST VOT\n\n[Model]");
}

// The words of the line of `text` after `after` that starts with `prefix`.
std::vector<std::string> wordsOfLine(const std::string& text,
                                     const std::string& after,
                                     const std::string& prefix) {
  const std::string::size_type from = text.find(after);
  if (from == std::string::npos) return {};
  const std::string::size_type at = text.find("\n" + prefix, from);
  if (at == std::string::npos) return {};
  std::istringstream in(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

class DerivedFigures : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

// The random coefficient on the zeros: B_TIME and B_TIME_S are not
// identified, and the variance of B_TIME_B_TIME_S and the ratio VOT have
// no figure in the .rep and the .html; the .tex shows neither.
TEST_F(DerivedFigures, WithheldWhenTheRandomCoefficientIsOnZeros) {
  const std::string data = dataWithZeros();
  // Each run under a name of its own: a second run would number its
  // reports.
  const struct {
    const char* what;
    const char* name;
    Writing writing;
  } cases[] = {{"in [Utilities]", "zu", Writing::Utilities},
               {"in [GeneralizedUtilities]", "zg", Writing::Generalized},
               {"in an exponential the tree keeps", "zt", Writing::Tree}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    qelKestrum k;
    const std::string name = c.name;
    drivertest::estimate(k, name, model(c.writing, "ZZ"), data, digitsPar,
                         err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ((std::vector<unsigned long>{drivertest::indexOf("B_TIME"),
                                          drivertest::indexOf("B_TIME_S")}),
              k.estimationResult.notIdentified);

    const std::string rep = kestrumtest::readFile(name + ".rep");
    const std::vector<std::string> variance = wordsOfLine(
        rep, "Variance of normal random coefficients", "B_TIME_B_TIME_S ");
    ASSERT_EQ(4u, variance.size()) << rep;
    EXPECT_EQ("var-covar", variance[2]);
    EXPECT_EQ("unavailable", variance[3]);
    EXPECT_NE(std::string::npos, rep.find("\nVOT\tvar-covar unavailable\n"));

    const std::string html = kestrumtest::readFile(name + ".html");
    const std::string::size_type row = html.find("\nB_TIME_B_TIME_S</td><td>");
    ASSERT_NE(std::string::npos, row);
    const std::string htmlRow = html.substr(row, html.find("</tr>", row) - row);
    EXPECT_NE(std::string::npos,
              htmlRow.find("</td><td>var-covar unavailable</td><td></td>"))
        << htmlRow;
    EXPECT_NE(std::string::npos,
              html.find("VOT\t</td><td>var-covar unavailable</td></tr>"));

    const std::string tex = kestrumtest::readFile(name + ".tex");
    EXPECT_EQ(std::string::npos, tex.find("B\\_TIME\\_B\\_TIME\\_S"));
    EXPECT_EQ(std::string::npos, tex.find("VOT"));
    for (const char* name : {"B\\_TIME &", "B\\_TIME\\_S &"}) {
      const std::string::size_type at = tex.find(name);
      ASSERT_NE(std::string::npos, at) << name;
      EXPECT_NE(std::string::npos,
                tex.substr(at, tex.find('\n', at) - at)
                    .find("var-covar unavailable"))
          << name;
    }
  }
}

// The random coefficient on the time, identified: the variance is s^2, s
// the estimate of B_TIME_S, its standard error 2 |s| e by the delta
// method, e the standard error of s in the run's matrix, and VOT the
// quotient of the estimates of B_TIME and B_COST, in the .rep and the
// .html.
TEST_F(DerivedFigures, PrintedWithTheirValuesWhenIdentified) {
  const std::string data = dataWithZeros();
  for (Writing writing : {Writing::Utilities, Writing::Generalized}) {
    SCOPED_TRACE(writing == Writing::Utilities ? "[Utilities]"
                                               : "[GeneralizedUtilities]");
    qelKestrum::resetProcessState();
    qelKestrum k;
    const std::string name = writing == Writing::Utilities ? "tu" : "tg";
    drivertest::estimate(k, name, model(writing, "TT"), data, digitsPar, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_TRUE(k.estimationResult.notIdentified.empty());
    const double s = drivertest::estimateOf("B_TIME_S");
    const double e = drivertest::standardErrorOf(k, "B_TIME_S");
    const double vot =
        drivertest::estimateOf("B_TIME") / drivertest::estimateOf("B_COST");
    ASSERT_GT(std::fabs(s), 2 * e) << "a spread that the data determine";

    const std::string rep = kestrumtest::readFile(name + ".rep");
    const std::vector<std::string> variance = wordsOfLine(
        rep, "Variance of normal random coefficients", "B_TIME_B_TIME_S ");
    ASSERT_EQ(4u, variance.size()) << rep;
    EXPECT_NEAR(s * s, std::stod(variance[1]), 1e-9 * s * s);
    EXPECT_NEAR(2 * std::fabs(s) * e, std::stod(variance[2]),
                1e-9 * std::fabs(s) * e);
    EXPECT_NEAR(std::fabs(s) / (2 * e), std::stod(variance[3]), 1e-7);
    const std::vector<std::string> ratio =
        wordsOfLine(rep, "Ratio of parameters", "VOT\t");
    ASSERT_EQ(2u, ratio.size());
    EXPECT_NEAR(vot, std::stod(ratio[1]), 1e-9 * std::fabs(vot));

    const std::string html = kestrumtest::readFile(name + ".html");
    EXPECT_NE(std::string::npos,
              html.find("\nB_TIME_B_TIME_S</td><td>" + variance[1] +
                        "</td><td>" + variance[2] + "</td><td>" + variance[3] +
                        "</td>"));
    const std::string::size_type at = html.find("VOT\t</td><td>");
    ASSERT_NE(std::string::npos, at);
    EXPECT_NEAR(vot, std::stod(html.substr(at + 13)), 1e-5 * std::fabs(vot));
  }
}

// The spread held at an upper bound of 0.005 below its free estimate, in
// the box [0, 0.005] (a box reaching below 0 would hold the mirror -s of
// the free spread, which the log-likelihood reads as s, higher): its
// standard error is 0, so is that of the variance s^2 = 2.5e-05 derived
// from it (nothing free moves either), and the variance's t-test is left
// blank in the .rep and the .html, as the spread's own is (no infinite
// t-test).
TEST_F(DerivedFigures, AVarianceOfAHeldSpreadHasAZeroWithoutTest) {
  const std::string data = dataWithZeros();
  qelKestrum k;
  const std::string mod = drivertest::edited(
      model(Writing::Utilities, "TT"), "B_TIME_S      0.01    -10     10      0",
      "B_TIME_S      0.001    0     0.005      0");
  drivertest::estimate(k, "th", mod, data, digitsPar, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_EQ((std::vector<unsigned long>{drivertest::indexOf("B_TIME_S")}),
            k.estimationResult.heldAtBounds);
  const std::string rep = kestrumtest::readFile("th.rep");
  const std::vector<std::string> variance = wordsOfLine(
      rep, "Variance of normal random coefficients", "B_TIME_B_TIME_S ");
  ASSERT_EQ(3u, variance.size()) << rep;
  EXPECT_NEAR(2.5e-5, std::stod(variance[1]), 1e-11);
  EXPECT_EQ(0.0, std::stod(variance[2]));
  const std::string html = kestrumtest::readFile("th.html");
  EXPECT_NE(std::string::npos,
            html.find("\nB_TIME_B_TIME_S</td><td>" + variance[1] +
                      "</td><td>" + variance[2] + "</td><td></td>"))
      << html;
}

// B_COST fixed at 0: the ratio VOT = B_TIME / B_COST is B_TIME's estimate,
// negative, over 0, which the .rep and the .html write as their streams
// write minus infinity; no words stand in its place.
TEST_F(DerivedFigures, ARatioOverACoefficientFixedAtZeroIsAnInfinity) {
  const std::string data = dataWithZeros();
  qelKestrum k;
  const std::string mod = drivertest::edited(
      model(Writing::Utilities, "TT"), "B_COST        0       -10     10      0",
      "B_COST        0       -10     10      1");
  drivertest::estimate(k, "tz", mod, data, digitsPar, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_LT(drivertest::estimateOf("B_TIME"), 0.0);
  const std::string rep = kestrumtest::readFile("tz.rep");
  EXPECT_NE(std::string::npos, rep.find("\nVOT\t-inf\n")) << rep;
  const std::string html = kestrumtest::readFile("tz.html");
  EXPECT_NE(std::string::npos, html.find("VOT\t</td><td>-inf</td></tr>"))
      << html;
  for (const std::string& text : {rep, html}) {
    EXPECT_EQ(std::string::npos, text.find("undefined"));
  }
}

}  // namespace
