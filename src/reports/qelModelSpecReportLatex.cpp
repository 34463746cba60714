// The LaTeX report of an estimation (".tex"): qelModelSpec::writeLatex,
// with the LaTeX labels of the parameters (getLatexName) and the row of one
// parameter of its table (generateLatexRow). Called by the run driver's
// results analysis after the HTML report.
//
// Every text that comes from the model, the data or the run is escaped for
// LaTeX (the label given in the section [LaTeX] is the user's own LaTeX and
// is written unchanged), and every table line is complete, so that the
// report compiles whatever the names and the numbers are.

#include <cmath>
#include <fstream>
#include <sstream>

#include "qelAbsTime.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelLatexEscape.h"
#include "qelModelSpec.h"
#include "qelNormal.h"
#include "qelParameters.h"
#include "qelReportedTTest.h"
#include "qelStdErrorsOfResult.h"
#include "qelStringUtils.h"
#include "qelVersion.h"

namespace {

// One number in the two columns of an "r@{.}l" pair: the part before the
// decimal point, "&", the part after it. A text without a point ("nan",
// "inf", an exponent form without decimals) fills both columns at once.
qelString numberCell(const qelString& formatted) {
  if (formatted.find('.') == qelString::npos) {
    // The sign bit of a NaN depends on how it was produced and means
    // nothing: every NaN reads "nan".
    const qelString text = (formatted == "-nan") ? qelString("nan") : formatted;
    return "\\multicolumn{2}{l}{" + qelLatexEscape(text) + "}";
  }
  qelString cell = formatted;
  replaceAll(&cell, ".", "&");
  return cell;
}

// Writes one line and flushes it.
void line(std::ofstream& out, const qelString& text) {
  out << text << std::endl;
}

// The value cell of the description table's Diagnostic row. The table's
// value column is an `l` column, one line of any length, and a diagnostic
// that says why the point is not a maximum runs to several hundred
// characters: beyond what fits beside the labels on the page (0.45 of the
// text width beside "Number of estimated parameters", about 35 characters
// of the 12pt text), it is set in a paragraph of that width, its first
// line level with its label. A shorter one is written as it is.
qelString diagnosticCell(const qelString& diagnostic) {
  const std::size_t longestOnOneLine = 32;
  const qelString text = qelLatexEscape(diagnostic);
  if (diagnostic.size() <= longestOnOneLine) return text;
  return "\\parbox[t]{0.45\\textwidth}{\\raggedright " + text + "}";
}

// The standard error of a parameter from a list by estimation-vector index;
// NaN when the list has no entry there (matrix not available).
qelReal entryAt(const std::vector<qelReal>& v, unsigned long index) {
  return (index < v.size()) ? v[index] : std::nan("");
}

// The section "Parameters": the table of the betas, the scale parameters,
// the model parameters and mu, numbered through, then the end of the
// document; under the title, for standard errors taken at a point that is
// not a maximum, the line that says so. False (err set) when the
// specification has no beta iterator.
bool writeLatexParameterTable(std::ofstream& out, qelModelSpec* spec,
                              qelIterator<qelBetaLikeParameter>* betas,
                              const qelStdErrorsOfResult& se,
                              qelBoolean robust, qelBoolean notMaximum,
                              qelError*& err) {
  const bool printPValue = qelParameters::the()->getgevPrintPValue() != 0;
  line(out, "\\section{Parameters}");
  if (notMaximum) {
    line(out, qelLatexEscape(qelEstimationResult::notMaximumMark));
    line(out, "");
  }
  line(out, "{\\small");
  if (printPValue) {
    line(out, "\\begin{tabular}{rp{70mm}r@{.}lr@{.}lr@{.}lr@{.}l}");
    if (robust) {
      line(out,
           "         &                       &   \\multicolumn{2}{l}{}    & "
           "\\multicolumn{2}{l}{Robust}  &     \\multicolumn{4}{l}{}   \\\\");
    }
    line(out,
         "Parameter &                       &   \\multicolumn{2}{l}{Coeff.}  "
         "    & \\multicolumn{2}{l}{Asympt.}  &     \\multicolumn{4}{l}{}   "
         "\\\\");
    line(out,
         "number &  Description                     &   "
         "\\multicolumn{2}{l}{estimate}      & \\multicolumn{2}{l}{std. "
         "error}  &   \\multicolumn{2}{l}{$t$-stat}  &   "
         "\\multicolumn{2}{l}{$p$-value}   \\\\");
  } else {
    line(out, "\\begin{tabular}{rp{70mm}r@{.}lr@{.}lr@{.}l}");
    if (robust) {
      line(out,
           "         &                       &   \\multicolumn{2}{l}{}    & "
           "\\multicolumn{2}{l}{Robust}  &     \\multicolumn{2}{l}{}   \\\\");
    }
    line(out,
         "Variable &                       &   \\multicolumn{2}{l}{Coeff.}   "
         "   & \\multicolumn{2}{l}{Asympt.}  &     \\multicolumn{2}{l}{}   "
         "\\\\");
    line(out,
         "number &  Description                     &   "
         "\\multicolumn{2}{l}{estimate}      & \\multicolumn{2}{l}{std. "
         "error}  &   \\multicolumn{2}{l}{$t$-stat}   \\\\");
  }
  line(out, "");
  line(out, "\\hline");
  line(out, "");
  if (betas == NULL) {
    err = new qelErrNullPointer("qelIterator");
    WARNING(err->describe());
    return false;
  }
  unsigned long rowNumber = 0;
  bool againstOne = false;
  // Writes the estimated rows of one group; true when it wrote one.
  auto group = [&](qelIterator<qelBetaLikeParameter>* it, qelReal reference) {
    bool wrote = false;
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      if (p.isFixed) continue;
      ++rowNumber;
      out << rowNumber << " & "
          << spec->generateLatexRow(p, entryAt(se.stdErr, p.index),
                                    entryAt(se.robustStdErr, p.index),
                                    reference);
      out.flush();
      wrote = true;
    }
    return wrote;
  };
  group(betas, 0.0);
  line(out, "\\hline");
  if (group(spec->createScaleIterator(), 1.0)) {
    againstOne = true;
    line(out, "\\hline");
  }
  if (group(spec->createAllModelIterator(), 1.0)) {
    againstOne = true;
    line(out, "\\hline");
  }
  qelError* muErr = NULL;
  const qelBetaLikeParameter mu = spec->getMu(muErr);
  delete muErr;
  if (!mu.isFixed) {
    ++rowNumber;
    out << rowNumber << " & "
        << spec->generateLatexRow(mu, entryAt(se.stdErr, mu.index),
                                  entryAt(se.robustStdErr, mu.index), 1.0);
    againstOne = true;
    line(out, "\\hline");
  }
  line(out, "");
  line(out, "\\end{tabular}");
  if (againstOne) line(out, "\\footnotetext[1]{$t$-test against 1} ");
  line(out, "}");
  line(out, "\\end{document}");
  line(out, "%%% Another joint format");
  line(out, "%%%");
  return true;
}

}  // namespace

