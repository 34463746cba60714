// The HTML report of an estimation (".html"): qelModelSpec::writeHtml writes
// the head and style sheet, the heading block, the model description, the
// statistics table, the parameter tables, the utility functions, SNP terms
// and ratios, the random coefficients and correlations, the constraints and
// the identification diagnostics, in that order. Called by the run driver's
// results analysis after the plain-text report.
//
// Every text that comes from the model, the data or the run (names,
// expressions, file names, descriptions, the diagnostic) is escaped, so
// that texts such as "B_<1>" or "TIME >= 30" show as text. Every path,
// also a failure inside a section, closes what is open and ends the
// document with "</html>".

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "qelAbsTime.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelCorrelation.h"
#include "qelCorrelationPairs.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelFormatRealNumbers.h"
#include "qelHtmlEscape.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelNormal.h"
#include "qelParameters.h"
#include "qelReportedTTest.h"
#include "qelRatioFigure.h"
#include "qelStdErrorsOfResult.h"
#include "qelVersion.h"

namespace {

// What the sections of one report read, gathered by writeHtml.
struct HtmlReport {
  // The stream, the results, the number format and err are references to objects that outlive the
  // report: it is built inside writeHtml and must not be kept after that call returns.
  std::ofstream& out;
  qelModelSpec* spec;
  qelEstimationResult& res;
  // Empty until writeHtml fills it, after the statistics table and before the first parameter
  // table. rowBody checks an index against the vectors' sizes before it reads them.
  qelStdErrorsOfResult se;
  qelFormatRealNumbers& f;
  // The caller's own error pointer. A section that sets it makes the failure visible to writeHtml
  // and to whoever called it, so no section has to pass an error back by other means.
  qelError*& err;
};

// Each text must pass through here exactly once. A text that is already escaped would have its
// ampersands escaped again and would show the entity instead of the character.
qelString esc(const qelString& text) { return qelHtmlEscape(text); }

// Logs the error of a section, closes what the section left open and ends
// the document.
void abandon(HtmlReport& r, const char* stillOpen) {
  // Needs a non-null err. The caller passes the closing tags of exactly what it has open: an empty
  // text between sections, the end of the table after a finished row, or pValueCellsOpen inside a
  // cell. The stream itself stays open, and the caller has to return false so that nothing is
  // written after the end of the document.
  WARNING(r.err->describe());
  r.out << stillOpen << "</html>" << std::endl;
}

// ---------------------------------------------------------------------
// Document head, heading block, description and statistics.

void writeHead(HtmlReport& r, const qelString& fileName) {
  // Writes up to the opening of the body and the heading block, leaving the body open for the
  // sections that follow. The two classes of the style sheet, kesstyle and boundstyle, are the
  // names that rowClass returns, so a change of either name has to be made in both places.
  std::ofstream& out = r.out;
  // Escaped once and used three times: in the title, in a quoted attribute and in the main
  // heading. The attribute is the reason that double quotes have to be escaped as well.
  const qelString version = esc(qelVersion::the()->getVersionInfoDate());
  out << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
      << std::endl
      << std::endl
      << "<html>" << std::endl
      << "<head>" << std::endl
      << "<meta http-equiv=\"content-type\" "
         "content=\"text/html;charset=ISO-8859-1\">"
      << std::endl
      << "<title>" << esc(fileName) << " - Report from " << version
      << "</title>" << std::endl
      << "<meta name=\"keywords\" content=\"kestrum, discrete choice, random "
         "utility\">"
      << std::endl
      << "<meta name=\"description\" content=\"Report from " << version
      << "\">" << std::endl
      << "<meta name=\"author\" content=\"Kestrum developers\">" << std::endl
      << "<style type=text/css>" << std::endl
      << "<!--table" << std::endl
      << ".kesstyle" << std::endl
      << "\t{font-size:10.0pt;" << std::endl
      << "\tfont-weight:400;" << std::endl
      << "\tfont-style:normal;" << std::endl
      << "\tfont-family:Courier;}" << std::endl
      << ".boundstyle" << std::endl
      << "\t{font-size:10.0pt;" << std::endl
      << "\tfont-weight:400;" << std::endl
      << "\tfont-style:normal;" << std::endl
      << "\tfont-family:Courier;" << std::endl
      << "        color:red}" << std::endl
      << "-->" << std::endl
      << "</style>" << std::endl
      << "</head>" << std::endl
      << std::endl
      << "<body bgcolor=\"#ffffff\">" << std::endl;
  // The time shown is that of writing the report, read here, and not a time kept with the
  // estimation results.
  qelAbsTime now;
  now.setTimeOfDay();
  out << "<h1>" << version << "</h1>" << std::endl
      << "<h2>" << esc(qelVersion::the()->getVersionInfoAuthor()) << "</h2>"
      << std::endl
      << "<p>This file has automatically been generated.</p>" << std::endl
      << "<p> " << esc(now.getTimeString(qelTsfFULL)) << "</p>" << std::endl
      << std::endl;
}

// One table row per line of the description. An empty description still writes the table, without
// rows.
void writeDescription(HtmlReport& r, const std::list<qelString>& lines) {
  r.out << "<table>" << std::endl;
  for (const qelString& d : lines) {
    r.out << "<tr><td>" << std::endl
          << esc(d) << std::endl
          << "</td></tr>" << std::endl;
  }
  r.out << "</table>" << std::endl << std::endl;
}

// One row "label: value" of the statistics table.
void statRow(HtmlReport& r, const char* label, const char* tabs,
             const qelString& value) {
  // The value is written as it stands, because it may be a formatted number. A text that comes
  // from the run, such as the diagnostic or the run time, has to go through esc before the call.
  r.out << "<tr class=kesstyle><td align=right><strong>" << label
        << "</strong>:" << tabs << "</td> <td>" << value << "</td></tr>"
        << std::endl;
}

// False (err set, document ended) when the first sample file has no name.
bool writeStatistics(HtmlReport& r, qelBoolean allAlwaysAvailable) {
  std::ofstream& out = r.out;
  qelModelSpec* spec = r.spec;
  const qelEstimationResult& res = r.res;
  // The count of parameters that are not fixed. It is shown in its own row and is also the penalty
  // in the adjusted rho-square below.
  const unsigned long k = spec->getNbrNonFixedParameters();
  out << "<table border=\"0\">" << std::endl;
  out << "<tr class=kesstyle ><td align=right><strong>Model</strong>:</td> "
         "<td>"
      << (spec->isMixedLogit() ? "Mixed " : "") << esc(spec->modelTypeName())
      << "</td></tr>" << std::endl;
  if (spec->isMixedLogit()) {
    out << "<tr class=kesstyle ><td align=right><strong>Number of "
        << (res.halton ? "Halton " : "") << (res.hessTrain ? "Hess-Train " : "")
        << "draws</strong>:</td> <td>" << spec->getNumberOfDraws()
        << "</td></tr>" << std::endl;
  }
  out << "<tr class=kesstyle><td align=right ><strong>Number of estimated "
         "parameters</strong>: </td> <td>"
      << k << "</td></tr>" << std::endl;
  out << "<tr class=kesstyle><td align=right ><strong>Number of "
      << (spec->isAggregateObserved() ? "aggregate" : "")
      << " observations</strong>: </td> <td>" << res.numberOfObservations
      << "</td></tr>" << std::endl;
  out << "<tr class=kesstyle><td align=right ><strong>Number of "
         "individuals</strong>: </td> <td>"
      << res.numberOfIndividuals << "</td></tr>" << std::endl;
  // With a null log-likelihood of -1000, a final one of -800 and 10 estimated parameters, the
  // likelihood ratio test is -2 * (-1000 + 800) = 400, the rho-square is 1 - 0.8 = 0.2 and the
  // adjusted one is 1 - 810 / 1000 = 0.19.
  const qelReal l0 = res.nullLoglikelihood;
  const qelReal l = res.loglikelihood;
  statRow(r, "Null log-likelihood", "\t", r.f.formatStats(l0));
  // The row appears only if the caller says that all alternatives are available throughout;
  // otherwise it is left out and not shown as zero.
  if (allAlwaysAvailable) {
    statRow(r, "Cte log-likelihood", "\t", r.f.formatStats(res.cteLoglikelihood));
  }
  statRow(r, "Init log-likelihood", "\t", r.f.formatStats(res.initLoglikelihood));
  statRow(r, "Final log-likelihood", "\t", r.f.formatStats(l));
  statRow(r, "Likelihood ratio test", "\t", r.f.formatStats(-2.0 * (l0 - l)));
  statRow(r, "Rho-square", "\t\t", r.f.formatStats(1.0 - l / l0));
  statRow(r, "Adjusted rho-square", "\t\t",
          r.f.formatStats(1.0 - (l - qelReal(k)) / l0));
  statRow(r, "Final gradient norm", "\t", r.f.format(1, 0, 3, res.gradientNorm));
  statRow(r, "Diagnostic", "\t", esc(res.reportedDiagnostic()));
  // A count of 0 leaves the row out, so a report without this row is one whose results hold no
  // iteration count.
  if (res.iterations != 0) {
    std::ostringstream it;
    it << res.iterations;
    statRow(r, "Iterations", "\t", it.str());
  }
  statRow(r, "Run time", "\t", esc(res.runTime));
  statRow(r, "Variance-covariance", "\t", qelVarCovarSourceText(spec, "\n"));

  qelFileNames* names = qelFileNames::the();
  const unsigned short n = names->getNbrSampleFiles();
  out << "<tr class=kesstyle><td align=right><strong>"
      << (n == 1 ? "Sample file" : "Sample files") << "</strong>:\t</td>";
  // The error goes into the report's err, which makes a missing first name fatal. The row is
  // completed before err is tested, so abandon has only the table left to close.
  const qelString first = names->getSamFile(0, r.err);
  out << "<td>" << esc(first) << "</td></tr>";
  if (r.err != NULL) {
    out << std::endl;
    abandon(r, "</table>\n");
    return false;
  }
  for (unsigned short i = 1; i < n; ++i) {
    // For the later files an error stays local and is dropped: the row shows whatever name came
    // back and the report goes on. A fresh pointer in each pass keeps one file's error away from
    // the next.
    qelError* fileErr = NULL;
    const qelString name = names->getSamFile(i, fileErr);
    delete fileErr;
    out << " <tr class=kesstyle><td></td><td>" << esc(name) << "</td></tr>"
        << std::endl;
  }
  out << "</table>" << std::endl;
  return true;
}

// ---------------------------------------------------------------------
// Parameter tables.

// The t-tests of a row: against 0, against 1, or both.
enum TTests { AGAINST_ZERO, AGAINST_ONE, AGAINST_BOTH };

// An absolute tolerance, not a relative one. For doubles it is the gap between neighbours just
// above 1; from 2 upwards the gap is wider, so there an estimate counts as on its bound only when
// it equals it exactly.
const double boundTolerance = 2.220446049250313e-16;  // 2^-52

// Gives the row's style: red for a fixed parameter and for an estimate that lies on either bound,
// plain for the others. The test looks at the value alone, so it does not depend on the
// variance-covariance matrix.
const char* rowClass(const qelBetaLikeParameter& p) {
  const bool onBound = std::fabs(p.estimated - p.lowerBound) <= boundTolerance ||
                       std::fabs(p.estimated - p.upperBound) <= boundTolerance;
  return (onBound || p.isFixed) ? "boundstyle" : "kesstyle";
}

// Standard error, t-tests with their p-values and the warning mark. False
// (err set) when a p-value cannot be computed. `oneAsStream` writes the
// t-test against 1 in the stream's default form (mu's robust group). A
// standard error of 0 (`tested` false: held at its bound, or at one value
// by the constraints) has its cells of the tests and the mark empty, as
// those of a withheld figure are.
bool statisticGroup(HtmlReport& r, qelReal v, qelReal e, TTests tests,
                    const char* markPrefix, bool oneAsStream, bool tested) {
  // Starts inside an open, empty cell and, when it returns true, leaves the next cell open and
  // empty. The caller relies on this to put a second group, or the end of the row, straight after
  // the first.
  qelParameters* settings = qelParameters::the();
  const bool printPValue = settings->getgevPrintPValue() != 0;
  const qelReal threshold = settings->getgevTtestThreshold();
  r.out << r.f.formatParameters(e) << "</td><td>";
  // Writes as many cells as the tested path does, so that the robust group stays under its
  // headings. For both tests with p-values these are the standard error, two pairs of t-test and
  // p-value and the mark: six cells, with a seventh left open.
  if (!tested) {
    const int count = (tests == AGAINST_BOTH) ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      r.out << "</td><td>";
      if (printPValue) r.out << "\t</td><td>";
    }
    r.out << "</td><td>";
    return true;
  }
  // The test against 0 goes in before the one against 1, the order in which the headings of the
  // tables name them. The flag travels with its t-test because only the one against 1 may be
  // written in the stream's form.
  std::vector<std::pair<qelReal, bool> > ts;  // (t, written on the stream)
  if (tests != AGAINST_ONE) {
    ts.push_back(std::make_pair(qelReportedTTest(v, 0.0, e), false));
  }
  if (tests != AGAINST_ZERO) {
    ts.push_back(std::make_pair(qelReportedTTest(v, 1.0, e), oneAsStream));
  }
  bool mark = false;
  for (const auto& t : ts) {
    if (t.second) {
      r.out << t.first;
    } else {
      r.out << r.f.formatTTests(t.first);
    }
    r.out << "</td><td>";
    if (printPValue) {
      // The p-value is taken from the absolute t-test, so the sign of the estimate does not
      // matter. On an error the function returns with the p-value cell still open, which is the
      // state that pValueCellsOpen closes.
      const qelReal p = qelPValue(std::fabs(t.first), r.err);
      if (r.err != NULL) return false;
      r.out << r.f.formatTTests(p) << "\t</td><td>";
    }
    // One weak test is enough for the mark. With a threshold of 1.96, t-tests of 11 against 0 and
    // 1 against 1 mark the row. A t-test that is not finite marks it too; the explicit check is
    // needed because a comparison with a NaN is false.
    if (!std::isfinite(t.first) || std::fabs(t.first) < threshold) mark = true;
  }
  if (mark) r.out << markPrefix << esc(settings->getgevWarningSign());
  r.out << "</td><td>";
  return true;
}

