#ifndef qelHeldPointMoves_h
#define qelHeldPointMoves_h

#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelHeldBoundsSearch.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class trFunction;

/**
 * The point's moves between the rounds of the variance step: it moves the
 * point as the round's active set holds it, toward the maximum of a
 * Decision of the held bounds' search (qelHeldBoundsSearch) where the end
 * measured a maximum, onto the bounds that the selection at the point
 * (qelActiveSetAtSolution) holds where it did not, and reports where it
 * went. The variance step calls next after each round of its derivatives.
 *
 * Where the optimiser's end measured a maximum (the gradient that the held
 * bounds that it lies on leave within the optimality tolerance) and a
 * bound is held, the point moves toward that maximum, and the next round
 * reads the derivatives there, whose value checks the step's gain (a step
 * that did not gain is halved, its values probed, until one does); a step
 * that promises no more than the values can tell is not taken: the point
 * is reached, without a round of new derivatives. Where no point with the
 * bounds held reaches the end's value beyond rounding, nothing is held
 * (isReleased). Where the end was no maximum, the held variables are only
 * set on their bounds, the others following as the model with them held
 * has them follow. Before all that, the variables that a rise reads from a
 * bound that the point lies a hair from (qelActiveSet::ontoBounds) are set
 * on it, and the next round reads the point there.
 *
 * The objective, whose values the shorter steps probe, is borrowed.
 */
class qelHeldPointMoves {
 public:
  using Decision = qelHeldBoundsSearch::Decision;
  /// Reached, the point is the one whose matrices the step inverts; Moved,
  /// the point is the next one to read.
  enum class Outcome { Reached, Moved };
  /// The rounds of the step, at most.
  static constexpr int maximumRounds = 12;

  /// `nonLinear`: the problem has nonlinear inequalities, which the follow
  /// keeps to first order only (no step toward the maximum is then
  /// taken); the points that the moves reach meet the equalities, linear
  /// and nonlinear (ontoEqualities).
  qelHeldPointMoves(trFunction* objective, bool nonLinear);

  /// After round `round` at `point`, of value `value`, whose active set
  /// is `active` (the held variables as the search decided them, its
  /// decision `decision`, or at an end that was no maximum as the
  /// selection did, the decision then not taken): Reached, or Moved,
  /// `point` being the next one to read. err is set on an error.
  Outcome next(int round, const qelActiveSet& active, const Decision& decision,
               qelReal value, trVector* point, qelError*& err);

  /// Steps taken before the first round (qelInvarianceSteps) moved the
  /// point from the optimiser's end `end`, of value `endValue`: the rounds
  /// judge the point that they reached as one moved from that end, whose
  /// value the moves keep as the end's (a point below it is released).
  void startFrom(const trVector& end, qelReal endValue);
  /// The moves as they were before any round, the steps before them
  /// forgotten: the rounds start again from the optimiser's end.
  void forget();
  /// The least gain of a step that the values tell from `rounding`, their
  /// rounding at the point: a step that promises no more takes no round
  /// of its own.
  static qelReal leastToldGainOf(qelReal rounding);

