#ifndef qelCorrelation_h
#define qelCorrelation_h

#include <cmath>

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
  /// 2 v12), each 0 where the quantity under the root is not positive.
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
};

/// The correlation of (i, j) in the variance-covariance matrix v:
/// v_ij / sqrt(v_ii v_jj), 0 where v_ii v_jj is not positive, held to
/// [-1, 1]: the rounding of the matrix's entries can push the ratio of a
/// pair that moves together beyond it (-1.0000000003), and a correlation
/// printed beyond it means nothing. A NaN stays NaN. The entry of the
/// correlation matrices, of every report that writes one and of the
/// pairs' statistics.
inline qelReal qelCorrelationOf(const qelMyMatrix& v, unsigned long i,
                                unsigned long j) {
  const qelReal product = v.rowPtr[i][i] * v.rowPtr[j][j];
  if (!(product > 0.0)) return 0.0;
  const qelReal ratio = v.rowPtr[i][j] / std::sqrt(product);
  if (ratio > 1.0) return 1.0;
  if (ratio < -1.0) return -1.0;
  return ratio;
}

#endif
