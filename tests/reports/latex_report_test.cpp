// The LaTeX labels and rows of the parameters, and the LaTeX report, which
// must compile with pdflatex whatever the names and numbers hold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qelFileNames.h"
#include "qelParameters.h"
#include "reports_testHelpers.h"

using namespace reporttest;

namespace {

qelBetaLikeParameter parameter(const std::string& name, double value,
                               unsigned long index) {
  qelBetaLikeParameter p;
  p.name = name;
  p.estimated = value;
  p.index = index;
  p.isFixed = qelFALSE;
  p.hasDiscreteDistribution = qelFALSE;
  return p;
}

// Keeps a result with the given availability flags and no matrices.
void keepFlags(qelBoolean classical, qelBoolean robust) {
  qelEstimationResult r;
  r.isVarCovarAvailable = classical;
  r.isRobustVarCovarAvailable = robust;
  qelModelSpec::the()->setEstimationResults(r);
}

bool pdflatexAvailable() {
  return std::system("command -v pdflatex >/dev/null 2>&1") == 0;
}

// True when pdflatex makes a PDF of the file; its log goes to `log`.
bool compiles(const std::string& texFile, std::string* log) {
  const std::string cmd = "pdflatex -interaction=nonstopmode -halt-on-error " +
                          texFile + " > pdflatex.out 2>&1";
  const int status = std::system(cmd.c_str());
  *log = kestrumtest::readFile("pdflatex.out");
  return status == 0;
}

// The widths in pt of the boxes that pdflatex's log calls overfull
// ("Overfull \hbox (3200.57pt too wide) ...").
std::vector<double> overfullWidths(const std::string& log) {
  std::vector<double> widths;
  const std::string mark = "Overfull \\hbox (";
  for (std::string::size_type at = log.find(mark); at != std::string::npos;
       at = log.find(mark, at + 1)) {
    widths.push_back(std::stod(log.substr(at + mark.size())));
  }
  return widths;
}

}  // namespace

class LatexReportTest : public ReportFixture {};

TEST_F(LatexReportTest, LabelIsTheLatexEntryOrTheEscapedName) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->addLatexName("B_TIME", "first");
  spec->addLatexName("B_TIME", "$\\beta_{t}$");
  const struct {
    const char* name;
    const char* label;
  } cases[] = {
      {"B_TIME", "$\\beta_{t}$"},  // the later entry, unchanged
      {"beta_1$x", "beta\\_1\\$x"},
      {"LAMBDA", "LAMBDA"},
      {"a&b%c#d{e}~f^g\\h", "a\\&b\\%c\\#d\\{e\\}\\textasciitilde{}f"
                            "\\textasciicircum{}g\\textbackslash{}h"},
      {"TO+BE+REPLACED", "TO+BE+REPLACED"},
  };
  for (const auto& c : cases) {
    const qelBetaLikeParameter p = parameter(c.name, 0.0, 0);
    EXPECT_EQ(c.label, spec->getLatexName(&p)) << c.name;
  }
  EXPECT_EQ("", spec->getLatexName(NULL));
}

