// A parameter that keeps its classical standard error but whose robust one
// is withheld (robustImpreciseFigures): every report that prints robust
// figures shows its classical figures and "var-covar unavailable" in the
// robust standard error's place, with no robust t-test or p-value, and
// every pair of the correlation tables that involves it has no robust
// figures. The other parameters and pairs keep theirs.
//
// Three coefficients, ASC, B_T and B_Z, with full classical and robust
// matrices chosen by hand; B_T's robust figure is withheld. Its robust rows
// are deliberately not zeros, so that a report that read them would show
// figures. The expectations are worked out from the matrices: a t-test is
// the estimate over the root of its variance, a pair's is the difference
// of the estimates over sqrt(v11 + v22 - 2 v12), a correlation is
// v12 / sqrt(v11 v22), a p-value erfc(|t| / sqrt(2)).

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qelFileNames.h"
#include "qelFormatRealNumbers.h"
#include "qelParameters.h"
#include "qelPythonResults.h"
#include "reports_testHelpers.h"

using namespace reporttest;

namespace {

// Estimation-vector order ASC, B_T, B_Z.
const double estimate[3] = {-0.5, 0.03, 0.9};
// Classical: standard errors 0.2, 0.1, 0.3; correlations ASC-B_T 0.4,
// ASC-B_Z -0.3, B_T-B_Z 0.2.
const double classical[3][3] = {{0.04, 0.008, -0.018},
                                {0.008, 0.01, 0.006},
                                {-0.018, 0.006, 0.09}};
// Robust: standard errors 0.25, 0.12, 0.5; correlations 0.5, -0.25 (exact
// in binary), 0.3.
const double robust[3][3] = {{0.0625, 0.015, -0.03125},
                             {0.015, 0.0144, 0.018},
                             {-0.03125, 0.018, 0.25}};
const unsigned long withheld = 1;  // B_T

std::string model() {
  return "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC 0 -10 10 0\nB_T 0 -10 10 0\nB_Z 0 -10 10 0\n\n"
         "[Utilities]\n1 Car ONE ASC * ONE + B_T * TIME\n"
         "2 Bus ONE B_Z * ZERO\n\n"
         "[Model]\n$MNL\n";
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string w; in >> w;) result.push_back(w);
  return result;
}

// The words of the first line of `text` after `after` whose first words
// are `start`; empty when there is none.
std::vector<std::string> rowOf(const std::string& text,
                               const std::vector<std::string>& start,
                               const std::string& after = "") {
  const std::size_t from = text.find(after);
  if (from == std::string::npos) return {};
  std::istringstream in(text.substr(from));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words(line);
    if (w.size() >= start.size() &&
        std::equal(start.begin(), start.end(), w.begin())) {
      return w;
    }
  }
  return {};
}

// The text from `start` up to the next "<tr" or "</table>", whichever
// comes first.
std::string htmlUpToNextRow(const std::string& doc, const std::string& start) {
  const std::size_t at = doc.find(start);
  if (at == std::string::npos) return "";
  const std::size_t end =
      std::min(doc.find("<tr", at + start.size()), doc.find("</table>", at));
  return doc.substr(at, end - at);
}

double tOf(double b, double variance) { return b / std::sqrt(variance); }

// A number in the two columns of a LaTeX "r@{.}l" pair.
std::string latexCells(std::string formatted) {
  formatted.replace(formatted.find('.'), 1, "&");
  return formatted;
}

double pairT(const double v[3][3], unsigned long a, unsigned long b) {
  return (estimate[a] - estimate[b]) /
         std::sqrt(v[a][a] + v[b][b] - 2.0 * v[a][b]);
}

double correlation(const double v[3][3], unsigned long a, unsigned long b) {
  return v[a][b] / std::sqrt(v[a][a] * v[b][b]);
}

}  // namespace

class RobustWithheldReport : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    qelParameters::the()->setgevPrintPValue(1);
    qelParameters::the()->setgevPrintVarCovarAsMatrix(1);
    loadAndEstimate(model(), binaryData(),
                    {estimate[0], estimate[1], estimate[2]});
    qelModelSpec* spec = qelModelSpec::the();
    const char* names[3] = {"ASC", "B_T", "B_Z"};
    for (unsigned long i = 0; i < 3; ++i) {
      qelBoolean found = qelFALSE;
      ASSERT_EQ(i, spec->getParameter(names[i], &found).index) << names[i];
    }
    qelMyMatrix v(3, 3), rv(3, 3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        v.rowPtr[i][j] = classical[i][j];
        rv.rowPtr[i][j] = robust[i][j];
      }
    }
    result.setVarCovar(&v, qelTRUE);
    result.setRobustVarCovar(&rv, qelTRUE);
    result.robustImpreciseFigures = {withheld};
    spec->setEstimationResults(result);
  }

  qelFormatRealNumbers f;
};

