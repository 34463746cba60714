#ifndef qelFallIntoBox_h
#define qelFallIntoBox_h

#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class trFunction;

/**
 * The bounds that the log-likelihood's values hold where its derivatives
 * at the point cannot: a variable on its bound (or within a hair of it)
 * whose gradient neither pushes nor pulls, and along which the
 * log-likelihood falls into the box by what no quadratic of the point
 * explains.
 *
 * A function whose terms are powers of the variable at the bound (a
 * cross-nested logit's alpha^(mu_m/mu) at alpha = 0, beside a nest that
 * the alternative leaves with one other, or alone) has there a derivative
 * that the analytic gradient gives as 0, or a one-sided one that differs
 * from its limit, and a curvature that finite differences read at their
 * own tiny step: the multiplier of the bound is the values' slope, not
 * the gradient's, and the standard error that the curvature makes follows
 * how near the bound the optimiser stopped. The maximum over the box is
 * on the bound all the same, and the bound is held there.
 *
 * Each variable i, of scale sigma_i = 1 / sqrt(H_ii) (its standard error
 * with the others held), on its bound b with its multiplier per standard
 * error |g_i sigma_i| within qelActivePushTolerance, is read at b and at
 * b + t_k into the box, t_k = sigma_i / 10 and sigma_i / 100, the others
 * held: the minimised function rises there by d_k, and the quadratic of
 * the point (g_i, H_ii, centred at x_i) by q_k. The bound holds its
 * variable where every d_k is beyond rounding (qelProbeAlongVariable's
 * rounding of max(1, |f|)) and lies outside [q_k / 1.25, 1.25 q_k]: the
 * function falls into the box, and not as the curvature at the point
 * says; and with the others following as the model with it held has
 * them follow, the function is not lower there beyond rounding (where
 * they gain more than the variable loses, the maximum lies in the box).
 * One that a constraint ties to others is not read. A quadratic maximum
 * that only touches its bound, or one a hair inside it, falls as its
 * curvature says and stays free with its standard error.
 */
class qelFallIntoBox {
 public:
  /// A bound that the values hold: the variable, its side (1 upper, -1
  /// lower), and what the minimised function and the quadratic of the
  /// point rise by at the first step into the box, of length `step`.
  struct Held {
    unsigned long variable = 0;
    int side = 0;
    qelReal step = 0.0;
    qelReal rise = 0.0;
    qelReal modelled = 0.0;
  };

  /// What the finder hands in: the objective (minus the log-likelihood),
  /// the point and its value, gradient and Hessian, the box, the scales
  /// sigma_i, and the variables that may be read (those that no other
  /// rule decides and that no active constraint holds).
  struct Point {
    trFunction* objective = nullptr;
    const trVector* x = nullptr;
    qelReal value = 0.0;
    const trVector* gradient = nullptr;
    const qelMyMatrix* hessian = nullptr;
    const trVector* lower = nullptr;
    const trVector* upper = nullptr;
    const qelVariables* units = nullptr;
    /// The gradients of the equalities, which the others' follow keeps
    /// (none where null).
    const std::vector<trVector>* constraints = nullptr;
  };

  /// The steps into the box, in sigma_i.
  static constexpr qelReal firstStep = 0.1;
  static constexpr qelReal secondStep = 0.01;
  /// The factor beyond which a rise is not the quadratic's: over a tenth
  /// of a standard error, the third order of a smooth log-likelihood moves
  /// its fall by a few per cent of the quadratic's.
  static constexpr qelReal quadraticFactor = 1.25;

  /// Whether a rise d of the function over a step, where the quadratic of
  /// the point gives q, is a fall of the log-likelihood that the quadratic
  /// does not explain: d beyond `rounding`, and outside [q / 1.25,
  /// 1.25 q].
  static bool unexplained(qelReal d, qelReal q, qelReal rounding);

  /// The bound of variable i on which x lies (1 upper, -1 lower), as the
  /// selection of the active bounds tells it (qelActiveSetAtSolution::
  /// onBound, sigma its scale); 0 where none.
  static int sideOn(qelReal x, qelReal lower, qelReal upper, qelReal sigma);

  /// Of `candidates`, the bounds that the values hold, into `held` in
  /// increasing order of the variables. False with err set on an error of
  /// the objective.
  static bool find(const Point& p, const std::vector<unsigned long>& candidates,
                   std::vector<Held>* held, qelError*& err);

 private:
  /// Whether the values hold variable i on its bound of that side, the
  /// readings of the first step into *found; false too where an
  /// evaluation fails (an error stays in err).
  static bool readsFall(const Point& p, unsigned long i, int side,
                        qelReal rounding, Held* found, qelError*& err);
};

#endif
