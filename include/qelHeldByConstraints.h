#ifndef qelHeldByConstraints_h
#define qelHeldByConstraints_h

#include <vector>

#include "qelActiveSet.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The free variables that the active constraints hold at one value once
 * the variables held at their bounds are held: no direction that the
 * constraints leave free moves them (their row of an orthonormal basis of
 * the null space of the active constraints' gradients over the free
 * variables is 0 to rounding). Four alphas that three linear equalities
 * tie to one alpha held at its bound, or a constant that
 * ASC_BUS + ASC_TRAIN + B_COST = 0 ties to two coefficients held at
 * theirs: their variance of 0 is that of a fixed coefficient, as a held
 * variable's is, never a figure from the inverse's rounding. The variance
 * step (qelVarianceStepInversion.cpp) finds them once its inverse over the
 * free variables is formed and clears their rows and columns; the run
 * driver names them and what holds them.
 */
class qelHeldByConstraints {
 public:
  /// Variables that the constraints hold at one value, in increasing
  /// order, and the held variables that hold them there (those that, freed
  /// alone, would move them), in increasing order; `by` is empty where the
  /// constraints hold them alone (an equality whose other coefficients are
  /// fixed).
  struct Group {
    std::vector<unsigned long> variables;
    std::vector<unsigned long> by;
  };

  /// The length of a variable's column of the basis of the free
  /// directions at most which the constraints leave it none: the
  /// reflections' rounding, some 45 eps, above which lies every tie that
  /// the constraints write (B_X - 1e-13 * B_TIME = 0.42 moves B_X by
  /// 1e-13 of B_TIME's moves: something free moves it, by less than the
  /// rounding of its figure).
  static constexpr qelReal pinnedLength = 1e-14;
  /// For each of the variables `over` (in increasing order), whether the
  /// constraints of gradients `gradients` (over every variable) leave it
  /// no direction: its column of the basis of qelNullSpaceBasis over
  /// `over` (rank tolerance sqrt(eps), the Hessian projection's) is at
  /// most pinnedLength long. All false without a gradient, or where a
  /// gradient's entry over `over` is not finite.
  static std::vector<bool> pinnedOver(const std::vector<unsigned long>& over,
                                      const std::vector<trVector>& gradients);

  /// Variable i, pinned over `free` (pinnedOver), is still pinned once the
  /// variables of `out` (left out of the inversion at their values) that
  /// no bound holds may move too: only then is its pin to held bounds
  /// alone, its variance of 0 a fixed coefficient's (FAST_Train, tied
  /// through PUBLIC_Train = PUBLIC_Plane to PUBLIC_Plane left out along a
  /// rise, has none of its own instead).
  static bool isPinnedToHeldAlone(unsigned long i,
                                  const std::vector<unsigned long>& free,
                                  const std::vector<unsigned long>& out,
                                  const qelActiveSet& active);

  /// For each variable of `of` (each in `free`, pinned over it), the held
  /// variables of `held` that free it once freed alone, in the order of
  /// `held`: those that hold it at its value.
  static std::vector<std::vector<unsigned long>> holdersOf(
      const std::vector<unsigned long>& of,
      const std::vector<unsigned long>& free,
      const std::vector<unsigned long>& held,
      const std::vector<trVector>& gradients);

  /// The variables of `free` (the inversion's, in increasing order) that
  /// the active constraints of `active` hold at one value with the held
  /// variables held, outside `out` (the figure-less variables and those
  /// left out of the inversion, in increasing order), and still so with
  /// those of `out` that no bound holds moving too (isPinnedToHeldAlone):
  /// grouped by the held
  /// variables that hold them, groups in the order of their first
  /// variable.
  static std::vector<Group> find(const std::vector<unsigned long>& free,
                                 const std::vector<unsigned long>& out,
                                 const qelActiveSet& active);

  /// The variables of every group, in increasing order.
  static std::vector<unsigned long> variablesOf(
      const std::vector<Group>& groups);
};

#endif
