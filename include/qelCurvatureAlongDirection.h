#ifndef qelCurvatureAlongDirection_h
#define qelCurvatureAlongDirection_h

#include <functional>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The curvature of a function along one direction, measured along the
 * direction itself by differences of its gradient, for the
 * variance-covariance step of the maximum-likelihood problem: it reads the
 * directions along which the Hessian that it decomposed is so nearly
 * singular that the rounding of that Hessian may be all there is
 * (qelMaxLikeProblem::floorOfRounding).
 *
 * A finite-difference Hessian steps each variable by about sqrt(eps) of
 * its size, so its entries carry the gradient's rounding divided by that
 * step; along a direction, differences over a step of one or two standard
 * errors carry the rounding of the gradients they difference divided by a
 * step some 1e8 times longer, and their truncation is of the fourth order
 * along a direction that changes the utilities little. With the direction
 * d given in the variables' units as D u (u of length 1 in the
 * equilibrated variables, D their standard errors with the others held),
 *   c(t) = d . (g(x + t d) - g(x - t d)) / (2 t)
 * is the curvature u' (D H D) u, read at t = 1, at t = 2 and at t = 1/8.
 * Where a bound lies within 2 t on one side and not on the other, the
 * differences are taken on the other side, of the same order,
 *   c(t) = d . (-3 g(x) + 4 g(x + t d) - g(x + 2 t d)) / (2 t)
 * (d pointing away from the bound); all three steps are shortened alike
 * when the box leaves less room.
 *
 * Each reading carries the rounding of the gradients it differences over
 * its step; the short step tells what the rounding of the summed
 * gradients adds, which the steps' correlated errors mostly cancel and
 * which is far below what the sums' own rounding would suggest: at 1/8 of
 * the step, rounding is eight times larger, while the truncation, of the
 * order of t^2, is what the two longer steps measure. So
 *   rounding = max(representation, |c(1/8) - (c(1) - (c(2) - c(1)) 63/192)| / 8),
 * the second term what the short reading departs from the truncation that
 * the other two show, brought back to the step of 1.
 *
 * The data determine the curvature when the readings tell it from 0 and
 * from their own rounding: |c(1)| beyond determinedTo times the rounding,
 * and c(1) and c(2) within `agreement` of each other. A curvature that the
 * higher orders of the function make (two latent classes that coincide)
 * changes with the step, and a rounding reading is not the same twice. A
 * curvature of the data stays. Readings of the minimised function that are
 * both negative beyond their rounding say that the log-likelihood curves
 * upward along the direction, however far apart they are.
 *
 * Six gradients per direction, which the caller spends only on the
 * directions that need them.
 */
class qelCurvatureAlongDirection {
 public:
  /// The gradient at x into g (of the size of x); false on a numerical
  /// failure, or with err set on an error.
  using Gradient = std::function<bool(trVector& x, trVector* g,
                                      qelError*& err)>;

  /// A reading along one direction.
  struct Reading {
    /// Every step was taken: none was 0 and every evaluation succeeded.
    bool measured = false;
    /// The differences were taken on one side of the point, a bound lying
    /// within a step on the other.
    bool oneSided = false;
    /// The step (in units of the direction) of the main difference; the
    /// others are twice it and an eighth of it.
    qelReal step = 0.0;
    /// c at the step, at twice it and at an eighth of it, as read. A caller
    /// that knows the rest of the Hessian may replace them by the
    /// curvature of the direction that the other directions leave
    /// (qelMaxLikeProblem: a direction of a Hessian by finite differences
    /// carries some of theirs) through setCurvatures().
    qelReal curvature = 0.0;
    qelReal atTwice = 0.0;
    qelReal atShort = 0.0;
    /// The rounding of the gradients that c differences, over its step.
    qelReal representation = 0.0;
    /// The rounding of c at the step (see the class).
    qelReal rounding = 0.0;
    /// The differences of the gradients over all the variables in their
    /// units at the three steps: the Hessian times d.
    trVector action;
    trVector actionAtTwice;
    trVector actionAtShort;
    /// Sets the three curvatures and the rounding that they show.
    void setCurvatures(qelReal atStep, qelReal twice, qelReal shortStep);
    /// The data determine the curvature (see the class).
    bool determined() const;
    /// Both longer readings say, beyond their rounding, that the minimised
    /// function curves downward: the log-likelihood curves upward.
    bool curvesUpward() const;
    /// The largest curvature that the reading leaves open: that of the
    /// readings, or the rounding (times determinedTo), whichever is
    /// larger.
    qelReal openTo() const;
  };

  /// Measures along d (the variables' units, of the size of x) at x,
  /// within [lower, upper]. An error of an evaluation is left in err (the
  /// reading is then not measured).
  static Reading measure(const Gradient& gradient, const trVector& x,
                         const trVector& d, const trVector& lower,
                         const trVector& upper, qelError*& err);

  /// The largest t in [0, longest] with x + t d within [lower, upper]
  /// (towards -d with `sign` -1).
  static qelReal roomAlong(const trVector& x, const trVector& d,
                           const trVector& lower, const trVector& upper,
                           qelReal sign, qelReal longest);

  /// Beyond this many times its rounding, a curvature is told from 0.
  static constexpr qelReal determinedTo = 50.0;
  /// The two readings of a curvature that the data determine agree to
  /// this fraction of it.
  static constexpr qelReal agreement = 0.02;
  /// The longer step, in units of the direction (two standard errors of
  /// the equilibrated variables along a direction of length 1).
  static constexpr qelReal longerStep = 2.0;
  /// The short step is this fraction of the main one.
  static constexpr qelReal shortFraction = 0.125;
};

#endif
