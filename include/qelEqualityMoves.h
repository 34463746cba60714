#ifndef qelEqualityMoves_h
#define qelEqualityMoves_h

#include <cmath>
#include <utility>
#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelNonLinearProblem;
class trFunction;

/**
 * The moves of the point that keep the linear and nonlinear equalities:
 * the one place that the readings at a bound take their moves from (the
 * fall into the box and its re-estimation, the partner's probe, the held
 * model's point, the identification's second point, the probabilities
 * that move with an empty latent class's as it opens).
 *
 * A reading that moves one coefficient alone leaves the equalities that
 * tie it to others (an alpha of PUBLIC_Plane + FAST_Plane = 1), and the
 * values it reads there are those of a point that no constrained model
 * holds: a rise there is none of the model's. Here a move of variable i
 * is completed within the equalities: the direction d with d_i = 1, 0 at
 * the variables that the reader keeps where they are (`fixed`), and at
 * the others the least change, in their units (`units`, 1 where none are
 * given), that keeps the equalities' gradients at the point, A d = 0; the
 * variables that no equality ties to i do not move. Where the equalities
 * pin i to the fixed ones, no move is left (`along` is empty). A point
 * reached so lies on the linear equalities; `meet` takes it onto the
 * nonlinear ones (and onto linear ones that it misses) by Gauss-Newton
 * steps of the least change over the variables not fixed, within the box.
 *
 * Made from the problem's equalities at a point (`at`), their gradients
 * read there once; the nonlinear ones are borrowed from the problem for
 * the object's life. A model without equalities has none: every move is
 * the variable alone, and no reader pays for it.
 */
class qelEqualityMoves {
 public:
  qelEqualityMoves() = default;

  /// The equalities of `problem` with their gradients at x, the least
  /// change measured in `units` (empty: 1 each). False with err set where
  /// a gradient cannot be had.
  bool at(qelNonLinearProblem& problem, const trVector& x,
          const qelVariables& units, qelError*& err);
  /// The gradient of constraint h at x, n entries, cut to n; false with
  /// a message where it cannot be had (err set).
  static bool constraintGradient(trFunction* h, const trVector& x,
                                 unsigned long n, trVector* g, qelError*& err);
  /// A linear equality a'x = b, and a nonlinear one h(x) = 0 (borrowed,
  /// its gradient read at x: false with err set where it cannot be had),
  /// as `at` adds the problem's, or for a caller without a problem; the
  /// units stay 1 until set.
  void addLinear(const trVector& a, qelReal b);
  bool addNonLinear(trFunction* h, const trVector& x, qelError*& err);
  void setUnits(const qelVariables& u) { units = u; }

  /// No equality.
  bool empty() const { return gradients.empty(); }
  /// Some equality is nonlinear.
  bool hasNonLinear() const { return !nonLinear.empty(); }
  /// The equalities' gradients at the point, linear first.
  const std::vector<trVector>& gradientsAtPoint() const { return gradients; }
  /// Variable i has a term in an equality that has a term in another.
  bool ties(unsigned long i) const;

  /// The move of variable i by one unit within the equalities, the
  /// variables listed in `fixed` (increasing order) still and the others
  /// changed the least in the units: n entries, 1 at i; empty where the
  /// equalities leave i no move. Without a tie, e_i.
  trVector along(unsigned long i,
                 const std::vector<unsigned long>& fixed) const;
  /// Whether the move d (n entries) keeps the equalities' gradients at the
  /// point, A d = 0, each within 1e-9 of the sizes of its terms: the test
  /// that `along` puts its moves to, for a move that a reader makes of its
  /// own (a class probability opened from the one that gives it).
  bool keeps(const trVector& d) const;
  /// The standard error of variable i with the others held as its move
  /// `d` (`along`) leaves them, 1 / sqrt(|d' H d|), in i's units: the
  /// curvature along the move, not along i alone (whose alpha^10 term
  /// leaves it no curvature beside a partner that the equality moves).
  /// Infinite where d' H d is 0.
  static qelReal unitAlong(const trVector& d, const qelMyMatrix& hessian);
  /// The range [*from, *to] of t over which x + t d stays within
  /// [lower, upper] (d of n entries).
  static void reach(const trVector& x, const trVector& d,
                    const trVector& lower, const trVector& upper,
                    qelReal* from, qelReal* to);

  /// x + t d, taken onto the nonlinear equalities with `fixed` and the
  /// variables that d moves by 1 (its own) held (meet): false where it
  /// leaves the box or cannot meet them (an error stays in err).
  bool moveAlong(const trVector& x, const trVector& d, qelReal t,
                 unsigned long own, const std::vector<unsigned long>& fixed,
                 const trVector& lower, const trVector& upper, trVector* out,
                 qelError*& err) const;

