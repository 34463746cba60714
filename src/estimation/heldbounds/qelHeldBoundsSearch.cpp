// The bounds held at the solution of the variance step, as the active set
// of the maximum over the box that the point leads to (decide): the held
// set of the variables that a Newton step moves, at an end that measures a
// maximum, whose Decision the point's moves between the rounds
// (qelHeldPointMoves) follow. Called by the active set finder
// (qelActiveSetFinder), which gives it the model at the point of each
// round, and by the variance step's inversion (qelVarianceStepInversion.cpp),
// which takes the inverse that it kept.

#include "qelHeldBoundsSearch.h"
#include "qelHeldBoundsSearchProgram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelHeldModelStep.h"
#include "qelHessianInversion.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelTruncatedSolve.h"

namespace {

// Beyond this many times the rounding of the gradient's sum over the
// sample, per standard error with the others held, a multiplier pushes or
// pulls: the sum of n scores, each of about 1 / sqrt(n) of that standard
// error's curvature, rounds at eps sqrt(n), and n at least |f|. Beside a
// nearly collinear partner, a bound that the log-likelihood rises beyond
// along the pair pushes by no more than 1e-8 per such standard error: its
// sign, not its size, decides.
const qelReal pushTimes = qelCurvatureAlongDirection::roundingTimes;

}  // namespace

// Where the `free` variables go from `at` as the model with the held
// ones fixed has them follow a move h of the held ones (qelHeldModelStep),
// each kept within its box; the others stay at `at`.
trVector qelHeldBoundsSearch::followedPoint(
    const qelActiveSet& model, const std::vector<unsigned long>& free,
    const trVector& h, const trVector& at) {
  const qelHeldModelStep follow(*model.hessian, free, model.gradients);
  const trVector dx = follow.step(trVector(at.size(), 0.0), h);
  trVector to = at;
  for (unsigned long i : free) {
    if (dx[i] == 0.0) continue;
    to[i] = std::min(std::max(at[i] + dx[i], model.lower[i]), model.upper[i]);
  }
  return to;
}

qelHeldBoundsSearch::Program::Program(qelHeldBoundsSearch& search,
                                      const Model& m)
    : search(search),
      model(*m.model),
      units(*m.units),
      universe(m.free),
      n(model.point.size()),
      y(n, 0.0),
      r(*m.gradient),
      side(n, 0),
      pushes(n, std::numeric_limits<qelReal>::quiet_NaN()),
      candidate(n, false),
      wholeBox(n, false),
      still(n, false),
      reaches(m.reaches) {
  for (unsigned long i : m.candidates) {
    if (i < n) candidate[i] = true;
  }
  for (unsigned long i : m.still) {
    if (i < n) still[i] = true;
  }
  for (unsigned long i = 0; i < n; ++i) {
    wholeBox[i] = model.upper[i] - model.lower[i] <=
                  qelActiveGapTolerance * unitOf(i);
  }
  // Those that the selection holds stay on their bounds.
  for (unsigned long k = 0; k < m.held.size() && k < m.sides.size(); ++k) {
    const unsigned long i = m.held[k];
    if (i < n && m.sides[k] != 0 && !candidate[i]) side[i] = m.sides[k];
  }
  r.resize(n, 0.0);
  valueRound = valueRounding(model.value, model.point, *model.hessian);
  pushRounding = pushTimes * 4.0 * qelEPSILON *
                 std::sqrt(std::max(1.0, std::fabs(model.value)));
}