TEST_F(LatexReportTest, RowsOfEstimatedFixedAndDistributedParameters) {
  qelModelSpec* spec = qelModelSpec::the();
  keepFlags(qelTRUE, qelTRUE);
  // Only the robust error counts when both are there; t against the
  // reference; p-value 2 (1 - Phi(|t|)) with two decimals.
  EXPECT_EQ("ASC\\_CAR & -0&123 & 0&0456 & -2&71 & 0&01 \\\\\n",
            spec->generateLatexRow(parameter("ASC_CAR", -0.1234567, 0), 9.0,
                                   0.0456, 0.0));
  EXPECT_EQ("LAMBDA & 1&80 & 0&300 & 2&67\\footnotemark[1] & 0&01 \\\\\n",
            spec->generateLatexRow(parameter("LAMBDA", 1.8, 1), 9.0, 0.3,
                                   1.0));
  // |t| above 5.9: p-value exactly 0.
  EXPECT_EQ("B & 1&00 & 0&100 & 10&00 & 0&00 \\\\\n",
            spec->generateLatexRow(parameter("B", 1.0, 0), 9.0, 0.1, 0.0));
  // A number without a decimal point fills its two columns at once.
  EXPECT_EQ("B & \\multicolumn{2}{l}{nan} & 0&100 & "
            "\\multicolumn{2}{l}{nan} & \\multicolumn{2}{l}{nan} \\\\\n",
            spec->generateLatexRow(parameter("B", std::nan(""), 0), 9.0, 0.1,
                                   0.0));

  qelBetaLikeParameter fixed = parameter("F", 1.0, 0);
  fixed.isFixed = qelTRUE;
  EXPECT_EQ("F & \\multicolumn{6}{l}{fixed} \\\\\n",
            spec->generateLatexRow(fixed, 0.1, 0.1, 0.0));
  fixed.hasDiscreteDistribution = qelTRUE;
  EXPECT_EQ("F & \\multicolumn{6}{l}{distributed} \\\\\n",
            spec->generateLatexRow(fixed, 0.1, 0.1, 0.0));

  keepFlags(qelTRUE, qelFALSE);
  EXPECT_EQ("B & 1&00 & 0&500 & 2&00 & 0&05 \\\\\n",
            spec->generateLatexRow(parameter("B", 1.0, 0), 0.5, 9.0, 0.0));
  keepFlags(qelFALSE, qelFALSE);
  EXPECT_EQ("B & 1&00 & \\multicolumn{6}{l}{var-covar unavailable} \\\\\n",
            spec->generateLatexRow(parameter("B", 1.0, 0), 0.5, 0.5, 0.0));
  // Without the p-value column the placeholder spans the four columns left.
  qelParameters::the()->setgevPrintPValue(0);
  EXPECT_EQ("B & 1&00 & \\multicolumn{4}{l}{var-covar unavailable} \\\\\n",
            spec->generateLatexRow(parameter("B", 1.0, 0), 0.5, 0.5, 0.0));
  keepFlags(qelTRUE, qelFALSE);
  EXPECT_EQ("B & 1&00 & 0&500 & 2&00 \\\\\n",
            spec->generateLatexRow(parameter("B", 1.0, 0), 0.5, 9.0, 0.0));
  qelParameters::the()->setgevPrintPValue(1);
}

namespace {

std::string latexModel() {
  return binaryModel(
      "[LaTeX]\nASC \"$\\alpha_{\\mathrm{car}}$\"\n",
      "$MNL");
}

}  // namespace

TEST_F(LatexReportTest, ReportHoldsTheStatisticsAndTheNumberedRows) {
  loadAndEstimate(latexModel(), binaryData(), {betaHat()});
  qelModelSpec::the()->writeLatex("report.tex", err);
  ASSERT_EQ(NULL, err);
  const std::string tex = kestrumtest::readFile("report.tex");
  // Texts from the model and the run are escaped.
  EXPECT_NE(std::string::npos,
            tex.find("One constant \\& <b>binary</b> logit\\\\\n"));
  EXPECT_NE(std::string::npos,
            tex.find("Excluded: TIME >= 30, 100\\% of\\_the rest\\\\\n"));
  EXPECT_NE(std::string::npos,
            tex.find("Diagnostic&:&Convergence reached \\& <done>\\\\\n"));
  EXPECT_NE(std::string::npos, tex.find("Number of  observations &:& 100\\\\\n"));
  EXPECT_NE(std::string::npos, tex.find("Null log-likelihood&:&-69.315\\\\\n"));
  EXPECT_NE(std::string::npos, tex.find("Iteration&:&4\\\\\n"));
  // The [LaTeX] entry is written as given; the robust error is used.
  std::ostringstream row;
  qelFormatRealNumbers f;
  auto cell = [&f](const std::string& s) {
    std::string c = s;
    c[c.find('.')] = '&';
    return c;
  };
  row << "1 & $\\alpha_{\\mathrm{car}}$ & " << cell(f.formatParameters(betaHat()))
      << " & " << cell(f.formatParameters(1.1 * seHat())) << " & "
      << cell(f.formatTTests(betaHat() / (1.1 * seHat()))) << " & "
      << cell(f.formatTTests(pValueOf(betaHat() / (1.1 * seHat()))))
      << " \\\\\n";
  EXPECT_NE(std::string::npos, tex.find(row.str())) << tex;
  EXPECT_NE(std::string::npos, tex.find("\\multicolumn{2}{l}{Robust}"));
  // No scale, model or mu row: no footnote text.
  EXPECT_EQ(std::string::npos, tex.find("\\footnotetext"));
  EXPECT_NE(std::string::npos,
            tex.find("\\end{document}\n%%% Another joint format\n%%%\n"));
}