  /// The point of the step dx from x (dx keeps the equalities to first
  /// order) within the box: the variables that no equality ties clipped
  /// to their bounds as a step of one coefficient alone is; where a tied
  /// one would leave its box, the whole step shortened to the box, so
  /// that the equalities stay kept; then onto the nonlinear ones (meet,
  /// with `fixed` held). False where the point cannot meet them.
  bool stepWithinBox(const trVector& x, const trVector& dx,
                     const std::vector<unsigned long>& fixed,
                     const trVector& lower, const trVector& upper,
                     trVector* out, qelError*& err) const;

  /// *x taken onto every equality by Gauss-Newton steps of the least
  /// change in the units over the variables not in `fixed`, kept within
  /// the box: true where it meets them (each within `tolerance` of the
  /// sizes of its terms), false otherwise, *x then the last point reached.
  /// A point that meets them already is not moved. An error of a
  /// constraint's evaluation stays in err.
  bool meet(trVector* x, const std::vector<unsigned long>& fixed,
            const trVector& lower, const trVector& upper,
            qelError*& err) const;
  /// Whether a point on the equalities within the box has each variable
  /// of `at` at the value given (the bounds that a held set holds): x with
  /// them set there, taken onto the equalities with them fixed (meet).
  /// True at once where no equality has a term in any of them. A bound
  /// that fails it holds nothing: the equalities pin its variable away
  /// from it, or leave another outside its box (ASC_BUS + ASC_TRAIN = 0
  /// with ASC_TRAIN >= 0.5 leaves ASC_BUS no point at -0.4996).
  bool reaches(const trVector& x,
               const std::vector<std::pair<unsigned long, qelReal>>& at,
               const trVector& lower, const trVector& upper,
               qelError*& err) const;
  /// The largest miss of an equality at x, |a'x - b| or |h(x)| (h as the
  /// problem gives it), in the equality's own terms: infinite where one
  /// cannot be had (an error stays in err).
  qelReal missAt(const trVector& x, qelError*& err) const;
  /// Whether x meets every equality, within `tolerance` of the sizes of
  /// its terms; the largest such miss into *miss (where given).
  bool meets(const trVector& x, qelReal* miss, qelError*& err) const;

  /// Relative to the sizes of its terms, the miss of an equality that
  /// counts as met: the rounding of sums of a few terms. 1e-12, some
  /// 4500 eps: far above the few eps at which such a sum rounds (with its
  /// nonlinear terms' values), so that a point that meet took onto the
  /// equalities counts as met whatever the order of the sums, and far
  /// below the single precision (6e-8) in which the model file writes the
  /// constraints' numbers.
  static constexpr qelReal tolerance = 1e-12;
  /// The most Gauss-Newton steps of `meet`. Near the equalities the steps
  /// converge quadratically, so that a miss of a tenth of the terms' sizes
  /// falls below the tolerance in four (1e-2, 1e-4, 1e-8, 1e-16), and
  /// linear equalities are met in one; eight leave room for a start
  /// farther off, beyond which the point is not taken onto them.
  static constexpr int meetSteps = 8;

 private:
  /// The values of the equalities at x (a'x - b, h(x)) and the sizes of
  /// their terms; with `gradientsAt` their gradients there too. False
  /// where a nonlinear one cannot be had.
  bool valuesAt(const trVector& x, std::vector<qelReal>* values,
                std::vector<qelReal>* sizes, std::vector<trVector>* at,
                qelError*& err) const;
  /// The least change y (n entries, 0 off `movable`) in the units with
  /// rows' y = rhs: y = D B' (B B')^+ rhs, B the rows, each of length 1,
  /// over movable times D.
  qelVariables leastChange(const std::vector<trVector>& rows,
                           const std::vector<unsigned long>& movable,
                           const qelVariables& rhs) const;
  /// An equality has a term in variable j.
  bool hasTerm(unsigned long j) const;
  /// Variable j's unit (1 where none were given).
  qelReal unit(unsigned long j) const {
    return j < units.size() && units[j] > 0.0 && std::isfinite(units[j])
               ? units[j]
               : 1.0;
  }

  std::vector<trVector> linear;
  std::vector<qelReal> rightSides;
  std::vector<trFunction*> nonLinear;
  std::vector<trVector> gradients;
  qelVariables units;
  unsigned long n = 0;
};

#endif
