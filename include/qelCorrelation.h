#ifndef qelCorrelation_h
#define qelCorrelation_h

#include <cmath>
#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"

/**
 * One pair of estimated coefficients in the correlation tables of the text
 * and HTML reports: covariance, correlation and the t statistic of the
 * difference of the two estimates, classical and robust. coeff1 is the
 * smaller name in byte order.
 */
class qelCorrelation {
 public:
  qelCorrelation();

  /// The classical (robust) fields of the pair (k1, k2) of the estimation
  /// vector from the leading block of v: covariance v12, correlation
  /// v12 / sqrt(v11 v22) and t statistic (b1 - b2) / sqrt(v11 + v22 -
  /// 2 v12), each 0 where the quantity under the root is not positive;
  /// `tested` (`robustTested`) where the difference has a standard
  /// error: its variance lies beyond the rounding of the entries it
  /// subtracts (a pair that the constraints tie moves as one: its 0 is
  /// no measure), and the t statistic within 1 / roundingShare.
  void setClassical(const qelMyMatrix& v, unsigned long k1, unsigned long k2,
                    qelReal b1, qelReal b2);
  void setRobust(const qelMyMatrix& v, unsigned long k1, unsigned long k2,
                 qelReal b1, qelReal b2);

  qelString coeff1;
  qelString coeff2;
  qelReal covar;
  qelReal correl;
  qelReal ttest;
  qelReal robustCovar;
  qelReal robustCorrel;
  qelReal robustTtest;
  bool tested;
  bool robustTested;
};

/// How far beyond 1 the size of a correlation of a variance-covariance
/// matrix can lie by the rounding of its entries (a pair that moves
/// together, -1.0000000000000004): beyond it, the matrix is no variance
/// along that pair.
const qelReal qelCorrelationRounding = qelSQRT_EPSILON;

/// The correlation of (i, j) in the variance-covariance matrix v:
/// v_ij / sqrt(v_ii v_jj), 0 where v_ii v_jj is not positive. A ratio
/// beyond 1 in size by the rounding of the entries alone
/// (qelCorrelationRounding) is held to [-1, 1], as a correlation printed
/// beyond it means nothing; one farther out is the ratio itself, never
/// clamped: the variance step withholds the figures of such a pair and
/// says why (qelCorrelationsBeyondOne). A NaN stays NaN. The entry of the
/// correlation matrices, of every report that writes one and of the
/// pairs' statistics.
inline qelReal qelCorrelationOf(const qelMyMatrix& v, unsigned long i,
                                unsigned long j) {
  const qelReal product = v.rowPtr[i][i] * v.rowPtr[j][j];
  if (!(product > 0.0)) return 0.0;
  const qelReal ratio = v.rowPtr[i][j] / std::sqrt(product);
  if (ratio > 1.0 && ratio <= 1.0 + qelCorrelationRounding) return 1.0;
  if (ratio < -1.0 && ratio >= -1.0 - qelCorrelationRounding) return -1.0;
  return ratio;
}

/// A pair of variables whose correlation lies outside [-1, 1] beyond
/// rounding, and that correlation.
struct qelCorrelationBeyondOne {
  unsigned long first = 0;
  unsigned long second = 0;
  qelReal correlation = 0.0;
  /// The bound of the correlation's rounding, where it was measured.
  qelReal rounding = 0.0;
};

/// Robust pairs whose correlation lies within this of 1 in size, or
/// beyond, are read against the rounding of their entries: near 1 the
/// sandwich's products cancel, and its rounding may reach its figures.
constexpr qelReal qelRobustNearOne = 1e-3;

/// How far the correlation of (i, j) computed from v can lie from that of
/// the matrix whose entries v rounds, where `rounding` bounds the rounding
/// of each entry (0 for none): r = v_ij / sqrt(v_ii v_jj) moves by at most
/// rounding_ij / sqrt(v_ii v_jj) + |r| (rounding_ii / v_ii + rounding_jj /
/// v_jj) / 2 to first order, and never by less than qelCorrelationRounding.
/// Both variances positive.
qelReal qelCorrelationRoundingOf(const qelMyMatrix& v,
                                 const qelMyMatrix& rounding, unsigned long i,
                                 unsigned long j);

/// The pairs among the rows `at` of v (first < second, both of positive
/// variance) whose correlation lies outside [-1, 1] beyond rounding, the
/// farthest first: by more than qelCorrelationRounding, or, with the
/// bounds of the rounding of v's entries (`rounding`, of v's order), by
/// more than qelCorrelationRoundingOf.
std::vector<qelCorrelationBeyondOne> qelCorrelationsBeyondOne(
    const qelMyMatrix& v, const std::vector<unsigned long>& at,
    const qelMyMatrix* rounding = nullptr);

#endif
