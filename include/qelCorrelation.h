#ifndef qelCorrelation_h
#define qelCorrelation_h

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

#endif
