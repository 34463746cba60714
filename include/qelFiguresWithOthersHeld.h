#ifndef qelFiguresWithOthersHeld_h
#define qelFiguresWithOthersHeld_h

#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelMyMatrix.h"

class qelHessianInversion;

/**
 * The figures of free variables that the inverse of the whole model leaves
 * with no variance although the active constraints do not pin them: class
 * probabilities tied by W1 + W2 = 1 beside a saturated class, where the
 * readings of every direction that carries the others' coefficients leave
 * those coefficients, and with them the whole inverse, without variance.
 * Their variance of 0 is no figure. The model with the coefficients that
 * have no figure held at their values determines them: its inverse, over
 * the free variables left, gives them their figures, or none where it
 * gives them no variance either or curves upward along them.
 *
 * The variance step (qelVarianceStepInversion.cpp) calls it once the
 * inverse over the free variables is formed, before the robust matrix is
 * taken from it. The inversion is borrowed.
 */
class qelFiguresWithOthersHeld {
 public:
  explicit qelFiguresWithOthersHeld(qelHessianInversion& inversion);

  /// The free variable free[a] is pinned by the active constraints of
  /// `active`: restricted to the free variables, their gradients span its
  /// own direction, so that the constraints fix it once the held
  /// variables are fixed (W1 of W1 + W2 = 1 with W2 held at its bound), and
  /// its variance of 0 is that of a fixed coefficient.
  static bool isPinned(unsigned long a, const std::vector<unsigned long>& free,
                       const qelActiveSet& active);
  /// A variance of an inverse that is one: beyond 1e-12 of the variance
  /// that the directions the constraints leave free give variable i at
  /// least, share^2 / |H_ii| (share: the length of its row of them,
  /// qelHessianInversion::freeShares, 1 without a constraint), beyond 0
  /// where H_ii is 0, as the variance step reads it.
  static bool hasVariance(qelReal variance, const qelMyMatrix& hessian,
                          unsigned long i, qelReal share = 1.0);

  /// What give found: the variables whose figures are now those of the
  /// model with `held` held at their values, those that have none there
  /// either, whether that model curves upward along them, and the
  /// variables held (in increasing order each).
  struct Outcome {
    std::vector<unsigned long> given;
    std::vector<unsigned long> withheld;
    std::vector<unsigned long> held;
    bool upward = false;
  };

  /// For the variables `unpinned` (among `free`, in increasing order,
  /// each without variance in `inverse`, the inverse over `free`): the
  /// inverse of the model with the free variables of `figureless` held at
  /// their values; where it gives them a variance beyond rounding
  /// (1e-12 of their variance with the others held, from `hessian`, the
  /// Hessian of the Lagrangian over the n variables), their rows and
  /// columns of `inverse` are their block of it, the others' entries with
  /// them 0. `judged`: the point is measured as a maximum so far
  /// (qelHessianInversion::invertOver). err set on an error.
  Outcome give(const std::vector<unsigned long>& unpinned,
               const std::vector<unsigned long>& free,
               const std::vector<unsigned long>& figureless,
               const qelActiveSet& active, const qelMyMatrix& hessian,
               bool judged, qelMyMatrix* inverse, qelError*& err);

 private:
  qelHessianInversion& inversion;
};

#endif