TEST_F(RobustWithheldReport, TextReportAndItsCorrelations) {
  kestrumtest::writeFile("summary.lis", "B_T\n");
  qelModelSpec::the()->readSummaryParameters(err);
  ASSERT_EQ(NULL, err);
  qelFileNames::the()->setModelName("m");
  qelModelSpec::the()->writeReport(qelFileNames::the()->getRepFile(err), err);
  ASSERT_EQ(NULL, err) << err->describe();
  const std::string rep = kestrumtest::readFile("m.rep");

  typedef std::vector<std::string> Cells;
  // B_T: classical group (t 0.3 below 1.96 marked), then the withheld
  // robust standard error and nothing after it.
  const double t = tOf(estimate[1], classical[1][1]);
  EXPECT_EQ((Cells{"B_T", f.formatParameters(estimate[1]),
                   f.formatParameters(0.1), f.formatTTests(t),
                   f.formatTTests(pValueOf(t)), "*", "var-covar",
                   "unavailable"}),
            rowOf(rep, {"B_T"}, "Utility parameters"))
      << rep;
  // ASC keeps both groups.
  const double ta = tOf(estimate[0], classical[0][0]);
  const double rta = tOf(estimate[0], robust[0][0]);
  EXPECT_EQ((Cells{"ASC", f.formatParameters(estimate[0]),
                   f.formatParameters(0.2), f.formatTTests(ta),
                   f.formatTTests(pValueOf(ta)), f.formatParameters(0.25),
                   f.formatTTests(rta), f.formatTTests(pValueOf(rta))}),
            rowOf(rep, {"ASC"}, "Utility parameters"))
      << rep;

  // Pairs: covariance, correlation, t-test (all above 1.96, no mark), and
  // robust ones only for the pair without B_T.
  const std::string section = "Correlation of coefficients";
  EXPECT_EQ((Cells{"ASC", "B_T", f.formatParameters(classical[0][1]),
                   f.formatParameters(correlation(classical, 0, 1)),
                   f.formatTTests(pairT(classical, 0, 1))}),
            rowOf(rep, {"ASC", "B_T"}, section))
      << rep;
  EXPECT_EQ((Cells{"B_T", "B_Z", f.formatParameters(classical[1][2]),
                   f.formatParameters(correlation(classical, 1, 2)),
                   f.formatTTests(pairT(classical, 1, 2))}),
            rowOf(rep, {"B_T", "B_Z"}, section))
      << rep;
  EXPECT_EQ((Cells{"ASC", "B_Z", f.formatParameters(classical[0][2]),
                   f.formatParameters(correlation(classical, 0, 2)),
                   f.formatTTests(pairT(classical, 0, 2)),
                   f.formatParameters(robust[0][2]),
                   f.formatParameters(correlation(robust, 0, 2)),
                   f.formatTTests(pairT(robust, 0, 2))}),
            rowOf(rep, {"ASC", "B_Z"}, section))
      << rep;

  // The run summary gives the classical t-test, which B_T keeps.
  const std::string summary = kestrumtest::readFile("summary.html");
  EXPECT_NE(std::string::npos,
            summary.find("<td>" + f.formatParameters(estimate[1]) +
                         "</td><td>" + f.formatTTests(t) + "</td>"))
      << summary;
}