qelString qelModelSpec::getLatexName(const qelBetaLikeParameter* p) const {
  if (p == NULL) return qelString();
  std::map<qelString, qelString>::const_iterator found =
      latexNames.find(p->name);
  if (found != latexNames.end()) return found->second;
  return qelLatexEscape(p->name);
}

qelString qelModelSpec::generateLatexRow(const qelBetaLikeParameter& parameter,
                                         qelReal stdErr, qelReal robustStdErr,
                                         qelReal reference) {
  const qelBoolean printPValue =
      qelParameters::the()->getgevPrintPValue() != 0;
  std::ostringstream row;
  row << getLatexName(&parameter) << " & ";
  if (parameter.hasDiscreteDistribution) {
    row << "\\multicolumn{6}{l}{distributed} \\\\" << std::endl;
    return row.str();
  }
  if (parameter.isFixed) {
    row << "\\multicolumn{6}{l}{fixed} \\\\" << std::endl;
    return row.str();
  }
  row << numberCell(numberFormat.formatParameters(parameter.estimated))
      << " & ";
  const qelBoolean robust = estimationResults != nullptr &&
                            estimationResults->isRobustVarCovarAvailable;
  const qelBoolean classical = estimationResults != nullptr &&
                               estimationResults->isVarCovarAvailable;
  // The table shows the robust figures when the record has them, and a
  // robust figure withheld alone is withheld here.
  using Figure = qelEstimationResult::Figure;
  const Figure shown =
      (estimationResults != nullptr)
          ? estimationResults->figureOf(parameter.index, robust != qelFALSE)
          : Figure::Withheld;
  if ((!robust && !classical) || shown == Figure::Withheld) {
    // The columns left after the estimate: standard error, t statistic
    // and, when shown, the p-value.
    row << "\\multicolumn{" << (printPValue ? 6 : 4)
        << "}{l}{var-covar unavailable} \\\\" << std::endl;
    return row.str();
  }
  const qelReal s =
      (shown == Figure::Zero) ? 0.0 : (robust ? robustStdErr : stdErr);
  row << numberCell(numberFormat.formatParameters(s)) << " & ";
  if (shown == Figure::Zero) {
    // Held at its bound, or at one value by the constraints: a standard
    // error of 0 and no tests, their cells left empty.
    row << numberCell(qelString());
    if (printPValue) row << " & " << numberCell(qelString());
    row << " \\\\" << std::endl;
    return row.str();
  }
  const qelReal t = qelReportedTTest(parameter.estimated, reference, s);
  row << numberCell(numberFormat.formatTTests(t));
  if (reference != 0.0) row << "\\footnotemark[1]";
  if (printPValue) {
    qelError* err = NULL;
    const qelReal p = qelPValue(std::fabs(t), err);
    if (err != NULL) {
      WARNING(err->describe());
      delete err;
      // A complete line, so that the table still compiles.
      return getLatexName(&parameter) +
             " & \\multicolumn{6}{l}{Error in generating output} \\\\\n";
    }
    row << " & " << numberCell(numberFormat.formatTTests(p));
  }
  row << " \\\\" << std::endl;
  return row.str();
}

