// The plain-text report, the run-summary row and the ".F12" results file,
// written from a specification read from a small model file and results
// filled from closed forms of constants-only logit models.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "testSupport.h"

namespace {

// Binary logit with one constant: 100 observations, 30 choose the
// alternative with the constant.
const char* const binaryModel =
    "[ModelDescription]\n\"One constant\"\n\n"
    "[Choice]\nCHOICE\n\n"
    "[Beta]\nASC 0 -10 10 0\n\n"
    "[Utilities]\n1 Yes AV1 ASC * one\n2 No AV2 $NONE\n\n"
    "[Expressions]\none = 1\n\n"
    "[Model]\n$MNL\n";

// Three alternatives with constants on the first two.
const char* const trinomialModel =
    "[Choice]\nCHOICE\n\n"
    "[Beta]\nASC1 0 -10 10 0\nASC2 0 -10 10 0\nB_FIX 0.5 -10 10 1\n\n"
    "[Utilities]\n1 A AV1 ASC1 * one\n2 B AV2 ASC2 * one\n"
    "3 C AV3 B_FIX * one\n\n"
    "[Expressions]\none = 1\n\n"
    "[Model]\n$MNL\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool hasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// The line that starts with prefix, or "" when there is none.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  for (const std::string& l : lines(text)) {
    if (l.compare(0, prefix.size(), prefix) == 0) return l;
  }
  return "";
}

std::vector<std::string> fields(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (std::getline(in, f, sep)) out.push_back(f);
  return out;
}

// Whitespace-separated words of a line.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::string::size_type p = text.find(what); p != std::string::npos;
       p = text.find(what, p + what.size())) {
    ++n;
  }
  return n;
}

std::unique_ptr<qelMyMatrix> matrix(const std::vector<std::vector<double> >& m) {
  std::unique_ptr<qelMyMatrix> a(new qelMyMatrix(m.size(), m.size()));
  for (size_t i = 0; i < m.size(); ++i) {
    for (size_t j = 0; j < m.size(); ++j) a->rowPtr[i][j] = m[i][j];
  }
  return a;
}

class TextReport : public ::testing::Test {
 protected:
  void SetUp() override {
    qelFileNames::the()->resetProcessState();
    spec = qelModelSpec::the(qelTRUE);
    qelFileNames::the()->setModelName("m");
  }
  void TearDown() override { delete err; }

  void read(const char* model, const std::vector<std::string>& columns) {
    std::vector<qelString> headers(columns.begin(), columns.end());
    spec->setDataHeader(headers);
    for (const qelString& h : headers) spec->addAttribute(h);
    kestrumtest::writeFile("m.mod", model);
    spec->readFile("m.mod", err);
    ASSERT_EQ(NULL, err) << err->describe();
  }

  // The binary model estimated in closed form: beta = log(30/70), its
  // variance 1 / (N p (1 - p)), the same robust variance (the BHHH and the
  // Hessian agree at the optimum of a constants-only model).
  void binaryResults(bool withVarCovar) {
    read(binaryModel, {"CHOICE", "AV1", "AV2"});
    const double n = 100.0, p = 0.3;
    qelVariables x = {std::log(p / (1.0 - p))};
    spec->setEstimatedCoefficients(&x, err);
    ASSERT_EQ(NULL, err);
    qelEstimationResult r;
    r.nullLoglikelihood = n * std::log(0.5);
    r.loglikelihood = n * (p * std::log(p) + (1 - p) * std::log(1 - p));
    r.cteLoglikelihood = r.loglikelihood;
    r.initLoglikelihood = r.nullLoglikelihood;
    r.iterations = 4;
    r.diagnostic = "Convergence reached...";
    r.numberOfObservations = 100;
    r.numberOfIndividuals = 100;
    r.runTime = "00:01";
    if (withVarCovar) {
      const double v = 1.0 / (n * p * (1 - p));
      std::unique_ptr<qelMyMatrix> m = matrix({{v}});
      r.setVarCovar(m.get(), qelTRUE);
      r.setRobustVarCovar(m.get(), qelTRUE);
      r.smallestSingularValue = n * p * (1 - p);
      r.isSmallestSingularValueAvailable = qelTRUE;
    } else {
      // Flags that claim matrices which are not there are never trusted.
      r.isVarCovarAvailable = qelTRUE;
      r.isRobustVarCovarAvailable = qelTRUE;
    }
    spec->setEstimationResults(r);
  }

  void writeReport() {
    const qelString name = qelFileNames::the()->getRepFile(err);
    ASSERT_EQ(NULL, err);
    spec->writeReport(name, err);
  }