// Everything after the value of a row. False (err set) on a p-value error.
bool rowBody(HtmlReport& r, const qelBetaLikeParameter& p, TTests tests,
             const char* markPrefix, bool robustOneAsStream) {
  using Figure = qelEstimationResult::Figure;
  // The classical figure decides the form of the whole row: if it is withheld, the row ends there
  // and the robust figure is not looked at.
  const Figure classical = r.res.figureOf(p.index, false);
  // Tested before the matrix, so a fixed parameter reads as fixed also in a report without a
  // variance-covariance matrix. Its row ends after this cell and is shorter than the others.
  if (p.isFixed) {
    r.out << "</td><td>" << " fixed";
  } else if (!r.res.isVarCovarAvailable || classical == Figure::Withheld) {
    r.out << "</td><td>" << qelWithheldFigure;
  } else {
    r.out << "</td><td>";
    // Three sources for the standard error: exactly 0 for a parameter held in place, the computed
    // entry for an index inside the vector, and NaN for an index beyond its end, in place of a
    // read outside the vector.
    const qelReal e = (classical == Figure::Zero) ? 0.0
                      : (p.index < r.se.stdErr.size()) ? r.se.stdErr[p.index]
                                                        : std::nan("");
    if (!statisticGroup(r, p.estimated, e, tests, markPrefix, false,
                        classical == Figure::Tested)) {
      return false;
    }
    // Only now is the robust figure asked for. It can differ from the classical one: a parameter
    // with a usable classical figure may have its robust one withheld, and then the word for a
    // withheld figure takes the place of the whole robust group.
    const Figure robust = r.res.figureOf(p.index, true);
    if (r.res.isRobustVarCovarAvailable && robust == Figure::Withheld) {
      // A robust figure withheld alone ends the row as a withheld
      // classical one does.
      r.out << qelWithheldFigure;
    } else if (r.res.isRobustVarCovarAvailable) {
      const qelReal re = (robust == Figure::Zero) ? 0.0
                         : (p.index < r.se.robustStdErr.size())
                             ? r.se.robustStdErr[p.index]
                             : std::nan("");
      if (!statisticGroup(r, p.estimated, re, tests, markPrefix,
                          robustOneAsStream, robust == Figure::Tested)) {
        return false;
      }
    } else {
      // Without a robust matrix the row gets only two more empty cells, whatever the number of
      // robust headings above it.
      r.out << "</td><td>" << "</td><td>";
    }
  }
  // Closes the last open cell and the row, so after true the caller may start a new row or end the
  // table. After false the cell, the row and the table are all still open.
  r.out << "</td></tr>" << std::endl;
  return true;
}

