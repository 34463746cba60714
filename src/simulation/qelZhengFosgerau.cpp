// Computation of the Zheng-Fosgerau tests over the enumeration table: the
// loop over the tests, the trimming and scaling of one test's variable,
// and the statistic, kernel regression and figures of one alternative.

#include "qelZhengFosgerau.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelFileNames.h"
#include "qelLoopTime.h"
#include "qelModelSpec.h"
#include "qelNonParamRegression.h"
#include "qelPsTricks.h"
#include "qelSampleEnuGetIndices.h"
#include "qelZhengTest.h"

// Runs each Zheng-Fosgerau test on the rows of the enumeration table and keeps the statistics,
// curves and figures for the reports. Rows whose evaluation failed are marked first; then each
// test trims its variable, scales it to the interval from 0 to 1 and handles the alternatives one
// by one. The marks for kept rows are shared state that each test overwrites, so the work for an
// alternative is valid only during the pass of its own test. Results are stored by test index, and
// mostly by alternative within it. An error stops the remaining work.
qelZhengFosgerau::qelZhengFosgerau(float** enumerationData,
                                   unsigned long nbrOfRows,
                                   qelSampleEnuGetIndices* indices,
                                   std::vector<qelOneZhengFosgerau>* tests,
                                   qelError*& err)
    : enumerationData(enumerationData),
      nbrOfRows(nbrOfRows),
      indices(indices),
      tests(tests),
      nbrOfAlternatives(0) {
  std::size_t n = (tests == NULL) ? 0 : tests->size();
  largestValue.assign(n, 0.0);
  smallestValue.assign(n, 0.0);
  variableIndex.assign(n, qelBadId);
  testValues.resize(n);
  bandwidth.assign(n, 0.0);
  keptRows.assign(nbrOfRows, 0);
  regressionFigures.resize(n);
  densityFigures.resize(n);
  xAxis.resize(n);
  residualRegression.resize(n);
  lowerBand.resize(n);
  upperBand.resize(n);
  trimmingLatex.resize(n);
  trimmingText.resize(n);
  failedRows.assign(nbrOfRows, 0);
  const char* missing = NULL;
  if (enumerationData == NULL) {
    missing = "qelReal*";
  } else if (indices == NULL) {
    missing = "qelSampleEnuGetIndices";
  } else if (tests == NULL) {
    missing = "vector<qelOneZhengFosgerau>";
  }
  if (missing != NULL) {
    err = new qelErrNullPointer(missing);
    WARNING(err->describe());
    return;
  }
  nbrOfAlternatives = qelModelSpec::the()->getNbrAlternatives();
}

// Looks for a probability test whose alternative name the specification does not know, and reports
// the first one found. Expression tests name no alternative and are passed over.
void qelZhengFosgerau::checkTestedAlternatives(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const std::vector<qelOneZhengFosgerau>* tests =
      spec->getZhengFosgerauVariables();
  if (tests == NULL) return;
  for (const qelOneZhengFosgerau& t : *tests) {
    if (!t.isProbability() || spec->hasAlternativeNamed(t.getAltName())) {
      continue;
    }
    err = new qelErrMiscError(
        "The Zheng-Fosgerau test \"" + t.getTheName() + "\" of " +
        qelFileNames::the()->getModFile() + " is on the probability of " +
        t.getAltName() + ", which is no alternative of [Utilities]: the "
        "alternatives are " + spec->describeAlternatives() +
        ". Correct the name in [ZhengFosgerau], or remove the test, to "
        "simulate the model");
    WARNING(err->describe());
    return;
  }
}

// Refuses a table with too few columns or with more rows than observations. For 100 observations,
// 120 rows are refused because the last 20 would hold no results, while 80 rows are accepted and
// the tests then use those alone.
void qelZhengFosgerau::checkCallerTable(unsigned long nbrOfTableRows,
                                        unsigned long nbrOfTableColumns,
                                        unsigned long nbrOfObservations,
                                        const qelSampleEnuGetIndices& indices,
                                        qelError*& err) {
  std::ostringstream str;
  if (nbrOfTableColumns < indices.getNbrOfColumns()) {
    str << "The data structure from the external program has "
        << nbrOfTableColumns << " columns when the Zheng-Fosgerau tests need "
        << indices.getNbrOfColumns();
  } else if (nbrOfTableRows > nbrOfObservations) {
    str << "The data structure from the external program has "
        << nbrOfTableRows << " rows for " << nbrOfObservations
        << " observations: the Zheng-Fosgerau tests would read rows that "
           "the enumeration does not fill";
  } else {
    return;
  }
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
}

