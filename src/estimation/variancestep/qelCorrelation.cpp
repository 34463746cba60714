// One pair of the correlation tables, and the order of the tables.

#include "qelCorrelation.h"

#include <algorithm>
#include <cmath>

#include "qelCompareCorrelation.h"
#include "qelEstimationResult.h"

qelCorrelation::qelCorrelation()
    : covar(0.0),
      correl(0.0),
      ttest(0.0),
      robustCovar(0.0),
      robustCorrel(0.0),
      robustTtest(0.0),
      tested(false),
      robustTested(false) {}

namespace {

// The share of the sizes of the entries that the variance of a
// difference subtracts below which it is their rounding: the entries of
// an inverse carry a few eps of themselves, and a pair that the
// constraints tie (A - B = 1) leaves the difference those few eps.
const qelReal differenceRounding = 1e3 * qelEPSILON;

void pairStatistics(const qelMyMatrix& v, unsigned long k1, unsigned long k2,
                    qelReal b1, qelReal b2, qelReal* covariance,
                    qelReal* correlation, qelReal* t, bool* tested) {
  const qelReal s11 = v.rowPtr[k1][k1];
  const qelReal s22 = v.rowPtr[k2][k2];
  const qelReal s12 = v.rowPtr[k1][k2];
  *covariance = s12;
  *correlation = qelCorrelationOf(v, k1, k2);
  const qelReal difference = s11 + s22 - 2.0 * s12;
  const qelReal sizes = std::fabs(s11) + std::fabs(s22) + 2.0 * std::fabs(s12);
  *t = (difference > 0.0) ? (b1 - b2) / std::sqrt(difference) : 0.0;
  *tested = difference > differenceRounding * sizes &&
            std::sqrt(difference) >
                qelEstimationResult::roundingShare * std::fabs(b1 - b2);
}

}  // namespace

void qelCorrelation::setClassical(const qelMyMatrix& v, unsigned long k1,
                                  unsigned long k2, qelReal b1, qelReal b2) {
  pairStatistics(v, k1, k2, b1, b2, &covar, &correl, &ttest, &tested);
}

void qelCorrelation::setRobust(const qelMyMatrix& v, unsigned long k1,
                               unsigned long k2, qelReal b1, qelReal b2) {
  pairStatistics(v, k1, k2, b1, b2, &robustCovar, &robustCorrel,
                 &robustTtest, &robustTested);
}

bool qelCompareCorrelation::operator()(const qelCorrelation& a,
                                       const qelCorrelation& b) const {
  // A value that is not a number sorts after every number.
  const qelReal ta = std::isnan(a.ttest) ? HUGE_VAL : std::fabs(a.ttest);
  const qelReal tb = std::isnan(b.ttest) ? HUGE_VAL : std::fabs(b.ttest);
  if (ta != tb) return ta < tb;
  if (a.coeff1 != b.coeff1) return a.coeff1 < b.coeff1;
  return a.coeff2 < b.coeff2;
}

qelReal qelCorrelationRoundingOf(const qelMyMatrix& v,
                                 const qelMyMatrix& rounding, unsigned long i,
                                 unsigned long j) {
  const qelReal vii = v.rowPtr[i][i];
  const qelReal vjj = v.rowPtr[j][j];
  const qelReal root = std::sqrt(vii * vjj);
  const qelReal ratio = std::fabs(v.rowPtr[i][j]) / root;
  // The quotient and the root round by a few eps themselves.
  const qelReal bound =
      std::fabs(rounding.rowPtr[i][j]) / root +
      0.5 * ratio *
          (std::fabs(rounding.rowPtr[i][i]) / vii +
           std::fabs(rounding.rowPtr[j][j]) / vjj) +
      4.0 * qelEPSILON;
  return std::max(qelCorrelationRounding, bound);
}

std::vector<qelCorrelationBeyondOne> qelCorrelationsBeyondOne(
    const qelMyMatrix& v, const std::vector<unsigned long>& at,
    const qelMyMatrix* rounding) {
  if (rounding != nullptr &&
      (rounding->nRows < v.nRows || rounding->nCols < v.nCols)) {
    rounding = nullptr;
  }
  std::vector<qelCorrelationBeyondOne> beyond;
  for (unsigned long a = 0; a < at.size(); ++a) {
    for (unsigned long b = a + 1; b < at.size(); ++b) {
      const unsigned long i = std::min(at[a], at[b]);
      const unsigned long j = std::max(at[a], at[b]);
      if (i >= v.nRows || j >= v.nRows || j >= v.nCols) continue;
      const qelReal product = v.rowPtr[i][i] * v.rowPtr[j][j];
      if (!(product > 0.0)) continue;
      const qelReal ratio = v.rowPtr[i][j] / std::sqrt(product);
      const qelReal within =
          rounding != nullptr ? qelCorrelationRoundingOf(v, *rounding, i, j)
                              : qelCorrelationRounding;
      if (std::fabs(ratio) > 1.0 + within) {
        beyond.push_back({i, j, ratio});
      }
    }
  }
  std::stable_sort(beyond.begin(), beyond.end(),
                   [](const qelCorrelationBeyondOne& x,
                      const qelCorrelationBeyondOne& y) {
                     return std::fabs(x.correlation) > std::fabs(y.correlation);
                   });
  return beyond;
}
