#ifndef qelBetaLikeParameter_h
#define qelBetaLikeParameter_h

#include <ostream>

#include "qelTypes.h"

/**
 * One estimable parameter of any family: coefficient, group scale, mu,
 * nest coefficient, cross-nested alpha, network GEV node or link,
 * covariance of random coefficients. Plain value record.
 *
 * `index` is the position in the estimation vector (free parameters only),
 * `id` the position in the value vector of the parameter's family; both
 * are qelBadId while unassigned.
 */
class qelBetaLikeParameter {
 public:
  qelBetaLikeParameter();

  qelString name;
  qelReal defaultValue;
  qelReal lowerBound;
  qelReal upperBound;
  qelBoolean isFixed;
  qelBoolean hasDiscreteDistribution;
  qelReal estimated;
  unsigned long index;
  unsigned long id;
};

/// "x[index]=name (default,estimated) [lower,upper] FIXED |FREE ID=id",
/// on one line, without a line break.
std::ostream& operator<<(std::ostream& str, const qelBetaLikeParameter& p);

#endif
