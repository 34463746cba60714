// The two reports of the Zheng-Fosgerau tests, written through the run's
// step over a small table: the LaTeX document (marks, escaping, numbered
// names, compilation with latex and dvips) and the tab-separated text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelArithConstant.h"
#include "qelFileNames.h"
#include "qelParameters.h"
#include "qelZhengFosgerau.h"
#include "simulation_testHelpers.h"
#include "testSupport.h"
#include "zheng_fixture.h"

using simtest::takeError;
using zhengtest::ZhengTables;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& l) {
  for (const std::string& line : lines) {
    if (line == l) return true;
  }
  return false;
}

// Two tests over four rows and two alternatives, "A" (id 2, internal 0)
// and "Car_1" (id 1, internal 1):
//  - "T_1", an expression test on 0, 1, 2, 3: Car_1's residuals 0.5 give
//    2.23 (rejected), A's residuals 0 a statistic that is not finite;
//  - "P\"1" on the probability of Car_1, constant: no variation.
class ZhengReports : public ZhengTables {
 protected:
  void SetUp() override {
    ZhengTables::SetUp();
    qelFileNames::the()->resetProcessState();
    qelFileNames::the()->setModelName("m");
    one.setValue(1.0);
    std::ostringstream text;
    text << one;
    constantText = text.str();
    useAlternatives({{1, "Car_1"}, {2, "A"}});
    addExpressionTest(1.0, -100, 100, "T_1", &one);
    addProbabilityTest(1.0, 0, 1, "P\"1", "Car_1");
    build(4);
    for (unsigned long r = 0; r < 4; ++r) {
      setAlternative(r, 0, 0.5f, 0.0f);
      setAlternative(r, 1, 0.5f, 0.5f);
      setExpression(r, 0, float(r));
    }
  }
  void run() {
    qelZhengFosgerau::runAndReport(table->data(), table->rows(), map.get(),
                                   err);
    ASSERT_EQ("", takeError(err));
  }
  // The reports the run wrote, by the names the registry gave them.
  std::string latexReport() {
    return kestrumtest::readFile(
        qelFileNames::the()->getZhengFosgerauLatex(err));
  }
  std::string textReport() {
    return kestrumtest::readFile(qelFileNames::the()->getZhengFosgerau(err));
  }

  qelArithConstant one{NULL};
  std::string constantText;
};

TEST_F(ZhengReports, LatexDocument) {
  run();
  std::vector<std::string> lines = linesOf(latexReport());
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ("\\documentclass[12pt]{article}", lines[0]);
  EXPECT_EQ("", lines[1]);
  EXPECT_EQ("\\usepackage{pstricks}", lines[2]);
  EXPECT_EQ("\\usepackage{pst-plot}", lines[3]);
  EXPECT_EQ(0u, lines[4].find("\\title{KESSIM: Zheng-Fosgerau test \\\\"
                              "{\\footnotesize KESTRUM Version "));
  EXPECT_EQ(0u, lines[5].find("\\author{"));
  EXPECT_EQ(0u, lines[6].find("\\date{Report created on "));
  EXPECT_EQ("\\begin{document}", lines[7]);
  EXPECT_EQ("", lines[8]);
  EXPECT_EQ("\\maketitle", lines[9]);
  EXPECT_EQ("\\end{document}", lines.back());

  // Texts from the model are escaped; the mark of a rejection takes its
  // own line before the row's end.
  const std::string d = "T\\_1 = " + constantText;
  EXPECT_TRUE(contains(lines, "\\section{Testing " + d + "}"));
  EXPECT_TRUE(contains(lines, "\\section{Testing P\"1 = Proba(Car\\_1)}"));
  EXPECT_TRUE(
      contains(lines, "Car\\_1 (1): & 2.23 &  \\textbf{rejected} at 5\\% level"));
  EXPECT_TRUE(contains(lines, "Bandwidth: & 0.500\\\\"));
  EXPECT_TRUE(contains(lines,
                       "Trimming: & \\multicolumn{2}{l}{ [-100:100]: 0 "
                       "$\\langle$ 4 $\\rangle$ 0 $\\Leftrightarrow$ 0.00\\% "
                       "$\\langle$ 100.00\\% $\\rangle$ 0.00\\%}\\\\"));
  EXPECT_TRUE(contains(lines, "\\caption{\\label{fig:0_1}Testing " + d +
                                  " with alt. Car\\_1}"));
  // A statistic that is not finite is no pass.
  int notComputed = 0;
  for (const std::string& line : lines) {
    if (line.find("A (2): & ") == 0) {
      if (line.find("\\textbf{not computed}") != std::string::npos) {
        ++notComputed;
      }
    }
  }
  EXPECT_EQ(1, notComputed);
  // The test without variation reads 0.00, unmarked, for both.
  EXPECT_TRUE(contains(lines, "A (2): & 0.00 & \\\\"));
  EXPECT_TRUE(contains(lines, "Car\\_1 (1): & 0.00 & \\\\"));
  EXPECT_TRUE(contains(lines, "Bandwidth: & 0.00\\\\"));
}

