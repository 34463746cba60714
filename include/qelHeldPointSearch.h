#ifndef qelHeldPointSearch_h
#define qelHeldPointSearch_h

#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelFreeNewtonStep;
class qelHessianInversion;
class trFunction;

/**
 * The search of the variance step for the point of the held model: a
 * variable held at a bound that the optimiser left a little short of it,
 * or beyond whose bound the maximum of the model without bounds lies, is
 * set on it, and the others follow as the model with it held has them
 * follow; from there, or from an end already on its bounds, Newton steps
 * of the held model, each checked by the minimised function, go on until
 * its gradient is within the optimality tolerance and a step gains less
 * than the rounding of the log-likelihood. Where they fall short of the
 * optimiser's end, nothing is held there.
 *
 * The variance step calls next() after each round of its derivatives and
 * active set, and reads what the search found once it is reached. The
 * objective, the free Newton step and the inversion are borrowed.
 */
class qelHeldPointSearch {
 public:
  /// Reached, the point is the one whose matrices the step inverts; Moved,
  /// the point is the next one to read.
  enum class Outcome { Reached, Moved };
  /// The rounds of the search, at most.
  static constexpr int maximumRounds = 12;

  /// `nonLinear`: the problem has nonlinear constraints, which the follow
  /// keeps to first order only (no Newton steps are then taken).
  qelHeldPointSearch(trFunction* objective, qelFreeNewtonStep& freeStep,
                     qelHessianInversion& inversion, bool nonLinear);

  /// After round `round` at `point` (its gradient, value, active set and
  /// the measure of the point, the projected gradient per standard error):
  /// Reached, or Moved, `point` being the next one to read (the held
  /// variables set on their bounds with the others following, a Newton
  /// step of the held model, or, where those fall short of the value at
  /// the point given, that point, with nothing held). err is set on an
  /// error.
  Outcome next(int round, const qelActiveSet& active, const trVector& gradient,
               qelReal value, qelReal measure, const trVector& lower,
               const trVector& upper, trVector* point, qelError*& err);

  /// The search fell short: nothing is held at the point given.
  bool isReleased() const { return released; }
  /// The point was moved onto the bounds (and is not the one given).
  bool isPointMoved() const { return pointMoved; }
  /// The point moved onto the bounds is the held model's maximum; false
  /// where the optimiser's end was no maximum and the others only
  /// followed the held variables onto their bounds.
  bool isAtMaximum() const { return atMaximum; }
  /// Where the search fell short: how much higher than at the point given
  /// the log-likelihood was at the best point that the search met, and the
  /// direction of that point from it (of length 1); 0 and empty otherwise.
  qelReal getRise() const { return rise; }
  const qelVariables& getRiseAlong() const { return riseAlong; }
  /// The inverse of the held model that a round formed when it is the one
  /// over `free` at the point of `active`, so judged; null otherwise: the
  /// main inversion there is that one, and reads no direction again.
  const qelInverse* keptInverse(const std::vector<unsigned long>& free,
                                const qelActiveSet& active, bool judged) const;

 private:
  /// What a Newton step of the held model found: the rise of the
  /// log-likelihood that the full step promises, whether it was tried
  /// (it promised more than it was worth), and whether a trial lowered
  /// the minimised function.
  struct Step {
    qelReal promised = 0.0;
    bool tried = false;
    bool lower = false;
  };
  /// The best point met: the point x of value f, where it is lower.
  void note(const trVector& x, qelReal f);
  /// The held variables of `active` set on their bounds in `point`, the
  /// others following (followHeld). Those held because the maximum of the
  /// model without bounds lies beyond their bound are taken in the order
  /// in which its Newton step crosses them, each only while the maximum of
  /// the model with those before it held still lies beyond its bound.
  void takeOntoBounds(const qelActiveSet& active, const trVector& gradient,
                      const trVector& lower, const trVector& upper,
                      trVector* point);
  /// With the variables `held` moved from `before` to their bounds in
  /// `point`, the others follow as the model with them held has them
  /// follow (the Hessian of the Lagrangian's step that keeps its gradient
  /// where it was, to first order), under the active constraints of
  /// `active`, within the box (qelHeldModelStep).
  static void followHeld(const trVector& before,
                         const std::vector<unsigned long>& held,
                         const qelActiveSet& active, const trVector& lower,
                         const trVector& upper, trVector* point);
  /// A Newton step of the held model from `point`, where it promises a
  /// rise of the log-likelihood beyond `worth`, as far as the box allows
  /// and halved until the minimised function is lower there (each trial
  /// evaluated and noted): `point` moves to the step's end, or stays where
  /// no step is taken or none lowers the function; `taken` says which.
  /// The step is the held model's inverse's (stepFromInverse), or else its
  /// Hessian's (qelHeldModelStep). False with err set on an error.
  bool newtonStep(const qelActiveSet& active, const trVector& gradient,
                  qelReal value, const trVector& lower, const trVector& upper,
                  qelReal worth, bool judged, trVector* point, Step* taken,
                  qelError*& err);
  /// The step dx of newtonStep from the held model's inverse V over the
  /// variables that `active` leaves free, -V g, and the rise 0.5 g'V g
  /// that it promises: the curvature of a nearly flat combination that the
  /// Hessian's rounding leaves open is the one that the main inversion
  /// reads along it. False where that inverse gives no such reading (the
  /// Hessian's own step serves), is not at hand, or carries a free
  /// variable out of the box from its bound; false with err set on an
  /// error.
  bool stepFromInverse(const qelActiveSet& active, const trVector& gradient,
                       const trVector& point, bool judged, trVector* dx,
                       qelReal* promised, qelError*& err);
  /// The inverse of the model over the variables that `active` leaves
  /// free (into `free`), judged as the main inversion first judges it
  /// (`judged`: the point is measured a maximum), and kept for it; null
  /// with err set on an error.
  const qelInverse* heldModelInverse(const qelActiveSet& active, bool judged,
                                     std::vector<unsigned long>* free,
                                     qelError*& err);
  /// Some variable of `active` is held at a bound of a box whose bounds do
  /// not meet.
  static bool holdsABound(const qelActiveSet& active, const trVector& lower,
                          const trVector& upper);
  /// The point given, with nothing held: the search fell short of its
  /// value.
  void release(trVector* point);

  trFunction* objective;
  qelFreeNewtonStep& freeStep;
  qelHessianInversion& inversion;
  const bool nonLinear;
  /// What the search keeps across the rounds: the point that the step was
  /// given and the minimised function there, the rounding of that value,
  /// the best point met, and whether the end was measured a maximum with
  /// its held variables.
  trVector endPoint;
  qelReal endValue = 0.0;
  qelReal rounding = 0.0;
  trVector bestPoint;
  qelReal bestValue = 0.0;
  bool endMeasuredMaximum = false;
  /// What it found.
  bool released = false;
  bool pointMoved = false;
  bool atMaximum = false;
  qelReal rise = 0.0;
  qelVariables riseAlong;
  /// The inversion of the held model at the point of a round
  /// (heldModelInverse), and whether the point was judged a maximum.
  qelKeptInverse heldInverse;
  bool heldJudged = false;
};

#endif
