#ifndef qelOptimalityTolerances_h
#define qelOptimalityTolerances_h

#include "qelTypes.h"

// The tolerances that judge the point of an estimation, in the estimates'
// standard errors: whether it is a maximum, and whether a bound or an
// inequality is active there (qelActiveSetAtSolution). The variance step,
// the results record and the run driver read them.

/// The largest optimality measure (qelActiveSetAtSolution) at which the
/// point of a constrained optimiser is taken for a maximum: the gradient
/// along the free directions is at most a tenth of the log-likelihood per
/// standard error, so that the point lies within about a tenth of a
/// standard error of the maximum. The optimisers leave well-scaled
/// problems of the test suite and the examples at 6e-4 or less; since the
/// measure grows as the square root of the sample's size for an optimiser
/// whose tolerances are relative, SolvOpt leaves 0.006 at 300,000
/// observations and 0.07 at 30 million. A constraint that misleads an
/// optimiser leaves 1 or more.
const qelReal qelOptimalityTolerance = 0.1;

/// Candidates lie within this distance of their bound or inequality, in
/// standard errors: a point that the optimality tolerance accepts near the
/// bound is on it.
const qelReal qelActiveGapTolerance = qelOptimalityTolerance;

/// A candidate is active when its multiplier, per standard error, exceeds
/// this: a tenth of the optimality tolerance, so that a bound dropped for
/// a weaker push leaves the measure well within that tolerance, while the
/// push of a bound on which the maximum lies is of order 1 or more.
const qelReal qelActivePushTolerance = 0.1 * qelOptimalityTolerance;

#endif
