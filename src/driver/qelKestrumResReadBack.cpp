// The run driver's check of the point that the .res gives a rerun. The
// model file's numbers are read in single precision, and so are the .res's
// (written with the digits that give back that value): a coefficient whose
// estimate single precision cannot hold (a pair of 1.8e9 whose sum the
// data fix to 1e-3) reads back elsewhere, and a rerun or a simulation from
// the .res starts there. Where that point's log-likelihood differs from the
// estimates' by more than a point on a constraint may (qelMissTolerance),
// the run says so. Called by analyzeResults (qelKestrumResults.cpp) before
// the reports are written.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "qelConstraintMiss.h"
#include "qelDisplay.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelSinglePrecision.h"
#include "qelStringUtils.h"
#include "qelVarianceStep.h"
#include "trFunction.h"

namespace {

// The point of the problem that a run from the .res starts at: each
// coefficient, in the model's units (the automatic scaling's undone),
// rounded to single precision, and scaled again.
trVector readBack(const trVector& x, const std::vector<qelReal>& scales) {
  trVector y = x;
  for (unsigned long i = 0; i < y.size(); ++i) {
    const qelReal s = (i < scales.size() && scales[i] > 0.0) ? scales[i] : 1.0;
    y[i] = static_cast<qelReal>(qelToSingle(x[i] / s)) * s;
  }
  return y;
}

}  // namespace

void qelKestrum::sayResReadBack(const trVector& x, qelError*& err) {
  if (problem == NULL || minimizedFunction == NULL) return;
  qelModelSpec* spec = qelModelSpec::the();
  const std::vector<qelReal> scales =
      spec->getReportedDivisors();
  const trVector y = readBack(x, scales);
  // A bound of the change of the log-likelihood: with u_i the standard
  // error of coefficient i with the others held (1 / sqrt(H_ii)),
  // |d'Hd| <= (sum |d_i| / u_i)^2, and the gradient's term is at most the
  // measure per standard error times that sum. Only where it exceeds the
  // tolerance is the log-likelihood evaluated there.
  const qelVariables units = problem->getVarianceStep().getUnitsAtSolution();
  if (units.size() != x.size()) return;
  qelReal sum = 0.0;
  for (unsigned long i = 0; i < x.size(); ++i) {
    const qelReal d = std::fabs(y[i] - x[i]);
    if (d == 0.0) continue;
    if (!(units[i] > 0.0)) return;
    sum += d / units[i];
  }
  const qelReal slope = std::max(0.0, estimationResult.optimalityMeasure);
  if (!(slope * sum + 0.5 * sum * sum > qelMissTolerance)) return;
  trVector at = y;
  qelBoolean success = qelTRUE;
  const qelReal value = minimizedFunction->getFunction(&at, &success, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelReal change = -value - estimationResult.loglikelihood;
  if (success && std::isfinite(value) &&
      !(std::fabs(change) > qelMissTolerance)) {
    return;
  }
  // The coefficients that single precision moves by a material part of
  // what the data allow them, in the model's units.
  std::vector<qelString> moved;
  std::vector<qelString> held;
  std::vector<qelString> read;
  for (unsigned long i = 0; i < x.size(); ++i) {
    const qelReal d = std::fabs(y[i] - x[i]);
    if (!(d / units[i] > 0.01 * sum)) continue;
    const qelReal s = (i < scales.size() && scales[i] > 0.0) ? scales[i] : 1.0;
    moved.push_back(spec->getEstimatedParameterName(i));
    std::ostringstream h;
    h << std::setprecision(15) << x[i] / s;
    held.push_back(h.str());
    read.push_back(moved.back() + " " + qelSingleText(x[i] / s));
  }
  const bool one = moved.size() == 1;
  const qelString resFile = qelFileNames::the()->getResFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  std::ostringstream str;
  str << "The .res writes every coefficient in single precision, as the "
         "model file reads it: "
      << resFile << " gives " << joinNames(read) << " (the run held "
      << joinNames(held) << "), ";
  if (success && std::isfinite(value)) {
    str << "where the log-likelihood is " << std::setprecision(12) << -value
        << ", " << std::fabs(change) << (change < 0.0 ? " below" : " above")
        << " the estimates' " << estimationResult.loglikelihood;
  } else {
    str << "where the model cannot be evaluated";
  }
  str << ". A rerun or a simulation from " << resFile
      << " starts there, not at the estimates: write the model so that "
      << (one ? "its coefficient" : "their coefficients")
      << " fit in single precision (scale the columns that "
      << (one ? "it multiplies" : "they multiply")
      << ", or write nearly equal columns as their sum and difference)";
  const qelString said = str.str();
  WARNING(said);
  estimationResult.withheldWords.push_back(said);
}
