#ifndef qelCurvatureNeed_h
#define qelCurvatureNeed_h

#include <utility>
#include <vector>

#include "qelLatentClasses.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * Whether a verdict of the variance step needs the log-likelihood's own
 * curvature where the BHHH matrix gives the figures (gevVarCovarFromBHHH).
 * The BHHH matrix is never negative and blind to a kink: it cannot tell a
 * fall into the box from a smooth maximum, a saddle from a maximum, nor
 * read a nearly flat direction. Where no such verdict is in question, it
 * stands for the Hessian, which is then not computed (a Hessian of
 * differences costs a gradient for each variable); where one is, the
 * Hessian gives the verdicts and the BHHH matrix the figures.
 *
 * The one predicate that decides it, read from the BHHH matrix, the
 * gradient and the box at the point, before any Hessian: each clause is
 * a function of its own, and a rule whose verdict reads the curvature
 * adds its clause to need(). The clauses, in the order read:
 * - a nearly flat direction that the BHHH matrix shows (its equilibrated
 *   smallest eigenvalue on the free directions below flatLevel, a
 *   variable whose items' scores are all 0, or items no more than the
 *   free directions), or whose scores lie within their terms' rounding
 *   (roundingColumns, which the caller finds from the scores); nests that
 *   a symmetric start left alike show one too, as no item's score moves
 *   along the direction that tells them apart;
 * - an end beyond the optimality tolerance: the gradient, measured in the
 *   metric of the BHHH matrix's inverse, beyond endShare of it;
 * - a bound within reach: a free variable within `reach` of its standard
 *   error of a bound (the probability of a latent class near 0, an empty
 *   class, among them), or a linear inequality within `reach` of its
 *   standard error; any nonlinear inequality;
 * - merged latent classes: two classes of one distribution whose mass
 *   points lie within `reach` of the larger of their standard errors of
 *   each other.
 * Equalities are always active and ask for no curvature: the directions
 * that they leave free are those read.
 */
class qelCurvatureNeed {
 public:
  /// What the predicate reads at the point. Borrowed.
  struct Point {
    const trVector* x = nullptr;
    const trVector* lower = nullptr;
    const trVector* upper = nullptr;
    const trVector* gradient = nullptr;
    /// The BHHH matrix at x, n x n, with the constraints' Hessians.
    const qelMyMatrix* bhhh = nullptr;
    /// The gradients of the equalities, linear and nonlinear.
    std::vector<trVector> equalities;
    /// The linear inequalities a.x <= b.
    std::vector<std::pair<trVector, qelReal> > inequalities;
    unsigned long nonLinearInequalities = 0;
    /// The items (observations, or people in a panel) that the scores sum;
    /// 0 where the objective does not tell them.
    unsigned long items = 0;
    const qelLatentClasses* classes = nullptr;
    /// The variables whose items' scores lie within their terms' rounding.
    std::vector<unsigned long> roundingColumns;
  };
  enum class Reason {
    None,
    EndBeyondTolerance,
    FlatDirection,
    RoundingColumns,
    BoundWithinReach,
    InequalityWithinReach,
    MergedClasses
  };
  /// The first clause that asks for the curvature, Reason::None where none
  /// does.
  static Reason need(const Point& p);
  /// The words of a reason, for the debug log.
  static const char* describe(Reason r);

  /// The distance, in standard errors of the BHHH matrix's inverse,
  /// within which a bound, an inequality or two mass points are within
  /// reach: ten times the distance at which the step takes a bound as a
  /// candidate (qelActiveGapTolerance), since the Hessian's standard
  /// errors need not be the BHHH matrix's.
  static constexpr qelReal reach = 1.0;
  /// The equilibrated smallest eigenvalue below which a direction is
  /// nearly flat: ten times below the identification threshold's default.
  static constexpr qelReal flatLevel = 1e-3;
  /// The share of the optimality tolerance beyond which the gradient, in
  /// the BHHH matrix's metric, asks for the curvature.
  static constexpr qelReal endShare = 0.1;

 private:
  /// The BHHH matrix's inverse on the free directions, in the variables'
  /// units, over `free` (empty where it is nearly flat there).
  struct Inverse {
    std::vector<unsigned long> free;
    qelMyMatrix matrix;
    bool flat = false;
  };
  static Inverse inverseOf(const Point& p);
  static bool endBeyondTolerance(const Point& p, const Inverse& v);
  static bool boundWithinReach(const Point& p, const Inverse& v);
  static bool inequalityWithinReach(const Point& p, const Inverse& v);
  static bool mergedClasses(const Point& p, const Inverse& v);
  /// The standard error of variable i (infinite where it is not free).
  static qelReal standardError(const Inverse& v, unsigned long i);
};

#endif
