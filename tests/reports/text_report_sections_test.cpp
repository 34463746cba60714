// Sections of the text report beyond the utility table: the random
// coefficients and ratios of a mixed logit, the nest table of a nested
// logit, the singular directions, and the scaled robust correlations of
// the ".F12" file.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelFormatRealNumbers.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "testSupport.h"

namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The first line after `after` that starts with prefix.
std::string lineStarting(const std::string& text, const std::string& prefix,
                         const std::string& after = "") {
  std::string::size_type from = after.empty() ? 0 : text.find(after);
  if (from == std::string::npos) return "";
  std::istringstream in(text.substr(from));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  }
  return "";
}

class ReportSections : public ::testing::Test {
 protected:
  void SetUp() override {
    qelFileNames::the()->resetProcessState();
    spec = qelModelSpec::the(qelTRUE);
    qelFileNames::the()->setModelName("m");
  }
  void TearDown() override { delete err; }

  void read(const std::string& model, const std::vector<std::string>& cols) {
    std::vector<qelString> headers(cols.begin(), cols.end());
    spec->setDataHeader(headers);
    for (const qelString& h : headers) spec->addAttribute(h);
    kestrumtest::writeFile("m.mod", model);
    spec->readFile("m.mod", err);
    ASSERT_EQ(NULL, err) << err->describe();
  }

  // Estimation-vector index of a beta, a model parameter, "mu" or the
  // scale "Scale<group>".
  unsigned long index(const std::string& name) {
    if (name == "mu") return spec->getMu(err).index;
    if (name.compare(0, 5, "Scale") == 0) {
      return spec->getScale(std::stoul(name.substr(5)), err).index;
    }
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getParameter(name, &found);
    EXPECT_TRUE(found) << name;
    return p.index;
  }

  // Sets the estimates by name and a diagonal variance-covariance matrix
  // (the same robust one) with the given variances by name.
  void results(const std::map<std::string, double>& estimates,
               const std::map<std::string, double>& variances,
               qelEstimationResult* r) {
    qelVariables x(estimates.size(), 0.0);
    for (const auto& e : estimates) x[index(e.first)] = e.second;
    spec->setEstimatedCoefficients(&x, err);
    ASSERT_EQ(NULL, err) << err->describe();
    qelMyMatrix v(x.size(), x.size());
    for (unsigned long i = 0; i < x.size(); ++i) {
      for (unsigned long j = 0; j < x.size(); ++j) v.rowPtr[i][j] = 0.0;
    }
    for (const auto& e : variances) {
      v.rowPtr[index(e.first)][index(e.first)] = e.second;
    }
    r->nullLoglikelihood = -100.0;
    r->loglikelihood = -80.0;
    r->numberOfObservations = 50;
    r->numberOfIndividuals = 50;
    r->setVarCovar(&v, qelTRUE);
    r->setRobustVarCovar(&v, qelTRUE);
  }

  std::string writeReport() {
    spec->writeReport("m.rep", err);
    EXPECT_EQ(NULL, err) << err->describe();
    return kestrumtest::readFile("m.rep");
  }

  qelModelSpec* spec = NULL;
  qelError* err = NULL;
};