  /// The end was measured a maximum (at the first round): the gradient
  /// that the search's held bounds leave was within the optimality
  /// tolerance there.
  bool isEndMeasuredMaximum() const { return state.endMeasuredMaximum; }
  /// The search fell short: nothing is held at the point given.
  bool isReleased() const { return state.released; }
  /// A step is pending (taken toward the held model's maximum, its gain
  /// to be read from the next round's value) and the value there, `value`,
  /// gains what it promised within keptPromise of the promise, or within
  /// what the values cannot tell from their rounding (a hundred times
  /// it): the model of the Hessian that made it holds along it.
  bool pendingStepKeptPromise(qelReal value) const;
  /// The fraction of its promise within which a step's gain keeps it.
  static constexpr qelReal keptPromise = 1e-4;
  /// The point reported is not the one given: the held variables were set
  /// on their bounds, or steps took it to the held model's maximum.
  bool isPointMoved() const { return state.pointMoved; }
  /// A point that the moves reached could not be taken onto the
  /// equalities with the held variables on their bounds.
  bool isOffEqualities() const { return state.offEqualities; }
  /// How the steps that moved the point ended: NotMoved where they did
  /// not move it; AtMaximum where the model's step from the point moved
  /// promises no more than the values can tell (with held variables, the
  /// held model's maximum); Followed where the end was no maximum and the
  /// others only followed the held variables onto their bounds; short of
  /// that maximum where the steps gained much less than they promised,
  /// round after round (Slow), where the rounds ran out (RoundsOut), or
  /// where no shorter step from the point gained (NoGain); Stopped where
  /// the model's step, promising more, took the point no farther.
  enum class Stop {
    NotMoved,
    AtMaximum,
    Followed,
    Slow,
    RoundsOut,
    NoGain,
    Stopped
  };
  Stop getStop() const { return state.stop; }
  /// Where the search fell short: how much higher than at the point given
  /// the log-likelihood was at the best point that the search met, and the
  /// direction of that point from it (of length 1); 0 and empty otherwise.
  qelReal getRise() const { return state.rise; }
  const qelVariables& getRiseAlong() const { return state.riseAlong; }
  /// That best point (empty where the search did not fall short).
  const trVector& getRisePoint() const { return state.risePoint; }
  /// The derivatives could not be formed at `point`, where the last step
  /// ended: true with `point` back where it started, which the next round
  /// reads as it was; false where no step was pending.
  bool stepFailed(trVector* point);

 private:
  /// The best point met: the point x of value f, where it is lower.
  void note(const trVector& x, qelReal f);
  /// The variables of active.ontoBounds set on their bounds in `point`:
  /// true where that moved it.
  bool takeOntoBounds(const qelActiveSet& active, trVector* point);
  /// The held variables of `active` set on their bounds in `point`, the
  /// others following as the model with them held has them follow (the
  /// Hessian of the Lagrangian's step that keeps its gradient where it was,
  /// to first order), under its active constraints, within the box.
  static void followHeld(const qelActiveSet& active, trVector* point);
  /// *point taken onto the equalities (qelEqualityMoves::meet), the held
  /// variables on their bounds: a held model's point meets them. Where
  /// none near it does, it stays as it is and isOffEqualities says so.
  /// False with err set on an error of a constraint's evaluation.
  bool ontoEqualities(const qelActiveSet& active, trVector* point,
                      qelError*& err);
  /// A step that gained `gained` counted among the slow ones in a row
  /// where it gained less than slowGain of its promise; after slowRounds
  /// of them the steps stop.
  void countSlowStep(qelReal gained);
  /// f at the end of the last step, or of `length` of it, gains enough
  /// over f at its start (Armijo's rule on the rise that it promised).
  bool enoughGain(qelReal f, qelReal length) const;
  /// The last step as the debug log names it: toward the held model's
  /// maximum, or of the model with nothing held.
  const char* stepName() const;
  /// The last step taken again shorter, halved until the values (probes,
  /// no derivatives) gain enough: true with `point` there; false where
  /// none does, or with err set on an error.
  bool stepShorter(const qelActiveSet& active, trVector* point,
                   qelError*& err);
  /// The point given, with nothing held: the search fell short of its
  /// value.
  void release(trVector* point);
  /// Reached as `how`, where the point moved, unless the round's value is
  /// `below` the end's (then released, the point given back, and Moved).
  Outcome reachedAs(Stop how, int round, bool below, trVector* point);
  /// The least gain that the values tell from their rounding, and that
  /// rounding, the sums' or the readings' near the point.
  qelReal leastToldGain() const;
  qelReal roundingOfValues() const;

  trFunction* objective;
  const bool nonLinear;
  /// The state of one run of the moves, every member at its start value
  /// (forget starts it again).
  struct State {
    /// What the moves keep across the rounds: the point that the step was
    /// given and f there, the rounding of that value, the best point met,
    /// and whether the end was measured a maximum.
    trVector endPoint;
    qelReal endValue = 0.0;
    /// The end was given (startFrom): the first round's point is not it.
    bool endGiven = false;
    qelReal rounding = 0.0;
    /// The largest rounding of the values near the point that the rounds'
    /// readings told (qelHeldBoundsSearch::Decision::valuesRounding).
    qelReal valuesRounding = 0.0;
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
    bool offEqualities = false;
    Stop stop = Stop::NotMoved;
    qelReal rise = 0.0;
    qelVariables riseAlong;
    trVector risePoint;
  };
  State state;
};

#endif