// A named row: row start, name, formatted value, body.
bool namedRow(HtmlReport& r, const qelBetaLikeParameter& p, TTests tests,
              const char* markPrefix) {
  // Leaves the value cell open on purpose: rowBody begins each of its branches by closing it. A
  // cell closed here as well would shift every figure by one column.
  r.out << "<tr class=" << rowClass(p) << "><td>" << std::endl
        << esc(p.name) << " " << "</td><td>"
        << r.f.formatParameters(p.estimated);
  return rowBody(r, p, tests, markPrefix, false);
}

// Closes a cell, its row and its table, in that order. It fits a failed p-value, which stops the
// output in the middle of a cell.
const char* const pValueCellsOpen = "</td></tr>\n</table>\n";

// Under the heading of a parameter table whose standard errors were taken
// at a point that is not a maximum: the paragraph that says so.
void notMaximumLine(HtmlReport& r) {
  if (r.res.marksStandardErrors()) {
    r.out << "<p>" << esc(qelEstimationResult::notMaximumMark) << "</p>"
          << std::endl;
  }
}

// Lists the betas in the order of the map, by name, and tests each against 0. Fixed betas get a
// row as well; those with a discrete distribution are left out. The document has already been
// ended when it returns false.
bool writeUtilityParameters(
    HtmlReport& r, const std::map<qelString, qelBetaLikeParameter>& betas) {
  const bool printPValue = qelParameters::the()->getgevPrintPValue() != 0;
  r.out << "<h2>Utility parameters</h2>" << std::endl;
  notMaximumLine(r);
  r.out << "<table border=\"1\">" << std::endl;
  r.out << "<tr class=kesstyle><th>            Name </th><th>Value\t\t</th>"
           "<th>Std err\t\t</th><th>t-test</th>";
  if (printPValue) r.out << "<th>p-value</th>";
  r.out << "<th></th>";
  // The robust headings follow the availability of the robust matrix in this table; those for mu,
  // the model parameters and the scales are written in either case.
  if (r.res.isRobustVarCovarAvailable) {
    r.out << "<th>Robust Std err\t\t</th><th>Robust t-test</th>";
    if (printPValue) r.out << "<th>p-value</th>";
    r.out << "<th></th>";
  }
  r.out << "</tr>" << std::endl;
  for (const auto& b : betas) {
    if (b.second.hasDiscreteDistribution) continue;
    if (!namedRow(r, b.second, AGAINST_ZERO, " ")) {
      abandon(r, pValueCellsOpen);
      return false;
    }
  }
  r.out << "</table>" << std::endl;
  return true;
}

