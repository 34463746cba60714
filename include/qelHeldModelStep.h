#ifndef qelHeldModelStep_h
#define qelHeldModelStep_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * A step of the model with some variables held at their bounds (the held
 * model) in the quadratic model of the minimised function at a point: H,
 * the Hessian of its Lagrangian there (n x n, borrowed for the object's
 * life), the free variables F and the gradients (over the n variables) of
 * the active constraints, which the step keeps to first order. The
 * variance-covariance step of qelMaxLikeProblem takes it to set held
 * variables on their bounds with the others following, and to reach the
 * held model's maximum by Newton steps of its own.
 *
 * Given the gradient g and a move h of the held variables (0 at the free
 * ones), the step dx of the free ones solves, in the equilibrated units
 * y = D^-1 dx (D_ii = 1 / sqrt(|H_ii|)) over F,
 *   minimise y' (D H_FF D) y / 2 + y' D (g_F + H_Fh h)
 *   subject to  A_F D y = -A_h h:
 * the least change that meets the constraints, then the Newton step along
 * the directions that they leave free. A direction whose singular value in
 * these units is at most 1e-10 of the largest takes no part: the Hessian
 * does not determine it, and a step along it would be its rounding. With
 * g = 0 the free variables follow the held ones as the model with them
 * held has them follow (its gradient stays where it was, to first order);
 * with h = 0 it is the Newton step of the held model.
 */
class qelHeldModelStep {
 public:
  qelHeldModelStep(const qelMyMatrix& hessian,
                   const std::vector<unsigned long>& free,
                   const std::vector<trVector>& constraints);

  /// The step over the n variables: dx at the free ones, h at the held
  /// ones. A free variable whose move is not finite does not move.
  trVector step(const trVector& gradient, const trVector& heldMove) const;

  /// How much lower the quadratic model puts the minimised function at
  /// x + dx than at x, -(g'dx + dx' H dx / 2): the rise of the
  /// log-likelihood that the step promises.
  qelReal promisedRise(const trVector& gradient, const trVector& dx) const;

 private:
  const qelMyMatrix& hessian;
  std::vector<unsigned long> free;
  std::vector<trVector> constraints;
};

#endif
