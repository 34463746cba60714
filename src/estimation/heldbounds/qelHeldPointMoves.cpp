// The point's moves between the rounds of the variance step (next): the
// held variables set on their bounds, or steps toward the held model's
// maximum that a Decision of the held bounds' search (qelHeldBoundsSearch)
// gives, each step's gain checked by the next round's value, and the point
// given back where the search falls short. Called by the variance step
// (qelVarianceStep.cpp) after each round of its derivatives, which hands
// the active set finder whether the end was measured a maximum.

#include "qelHeldPointMoves.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelEqualityMoves.h"
#include "qelMyMatrix.h"
#include "trFunction.h"

namespace {

// A gain of no more than this many times the rounding of f is one that
// the values do not tell from rounding; nor is one of less than quietGain,
// a step of less than 1.5e-4 of a standard error, which moves no standard
// error by more than about a part in a hundred thousand: a step that
// promises or gains no more is not worth a round of new derivatives (a
// Hessian of finite differences costs a gradient a variable), and the
// point is the held model's maximum to what its figures can tell.
const qelReal untoldGain = qelCurvatureAlongDirection::roundingTimes;
const qelReal quietGain = 1e-8;

// The readings' rounding near the point is the scatter of the values
// measured there (utilities whose terms grow with the coefficients): a
// step that promises this many times it is one they tell, and the next
// round's value checks its gain (a pair of coefficients of 2e9 beside
// columns of mean 1000, whose values scatter by 0.004, gains the 0.014
// that its step promises).
const qelReal valuesTold = 2.0;

// The decrease that a step toward the held maximum must make, in the part
// of the model's promise that its length takes (Armijo's rule).
const qelReal sufficientDecrease = 1e-4;

// The halvings of a step before it is given up.
const int halvings = 30;

// A step that gains less than this part of what the model promised is
// slow; after this many slow steps in a row, the steps stop.
const qelReal slowGain = 0.5;
const int slowRounds = 2;

bool listed(const std::vector<unsigned long>& v, unsigned long i) {
  return std::binary_search(v.begin(), v.end(), i);
}

}  // namespace

qelHeldPointMoves::qelHeldPointMoves(trFunction* objective, bool nonLinear)
    : objective(objective), nonLinear(nonLinear) {}

bool qelHeldPointMoves::pendingStepKeptPromise(qelReal value) const {
  if (!state.step.pending || !std::isfinite(value) || !(state.step.promised > 0.0) ||
      state.step.onlyOntoBounds || state.step.length != 1.0) {
    return false;
  }
  // The gain is the difference of two values, each with its rounding: a
  // miss that the values cannot tell from rounding keeps the promise.
  const qelReal gained = state.step.fromValue - value;
  return std::fabs(gained - state.step.promised) <=
         std::max(keptPromise * state.step.promised, untoldGain * roundingOfValues());
}

bool qelHeldPointMoves::takeOntoBounds(const qelActiveSet& active,
                                       trVector* point) {
  trVector onto = *point;
  for (const std::pair<unsigned long, qelReal>& b : active.ontoBounds) {
    if (b.first < onto.size()) onto[b.first] = b.second;
  }
  if (onto == *point) return false;
  for (const std::pair<unsigned long, qelReal>& b : active.ontoBounds) {
    DEBUG_MESSAGE("Variable " << b.first << ", a hair from its bound "
                              << b.second
                              << " that a rise reads it from, is taken "
                                 "there from "
                              << (*point)[b.first]);
  }
  *point = std::move(onto);
  state.pointMoved = true;
  return true;
}

void qelHeldPointMoves::startFrom(const trVector& end, qelReal value) {
  forget();
  state.endGiven = true;
  state.endPoint = end;
  state.endValue = value;
  state.pointMoved = true;
}

void qelHeldPointMoves::forget() { state = State(); }

qelReal qelHeldPointMoves::leastToldGainOf(qelReal rounding) {
  return std::max(untoldGain * rounding, quietGain);
}

void qelHeldPointMoves::note(const trVector& x, qelReal f) {
  if (!std::isfinite(f)) return;
  if (state.bestPoint.empty() || f < state.bestValue) {
    state.bestPoint = x;
    state.bestValue = f;
  }
}