// A single row without a name column. A fixed mu writes nothing and counts as success, so the
// report goes on with the next section.
bool writeMu(HtmlReport& r, const qelBetaLikeParameter& mu) {
  if (r.spec->isMuFixed()) return true;
  const bool printPValue = qelParameters::the()->getgevPrintPValue() != 0;
  r.out << "<h2>Homogeneity parameter (mu)</h2>" << std::endl;
  notMaximumLine(r);
  r.out << "<table border=\"1\">" << std::endl;
  if (printPValue) {
    r.out << "<tr class=kesstyle><th>Value\t\t</th><th>Std err\t\t</th>"
             "<th>t-test0</th><th>p-value</th><th>t-test1</th><th>p-value</th>"
             "<th></th><th>Robust Std err\t\t</th><th>Robust t-test0</th>"
             "<th>p-value</th><th>Robust t-test1</th><th>p-value</th><th></th>"
             "</tr>";
  } else {
    r.out << "<tr class=kesstyle><th>Value\t\t</th><th>Std err\t\t</th>"
             "<th>t-test0</th><th>t-test1</th><th></th><th>Robust Std "
             "err\t\t</th><th>Robust t-test0</th><th>Robust t-test1</th>"
             "<th></th></tr>";
  }
  // The value cell is left open for rowBody, as namedRow does. The value goes to the stream
  // directly, without the report's parameter format.
  r.out << std::endl
        << "<tr class=kesstyle><td>" << std::endl
        << qelFormatRealNumbers::withoutNegativeZero(mu.estimated);
  // The last argument makes the robust t-test against 1 appear in the stream's default form; the
  // rows built by namedRow pass false here.
  if (!rowBody(r, mu, AGAINST_BOTH, "", true)) {
    abandon(r, pValueCellsOpen);
    return false;
  }
  r.out << "</table>" << std::endl;
  return true;
}

// Writes the section only if the iterator has an element, so a model without such parameters gets
// no empty table. Each parameter is tested against both 0 and 1.
bool writeModelParameters(HtmlReport& r) {
  qelIterator<qelBetaLikeParameter>* it = r.spec->createAllModelIterator();
  it->first();
  if (it->isDone()) return true;
  const bool printPValue = qelParameters::the()->getgevPrintPValue() != 0;
  r.out << "<h2>Model parameters</h2>" << std::endl;
  notMaximumLine(r);
  r.out << "<table border=\"1\">" << std::endl;
  if (printPValue) {
    r.out << "<tr class=kesstyle><th>            Name </th><th>Value\t\t</th>"
             "<th>Std err\t\t</th><th>t-test 0</th><th>p-value</th>"
             "<th>t-test 1</th><th>p-value</th><th></th><th>Robust Std "
             "err\t\t</th><th>Robust t-test 0</th><th>p-value</th><th>Robust "
             "t-test 1</th><th>p-value</th></tr>";
  } else {
    r.out << "<tr class=kesstyle><th>            Name </th><th>Value\t\t</th>"
             "<th>Std err\t\t</th><th>t-test 0</th><th>t-test 1</th><th></th>"
             "<th>Robust Std err\t\t</th><th>Robust t-test 0</th><th>Robust "
             "t-test 1</th></tr>";
  }
  r.out << std::endl;
  // Starts again from the first element: the check for an empty list above has only positioned the
  // iterator and read nothing.
  for (it->first(); !it->isDone(); it->next()) {
    if (!namedRow(r, it->currentItem(), AGAINST_BOTH, "")) {
      abandon(r, pValueCellsOpen);
      return false;
    }
  }
  r.out << "</table>" << std::endl;
  return true;
}

// The table needs at least one free scale. Once there is one, the fixed scales are listed beside
// it, marked as fixed. The only test is against 1, so there is one t-test column in each group.
bool writeScaleParameters(HtmlReport& r) {
  qelIterator<qelBetaLikeParameter>* it = r.spec->createScaleIterator();
  bool anyFree = false;
  for (it->first(); !it->isDone() && !anyFree; it->next()) {
    anyFree = !it->currentItem().isFixed;
  }
  if (!anyFree) return true;
  const bool printPValue = qelParameters::the()->getgevPrintPValue() != 0;
  r.out << "<h2>Scale parameters</h2>" << std::endl;
  notMaximumLine(r);
  r.out << "<table border=\"1\">" << std::endl;
  if (printPValue) {
    r.out << "<tr class=kesstyle><th>            Name </th><th>Value\t\t</th>"
             "<th>Std err\t\t</th><th>t-test 1</th><th>p-value</th><th></th>"
             "<th>Robust Std err\t\t</th><th>Robust t-test 1</th>"
             "<th>p-value</th><th></th></tr>";
  } else {
    r.out << "<tr class=kesstyle><th>            Name </th><th>Value\t\t</th>"
             "<th>Std err\t\t</th><th>t-test 1</th><th></th><th>Robust Std "
             "err\t\t</th><th>Robust t-test 1</th><th></th></tr>";
  }
  r.out << std::endl;
  // The rewind is needed: the search above stops soon after the first free scale, and without it
  // the scales before that point would be missing from the table.
  for (it->first(); !it->isDone(); it->next()) {
    if (!namedRow(r, it->currentItem(), AGAINST_ONE, "")) {
      abandon(r, pValueCellsOpen);
      return false;
    }
  }
  r.out << "</table>" << std::endl;
  return true;
}

// ---------------------------------------------------------------------
// Utility functions, SNP terms and ratios.

