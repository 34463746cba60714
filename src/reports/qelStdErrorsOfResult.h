#ifndef qelStdErrorsOfResult_h
#define qelStdErrorsOfResult_h

// What the reports derive alike from the kept estimation result: the
// standard errors (the HTML report, the LaTeX report and the results
// record of a scripting caller), the origin of the variance-covariance
// matrix (those and the plain-text report) and the text of a withheld
// figure (the text and HTML reports).

#include <cmath>
#include <vector>

#include "qelDisplay.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"
#include "qelParameters.h"

/// The text in place of a withheld figure: the standard error of a
/// parameter without one, and a figure derived from such a parameter.
constexpr const char* qelWithheldFigure = "var-covar unavailable";

/// Standard errors by estimation-vector index (all rows of the matrix).
struct qelStdErrorsOfResult {
  std::vector<qelReal> stdErr;
  std::vector<qelReal> robustStdErr;
};

/// The square roots of the diagonal, the largest double for a negative
/// element (a NaN stays NaN).
inline std::vector<qelReal> qelStdErrorsOfMatrix(const qelMyMatrix& m) {
  std::vector<qelReal> result;
  for (unsigned long i = 0; i < m.nRows && i < m.nCols; ++i) {
    const qelReal d = m.rowPtr[i][i];
    result.push_back((d < 0.0) ? qelMaxReal : std::sqrt(d));
  }
  return result;
}

/// Clears the availability flag of a missing matrix in the result (the
/// change stays for the writers that follow), then builds the standard
/// errors of the available matrices. `announce` logs the size of the
/// classical matrix at debug level.
inline qelStdErrorsOfResult qelStdErrorsOf(qelEstimationResult& res,
                                           bool announce) {
  if (res.varCovar == nullptr) res.isVarCovarAvailable = qelFALSE;
  if (res.robustVarCovar == nullptr) res.isRobustVarCovarAvailable = qelFALSE;
  qelStdErrorsOfResult se;
  if (res.isVarCovarAvailable) {
    if (announce) {
      DEBUG_MESSAGE("Var-covar is " << res.varCovar->nRows << "x"
                                    << res.varCovar->nCols);
    }
    se.stdErr = qelStdErrorsOfMatrix(*res.varCovar);
  }
  if (res.isRobustVarCovarAvailable) {
    se.robustStdErr = qelStdErrorsOfMatrix(*res.robustVarCovar);
  }
  return se;
}

/// What the variance-covariance matrix is derived from, by the settings
/// and the model, as every report writes it; `analyticalEnd` follows the
/// analytical text (the HTML report and the results record end it with a
/// line break, the plain-text and LaTeX reports with nothing).
inline qelString qelVarCovarSourceText(qelModelSpec* spec,
                                       const qelString& analyticalEnd) {
  qelParameters* settings = qelParameters::the();
  if (settings->getgevVarCovarFromBHHH() != 0) return "from BHHH matrix";
  if (spec->isSimpleMnlModel() && settings->getBTRExactHessian() != 0) {
    return "from analytical hessian" + analyticalEnd;
  }
  return "from finite difference hessian";
}

#endif
