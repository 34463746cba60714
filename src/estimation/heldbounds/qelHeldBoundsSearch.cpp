// The bounds held at the solution of the variance step, as the active set
// of the maximum over the box that the point leads to (decide): the held
// set of the variables that a Newton step moves, at an end that measures a
// maximum, whose Decision the point's moves between the rounds
// (qelHeldPointMoves) follow. Called by the active set finder
// (qelActiveSetFinder), which gives it the model at the point of each
// round, and by the variance step's inversion (qelVarianceStepInversion.cpp),
// which takes the inverse that it kept.

#include "qelHeldBoundsSearch.h"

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

// A column within this (relative to its unit length) of the span of the
// columns before it adds no direction.
const qelReal rankTolerance = qelSQRT_EPSILON;

const qelReal endless = std::numeric_limits<qelReal>::infinity();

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

// The active-set method over the box on the quadratic model at one point.
// Every quantity is in the model's units: the step y from the point x0,
// the model's gradient r = g + H y there (its part along the free
// directions kept exactly by the Newton steps' own property, so that a
// nearly flat combination's curvature is the one read along it, not the
// Hessian's rounding), and the side (1 upper, -1 lower, 0 free) of each
// variable.
class qelHeldBoundsSearch::Program {
  /// A combination that the matrix does not hold, along which the values
  /// rose: its direction up the slope (of length 1, empty where there is
  /// none), the slope of the log-likelihood per unit along it, the
  /// longest step (to the point where the values read it highest, or
  /// without end), the rise that the values read there, and whether only a
  /// bound within reach of the point stops it.
  struct Ray {
    trVector direction;
    qelReal slope = 0.0;
    /// The curvature per unit along it that the values tell (0 where they
    /// tell none).
    qelReal curvature = 0.0;
    qelReal longest = 0.0;
    qelReal rise = 0.0;
    bool onlyNear = false;
  };

 public:
  Program(qelHeldBoundsSearch& search, const Model& m)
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
        heldBesideUnseen(m.heldBesideUnseen),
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