  qelModelSpec* spec = NULL;
  qelError* err = NULL;
};

TEST_F(TextReport, BinaryLogitStatisticsAndParameterTable) {
  binaryResults(true);
  writeReport();
  ASSERT_EQ(NULL, err) << err->describe();
  const std::string rep = kestrumtest::readFile("m.rep");
  EXPECT_EQ("// This file has automatically been generated.", lines(rep)[0]);
  EXPECT_TRUE(hasLine(rep, "   One constant"));
  // Labels right-aligned in 32 characters, the value right after them.
  const std::vector<std::pair<std::string, std::string> > statistics = {
      {"Model: ", "Multinomial Logit"},
      {"Number of estimated parameters: ", "1"},
      {"Number of observations: ", "100"},
      {"Number of individuals: ", "100"},
      {"Null log-likelihood: ", "-69.315"},
      {"Cte log-likelihood: ", "-61.086"},
      {"Init log-likelihood: ", "-69.315"},
      {"Final log-likelihood: ", "-61.086"},
      {"Likelihood ratio test: ", "16.457"},
      {"Rho-square: ", "0.119"},
      {"Adjusted rho-square: ", "0.104"},
      {"Diagnostic: ", "Convergence reached..."},
      {"Iterations: ", "4"},
      {"Run time: ", "00:01"},
      {"Variance-covariance: ", "from finite difference hessian"},
      {"Sample file: ", "sample.dat"}};
  for (const auto& s : statistics) {
    const std::string line =
        std::string(32 - s.first.size(), ' ') + s.first + s.second;
    EXPECT_TRUE(hasLine(rep, line)) << line;
  }
  for (const char* line : {"Utility parameters", "******************",
                           "Smallest singular value of the hessian: 21"}) {
    EXPECT_TRUE(hasLine(rep, line)) << line;
  }
  // Value, std err, t-test, p-value, then the robust ones; |t| > 1.96
  // leaves both warning columns empty.
  const std::vector<std::string> row = words(lineStarting(rep, "ASC "));
  const double t = std::log(3.0 / 7.0) / std::sqrt(1.0 / 21.0);
  const double pValue = std::erfc(std::fabs(t) / std::sqrt(2.0));
  std::ostringstream p;
  p.precision(2);
  p << std::fixed << pValue;
  EXPECT_EQ((std::vector<std::string>{"ASC", "-0.847", "0.218", "-3.88",
                                      p.str(), "0.218", "-3.88", p.str()}),
            row);
  EXPECT_EQ(std::string::npos, lineStarting(rep, "ASC ").find('*'));
  // No homogeneity, model or scale table for a plain logit with mu = 1.
  EXPECT_EQ(std::string::npos, rep.find("Homogeneity parameter"));
  EXPECT_EQ(std::string::npos, rep.find("Model parameters"));
  EXPECT_EQ(std::string::npos, rep.find("Scale parameters"));
  EXPECT_TRUE(hasLine(rep, "1\tYes\tAV1\tASC * one"));
  EXPECT_TRUE(hasLine(rep, "2\tNo\tAV2\t$NONE"));
}

// The origin of the variance-covariance matrix, by the settings: the BHHH
// matrix when asked (before the exact Hessian), the analytical Hessian of
// a simple logit when the exact Hessian is asked; the HTML report says the
// same.
TEST_F(TextReport, VarianceCovarianceSourceFollowsTheSettings) {
  struct Case {
    long bhhh;
    long exactHessian;
    const char* source;
  };
  const Case cases[] = {{1, 0, "from BHHH matrix"},
                        {1, 1, "from BHHH matrix"},
                        {0, 1, "from analytical hessian"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + std::string(c.exactHessian ? " exact" : ""));
    SetUp();
    std::remove("m.rep");
    std::remove("m.html");
    qelParameters::the()->setgevVarCovarFromBHHH(c.bhhh);
    qelParameters::the()->setBTRExactHessian(c.exactHessian);
    binaryResults(true);
    writeReport();
    ASSERT_EQ(NULL, err) << err->describe();
    spec->writeHtml("m.html", err);
    ASSERT_EQ(NULL, err) << err->describe();
    EXPECT_TRUE(hasLine(kestrumtest::readFile("m.rep"),
                        "           Variance-covariance: " +
                            std::string(c.source)));
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile("m.html").find(c.source));
  }
  qelParameters::the()->setgevVarCovarFromBHHH(0);
  qelParameters::the()->setBTRExactHessian(0);
}

