#ifndef qelProjectedSolution_h
#define qelProjectedSolution_h

#include <utility>
#include <vector>

#include "qelEqualityFunction.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * An optimiser's final point moved onto the constraints and into the box
 * that it misses by a little: by the rounding of its steps, or by the
 * slack of a penalty method (SolvOpt meets W1 + W2 = 1 to 1e-8, a DONLP2
 * rerun to 1e-6, and B_TIME = 0.5 B_COST^2 of the logit example to 1e-8,
 * 2e-4 of log-likelihood above the constrained maximum). Such a point is
 * off the feasible set, and its log-likelihood may lie above the
 * constrained maximum; a coefficient a hair outside its bound (a spread at
 * -7.9e-9 for a bound at 0) prints as no value it may take. The run driver
 * reports the projected point in its place, once it has judged that the
 * misses are of that kind, or that the optimiser stopped at its iteration
 * limit, whose point is no end to judge.
 *
 * Misses. A linear form a.x against b is missed when it is off by more
 * than the rounding of its own evaluation, (terms + 2) eps (sum |a_i x_i| +
 * |b|), terms the number of non-zero a_i; a nonlinear equality h(x) = 0
 * when |h(x)| exceeds the same rounding of its first-order terms
 * (qelRoundingOfValue), or when it cannot be evaluated at x;
 * a bound when x_i lies beyond it at all. A point that misses nothing is
 * left exactly as it is.
 *
 * Projection. The point y nearest x in sum_i ((y_i - x_i) / d_i)^2, d_i
 * the unit of coefficient i (its standard error with the others held),
 * that meets every equality, keeps every inequality and lies in the box.
 * A coefficient outside its box, or on one of its bounds, stays on that
 * bound; a coefficient that the projection would carry out of its box is
 * held at the bound it would cross, and an inequality that it would cross
 * is met as an equality, until neither happens. The nonlinear equalities
 * are met by Newton steps: the first step takes the point nearest x on
 * the linear constraints and on each nonlinear equality linearised at x,
 * h(x) + g(x).(y - x) = 0, and each next step the point nearest the last
 * one, z, on them linearised at z, until every value is within its
 * rounding (or, where the rounding of the expression stops the steps
 * short of that, within a few times it). A miss of a few standard errors
 * is so met in a handful of steps, at a point that differs from the
 * nearest by the second order of the miss. Directions given by holdAlong
 * (the gradients of the nonlinear inequalities on which x lies) are kept
 * to first order. Where no such point exists (the coefficients of a
 * missed equality all held, an equality that no point near x meets, a
 * constraint that cannot be evaluated along the way), the projection
 * fails and the point stays x.
 *
 * The first order of the log-likelihood along such a move is that of the
 * constraints' multipliers times their misses: projecting a point that
 * gained log-likelihood by leaving an equality gives that gain back.
 */
class qelProjectedSolution {
 public:
  enum Kind {
    EQUALITY,
    NONLINEAR_EQUALITY,
    INEQUALITY,
    LOWER_BOUND,
    UPPER_BOUND
  };
  /// A constraint that x misses: its kind, its index among the
  /// constraints of that kind (the coefficient's for a bound), and by how
  /// much (|a.x - b| for an equality, |h(x)| for a nonlinear one, infinite
  /// where h cannot be evaluated at x, a.x - b for an inequality, the
  /// distance beyond a bound).
  struct Miss {
    Kind kind;
    unsigned long index;
    qelReal amount;
  };

  /// The point x and its box.
  qelProjectedSolution(const trVector& x, const trVector& lower,
                       const trVector& upper);

  /// a.y = b.
  void addEquality(const trVector& a, qelReal b);
  /// a.y <= b.
  void addInequality(const trVector& a, qelReal b);
  /// h(y) = 0.
  void addNonLinearEquality(const qelEqualityFunction& h);
  /// a.(y - x) = 0: a direction kept to first order.
  void holdAlong(const trVector& a);

  /// What x misses, linear equalities first, then nonlinear ones, then
  /// inequalities, then bounds.
  std::vector<Miss> misses() const;

  /// Projects x in the units d (one positive finite value per
  /// coefficient); true when the point was moved onto the constraints.
  bool project(const trVector& units);
  /// The projected point, or x.
  const trVector& getPoint() const { return point; }

  /// The largest miss of a.x against b that the rounding of its
  /// evaluation at x explains.
  static qelReal roundingOf(const trVector& a, qelReal b, const trVector& x);

 private:
  typedef std::pair<trVector, qelReal> Form;
  /// y moved by the least change in the units that meets the rows
  /// a.y = b, the coefficients `fixed` staying; false when the result is
  /// not finite. Rows that depend on those before them are left out.
  bool solve(const std::vector<Form>& rows, const std::vector<bool>& fixed,
             const trVector& units, trVector* y) const;
  /// y moved to the point nearest it in the units that meets `linear`
  /// (the equalities, linear and linearised) and the active inequalities
  /// and lies in the box, the directions of holdAlong kept; false where
  /// there is none.
  bool nearest(const std::vector<Form>& linear, const trVector& units,
               trVector* y) const;
  /// The largest |h_j(y)| over its rounding (0 without nonlinear
  /// equalities); false where one cannot be evaluated at y. With `rows`,
  /// each is added linearised at y.
  bool nonLinearMisses(const trVector& y, qelReal* worst,
                       std::vector<Form>* rows) const;

  trVector x;
  trVector lower;
  trVector upper;
  std::vector<Form> equalities;
  std::vector<Form> inequalities;
  std::vector<qelEqualityFunction> nonLinear;
  /// The directions of holdAlong.
  std::vector<trVector> tangents;
  trVector point;
};

#endif
