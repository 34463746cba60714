#ifndef qelLogitHessianTerms_h
#define qelLogitHessianTerms_h

#include <vector>

#include "qelTypes.h"

class qelError;
class qelSample;

/**
 * Bounds on the sizes of the terms that the analytic Hessian of a logit
 * with linear utilities sums (trFunction::getHessianTermSizes). An
 * observation of weight w adds to the entry of coefficients a and b
 * -w (s mu)^2 (sum_j P_j x_ja x_jb - xbar_a xbar_b), xbar the mean of the
 * attributes under the probabilities: terms whose sizes total at most
 * 2 w (s mu)^2 M_a M_b, M_a the largest magnitude of the attributes that a
 * multiplies. With an attribute far from 0 beside its spread (times in
 * seconds, a year, a shift common to every alternative) the terms are
 * large and the entry small, and its rounding is that of the terms.
 * In the logit's usual shape (every free coefficient in every alternative,
 * at most qelProbaMnlModel::splitGenericLimit of them, or in one), where a
 * coefficient in every alternative has derivatives beyond
 * qelProbaMnlModel::farFromZero times their range over the alternatives,
 * the pass sums each observation's covariances themselves,
 * sum_j P_j (x_ja - xbar_a)(x_jb - xbar_b)
 * (qelProbaMnlModel::derivativeBounds): M_a is then the largest deviation
 * of a's derivative from its mean, at most that range.
 *
 * Read from the sample's statistics of its attributes (their smallest and
 * largest values), which the reading keeps: no pass over the sample. The
 * likelihood's objective and the generated estimator's give the same.
 */
class qelLogitHessianTerms {
 public:
  /// The sizes over the estimation vector of `n` variables (sqrt(2) times
  /// the largest scale times mu times M_a for a free coefficient, 0 for
  /// the others; the generated estimator, which sums every covariance of
  /// the usual shape so, takes them too) and the root of the sum of the squared weights of the
  /// sample's rows; false where the model is not a logit with linear
  /// utilities whose Hessian is analytic (qelModelSpec::isSimpleMnlModel).
  static bool sizes(const qelSample& sample, unsigned long n,
                    std::vector<qelReal>* sizes, qelReal* weightsRoot,
                    qelError*& err);

};

#endif