TEST_F(TextReport, BinaryLogitResultsFile) {
  binaryResults(true);
  writeReport();
  ASSERT_EQ(NULL, err) << err->describe();
  const std::string f12 = kestrumtest::readFile("m.F12");
  const std::vector<std::string> l = lines(f12);
  ASSERT_GE(l.size(), 11u);
  EXPECT_EQ("Kestrum m", l[0]);
  EXPECT_EQ("This file [m.F12] has automatically been generated.", l[1]);
  EXPECT_EQ("   One constant", l[6]);
  EXPECT_EQ("END", l[7]);
  const std::vector<std::string> beta = fields(l[8], '\t');
  ASSERT_EQ(5u, beta.size());
  EXPECT_EQ("0", beta[0]);
  EXPECT_EQ("ASC", beta[1]);
  EXPECT_EQ("F", beta[2]);
  EXPECT_NEAR(std::log(30.0 / 70.0), std::stod(beta[3]), 1e-5);
  EXPECT_NEAR(std::sqrt(1.0 / 21.0), std::stod(beta[4]), 1e-5);
  EXPECT_EQ("-1", l[9]);
  EXPECT_EQ("100\t-69.3147\t-61.0864\t-61.0864", l[10]);
  EXPECT_EQ("   4   0 ", l[11].substr(0, 9));
  // One free parameter: no correlation values, the file ends there.
  EXPECT_EQ(12u, l.size());
  EXPECT_EQ('\n', f12.back());
}

TEST_F(TextReport, SecondRunNumbersFilesAndAppendsSummaryRow) {
  binaryResults(true);
  writeReport();
  ASSERT_EQ(NULL, err);
  kestrumtest::writeFile("m.html", "");  // as the HTML writer leaves it
  qelFileNames::the()->resetProcessState();
  qelFileNames::the()->setModelName("m");
  writeReport();
  ASSERT_EQ(NULL, err);
  EXPECT_TRUE(kestrumtest::fileExists("m~1.rep"));
  EXPECT_TRUE(kestrumtest::fileExists("m~1.F12"));
  const std::string summary = kestrumtest::readFile("summary.html");
  EXPECT_EQ(1, count(summary, "<html>"));
  EXPECT_EQ(1, count(summary, "<th align=left>Exclude</th></tr>"));
  // Header row plus one row per run.
  EXPECT_EQ(3, count(summary, "<tr class=kesstyle >"));
  EXPECT_NE(std::string::npos,
            summary.find("<td>m</td><td>m.html</td><td>-61.086</td>"
                         "<td>0.104</td>\n<td>100</td><td>100</td>"
                         "<td>00:01</td><td></td></tr>"));
  EXPECT_NE(std::string::npos, summary.find("<td>m~1.html</td>"));
  EXPECT_EQ('>', summary.back());
}

TEST_F(TextReport, WithoutVarCovarNoStandardErrorsAnywhere) {
  binaryResults(false);
  writeReport();
  ASSERT_EQ(NULL, err) << err->describe();
  const std::string rep = kestrumtest::readFile("m.rep");
  EXPECT_EQ((std::vector<std::string>{"ASC", "-0.847", "var-covar",
                                      "unavailable"}),
            words(lineStarting(rep, "ASC ")));
  EXPECT_TRUE(hasLine(rep, "Smallest singular value of the hessian: "
                           "not computed"));
  // Correlation table: its header and dashes, no data row.
  EXPECT_EQ("Coeff1 Coeff2 Covariance Correlation t-test ",
            lineStarting(rep, "Coeff1"));
  const std::vector<std::string> f12 = lines(kestrumtest::readFile("m.F12"));
  ASSERT_GE(f12.size(), 9u);
  EXPECT_EQ("99999", fields(f12[8], '\t').back());
}