void qelZhengFosgerau::runAndReport(float** table, unsigned long nbrOfRows,
                                    qelSampleEnuGetIndices* indices,
                                    qelError*& err) {
  qelZhengFosgerau set(table, nbrOfRows, indices,
                       qelModelSpec::the()->getZhengFosgerauVariables(), err);
  // The constructor can only report a missing argument through err, and compute would then
  // dereference it. Each later step is likewise skipped once err is set, and the single warning at
  // the end covers them all.
  if (err == NULL) set.compute(err);
  if (err == NULL) {
    qelString name = qelFileNames::the()->getZhengFosgerauLatex(err);
    if (err == NULL) set.writeLatexReport(name, err);
  }
  if (err == NULL) {
    qelString name = qelFileNames::the()->getZhengFosgerau(err);
    if (err == NULL) set.writeExcelReport(name, err);
  }
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelZhengFosgerau::listReportFiles(qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  qelString text = names->getZhengFosgerau(err);
  if (err != NULL) return;
  qelString latex = names->getZhengFosgerauLatex(err);
  if (err != NULL) return;
  GENERAL_MESSAGE("Zheng-Fosgerau tests:\t\t" << text);
  GENERAL_MESSAGE("Zheng-Fosgerau (LaTeX):\t\t" << latex);
}

// Fills failedRows, which computeOneTest reads for each test, so it must run before the first one.
void qelZhengFosgerau::markFailedRows(qelError*& err) {
  // Columns that the enumeration fills with the failure value: the
  // probability of the choice and every alternative's probability.
  std::vector<unsigned long> columns(1, 1);
  // The vector starts with one element of value 1, the column of the choice's probability; the
  // loop adds one column per alternative.
  for (unsigned long a = 0; a < nbrOfAlternatives; ++a) {
    columns.push_back(indices->getIndexProba(a, err));
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  unsigned long nbrFailed = 0;
  for (unsigned long r = 0; r < nbrOfRows; ++r) {
    const float* row = enumerationData[r];
    short failed = 0;
    for (unsigned long c : columns) {
      // Exact comparison of floats works here because the enumeration stores this very constant in
      // the cell, with no arithmetic in between.
      if (row[c] == qelSampleEnuGetIndices::failedEvaluation) {
        failed = 1;
        break;
      }
    }
    failedRows[r] = failed;
    // The flag is 0 or 1, so adding it counts the row once however many of its columns failed.
    nbrFailed += failed;
  }
  if (nbrFailed > 0) {
    WARNING(nbrFailed << " rows whose evaluation failed in the sample "
                         "enumeration are left out of the Zheng-Fosgerau "
                         "tests");
  }
}

void qelZhengFosgerau::compute(qelError*& err) {
  markFailedRows(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  for (unsigned long i = 0; i < tests->size(); ++i) {
    computeOneTest(i, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}

// Handles one test in four stages: find the column of its variable, trim the rows while tracking
// the extremes, scale the kept values, then run each alternative on them. It overwrites keptRows,
// which computeTestForAlt reads.
void qelZhengFosgerau::computeOneTest(unsigned long testIndex,
                                      qelError*& err) {
  if (testIndex >= tests->size()) {
    err = new qelErrOutOfRange<unsigned long>(testIndex, 0,
                                              tests->size() - 1);
    WARNING(err->describe());
    return;
  }
  // The trimming counts go to a copy: the specification's list is never
  // changed.
  qelOneZhengFosgerau testDefinition = (*tests)[testIndex];

  unsigned long column = indices->getIndexZhengFosgerau(&testDefinition, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (column == qelBadId) {
    std::ostringstream str;
    str << "Id of variable " << testDefinition << " is unknown";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("Index of variables " << testIndex << " [" << testDefinition
                                      << "] is " << column);
  // computeTestForAlt refuses to run while this entry is still qelBadId.
  variableIndex[testIndex] = column;

  unsigned long nbrOfKeptRows = 0;
  // The copy brings along whatever counts the definition held, so they are cleared before the rows
  // are counted.
  testDefinition.resetTrimCounter();
  for (unsigned long r = 0; r < nbrOfRows; ++r) {
    // A failed row is dropped before trim sees it and therefore does not appear in the trimming
    // counts.
    if (failedRows[r] != 0) {
      keptRows[r] = 0;
      continue;
    }
    double x = enumerationData[r][column];
    if (testDefinition.trim(x) != qelFALSE) {
      keptRows[r] = 0;
      continue;
    }
    ++nbrOfKeptRows;
    // The first kept row sets both extremes. Starting from the initial 0 would give a variable
    // running from 5 to 9 a smallest value of 0.
    if (nbrOfKeptRows == 1) {
      smallestValue[testIndex] = x;
      largestValue[testIndex] = x;
    } else {
      if (x > largestValue[testIndex]) largestValue[testIndex] = x;
      if (smallestValue[testIndex] > x) smallestValue[testIndex] = x;
    }
    keptRows[r] = 1;
  }
  GENERAL_MESSAGE("Trimming: " << testDefinition.describeTrimming());
  trimmingLatex[testIndex] = testDefinition.describeTrimmingLatex();
  trimmingText[testIndex] = testDefinition.describeTrimming();

  double range = largestValue[testIndex] - smallestValue[testIndex];
  // Also covers the case where no row was kept, as both extremes are then still 0. Returning here
  // avoids dividing by the range and by the square root of zero rows. The results get one entry
  // per alternative, as after a full run, but with zero statistics and empty curves.
  if (range <= qelEPSILON) {
    WARNING("Not enough variation in "
            << testDefinition << ". Test set to zero for all alternatives");
    testValues[testIndex].assign(nbrOfAlternatives, 0.0);
    regressionFigures[testIndex].assign(nbrOfAlternatives, qelString());
    xAxis[testIndex].assign(nbrOfAlternatives, qelVariables());
    residualRegression[testIndex].assign(nbrOfAlternatives, qelVariables());
    lowerBand[testIndex].assign(nbrOfAlternatives, qelVariables());
    upperBand[testIndex].assign(nbrOfAlternatives, qelVariables());
    return;
  }

  // The bandwidth shrinks with the square root of the kept rows: a setting of 2 on 400 rows gives
  // 2 / 20 = 0.1. It applies to the scaled variable, not to the original units.
  bandwidth[testIndex] =
      testDefinition.bandwidth / std::sqrt(static_cast<double>(nbrOfKeptRows));

  qelVariables variable;
  variable.reserve(nbrOfKeptRows);
  for (unsigned long r = 0; r < nbrOfRows; ++r) {
    if (keptRows[r] != 0) {
      double x = enumerationData[r][column];
      // Maps the smallest value to 0 and the largest to 1: on a variable from 5 to 9, the value 6
      // becomes 1 / 4 = 0.25. computeFigures reverses this for the axis.
      variable.push_back((x - smallestValue[testIndex]) / range);
    }
  }

  // Sized before the loop because computeTestForAlt and computeFigures store by alternative index
  // and do not extend these vectors.
  testValues[testIndex].resize(nbrOfAlternatives);
  regressionFigures[testIndex].resize(nbrOfAlternatives);
  xAxis[testIndex].resize(nbrOfAlternatives);
  residualRegression[testIndex].resize(nbrOfAlternatives);
  upperBand[testIndex].resize(nbrOfAlternatives);
  lowerBand[testIndex].resize(nbrOfAlternatives);

  // On a large sample each alternative takes a while: the screen says what
  // is computed, and how far it is, as the enumeration does.
  GENERAL_MESSAGE("Zheng-Fosgerau statistics and residual regressions of "
                  << nbrOfAlternatives << " alternative"
                  << (nbrOfAlternatives == 1 ? "" : "s") << " on " << nbrOfKeptRows
                  << " rows: " << testDefinition);
  qelLoopTime loopTime(nbrOfAlternatives);
  unsigned long reported = 0;
  for (unsigned long a = 0; a < nbrOfAlternatives; ++a) {
    computeTestForAlt(&variable, testIndex, a, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    loopTime.setIteration(a + 1);
    // At most ten lines a test.
    const unsigned long tenths = (a + 1) * 10 / nbrOfAlternatives;
    // Integer division makes this rise only when another tenth is complete. With 25 alternatives
    // the first line comes after the third, where 30 / 25 = 1, and shows 12%; with 3 alternatives
    // each one gets a line.
    if (tenths > reported) {
      reported = tenths;
      GENERAL_MESSAGE((a + 1) * 100 / nbrOfAlternatives << "%\t" << loopTime);
    }
  }
}

// Builds a name for messages and works even when the lookup fails. It uses an error of its own and
// deletes it, so the caller's err is not affected.
qelString qelZhengFosgerau::alternativeLabel(unsigned long alternative) {
  qelError* err = NULL;
  qelModelSpec* spec = qelModelSpec::the();
  unsigned long id = spec->getAltId(alternative, err);
  std::ostringstream str;
  if (err == NULL) {
    str << spec->getAltName(id, err) << " (" << id << ")";
  }
  if (err != NULL) {
    delete err;
    // The stream may already hold part of the label when the name lookup fails, so it is emptied
    // first.
    str.str("");
    str << "of internal index " << alternative;
  }
  return str.str();
}

// Computes the statistic of one alternative and then its figures. The variable must be the scaled
// one built by computeOneTest for this same test, while keptRows, bandwidth and the extremes still
// describe it.
void qelZhengFosgerau::computeTestForAlt(qelVariables* variable,
                                         unsigned long testIndex,
                                         unsigned long alternative,
                                         qelError*& err) {
  qelOneZhengFosgerau testDefinition = (*tests)[testIndex];
  unsigned long residualColumn = indices->getIndexResid(alternative, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  unsigned long probabilityColumn = indices->getIndexProba(alternative, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (variableIndex[testIndex] == qelBadId) {
    std::ostringstream str;
    str << "Index unknown for variables " << testIndex << " ["
        << testDefinition << "]";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }

  qelVariables residuals;
  qelVariables probabilities;
  if (variable != NULL) {
    residuals.reserve(variable->size());
    probabilities.reserve(variable->size());
  }
  for (unsigned long r = 0; r < nbrOfRows; ++r) {
    // The same filter and row order as for the scaled variable, so that position j of the
    // variable, residuals and probabilities refers to one table row.
    if (keptRows[r] != 0) {
      residuals.push_back(enumerationData[r][residualColumn]);
      probabilities.push_back(enumerationData[r][probabilityColumn]);
    }
  }

  qelZhengTest zhengTest(variable, &residuals, bandwidth[testIndex], err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (testIndex >= testValues.size()) {
    err = new qelErrOutOfRange<unsigned long>(testIndex, 0,
                                              testValues.size() - 1);
    WARNING(err->describe());
    return;
  }
  // Both indices are checked before the statistic is computed, since its result is stored through
  // them.
  if (alternative >= testValues[testIndex].size()) {
    err = new qelErrOutOfRange<unsigned long>(
        alternative, 0, testValues[testIndex].size() - 1);
    WARNING(err->describe());
    return;
  }
  qelReal value = zhengTest.compute(err);
  testValues[testIndex][alternative] = value;
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // This is a warning and not an error: the value stays in testValues as it is, and the figures
  // are still attempted.
  if (!std::isfinite(value)) {
    // All residuals 0 (an alternative never available), a bandwidth of 0,
    // or no pair of rows within reach of the kernel: the value says
    // nothing about the specification.
    WARNING("Zheng-Fosgerau test " << testDefinition << ": the statistic of "
                                   << "alternative "
                                   << alternativeLabel(alternative)
                                   << " is not finite and is not computed");
  }
  computeFigures(variable, &residuals, &probabilities, testIndex,
                 alternative, err);
}

// Regresses the residuals on the scaled variable, then stores the curve, its bands and the
// pstricks code of the figures. It divides by the range, so it relies on computeOneTest having
// returned early for a variable without enough variation.
void qelZhengFosgerau::computeFigures(qelVariables* variable,
                                      qelVariables* residuals,
                                      qelVariables* probabilities,
                                      unsigned long testIndex,
                                      unsigned long alternative,
                                      qelError*& err) {
  const double smallest = smallestValue[testIndex];
  const double range = largestValue[testIndex] - smallest;
  qelNonParamRegression regression(residuals, variable, probabilities,
                                   bandwidth[testIndex], err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  regression.compute(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelVariables& grid = *regression.getNewX();
  qelVariables xValues(grid.size());
  for (std::size_t j = 0; j < grid.size(); ++j) {
    // Undoes the scaling of computeOneTest: with a range of 4 and a smallest value of 5, the grid
    // point 0.25 goes back to 6.
    xValues[j] = range * grid[j] + smallest;
  }
  // The curves are copied before the figure is made, because qelPsTricks::getCode clamps the
  // vectors it is given in place. Stored later, they would carry the limit of the plot instead of
  // the computed values.
  xAxis[testIndex][alternative] = xValues;
  residualRegression[testIndex][alternative] = *regression.getMainPlot();
  lowerBand[testIndex][alternative] = *regression.getLowerPlot();
  upperBand[testIndex][alternative] = *regression.getUpperPlot();

  qelPsTricks regressionPlot(&xValues, regression.getMainPlot(),
                             regression.getUpperPlot(),
                             regression.getLowerPlot(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (testIndex >= regressionFigures.size()) {
    err = new qelErrOutOfRange<unsigned long>(testIndex, 0,
                                              regressionFigures.size() - 1);
    WARNING(err->describe());
    return;
  }
  if (alternative >= regressionFigures[testIndex].size()) {
    err = new qelErrOutOfRange<unsigned long>(
        alternative, 0, regressionFigures[testIndex].size() - 1);
    WARNING(err->describe());
    return;
  }
  regressionFigures[testIndex][alternative] = regressionPlot.getCode(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }

  // The regression's density is per unit of the scaled variable; divided
  // by the range it is per unit of the variable itself.
  qelVariables densityValues = *regression.getDensityPlot();
  // With a range of 4, a density of 0.8 becomes 0.2, which keeps the area under the curve the same
  // on the wider axis. The division changes the local copy, not the regression's own vector.
  densityValues /= static_cast<float>(range);
  qelPsTricks densityPlot(&xValues, &densityValues, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // There is one density figure per test, not per alternative, so each alternative's run replaces
  // the previous one.
  densityFigures[testIndex] = densityPlot.getCode(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
}
