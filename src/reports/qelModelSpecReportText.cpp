// The plain-text estimation report ".rep": its frame (the order of the
// stages of writeReport), the header, the statistics block, the standard
// errors and the parameter tables. Called once per estimation by the run
// driver after it stored the results with setEstimationResults.

#include <cmath>
#include <fstream>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelNormal.h"
#include "qelOutputTable.h"
#include "qelParameters.h"
#include "qelReportedTTest.h"
#include "qelStdErrorsOfResult.h"
#include "qelStringUtils.h"
#include "qelTypes.h"
#include "qelVersion.h"

namespace {

// Standard errors from the diagonal of a variance-covariance matrix: the
// largest double for a negative variance.
std::vector<qelReal> standardErrors(const qelMyMatrix& v) {
  std::vector<qelReal> se(v.nRows, 0.0);
  for (unsigned long i = 0; i < v.nRows && i < v.nCols; ++i) {
    const qelReal d = v.rowPtr[i][i];
    se[i] = (d < 0.0) ? qelMaxReal : std::sqrt(d);
  }
  return se;
}

// The label of a statistics line, right-aligned in 32 characters.
qelString statLabel(const qelString& label) {
  return fillWithBlanks(label, 32, 0);
}

// Titles of one parameter table: the t-test and p-value titles of each
// hypothesis, classical and robust.
struct TableTitles {
  bool withName;
  std::vector<qelReal> hypotheses;
  std::vector<qelString> tTitles;
  std::vector<qelString> pTitles;
  std::vector<qelString> robustTTitles;
  std::vector<qelString> robustPTitles;
};

unsigned short columnCount(const TableTitles& t) {
  return static_cast<unsigned short>((t.withName ? 1 : 0) + 1 +
                                     2 * (2 + 2 * t.hypotheses.size()));
}

// Builds, fills and prints the tables of estimated parameters with the
// common cells: value, standard error, t-tests and p-values against each
// hypothesis, a warning mark, and the same with the robust errors.
class ParameterTable {
 public:
  ParameterTable(const TableTitles& titles, const std::vector<qelReal>& se,
                 const std::vector<qelReal>& robustSe, qelBoolean varCovar,
                 qelBoolean robust, qelFormatRealNumbers& format,
                 const qelEstimationResult& result)
      : titles(titles),
        result(result),
        stdErr(se),
        robustStdErr(robustSe),
        varCovarAvailable(varCovar),
        robustAvailable(robust),
        numberFormat(format),
        table(columnCount(titles), 1) {
    qelParameters* p = qelParameters::the();
    printPValue = (p->getgevPrintPValue() != 0);
    threshold = static_cast<double>(p->getgevTtestThreshold());
    warningSign = p->getgevWarningSign();
  }

  // Header and separator rows.
  void appendHeader(qelError*& err) {
    std::vector<qelString> header;
    if (titles.withName) header.push_back("Name");
    header.push_back("Value");
    header.push_back("Std err");
    for (size_t h = 0; h < titles.hypotheses.size(); ++h) {
      header.push_back(titles.tTitles[h]);
      header.push_back(printPValue ? titles.pTitles[h] : qelString());
    }
    header.push_back("");
    header.push_back(robustAvailable ? "Rob. std err" : "");
    for (size_t h = 0; h < titles.hypotheses.size(); ++h) {
      header.push_back(robustAvailable ? titles.robustTTitles[h] : "");
      header.push_back(robustAvailable && printPValue ? titles.robustPTitles[h]
                                                      : "");
    }
    header.push_back("");
    std::vector<qelString> dashes;
    for (size_t c = 0; c < header.size(); ++c) {
      dashes.push_back(qelString(header[c].size(), '-'));
    }
    table.appendRow(header, err);
    if (err != NULL) return;
    table.appendRow(dashes, err);
  }

