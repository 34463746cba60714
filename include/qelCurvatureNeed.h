#ifndef qelCurvatureNeed_h
#define qelCurvatureNeed_h

#include <functional>
#include <utility>
#include <vector>

#include "qelError.h"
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
 * gradient, the box and the items' scores at the point, before any
 * Hessian: each clause is a function of its own, and a rule whose verdict
 * reads the curvature adds its clause to need(). The clauses, in the order
 * read:
 * - a nearly flat direction that the BHHH matrix shows: its smallest
 *   eigenvalue on the free directions, each variable in the units in which
 *   its BHHH curvature is 1, at or below flatLevel, a variable whose items'
 *   scores are all 0, or items no more than the free directions; nests
 *   that a symmetric start left alike show one too, as no item's score
 *   moves along the direction that tells them apart;
 * - an end beyond the optimality tolerance: the gradient, measured in the
 *   metric of the inverse below, beyond endShare of it;
 * - a bound within reach: a free variable within `reach` of its standard
 *   error of a bound (the probability of a latent class near 0, an empty
 *   class, among them), or within the optimisers' own tolerance of one
 *   (sqrt(eps) times the smaller size of its two bounds, or of 1 where
 *   that is larger); a linear inequality within `reach` of its standard
 *   error; any nonlinear inequality;
 * - merged latent classes: two classes of one distribution whose mass
 *   points lie within `reach` of the larger of their standard errors of
 *   each other;
 * - a variable whose items' scores lie within their terms' rounding (a
 *   column common to every alternative under one coefficient), which only
 *   the scores' factor tells (Point::roundingColumns): read last, where no
 *   other clause asks for the curvature, since it may cost a pass.
 * The standard errors and the metric that the clauses read come from the
 * factor that tells the first clause, that of the equilibrated BHHH
 * matrix less flatLevel (qelEquilibratedCholesky): one factorisation.
 * They are never below the BHHH matrix's own, and at most
 * 1 / sqrt(1 - flatLevel / e) times them, e the smallest equilibrated
 * eigenvalue (1.054 times where e is ten times flatLevel), so that each
 * clause reads at least as far as the BHHH matrix's own would.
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
    /// Into `columns`, the variables whose items' scores lie within their
    /// terms' rounding (qelScoreIdentification::roundingColumns); false
    /// with err set on an error. Not given: no such variable.
    std::function<bool(std::vector<unsigned long>* columns, qelError*& err)>
        roundingColumns;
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
  struct Decision {
    /// The first clause that asks for the curvature, Reason::None where
    /// none does.
    Reason reason = Reason::None;
    /// The variables whose scores lie within their terms' rounding, where
    /// that clause was read.
    std::vector<unsigned long> roundingColumns;
  };
  /// The decision at p; with err set on an error of the scores' factor.
  static Decision need(const Point& p, qelError*& err);
  /// The words of a reason, for the debug log.
  static const char* describe(Reason r);

  /// The distance, in the standard errors that the clauses read (those of
  /// the factor, never below the BHHH matrix's own), within which a bound,
  /// an inequality or two mass points are within reach: ten times the
  /// distance at which the step takes a bound as a candidate
  /// (qelActiveGapTolerance), since the Hessian's standard errors need not
  /// be the BHHH matrix's.
  static constexpr qelReal reach = 1.0;
  /// The equilibrated smallest eigenvalue at or below which a direction
  /// is nearly flat: ten times the default of the identification
  /// threshold (gevSingularValueThreshold, 1e-4), which the step compares
  /// with the equilibrated Hessian's smallest singular value, since that
  /// curvature need not be the BHHH matrix's.
  static constexpr qelReal flatLevel = 1e-3;
  /// The share of the optimality tolerance beyond which the gradient, in
  /// the metric of the factor's inverse, asks for the curvature.
  static constexpr qelReal endShare = 0.1;

 private:
  /// Over the free variables `free` (those whose box is not a point), in
  /// their units, the inverse on the free directions of the equilibrated
  /// BHHH matrix less flatLevel: `flat` where that matrix is not positive
  /// definite (a nearly flat direction), and no matrix then.
  struct Inverse {
    std::vector<unsigned long> free;
    qelMyMatrix matrix;
    bool flat = false;
  };
  static Inverse inverseOf(const Point& p);
  /// The first of the clauses that the BHHH matrix and the box decide
  /// that asks for the curvature (all but the scores' rounding).
  static Reason firstClause(const Point& p);
  static bool endBeyondTolerance(const Point& p, const Inverse& v);
  static bool boundWithinReach(const Point& p, const Inverse& v);
  static bool inequalityWithinReach(const Point& p, const Inverse& v);
  static bool mergedClasses(const Point& p, const Inverse& v);
  /// The standard error of variable i (infinite where it is not free).
  static qelReal standardError(const Inverse& v, unsigned long i);
};

#endif