// Three alternatives, constants on two: the estimates are the log share
// ratios and the variance-covariance matrix is the inverse of
// N (diag(p) - p p') over the two free constants.
TEST_F(TextReport, TrinomialCorrelationsAndResultsBlock) {
  read(trinomialModel, {"CHOICE", "AV1", "AV2", "AV3"});
  const double n = 200.0;
  const double p1 = 0.5, p2 = 0.3, p3 = 0.2;
  qelVariables x = {std::log(p1 / p3), std::log(p2 / p3)};
  spec->setEstimatedCoefficients(&x, err);
  ASSERT_EQ(NULL, err);
  const double a = n * p1 * (1 - p1), b = -n * p1 * p2, d = n * p2 * (1 - p2);
  const double det = a * d - b * b;
  const std::vector<std::vector<double> > v = {{d / det, -b / det},
                                               {-b / det, a / det}};
  qelEstimationResult r;
  r.nullLoglikelihood = n * std::log(1.0 / 3.0);
  r.loglikelihood =
      n * (p1 * std::log(p1) + p2 * std::log(p2) + p3 * std::log(p3));
  r.cteLoglikelihood = r.loglikelihood;
  r.initLoglikelihood = r.nullLoglikelihood;
  r.numberOfObservations = 200;
  r.numberOfIndividuals = 200;
  std::unique_ptr<qelMyMatrix> m = matrix(v);
  r.setVarCovar(m.get(), qelTRUE);
  r.setRobustVarCovar(m.get(), qelTRUE);
  spec->setEstimationResults(r);
  writeReport();
  ASSERT_EQ(NULL, err) << err->describe();

  const std::string rep = kestrumtest::readFile("m.rep");
  // No iterations: no line for them.
  EXPECT_EQ(std::string::npos, rep.find("Iterations: "));
  EXPECT_EQ((std::vector<std::string>{"B_FIX", "0.500", "--fixed--"}),
            words(lineStarting(rep, "B_FIX ")));
  // One correlation row: ASC1 - ASC2 over the sd of the difference.
  const double corr = v[0][1] / std::sqrt(v[0][0] * v[1][1]);
  const double t = (x[0] - x[1]) / std::sqrt(v[0][0] + v[1][1] - 2 * v[0][1]);
  const std::vector<std::string> row = words(lineStarting(rep, "ASC1 "));
  const std::vector<std::string> corrRow =
      words(lineStarting(rep.substr(rep.find("Correlation of")), "ASC1 "));
  ASSERT_EQ(8u, corrRow.size());
  EXPECT_EQ("ASC2", corrRow[1]);
  EXPECT_NEAR(corr, std::stod(corrRow[3]), 5e-3);
  EXPECT_NEAR(t, std::stod(corrRow[4]), 5e-3);
  EXPECT_NEAR(std::sqrt(v[0][0]), std::stod(row[2]), 5e-3);

  const std::vector<std::string> f12 = lines(kestrumtest::readFile("m.F12"));
  // Two parameter lines, then the statistics, the iterations line and the
  // single scaled robust correlation, with no line break after it.
  ASSERT_EQ(13u, f12.size());
  EXPECT_EQ("END", f12[6]);
  EXPECT_EQ("ASC1", fields(f12[7], '\t')[1]);
  EXPECT_EQ("ASC2", fields(f12[8], '\t')[1]);
  EXPECT_EQ("-1", f12[9]);
  EXPECT_EQ("   0   0 ", f12[11].substr(0, 9));
  const std::string f12Text = kestrumtest::readFile("m.F12");
  const std::string block = f12Text.substr(f12Text.rfind('\n') + 1);
  std::ostringstream expected;
  expected.width(7);
  expected << static_cast<int>(corr * 100000.0);
  EXPECT_EQ(expected.str(), block);
}

TEST_F(TextReport, UnwritableReportIsAnErrorAfterTheOtherFiles) {
  binaryResults(true);
  // A directory of that name cannot be opened as the report file.
  ASSERT_EQ(0, system("mkdir -p blocked.rep"));
  spec->writeReport("blocked.rep", err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("blocked.rep"));
  EXPECT_TRUE(kestrumtest::fileExists("m.F12"));
  EXPECT_TRUE(kestrumtest::fileExists("summary.html"));
}

TEST_F(TextReport, SummaryFileProblemsAreWarningsAndTextIsEscaped) {
  binaryResults(true);
  // An existing summary file: the row goes right after its content.
  kestrumtest::writeFile("summary.html", "<p>old</p>");
  qelFileNames::the()->setModelName("a<b&c");
  writeReport();
  ASSERT_EQ(NULL, err) << err->describe();
  const std::string summary = kestrumtest::readFile("summary.html");
  EXPECT_EQ(0, summary.find("<p>old</p><tr class=kesstyle >"));
  EXPECT_NE(std::string::npos, summary.find("<td>a&lt;b&amp;c</td>"));

  // A summary file that cannot be opened at all: the run goes on.
  qelFileNames::the()->resetProcessState();
  qelFileNames::the()->setModelName("m");
  ASSERT_EQ(0, system("mkdir -p summarydir"));
  qelParameters::the()->setgevSummaryFile("summarydir");
  writeReport();
  EXPECT_EQ(NULL, err);
  EXPECT_TRUE(kestrumtest::fileExists("m.F12"));
}

}  // namespace
