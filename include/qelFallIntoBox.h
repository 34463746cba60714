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
 * b + t_k into the box, t_k = s_i / 10 and s_i / 100, the others held;
 * s_i is sigma_i, or the width of the box where the box is narrower than
 * a tenth of sigma_i (an alpha in [0, 1] whose curvature at 0 says 15):
 * the minimised function rises there by d_k. Where H is the
 * log-likelihood's own curvature, the quadratic of the point (g_i, H_ii,
 * centred at x_i) rises by q_k, and the bound holds its variable where
 * every d_k is beyond rounding (qelProbeAlongVariable's rounding of
 * max(1, |f|)) and lies outside [q_k / 1.25, 1.25 q_k]. Where H is the
 * BHHH matrix (gevVarCovarFromBHHH), which says nothing of how the values
 * fall (five times their curvature where each person's rows repeat five
 * times), the quadratic takes g_i and the curvature that d_1 gives, and
 * the bound holds where d_2 lies outside that band beyond the rounding of
 * the values: a smooth fall is quadratic, a hundred times d_2, a kink's
 * is linear, ten times. Either way the function falls into the box, and
 * not as a curvature at the point says; and with the others following as
 * the model with it held has them follow, the function must not be lower
 * there beyond rounding (where they gain more than the variable loses,
 * the maximum lies in the box). One that a constraint ties to others is
 * not read. A quadratic maximum that only touches its bound, or one a
 * hair inside it, falls as its curvature says and stays free with its
 * standard error.
 *
 * The readings are kept: a variable read again on the same bound, from a
 * point that has moved in every variable by less than the reading's
 * smaller step (a hundredth of each variable's unit at the reading, s_i /
 * 100 along the variable itself), keeps its verdict without a value more,
 * its gradient and side read at the new point (a step of the held model
 * between the rounds, a few 1e-4 of a standard error, moves it by far
 * less).
 */
class qelFallIntoBox {
 public:
  /// A bound that the values hold: the variable, its side (1 upper, -1
  /// lower), and what the minimised function and the quadratic rise by at
  /// the step into the box that decides, of length `step`: the first
  /// with the quadratic of the point, the second with the quadratic
  /// through the first step's fall (without the log-likelihood's own
  /// curvature).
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
    /// The Hessian is the log-likelihood's own curvature; false where it
    /// is the BHHH matrix.
    bool ownCurvature = true;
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

  /// Whether rises d1 and d2 over the steps t1 > t2 from the bound, where
  /// the point lies `offset` inside it with the gradient's slope into the
  /// box `slope` (g_i times the inward direction), make no quadratic: d1
  /// beyond `rounding`, and d2 outside the band of the quadratic of the
  /// point with that slope through d1 by more than twice `rounding`, the
  /// rounding of a difference of two values. A quadratic falls by 100
  /// times as much over a tenth of a standard error as over a hundredth, a
  /// kink by 10 times. Nothing is judged where t1 is within twice the
  /// offset.
  static bool unshapedByQuadratic(qelReal d1, qelReal t1, qelReal d2,
                                  qelReal t2, qelReal slope, qelReal offset,
                                  qelReal rounding);

  /// The rise from the bound at t2 of the quadratic of the point, `offset`
  /// inside the bound with the slope `slope` into the box, that rises by
  /// d1 at t1.
  static qelReal throughFirstStep(qelReal d1, qelReal t1, qelReal t2,
                                  qelReal slope, qelReal offset);

  /// The scale of the steps into the box of a variable of scale sigma
  /// whose box has the width `width`: sigma, or the width where the box
  /// is narrower than a tenth of sigma.
  static qelReal stepScale(qelReal sigma, qelReal width);

  /// The bound of variable i on which x lies (1 upper, -1 lower), as the
  /// selection of the active bounds tells it (qelActiveSetAtSolution::
  /// onBound, sigma its scale); 0 where none.
  static int sideOn(qelReal x, qelReal lower, qelReal upper, qelReal sigma);

  /// Of `candidates`, the bounds that the values hold, into `held` in
  /// increasing order of the variables, from the readings kept where the
  /// point has not moved from them. False with err set on an error of
  /// the objective.
  bool find(const Point& p, const std::vector<unsigned long>& candidates,
            std::vector<Held>* held, qelError*& err);

  /// The readings kept are forgotten (a new point to estimate at).
  void forget() { readings.clear(); }

 private:
  /// What a reading found: the variable, the bound's side and value, the
  /// point and the units it was read in, the smaller step, whether the
  /// bound holds it, and the figures of the step that decides.
  struct Reading {
    unsigned long variable = 0;
    int side = 0;
    qelReal bound = 0.0;
    trVector at;
    qelVariables units;
    qelReal smallerStep = 0.0;
    bool holds = false;
    Held found;
  };

  /// The reading kept of variable i on the bound of that side, null where
  /// none was made or the point has moved from it.
  const Reading* keptReading(const Point& p, unsigned long i, int side,
                             qelReal bound) const;

  /// Whether the values hold variable i on its bound of that side, read
  /// at steps of `scale` / 10 and / 100, the readings of the first step
  /// into *found; false too where an evaluation fails (an error stays in
  /// err).
  static bool readsFall(const Point& p, unsigned long i, int side,
                        qelReal scale, qelReal rounding, Held* found,
                        qelError*& err);

  std::vector<Reading> readings;
};

#endif