  void appendParameter(const qelBetaLikeParameter& beta, qelError*& err) {
    std::vector<qelString> row(table.nCols());
    size_t c = 0;
    if (titles.withName) row[c++] = beta.name;
    row[c++] = numberFormat.formatParameters(beta.estimated);
    const size_t groupWidth = 2 + 2 * titles.hypotheses.size();
    using Figure = qelEstimationResult::Figure;
    const Figure classical = result.figureOf(beta.index, false);
    if (beta.isFixed) {
      row[c] = "--fixed--";
    } else if (!varCovarAvailable || beta.index >= stdErr.size() ||
               classical == Figure::Withheld) {
      // A matrix shorter than the estimation vector is treated as missing,
      // and so is the standard error of a parameter not identified.
      row[c] = qelWithheldFigure;
    } else {
      // A standard error of 0 (a coefficient held at its bound, or at one
      // value by the constraints) has no tests: they stay empty, as those
      // of a withheld figure do.
      fillGroup(beta, classical == Figure::Zero ? 0.0 : stdErr[beta.index],
                classical == Figure::Tested, &row, c, err);
      if (err != NULL) return;
      if (robustAvailable) {
        // A robust figure withheld alone reads as a withheld classical
        // one does: the text in the standard error's column, the tests
        // empty.
        const Figure robust = result.figureOf(beta.index, true);
        if (robust == Figure::Withheld || beta.index >= robustStdErr.size()) {
          row[c + groupWidth] = qelWithheldFigure;
        } else {
          fillGroup(beta,
                    robust == Figure::Zero ? 0.0 : robustStdErr[beta.index],
                    robust == Figure::Tested, &row, c + groupWidth, err);
          if (err != NULL) return;
        }
      }
    }
    table.appendRow(row, err);
  }

  void print(std::ostream& out) {
    table.computeColWidth();
    out << table;
  }

 private:
  // Std err, the t-tests and p-values of the hypotheses and the mark (those
  // left empty where not `tested`), from column c on.
  void fillGroup(const qelBetaLikeParameter& beta, qelReal se, bool tested,
                 std::vector<qelString>* row, size_t c, qelError*& err) {
    (*row)[c++] = numberFormat.formatParameters(se);
    if (!tested) return;
    bool mark = false;
    for (size_t h = 0; h < titles.hypotheses.size(); ++h) {
      const double t =
          qelReportedTTest(beta.estimated, titles.hypotheses[h], se);
      (*row)[c++] = numberFormat.formatTTests(t);
      if (printPValue) {
        const qelReal pValue = qelPValue(std::fabs(t), err);
        if (err != NULL) return;
        (*row)[c] = numberFormat.formatTTests(pValue);
      }
      ++c;
      if (threshold > std::fabs(t) || !std::isfinite(t)) mark = true;
    }
    if (mark) (*row)[c] = warningSign;
  }

  TableTitles titles;
  const qelEstimationResult& result;
  const std::vector<qelReal>& stdErr;
  const std::vector<qelReal>& robustStdErr;
  qelBoolean varCovarAvailable;
  qelBoolean robustAvailable;
  qelFormatRealNumbers& numberFormat;
  qelOutputTable table;
  bool printPValue;
  double threshold;
  qelString warningSign;
};

// Section head: an empty line, the title and its underline.
void sectionHead(std::ostream& rep, const qelString& title, size_t stars) {
  rep << std::endl << title << std::endl
      << qelString(stars, '*') << std::endl;
}

// Under the head of a parameter table whose standard errors were taken at
// a point that is not a maximum: the line that says so.
void notMaximumLine(std::ostream& rep, const qelEstimationResult& r) {
  if (r.marksStandardErrors()) {
    rep << qelEstimationResult::notMaximumMark << std::endl;
  }
}

}  // namespace

unsigned long qelModelSpec::reportNameWidth() {
  qelIterator<qelBetaLikeParameter>* all = createAllParametersIterator();
  unsigned long longest = 0;
  for (all->first(); !all->isDone(); all->next()) {
    const unsigned long n = all->currentItem().name.size();
    if (n > longest) longest = n;
  }
  return (longest + 1 > 15) ? longest + 1 : 15;
}

void qelModelSpec::writeReportHeader(std::ostream& rep,
                                     const qelAbsTime& stamp) {
  qelVersion* version = qelVersion::the();
  rep << "// This file has automatically been generated." << std::endl
      << "// " << stamp.getTimeString(qelTsfFULL) << std::endl
      << "// " << version->getCopyright() << std::endl
      << std::endl
      << version->getVersionInfoDate() << std::endl
      << version->getVersionInfoAuthor() << std::endl
      << std::endl;
  for (std::list<qelString>::const_iterator line = modelDescription.begin();
       line != modelDescription.end(); ++line) {
    rep << "   " << *line << std::endl;
  }
  rep << std::endl;
}

