// A coefficient whose standard error is 0 (one held at a bound): each
// t-test is infinite, or not a number where the estimate equals the
// hypothesis, and every report writes it as the stream writes it, with its
// p-value and the warning mark; the LaTeX rows stay complete, so that the
// report compiles.
//
// The expectations follow from t = (estimate - h) / 0 by hand: +-inf with
// the p-value 0 (|t| above 5.9), or nan with the p-value nan; a t that is
// not finite always carries the mark.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qelFileNames.h"
#include "qelParameters.h"
#include "reports_testHelpers.h"

using namespace reporttest;

namespace {

// ASC on alternative 1, the nest coefficient N_CAR and mu estimated.
std::string nestedModel() {
  return binaryModel(
      "[NLNests]\nN_CAR 1.5 0.1 10 0 1\nN_BUS 1 1 10 1 2\n[Mu]\n1 0.5 2 0\n",
      "$NL");
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string w; in >> w;) result.push_back(w);
  return result;
}

// The line of `text` that starts with `prefix`, empty when none.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  }
  return "";
}

// The HTML row that holds `start`, up to its "</tr>".
std::string htmlRow(const std::string& doc, const std::string& start) {
  const size_t at = doc.find(start);
  if (at == std::string::npos) return "";
  return doc.substr(at, doc.find("</tr>", at) + 5 - at);
}

}  // namespace

class ZeroStdErrReport : public ReportFixture {
 protected:
  // ASC = 0, mu = 1 and N_CAR = 0.5, every standard error 0, classical
  // and robust.
  void keep() {
    loadAndEstimate(nestedModel(), binaryData(), {0.0, 1.0, 0.5});
    qelMyMatrix zero(3, 3, 0.0);
    result.setVarCovar(&zero, qelTRUE);
    result.setRobustVarCovar(&zero, qelTRUE);
    qelModelSpec::the()->setEstimationResults(result);
  }

  // The LaTeX report of keep() with or without the p-value column, in a
  // fresh specification; returns the file's name.
  std::string writeTex(long printPValue) {
    qelFileNames::the()->resetProcessState();
    qelModelSpec::the(qelTRUE);
    qelParameters::the()->setgevPrintPValue(printPValue);
    keep();
    const std::string file = "p" + std::to_string(printPValue) + ".tex";
    qelModelSpec::the()->writeLatex(file, err);
    EXPECT_EQ(NULL, err);
    return file;
  }
};