TEST_F(LatexReportTest, ReportCompilesWithPdflatex) {
  if (!pdflatexAvailable()) GTEST_SKIP() << "pdflatex not found";
  // A nested model adds the model-parameter group and its footnote.
  const std::string nested = binaryModel(
      "[NLNests]\nN_CAR 1.5 1 10 0 1\nN_BUS 1 1 10 1 2\n"
      "[Mu]\n1 0.5 2 0\n"
      "[ModelDescription]\n\"\"\n\"{~^\\\\ #}\"\n"
      "[LaTeX]\nASC \"$\\alpha$\"\n",
      "$NL");
  struct Variant {
    const char* name;
    bool varCovar;
    long printPValue;
  } variants[] = {{"full", true, 1}, {"novarcovar", false, 0}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    qelFileNames::the()->resetProcessState();
    qelModelSpec::the(qelTRUE);
    qelParameters::the()->setgevPrintPValue(v.printPValue);
    loadAndEstimate(nested, binaryData(), {betaHat(), 1.2, 1.5}, v.varCovar,
                    v.varCovar);
    const std::string file = std::string(v.name) + ".tex";
    qelModelSpec::the()->writeLatex(file, err);
    ASSERT_EQ(NULL, err);
    const std::string tex = kestrumtest::readFile(file);
    EXPECT_NE(std::string::npos, tex.find("\\footnotetext[1]{$t$-test against 1}"));
    EXPECT_NE(std::string::npos, tex.find("\\section{Description}\n\\mbox{}\\\\\n"));
    std::string log;
    EXPECT_TRUE(compiles(file, &log)) << log << "\n" << tex;
  }
}

TEST_F(LatexReportTest, UnwritableFileIsAnError) {
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  qelModelSpec::the()->writeLatex("no_such_dir/report.tex", err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("no_such_dir/report.tex"));
}

// A Diagnostic that says why the point is not a maximum runs to hundreds
// of characters: it is set as a paragraph beside its label, escaped, its
// row ending as every row does, and no box of the page is more than 150pt
// too wide (written on one line of the table's value column, it ran 3,200pt
// off the page).
TEST_F(LatexReportTest, ALongDiagnosticStaysOnThePage) {
  if (!pdflatexAvailable()) GTEST_SKIP() << "pdflatex not found";
  loadAndEstimate(latexModel(), binaryData(), {betaHat()});
  const std::string diagnostic =
      "Radius of the trust region is too small. The point is not a maximum: "
      "its gradient is 27.4074 per standard error. The derivatives written "
      "in [Derivatives] disagree with the log-likelihood at the point where "
      "the optimiser ended: along B_COST the gradient of the log-likelihood "
      "is 1.41629e+07 by the derivatives written and -1.41629e+07 by its "
      "finite differences (to within 1.2e+02), 100% & more. The standard "
      "errors and the verdict read the derivatives of the utilities' "
      "expressions";
  result.diagnostic = diagnostic;
  qelModelSpec::the()->setEstimationResults(result);
  qelModelSpec::the()->writeLatex("long.tex", err);
  ASSERT_EQ(NULL, err);
  const std::string tex = kestrumtest::readFile("long.tex");
  const std::string::size_type row = tex.find("\nDiagnostic&:&");
  ASSERT_NE(std::string::npos, row) << tex;
  const std::string line =
      tex.substr(row + 1, tex.find('\n', row + 1) - row - 1);
  EXPECT_NE(std::string::npos, line.find("along B\\_COST the gradient"))
      << line;
  EXPECT_NE(std::string::npos, line.find("100\\% \\& more")) << line;
  EXPECT_EQ("\\\\", line.substr(line.size() - 2)) << line;
  std::string log;
  ASSERT_TRUE(compiles("long.tex", &log)) << log << "\n" << tex;
  const std::string pdfLog = kestrumtest::readFile("long.log");
  for (double width : overfullWidths(pdfLog)) {
    EXPECT_LE(width, 150.0) << pdfLog;
  }
}
