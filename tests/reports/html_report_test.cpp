// The HTML report: a well-formed document with every table its model
// calls for, texts from the model and the run escaped, statistics from the
// closed form of the one-constant binary logit, and "</html>" at the end of
// every path.

#include <gtest/gtest.h>

#include "qelFormatRealNumbers.h"
#include "qelParameters.h"
#include "reports_testHelpers.h"

using namespace reporttest;

namespace {

std::string h2(const std::string& title) { return "<h2>" + title + "</h2>"; }

}  // namespace

class HtmlReportTest : public ReportFixture {
 protected:
  std::string write() {
    qelModelSpec::the()->writeHtml("report.html", err);
    return kestrumtest::readFile("report.html");
  }
};

TEST_F(HtmlReportTest, MultinomialReportIsWellFormedWithItsTables) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;

  // Texts from the model and the run are escaped.
  EXPECT_NE(std::string::npos,
            html.find("One constant &amp; &lt;b&gt;binary&lt;/b&gt; logit"));
  EXPECT_NE(std::string::npos, html.find("Excluded: TIME &gt;= 30"));
  EXPECT_NE(std::string::npos, html.find("Convergence reached &amp; &lt;done&gt;"));

  qelFormatRealNumbers f;
  EXPECT_NE(std::string::npos,
            html.find("<strong>Null log-likelihood</strong>:\t</td> <td>-69.315"
                      "</td></tr>"));
  EXPECT_NE(std::string::npos,
            html.find("<strong>Rho-square</strong>:\t\t</td> <td>" +
                      f.formatStats(1.0 - finalLL() / nullLL()) + "</td></tr>"));
  EXPECT_NE(std::string::npos,
            html.find("<strong>Sample file</strong>:\t</td><td>sample.dat"
                      "</td></tr></table>"));

  // The row of ASC: classical then robust group, p-values followed by a tab.
  const double t = betaHat() / seHat();
  const double rt = betaHat() / (1.1 * seHat());
  const std::string row =
      "<tr class=kesstyle><td>\nASC </td><td>" + f.formatParameters(betaHat()) +
      "</td><td>" + f.formatParameters(seHat()) + "</td><td>" +
      f.formatTTests(t) + "</td><td>" + f.formatTTests(pValueOf(t)) +
      "\t</td><td></td><td>" + f.formatParameters(1.1 * seHat()) +
      "</td><td>" + f.formatTTests(rt) + "</td><td>" +
      f.formatTTests(pValueOf(rt)) + "\t</td><td></td><td></td></tr>\n";
  EXPECT_NE(std::string::npos, html.find(row)) << html;
  // The fixed parameter is a red row without statistics.
  EXPECT_NE(std::string::npos,
            html.find("<tr class=boundstyle><td>\nB_FIX </td><td>0.500</td><td>"
                      " fixed</td></tr>"));

  const struct {
    const char* section;
    unsigned times;
  } sections[] = {{"Utility parameters", 1},  {"Homogeneity parameter (mu)", 0},
                  {"Model parameters", 0},    {"Scale parameters", 0},
                  {"Utility functions", 1},   {"Correlation of coefficients", 1},
                  {"Variance of random coefficients", 0},
                  {"Unidentifiable model", 0}};
  for (const auto& s : sections) {
    EXPECT_EQ(s.times, count(html, h2(s.section))) << s.section;
  }
  EXPECT_NE(std::string::npos,
            html.find("<tr class=kesstyle><td>1</td><td>Car</td><td>ONE</td>"
                      "<td>ASC * ONE</td></tr>"));
  EXPECT_NE(std::string::npos, html.find("<p>Smallest singular value of the hessian: "));
}