qelHeldPointMoves::Outcome qelHeldPointMoves::next(
    int round, const qelActiveSet& active, const Decision& decision,
    qelReal value, trVector* point, qelError*& err) {
  if (state.released) return Outcome::Reached;
  if (round == 0) {
    if (!state.endGiven) {
      state.endPoint = *point;
      state.endValue = value;
    } else {
      note(*point, value);
    }
    state.rounding =
        qelHeldBoundsSearch::valueRounding(value, *point, *active.hessian);
    state.endMeasuredMaximum = decision.taken;
  } else {
    note(*point, value);
  }
  // Utilities whose terms grow with the coefficients carry a rounding of
  // their values that the readings tell near the point.
  state.valuesRounding = std::max(state.valuesRounding, decision.valuesRounding);
  // The last step's gain, read from the value that this round's
  // derivatives gave: a step that did not gain is taken again shorter.
  if (state.step.pending) {
    state.step.pending = false;
    const qelReal gained = state.step.fromValue - value;
    DEBUG_MESSAGE("The " << stepName() << " gains " << gained
                             << " of log-likelihood, where it promised "
                             << state.step.promised);
    // A step that only set the held variables on their bounds, promising
    // nothing the values can tell, stands where it loses no more than
    // they can tell either: its gain is no measure of the held model's
    // steps, and this round judges the point it reached as any other.
    const bool stands = state.step.onlyOntoBounds && std::isfinite(value) &&
                        value <= state.step.fromValue + leastToldGain();
    if (!stands && !enoughGain(value, state.step.length)) {
      if (!stepShorter(active, point, err)) {
        if (err != NULL) return Outcome::Reached;
        *point = state.step.from;
        state.settled = true;
      }
      return Outcome::Moved;
    }
    if (!stands) countSlowStep(gained);
  }
  // The variables that a rise reads from a bound that the point lies a
  // hair from are taken onto it first: the next round reads the point
  // there, whose value tells whether it stands.
  if (round < maximumRounds && takeOntoBounds(active, point)) {
    return Outcome::Moved;
  }
  bool holds = false;
  bool off = false;
  for (unsigned long k = 0; k < active.held.size(); ++k) {
    const unsigned long i = active.held[k];
    if (!(active.upper[i] > active.lower[i])) continue;
    holds = true;
    const qelReal bound = active.heldBounds[k];
    if (std::isfinite(bound) && (*point)[i] != bound) off = true;
  }
  const bool below = value > state.endValue + roundingOfValues();
  const bool lastRound = round >= maximumRounds;
  const auto sayTaken = [&](const trVector& to) {
    for (unsigned long k = 0; k < active.held.size(); ++k) {
      const unsigned long i = active.held[k];
      const qelReal bound = active.heldBounds[k];
      if (i >= to.size() || to[i] == (*point)[i] || to[i] != bound ||
          !(active.upper[i] > active.lower[i])) {
        continue;
      }
      DEBUG_MESSAGE("Variable " << i << ", held at its bound " << to[i]
                                << ", is taken there from " << (*point)[i]);
    }
  };
  // Back where a step that gained nothing started: the point as it was.
  if (state.settled) {
    if (below || off) {
      release(point);
      return Outcome::Moved;
    }
    return reachedAs(Stop::NoGain, round, false, point);
  }
  // With nothing held, the point moves only up a combination along which
  // the values rose, or toward the maximum of the model with a member of
  // each invariance fixed (an optimiser's steps along a combination that
  // no score sees stall its convergence short of it): elsewhere the
  // optimiser's end stands as it is.
  const qelReal untold = leastToldGain();
  const bool alongRise =
      decision.promised - decision.modelled > roundingOfValues();
  const bool stepsOn = alongRise || decision.invariances;
  if (!holds && !(stepsOn && state.endMeasuredMaximum && !nonLinear)) {
    const bool promisesMore = decision.promised > untold;
    return reachedAs(promisesMore ? Stop::Stopped : Stop::AtMaximum, round,
                     below, point);
  }
  // At an end that was no maximum, or beside nonlinear inequalities that
  // the steps keep to first order only, the held variables are set on
  // their bounds and the others follow; the point is that follow.
  if (!state.endMeasuredMaximum || nonLinear) {
    if (off && !lastRound) {
      trVector moved = *point;
      followHeld(active, &moved);
      if (!ontoEqualities(active, &moved, err)) return Outcome::Reached;
      if (moved != *point) {
        sayTaken(moved);
        *point = moved;
        state.pointMoved = true;
        return Outcome::Moved;
      }
    }
    return reachedAs(Stop::Followed, round, below, point);
  }
  // Toward the held model's maximum, unless its step promises no more than
  // the values can tell.
  if (!(decision.promised > untold) && !off) {
    return reachedAs(Stop::AtMaximum, round, below, point);
  }
  // Where the model's steps gained much less than they promised, round
  // after round (a Hessian of finite differences whose rounding the
  // nearly flat combinations carry), the point where they stopped is
  // reported, short of the held model's maximum.
  if (state.stopping) return reachedAs(Stop::Slow, round, below, point);
  if (lastRound) return reachedAs(Stop::RoundsOut, round, below, point);
  if (decision.target.size() != point->size() || decision.target == *point) {
    return reachedAs(Stop::Stopped, round, below, point);
  }
  // The whole step, its gain read from the next round's value, to a
  // target on the equalities.
  trVector target = decision.target;
  if (!ontoEqualities(active, &target, err)) return Outcome::Reached;
  state.step.pending = true;
  state.step.from = *point;
  state.step.fromValue = value;
  state.step.target = target;
  state.step.promised = std::max(0.0, decision.promised);
  state.step.length = 1.0;
  state.step.onlyOntoBounds = !(decision.promised > untold);
  state.step.held.clear();
  for (unsigned long k = 0; k < active.held.size(); ++k) {
    const unsigned long i = active.held[k];
    if (i < point->size() && decision.target[i] == active.heldBounds[k]) {
      state.step.held.push_back(i);
    }
  }
  state.pointMoved = true;
  sayTaken(target);
  *point = std::move(target);
  return Outcome::Moved;
}