// A normal coefficient with spread estimate s and standard error e of s:
// variance s^2, standard error 2|s|e by the delta method.
TEST_F(ReportSections, MixedLogitVarianceAndRatios) {
  read("[Choice]\nCHOICE\n\n"
       "[Beta]\nASC 0 -10 10 0\nB_X 0 -10 10 0\nB_X_S 1 -10 10 0\n\n"
       "[Utilities]\n1 A AV1 ASC * one + B_X [ B_X_S ] * X\n2 B AV2 $NONE\n\n"
       "[Expressions]\none = 1\n\n"
       "[Ratios]\nASC B_X R_ONE\n\n"
       "[Model]\n$MNL\n",
       {"CHOICE", "AV1", "AV2", "X"});
  // The reader refuses a ratio of an unknown parameter; handed to the store
  // directly, the report still names it.
  spec->addRatio("ASC", "NOPE", "R_TWO");
  const double s = -0.6, e = 0.2;
  qelEstimationResult r;
  results({{"ASC", 0.3}, {"B_X", -1.5}, {"B_X_S", s}},
          {{"ASC", 0.01}, {"B_X", 0.09}, {"B_X_S", e * e}}, &r);
  spec->setEstimationResults(r);
  const std::string rep = writeReport();

  EXPECT_NE(std::string::npos,
            rep.find("                         Model:  Mixed Multinomial "
                     "Logit\n"));
  EXPECT_NE(std::string::npos, rep.find("Number of draws: "));
  // Ratios: the value of ASC / B_X, and an unknown denominator named.
  EXPECT_NE(std::string::npos,
            rep.find("Ratio of parameters\n*******************\n"));
  EXPECT_NE(std::string::npos, rep.find("R_ONE\t-0.200\n"));
  EXPECT_NE(std::string::npos, rep.find("R_TWO\tUnknown parameter: NOPE\n"));

  std::ostringstream value, se, t;
  value.precision(3);
  value << std::showpoint << s * s;
  se.precision(3);
  se << std::showpoint << 2 * std::fabs(s) * e;
  t.precision(2);
  t << std::fixed << s * s / (2 * std::fabs(s) * e);
  EXPECT_EQ((std::vector<std::string>{"B_X_B_X_S", value.str(), se.str(),
                                      t.str()}),
            words(lineStarting(rep, "B_X_B_X_S",
                               "Variance of normal random coefficients")));
  // The random coefficient's own text ends with a blank.
  EXPECT_NE(std::string::npos,
            rep.find("1\tA\tAV1\tASC * one + B_X [ B_X_S ]  * X\n"));
}

// A ratio over a denominator estimated at 0 is the quotient as the
// streams write an infinity or a NaN, the same in the .rep and the .html.
TEST_F(ReportSections, RatiosOverZeroAreWrittenAsTheStreamWritesThem) {
  read("[Choice]\nCHOICE\n\n"
       "[Beta]\nASC 0 -10 10 0\nB_X 0 -10 10 0\nZ 0 -10 10 0\n\n"
       "[Utilities]\n1 A AV1 ASC * one + B_X * X + Z * Y\n2 B AV2 $NONE\n\n"
       "[Expressions]\none = 1\n\n"
       "[Ratios]\nASC Z R_PLUS\nB_X Z R_MINUS\nZ Z R_NONE\n\n"
       "[Model]\n$MNL\n",
       {"CHOICE", "AV1", "AV2", "X", "Y"});
  qelEstimationResult r;
  results({{"ASC", 0.3}, {"B_X", -1.5}, {"Z", 0.0}},
          {{"ASC", 0.01}, {"B_X", 0.09}, {"Z", 0.04}}, &r);
  spec->setEstimationResults(r);
  const std::string rep = writeReport();
  spec->writeHtml("m.html", err);
  ASSERT_EQ(NULL, err) << err->describe();
  const std::string html = kestrumtest::readFile("m.html");
  // What the platform's number output makes of 0 / 0.
  volatile double zero = 0.0;
  std::ostringstream nan;
  nan << zero / zero;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"R_PLUS", "inf"}, {"R_MINUS", "-inf"}, {"R_NONE", nan.str()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(std::string::npos,
              rep.find("\n" + std::string(c.name) + "\t" + c.text + "\n"))
        << rep;
    EXPECT_NE(std::string::npos,
              html.find("\n" + std::string(c.name) + "\t</td><td>" + c.text +
                        "</td></tr>"))
        << html;
  }
}