void qelHeldBoundsSearch::Program::startHeld() {
  for (unsigned long i = 0; i < n; ++i) {
    if (!candidate[i] || side[i] != 0) continue;
    const qelReal x = model.point[i];
    const qelReal unit = units[i];
    const auto near = [&](qelReal bound) {
      return qelActiveSetAtSolution::withinReach(x, bound) &&
             std::fabs(x - bound) <= qelActiveGapTolerance * unit;
    };
    const bool lowerNear = near(model.lower[i]);
    const bool upperNear = near(model.upper[i]);
    int towards = 0;
    if (lowerNear && upperNear) {
      towards = (x - model.lower[i] <= model.upper[i] - x) ? -1 : 1;
    } else if (lowerNear) {
      towards = -1;
    } else if (upperNear) {
      towards = 1;
    }
    if (towards != 0 && reachable(i, towards, true)) side[i] = towards;
  }
  // Bounds that the equalities let each be held, but not all together
  // (x0 + x1 = 1 beside x1 >= 0.9998 and x0's bounds 0 and 0.0004, x0 at
  // 0.0002): the one whose multiplier pushes least leaves, until the
  // others are held together, whatever the order of the variables.
  while (reaches) {
    std::vector<std::pair<unsigned long, int> > bounds;
    for (unsigned long j = 0; j < n; ++j) {
      if (side[j] != 0) bounds.emplace_back(j, side[j]);
    }
    if (bounds.empty() || reaches(bounds)) break;
    const std::vector<unsigned long> free = freeVariables();
    trVector at = r;
    keepNewtonProperty(free, r, 1.0, &at);
    judgePushes(free, at);
    unsigned long leaving = n;
    for (unsigned long j = 0; j < n; ++j) {
      if (side[j] == 0 || !candidate[j] || !inConstraint(j)) continue;
      if (leaving == n || pushes[j] < pushes[leaving]) leaving = j;
    }
    if (leaving == n) break;
    DEBUG_MESSAGE("Variable " << leaving << " cannot be held at its "
                              << (side[leaving] > 0 ? "upper" : "lower")
                              << " bound beside the others that the "
                                 "equalities let be held: it pushes least, "
                                 "and is not held there");
    side[leaving] = 0;
  }
  started = side;
}

bool qelHeldBoundsSearch::Program::run(qelError*& err) {
  std::vector<std::vector<int> > visited;
  const unsigned long most = 4 * universe.size() + 10;
  for (unsigned long iteration = 0; iteration < most; ++iteration) {
    moveHeldOntoBounds();
    const std::vector<unsigned long> free = freeVariables();
    const qelInverse* inverse = search.inverseOver(free, heldModel(), err);
    if (err != NULL) return false;
    if (iteration == 0) {
      takeSlopesOf(inverse);
      invariances =
          inverse != nullptr && !inverse->invariances.directions.empty();
      if (inverse != nullptr) {
        for (const qelFlatReading& f : inverse->readings) {
          valuesRounding = std::max(valuesRounding, f.roundingNearPoint);
        }
      }
    }
    trVector s;
    Ray ray;
    qelReal alongCurved = 0.0;
    const qelReal promise = newtonStep(free, inverse, &s, &ray, &alongCurved);
    if (promise > valueRound) {
      if (!newtonStepWithin(free, s, promise, alongCurved)) break;
      continue;
    }
    if (!ray.direction.empty()) {
      const Along along = stepAlong(free, ray);
      if (along == Along::Joined) continue;
      // Beyond the point where the values read it highest, the next
      // round reads the combination again.
      if (along == Along::Moved) break;
    }
    {
      // At the held model's maximum: a held bound that pulls the point
      // into the box leaves.
      if (std::find(visited.begin(), visited.end(), side) != visited.end()) {
        DEBUG_MESSAGE("The held bounds repeat: the search ends there");
        break;
      }
      visited.push_back(side);
      // At a saddle of the matrix no direction within its rounding is
      // read, and no step models the held maximum: the multipliers are
      // those of the point, within the optimiser's tolerance of 0 where
      // it stopped.
      const bool unmodelled =
          inverse != nullptr && !inverse->saddles.empty() &&
          inverse->outcome != qelInverse::Outcome::Done;
      const unsigned long leaving = pullingInward(free, s, unmodelled);
      if (leaving == n) break;
      // A multiplier at a maximum that the steps took far from the
      // point, in the standard errors with the others held (along a
      // nearly flat combination, by thousands of them), is the model's
      // extrapolation, which the function's third order moves by more
      // than such a pull: the next round judges it there, from its own
      // derivatives.
      if (moveSize() > qelActiveGapTolerance) {
        DEBUG_MESSAGE("Variable " << leaving
                                  << " may pull the point into the box at "
                                     "a maximum "
                                  << moveSize()
                                  << " standard errors from it: judged "
                                     "there");
        break;
      }
      DEBUG_MESSAGE("Variable " << leaving << ", held at its "
                                << (side[leaving] > 0 ? "upper" : "lower")
                                << " bound, pulls the point into the box: "
                                   "it leaves the held ones");
      side[leaving] = 0;
      // A box that lies whole within a tenth of its standard error, and
      // that the values do not rise across beyond the push tolerance,
      // is as good at any of its points: its bound does not join again.
      if (wholeBox[leaving]) candidate[leaving] = false;
      changed = true;
    }
  }
  return true;
}