void qelModelSpec::writeReportStatistics(std::ostream& rep, qelError*& err) {
  const qelEstimationResult& r = *estimationResults;
  const qelReal l0 = r.nullLoglikelihood;
  const qelReal l = r.loglikelihood;
  const qelReal k = static_cast<qelReal>(getNbrNonFixedParameters());

  rep << statLabel("Model: ") << (isMixedLogit() ? " Mixed " : "")
      << modelTypeName() << std::endl;
  if (isMixedLogit()) {
    qelString label = "Number of ";
    if (r.halton) label += "Halton ";
    if (r.hessTrain) label += "Hess-Train ";
    label += "draws: ";
    rep << statLabel(label) << getNumberOfDraws() << std::endl;
  }
  rep << statLabel("Number of estimated parameters: ")
      << getNbrNonFixedParameters() << std::endl;
  rep << statLabel(isAggregateObserved() ? "Number of aggregate observations: "
                                         : "Number of observations: ")
      << r.numberOfObservations << std::endl;
  rep << statLabel("Number of individuals: ") << r.numberOfIndividuals
      << std::endl;
  rep << statLabel("Null log-likelihood: ") << numberFormat.formatStats(l0)
      << std::endl;
  if (allAlternativesAlwaysAvailable) {
    rep << statLabel("Cte log-likelihood: ")
        << numberFormat.formatStats(r.cteLoglikelihood) << std::endl;
  }
  rep << statLabel("Init log-likelihood: ")
      << numberFormat.formatStats(r.initLoglikelihood) << std::endl;
  rep << statLabel("Final log-likelihood: ") << numberFormat.formatStats(l)
      << std::endl;
  rep << statLabel("Likelihood ratio test: ")
      << numberFormat.formatStats(-2.0 * (l0 - l)) << std::endl;
  rep << statLabel("Rho-square: ") << numberFormat.formatStats(1.0 - l / l0)
      << std::endl;
  rep << statLabel("Adjusted rho-square: ")
      << numberFormat.formatStats(1.0 - (l - k) / l0) << std::endl;
  rep << statLabel("Final gradient norm: ")
      << numberFormat.format(1, 0, 3, r.gradientNorm) << std::endl;
  rep << statLabel("Diagnostic: ") << r.reportedDiagnostic() << std::endl;
  if (r.iterations != 0) {
    rep << statLabel("Iterations: ") << r.iterations << std::endl;
  }
  rep << statLabel("Run time: ") << r.runTime << std::endl;

  rep << statLabel("Variance-covariance: ") << qelVarCovarSourceText(this, "")
      << std::endl;

  qelFileNames* names = qelFileNames::the();
  const unsigned short n = names->getNbrSampleFiles();
  rep << statLabel(n == 1 ? "Sample file: " : "Sample files: ");
  const qelString first = names->getSamFile(0, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  rep << first << std::endl;
  for (unsigned short i = 1; i < n; ++i) {
    rep << "\t\t" << names->getSamFile(i, err) << std::endl;
  }
}

void qelModelSpec::writeReportParameterTables(
    std::ostream& rep, const std::vector<qelReal>& stdErr,
    const std::vector<qelReal>& robustStdErr, qelError*& err) {
  const qelBoolean varCovar = estimationResults->isVarCovarAvailable;
  const qelBoolean robust = estimationResults->isRobustVarCovarAvailable;

  // Utility parameters.
  {
    TableTitles t{true, {0.0}, {"t-test"}, {"p-val"}, {"Rob. t-test"},
                  {"Rob. p-val"}};
    ParameterTable table(t, stdErr, robustStdErr, varCovar, robust,
                         numberFormat, *estimationResults);
    table.appendHeader(err);
    for (std::map<qelString, qelBetaLikeParameter>::const_iterator b =
             betas.begin();
         err == NULL && b != betas.end(); ++b) {
      if (b->second.hasDiscreteDistribution) continue;
      table.appendParameter(b->second, err);
    }
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    sectionHead(rep, "Utility parameters", 18);
    notMaximumLine(rep, *estimationResults);
    table.print(rep);
  }

  // Homogeneity parameter, unless fixed at exactly one.
  const qelBetaLikeParameter muParameter = getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!(muParameter.isFixed && muParameter.estimated == 1.0)) {
    TableTitles t{false,
                  {0.0, 1.0},
                  {"t-test(0)", "t-test (1)"},
                  {"p-val(0)", "p-val(1)"},
                  {"Rob. t-test(0)", "Rob. t-test(1)"},
                  {"Rob. p-val(0)", "Rob. p-val(1)"}};
    ParameterTable table(t, stdErr, robustStdErr, varCovar, robust,
                         numberFormat, *estimationResults);
    table.appendHeader(err);
    if (err == NULL) table.appendParameter(muParameter, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    sectionHead(rep, "Homogeneity parameter (mu)", 26);
    notMaximumLine(rep, *estimationResults);
    table.print(rep);
    rep << std::endl;
  }

  // Parameters of the GEV structure, against 0 and 1.
  qelIterator<qelBetaLikeParameter>* model = createAllModelIterator();
  model->first();
  if (!model->isDone()) {
    TableTitles t{true,
                  {0.0, 1.0},
                  {"t-test(0)", "t-test(1)"},
                  {"p-val(0)", "p-val(1)"},
                  {"Rob. t-test(0)", "Rob. t-test(1)"},
                  {"Rob. p-val(0)", "Rob. p-val(1)"}};
    ParameterTable table(t, stdErr, robustStdErr, varCovar, robust,
                         numberFormat, *estimationResults);
    table.appendHeader(err);
    for (; err == NULL && !model->isDone(); model->next()) {
      table.appendParameter(model->currentItem(), err);
    }
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    rep << "Model parameters" << std::endl
        << qelString(18, '*') << std::endl;
    notMaximumLine(rep, *estimationResults);
    table.print(rep);
    rep << std::endl;
  }

  // Scale parameters, against 1, only when one of them is estimated.
  qelIterator<qelBetaLikeParameter>* scale = createScaleIterator();
  scale->first();
  if (!scale->isDone()) {
    TableTitles t{true, {1.0}, {"t-test(1)"}, {"p-val(1)"},
                  {"Rob. t-test(1)"}, {"Rob. p-val(1)"}};
    ParameterTable table(t, stdErr, robustStdErr, varCovar, robust,
                         numberFormat, *estimationResults);
    table.appendHeader(err);
    bool someEstimated = false;
    for (; err == NULL && !scale->isDone(); scale->next()) {
      const qelBetaLikeParameter s = scale->currentItem();
      if (!s.isFixed) someEstimated = true;
      table.appendParameter(s, err);
    }
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    if (someEstimated) {
      sectionHead(rep, "Scale parameters", 16);
      notMaximumLine(rep, *estimationResults);
      table.print(rep);
      rep << std::endl;
    }
  }
}

void qelModelSpec::writeReport(const qelString& fileName, qelError*& err) {
  if (estimationResults == nullptr) {
    err = new qelErrMiscError("No estimation results to write in " +
                              fileName);
    WARNING(err->describe());
    return;
  }
  const unsigned long width = reportNameWidth();
  DEBUG_MESSAGE("Write " << fileName);

  // A file that cannot be written is an error once the other files are
  // written; the report is still built so that they get its values.
  std::ofstream rep(fileName.c_str(), std::ios::out | std::ios::trunc);
  qelError* fileErr = NULL;
  if (!rep.is_open()) {
    fileErr = new qelErrMiscError("Cannot open the report file " + fileName +
                                  " for writing");
    WARNING(fileErr->describe());
  }
  qelAbsTime stamp;
  stamp.setTimeOfDay();
  writeReportHeader(rep, stamp);
  writeReportStatistics(rep, err);
  if (err != NULL) {
    delete fileErr;
    return;
  }

  // Never read a matrix that is not there.
  qelEstimationResult& r = *estimationResults;
  if (r.varCovar == nullptr) r.isVarCovarAvailable = qelFALSE;
  if (r.robustVarCovar == nullptr) r.isRobustVarCovarAvailable = qelFALSE;
  std::vector<qelReal> stdErr;
  std::vector<qelReal> robustStdErr;
  if (r.isVarCovarAvailable) {
    DEBUG_MESSAGE("Var-covar is " << r.varCovar->nRows << "x"
                                  << r.varCovar->nCols);
    stdErr = standardErrors(*r.varCovar);
  }
  if (r.isRobustVarCovarAvailable) {
    robustStdErr = standardErrors(*r.robustVarCovar);
  }

  rep << std::endl;
  writeReportParameterTables(rep, stdErr, robustStdErr, err);
  if (err == NULL) writeReportRandomAndUtilities(rep, width, err);
  if (err == NULL) writeReportConstraintsAndSingular(rep, err);
  if (err != NULL) {
    delete fileErr;
    return;
  }
  DEBUG_MESSAGE("Report file done");
  if (fileErr == NULL) {
    rep.flush();
    if (rep.fail()) {
      fileErr = new qelErrMiscError("Error while writing the report file " +
                                    fileName);
      WARNING(fileErr->describe());
    }
  }
  rep.close();

  appendRunSummaryRow(stamp, stdErr, err);
  writeALogitResults(stamp, stdErr, robustStdErr, err);
  if (fileErr != NULL) {
    // The report's failure came first: it is the one returned.
    delete err;
    err = fileErr;
  }
}