TEST_F(ReportSections, NestTableAndSingularDirections) {
  read(kestrumtest::readFile(kestrumtest::dataFile("estside/nested.mod")),
       {"X", "CHOICE", "AV1", "AV2", "AV3"});
  qelEstimationResult r;
  results({{"B", -0.5}, {"NA", 1.5}, {"NB", 1.2}},
          {{"B", 0.01}, {"NA", 0.04}, {"NB", 0.25}}, &r);
  // One flat direction: B's component, and one beyond the estimation
  // vector, which no parameter claims.
  qelVariables direction(5, 0.0);
  direction[index("B")] = 0.8;
  direction[4] = 0.6;
  r.eigenVectors.insert(std::make_pair(1e-7, direction));
  r.smallestSingularValue = 1e-7;
  r.isSmallestSingularValueAvailable = qelTRUE;
  spec->setEstimationResults(r);
  const std::string rep = writeReport();

  // NA: t against 0 is 7.50, against 1 is 2.50; NB: 2.40 and 0.40, marked.
  EXPECT_EQ((std::vector<std::string>{"NA", "1.50", "0.200", "7.50", "0.00",
                                      "2.50", "0.01", "0.200", "7.50", "0.00",
                                      "2.50", "0.01"}),
            words(lineStarting(rep, "NA ", "Model parameters")));
  const std::vector<std::string> nb =
      words(lineStarting(rep, "NB ", "Model parameters"));
  ASSERT_EQ(14u, nb.size());
  EXPECT_EQ("0.40", nb[5]);
  EXPECT_EQ("*", nb[7]);
  EXPECT_EQ("*", nb[13]);
  EXPECT_EQ((std::vector<std::string>{"NC", "1.00", "--fixed--"}),
            words(lineStarting(rep, "NC ", "Model parameters")));

  EXPECT_NE(std::string::npos,
            rep.find("Smallest singular value of the hessian: 1e-07\n\n\n"
                     "Unidentifiable model\n********************\n"));
  EXPECT_EQ((std::vector<std::string>{"0.800", "*", "B"}),
            words(lineStarting(rep, "0.800", "Sing. value = 1e-07")));
  EXPECT_EQ((std::vector<std::string>{"0.600", "*", "Param[4]"}),
            words(lineStarting(rep, "0.600", "Sing. value = 1e-07")));
}

// Robust correlations in the ".F12" file: the part above the diagonal,
// column by column, scaled by 100000; a value that is not finite is 0 and
// a value beyond one (a matrix that is not positive definite) is clamped.
TEST_F(ReportSections, ResultsFileCorrelationsScaledAndClamped) {
  read("[Choice]\nCHOICE\n\n"
       "[Beta]\nB1 0 -10 10 0\nB2 0 -10 10 0\nB3 0 -10 10 0\n\n"
       "[Utilities]\n1 A AV1 B1 * X + B2 * Y + B3 * Z\n2 B AV2 $NONE\n\n"
       "[Model]\n$MNL\n",
       {"CHOICE", "AV1", "AV2", "X", "Y", "Z"});
  qelEstimationResult r;
  results({{"B1", 1.0}, {"B2", 2.0}, {"B3", 3.0}},
          {{"B1", 1.0}, {"B2", 1.0}, {"B3", 1.0}}, &r);
  qelMyMatrix robust(3, 3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[3][3] = {{1.0, 2.0, 0.123456},
                               {2.0, 1.0, nan},
                               {0.123456, nan, 1.0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) robust.rowPtr[i][j] = values[i][j];
  }
  // Estimation-vector order of the rows is B1, B2, B3.
  ASSERT_EQ(0u, index("B1"));
  ASSERT_EQ(2u, index("B3"));
  r.setRobustVarCovar(&robust, qelTRUE);
  spec->setEstimationResults(r);
  writeReport();
  const std::string f12 = kestrumtest::readFile("m.F12");
  EXPECT_EQ(" 100000  12345      0", f12.substr(f12.rfind('\n') + 1));
}

}  // namespace