// The utility of an alternative as the model file wrote it: its linear
// terms (or "$NONE"), then " + " and its generalized utility if any.
qelString utilityText(qelModelSpec* spec, unsigned long altId) {
  // Builds plain text and escapes it once at the end, so callers write the result as it is. Two
  // linear terms and a general expression give "B1 * x1 + B2 * x2 + expression".
  std::ostringstream text;
  qelError* lookupErr = NULL;
  std::list<qelUtilTerm>* terms = spec->getUtilFormula(altId, lookupErr);
  delete lookupErr;
  lookupErr = NULL;
  // A failed lookup and an alternative without linear terms look the same here, since the lookup
  // error is dropped. With a general expression the text is then "$NONE + expression".
  if (terms == NULL || terms->empty()) {
    text << "$NONE";
  } else {
    bool firstTerm = true;
    for (const qelUtilTerm& t : *terms) {
      if (!firstTerm) text << " + ";
      firstTerm = false;
      // A random term is shown by the operator name of its coefficient. If the term is flagged as
      // random but has no coefficient object, the name of its beta is used.
      if (t.isRandom && t.randomCoefficient != NULL) {
        text << t.randomCoefficient->getOperatorName();
      } else {
        text << t.beta;
      }
      text << " * " << t.x;
    }
  }
  qelArithNode* general = spec->getNonLinearUtilExpr(altId, lookupErr);
  delete lookupErr;
  if (general != NULL) text << " + " << *general;
  return esc(text.str());
}

// Shows a table with one row per alternative or, when isOL holds, a single line with the
// difference of the first two utilities. Lookup errors are dropped in both cases, so this section
// cannot end the report.
void writeUtilities(HtmlReport& r) {
  qelModelSpec* spec = r.spec;
  qelError* lookupErr = NULL;
  if (spec->isOL()) {
    const unsigned long a0 = spec->getAltId(0, lookupErr);
    const unsigned long a1 = spec->getAltId(1, lookupErr);
    delete lookupErr;
    // The brackets around the second utility matter: it is a sum, and without them the minus sign
    // would seem to apply to its first term only.
    r.out << "<h2>Difference of utility functions</h2>" << std::endl
          << "<p  class=kesstyle>" << std::endl
          << utilityText(spec, a0) << " - ( " << utilityText(spec, a1)
          << " )</p>" << std::endl
          << std::endl;
    return;
  }
  r.out << "<h2>Utility functions</h2>" << std::endl
        << "<table border=\"1\">" << std::endl;
  for (unsigned long i = 0; i < spec->getNbrAlternatives(); ++i) {
    // Turns the position i into the alternative's identifier; the name, the availability and the
    // utility are all looked up by that identifier, never by the position.
    const unsigned long a = spec->getAltId(i, lookupErr);
    const qelString name = spec->getAltName(a, lookupErr);
    const qelString avail = spec->getAvailName(a, lookupErr);
    delete lookupErr;
    // Set back to null after the delete, because the same variable serves the next row; otherwise
    // the lookups would get a dangling pointer and it could be deleted twice.
    lookupErr = NULL;
    r.out << "<tr class=kesstyle>" << "<td>" << a << "</td>" << "<td>"
          << esc(name) << "</td>" << "<td>" << esc(avail) << "</td>" << "<td>"
          << utilityText(spec, a) << "</td></tr>" << std::endl;
  }
  r.out << "</table>" << std::endl << std::endl << std::endl;
}

// Does nothing unless the model applies the transform. The terms are written in the order of the
// list, each with its order and the name of its coefficient, not a value.
void writeSnp(HtmlReport& r, const qelString& base,
              const std::list<std::pair<unsigned short, qelString> >& terms) {
  if (!r.spec->applySnpTransform()) return;
  r.out << "<h2>Seminonparametric transform</h2>" << std::endl
        << "<p>Base parameter: " << esc(base) << "</p>" << std::endl
        << "<p>List of terms:<p> " << std::endl
        << "<table border=\"1\">" << std::endl
        << "<tr class=kesstyle><th>Term of order </th><th>Coefficient</th>"
           "</tr>"
        << std::endl;
  for (const auto& t : terms) {
    r.out << "<tr class=kesstyle><td>" << t.first << "</td><td>"
          << esc(t.second) << "</td></tr>" << std::endl;
  }
  r.out << "</table>" << std::endl;
}

// Each entry maps the name of a ratio to its numerator and denominator, in that order. Both are
// looked up by name in the model, and an empty map writes no heading.
void writeRatios(
    HtmlReport& r,
    const std::map<qelString, std::pair<qelString, qelString> >& ratios) {
  if (ratios.empty()) return;
  r.out << "<h2>Ratio of parameters</h2>" << std::endl
        << "<table border=\"1\">" << std::endl
        << "<tr class=kesstyle><th>Name </th><th>Value\t\t</th></tr>"
        << std::endl;
  for (const auto& ratio : ratios) {
    r.out << "<tr class=kesstyle><td>" << std::endl << esc(ratio.first) << "\t";
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter n = r.spec->getBeta(ratio.second.first, &found);
    if (!found) {
      r.out << "</td><td>" << "Unknown parameter: " << esc(ratio.second.first)
            << std::endl;
    }
    const qelBetaLikeParameter d = r.spec->getBeta(ratio.second.second, &found);
    if (!found) {
      r.out << "</td><td>" << "Unknown parameter: " << esc(ratio.second.second)
            << std::endl;
    }
    r.out << "</td><td>";
    // The figure object decides whether the quotient may be shown. Its answer has to be asked
    // before the value is read, and a refusal prints the same word as a withheld standard error.
    const qelRatioFigure figure(*r.spec, n, d);
    if (figure.isWithheld()) {
      r.out << qelWithheldFigure;
    } else {
      r.out << figure.value();
    }
    r.out << "</td></tr>" << std::endl;
  }
  r.out << "</table>" << std::endl;
}

// ---------------------------------------------------------------------
// Random coefficients, correlations and matrices (only with the
// variance-covariance matrix).

// The standard error and t-test cells of a variance or covariance of the
// random coefficients, as its one answer says; `tTestAsTest` writes the
// t-test in the tests' format (the variances), else in the parameters'
// (the covariances, as they were always written).
void writeDerivedFigure(HtmlReport& r, qelEstimationResult::Figure figure,
                        qelReal stdErr, qelReal t, bool tTestAsTest) {
  // Each case fills two cells, the standard error and the t-test, and leaves a third one open for
  // the caller to close. The caller computes t whatever the case, but only Tested prints it, so
  // the result of a division by a zero standard error does not reach the page.
  switch (figure) {
    case qelEstimationResult::Figure::Withheld:
      r.out << qelWithheldFigure << "</td><td></td><td>";
      return;
    case qelEstimationResult::Figure::Zero:
      r.out << r.f.formatParameters(0.0) << "</td><td></td><td>";
      return;
    case qelEstimationResult::Figure::Tested:
      r.out << r.f.formatParameters(stdErr) << "</td><td>"
            << (tTestAsTest ? r.f.formatTTests(t) : r.f.formatParameters(t))
            << "</td><td>";
      return;
  }
}

