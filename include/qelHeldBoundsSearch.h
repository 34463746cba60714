#ifndef qelHeldBoundsSearch_h
#define qelHeldBoundsSearch_h

#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelHessianInversion;
class trFunction;

/**
 * The bounds held at the solution of the variance step: the active set of
 * the maximum over the box that the optimiser's end leads to, found on the
 * log-likelihood itself, in the model's units, and the rounds of the step
 * that reach that maximum.
 *
 * At the point of a round, the quadratic model of the minimised function f
 * (its gradient g and the Hessian of its Lagrangian H, with the curvature
 * that the inversion reads along each nearly flat combination) is
 * maximised over the box by the steps of an active-set method (decide):
 * - the bounds within reach of the point start held;
 * - the held model's Newton step, -V r over the free variables (V the
 *   inverse of the held model, r the model's gradient), is taken as far as
 *   the box lets it; along a combination whose curvature the data do not
 *   determine, down its slope until a bound stops it;
 * - a free variable whose bound the step meets joins the held ones there:
 *   the log-likelihood rises beyond it, since the step went on past it;
 * - at the held model's maximum, a held bound whose multiplier pulls the
 *   point into the box (the log-likelihood rises inward beyond rounding)
 *   leaves, the one that pulls most per standard error first, and the
 *   steps go on.
 * It ends where every held bound pushes outward and the held model's step
 * promises no more than the rounding of f. Two bounds that block a nearly
 * flat combination on both sides are thus judged together, as the
 * maximum holds them, and a rise along such a combination to a bound
 * inside the box is read.
 *
 * The rounds (next): where the optimiser's end measured a maximum (the
 * gradient that the held bounds that it lies on leave within the
 * optimality tolerance) and a bound is held, the point moves toward that
 * maximum, and the next round reads the derivatives there, whose value
 * checks the step's gain (a step that did not gain is halved, its values
 * probed, until one does); a step that promises no more than the values
 * can tell is not taken: the point is reached, without a round of new
 * derivatives. Where no point with the bounds held reaches the end's value
 * beyond rounding, nothing is held (isReleased). Where the end was no
 * maximum, the held variables are only set on their bounds, the others
 * following as the model with them held has them follow.
 *
 * The objective and the inversion are borrowed.
 */
class qelHeldBoundsSearch {
 public:
  /// Reached, the point is the one whose matrices the step inverts; Moved,
  /// the point is the next one to read.
  enum class Outcome { Reached, Moved };
  /// The rounds of the step, at most.
  static constexpr int maximumRounds = 12;

  /// The model at a round's point that the search maximises over the box:
  /// `model` holds the point, its value, box, Hessian (and asymmetry) and
  /// the gradients of the active constraints; `gradient` that of f there;
  /// `units` each variable's standard error with the others held;
  /// `free` the variables that the inversion would take with nothing held
  /// by the search (in increasing order), and `candidates`, among them,
  /// those whose bounds the search may hold (the others keep whatever the
  /// selection decided for them); `held`, with `sides`, the variables that
  /// the selection holds at a bound, which the maximum keeps there.
  struct Model {
    const qelActiveSet* model = nullptr;
    const trVector* gradient = nullptr;
    const qelVariables* units = nullptr;
    std::vector<unsigned long> free;
    std::vector<unsigned long> candidates;
    std::vector<unsigned long> held;
    std::vector<int> sides;
    /// Among `free`, the variables without a curvature, which the steps do
    /// not move (in increasing order).
    std::vector<unsigned long> still;
  };

  /// What the search decided at a round's point: the variables held (in
  /// increasing order) with the side of each (1 upper, -1 lower), the
  /// maximum of the quadratic model over the box with them held, the rise
  /// of the log-likelihood that the model promises there, and whether a
  /// bound joined or left during the steps.
  struct Decision {
    std::vector<unsigned long> held;
    std::vector<int> sides;
    trVector target;
    qelReal promised = 0.0;
    /// The part of that rise that the held model's Newton steps promise,
    /// the rest being what the values read along combinations without a
    /// curvature (which the readings report).
    qelReal modelled = 0.0;
    bool changed = false;
    /// The search decided at the round's point: the end measured a
    /// maximum with the held bounds that it found (at the first round).
    bool taken = false;
  };

  /// `nonLinear`: the problem has nonlinear constraints, which the follow
  /// keeps to first order only (no step toward the maximum is then taken).
  qelHeldBoundsSearch(trFunction* objective, qelHessianInversion& inversion,
                      bool nonLinear);

  /// The active set of the maximum over the box from the model's point
  /// (see the class). False with err set on an error.
  bool decide(const Model& model, Decision* decision, qelError*& err);

  /// The rounding of f's values at the point of the model given, within a
  /// few times which two points are alike.
  static qelReal valueRounding(qelReal f, const trVector& x,
                               const qelMyMatrix& h);