  /// The bounds within reach of the point, within a tenth of their
  /// coefficient's standard error with the others held, start held.
  void startHeld() {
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

  bool run(qelError*& err) {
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

  void decision(Decision* d) const {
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

 private:
  // Whether a point on the equalities within the box has variable i on
  // its bound of that side beside the bounds held now (Model::reaches), or
  // with `alone` beside those that the selection holds only.
  bool reachable(unsigned long i, int towards, bool alone = false) const {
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

  // An active constraint has a term in variable i.
  bool inConstraint(unsigned long i) const {
    return std::any_of(
        model.gradients.begin(), model.gradients.end(),
        [i](const trVector& a) { return i < a.size() && a[i] != 0.0; });
  }

  // The largest move of the steps so far, in each variable's standard
  // error with the others held.
  qelReal moveSize() const {
    qelReal largest = 0.0;
    for (unsigned long i = 0; i < n; ++i) {
      largest = std::max(largest, std::fabs(y[i]) / unitOf(i));
    }
    return largest;
  }

  /// The model that the inversion over the free variables reads: beside
  /// unseen coefficients, with the bounds that the search and the
  /// selection hold now as its held variables, which the second points of
  /// the identification from the scores leave where they are.
  const qelActiveSet& heldModel() {
    if (!heldBesideUnseen) return model;
    withHeld = model;
    for (unsigned long i = 0; i < n; ++i) {
      if (side[i] != 0) {
        withHeld.held.push_back(i);
        withHeld.heldBounds.push_back(side[i] > 0 ? model.upper[i]
                                                  : model.lower[i]);
      }
    }
    return withHeld;
  }

  std::vector<unsigned long> freeVariables() const {
    std::vector<unsigned long> free;
    for (unsigned long i : universe) {
      if (side[i] == 0) free.push_back(i);
    }
    return free;
  }

  qelReal boundOf(unsigned long i) const {
    return side[i] > 0 ? model.upper[i] : model.lower[i];
  }

  // r += H dx over every variable, and the model's rise that dx makes.
  qelReal moveBy(const trVector& dx) {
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

  // The held variables set on their bounds, the free ones following as the
  // model with them held has them follow, within the box.
  void moveHeldOntoBounds() {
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

  // The gradient at the point along the directions read, as the items'
  // scores sum it (qelFlatReading::scoresSlope): along a nearly flat
  // combination the summed gradient's product cancels to its rounding
  // near the maximum, and the steps would stop short of it, where they
  // stop depending on the order of the sums. r is changed the least that
  // gives it those slopes.
  void takeSlopesOf(const qelInverse* inverse) {
    if (inverse == nullptr) return;
    std::vector<const qelFlatReading*> known;
    for (const qelFlatReading& f : inverse->readings) {
      if (f.scoresSlopeKnown && f.direction.size() == n && !f.acrossReach) {
        known.push_back(&f);
      }
    }
    const unsigned long m = known.size();
    if (m == 0) return;
    qelMyMatrix normal(m, m);
    qelVariables rhs(m, 0.0);
    for (unsigned long k = 0; k < m; ++k) {
      const qelVariables& dk = known[k]->direction;
      qelReal along = 0.0;
      for (unsigned long i = 0; i < n; ++i) along += r[i] * dk[i];
      rhs[k] = known[k]->scoresSlope - along;
      for (unsigned long l = 0; l < m; ++l) {
        normal.rowPtr[k][l] = qelDot(dk, known[l]->direction);
      }
    }
    const std::vector<qelReal> c =
        qelTruncatedSolve::solve(normal, rhs, qelSQRT_EPSILON);
    for (unsigned long k = 0; k < m && k < c.size(); ++k) {
      for (unsigned long i = 0; i < n; ++i) {
        r[i] += c[k] * known[k]->direction[i];
      }
      DEBUG_MESSAGE("The slope along a direction read, from the items' "
                    "scores: "
                    << known[k]->scoresSlope << " (the gradient's product: "
                    << known[k]->scoresSlope - rhs[k] << ")");
    }
  }

  // A combination whose curvature the values tell and no matrix holds
  // beside the others (beyond double precision), with the slope that the
  // items' scores give it: the Newton step takes it by itself.
  bool steppedAlongItself(const qelFlatReading& f) const {
    return f.verdict == qelFlatReading::Verdict::BeyondPrecision &&
           f.scoresSlopeKnown && f.direction.size() == n &&
           f.curvature > f.error && f.directionLength > 0.0;
  }

  // The held model's Newton step s = -V r over the free variables and the
  // rise 0.5 r'V r that it promises; along a combination whose curvature
  // the values tell and no matrix holds beside the others (beyond double
  // precision), the Newton step along it from the slope that the items'
  // scores give and that curvature, whose rise joins *alongCurved too;
  // along a combination whose curvature the data do not determine and
  // along which the values rose beyond their rounding, the direction down
  // the slope of f (ray) and that slope.
  qelReal newtonStep(const std::vector<unsigned long>& free,
                     const qelInverse* inverse, trVector* s, Ray* ray,
                     qelReal* alongCurved) {
    s->assign(n, 0.0);
    *ray = Ray();
    *alongCurved = 0.0;
    untaken.clear();
    if (inverse == nullptr || inverse->outcome != qelInverse::Outcome::Done ||
        inverse->matrix.nRows != free.size() || !inverse->matrix.isFinite()) {
      return 0.0;
    }
    const qelMyMatrix& v = inverse->matrix;
    qelReal rise = 0.0;
    // The directions read that the inverse leaves out and that no step
    // below takes: the step leaves the gradient along them as it is.
    for (const qelFlatReading& f : inverse->readings) {
      const bool inInverse = f.verdict == qelFlatReading::Verdict::Determined ||
                             f.verdict == qelFlatReading::Verdict::Upward;
      if (!inInverse && !steppedAlongItself(f) && !f.acrossReach &&
          f.direction.size() == n) {
        untaken.push_back(trVector(f.direction.begin(), f.direction.end()));
      }
    }
    for (unsigned long a = 0; a < free.size(); ++a) {
      qelReal t = 0.0;
      for (unsigned long b = 0; b < free.size(); ++b) {
        t -= v.rowPtr[a][b] * r[free[b]];
      }
      if (!std::isfinite(t)) {
        s->assign(n, 0.0);
        return 0.0;
      }
      (*s)[free[a]] = t;
      rise -= 0.5 * r[free[a]] * t;
    }
    for (const qelFlatReading& f : inverse->readings) {
      if (!steppedAlongItself(f)) continue;
      const qelReal curvature =
          f.curvature / (f.directionLength * f.directionLength);
      // The slope at the point moved by the steps so far, along it.
      qelReal slope = 0.0;
      for (unsigned long i = 0; i < n; ++i) slope += r[i] * f.direction[i];
      const qelReal t = -slope / curvature;
      if (!std::isfinite(t)) continue;
      for (unsigned long i : free) (*s)[i] += t * f.direction[i];
      const qelReal gain = 0.5 * slope * slope / curvature;
      rise += gain;
      *alongCurved += gain;
    }
    // A variable without a curvature (the mass point of an empty latent
    // class) stays where it is: the function does not see it.
    for (unsigned long i : free) {
      if (still[i]) (*s)[i] = 0.0;
    }
    // A combination along which the values rose leads up its slope, to
    // the maximum that its curvature puts along it where the values tell
    // one, else to the bound that it meets; one whose values they leave
    // within rounding but for a slope (two latent classes merged, flat to
    // the second order), only to a bound within reach of the point: an
    // end that the optimiser's own tolerance left beside it counts as on
    // it, and elsewhere the combination is not identified where it is.
    for (const qelFlatReading& f : inverse->readings) {
      const bool risen = f.verdict == qelFlatReading::Verdict::Risen;
      if (!risen && f.verdict != qelFlatReading::Verdict::Flat &&
          f.verdict != qelFlatReading::Verdict::BeyondPrecision) {
        continue;
      }
      const qelCurvatureAlongDirection::Reading& reading = f.reading;
      const qelReal length = f.directionLength;
      // A rise read at the bound where the combination meets it leads
      // there, whatever the slope at the point.
      const bool toReach = risen && reading.riseAtReach;
      if (!reading.measured ||
          (!toReach &&
           !(std::fabs(reading.slope) * reading.step > reading.beyond())) ||
          f.direction.size() != n || !(length > 0.0) ||
          !std::isfinite(length)) {
        continue;
      }
      // Not along a variable that the function does not see.
      bool unseen = false;
      for (unsigned long i = 0; i < n; ++i) {
        unseen = unseen || (still[i] && std::fabs(f.direction[i]) > 0.1);
      }
      if (unseen) continue;
      const qelReal sign =
          toReach ? (reading.riseAt > 0.0 ? 1.0 : -1.0)
                  : ((reading.slope > 0.0) ? -1.0 : 1.0);
      ray->direction.assign(n, 0.0);
      for (unsigned long i = 0; i < n; ++i) {
        if (!still[i]) ray->direction[i] = sign * f.direction[i];
      }
      ray->slope = std::fabs(reading.slope) / length;
      ray->curvature = (f.curvature > f.error && std::isfinite(f.curvature))
                           ? f.curvature / (length * length)
                           : 0.0;
      // As far as the values read it higher, where they rose (riseAt is
      // signed along the reading's direction): beyond, the next round reads
      // it again. A ray to a rise read at a bound is stopped by the bound.
      const qelReal toRise = sign * reading.riseAt;
      ray->longest = (risen && toRise > 0.0 && !toReach) ? toRise * length
                                                          : endless;
      ray->rise = risen ? reading.rise : 0.0;
      ray->onlyNear = !risen;
      break;
    }
    return std::max(0.0, rise);
  }

  // The held model's Newton step as far as the box lets it: a bound that
  // it meets joins the held ones. False where that bound is one that the
  // search does not hold.
  bool newtonStepWithin(const std::vector<unsigned long>& free,
                        const trVector& s, qelReal promise,
                        qelReal alongCurved) {
    unsigned long blocking = n;
    int blockingSide = 0;
    const qelReal alpha = longestStep(free, s, &blocking, &blockingSide);
    trVector dx(n, 0.0);
    for (unsigned long i : free) dx[i] = alpha * s[i];
    if (blocking < n) dx[blocking] = gapTo(blocking, blockingSide);
    const trVector before = r;
    moveBy(dx);
    keepNewtonProperty(free, before, alpha);
    promised += promise * alpha * (2.0 - alpha);
    modelled += (promise - alongCurved) * alpha * (2.0 - alpha);
    return blocking == n || join(blocking, blockingSide);
  }

  // Up the slope of a combination that the matrix does not hold, as far
  // as the values read it higher or the first bound that it meets (for one
  // whose values stay within rounding, only a bound within reach of the
  // point): Joined, that bound joins the held ones; Moved, the step ends
  // short of a bound; None, no step.
  enum class Along { None, Moved, Joined };
  Along stepAlong(const std::vector<unsigned long>& free, const Ray& ray) {
    unsigned long blocking = n;
    int blockingSide = 0;
    const qelReal t = longestStep(free, ray.direction, &blocking,
                                  &blockingSide, ray.longest);
    if (!std::isfinite(t) || !(t > 0.0)) return Along::None;
    if (ray.onlyNear &&
        (blocking == n ||
         !qelActiveSetAtSolution::withinReach(
             model.point[blocking] + y[blocking],
             blockingSide > 0 ? model.upper[blocking]
                              : model.lower[blocking]))) {
      return Along::None;
    }
    trVector dx(n, 0.0);
    for (unsigned long i : free) dx[i] = t * ray.direction[i];
    if (blocking < n) dx[blocking] = gapTo(blocking, blockingSide);
    // The gradient moves along the combination by the curvature that the
    // values read there, not by the Hessian's product: over a step of
    // thousands of its standard errors that product is the Hessian's
    // rounding along it, which would swamp the multiplier of the bound
    // that the step meets.
    for (unsigned long i = 0; i < n; ++i) {
      y[i] += dx[i];
      r[i] += t * ray.curvature * ray.direction[i];
    }
    // The rise that the values read, or the slope's over a shorter step.
    promised += (blocking == n && ray.rise > 0.0)
                    ? ray.rise
                    : std::min(ray.slope * t,
                               ray.rise > 0.0 ? ray.rise : endless);
    if (blocking == n) return Along::Moved;
    return join(blocking, blockingSide) ? Along::Joined : Along::Moved;
  }

  // How far variable i is from its bound on that side.
  qelReal gapTo(unsigned long i, int towards) const {
    return (towards > 0 ? model.upper[i] : model.lower[i]) -
           (model.point[i] + y[i]);
  }

  bool join(unsigned long i, int towards) {
    if (!candidate[i] || !reachable(i, towards)) {
      DEBUG_MESSAGE("The held model's step meets the bound of variable "
                    << i << ", which the search does not hold: it ends there");
      return false;
    }
    DEBUG_MESSAGE("The held model's step meets the "
                  << (towards > 0 ? "upper" : "lower") << " bound of variable "
                  << i << ", which joins the held ones");
    side[i] = towards;
    changed = true;
    return true;
  }

  // The largest fraction of `s` (at most `most`) that keeps the free
  // variables in the box, and the variable whose bound stops it (n where
  // none does).
  qelReal longestStep(const std::vector<unsigned long>& free,
                      const trVector& s, unsigned long* blocking,
                      int* blockingSide, qelReal most = 1.0) const {
    qelReal alpha = most;
    for (unsigned long i : free) {
      if (s[i] == 0.0 || !std::isfinite(s[i])) continue;
      const qelReal at = model.point[i] + y[i];
      const qelReal bound = s[i] > 0.0 ? model.upper[i] : model.lower[i];
      if (!std::isfinite(bound)) continue;
      const qelReal room = std::max(0.0, (bound - at) / s[i]);
      if (room < alpha) {
        alpha = room;
        *blocking = i;
        *blockingSide = s[i] > 0.0 ? 1 : -1;
      }
    }
    return alpha;
  }

  // After a Newton step of length alpha over the free variables, the part
  // of their gradient along the directions that the constraints leave is
  // (1 - alpha) of what it was: the step's own property, with the
  // curvature read along a flat combination. The Hessian's product,
  // which takes that curvature's rounding instead, keeps the rest.
  void keepNewtonProperty(const std::vector<unsigned long>& free,
                          const trVector& before, qelReal alpha) {
    keepNewtonProperty(free, before, alpha, &r);
  }
  // The same for the gradient `after` of the step from `before`.
  void keepNewtonProperty(const std::vector<unsigned long>& free,
                          const trVector& before, qelReal alpha,
                          trVector* after) const {
    const unsigned long f = free.size();
    if (f == 0) return;
    qelVariables d(f, 1.0);
    for (unsigned long a = 0; a < f; ++a) {
      const qelReal u = units[free[a]];
      if (u > 0.0 && std::isfinite(u)) d[a] = u;
    }
    qelVariables is(f, 0.0);
    qelVariables was(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) {
      is[a] = d[a] * (*after)[free[a]];
      was[a] = d[a] * before[free[a]];
    }
    // What the step leaves: (1 - alpha) of the gradient, but along the
    // directions that it does not take, which keep theirs (a combination
    // whose values rose, left out of the inverse, keeps its slope).
    qelVariables target(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) target[a] = (1.0 - alpha) * was[a];
    std::vector<qelVariables> kept;
    for (const trVector& u : untaken) {
      qelVariables e(f, 0.0);
      for (unsigned long a = 0; a < f; ++a) e[a] = u[free[a]] / d[a];
      for (int twice = 0; twice < 2; ++twice) {
        for (const qelVariables& k : kept) {
          const qelReal dot = qelDot(e, k);
          for (unsigned long a = 0; a < f; ++a) e[a] -= dot * k[a];
        }
      }
      const qelReal length = std::sqrt(qelDot(e, e));
      if (!(length > 0.0) || !std::isfinite(length)) continue;
      for (qelReal& v : e) v /= length;
      const qelReal along = qelDot(was, e);
      for (unsigned long a = 0; a < f; ++a) target[a] += alpha * along * e[a];
      kept.push_back(e);
    }
    const std::vector<qelVariables> rows = constraintRows(free, d);
    if (rows.empty()) {
      is = target;
    } else {
      const qelMyMatrix z = qelNullSpaceBasis(rows, f, rankTolerance);
      for (unsigned long k = 0; k < z.nRows; ++k) {
        qelReal now = 0.0;
        qelReal then = 0.0;
        for (unsigned long a = 0; a < f; ++a) {
          now += z.rowPtr[k][a] * is[a];
          then += z.rowPtr[k][a] * target[a];
        }
        const qelReal change = then - now;
        for (unsigned long a = 0; a < f; ++a) is[a] += change * z.rowPtr[k][a];
      }
    }
    for (unsigned long a = 0; a < f; ++a) (*after)[free[a]] = is[a] / d[a];
  }

  // The active constraints' gradients over the free variables, in the
  // units d; those that hold no free variable are left out.
  std::vector<qelVariables> constraintRows(
      const std::vector<unsigned long>& free, const qelVariables& d) const {
    std::vector<qelVariables> rows;
    for (const trVector& a : model.gradients) {
      qelVariables row(free.size(), 0.0);
      qelReal length = 0.0;
      for (unsigned long k = 0; k < free.size(); ++k) {
        row[k] = (free[k] < a.size()) ? a[free[k]] * d[k] : 0.0;
        length += row[k] * row[k];
      }
      if (length > 0.0 && std::isfinite(length)) rows.push_back(row);
    }
    return rows;
  }

  // The multipliers of the held bounds at the held model's maximum, per
  // standard error with the others held (positive where the
  // log-likelihood rises beyond the bound), the active constraints'
  // multipliers fitted over the free variables: the held variable whose
  // multiplier pulls most into the box, or lies within rounding of 0 (the
  // maximum only touches its bound; within the push tolerance where no
  // step modelled that maximum, `unmodelled`); n where every one pushes
  // outward.
  unsigned long pullingInward(const std::vector<unsigned long>& free,
                              const trVector& s, bool unmodelled) const {
    // The model's gradient at the held model's maximum, the step s that
    // promises no more than rounding taken: beside a nearly collinear
    // partner, the partner's gradient, however small its promise, moves
    // the held one's by as much.
    trVector at = r;
    const qelMyMatrix& h = *model.hessian;
    for (unsigned long i = 0; i < n; ++i) {
      qelReal t = 0.0;
      for (unsigned long j : free) t += h.rowPtr[i][j] * s[j];
      if (std::isfinite(t)) at[i] += t;
    }
    keepNewtonProperty(free, r, 1.0, &at);
    judgePushes(free, at);
    unsigned long leaving = n;
    qelReal weakest = endless;
    for (unsigned long i = 0; i < n; ++i) {
      if (side[i] == 0 || !candidate[i]) continue;
      const qelReal push = pushes[i];
      // A coefficient whose whole box lies within a tenth of its standard
      // error is held where the values rise to its bound beyond the push
      // tolerance; any other, where they rise beyond rounding.
      if (push > (wholeBox[i] || unmodelled ? qelActivePushTolerance
                                            : pushRounding)) {
        continue;
      }
      if (push < weakest) {
        weakest = push;
        leaving = i;
      }
    }
    return leaving;
  }

  // The multiplier of each held bound that the search decides, per
  // standard error (positive where the log-likelihood rises beyond it),
  // from the model's gradient `at` with the active constraints'
  // multipliers fitted over the free variables, into pushes.
  void judgePushes(const std::vector<unsigned long>& free,
                   const trVector& at) const {
    const unsigned long m = model.gradients.size();
    const std::vector<qelReal> mu = constraintMultipliers(free, at);
    for (unsigned long i = 0; i < n; ++i) {
      if (side[i] == 0 || !candidate[i]) continue;
      qelReal l = at[i];
      for (unsigned long k = 0; k < m; ++k) {
        const trVector& a = model.gradients[k];
        if (i < a.size()) l += mu[k] * a[i];
      }
      pushes[i] = -side[i] * l * unitOf(i);
      DEBUG_MESSAGE("Variable " << i << ", held at its "
                                << (side[i] > 0 ? "upper" : "lower")
                                << " bound: its multiplier per standard "
                                   "error is "
                                << pushes[i]);
    }
  }

  // mu minimising |D_F (r_F + A_F' mu)|, by the normal equations of the
  // constraints (truncated where they are dependent, or hold no free
  // variable).
  std::vector<qelReal> constraintMultipliers(
      const std::vector<unsigned long>& free, const trVector& at) const {
    const unsigned long m = model.gradients.size();
    const unsigned long f = free.size();
    if (m == 0) return std::vector<qelReal>();
    trVector scaled(f, 0.0);
    for (unsigned long c = 0; c < f; ++c) {
      scaled[c] = unitOf(free[c]) * at[free[c]];
    }
    std::vector<trVector> cols(m, trVector(f, 0.0));
    for (unsigned long k = 0; k < m; ++k) {
      const trVector& a = model.gradients[k];
      for (unsigned long c = 0; c < f; ++c) {
        if (free[c] < a.size()) cols[k][c] = a[free[c]] * unitOf(free[c]);
      }
    }
    qelMyMatrix normal(m, m);
    qelVariables rhs(m, 0.0);
    for (unsigned long k = 0; k < m; ++k) {
      for (unsigned long l = 0; l < m; ++l) {
        normal.rowPtr[k][l] = qelDot(cols[k], cols[l]);
      }
      rhs[k] = -qelDot(cols[k], scaled);
    }
    return qelTruncatedSolve::solve(normal, rhs, qelSQRT_EPSILON);
  }

  qelReal unitOf(unsigned long i) const {
    const qelReal u = (i < units.size()) ? units[i] : 1.0;
    return (u > 0.0 && std::isfinite(u)) ? u : 1.0;
  }

  qelHeldBoundsSearch& search;
  const qelActiveSet& model;
  const qelVariables& units;
  const std::vector<unsigned long>& universe;
  const unsigned long n;
  trVector y;
  trVector r;
  std::vector<int> side;
  std::vector<int> started;
  /// Each held variable's multiplier per standard error, as the last
  /// judgement of the held model's maximum read it (not a number where
  /// none did).
  mutable std::vector<qelReal> pushes;
  std::vector<bool> candidate;
  /// The variable's whole box lies within a tenth of its standard error
  /// with the others held; the variable has no curvature.
  std::vector<bool> wholeBox;
  std::vector<bool> still;
  const bool heldBesideUnseen;
  const qelActiveSetAtSolution::Reach& reaches;
  qelActiveSet withHeld;
  /// The directions read that the last Newton step left out (over the
  /// variables, in their units): the step leaves the gradient along them.
  std::vector<trVector> untaken;
  /// The inverse over every free variable took invariances out.
  bool invariances = false;
  qelReal valuesRounding = 0.0;
  qelReal promised = 0.0;
  /// The part of it that the held model's Newton steps promise (not the
  /// rises that the values read along a combination without curvature).
  qelReal modelled = 0.0;
  bool changed = false;
  /// The rounding of f at the point, and what a multiplier per standard
  /// error is beyond.
  qelReal valueRound = 0.0;
  qelReal pushRounding = 0.0;
};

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
