#ifndef qelEqualityFunction_h
#define qelEqualityFunction_h

#include <functional>

#include "qelTypes.h"
#include "trVector.h"

/// A nonlinear equality h(x) = 0 as the moves of a point onto it read it
/// (qelProjectedSolution, qelStartOnEqualities): writes h(x) and, unless
/// `gradient` is null, its gradient at x; returns false where they cannot
/// be evaluated there.
typedef std::function<bool(const trVector& x, qelReal* value,
                           trVector* gradient)>
    qelEqualityFunction;

/// The largest value of a nonlinear equality at x that the rounding of its
/// evaluation in double precision explains, from its value and its
/// gradient there: (terms + 2) eps (sum_i |g_i x_i| + |h(x)|), terms the
/// number of non-zero g_i, the rounding of its first-order terms.
qelReal qelRoundingOfValue(qelReal value, const trVector& gradient,
                           const trVector& x);

class qelError;
class trFunction;

/// The nonlinear equality h over n variables as the moves read it. The
/// first error of its evaluations is kept in *err, and every later
/// evaluation fails. h is borrowed.
qelEqualityFunction qelEqualityOf(trFunction* h, unsigned long n,
                                  qelError** err);

#endif
