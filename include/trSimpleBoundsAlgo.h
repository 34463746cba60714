#ifndef trSimpleBoundsAlgo_h
#define trSimpleBoundsAlgo_h

#include "trSimpleBoundsCore.h"

/**
 * The default optimiser of an estimation ("KES"): the simple-bounds
 * trust-region iteration of trSimpleBoundsCore without additions. The run
 * driver builds it on the maximum-likelihood problem, runs it once, reads
 * the solution and deletes it through trNonLinearAlgo.
 */
class trSimpleBoundsAlgo : public trSimpleBoundsCore {
 public:
  /// The start is projected onto the box when it lies outside (with a
  /// warning); err is set when the problem, its objective or its bounds
  /// cannot be used, and the object may then only be deleted.
  trSimpleBoundsAlgo(qelNonLinearProblem* problem, const trVector& x0,
                     qelReal radius, qelError*& err);
  virtual ~trSimpleBoundsAlgo();

  /// "Trust region algorithm with simple bounds (KRW2000)".
  virtual qelString getName();
};

#endif
