#ifndef qelTruncatedSolve_h
#define qelTruncatedSolve_h

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"

/**
 * The least-squares solution of M x = b over the singular values of M
 * beyond a share of the largest: x = sum_k v_k (u_k'b) / w_k over the
 * singular triples (u_k, w_k, v_k) with |w_k| > relative * max |w|. A
 * direction whose singular value is at or below the share gives no
 * movement: M does not determine it, and a step along it would be its
 * rounding (rows of M that repeat others take no part).
 *
 * The one answer for the held model's Newton steps (qelHeldModelStep),
 * the held bounds' search (qelHeldBoundsSearch) and the least change
 * within the equalities (qelEqualityMoves).
 */
class qelTruncatedSolve {
 public:
  /// x (M's columns entries) with M x = b as above; zeros when the
  /// decomposition fails.
  static qelVariables solve(const qelMyMatrix& m, const qelVariables& b,
                            qelReal relative);
};

#endif
