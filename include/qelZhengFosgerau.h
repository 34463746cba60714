#ifndef qelZhengFosgerau_h
#define qelZhengFosgerau_h

#include <vector>

#include "qelOneZhengFosgerau.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelError;
class qelSampleEnuGetIndices;

/**
 * The Zheng-Fosgerau specification tests of one simulation run. Built over
 * the filled sample-enumeration table (one row of floats per observation,
 * laid out as the column map says) and the specification's list of test
 * definitions; `compute` runs every test on every alternative, and the two
 * writers put the results into "<model>_zheng.tex" and "<model>_zheng.enu".
 *
 * The table, the column map and the test list are borrowed; the set owns
 * only its result vectors, read by the reports (and by tests). Per-test
 * vectors are indexed by the test's position in the list, per-alternative
 * ones by the alternative's internal index.
 *
 * Rows whose evaluation failed in the enumeration (cells holding
 * qelSampleEnuGetIndices::failedEvaluation) are left out of every test.
 */
class qelZhengFosgerau {
 public:
  qelZhengFosgerau(float** enumerationData, unsigned long nbrOfRows,
                   qelSampleEnuGetIndices* indices,
                   std::vector<qelOneZhengFosgerau>* tests, qelError*& err);

  /// Refuses a test on the probability of a name that no alternative has,
  /// naming the test, the name and the alternatives: the model file keeps
  /// it (an estimation runs), but the enumeration has no column for it. A
  /// simulation calls it after its enumeration, as the first step of its
  /// tests, so the enumeration file stays.
  static void checkTestedAlternatives(qelError*& err);

  /// Refuses a table handed in by a caller that the tests cannot read:
  /// narrower than the column map, or with more rows than observations.
  static void checkCallerTable(unsigned long nbrOfTableRows,
                               unsigned long nbrOfTableColumns,
                               unsigned long nbrOfObservations,
                               const qelSampleEnuGetIndices& indices,
                               qelError*& err);

  /// The tests of a simulation run over the table that its enumeration
  /// filled (nbrOfRows: the rows it filled): builds the set over the
  /// specification's tests, computes it and writes the LaTeX and the
  /// tab-separated report under the names of the file-name registry. Stops
  /// and reports at the first error, which stays in err.
  static void runAndReport(float** table, unsigned long nbrOfRows,
                           qelSampleEnuGetIndices* indices, qelError*& err);

  /// The two lines of the run's closing file list that name the reports
  /// (tab-separated first), as general messages.
  static void listReportFiles(qelError*& err);

  /// Runs every test in list order; stops at the first error.
  void compute(qelError*& err);
  void computeOneTest(unsigned long testIndex, qelError*& err);
  /// Statistic, regression curves and figures of one alternative.
  void computeTestForAlt(qelVariables* variable, unsigned long testIndex,
                         unsigned long alternative, qelError*& err);

  void writeLatexReport(const qelString& fileName, qelError*& err);
  void writeExcelReport(const qelString& fileName, qelError*& err);

  float** enumerationData;
  unsigned long nbrOfRows;
  qelSampleEnuGetIndices* indices;
  std::vector<qelOneZhengFosgerau>* tests;
  unsigned long nbrOfAlternatives;
  std::vector<qelReal> largestValue;
  std::vector<qelReal> smallestValue;
  std::vector<unsigned long> variableIndex;
  std::vector<std::vector<qelReal> > testValues;
  std::vector<qelReal> bandwidth;
  std::vector<short> keptRows;
  std::vector<std::vector<qelString> > regressionFigures;
  std::vector<qelString> densityFigures;
  std::vector<std::vector<qelVariables> > xAxis;
  std::vector<std::vector<qelVariables> > residualRegression;
  std::vector<std::vector<qelVariables> > lowerBand;
  std::vector<std::vector<qelVariables> > upperBand;
  std::vector<qelString> trimmingLatex;
  std::vector<qelString> trimmingText;
  /// 1 for a row whose evaluation failed; set by compute.
  std::vector<short> failedRows;

 private:
  void markFailedRows(qelError*& err);
  void computeFigures(qelVariables* variable, qelVariables* residuals,
                      qelVariables* probabilities, unsigned long testIndex,
                      unsigned long alternative, qelError*& err);
  /// "name (id)" of an alternative, for messages.
  qelString alternativeLabel(unsigned long alternative);
};

#endif