void qelModelSpec::writeLatex(const qelString& fileName, qelError*& err) {
  DEBUG_MESSAGE("Write " << fileName);
  if (estimationResults == nullptr) {
    err = new qelErrMiscError("No estimation results to write in " + fileName);
    WARNING(err->describe());
    return;
  }
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out) {
    err = new qelErrMiscError("Cannot open the file " + fileName);
    WARNING(err->describe());
    return;
  }
  qelAbsTime now;
  now.setTimeOfDay();
  qelVersion* version = qelVersion::the();
  qelEstimationResult& res = *estimationResults;

  // Head.
  line(out, "\\documentclass[12pt]{article}");
  line(out, "");
  line(out, "\\title{" + qelLatexEscape(version->getVersionInfo()) +
                " \\\\ {\\small Compiled " +
                qelLatexEscape(version->getVersionDate()) + "}}");
  line(out, "\\author{" + qelLatexEscape(version->getVersionInfoAuthor()) +
                "}");
  line(out, "\\date{Report created on " +
                qelLatexEscape(now.getTimeString(qelTsfFULL)) + "}");
  line(out, "\\begin{document}");
  line(out, "");
  line(out, "\\maketitle");

  // Description.
  line(out, "\\section{Description}");
  for (const qelString& d : modelDescription) {
    // An empty line gets an empty box: a line break with no line before
    // it in a paragraph does not compile.
    line(out, (d.empty() ? qelString("\\mbox{}") : qelLatexEscape(d)) +
                  "\\\\");
  }
  line(out, "");
  line(out, "");
  line(out, "\\begin{flushleft}");
  line(out, "\\begin{tabular}{rcl}");
  line(out, "\\hline");
  out << "Model &:& " << (isMixedLogit() ? "Mixed " : "")
      << qelLatexEscape(modelTypeName()) << "\\\\" << std::endl;
  if (isMixedLogit()) {
    out << "Number of " << (res.halton ? "Halton " : "")
        << (res.hessTrain ? "Hess-Train " : "") << "draws &:&"
        << getNumberOfDraws() << "\\\\" << std::endl;
  }
  out << "Number of estimated parameters&:&" << getNbrNonFixedParameters()
      << "\\\\" << std::endl;
  out << "Number of " << (isAggregateObserved() ? "aggregate" : "")
      << " observations &:& " << res.numberOfObservations << "\\\\"
      << std::endl;
  out << "Number of individuals&:&" << res.numberOfIndividuals << "\\\\"
      << std::endl;

  const qelReal l0 = res.nullLoglikelihood;
  const qelReal l = res.loglikelihood;
  const qelReal lr = -2.0 * (l0 - l);
  const qelReal rho = 1.0 - l / l0;
  const qelReal adjRho =
      1.0 - (l - qelReal(getNbrNonFixedParameters())) / l0;
  qelFormatRealNumbers& f = numberFormat;
  line(out, "Null log-likelihood&:&" + f.formatStats(l0) + "\\\\");
  if (allAlternativesAlwaysAvailable) {
    line(out, "Cte log-likelihood&:&" + f.formatStats(res.cteLoglikelihood) +
                  "\\\\");
  }
  line(out, "Init log-likelihood&:&" + f.formatStats(res.initLoglikelihood) +
                "\\\\");
  line(out, "Final log-likelihood&:&" + f.formatStats(l) + "\\\\");
  line(out, "Likelihood ratio test &:&" + f.formatStats(lr) + "\\\\");
  line(out, "Rho-square&:&" + f.formatStats(rho) + "\\\\");
  line(out, "Adjusted rho-square&:&" + f.formatStats(adjRho) + "\\\\");
  line(out, "Final gradient norm&:&" + f.format(1, 0, 3, res.gradientNorm) +
                "\\\\");
  line(out, "Diagnostic&:&" + diagnosticCell(res.reportedDiagnostic()) +
                "\\\\");
  if (res.iterations != 0) {
    out << "Iteration&:&" << res.iterations << "\\\\" << std::endl;
  }
  line(out, "Run time&:&" + qelLatexEscape(res.runTime) + "\\\\");
  line(out, "Variance-covariance&:&" + qelVarCovarSourceText(this, "") +
                "\\\\");
  qelFileNames* names = qelFileNames::the();
  const unsigned short nFiles = names->getNbrSampleFiles();
  const qelString first = names->getSamFile(0, err);
  line(out, qelString(nFiles == 1 ? "Sample file&:&" : "Sample files&:&") +
                qelLatexEscape(first) + "\\\\");
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  for (unsigned short i = 1; i < nFiles; ++i) {
    qelError* fileErr = NULL;
    const qelString name = names->getSamFile(i, fileErr);
    delete fileErr;
    line(out, "&&" + qelLatexEscape(name) + "\\\\");
  }
  line(out, "\\end{tabular}");
  line(out, "\\end{flushleft}");

  // Summary statistics.
  line(out, "\\section{Summary statistics}");
  line(out, "\\begin{tabular}{rcl}");
  line(out, "\\multicolumn{3}{l}{\\bf Summary statistics}\\\\");
  out << "\\multicolumn{3}{l}{ Number of observations = $"
      << res.numberOfObservations << "$} \\\\" << std::endl;
  line(out, " $\\mathcal{L}(0)$ &=&  $" + f.formatStats(l0) + "$ \\\\");
  line(out, " $\\mathcal{L}(c)$ &=& " +
                (allAlternativesAlwaysAvailable
                     ? "$" + f.formatStats(res.cteLoglikelihood) + "$"
                     : qelString("???")) +
                "\\\\");
  line(out, " $\\mathcal{L}(\\hat{\\beta})$ &=& $" + f.formatStats(l) +
                " $  \\\\");
  line(out, " $-2[\\mathcal{L}(0) -\\mathcal{L}(\\hat{\\beta})]$ &=& $" +
                f.formatStats(lr) + "$ \\\\");
  line(out, "    $\\rho^2$ &=&   $" + f.formatStats(rho) + "$ \\\\");
  line(out, "    $\\bar{\\rho}^2$ &=&    $" + f.formatStats(adjRho) +
                "$ \\\\");
  line(out, "\\end{tabular}");

  const qelStdErrorsOfResult se = qelStdErrorsOf(res, false);
  if (!writeLatexParameterTable(out, this, sharedBetaIterator, se,
                                res.isRobustVarCovarAvailable,
                                res.marksStandardErrors(), err)) {
    return;
  }
  out.close();
  if (!out) {
    err = new qelErrMiscError("Cannot write the file " + fileName);
    WARNING(err->describe());
  }
}
