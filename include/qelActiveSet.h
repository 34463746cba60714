#ifndef qelActiveSet_h
#define qelActiveSet_h

#include <utility>
#include <vector>

#include "qelMyMatrix.h"
#include "qelProbeAlongVariable.h"
#include "qelTypes.h"
#include "trVector.h"

/// The model at a point of the variance step, as the active set there
/// leaves it: the variables held at an active bound (in increasing order),
/// the gradients, over the n variables, of the active constraints, the
/// variables that leave the model (not identified, rising, merged), the
/// point, its box and value, and the Hessian of the Lagrangian there with
/// what its finite differences left (borrowed from the step's derivative
/// matrices at that point).
class qelEqualityMoves;

struct qelActiveSet {
  std::vector<unsigned long> held;
  /// The bound at which each of `held` is held (its value where its
  /// bounds meet).
  std::vector<qelReal> heldBounds;
  std::vector<trVector> gradients;
  /// The variables with which the function does not change, that no
  /// bound holds (qelVanishingCurvature), in increasing order.
  std::vector<unsigned long> notIdentified;
  /// The free variables along which the log-likelihood keeps rising
  /// (qelUnattainedMaximum), in increasing order.
  std::vector<unsigned long> rising;
  /// The probabilities and mass points of latent classes that the point
  /// merges (qelLatentClassRules::findMergedClasses), in increasing
  /// order: not identified, their figures withheld. Of each group of
  /// merged classes, all the probabilities but the first's are taken out
  /// of the inversion (mergedOut), held at their values, so that the
  /// others' matrices are those of the model with the group as one class.
  std::vector<unsigned long> merged;
  std::vector<unsigned long> mergedOut;
  /// The free variables without a curvature of their own (or said not
  /// identified) along which the log-likelihood, with the others held, is
  /// higher elsewhere over their reach, in increasing order of the
  /// variables: the point is no maximum along them, and they leave the
  /// inversion, held at their values.
  std::vector<qelProbeAlongVariable::Rise> risenAcrossReach;
  /// The free variables that the Hessian couples upward with another,
  /// one of each pair at least without a unit of its own within its reach
  /// (qelUpwardPairs), in increasing order: read along their combinations,
  /// never alone, and taken out together along the upward direction that
  /// they carry.
  std::vector<unsigned long> upwardPairs;
  /// The variables of those rises read from a bound (a partner moved from
  /// it, or one read into the box) that the point lies a hair from, within
  /// what the selection counts as on it, and that bound: the point is
  /// taken onto it before its figures are read (qelHeldPointMoves).
  std::vector<std::pair<unsigned long, qelReal>> ontoBounds;
  /// The value of the function at the point.
  qelReal value = 0.0;
  /// The point and its box.
  trVector point;
  trVector lower;
  trVector upper;
  /// The gradient that the active constraints leave, in the variables'
  /// units (qelActiveSetAtSolution::getProjectedGradient).
  trVector projected;
  /// The Hessian of the Lagrangian at the point, n x n, and the asymmetry
  /// that its finite differences left (null when none was taken by
  /// differences).
  const qelMyMatrix* hessian = nullptr;
  const qelMyMatrix* asymmetry = nullptr;
  /// The objective's gradient at the point (borrowed as the Hessian is;
  /// null where none is at hand).
  const trVector* gradient = nullptr;
  /// Bounds on the sizes of the terms that the analytic Hessian sums, over
  /// the n variables, and the root of the sum of the items' squared
  /// weights (trFunction::getHessianTermSizes): the rounding of entry
  /// (i, j) is about eps hessianWeightsRoot sizes[i] sizes[j]. Null where
  /// none is known (a Hessian by differences).
  const std::vector<qelReal>* hessianTermSizes = nullptr;
  qelReal hessianWeightsRoot = 0.0;
  /// The moves that keep the equalities at the point (borrowed from the
  /// round that found the active set; null where none were made).
  const qelEqualityMoves* equalityMoves = nullptr;
  /// `hessian` is the BHHH matrix standing for the Hessian
  /// (gevVarCovarFromBHHH where no verdict needs the curvature).
  bool curvatureFromBhhh = false;

  /// The variables that the inversion leaves out: the held ones, those
  /// not identified or along which the log-likelihood keeps rising or is
  /// higher elsewhere over their reach, and those of merged classes taken
  /// out, in increasing order.
  std::vector<unsigned long> leftOut() const;
  /// The indices below n that are not listed (the list in increasing
  /// order).
  static std::vector<unsigned long> complementOf(
      const std::vector<unsigned long>& listed, unsigned long n);
};

#endif
