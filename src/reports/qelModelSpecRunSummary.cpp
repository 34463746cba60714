// The run-summary HTML file: one row appended per estimation, with the
// head and the table header written only by the run that creates the
// file. The file is never rewritten; a failure to write it is a warning.

#include <fstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelHtmlEscape.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelReportedTTest.h"
#include "qelVersion.h"

namespace {

void writeSummaryHead(std::ostream& out, const qelAbsTime& stamp,
                      const std::vector<qelString>& parameters) {
  qelVersion* version = qelVersion::the();
  const qelString v = qelHtmlEscape(version->getVersionInfoDate());
  const qelString author = qelHtmlEscape(version->getVersionInfoAuthor());
  out << "<html>" << std::endl
      << "<head>" << std::endl
      << "<meta http-equiv=\"content-type\" "
         "content=\"text/html;charset=ISO-8859-1\">"
      << std::endl
      << "<title>Report from " << v << "</title>" << std::endl
      << "<meta name=\"keywords\" content=\"kestrum, discrete choice, "
         "random utility\">"
      << std::endl
      << "<meta name=\"description\" content=\"Report from " << v << "\">"
      << std::endl
      << "<meta name=\"author\" content=\"" << author << "\">" << std::endl
      << "</head>" << std::endl
      << "<style>" << std::endl
      << "<!--table" << std::endl
      << ".kesstyle" << std::endl
      << "\t{font-size:10.0pt;" << std::endl
      << "\tfont-weight:400;" << std::endl
      << "\tfont-style:normal;" << std::endl
      << "\tfont-family:Courier;}" << std::endl
      << "-->" << std::endl
      << "</style>" << std::endl
      << std::endl
      << "<body bgcolor=\"#ffffff\">" << std::endl
      << "<h1>" << v << "</h1>" << std::endl
      << "<h2>" << author << "</h2>" << std::endl
      << "<p>This file has automatically been generated.</p>" << std::endl
      << "<p> " << stamp.getTimeString(qelTsfFULL) << "</p>" << std::endl
      << std::endl
      << "<p>" << std::endl
      << "<table border=\"1\">" << std::endl;
  out << "<tr class=kesstyle >"
      << "<th align=left>Time</th>"
      << "<th align=left>Model</th>"
      << "<th align=left>Report</th>"
      << "<th align=left>Loglike</th>"
      << "<th align=left>Rho bar squared</th>"
      << "<th align=left>Observations</th>"
      << "<th align=left>Individuals</th>"
      << "<th align=left>Run time</th>";
  for (size_t i = 0; i < parameters.size(); ++i) {
    out << "<th align=left>" << qelHtmlEscape(parameters[i]) << "</th>"
        << "<th align=left>(t-test 0)</th>";
  }
  out << "<th align=left>Exclude</th>"
      << "</tr>";
}

}  // namespace

void qelModelSpec::appendRunSummaryRow(qelAbsTime& stamp,
                                       const std::vector<qelReal>& stdErr,
                                       qelError*& err) {
  const qelString fileName = qelParameters::the()->getgevSummaryFile();
  // A file that exists but cannot be read already has its head.
  const bool isNew = !qelFileExists::isNameTaken(fileName);
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::app);
  if (!out.is_open()) {
    WARNING("Cannot open the run-summary file " << fileName
                                                << " for appending");
    return;
  }
  if (isNew) writeSummaryHead(out, stamp, summaryParameters);

  const qelEstimationResult& r = *estimationResults;
  const qelReal k = static_cast<qelReal>(getNbrNonFixedParameters());
  qelFileNames* names = qelFileNames::the();
  stamp.setTimeOfDay();
  out << "<tr class=kesstyle >"
      << "<td>" << stamp.getTimeString(qelTsfFULL) << "</td>"
      << "<td>" << qelHtmlEscape(names->getModelName()) << "</td>"
      << "<td>" << qelHtmlEscape(names->getHtmlFile(err)) << "</td>"
      << "<td>" << numberFormat.formatStats(r.loglikelihood) << "</td>"
      << "<td>"
      << numberFormat.formatStats(1.0 - (r.loglikelihood - k) /
                                            r.nullLoglikelihood)
      << "</td>" << std::endl
      << "<td>" << r.numberOfObservations << "</td>"
      << "<td>" << r.numberOfIndividuals << "</td>"
      << "<td>" << qelHtmlEscape(r.runTime) << "</td>";

  for (size_t i = 0; i < summaryParameters.size(); ++i) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = getParameter(summaryParameters[i], &found);
    if (!found) {
      out << "<td align=center>-</td>\t<td align=center>-</td>\t";
    } else if (p.hasDiscreteDistribution) {
      out << "<td>-dist.-</td><td align=center>-</td>";
    } else if (p.isFixed) {
      out << "<td>" << numberFormat.formatParameters(p.estimated) << "</td>"
          << "<td>-fixed-</td>";
    } else if (p.index < stdErr.size() &&
               r.figureOf(p.index, false) ==
                   qelEstimationResult::Figure::Tested) {
      out << "<td>" << numberFormat.formatParameters(p.estimated) << "</td>"
          << "<td>"
          << numberFormat.formatTTests(
                 qelReportedTTest(p.estimated, 0.0, stdErr[p.index]))
          << "</td>";
    } else {
      out << "<td>" << numberFormat.formatParameters(p.estimated) << "</td>"
          << "<td align=center>-</td>";
    }
  }

  qelArithNode* exclude = (err == NULL) ? getExcludeExpr(err) : NULL;
  qelString excludeText;
  if (err == NULL && exclude != NULL) excludeText = exclude->getExpression(err);
  if (err == NULL && exclude != NULL) {
    out << "<td>" << qelHtmlEscape(excludeText) << "</td>";
  } else {
    out << "<td></td>";
  }
  out << "</tr>";
  out.flush();
  if (out.fail()) {
    WARNING("Error while appending to the run-summary file " << fileName);
  }
}