void qelHeldBoundsSearch::Program::decision(Decision* d) const {
  d->held.clear();
  d->sides.clear();
  d->pushes.clear();
  for (unsigned long i = 0; i < n; ++i) {
    if (side[i] == 0 || !candidate[i]) continue;
    d->held.push_back(i);
    d->sides.push_back(side[i]);
    d->pushes.push_back(pushes[i]);
  }
  d->target = model.point;
  for (unsigned long i = 0; i < n; ++i) {
    d->target[i] = std::min(std::max(model.point[i] + y[i], model.lower[i]),
                            model.upper[i]);
    if (side[i] != 0) {
      d->target[i] = side[i] > 0 ? model.upper[i] : model.lower[i];
    }
  }
  d->promised = promised;
  d->modelled = modelled;
  d->invariances = invariances;
  d->valuesRounding = valuesRounding;
  d->changed = changed || side != started;
}

bool qelHeldBoundsSearch::Program::reachable(unsigned long i, int towards,
                                             bool alone) const {
  if (!reaches) return true;
  std::vector<std::pair<unsigned long, int> > bounds;
  for (unsigned long j = 0; j < n; ++j) {
    if (j != i && side[j] != 0 && !(alone && candidate[j])) {
      bounds.emplace_back(j, side[j]);
    }
  }
  bounds.emplace_back(i, towards);
  if (reaches(bounds)) return true;
  DEBUG_MESSAGE("No point on the equalities within the box has variable "
                << i << " on its " << (towards > 0 ? "upper" : "lower")
                << " bound beside the bounds held: it is not held there");
  return false;
}

qelReal qelHeldBoundsSearch::Program::moveSize() const {
  qelReal largest = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    largest = std::max(largest, std::fabs(y[i]) / unitOf(i));
  }
  return largest;
}

const qelActiveSet& qelHeldBoundsSearch::Program::heldModel() {
  withHeld = model;
  withHeld.held.clear();
  withHeld.heldBounds.clear();
  for (unsigned long i = 0; i < n; ++i) {
    if (side[i] != 0) {
      withHeld.held.push_back(i);
      withHeld.heldBounds.push_back(side[i] > 0 ? model.upper[i]
                                                : model.lower[i]);
    }
  }
  return withHeld;
}

qelReal qelHeldBoundsSearch::Program::moveBy(const trVector& dx) {
  const qelMyMatrix& h = *model.hessian;
  qelReal linear = 0.0;
  qelReal quadratic = 0.0;
  trVector hdx(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    qelReal s = 0.0;
    for (unsigned long j = 0; j < n; ++j) {
      if (dx[j] != 0.0) s += h.rowPtr[i][j] * dx[j];
    }
    hdx[i] = s;
    if (dx[i] != 0.0) {
      linear += r[i] * dx[i];
      quadratic += dx[i] * s;
    }
  }
  for (unsigned long i = 0; i < n; ++i) {
    y[i] += dx[i];
    if (std::isfinite(hdx[i])) r[i] += hdx[i];
  }
  return -(linear + 0.5 * quadratic);
}

void qelHeldBoundsSearch::Program::moveHeldOntoBounds() {
  trVector h(n, 0.0);
  bool off = false;
  for (unsigned long i = 0; i < n; ++i) {
    if (side[i] == 0) continue;
    h[i] = boundOf(i) - (model.point[i] + y[i]);
    if (h[i] != 0.0) off = true;
  }
  if (!off) return;
  trVector at = model.point;
  for (unsigned long i = 0; i < n; ++i) at[i] += y[i];
  const std::vector<unsigned long> free = freeVariables();
  const trVector to = followedPoint(model, free, h, at);
  trVector dx = h;
  for (unsigned long i : free) dx[i] = to[i] - at[i];
  const qelReal made = moveBy(dx);
  promised += made;
  modelled += made;
}

qelHeldBoundsSearch::qelHeldBoundsSearch(qelHessianInversion& inversion)
    : inversion(inversion) {}

