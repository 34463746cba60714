// The reports of a final point that is not a maximum: the diagnostic keeps
// the optimiser's text and then says so with the measure, and the
// parameter tables of the .rep, .html and .tex carry one line saying that
// their standard errors were taken there, escaped as each format escapes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qelFileNames.h"
#include "qelLatexEscape.h"
#include "reports_testHelpers.h"

using namespace reporttest;

namespace {

const std::string mark =
    "Standard errors taken at a point that is not a maximum (see Diagnostic)";
const std::string saidDiagnostic =
    "Convergence reached & <done>. The point is not a maximum: its gradient "
    "is 2.5 per standard error";

// A nested logit: utility, homogeneity and model parameter tables.
std::string nestedModel() {
  return binaryModel(
      "[NLNests]\nN_CAR 1.5 1 10 0 1\nN_BUS 1 1 10 1 2\n[Mu]\n1 0.5 2 0\n",
      "$NL");
}

}  // namespace

class NotMaximumReport : public ReportFixture {
 protected:
  // The nested model's results, with or without its matrices, at a point
  // that is a maximum or not.
  void keep(bool notMaximum, bool varCovar) {
    loadAndEstimate(nestedModel(), binaryData(), {betaHat(), 1.2, 1.5},
                    varCovar, varCovar);
    result.optimalityMeasure = notMaximum ? 2.5 : 0.01;
    result.isNotMaximum = notMaximum ? qelTRUE : qelFALSE;
    qelModelSpec::the()->setEstimationResults(result);
  }
  std::string text() {
    qelModelSpec::the()->writeReport(qelFileNames::the()->getRepFile(err), err);
    EXPECT_EQ(NULL, err);
    return kestrumtest::readFile(qelFileNames::the()->getRepFile(err));
  }
  std::string html() {
    qelModelSpec::the()->writeHtml("report.html", err);
    EXPECT_EQ(NULL, err);
    return kestrumtest::readFile("report.html");
  }
  std::string latex() {
    qelModelSpec::the()->writeLatex("report.tex", err);
    EXPECT_EQ(NULL, err);
    return kestrumtest::readFile("report.tex");
  }
};

TEST_F(NotMaximumReport, TextReportSaysItInItsDiagnosticAndUnderEachTable) {
  qelFileNames::the()->setModelName("m");
  keep(true, true);
  const std::string rep = text();
  EXPECT_NE(std::string::npos,
            rep.find("\n                    Diagnostic: " + saidDiagnostic + "\n"))
      << rep;
  EXPECT_NE(std::string::npos,
            rep.find("Utility parameters\n******************\n" + mark + "\n"));
  EXPECT_NE(std::string::npos,
            rep.find("Homogeneity parameter (mu)\n" + std::string(26, '*') +
                     "\n" + mark + "\n"));
  EXPECT_NE(std::string::npos,
            rep.find("Model parameters\n******************\n" + mark + "\n"));
  EXPECT_EQ(3u, count(rep, mark));
}

TEST_F(NotMaximumReport, HtmlReportEscapesTheDiagnosticAndMarksEachTable) {
  keep(true, true);
  const std::string doc = html();
  EXPECT_EQ("", htmlStructureFault(doc)) << doc;
  EXPECT_NE(std::string::npos,
            doc.find("<td>Convergence reached &amp; &lt;done&gt;. The point is "
                     "not a maximum: its gradient is 2.5 per standard "
                     "error</td>"))
      << doc;
  for (const char* title : {"Utility parameters", "Homogeneity parameter (mu)",
                            "Model parameters"}) {
    EXPECT_NE(std::string::npos,
              doc.find(std::string("<h2>") + title + "</h2>\n<p>" + mark +
                       "</p>\n<table border=\"1\">"))
        << title;
  }
  EXPECT_EQ(3u, count(doc, mark));
}

TEST_F(NotMaximumReport, LatexReportEscapesTheDiagnosticAndMarksTheTable) {
  keep(true, true);
  const std::string tex = latex();
  // Too long for one line of the table, the diagnostic is a paragraph.
  EXPECT_NE(std::string::npos,
            tex.find("Diagnostic&:&\\parbox[t]{0.45\\textwidth}{\\raggedright " +
                     qelLatexEscape(saidDiagnostic) + "}\\\\\n"))
      << tex;
  EXPECT_NE(std::string::npos,
            tex.find("\\section{Parameters}\n" + mark + "\n\n{\\small\n"));
  EXPECT_EQ(1u, count(tex, mark));
  if (std::system("command -v pdflatex >/dev/null 2>&1") != 0) return;
  const int status = std::system(
      "pdflatex -interaction=nonstopmode -halt-on-error report.tex "
      "> pdflatex.out 2>&1");
  EXPECT_EQ(0, status) << kestrumtest::readFile("pdflatex.out");
}

// A maximum gets the optimiser's diagnostic alone and no mark; a point
// that is not one, without standard errors, says so in its diagnostic and
// marks nothing.
TEST_F(NotMaximumReport, OnlyStandardErrorsAtAPointThatIsNotAMaximumAreMarked) {
  const struct {
    const char* name;
    bool notMaximum;
    bool varCovar;
  } cases[] = {{"maximum", false, true}, {"no var-covar", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelFileNames::the()->resetProcessState();
    qelModelSpec::the(qelTRUE);
    qelFileNames::the()->setModelName(c.name[0] == 'm' ? "max" : "nocov");
    keep(c.notMaximum, c.varCovar);
    const std::string diagnostic =
        c.notMaximum ? saidDiagnostic : "Convergence reached & <done>";
    const std::string rep = text();
    EXPECT_NE(std::string::npos,
              rep.find("Diagnostic: " + diagnostic + "\n"))
        << rep;
    EXPECT_EQ(std::string::npos, rep.find(mark));
    EXPECT_EQ(std::string::npos, html().find(mark));
    EXPECT_EQ(std::string::npos, latex().find(mark));
  }
}