TEST_F(HtmlReportTest, NestedReportHasTheModelParameterTable) {
  loadAndEstimate(binaryModel("[NLNests]\nN_CAR 1.5 1 10 0 1\nN_BUS 1 1 10 1 2\n"
                              "[GeneralizedUtilities]\n2 B_FIX * ( TIME >= 30 )\n"
                              "[Mu]\n1 0.5 2 0\n",
                              "$NL"),
                  binaryData(), {betaHat(), 1.2, 1.5});
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_EQ(1u, count(html, h2("Model parameters")));
  EXPECT_EQ(1u, count(html, h2("Homogeneity parameter (mu)")));
  EXPECT_EQ(5u, count(html, "<table border=\"1\">"))
      << "utility, mu and model parameters, utilities, correlations";
  // Mu's value is written as the stream writes it.
  EXPECT_NE(std::string::npos, html.find("<tr class=kesstyle><td>\n1.2</td><td>"));
  // The fixed nest sits on its lower bound: a red row.
  EXPECT_NE(std::string::npos,
            html.find("<tr class=boundstyle><td>\nN_BUS </td><td>1.00</td><td>"
                      " fixed</td></tr>"));
  EXPECT_NE(std::string::npos, html.find("<tr class=kesstyle><td>\nN_CAR </td>"));
  // The generalized utility follows the linear terms, escaped.
  EXPECT_NE(std::string::npos, html.find("<td>B_FIX * ZERO + ")) << html;
  EXPECT_NE(std::string::npos, html.find("&gt;=")) << html;
}

TEST_F(HtmlReportTest, MixedReportHasTheRandomCoefficientTable) {
  const std::string mixed =
      "[Choice]\nCHOICE\n\n"
      "[Beta]\nASC 0 -10 10 0\nB_FIX 0.5 -10 10 1\nS_ASC 0.5 -10 10 0\n\n"
      "[Utilities]\n1 Car ONE ASC [ S_ASC ] * ONE\n2 Bus ONE B_FIX * ZERO\n\n"
      "[Draws]\n5\n\n[Model]\n$MNL\n";
  loadAndEstimate(mixed, binaryData(), {betaHat(), 0.5});
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_NE(std::string::npos, html.find("<td>Mixed Multinomial Logit</td>"));
  EXPECT_NE(std::string::npos,
            html.find("<strong>Number of draws</strong>:</td> <td>5</td>"));
  EXPECT_EQ(1u, count(html, h2("Variance of random coefficients")));
  // Two blanks before the asterisk after a random coefficient.
  EXPECT_NE(std::string::npos, html.find("<td>ASC [ S_ASC ]  * ONE</td>")) << html;
  // Variance s^2 of the coefficient, its standard error 2 s se(s) by the
  // delta method (se(s)^2 = 0.02 in the fixture).
  qelFormatRealNumbers f;
  const double s = 0.5, se = std::sqrt(0.02);
  EXPECT_NE(std::string::npos,
            html.find("</td><td>" + f.formatParameters(s * s) + "</td><td>" +
                      f.formatParameters(2 * s * se) + "</td><td>" +
                      f.formatTTests(s * s / (2 * s * se)) +
                      "</td><td></td></tr>"))
      << html;
}

TEST_F(HtmlReportTest, WithoutVarCovarRowsSayUnavailable) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()}, false, false);
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_NE(std::string::npos, html.find("var-covar unavailable</td></tr>"));
  EXPECT_EQ(0u, count(html, h2("Correlation of coefficients")));
  EXPECT_NE(std::string::npos, html.find("hessian: not computed</p>"));
}

TEST_F(HtmlReportTest, ConstraintTextsAreEscapedAndAnErrorStillEndsTheDocument) {
  loadAndEstimate(binaryModel("[LinearConstraints]\nASC <= 1\n"), binaryData(),
                  {betaHat()});
  std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_NE(std::string::npos, html.find(" &lt;= 1"));

  // A constraint on an unknown parameter fails in the last sections.
  qelFileNames::the()->resetProcessState();
  qelModelSpec::the(qelTRUE);
  if (read(binaryModel("[LinearConstraints]\nNOT_THERE <= 1\n"), binaryData()) !=
      NULL) {
    GTEST_SKIP() << "the reader refuses the constraint itself";
  }
  qelModelSpec::the(qelTRUE);
  loadAndEstimate(binaryModel("[LinearConstraints]\nNOT_THERE <= 1\n"),
                  binaryData(), {betaHat()});
  html = write();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
}

TEST_F(HtmlReportTest, UnwritableFileIsAnError) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  qelModelSpec::the()->writeHtml("no_such_dir/report.html", err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("no_such_dir/report.html"));
}