  /// After round `round` at `point`, of value `value`, whose active set
  /// is `active` (the held variables as the search decided them, its
  /// decision `decision`, or at an end that was no maximum as the
  /// selection did, the decision then not taken): Reached, or Moved,
  /// `point` being the next one to read. err is set on an error.
  Outcome next(int round, const qelActiveSet& active, const Decision& decision,
               qelReal value, trVector* point, qelError*& err);

  /// The end was measured a maximum (at the first round): the gradient
  /// that the search's held bounds leave was within the optimality
  /// tolerance there.
  bool isEndMeasuredMaximum() const { return endMeasuredMaximum; }
  /// The search fell short: nothing is held at the point given.
  bool isReleased() const { return released; }
  /// The point reported is not the one given: the held variables were set
  /// on their bounds, or steps took it to the held model's maximum.
  bool isPointMoved() const { return pointMoved; }
  /// The point moved is the held model's maximum; false where the
  /// optimiser's end was no maximum and the others only followed the held
  /// variables onto their bounds, or where the steps toward that maximum
  /// stopped short of it (isShortOfMaximum).
  bool isAtMaximum() const { return atMaximum; }
  /// The point moved is where the steps toward the held model's maximum
  /// stopped before they reached it: they gained much less than they
  /// promised, or the rounds ran out.
  bool isShortOfMaximum() const {
    return pointMoved && !atMaximum && endMeasuredMaximum && !nonLinear;
  }
  /// Where the search fell short: how much higher than at the point given
  /// the log-likelihood was at the best point that the search met, and the
  /// direction of that point from it (of length 1); 0 and empty otherwise.
  qelReal getRise() const { return rise; }
  const qelVariables& getRiseAlong() const { return riseAlong; }
  /// The derivatives could not be formed at `point`, where the last step
  /// ended: true with `point` back where it started, which the next round
  /// reads as it was; false where no step was pending.
  bool stepFailed(trVector* point);
  /// The inverse that a decision formed over `free` at the point of
  /// `active`, where the point is judged a maximum; null otherwise: the
  /// main inversion there is that one, and reads no direction again.
  const qelInverse* keptInverse(const std::vector<unsigned long>& free,
                                const qelActiveSet& active, bool judged) const;

 private:
  class Program;
  /// The inverse of the model over `free` at the model's point, kept for
  /// the round (and for the main inversion); null with err set on an
  /// error.
  const qelInverse* inverseOver(const std::vector<unsigned long>& free,
                                const qelActiveSet& model, qelError*& err);
  /// The best point met: the point x of value f, where it is lower.
  void note(const trVector& x, qelReal f);
  /// The held variables of `active` set on their bounds in `point`, the
  /// others following as the model with them held has them follow (the
  /// Hessian of the Lagrangian's step that keeps its gradient where it was,
  /// to first order), under its active constraints, within the box.
  static void followHeld(const qelActiveSet& active, trVector* point);
  /// f at the end of the last step, or of `length` of it, gains enough
  /// over f at its start (Armijo's rule on the rise that it promised).
  bool enoughGain(qelReal f, qelReal length) const;
  /// The last step taken again shorter, halved until the values (probes,
  /// no derivatives) gain enough: true with `point` there; false where
  /// none does, or with err set on an error.
  bool stepShorter(trVector* point, qelError*& err);
  /// The point given, with nothing held: the search fell short of its
  /// value.
  void release(trVector* point);

  trFunction* objective;
  qelHessianInversion& inversion;
  const bool nonLinear;
  /// The inverses formed at the point of the current round, over the free
  /// variables of each.
  std::vector<qelKeptInverse> inverses;
  /// What the search keeps across the rounds: the point that the step was
  /// given and f there, the rounding of that value, the best point met,
  /// and whether the end was measured a maximum.
  trVector endPoint;
  qelReal endValue = 0.0;
  qelReal rounding = 0.0;
  trVector bestPoint;
  qelReal bestValue = 0.0;
  bool endMeasuredMaximum = false;
  /// The steps toward the held model's maximum that gained much less than
  /// they promised, in a row, and whether they stop at the next round.
  int slowSteps = 0;
  bool stopping = false;
  /// The step taken at the last round, whose gain the next round's value
  /// tells: where it started, f there, where it went, the rise it
  /// promised and the part of it taken.
  struct Step {
    bool pending = false;
    trVector from;
    qelReal fromValue = 0.0;
    trVector target;
    qelReal promised = 0.0;
    qelReal length = 1.0;
    /// The held variables, which every length of the step sets on their
    /// bounds (target's values).
    std::vector<unsigned long> held;
    /// The step promised no more than the values can tell: it only sets
    /// the held variables on their bounds.
    bool onlyOntoBounds = false;
  };
  Step step;
  /// Back where a step that gained nothing started.
  bool settled = false;
  /// What it found.
  bool released = false;
  bool pointMoved = false;
  bool atMaximum = false;
  qelReal rise = 0.0;
  qelVariables riseAlong;
};

#endif