// False (err set, document ended) for a variance of an unknown coefficient.
bool writeRandomVariances(
    HtmlReport& r,
    const std::map<qelString, std::pair<qelReal, qelReal> >& variances,
    const std::map<qelString, qelBoolean>& hasStdErr,
    const std::map<qelString, std::pair<qelRandomParameter, qelArithRandom*> >&
        registry) {
  if (variances.empty()) return true;
  r.out << "<h2>Variance of random coefficients</h2>" << std::endl
        << "<table border=\"1\">" << std::endl
        << "<tr class=kesstyle><th>Name</th><th>Value</th><th>Std err</th>"
           "<th>t-test</th><th>Robust Std err</th><th>Robust t-test</th>"
        << std::endl;
  for (const auto& v : variances) {
    // The registry is needed for the distribution of the coefficient. The lookup comes before the
    // row is started, so on an unknown name only the table has to be closed.
    const auto found = registry.find(v.first);
    if (found == registry.end()) {
      r.err = new qelErrMiscError("Parameter " + v.first + " not found");
      abandon(r, "</table>\n");
      return false;
    }
    // A uniform coefficient on [-s, s] has variance s^2 / 3.
    const bool uniform = found->second.second != NULL &&
                         found->second.second->getDistribution() == UNIF_DIST;
    // The variance and its standard error are both divided by 3 for a uniform coefficient. A
    // stored 9 with a standard error of 1.5 is shown as 3 and 0.5; the t-test below is taken from
    // the stored pair, since the factor cancels: 9 / 1.5 = 3 / 0.5 = 6.
    const qelReal value = uniform ? v.second.first / 3.0 : v.second.first;
    const qelReal stdErr = uniform ? v.second.second / 3.0 : v.second.second;
    r.out << "<tr class=kesstyle><td>" << std::endl
          << esc(v.first) << "</td><td>" << r.f.formatParameters(value)
          << "</td><td>";
    // A coefficient without an entry in the flags is treated like one whose flag is false: it is
    // shown as fixed, without a t-test.
    const auto flag = hasStdErr.find(v.first);
    if (flag != hasStdErr.end() && flag->second) {
      writeDerivedFigure(r, r.spec->figureOfRandomVariance(v.first), stdErr,
                         v.second.first / v.second.second, true);
    } else {
      r.out << "fixed" << "</td><td></td><td>";
    }
    r.out << "</td></tr>" << std::endl;
  }
  r.out << "</table>" << std::endl;
  return true;
}

// Both maps are keyed by the same pair of names, so a flag is found only with the names in the
// order the covariance was stored under. The value is written in the stream's default form, while
// its standard error and t-test use the parameters' format.
void writeRandomCovariances(
    HtmlReport& r,
    const std::map<std::pair<qelString, qelString>,
                   std::pair<qelReal, qelReal> >& covariances,
    const std::map<std::pair<qelString, qelString>, qelBoolean>& hasStdErr) {
  if (covariances.empty()) return;
  r.out << "<h2>Covariance of random coefficients</h2>" << std::endl
        << "<table border=\"1\">" << std::endl
        << "<tr class=kesstyle><th>Name1</th><th> Name2</th><th>Value</th>"
           "<th>Std err</th><th>t-test</th><th>Robust Std err</th><th>Robust "
           "t-test</tr>"
        << std::endl;
  for (const auto& c : covariances) {
    r.out << "<tr class=kesstyle><td>" << std::endl
          << esc(c.first.first) << "</td><td>" << esc(c.first.second)
          << "</td><td>" << c.second.first << "</td><td>";
    const auto flag = hasStdErr.find(c.first);
    if (flag != hasStdErr.end() && flag->second) {
      writeDerivedFigure(r, r.spec->figureOfRandomCovariance(c.first),
                         c.second.second, c.second.first / c.second.second,
                         false);
    } else {
      r.out << "fixed" << "</td><td></td><td>";
    }
    r.out << "</td></tr>" << std::endl;
  }
  r.out << "</table>" << std::endl;
}

// t-test, p-value and warning mark of one pair, their cells empty where
// the pair has no t-test (not `tested`). False on a p-value error.
bool pairTest(HtmlReport& r, qelReal t, bool tested) {
  qelParameters* settings = qelParameters::the();
  // Writes as many cells as the tested path, empty, so that the robust columns after it stay in
  // place: the t-test, the p-value if it is printed, and the mark.
  if (!tested) {
    r.out << "</td><td>";
    if (settings->getgevPrintPValue() != 0) r.out << "\t</td><td>";
    r.out << "</td><td>";
    return true;
  }
  r.out << r.f.formatTTests(t) << "</td><td>";
  if (settings->getgevPrintPValue() != 0) {
    // As in statisticGroup, an error leaves the p-value cell open, and the caller closes it with
    // pValueCellsOpen.
    const qelReal p = qelPValue(std::fabs(t), r.err);
    if (r.err != NULL) return false;
    r.out << r.f.formatTTests(p) << "\t</td><td>";
  }
  if (std::fabs(t) < qelReal(settings->getgevTtestThreshold())) {
    r.out << esc(settings->getgevWarningSign());
  }
  r.out << "</td><td>";
  return true;
}

// One matrix over the free coefficients in name order: the entry of a
// pair is that of its record, the smaller name first; on the diagonal the
// variance, or 1 for a correlation. A robust matrix leaves empty the
// cells of a coefficient without a robust figure.
void writeMatrix(HtmlReport& r, const char* heading,
                 const qelCorrelationPairs& pairs, const qelMyMatrix& v,
                 bool correlation, bool robust) {
  // The list of coefficients gives both the headings and the rows. It holds no fixed coefficient,
  // none with a discrete distribution and none whose classical figure is withheld, so the table
  // can be smaller than the matrix v.
  const std::vector<qelCorrelationPairs::Coefficient>& free =
      pairs.coefficients();
  r.out << heading << std::endl << "<table border=\"1\">" << std::endl;
  r.out << "<tr class=kesstyle><th> </th>";
  for (const auto& c : free) r.out << "<th>" << esc(*c.name) << "</th>";
  r.out << "</tr>" << std::endl;
  for (std::size_t a = 0; a < free.size(); ++a) {
    r.out << "<tr><th>" << esc(*free[a].name) << "</th>";
    for (std::size_t b = 0; b < free.size(); ++b) {
      // Both halves of the table read the same entry. Row 2, column 0 gives lo = 0 and hi = 2, as
      // row 0, column 2 does, so the table is symmetric even if rounding has made the matrix
      // slightly unsymmetric.
      const std::size_t lo = std::min(a, b);
      const std::size_t hi = std::max(a, b);
      // Positions in the list differ from positions in the matrix: the list is in name order,
      // while index is the coefficient's row and column in v.
      const unsigned long i = free[lo].index;
      const unsigned long j = free[hi].index;
      // A robust matrix has no entry for a coefficient whose robust
      // figure is withheld: its cells stay empty.
      if (robust && !(pairs.hasRobustFigure(free[a]) &&
                      pairs.hasRobustFigure(free[b]))) {
        r.out << "<td></td>";
        continue;
      }
      qelReal value;
      if (a == b) {
        // The diagonal of a correlation matrix is written as 1 without being computed, so rounding
        // cannot turn it into a figure near 1.
        value = correlation ? 1.0 : v.rowPtr[i][i];
      } else {
        value = correlation ? qelCorrelationOf(v, i, j) : v.rowPtr[i][j];
      }
      r.out << "<td>" << r.f.formatParameters(value) << "</td>";
    }
    r.out << "</tr>" << std::endl;
  }
  r.out << "</table>" << std::endl;
}

