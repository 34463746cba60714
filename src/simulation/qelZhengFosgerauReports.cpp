// The two reports of the Zheng-Fosgerau tests: the LaTeX document with its
// tables and pstricks figures, and the tab-separated text for a
// spreadsheet.

#include <cmath>
#include <fstream>
#include <sstream>

#include "qelAbsTime.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFormatRealNumbers.h"
#include "qelLatexEscape.h"
#include "qelModelSpec.h"
#include "qelVersion.h"
#include "qelZhengFosgerau.h"

namespace {

// Upper 5% point of the standard normal distribution.
const double rejectionThreshold = 1.645;

// The summary and test values of both reports are formatted here, so the same number reads the
// same in the two files. The curve values of the text report do not come through here.
qelString threeDigits(double value) {
  qelFormatRealNumbers ff;
  return ff.format(0, 1, 3, value);
}

// Both the \ref in the residual table and the \label in the caption are built from this text, so
// the two cannot drift apart. Test 0 gives "fig:0_proba", which no figureLabel can equal, since
// those end in a number.
qelString densityLabel(unsigned long test) {
  std::ostringstream str;
  str << "fig:" << test << "_proba";
  return str.str();
}

// The underscore keeps the pairs distinct: test 1 with alternative 11 gives "fig:1_11", test 11
// with alternative 1 gives "fig:11_1".
qelString figureLabel(unsigned long test, unsigned long alternative) {
  std::ostringstream str;
  str << "fig:" << test << "_" << alternative;
  return str.str();
}

// A text between double quotes in the tab-separated report, its own double
// quotes doubled.
qelString quoted(const qelString& text) {
  qelString result = "\"";
  for (char c : text) {
    if (c == '"') result += '"';
    result += c;
  }
  return result + "\"";
}

bool openReport(std::ofstream& file, const qelString& fileName,
                qelError*& err) {
  file.open(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!file) {
    err = new qelErrMiscError("Cannot open the file " + fileName);
    WARNING(err->describe());
    return false;
  }
  return true;
}

// A failed write leaves its mark on the stream until it is cleared, so this single check after
// close() covers every earlier write as well as the final flush. The caller learns of a failure
// through err alone.
void closeReport(std::ofstream& file, const qelString& fileName,
                 qelError*& err) {
  file.close();
  if (!file) {
    err = new qelErrMiscError("Cannot write the file " + fileName);
    WARNING(err->describe());
  }
}

// User id and name of an alternative; false (with err set and reported)
// when the specification refuses the index.
bool alternativeOf(unsigned long alternative, unsigned long* id,
                   qelString* name, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  *id = spec->getAltId(alternative, err);
  // The test reads err itself, not a return value, so err must be NULL on entry: an older error
  // would pass for a refusal of this index.
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  *name = spec->getAltName(*id, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  return true;
}

}  // namespace

// Expects the result members to be filled beforehand, with one entry per test and, for testValues
// and regressionFigures, one per alternative within it. If an alternative is refused midway, the
// function returns with err set and the file keeps what was written so far.
void qelZhengFosgerau::writeLatexReport(const qelString& fileName,
                                        qelError*& err) {
  DEBUG_MESSAGE("Write LaTeX file " << fileName);
  std::ofstream file;
  if (!openReport(file, fileName, err)) return;
  qelAbsTime now;
  now.setTimeOfDay();
  qelVersion* version = qelVersion::the();

  file << "\\documentclass[12pt]{article}\n"
       << "\n"
       << "\\usepackage{pstricks}\n"
       << "\\usepackage{pst-plot}\n"
       << "\\title{KESSIM: Zheng-Fosgerau test \\\\{\\footnotesize "
       << version->getVersionInfo() << " \\\\  Compiled "
       << version->getVersionDate() << "}}\n"
       << "\\author{" << version->getVersionInfoAuthor() << "}\n"
       << "\\date{Report created on " << now.getTimeString(qelTsfFULL)
       << "}\n"
       << "\\begin{document}\n"
       << "\n"
       << "\\maketitle\n";

  for (unsigned long i = 0; i < tests->size(); ++i) {
    const qelString d = qelLatexEscape((*tests)[i].latexDescription());
    // The table has three columns, the third being for the verdict on each alternative. The
    // trimming text is inserted as it stands, as ready LaTeX, whereas the description has been
    // escaped above.
    file << "\\section{Testing " << d << "}\n"
         << "\\begin{center}\n"
         << "\\begin{tabular}{rll}\n"
         << "Smallest value: & " << threeDigits(smallestValue[i]) << "\\\\\n"
         << "Largest value: & " << threeDigits(largestValue[i]) << "\\\\\n"
         << "Range: & " << threeDigits(largestValue[i] - smallestValue[i])
         << "\\\\\n"
         << "Bandwidth: & " << threeDigits(bandwidth[i]) << "\\\\\n"
         << "Trimming: & \\multicolumn{2}{l}{" << trimmingLatex[i]
         << "}\\\\\n"
         << "\\hline\n"
         << "\\multicolumn{3}{l}{Value of the test for each alternative} "
            "\\\\\n"
         << "\\hline\n";
    unsigned long id;
    qelString name;
    for (unsigned long j = 0; j < nbrOfAlternatives; ++j) {
      if (!alternativeOf(j, &id, &name, err)) return;
      double z = testValues[i][j];
      file << qelLatexEscape(name) << " (" << id << "): & " << threeDigits(z)
           << " & ";
      // This case must come first: a NaN compares false with the threshold and would look like a
      // test that does not reject, and an infinite value would be shown as rejected.
      if (!std::isfinite(z)) {
        file << " \\textbf{not computed}\n";
      } else if (z > rejectionThreshold) {
        // The test is one-sided and the comparison strict: 1.7 is rejected, while 1.645 itself and
        // -3 leave the cell empty.
        file << " \\textbf{rejected} at 5\\% level\n";
      }
      file << "\\\\\n";
    }
    file << "\\hline\n"
         << "\\end{tabular}\n"
         << "\\end{center}\n"
         << "\\begin{center}\n"
         << "\\begin{tabular}{rl}\n"
         << "\\multicolumn{2}{l}{Residual analysis}\\\\\n"
         << "\\hline\n"
         << "Probability: & Figure \\ref{" << densityLabel(i) << "} \\\\\n";
    for (unsigned long j = 0; j < nbrOfAlternatives; ++j) {
      if (!alternativeOf(j, &id, &name, err)) return;
      file << qelLatexEscape(name) << " (" << id << "): & Figure \\ref{"
           << figureLabel(i, j) << "}\\\\\n";
    }
    // The \label sits inside the \caption because it takes the number that the caption assigns. An
    // empty figure is replaced by a line end but keeps its caption, so each \ref in the table
    // above still finds its target.
    file << "\\end{tabular}\n"
         << "\\end{center}\n"
         << "\\begin{figure}\n"
         << "\\begin{center}\n"
         << densityFigures[i] << (densityFigures[i].empty() ? "\n" : "")
         << "\\caption{\\label{" << densityLabel(i) << "}Density of " << d
         << "}\n"
         << "\\end{center}\n"
         << " \\end{figure}\n";
    for (unsigned long j = 0; j < nbrOfAlternatives; ++j) {
      if (!alternativeOf(j, &id, &name, err)) return;
      const qelString& figure = regressionFigures[i][j];
      file << "\\begin{figure}\n"
           << "\\begin{center}\n"
           << figure << (figure.empty() ? "\n" : "")
           << "\\caption{\\label{" << figureLabel(i, j) << "}Testing " << d
           << " with alt. " << qelLatexEscape(name) << "}\n"
           << "\\end{center}\n"
           << " \\end{figure}\n";
    }
    // Forces out the pending figures before the next section. LaTeX can hold only a limited number
    // of them, and each test adds one per alternative plus the density.
    file << "\\clearpage\n";
  }
  file << "\\end{document}\n";
  closeReport(file, fileName, err);
}

void qelZhengFosgerau::writeExcelReport(const qelString& fileName,
                                        qelError*& err) {
  DEBUG_MESSAGE("Write file " << fileName);
  std::ofstream file;
  if (!openReport(file, fileName, err)) return;
  // Writes one curve as one line, each value followed by a tab. The values keep the stream's
  // default of six significant digits, so 0.123456789 is written as 0.123457.
  auto curve = [&file](const qelString& head, const char* label,
                       const qelVariables& values) {
    file << head << quoted(label) << '\t';
    for (double v : values) {
      file << v << '\t';
    }
    file << '\n';
  };
  for (unsigned long t = 0; t < tests->size(); ++t) {
    const qelString head = quoted((*tests)[t].latexDescription()) + "\t";
    // The double tab leaves the third column empty, which puts these values in the fourth, the
    // column where the alternatives below have their test value after name and id.
    file << head << quoted("Smallest value:") << "\t\t"
         << threeDigits(smallestValue[t]) << '\n'
         << head << quoted("Largest value:") << "\t\t"
         << threeDigits(largestValue[t]) << '\n'
         << head << quoted("Range:") << "\t\t"
         << threeDigits(largestValue[t] - smallestValue[t]) << '\n'
         << head << quoted("Bandwidth:") << "\t\t" << threeDigits(bandwidth[t])
         << '\n'
         << head << quoted("Trimming:") << "\t\t" << quoted(trimmingText[t])
         << '\n';
    for (unsigned long a = 0; a < nbrOfAlternatives; ++a) {
      unsigned long id;
      qelString name;
      if (!alternativeOf(a, &id, &name, err)) return;
      file << head << name << '\t' << id << '\t'
           << threeDigits(testValues[t][a]) << '\n';
      // The four curves share the same two leading columns, so the k-th value of each stands in
      // the same column as the k-th value of the x-axis.
      curve(head, "x-axis:", xAxis[t][a]);
      curve(head, "Residuals:", residualRegression[t][a]);
      curve(head, "Lower:", lowerBand[t][a]);
      curve(head, "Upper:", upperBand[t][a]);
    }
    file << quoted("-----------------------------------------") << '\n'
         << '\n';
  }
  file << '\n';
  closeReport(file, fileName, err);
}
