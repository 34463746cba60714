#ifndef qelLu_h
#define qelLu_h

#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"

/**
 * LU factorisation of a square dense matrix by Crout's method with
 * implicit partial pivoting, in place in the caller's matrix (borrowed,
 * kept alive by the caller), and the solution of A x = b. A pivot of
 * magnitude at most qelEPSILON is replaced by +-qelEPSILON and clears the
 * success flag; a zero row is an error.
 *
 * Used by the Lagrange multipliers of the estimation problem.
 */
class qelLu {
 public:
  explicit qelLu(qelMyMatrix* matrix);

  /// Factorises the matrix as it stands.
  void computeLu(qelError*& err);
  /// Solution of A x = b, owned by this object and overwritten by the next
  /// solve; null on error. Factorises first when not done yet.
  qelVariables* solve(const qelVariables& b, qelError*& err);
  /// Row exchanged with row j at step j of the factorisation.
  const std::vector<unsigned long>& getPermutation() const {
    return permutation;
  }
  /// False before any factorisation and when a pivot was replaced or a
  /// zero row found.
  qelBoolean isSuccessful() const { return success; }

 private:
  qelMyMatrix* matrix;
  std::vector<unsigned long> permutation;
  qelBoolean success;
  qelBoolean luPerformed;
  unsigned long size;
  qelVariables solution;
};

#endif