// The pairs of free betas: the list ordered by the t-test of their
// difference and, on request, the four matrices. False on a p-value error.
bool writeCorrelations(HtmlReport& r) {
  const bool robust = r.res.isRobustVarCovarAvailable;
  // The pairs and their order come from the model and are the same for the list and the matrices.
  // This function only formats them and must not sort them again.
  const qelCorrelationPairs& pairs = r.spec->getCorrelationPairs();
  qelParameters* settings = qelParameters::the();
  if (settings->getgevPrintVarCovarAsList() != 0) {
    r.out << "<h2>Correlation of coefficients</h2>" << std::endl
          << "<table border=\"1\">" << std::endl;
    if (settings->getgevPrintPValue() != 0) {
      r.out << "<tr class=kesstyle><th>Coefficient1 </th><th>Coefficient2</th>"
               "<th>Covariance</th><th>Correlation</th><th>t-test</th>"
               "<th>p-value</th><th></th><th>Rob. cov.</th><th>Rob. corr.</th>"
               "<th>Rob. t-test</th><th>p-value</th></tr>";
    } else {
      r.out << "<tr class=kesstyle><th>Coefficient1 </th><th>Coefficient2</th>"
               "<th>Covariance</th><th>Correlation</th><th>t-test</th><th></th>"
               "<th>Rob. cov.</th><th>Rob. corr.</th><th>Rob. t-test</th></tr>";
    }
    r.out << std::endl;
    // The pairs come sorted by the absolute t-test, smallest first, with those that have no t-test
    // at the end. For 40 free coefficients this writes 40 * 39 / 2 = 780 rows.
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      // A pair holds only its sort key and two positions, so its figures are computed anew from
      // the matrices for each row.
      const qelCorrelation c = pairs.statistics(k);
      // A line break without a flush: the list has K (K - 1) / 2 rows.
      r.out << "<tr class=kesstyle><td>" << '\n'
            << esc(*pairs.first(k).name) << "\t" << "</td><td>"
            << esc(*pairs.second(k).name)
            << "</td><td>" << r.f.formatParameters(c.covar) << "</td><td>"
            << r.f.formatParameters(c.correl) << "</td><td>";
      if (!pairTest(r, c.ttest, c.tested)) {
        abandon(r, pValueCellsOpen);
        return false;
      }
      // A pair without robust figures ends its row as a report without
      // the robust matrix does.
      if (robust && pairs.hasRobustFigures(k)) {
        // The robust cells follow directly, since pairTest has left an empty cell open. The second
        // call of pairTest uses the robust t-test and its own flag, so a pair may be tested in one
        // group and not in the other.
        r.out << r.f.formatParameters(c.robustCovar) << "</td><td>"
              << r.f.formatParameters(c.robustCorrel) << "</td><td>";
        if (!pairTest(r, c.robustTtest, c.robustTested)) {
          abandon(r, pValueCellsOpen);
          return false;
        }
      }
    }
    r.out << "</table>" << std::endl;
  }
  if (settings->getgevPrintVarCovarAsMatrix() != 0) {
    const qelMyMatrix& v = *r.res.varCovar;
    writeMatrix(r, "<h2>Covariance of coefficients</h2>", pairs, v, false,
                false);
    writeMatrix(r, "<h2>Correlation of coefficients</h2>", pairs, v, true,
                false);
    // The two robust matrices are added only with the robust flag. Their last argument turns on
    // the check that leaves cells empty for a coefficient without a robust figure.
    if (robust) {
      const qelMyMatrix& rv = *r.res.robustVarCovar;
      writeMatrix(r, "<h2>Robust covariance of coefficients</h2>", pairs, rv,
                  false, true);
      writeMatrix(r, "<h2>Robust correlation of coefficients</h2>", pairs, rv,
                  true, true);
    }
  }
  return true;
}

// ---------------------------------------------------------------------
// Constraints and identification.

// False (err set, document ended) when a linear constraint names an
// unknown parameter.
bool writeConstraints(HtmlReport& r) {
  qelModelSpec* spec = r.spec;
  // Both linear lists are fetched before anything is written, so an error in either one finds no
  // open element and abandon gets an empty text.
  const auto equalities = spec->getLinearEqualityConstraints(r.err);
  if (r.err != NULL) {
    abandon(r, "");
    return false;
  }
  const auto inequalities = spec->getLinearInequalityConstraints(r.err);
  if (r.err != NULL) {
    abandon(r, "");
    return false;
  }
  // One heading serves both kinds of linear constraint, so it is written if either list has an
  // entry, with the equalities first.
  if (!equalities.empty() || !inequalities.empty()) {
    r.out << std::endl
          << "<h2>User defined linear constraints</h2>" << std::endl;
  }
  for (const auto& c : equalities) {
    r.out << "<p>" << esc(spec->printEqConstraint(c)) << "</p>" << std::endl;
  }
  for (const auto& c : inequalities) {
    r.out << "<p>" << esc(spec->printIneqConstraint(c)) << "</p>" << std::endl;
  }
  // Unlike the linear constraints, an error from these two calls is dropped, and a null list is
  // simply skipped. The order of the lists has to match that of the headings below.
  qelError* listErr = NULL;
  const std::list<qelNonLinearConstraint>* lists[2] = {
      spec->getNonLinearEqualityConstraints(listErr),
      spec->getNonLinearInequalityConstraints(listErr)};
  delete listErr;
  const char* headings[2] = {"<h2>Nonlinear equality constraints</h2>",
                             "<h2>Nonlinear inequality constraints</h2>"};
  for (int k = 0; k < 2; ++k) {
    if (lists[k] == NULL) continue;
    r.out << headings[k] << std::endl;
    for (const qelNonLinearConstraint& c : *lists[k]) {
      std::ostringstream text;
      text << c;
      r.out << "<p>" << esc(text.str()) << "=0</p>" << std::endl;
    }
  }
  return true;
}

