#ifndef qelUpwardPairs_h
#define qelUpwardPairs_h

#include <vector>

#include "qelActiveSet.h"

/**
 * The variables that the variance step would read alone, each flat alone,
 * but along which, with another free variable, the Hessian curves upward:
 * a product or an exponential of coefficients started at 0
 * (B exp(G x) at B = G = 0, where B alone adds one constant to every
 * utility and G alone moves nothing, while the two together move the
 * time's coefficient B G away from 0).
 *
 * A variable is read alone where it has no unit of its own within its
 * reach (qelVanishingCurvature::measuredInReach): no curvature, or a
 * standard error with the others held beyond the reach. For each such
 * variable and each other candidate, the 2 x 2 block of the Hessian over
 * the two, equilibrated as the inversion equilibrates it
 * (qelHessianInversion::equilibrationOf), is judged as the inversion
 * judges a direction of the whole matrix: a negative eigenvalue beyond the
 * floor of the readings, the block's rounding along its eigenvector
 * (qelHessianInversion::roundingAlong) over the readings' precision, is a
 * saddle. A symmetric matrix with an indefinite principal block is
 * indefinite itself, so the whole matrix curves upward along some
 * combination of the free variables that holds them; at a maximum every
 * such block is positive semi-definite (|H_ij|^2 <= H_ii H_jj), and only
 * rounding could make it otherwise, which the floor keeps out.
 *
 * The active set's finder calls it before any variable is judged alone
 * (not identified, unattained, a rise over its reach), and keeps the
 * variables found out of those verdicts: the inversion over the free
 * variables then finds the upward direction, and the saddle check reads
 * the rise along it (qelSaddleCheck). No pass over the sample: the
 * Hessian at hand alone.
 */
class qelUpwardPairs {
 public:
  /// Of `candidates` (in increasing order: the free variables that no
  /// bound, constraint or latent class's rule judges), the members of
  /// each pair whose block of at's Hessian curves upward beyond the floor
  /// of the readings, one of them at least measured in its reach; in
  /// increasing order. None where at's Hessian is the BHHH matrix
  /// standing for it, which never curves upward.
  static std::vector<unsigned long> find(
      const qelActiveSet& at, const std::vector<unsigned long>& candidates);
  /// Whether the block of at's Hessian over variables i and j curves
  /// upward beyond the floor of the readings.
  static bool curveUpward(const qelActiveSet& at, unsigned long i,
                          unsigned long j);
};

#endif