namespace {

// A logit with a free homogeneity parameter and a free group scale, three
// followed parameters in the run summary and an exclusion expression.
TEST_F(ReportSections, HomogeneityScalesAndSummaryCells) {
  read(kestrumtest::readFile(kestrumtest::dataFile("estside/mnl.mod")) +
           "\n[Exclude]\nCHOICE > 5\n",
       {"TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO", "CHOICE", "GROUP",
        "TRAIN_AV", "CAR_AV"});
  kestrumtest::writeFile("summary.lis", "B_TIME B_FIX Scale2 NOPE\n");
  spec->readSummaryParameters(err);
  ASSERT_EQ(NULL, err);
  qelEstimationResult r;
  results({{"ASC", 0.2}, {"B_TIME", -0.8}, {"Scale2", 1.3}, {"mu", 1.1}},
          {{"ASC", 0.04}, {"B_TIME", 0.01}, {"Scale2", 0.09}, {"mu", 0.04}},
          &r);
  spec->setEstimationResults(r);
  const std::string rep = writeReport();

  // mu: t against 0 is 5.50, against 1 is 0.50, so the row is marked.
  const std::vector<std::string> mu =
      words(lineStarting(rep, "1.10", "Homogeneity parameter (mu)"));
  ASSERT_EQ(13u, mu.size());
  EXPECT_EQ("5.50", mu[2]);
  EXPECT_EQ("0.50", mu[4]);
  EXPECT_EQ("*", mu[6]);
  EXPECT_EQ((std::vector<std::string>{"Scale1", "1.00", "--fixed--"}),
            words(lineStarting(rep, "Scale1 ", "Scale parameters")));
  const std::vector<std::string> scale2 =
      words(lineStarting(rep, "Scale2 ", "Scale parameters"));
  ASSERT_LE(4u, scale2.size());
  EXPECT_EQ("1.00", scale2[3]);  // (1.3 - 1) / 0.3

  // Followed parameters: a t statistic against 0, a fixed one, a scale
  // (not looked up) and an unknown name; the exclusion text escaped.
  const std::string summary = kestrumtest::readFile("summary.html");
  EXPECT_NE(std::string::npos,
            summary.find("<td>-0.800</td><td>-8.00</td>"
                         "<td>0.500</td><td>-fixed-</td>"
                         "<td align=center>-</td>\t<td align=center>-</td>\t"
                         "<td align=center>-</td>\t<td align=center>-</td>\t"
                         "<td>"));
  const std::string exclude = summary.substr(summary.rfind("<td>"));
  EXPECT_NE(std::string::npos, exclude.find("&gt;"));
  EXPECT_EQ(std::string::npos, exclude.find("> 5"));
  EXPECT_NE(std::string::npos,
            summary.find("<th align=left>B_TIME</th>"
                         "<th align=left>(t-test 0)</th>"));
}

}  // namespace

namespace {

// Two correlated normal coefficients with spreads sa, sb and a fixed
// covariance parameter c: L = [[sa, 0], [c, sb]], so the covariance is
// sa c and the variance of the second is c^2 + sb^2, whose standard error
// is 2 |sb| e (c fixed). A linear constraint follows the correlations.
TEST_F(ReportSections, CovarianceBlockAndLinearConstraint) {
  read("[Choice]\nCHOICE\n\n"
       "[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\nSA 1 -10 10 0\nSB 1 -10 10 0\n\n"
       "[Utilities]\n1 P AV1 A [ SA ] * X\n2 Q AV2 B [ SB ] * Y\n\n"
       "[ParameterCovariances]\nA_SA B_SB 0.1 -1 1 1\n\n"
       "[LinearConstraints]\nA + 2 * B <= 1\n\n"
       "[Model]\n$MNL\n",
       {"CHOICE", "AV1", "AV2", "X", "Y"});
  const double sa = 2.0, sb = -0.5, c = 0.1, e = 0.1;
  qelEstimationResult r;
  results({{"A", 1.0}, {"B", 2.0}, {"SA", sa}, {"SB", sb}},
          {{"A", 1.0}, {"B", 1.0}, {"SA", 0.04}, {"SB", e * e}}, &r);
  spec->setEstimationResults(r);
  const std::string rep = writeReport();

  const std::vector<std::string> variance =
      words(lineStarting(rep, "B_SB ", "Variance of normal random"));
  ASSERT_EQ(4u, variance.size());
  EXPECT_NEAR(c * c + sb * sb, std::stod(variance[1]), 5e-4);
  EXPECT_NEAR(2 * std::fabs(sb) * e, std::stod(variance[2]), 5e-4);
  std::ostringstream covariance;
  covariance.precision(3);
  covariance << std::showpoint << sa * c;
  EXPECT_NE(std::string::npos,
            rep.find("Covariance of random coefficients\n" +
                     std::string(31, '*') + "\n" + std::string(11, ' ') +
                     "Name1\t" + std::string(11, ' ') +
                     "Name2\tValue\t\tStd err\t\tt-test\tRobust Std err\t\t"
                     "Robust t-test\n" +
                     std::string(12, ' ') + "A_SA " + std::string(12, ' ') +
                     "B_SB " + covariance.str() + "\tfixed\n"));

  // The constraint with its value at the estimates: 1 + 2 * 2 = 5.
  const std::string::size_type title =
      rep.find("\n\nUser defined linear constraints\n" +
               std::string(24, '*') + "\n");
  ASSERT_NE(std::string::npos, title);
  const std::string line = lineStarting(rep.substr(title + 2 + 32 + 25), "");
  EXPECT_NE(std::string::npos, line.find("[5 <= 1]")) << line;
}

}  // namespace