// The rounding of the value f of the minimised function at x, whose
// Hessian has the diagonal of h: that of the sum itself, and that which
// the last digits of the coefficients make, each x_i moved by eps |x_i|
// changing f by about that times sqrt(|H_ii|) over the items (a pair of
// coefficients of 1e5 whose terms cancel to a utility of 1 rounds at 1e5
// times the rounding of 1). Within a few times it, two points are alike.
qelReal qelHeldBoundsSearch::valueRounding(qelReal f, const trVector& x,
                                           const qelMyMatrix& h) {
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < x.size() && i < h.nRows; ++i) {
    const qelReal term = x[i] * x[i] * std::fabs(h.rowPtr[i][i]);
    if (std::isfinite(term)) squares += term;
  }
  return 4.0 * qelEPSILON * (std::fabs(f) + std::sqrt(squares));
}

const qelInverse* qelHeldBoundsSearch::inverseOver(
    const std::vector<unsigned long>& free, const qelActiveSet& model,
    qelError*& err) {
  // One that left its valleys unchecked serves only while they are.
  const bool deferring = inversion.areValleysDeferred();
  for (const qelKeptInverse& k : inverses) {
    if (!k.isOver(free, model)) continue;
    if (k.inverse->valleysDeferred && !deferring) continue;
    deferredUsed = deferredUsed || k.inverse->valleysDeferred;
    return k.inverse.get();
  }
  // Those of another point are the previous round's, and one that left
  // its valleys unchecked is formed again.
  inverses.erase(std::remove_if(inverses.begin(), inverses.end(),
                                [&](const qelKeptInverse& k) {
                                  return k.at != model.point ||
                                         (k.inverse->valleysDeferred &&
                                          k.isOver(free, model));
                                }),
                 inverses.end());
  qelInverse found = inversion.invertOver(free, model, true, err);
  if (err != NULL) return nullptr;
  deferredUsed = deferredUsed || found.valleysDeferred;
  inverses.emplace_back();
  inverses.back().keep(std::move(found), free, model);
  return inverses.back().inverse.get();
}

const qelInverse* qelHeldBoundsSearch::keptInverse(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    bool judged) const {
  for (const qelKeptInverse& k : inverses) {
    if (!k.isOver(free, active) || k.inverse->valleysDeferred) continue;
    // At a point that is no maximum, a direction within the Hessian's
    // rounding that the data do not determine leaves no inverse: one that
    // has none is the inverse there too.
    const auto untold = [](const qelFlatReading& f) {
      return f.withinRounding &&
             (f.verdict == qelFlatReading::Verdict::Flat ||
              f.verdict == qelFlatReading::Verdict::Unread);
    };
    const std::vector<qelFlatReading>& readings = k.inverse->readings;
    if (!judged && std::any_of(readings.begin(), readings.end(), untold)) {
      return nullptr;
    }
    return k.inverse.get();
  }
  return nullptr;
}

bool qelHeldBoundsSearch::decide(const Model& model, Decision* decision,
                                 qelError*& err) {
  *decision = Decision();
  // A decision that moves the point off to a bound gives no figure of
  // this point: the directions beyond the Hessian's rounding are not
  // checked there for a curved valley, which takes two gradients each.
  // Where the decision leaves the point where it is, it is taken again
  // with them checked, as the figures of the point are given.
  const auto take = [&](bool defer) {
    inversion.deferValleys(defer);
    deferredUsed = false;
    *decision = Decision();
    Program program(*this, model);
    program.startHeld();
    const bool ran = program.run(err);
    inversion.deferValleys(false);
    if (!ran) return false;
    program.decision(decision);
    decision->taken = true;
    return true;
  };
  deferredDecision = false;
  if (!take(!valleysAlways)) return false;
  if (!deferredUsed) return true;
  if (movesOffToABound(*decision, model)) {
    deferredDecision = true;
    return true;
  }
  return take(false);
}

bool qelHeldBoundsSearch::movesOffToABound(const Decision& decision,
                                           const Model& model) {
  const qelActiveSet& at = *model.model;
  for (unsigned long k = 0; k < decision.held.size(); ++k) {
    const unsigned long i = decision.held[k];
    if (i >= at.point.size() || k >= decision.sides.size()) continue;
    const qelReal bound = decision.sides[k] > 0 ? at.upper[i] : at.lower[i];
    if (at.point[i] != bound) return true;
  }
  return false;
}
