#ifndef qelCurvatureAlongDirection_h
#define qelCurvatureAlongDirection_h

#include <functional>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The curvature of a function along one direction, measured along the
 * direction itself by central differences of its gradient, for the
 * variance-covariance step of the maximum-likelihood problem: it reads the
 * directions along which the Hessian that it decomposed is so nearly
 * singular that the rounding of that Hessian may be all there is
 * (qelMaxLikeProblem::floorOfRounding).
 *
 * A finite-difference Hessian steps each variable by about sqrt(eps) of
 * its size, so its entries carry the gradient's rounding divided by that
 * step; along a direction, central differences over a step of one or two
 * standard errors carry the same rounding divided by a step some 1e8
 * times longer, and their truncation is of the fourth order along a
 * direction that changes the utilities little. With the direction d
 * given in the variables' units as D u (u of length 1 in the equilibrated
 * variables, D their standard errors with the others held),
 *   c(t) = d . (g(x + t d) - g(x - t d)) / (2 t)
 * is the curvature u' (D H D) u, measured at t = 1 and at t = 2 (both
 * shortened alike so that x +- t d stays within the box).
 *
 * The data determine the curvature when the measure tells it from 0 and
 * from its own rounding: |c(1)| beyond determinedTo times the rounding of
 * the difference at the shorter step, and c(1) and c(2) within
 * `agreement` of each other. Rounding falls as the step grows, and a
 * curvature that the higher orders of the function make (two latent
 * classes that coincide) changes with the step: either way the two
 * readings differ. A curvature of the data stays.
 *
 * Two gradients per step: four evaluations per direction, which the
 * caller spends only on the directions that need them.
 */
class qelCurvatureAlongDirection {
 public:
  /// The gradient at x into g (of the size of x); false on a numerical
  /// failure, or with err set on an error.
  using Gradient = std::function<bool(trVector& x, trVector* g,
                                      qelError*& err)>;

  /// A reading along one direction.
  struct Reading {
    /// Both steps were taken: none was 0 and every evaluation succeeded.
    bool measured = false;
    /// The step (in units of the direction) of the shorter difference.
    qelReal step = 0.0;
    /// c at the shorter step and at twice that step, as read. A caller
    /// that knows the rest of the Hessian may replace them by the
    /// curvature of the direction that the other directions leave
    /// (qelMaxLikeProblem: a direction of a Hessian by finite differences
    /// carries some of theirs) before it asks determined().
    qelReal curvature = 0.0;
    qelReal atTwice = 0.0;
    /// The rounding of c at the shorter step.
    qelReal rounding = 0.0;
    /// (g(x + t d) - g(x - t d)) / (2 t) at the shorter step and at twice
    /// it, over all the variables in their units: the Hessian times d.
    trVector action;
    trVector actionAtTwice;
    /// The data determine the curvature (see the class).
    bool determined() const;
    /// The largest curvature that the reading leaves open: that of the
    /// readings, or the rounding (times determinedTo), whichever is
    /// larger.
    qelReal openTo() const;
  };

  /// Measures along d (the variables' units, of the size of x) at x,
  /// within [lower, upper]; gradientRounding: the rounding of the
  /// difference of two gradients projected on d over a step of 1. An
  /// error of an evaluation is left in err (the reading is then not
  /// measured).
  static Reading measure(const Gradient& gradient, const trVector& x,
                         const trVector& d, const trVector& lower,
                         const trVector& upper, qelReal gradientRounding,
                         qelError*& err);

  /// The largest t in [0, longest] with x +- t d within [lower, upper].
  static qelReal longestStep(const trVector& x, const trVector& d,
                             const trVector& lower, const trVector& upper,
                             qelReal longest);

  /// Beyond this many times its rounding, a curvature is told from 0.
  static constexpr qelReal determinedTo = 50.0;
  /// The two readings of a curvature that the data determine agree to
  /// this fraction of it.
  static constexpr qelReal agreement = 0.02;
  /// The longer step, in units of the direction (two standard errors of
  /// the equilibrated variables along a direction of length 1).
  static constexpr qelReal longerStep = 2.0;
};

#endif