namespace {

// Two correlated normal coefficients, A = a + SA x1 and B = b + SB x2 + C x1
// (B holds the estimated covariance parameter C), and the ratios A / B and
// SA / B. A variance, covariance or ratio derived from a parameter that
// the results give no standard error (not identified, or not a maximum
// along it) is withheld in the .rep and the .html with the mark of that
// parameter's own row; the others keep their figures, computed here from
// their closed forms: V(A) = SA^2 with standard error 2|SA|e_SA, V(B) =
// SB^2 + C^2 with standard error 2 sqrt(SB^2 e_SB^2 + C^2 e_C^2) (a
// diagonal matrix), Cov(A, B) = SA C with standard error
// sqrt(C^2 e_SA^2 + SA^2 e_C^2).
TEST_F(ReportSections, FiguresDerivedFromAParameterWithoutStandardError) {
  read("[Choice]\nCHOICE\n\n"
       "[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\nSA 1 -10 10 0\nSB 1 -10 10 0\n\n"
       "[Utilities]\n1 P AV1 A [ SA ] * X\n2 Q AV2 B [ SB ] * Y\n\n"
       "[ParameterCovariances]\nA_SA B_SB 0.1 -1 1 0\n\n"
       "[Ratios]\nA B R_AB\nSA B R_SA\n\n"
       "[Model]\n$MNL\n",
       {"CHOICE", "AV1", "AV2", "X", "Y"});
  const std::string c = "A_SA_B_SB";
  const double a = 1.5, b = -0.5, sa = 2.0, sb = -0.8, g = 0.6;
  const double eSa = 0.1, eSb = 0.2, eC = 0.3;
  const double varA = sa * sa, seVarA = 2 * std::fabs(sa) * eSa;
  const double varB = sb * sb + g * g,
               seVarB = 2 * std::sqrt(sb * sb * eSb * eSb + g * g * eC * eC);
  const double cov = sa * g,
               seCov = std::sqrt(g * g * eSa * eSa + sa * sa * eC * eC);
  const struct {
    const char* what;
    std::vector<std::string> notIdentified;
    std::vector<std::string> notMaximumAlong;
    bool varA, varB, cov, ratioAB, ratioSA;  // true: withheld
  } cases[] = {
      {"every parameter identified", {}, {}, false, false, false, false,
       false},
      {"the spread of A not identified", {"SA"}, {}, true, false, true, false,
       true},
      {"the covariance not identified", {c}, {}, false, true, true, false,
       false},
      {"not a maximum along the spread of B", {}, {"SB"}, false, true, false,
       false, false},
      {"the mean of B not identified", {"B"}, {}, false, false, false, true,
       true},
  };
  qelFormatRealNumbers f;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    qelEstimationResult r;
    results({{"A", a}, {"B", b}, {"SA", sa}, {"SB", sb}, {c, g}},
            {{"A", 1.0}, {"B", 1.0}, {"SA", eSa * eSa}, {"SB", eSb * eSb},
             {c, eC * eC}},
            &r);
    for (const std::string& name : k.notIdentified) {
      r.notIdentified.push_back(index(name));
    }
    for (const std::string& name : k.notMaximumAlong) {
      r.notMaximumAlong.push_back(index(name));
    }
    spec->setEstimationResults(r);
    const std::string rep = writeReport();
    spec->writeHtml("m.html", err);
    ASSERT_EQ(NULL, err) << err->describe();
    const std::string html = kestrumtest::readFile("m.html");

    // The variance rows: name, value, then the standard error and the
    // t-test, or the mark.
    const struct {
      const char* name;
      double value, se;
      bool withheld;
    } variances[] = {{"A_SA", varA, seVarA, k.varA},
                     {"B_SB", varB, seVarB, k.varB}};
    for (const auto& v : variances) {
      const std::vector<std::string> row =
          words(lineStarting(rep, std::string(v.name) + " ",
                             "Variance of normal random coefficients"));
      const std::string htmlRow =
          "<tr class=kesstyle><td>\n" + std::string(v.name) + "</td><td>" +
          f.formatParameters(v.value) + "</td><td>";
      if (v.withheld) {
        EXPECT_EQ((std::vector<std::string>{v.name, f.formatParameters(v.value),
                                            "var-covar", "unavailable"}),
                  row);
        EXPECT_NE(std::string::npos,
                  html.find(htmlRow + "var-covar unavailable</td><td></td>"
                                      "<td></td></tr>"))
            << v.name;
      } else {
        EXPECT_EQ((std::vector<std::string>{v.name, f.formatParameters(v.value),
                                            f.formatParameters(v.se),
                                            f.formatTTests(v.value / v.se)}),
                  row);
        EXPECT_NE(std::string::npos,
                  html.find(htmlRow + f.formatParameters(v.se) + "</td><td>"))
            << v.name;
      }
    }
    // The covariance line ends after its value with its standard error
    // and t-test, or with the mark.
    const std::string covLine = lineStarting(
        rep, std::string(12, ' ') + "A_SA ", "Covariance of random");
    const std::string covTail =
        f.formatParameters(cov) + "\t" +
        (k.cov ? std::string("var-covar unavailable")
               : f.formatParameters(seCov) + "\t" +
                     f.formatTTests(cov / seCov));
    EXPECT_EQ(covTail, covLine.substr(covLine.size() - covTail.size()))
        << covLine;
    std::ostringstream htmlCov;
    htmlCov << "</td><td>B_SB</td><td>" << cov << "</td><td>"
            << (k.cov ? std::string("var-covar unavailable")
                      : f.formatParameters(seCov))
            << "</td><td>";
    EXPECT_NE(std::string::npos, html.find(htmlCov.str())) << htmlCov.str();
    // The ratios: the quotient of the estimates, or the mark.
    const std::string ratioAB =
        k.ratioAB ? "var-covar unavailable" : f.formatParameters(a / b);
    const std::string ratioSA =
        k.ratioSA ? "var-covar unavailable" : f.formatParameters(sa / b);
    EXPECT_NE(std::string::npos, rep.find("\nR_AB\t" + ratioAB + "\n"));
    EXPECT_NE(std::string::npos, rep.find("\nR_SA\t" + ratioSA + "\n"));
    std::ostringstream htmlAB, htmlSA;
    if (k.ratioAB) htmlAB << "var-covar unavailable"; else htmlAB << a / b;
    if (k.ratioSA) htmlSA << "var-covar unavailable"; else htmlSA << sa / b;
    EXPECT_NE(std::string::npos,
              html.find("R_AB\t</td><td>" + htmlAB.str() + "</td></tr>"));
    EXPECT_NE(std::string::npos,
              html.find("R_SA\t</td><td>" + htmlSA.str() + "</td></tr>"));
  }
}

}  // namespace