TEST_F(RobustWithheldReport, HtmlRowsPairsAndMatrices) {
  qelModelSpec::the()->writeHtml("report.html", err);
  ASSERT_EQ(NULL, err);
  const std::string html = kestrumtest::readFile("report.html");
  EXPECT_EQ("", htmlStructureFault(html)) << html;

  // The row ends after the withheld text, as a withheld classical figure
  // ends it.
  const double t = tOf(estimate[1], classical[1][1]);
  EXPECT_NE(std::string::npos,
            html.find("\nB_T </td><td>" + f.formatParameters(estimate[1]) +
                      "</td><td>" + f.formatParameters(0.1) + "</td><td>" +
                      f.formatTTests(t) + "</td><td>" +
                      f.formatTTests(pValueOf(t)) +
                      "\t</td><td> *</td><td>var-covar unavailable"
                      "</td></tr>\n"))
      << html;

  // A pair with B_T stops after its classical cells, as a report without
  // the robust matrix does; the other pair has its robust cells.
  auto classicalCells = [this](unsigned long a, unsigned long b) {
    const double pt = pairT(classical, a, b);
    return f.formatParameters(classical[a][b]) + "</td><td>" +
           f.formatParameters(correlation(classical, a, b)) + "</td><td>" +
           f.formatTTests(pt) + "</td><td>" + f.formatTTests(pValueOf(pt)) +
           "\t</td><td></td><td>";
  };
  const struct {
    const char* start;
    std::string cells;
  } pairs[] = {
      {"<td>\nASC\t</td><td>B_T</td><td>", classicalCells(0, 1)},
      {"<td>\nB_T\t</td><td>B_Z</td><td>", classicalCells(1, 2)},
      {"<td>\nASC\t</td><td>B_Z</td><td>",
       classicalCells(0, 2) + f.formatParameters(robust[0][2]) + "</td><td>" +
           f.formatParameters(correlation(robust, 0, 2)) + "</td><td>" +
           f.formatTTests(pairT(robust, 0, 2)) + "</td><td>" +
           f.formatTTests(pValueOf(pairT(robust, 0, 2))) +
           "\t</td><td></td><td>"},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(p.start + p.cells, htmlUpToNextRow(html, p.start)) << html;
  }

  // The robust matrices leave B_T's cells empty, the classical ones not.
  const std::size_t robustCovariance =
      html.find("<h2>Robust covariance of coefficients</h2>");
  const std::size_t robustCorrelation =
      html.find("<h2>Robust correlation of coefficients</h2>");
  ASSERT_NE(std::string::npos, robustCovariance);
  ASSERT_NE(std::string::npos, robustCorrelation);
  const std::string empty = "<td></td>";
  const struct {
    std::size_t from;
    std::string row;
  } rows[] = {
      {robustCovariance, "<tr><th>B_T</th>" + empty + empty + empty + "</tr>"},
      {robustCovariance, "<tr><th>ASC</th><td>" +
                             f.formatParameters(robust[0][0]) + "</td>" +
                             empty + "<td>" + f.formatParameters(robust[0][2]) +
                             "</td></tr>"},
      {robustCorrelation, "<tr><th>B_Z</th><td>" +
                              f.formatParameters(correlation(robust, 0, 2)) +
                              "</td>" + empty + "<td>" +
                              f.formatParameters(1.0) + "</td></tr>"},
      {0, "<tr><th>B_T</th><td>" + f.formatParameters(classical[0][1]) +
              "</td><td>" + f.formatParameters(classical[1][1]) +
              "</td><td>" + f.formatParameters(classical[1][2]) +
              "</td></tr>"},
  };
  for (const auto& r : rows) {
    EXPECT_NE(std::string::npos, html.find(r.row, r.from)) << r.row << "\n"
                                                           << html;
  }
}

TEST_F(RobustWithheldReport, LatexGivesTheRobustFigureOrNone) {
  // The table gives the robust standard error when the run has it, so
  // B_T's row has none.
  qelModelSpec::the()->writeLatex("m.tex", err);
  ASSERT_EQ(NULL, err);
  const std::string tex = kestrumtest::readFile("m.tex");
  EXPECT_NE(std::string::npos,
            tex.find(" & B\\_T & " +
                     latexCells(f.formatParameters(estimate[1])) +
                     " & \\multicolumn{6}{l}{var-covar unavailable} \\\\\n"))
      << tex;
  const double rta = tOf(estimate[0], robust[0][0]);
  EXPECT_NE(std::string::npos,
            tex.find(" & ASC & " + latexCells(f.formatParameters(estimate[0])) +
                     " & " + latexCells(f.formatParameters(0.25)) + " & " +
                     latexCells(f.formatTTests(rta)) + " & "))
      << tex;
}

TEST_F(RobustWithheldReport, ResultsFileHasNoRobustFigureForIt) {
  qelFileNames::the()->setModelName("m");
  qelModelSpec::the()->writeReport(qelFileNames::the()->getRepFile(err), err);
  ASSERT_EQ(NULL, err);
  const std::string f12 = kestrumtest::readFile("m.F12");
  // The robust standard errors, the text of none for B_T.
  EXPECT_NE(std::string::npos, f12.find("\n0\tASC\tF\t-0.5\t0.25\n")) << f12;
  EXPECT_NE(std::string::npos, f12.find("\n1\tB_T\tF\t0.03\t99999\n")) << f12;
  EXPECT_NE(std::string::npos, f12.find("\n2\tB_Z\tF\t0.9\t0.5\n")) << f12;
  // The robust correlations above the diagonal, by columns, times 100000:
  // ASC-B_T none, ASC-B_Z -0.25, B_T-B_Z none.
  EXPECT_EQ("      0 -25000      0", f12.substr(f12.rfind('\n') + 1)) << f12;
}

TEST_F(RobustWithheldReport, ScriptingRecordHasNoRobustFigureForIt) {
  qelPythonResults r;
  qelModelSpec::the()->writePythonResults(&r, err);
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(3u, r.stdErr.size());
  ASSERT_EQ(3u, r.robustStdErr.size());
  const double t = tOf(estimate[1], classical[1][1]);
  EXPECT_NEAR(0.1, r.stdErr[withheld], 1e-15);
  EXPECT_NEAR(t, r.tTest[withheld], 1e-12);
  EXPECT_NEAR(pValueOf(t), r.pValue[withheld], 1e-9);
  EXPECT_TRUE(std::isnan(r.robustStdErr[withheld]));
  EXPECT_TRUE(std::isnan(r.robustTTest[withheld]));
  EXPECT_TRUE(std::isnan(r.robustPValue[withheld]));
  EXPECT_NEAR(0.5, r.robustStdErr[2], 1e-15);
  EXPECT_NEAR(pValueOf(tOf(estimate[2], robust[2][2])), r.robustPValue[2],
              1e-9);
}