TEST_F(ZeroStdErrReport, TextReportWritesInfiniteAndUndefinedTests) {
  kestrumtest::writeFile("summary.lis", "ASC N_CAR\n");
  qelModelSpec::the()->readSummaryParameters(err);
  qelFileNames::the()->setModelName("m");
  keep();
  qelModelSpec::the()->writeReport(qelFileNames::the()->getRepFile(err), err);
  ASSERT_EQ(NULL, err);
  const std::string rep = kestrumtest::readFile("m.rep");

  typedef std::vector<std::string> Cells;
  // Name (or nothing for mu), value, then per group: std err, t-test and
  // p-value for each hypothesis, the mark.
  const struct {
    const char* line;
    Cells cells;
  } rows[] = {
      {"ASC ",  // against 0, at 0
       {"ASC", "0.00", "0.00", "nan", "nan", "*", "0.00", "nan", "nan", "*"}},
      {"N_CAR ",  // against 0 and 1, below 1
       {"N_CAR", "0.500", "0.00", "inf", "0.00", "-inf", "0.00", "*", "0.00",
        "inf", "0.00", "-inf", "0.00", "*"}},
      {"1.00 ",  // mu, against 0 and 1, at 1
       {"1.00", "0.00", "inf", "0.00", "nan", "nan", "*", "0.00", "inf",
        "0.00", "nan", "nan", "*"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.cells, words(lineStarting(rep, r.line))) << r.line << "\n" << rep;
  }
  EXPECT_EQ((Cells{"N_BUS", "1.00", "--fixed--"}),
            words(lineStarting(rep, "N_BUS ")));

  // The run-summary row: each coefficient and its t-test against 0.
  const std::string summary = kestrumtest::readFile("summary.html");
  EXPECT_NE(std::string::npos,
            summary.find("<td>0.00</td><td>nan</td><td>0.500</td><td>inf</td>"))
      << summary;
}

TEST_F(ZeroStdErrReport, HtmlReportWritesInfiniteAndUndefinedTests) {
  keep();
  qelModelSpec::the()->writeHtml("report.html", err);
  ASSERT_EQ(NULL, err);
  const std::string doc = kestrumtest::readFile("report.html");
  EXPECT_EQ("", htmlStructureFault(doc)) << doc;
  const struct {
    const char* start;
    const char* row;
  } rows[] = {
      {"\nASC ",
       "\nASC </td><td>0.00</td><td>0.00</td><td>nan</td><td>nan\t</td><td> *"
       "</td><td>0.00</td><td>nan</td><td>nan\t</td><td> *</td><td></td></tr>"},
      {"\nN_CAR ",
       "\nN_CAR </td><td>0.500</td><td>0.00</td><td>inf</td><td>0.00\t</td>"
       "<td>-inf</td><td>0.00\t</td><td>*</td><td>0.00</td><td>inf</td><td>"
       "0.00\t</td><td>-inf</td><td>0.00\t</td><td>*</td><td></td></tr>"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.row, htmlRow(doc, r.start)) << doc;
  }
  // Mu's row has no name; its robust t against 1 is written by the stream
  // itself, which gives "nan" too.
  const std::string mu = htmlRow(doc, "<td>\n1</td>");
  EXPECT_NE(std::string::npos,
            mu.find("<td>0.00</td><td>inf</td><td>0.00\t</td><td>nan</td><td>"
                    "nan\t</td><td>"))
      << doc;
  EXPECT_NE(std::string::npos,
            mu.find("<td>inf</td><td>0.00\t</td><td>nan</td><td>nan\t</td>"
                    "<td>*</td>"))
      << mu;
}

TEST_F(ZeroStdErrReport, LatexRowsAreComplete) {
  // Each number fills its two columns: an estimate and a standard error
  // split at the point, a t-test and p-value without a point in one
  // multicolumn; each row ends with " \\" and a line break.
  const std::string nan = "\\multicolumn{2}{l}{nan}";
  const std::string inf = "\\multicolumn{2}{l}{-inf}";
  const std::string mark = "\\footnotemark[1]";
  const struct {
    long printPValue;
    std::vector<std::string> rows;
  } layouts[] = {
      {1,
       {"1 & ASC & 0&00 & 0&00 & " + nan + " & " + nan + " \\\\\n",
        "2 & N\\_CAR & 0&500 & 0&00 & " + inf + mark + " & 0&00 \\\\\n",
        "3 & Mu & 1&00 & 0&00 & " + nan + mark + " & " + nan + " \\\\\n"}},
      {0,
       {"1 & ASC & 0&00 & 0&00 & " + nan + " \\\\\n",
        "2 & N\\_CAR & 0&500 & 0&00 & " + inf + mark + " \\\\\n",
        "3 & Mu & 1&00 & 0&00 & " + nan + mark + " \\\\\n"}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.printPValue);
    const std::string tex = kestrumtest::readFile(writeTex(layout.printPValue));
    for (const std::string& row : layout.rows) {
      EXPECT_NE(std::string::npos, tex.find("\n" + row)) << row << "\n" << tex;
    }
  }
}

TEST_F(ZeroStdErrReport, LatexReportCompilesWithPdflatex) {
  if (std::system("command -v pdflatex >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdflatex not found";
  }
  for (long printPValue : {1L, 0L}) {
    SCOPED_TRACE(printPValue);
    const std::string file = writeTex(printPValue);
    const int status = std::system(
        ("pdflatex -interaction=nonstopmode -halt-on-error " + file +
         " > pdflatex.out 2>&1")
            .c_str());
    EXPECT_EQ(0, status) << kestrumtest::readFile("pdflatex.out") << "\n"
                         << kestrumtest::readFile(file);
  }
}