TEST_F(ZhengReports, LatexDocumentCompilesWithLatexAndDvips) {
  if (std::system("command -v latex >/dev/null 2>&1 && "
                  "command -v dvips >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "latex or dvips is not installed";
  }
  run();
  kestrumtest::writeFile("report.tex", latexReport());
  EXPECT_EQ(0, std::system("latex -interaction=nonstopmode -halt-on-error "
                           "report.tex >latex.log 2>&1"))
      << kestrumtest::readFile("latex.log");
  EXPECT_EQ(0, std::system("dvips -q report.dvi -o report.ps >dvips.log 2>&1"))
      << kestrumtest::readFile("dvips.log");
}

// Residuals in the hundreds give a regression that spans about 1000 on
// its y axis: the axis step is 1000,
// written as a TeX number, and the document compiles (twice, for the
// figure references) without an error.
TEST_F(ZhengReports, LargeResidualsGiveAFigureThatCompiles) {
  if (std::system("command -v latex >/dev/null 2>&1 && "
                  "command -v dvips >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "latex or dvips is not installed";
  }
  useAlternatives({{1, "Car_1"}, {2, "A"}});
  addExpressionTest(1.0, -100, 100, "T_1", &one);
  build(20);
  for (unsigned long r = 0; r < 20; ++r) {
    setAlternative(r, 0, 0.5f, (r < 10) ? 600.0f : -600.0f);
    setAlternative(r, 1, 0.5f, (r < 10) ? 800.0f : -400.0f);
    setExpression(r, 0, float(r));
  }
  run();
  const std::string tex = latexReport();
  kestrumtest::writeFile("large.tex", tex);
  std::vector<std::string> steps;
  for (const std::string& line : linesOf(tex)) {
    if (line.compare(0, 9, "\\psaxes[D") == 0) {
      steps.push_back(line.substr(0, line.find(']') + 1));
    }
  }
  ASSERT_EQ(3u, steps.size()) << tex;
  // The density, then the two regressions.
  EXPECT_EQ("\\psaxes[Dx=10.0,Dy=1000.]", steps[1]);
  EXPECT_EQ("\\psaxes[Dx=10.0,Dy=1000.]", steps[2]);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(0, std::system("latex -interaction=nonstopmode -halt-on-error "
                             "large.tex >latex.log 2>&1"))
        << kestrumtest::readFile("latex.log");
  }
  const std::string log = kestrumtest::readFile("large.log");
  EXPECT_EQ(std::string::npos, log.find("\n!")) << log;
  EXPECT_EQ(std::string::npos, log.find("Illegal unit")) << log;
  EXPECT_EQ(std::string::npos, log.find("undefined references")) << log;
  EXPECT_EQ(0, std::system("dvips -q large.dvi -o large.ps >dvips.log 2>&1"))
      << kestrumtest::readFile("dvips.log");
}

// A test variable spread over 0..95000 has a density that peaks near
// 1e-5, whose picture unit (10 cm over that peak) TeX cannot hold: the
// density's axis is drawn in scaled coordinates and the document compiles.
TEST_F(ZhengReports, WidelySpreadVariableGivesADensityThatCompiles) {
  if (std::system("command -v latex >/dev/null 2>&1 && "
                  "command -v dvips >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "latex or dvips is not installed";
  }
  useAlternatives({{1, "Car_1"}, {2, "A"}});
  addExpressionTest(1.0, -1e9, 1e9, "T_1", &one);
  build(20);
  for (unsigned long r = 0; r < 20; ++r) {
    setAlternative(r, 0, 0.5f, (r % 2 == 0) ? 0.4f : -0.4f);
    setAlternative(r, 1, 0.5f, (r % 3 == 0) ? 0.3f : -0.2f);
    setExpression(r, 0, 5000.0f * float(r));
  }
  run();
  const std::string tex = latexReport();
  EXPECT_NE(std::string::npos, tex.find("labelFactor={\\cdot 10^{")) << tex;
  kestrumtest::writeFile("wide.tex", tex);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(0, std::system("latex -interaction=nonstopmode -halt-on-error "
                             "wide.tex >latex.log 2>&1"))
        << kestrumtest::readFile("latex.log");
  }
  const std::string log = kestrumtest::readFile("wide.log");
  EXPECT_EQ(std::string::npos, log.find("\n!")) << log;
  EXPECT_EQ(std::string::npos, log.find("Dimension too large")) << log;
  EXPECT_EQ(0, std::system("dvips -q wide.dvi -o wide.ps >dvips.log 2>&1"))
      << kestrumtest::readFile("dvips.log");
}

TEST_F(ZhengReports, ExistingReportsAreKept) {
  // A fresh name for the text report, a taken one for the LaTeX report.
  qelFileNames::the()->setModelName("kept");
  kestrumtest::writeFile("kept_zheng.tex", "kept\n");
  run();
  EXPECT_EQ("kept\n", kestrumtest::readFile("kept_zheng.tex"));
  EXPECT_EQ(0u, kestrumtest::readFile("kept_zheng~1.tex")
                    .find("\\documentclass[12pt]{article}\n"));
  EXPECT_TRUE(kestrumtest::fileExists("kept_zheng.enu"));
  EXPECT_FALSE(kestrumtest::fileExists("kept_zheng~1.enu"));
  // The closing file list names the files written.
  ScreenConnection shown;
  qelZhengFosgerau::listReportFiles(err);
  EXPECT_EQ("", takeError(err));
  EXPECT_EQ(1, shown.screen.count("Zheng-Fosgerau tests:\t\tkept_zheng.enu"));
  EXPECT_EQ(1, shown.screen.count(
                   "Zheng-Fosgerau (LaTeX):\t\tkept_zheng~1.tex"));
}

TEST_F(ZhengReports, FilesThatCannotBeOpenedAreErrors) {
  ASSERT_TRUE(compute()) << error;
  set->writeLatexReport("no/such/dir/m_zheng.tex", err);
  EXPECT_EQ("Error: Cannot open the file no/such/dir/m_zheng.tex",
            takeError(err));
  set->writeExcelReport("no/such/dir/m_zheng.enu", err);
  EXPECT_EQ("Error: Cannot open the file no/such/dir/m_zheng.enu",
            takeError(err));
}

TEST_F(ZhengReports, TabSeparatedReport) {
  qelParameters::the()->setgevNonParamPlotRes(3);
  run();
  std::vector<std::string> lines = linesOf(textReport());
  const std::string d = "\"T_1 = " + constantText + "\"\t";
  const std::string p = "\"P\"\"1 = Proba(Car_1)\"\t";
  // Five header lines and five lines per alternative, the rule and an
  // empty line, per test; one more empty line at the end.
  ASSERT_EQ(2u * (5 + 2 * 5 + 2) + 1, lines.size());
  EXPECT_EQ(d + "\"Smallest value:\"\t\t0.00", lines[0]);
  EXPECT_EQ(d + "\"Largest value:\"\t\t3.00", lines[1]);
  EXPECT_EQ(d + "\"Range:\"\t\t3.00", lines[2]);
  EXPECT_EQ(d + "\"Bandwidth:\"\t\t0.500", lines[3]);
  EXPECT_EQ(d + "\"Trimming:\"\t\t\" [-100:100]: 0 < 4 > 0 <==> 0.00% < "
                "100.00% > 0.00%\"",
            lines[4]);
  EXPECT_EQ(0u, lines[5].find(d + "A\t2\t"));
  EXPECT_EQ(d + "\"x-axis:\"\t0\t1.5\t3\t", lines[6]);
  EXPECT_EQ(d + "Car_1\t1\t2.23", lines[10]);
  EXPECT_EQ(d + "\"Residuals:\"\t0.5\t0.5\t0.5\t", lines[12]);
  // Every curve line holds the three grid values, each followed by a tab.
  for (int line : {13, 14}) {
    EXPECT_EQ(0u, lines[line].find(d)) << lines[line];
    std::string values = lines[line].substr(lines[line].find(":\"\t") + 3);
    int tabs = 0;
    for (char c : values) tabs += (c == '\t');
    EXPECT_EQ(3, tabs) << lines[line];
    EXPECT_EQ('\t', values.back());
  }
  EXPECT_EQ("\"-----------------------------------------\"", lines[15]);
  EXPECT_EQ("", lines[16]);
  // The second test: its quote doubled, no variation, empty curves.
  EXPECT_EQ(p + "A\t2\t0.00", lines[22]);
  EXPECT_EQ(p + "\"x-axis:\"\t", lines[23]);
  EXPECT_EQ(p + "\"Upper:\"\t", lines[26]);
  EXPECT_EQ("", lines.back());
}

}  // namespace