bool qelHeldPointMoves::ontoEqualities(const qelActiveSet& active,
                                       trVector* point, qelError*& err) {
  const qelEqualityMoves* moves = active.equalityMoves;
  if (moves == nullptr || moves->empty()) return true;
  // The held variables stay on their bounds; every other one may move, a
  // class probability that a rise holds at its value among them (W2 at
  // 4e-4 beside W1 + W2 = 1, W1 held at 1, goes to 0).
  trVector met = *point;
  if (moves->meet(&met, active.held, active.lower, active.upper, err)) {
    *point = std::move(met);
    return true;
  }
  if (err != NULL) return false;
  DEBUG_MESSAGE("With the held variables on their bounds, no point near "
                "the one moved to meets the equalities: it is taken as it "
                "is, and the run says what it misses");
  state.offEqualities = true;
  return true;
}

qelHeldPointMoves::Outcome qelHeldPointMoves::reachedAs(Stop how, int round,
                                                        bool below,
                                                        trVector* point) {
  if (round > 0 && below) {
    release(point);
    return Outcome::Moved;
  }
  // Steps that came back to the point given did not move it.
  if (state.pointMoved && *point == state.endPoint) state.pointMoved = false;
  if (state.pointMoved) state.stop = how;
  return Outcome::Reached;
}

void qelHeldPointMoves::countSlowStep(qelReal gained) {
  state.slowSteps = (gained < slowGain * state.step.length * state.step.promised)
                  ? state.slowSteps + 1
                  : 0;
  if (state.slowSteps >= slowRounds) {
    DEBUG_MESSAGE("The held model's steps gain less than "
                  << slowGain << " of what they promise: they stop there");
    state.stopping = true;
  }
}

bool qelHeldPointMoves::enoughGain(qelReal f, qelReal length) const {
  // The whole step, which sets the held variables on their bounds, may
  // leave f where it was to rounding; a part of it must gain.
  const qelReal allowed = (length == 1.0) ? roundingOfValues() : 0.0;
  return std::isfinite(f) &&
         f <= state.step.fromValue - sufficientDecrease * length * state.step.promised +
                  allowed;
}

qelReal qelHeldPointMoves::leastToldGain() const {
  return std::max(leastToldGainOf(state.rounding), valuesTold * state.valuesRounding);
}

qelReal qelHeldPointMoves::roundingOfValues() const {
  return std::max(state.rounding, state.valuesRounding);
}

