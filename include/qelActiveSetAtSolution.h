#ifndef qelActiveSetAtSolution_h
#define qelActiveSetAtSolution_h

#include <utility>
#include <vector>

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
 * Since the standard error of a coefficient with the others free can be
 * many times that with them held (a nearly collinear partner), a bound
 * within qelActiveGapTolerance of the free standard error (and within
 * qelActiveReach of it) is a candidate as well, once the free Newton step
 * is given before the bounds. When no bound lies within reach, one beyond
 * it but within qelActiveGapTolerance of the free standard error is a
 * candidate too (addBoundsInFreeError), held only when the free Newton
 * step crosses it: with a bound within reach held, the step of the model
 * without bounds no longer tells where the others' maxima lie.
 *
 * A bound also pushes when the maximum of the model without it lies
 * beyond it (setFreeNewtonStep): the Newton step of that model, in its
 * variable's standard error there, crosses the bound by more than
 * qelActivePushTolerance. Beside a nearly collinear partner, a
 * coefficient whose log-likelihood rises beyond its bound has a tiny
 * slope per standard error with the partner held, and one of either sign
 * at a point a little off the maximum along the bound, where the partner
 * has not followed; the step of the model in which the partner follows
 * reads the rise however small that slope is.
 *
 * A variable whose whole box lies within qelActiveGapTolerance, its bounds
 * apart, is one that the data hardly determine within its bounds: any
 * point of the box is within a tenth of a standard error of the best one.
 * Its gradient does not count in the measure, and it is never held: it
 * keeps its standard error.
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
  /// The bounds l <= x_i <= u of variable i at its value x_i.
  void addBounds(unsigned long i, qelReal x, qelReal lower, qelReal upper);
  /// An inequality a.x <= b, with the gap b - a.x and the size of its
  /// sides, max(1, |b|, sum |a_k x_k|).
  void addInequality(const trVector& a, qelReal gap, qelReal size = 1.0);
  /// The Newton step of the minimised function over the variables that
  /// no bound holds, and each one's standard error there (0 or missing:
  /// not known; an infinity where no curvature ends it, with a step of
  /// either infinity down the slope of a combination without one), by
  /// which a bound also pushes; from the next decide(). Given before the
  /// bounds (addBounds), each free standard error makes a bound within
  /// qelActiveGapTolerance of it a candidate too.
  void setFreeNewtonStep(const trVector& step, const qelVariables& errors);
  /// The same for variable i alone: its step and its standard error in a
  /// model without its bound (that of the others held beside it, where
  /// the model without bounds no longer tells where its maximum lies).
  void setFreeNewtonStepOf(unsigned long i, qelReal step, qelReal error);
  /// Variable i's standard error as setFreeNewtonStep gave it (0: not
  /// known).
  qelReal getFreeError(unsigned long i) const;
  /// A bound of variable i is a candidate.
  bool isBoundCandidate(unsigned long i) const;
  /// The bounds of variable i, at x_i, when no bound lies within
  /// qelActiveReach of the point: a bound within qelActiveGapTolerance of
  /// the variable's free standard error (setFreeNewtonStep, given before)
  /// is a candidate that pushes only by how far the free Newton step
  /// crosses it, in that standard error; its multiplier does not count,
  /// since a point short of an interior maximum has a gradient towards
  /// the bound beyond it. A box that lies whole within that band has no
  /// such candidate. True when a candidate was added; from the next
  /// decide().
  bool addBoundsInFreeError(unsigned long i, qelReal x, qelReal lower,
                            qelReal upper);
  /// A point at x lies within qelActiveReach of the bound in its own
  /// size, max(1, |x|, |bound|) (an infinite bound is never within it).
  static bool withinReach(qelReal x, qelReal bound);
  /// Some bound is a candidate (see the class).
  bool hasBoundCandidates() const;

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
    /// For a bound beyond reach (addBoundsInFreeError), its gap in the
    /// variable's free standard error; negative for the others.
    qelReal freeGap;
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

  trVector s;
  qelVariables scale;
  /// The free Newton step of each variable in its standard error there,
  /// 0 where not known, and that standard error (0 where not known).
  trVector freeStep;
  qelVariables freeError;
  std::vector<trVector> fixedNormals;
  /// The fixed normals of variables whose whole box lies within the band,
  /// or left out of the measure: (index among fixedNormals, variable).
  std::vector<std::pair<size_t, unsigned long> > wholeBox;
  std::vector<unsigned long> pinned;
  /// The variables of holdUnlessPulledIn.
  std::vector<bool> unlessPulledIn;
  std::vector<Candidate> candidates;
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
