#ifndef qelZhengTest_h
#define qelZhengTest_h

#include "qelTypes.h"
#include "qelVariables.h"

class qelError;

/**
 * The standardised Zheng statistic of one variable and its residuals:
 * over all ordered pairs of distinct observations,
 *   T = sum K((x_i - x_j) / h) e_i e_j,  V = sum 2 K^2 e_i^2 e_j^2,
 * and the value T / sqrt(V), K being the standard normal density (0
 * beyond 40). Both vectors are borrowed and must stay unchanged until
 * compute has returned.
 *
 * The sums are those of the pairs to their rounding, taken over the rows
 * sorted by the variable in time about linear in the rows
 * (qelGaussianPairSum); a row with an infinite value is summed pair by
 * pair, as written above.
 */
class qelZhengTest {
 public:
  /// Fails on a null vector or on vectors of different lengths.
  qelZhengTest(qelVariables* variable, qelVariables* residuals,
               qelReal bandwidth, qelError*& err);
  /// The statistic; NaN when both sums are 0. Never sets err.
  qelReal compute(qelError*& err);

 private:
  /// The two sums over every ordered pair, one kernel each.
  qelReal pairwiseValue() const;

  qelVariables* variable;
  qelVariables* residuals;
  qelReal bandwidth;
};

#endif