const char* qelHeldPointMoves::stepName() const {
  return state.step.held.empty() ? "step of the model with nothing held"
                           : "step toward the held model's maximum";
}

bool qelHeldPointMoves::stepShorter(const qelActiveSet& active,
                                    trVector* point, qelError*& err) {
  const trVector& from = state.step.from;
  const trVector& to = state.step.target;
  for (qelReal length = 0.5 * state.step.length; length >= std::ldexp(1.0, -halvings);
       length *= 0.5) {
    trVector trial = from;
    for (unsigned long i = 0; i < from.size(); ++i) {
      trial[i] = from[i] + length * (to[i] - from[i]);
    }
    // The held variables stay on their bounds at every length, and a
    // point between two on nonlinear equalities is taken onto them.
    for (unsigned long i : state.step.held) trial[i] = to[i];
    if (!ontoEqualities(active, &trial, err)) return false;
    qelBoolean success = qelTRUE;
    const qelReal f = objective->getProbe(&trial, NULL, &success, err);
    if (err != NULL) return false;
    if (!success || !std::isfinite(f)) continue;
    note(trial, f);
    if (enoughGain(f, length)) {
      DEBUG_MESSAGE("The " << stepName() << " is taken " << length
                               << " of its length, where the values gain "
                               << state.step.fromValue - f);
      state.step.pending = true;
      state.step.length = length;
      *point = trial;
      return true;
    }
  }
  DEBUG_MESSAGE("No length of the " << stepName() << ", which promises "
                                << state.step.promised
                                << " of log-likelihood, lowers the minimised "
                                   "function");
  return false;
}

bool qelHeldPointMoves::stepFailed(trVector* point) {
  if (!state.step.pending) return false;
  DEBUG_MESSAGE("The derivatives fail at the end of the step toward the "
                "held model's maximum: the point is the one it started "
                "from");
  state.step.pending = false;
  state.settled = true;
  *point = state.step.from;
  return true;
}

void qelHeldPointMoves::release(trVector* point) {
  DEBUG_MESSAGE(
      "With the held variables on their bounds, the minimised "
      "function does not reach its value "
      << state.endValue << " at the optimiser's end: nothing is held there");
  state.rise = 0.0;
  state.riseAlong.clear();
  state.risePoint.clear();
  if (!state.bestPoint.empty() && state.endValue - state.bestValue > roundingOfValues()) {
    state.rise = state.endValue - state.bestValue;
    state.risePoint = state.bestPoint;
    qelVariables along(state.endPoint.size(), 0.0);
    qelReal length = 0.0;
    for (unsigned long i = 0; i < state.endPoint.size(); ++i) {
      along[i] = state.bestPoint[i] - state.endPoint[i];
      length += along[i] * along[i];
    }
    length = std::sqrt(length);
    if (length > 0.0) {
      for (qelReal& a : along) a /= length;
      state.riseAlong = along;
    }
  }
  *point = state.endPoint;
  state.released = true;
  state.pointMoved = false;
  state.stop = Stop::NotMoved;
}

// The free variables are those not held whose bounds do not meet and whose
// curvature is known.
void qelHeldPointMoves::followHeld(const qelActiveSet& active,
                                   trVector* point) {
  const unsigned long n = point->size();
  trVector h(n, 0.0);
  std::vector<unsigned long> free;
  for (unsigned long k = 0; k < active.held.size(); ++k) {
    const unsigned long i = active.held[k];
    const qelReal bound = active.heldBounds[k];
    if (i < n && std::isfinite(bound)) h[i] = bound - (*point)[i];
  }
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal hii = active.hessian->rowPtr[i][i];
    if (!listed(active.held, i) && active.upper[i] > active.lower[i] &&
        hii != 0.0 && std::isfinite(hii)) {
      free.push_back(i);
    }
  }
  const trVector to =
      qelHeldBoundsSearch::followedPoint(active, free, h, *point);
  for (unsigned long k = 0; k < active.held.size(); ++k) {
    const unsigned long i = active.held[k];
    if (i < n && std::isfinite(active.heldBounds[k])) {
      (*point)[i] = active.heldBounds[k];
    }
  }
  for (unsigned long i : free) (*point)[i] = to[i];
}
