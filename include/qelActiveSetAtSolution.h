#ifndef qelActiveSetAtSolution_h
#define qelActiveSetAtSolution_h

#include <functional>
#include <utility>
#include <vector>

#include "qelOptimalityTolerances.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * Which bounds and inequalities are active at an optimiser's solution, and
 * how far that point is from a maximum, both measured without units. The
 * variance-covariance computation of the maximum-likelihood problem uses
 * the first, the run driver's end-of-run check the second.
 *
 * Units. Each variable is measured in its scale d_i = 1 / sqrt(|H_ii|), H
 * the Hessian of the Lagrangian (qelSymmetricScales): the standard error
 * of the estimate with the others held, so that the model's units, the
 * sample size aside, do not matter. In these units the gradient of the
 * minimised function (minus the log-likelihood) is s = D g, and every
 * constraint gradient a becomes the unit normal D a / |D a|.
 *
 * Activity. Equalities are always active, and so is a variable whose two
 * bounds meet. A bound or a linear inequality is a candidate when the
 * point is on it: within qelActiveGapTolerance of it in those units, and
 * within qelActiveReach of it in its own size (max(1, |x_i|, |bound|) for a
 * bound, max(1, |b|, sum |a_k x_k|) for an inequality a.x <= b), so that a
 * coefficient whose standard error is huge is not on every bound within
 * reach of it. A candidate is active when the gradient pushes the point
 * against it: its multiplier in the least-squares solution of
 * s + N mu = 0 over the equalities and the candidates (N their unit
 * normals, each pointing out of the feasible side) exceeds
 * qelActivePushTolerance. Candidates that do not push are dropped one by
 * one, the weakest first, and the multipliers found again. Whether an
 * optimiser stopped on a bound or 1e-8 inside it thus changes nothing, and
 * a bound that the maximum only touches is not active.
 *
 * Bounds of the coefficients that a Newton step can move are decided by
 * the held bounds' search (qelHeldBoundsSearch), which hands its held set
 * in (holdAt): those bounds are held as equalities, pushing whatever their
 * multiplier, and the measure is that of the point with them held.
 *
 * A variable whose whole box lies within qelActiveGapTolerance, its bounds
 * apart, and that no bound holds, is one that the data hardly determine
 * within its bounds: any point of the box is within a tenth of a standard
 * error of the best one. Its gradient does not count in the measure.
 *
 * A bound a hair from which the function stops seeing other variables (a
 * latent class's probability beside 0) is held unless the gradient pulls
 * the point off it (holdUnlessPulledIn): the point on it is the model
 * without those variables, whatever the size of the push.
 *
 * Optimality. The measure is the size of the residual s + N mu over the
 * active set: the gradient projected on the directions that the active
 * constraints leave free, per standard error. It is about the distance
 * of the point from the constrained maximum, in standard errors, along
 * the well-determined directions of the model.
 *
 * Beside equalities, a bound is held only where a point on them within
 * the box has its variable there with the other held bounds held
 * (reachOnly, the finder's test): a bound 0.0004 beside a point that an
 * equality pins there (ASC_BUS <= -0.4996 with ASC_BUS + ASC_TRAIN = 0 and
 * ASC_TRAIN held at 0.5) is no candidate, whatever its multiplier, which
 * the normals' dependence makes arbitrary. Each candidate is tested with
 * the bounds held by holdAt; those kept are tested together, the strongest
 * push first, and a bound that the others leave unreachable is dropped.
 *
 * Constraint normals of zero length, or within qelSQRT_EPSILON of the
 * span of those taken before them (equalities first), add nothing and get
 * no multiplier.
 */
class qelActiveSetAtSolution {
 public:
  /// g: the gradient of the minimised function at the point; d: the
  /// scale of each variable.
  qelActiveSetAtSolution(const trVector& g, const qelVariables& d);

  /// An equality with gradient a (linear or nonlinear).
  void addEquality(const trVector& a);
  /// The bounds l <= x_i <= u of variable i at its value x_i; with
  /// `candidates` false, only where they meet or the whole box lies within
  /// the band (a variable whose bounds the held bounds' search decides).
  void addBounds(unsigned long i, qelReal x, qelReal lower, qelReal upper,
                 bool candidates = true);
  /// An inequality a.x <= b, with the gap b - a.x and the size of its
  /// sides, max(1, |b|, sum |a_k x_k|).
  void addInequality(const trVector& a, qelReal gap, qelReal size = 1.0);
  /// Variable i held at its upper bound (side 1) or its lower one (-1),
  /// as the held bounds' search decided: its normal is fixed, whatever its
  /// multiplier; from the next decide().
  void holdAt(unsigned long i, int side);
  /// A point at x lies within qelActiveReach of the bound in its own
  /// size, max(1, |x|, |bound|) (an infinite bound is never within it).
  static bool withinReach(qelReal x, qelReal bound);
  /// A point at x, `gap` inside the bound (negative outside), lies on it:
  /// the gap within qelActiveReach of max(1, |x|, |bound|), and within
  /// qelActiveGapTolerance of the variable's scale.
  static bool onBound(qelReal gap, qelReal x, qelReal bound, qelReal scale);

  /// Variable i lies a hair from a bound on which the function stops
  /// seeing other variables (the probability of a latent class beside 0,
  /// whose mass point the log-likelihood does not see at 0): its bound
  /// candidates are held unless the gradient pulls the point into the
  /// interior by more than qelActivePushTolerance, since the free model
  /// there has no standard error to measure a push in (the class's
  /// coefficient, whose curvature is the probability's, makes it curve
  /// upward with it); from the next decide().
  void holdUnlessPulledIn(unsigned long i);

  /// Variable i, along which the log-likelihood keeps rising with no
  /// maximum to measure the point from, counts in the measure no more
  /// than a variable whose whole box lies within the band, and is not
  /// held; from the next decide().
  void leaveOutOfMeasure(unsigned long i);

  /// Whether a point on the equalities within the box has each listed
  /// variable on its bound of the side given (1 upper, -1 lower).
  typedef std::function<bool(
      const std::vector<std::pair<unsigned long, int>>& bounds)>
      Reach;
  /// Only bounds that `reach` says a point on the equalities reaches are
  /// held as candidates (none given: every one); from the next decide().
  void reachOnly(Reach reach) { this->reach = std::move(reach); }

  /// Decides the active set and measures the point. The results below are
  /// those of the last call.
  void decide();

  /// The variables held at an active bound, in increasing order.
  const std::vector<unsigned long>& getHeld() const { return held; }
  /// The side of the bound at which held variable i is held: 1 for its
  /// upper bound, -1 for its lower one, 0 for a variable whose bounds meet
  /// or that is not held.
  int getHeldSide(unsigned long i) const;
  /// Inequality k (in the order of addInequality) is active.
  bool isInequalityActive(unsigned long k) const;
  /// Equalities, held variables and active inequalities.
  unsigned long getActiveCount() const;
  /// The size of the projected gradient, per standard error.
  qelReal getOptimalityMeasure() const { return measure; }
  /// The variable of the largest component of that projected gradient,
  /// and its scale d_i; the number of variables when the gradient is 0.
  unsigned long getSteepestVariable() const { return steepest; }
  qelReal getScale(unsigned long i) const {
    return (i < scale.size()) ? scale[i] : 1.0;
  }
  /// The projected gradient that the measure takes, in the variables'
  /// own units: each of its components divided by its scale (0 along a
  /// held variable or one whose whole box lies within the band).
  trVector getProjectedGradient() const;
  /// The gradient of the Lagrangian over the active set, in the
  /// variables' own units: that projected gradient with each component
  /// divided by its scale, 0 along a held variable; a variable whose whole
  /// box lies within the band keeps its component.
  trVector getLagrangianGradient() const;

 private:
  struct Candidate {
    /// Unit normal in the scaled variables, out of the feasible side.
    trVector normal;
    /// The variable of a bound; none for an inequality.
    unsigned long variable;
    /// The inequality's index; none for a bound.
    unsigned long inequality;
  };

  /// The unit normal D a / |D a|, with |D a| in `length` when not null;
  /// empty when |D a| is 0 or not finite.
  trVector scaledNormal(const trVector& a, qelReal* length = NULL) const;
  /// Least squares of s + N mu over the fixed normals and the candidates
  /// listed: the multipliers of those candidates, the residual, and the
  /// multipliers of the fixed normals into fixedMu when it is not null.
  std::vector<qelReal> multipliers(const std::vector<size_t>& chosen,
                                   trVector* residual,
                                   std::vector<qelReal>* fixedMu = NULL) const;
  /// The candidates chosen that push, the weakest dropped one by one, with
  /// the multipliers of the fixed normals at the end into fixedMu and the
  /// pushes of those kept into push.
  void dropWeakest(std::vector<size_t>* chosen, std::vector<qelReal>* fixedMu,
                   std::vector<qelReal>* push);
  /// Whether the bounds held by holdAt and those of `chosen` (candidates
  /// of a variable) can be held together (reach).
  bool reachable(const std::vector<size_t>& chosen) const;

  trVector s;
  qelVariables scale;
  std::vector<trVector> fixedNormals;
  /// The fixed normals of variables whose whole box lies within the band,
  /// or left out of the measure: (index among fixedNormals, variable).
  std::vector<std::pair<size_t, unsigned long> > wholeBox;
  std::vector<unsigned long> pinned;
  /// The variables held by holdAt, and their sides.
  std::vector<std::pair<unsigned long, int> > fixedHeld;
  /// The variables of holdUnlessPulledIn.
  std::vector<bool> unlessPulledIn;
  std::vector<Candidate> candidates;
  Reach reach;
  unsigned long nEqualities;
  unsigned long nInequalities;

  std::vector<unsigned long> held;
  /// getHeldSide of each variable.
  std::vector<int> heldSide;
  std::vector<bool> activeInequalities;
  trVector residual;
  trVector lagrangian;
  qelReal measure;
  unsigned long steepest;
};

/// A bound or inequality is on the point when it lies within this fraction
/// of the point's size (qelActiveSetAtSolution): the optimisers' own tests
/// are relative ones, finer than this.
const qelReal qelActiveReach = 1e-3;

#endif