void writeIdentification(HtmlReport& r) {
  r.out << "<p>Smallest singular value of the hessian: ";
  if (r.res.isSmallestSingularValueAvailable) {
    r.out << r.res.smallestSingularValue;
  } else {
    r.out << "not computed";
  }
  r.out << "</p>" << std::endl;
  // Fetched once, because both ways out of this function may print it: as the only text if there
  // are no directions, or below the table that lists them.
  const qelString listing = r.res.listingText();
  if (r.res.eigenVectors.empty()) {
    // A combination above the threshold read because the rounding of the
    // Hessian could move its figures, or a coefficient left out of the
    // listing: the screen's sentences here.
    if (!listing.empty()) {
      r.out << "<p>" << esc(listing) << "</p>" << std::endl;
    }
    return;
  }
  r.out << "<h2>Unidentifiable model</h2>" << std::endl
        << "<p>The log-likelihood is (almost) flat along the following "
           "combinations of parameters</p>"
        << std::endl
        << "<table border=\"0\">" << std::endl;
  // The smallest absolute component that is listed. Smaller ones are left out of a combination, so
  // its rows need not describe the whole vector.
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  qelIterator<qelBetaLikeParameter>* all =
      r.spec->createAllParametersIterator();
  // Each entry pairs a singular value with its vector, whose components are indexed by the
  // parameters' index.
  for (const auto& direction : r.res.eigenVectors) {
    const qelVariables& e = direction.second;
    r.out << "<tr class=kesstyle><td>Sing. value</td><td>=</td><td>"
          << direction.first << "</td></tr>" << std::endl;
    // Remembers which components were printed under a name. With a threshold of 0.1, the vector
    // (0.7, 0.02, -0.7) and a name for index 0 only, the first loop prints 0.7 with that name and
    // the second prints -0.7 as Param[2]; 0.02 is not shown.
    std::vector<bool> named(e.size(), false);
    // One iterator serves all directions, so it has to be rewound for each of them; without that,
    // only the first direction would show names.
    for (all->first(); !all->isDone(); all->next()) {
      const qelBetaLikeParameter p = all->currentItem();
      if (p.isFixed || p.hasDiscreteDistribution || p.index >= e.size()) {
        continue;
      }
      if (std::fabs(e[p.index]) >= threshold) {
        r.out << "<tr class=kesstyle><td>" << e[p.index]
              << "</td><td>*</td><td>" << esc(p.name) << "</td></tr>"
              << std::endl;
        named[p.index] = true;
      }
    }
    // Picks up the components that belong to no listed free parameter, so that a large one is not
    // lost from the combination.
    for (unsigned long k = 0; k < e.size(); ++k) {
      if (std::fabs(e[k]) >= threshold && !named[k]) {
        r.out << "<tr class=kesstyle><td>" << e[k]
              << "</td><td>*</td><td>Param[" << k << "]</td></tr>"
              << std::endl;
      }
    }
  }
  r.out << "</table>" << std::endl;
  // What the step said of the combinations: why their figures are
  // printed or withheld.
  if (!listing.empty()) {
    r.out << "<p>" << esc(listing) << "</p>" << std::endl;
  }
}

}  // namespace

// Expects err to be null on entry, since the sections test it after their calls to see whether
// those failed. On return a non-null err means that the report is absent or ended early. The check
// for results comes before the file is opened, so a call without results leaves an earlier report
// of that name as it was.
void qelModelSpec::writeHtml(const qelString& fileName, qelError*& err) {
  DEBUG_MESSAGE("Write " << fileName);
  if (estimationResults == nullptr) {
    err = new qelErrMiscError("No estimation results to write in " + fileName);
    WARNING(err->describe());
    return;
  }
  // Opening truncates the file, so from here on any earlier report of that name is gone, even if a
  // section fails later.
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out) {
    err = new qelErrMiscError("Cannot open the file " + fileName);
    WARNING(err->describe());
    return;
  }
  HtmlReport r{out, this, *estimationResults, qelStdErrorsOfResult(),
               numberFormat, err};
  writeHead(r, fileName);
  writeDescription(r, modelDescription);
  // A section that returns false has already logged the error and ended the document, so returning
  // is all that is left to do; the stream closes itself when it goes out of scope.
  if (!writeStatistics(r, allAlternativesAlwaysAvailable)) return;
  // Has to come before the parameter tables: until then the vectors are empty, and rowBody would
  // take NaN for each standard error it looks up.
  r.se = qelStdErrorsOf(r.res, true);

  if (!writeUtilityParameters(r, betas)) return;
  if (!writeMu(r, mu)) return;
  if (!writeModelParameters(r)) return;
  if (!writeScaleParameters(r)) return;

  writeUtilities(r);
  writeSnp(r, snpBaseParameter, snpTerms);
  writeRatios(r, ratios);
  out << std::endl;

  if (r.res.isVarCovarAvailable) {
    // Called ahead of the sections on the random coefficients. An error here falls between two
    // sections, so nothing has to be closed except the document.
    computeVarCovarOfRandomParameters(err);
    if (err != NULL) {
      abandon(r, "");
      return;
    }
    if (!writeRandomVariances(r, randomVariances, randomVarianceEstimated,
                              randomParameters)) {
      return;
    }
    writeRandomCovariances(r, randomCovariances, randomCovarianceEstimated);
    if (!writeCorrelations(r)) return;
  }
  if (!writeConstraints(r)) return;
  writeIdentification(r);
  out << "</html>" << std::endl;
  // Closed explicitly so that buffered text is written out before the test. A disk that fills up
  // at the last flush would otherwise go unnoticed, as the destructor reports nothing. The stream
  // keeps its failure state, so an earlier failed write is found here too.
  out.close();
  if (!out) {
    err = new qelErrMiscError("Cannot write the file " + fileName);
    WARNING(err->describe());
  }
}