TEST(HtmlStructureCheck, FindsTheFaultsItIsMeantToFind) {
  const struct {
    const char* doc;
    bool sound;
  } cases[] = {
      {"<html><table><tr><td>a<td>b<tr><td>c</table></html>\n", true},
      {"<html><p>a<p>b<table></table></html>\n", true},
      {"<html><td>B_<1></td></html>\n", false},
      {"<html>a & b</html>\n", false},
      {"<html><table><tr><td>a</html>\n", false},
      {"<html><h2>a</html>\n", false},
      {"<html></html>\n<p>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sound, htmlStructureFault(c.doc).empty()) << c.doc;
  }
}

TEST_F(HtmlReportTest, PairsOfCoefficientsAndTheirMatrices) {
  // Two free betas: ASC and B_Z (on a column of zeros), diagonal matrix.
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nB_Z 0 -10 10 0\n\n"
      "[Utilities]\n1 Car ONE ASC * ONE\n2 Bus ONE B_Z * ZERO\n\n"
      "[Model]\n$MNL\n";
  qelParameters::the()->setgevPrintVarCovarAsMatrix(1);
  loadAndEstimate(model, binaryData(), {betaHat(), 0.1});
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  // The list, then the covariance and correlation matrices under the same
  // heading, then the two robust matrices.
  EXPECT_EQ(2u, count(html, h2("Correlation of coefficients")));
  EXPECT_EQ(1u, count(html, h2("Robust covariance of coefficients")));
  EXPECT_EQ(1u, count(html, h2("Robust correlation of coefficients")));
  // One pair: t of the difference (b1 - b2) / sqrt(v11 + v22), both
  // variances from the fixture (robust ones 1.21 times larger).
  qelFormatRealNumbers f;
  const double v1 = seHat() * seHat(), v2 = 0.02;
  const double t = (betaHat() - 0.1) / std::sqrt(v1 + v2);
  const double rt = t / 1.1;
  const std::string row =
      "<tr class=kesstyle><td>\nASC\t</td><td>B_Z</td><td>" +
      f.formatParameters(0.0) + "</td><td>" + f.formatParameters(0.0) +
      "</td><td>" + f.formatTTests(t) + "</td><td>" +
      f.formatTTests(pValueOf(t)) + "\t</td><td></td><td>" +
      f.formatParameters(0.0) + "</td><td>" + f.formatParameters(0.0) +
      "</td><td>" + f.formatTTests(rt) + "</td><td>" +
      f.formatTTests(pValueOf(rt)) + "\t</td><td></td><td></table>";
  EXPECT_NE(std::string::npos, html.find(row)) << html;
  // The correlation matrix: ones on the diagonal.
  EXPECT_NE(std::string::npos,
            html.find("<tr><th>ASC</th><td>" + f.formatParameters(1.0) +
                      "</td><td>" + f.formatParameters(0.0) + "</td></tr>"));
}

TEST_F(HtmlReportTest, FlatDirectionsNameTheirParameters) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  // One singular value below the threshold; its vector has a component at
  // ASC and one beyond the estimation vector, and a negligible one.
  result.eigenVectors.insert(std::make_pair(1e-9, qelVariables{0.6, 0.8, 1e-6}));
  result.smallestSingularValue = 1e-9;
  result.isSmallestSingularValueAvailable = qelTRUE;
  qelModelSpec::the()->setEstimationResults(result);
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_NE(std::string::npos,
            html.find("<p>Smallest singular value of the hessian: 1e-09</p>\n"
                      "<h2>Unidentifiable model</h2>"));
  EXPECT_NE(std::string::npos,
            html.find("<tr class=kesstyle><td>Sing. value</td><td>=</td><td>"
                      "1e-09</td></tr>\n"
                      "<tr class=kesstyle><td>0.6</td><td>*</td><td>ASC</td></tr>\n"
                      "<tr class=kesstyle><td>0.8</td><td>*</td><td>Param[1]"
                      "</td></tr>\n</table>\n</html>\n"))
      << html;
}

TEST_F(HtmlReportTest, SeveralSampleFilesGetOneRowEach) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  qelFileNames::the()->addSamFile("second&.dat");
  qelFileNames::the()->addSamFile("third.dat");
  const std::string html = write();
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_NE(std::string::npos,
            html.find("<strong>Sample files</strong>:\t</td><td>sample.dat"
                      "</td></tr> <tr class=kesstyle><td></td><td>second&amp;.dat"
                      "</td></tr>\n <tr class=kesstyle><td></td><td>third.dat"
                      "</td></tr>\n</table>\n"))
      << html;
}
