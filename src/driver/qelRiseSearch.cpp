// The search that decides whether a point is a maximum (qelRiseSearch):
// the starts that the readings' proposals and the model's products make
// around the point, the optimiser's restarts from them, each to its own
// end, and the verdict of their ends.

#include "qelRiseSearch.h"
#include "qelSortedIndices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "qelOptimalityTolerances.h"

namespace {

// A generator of its own, fixed by its seed on every platform (splitmix64),
// so that the points drawn are one build's at any thread count.
class Draws {
 public:
  explicit Draws(unsigned long long seed) : state(seed) {}
  // Uniform in (0, 1), never 0 or 1.
  qelReal next() {
    state += 0x9e3779b97f4a7c15ULL;
    unsigned long long z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return ((z >> 11) + 0.5) / 9007199254740992.0;
  }

 private:
  unsigned long long state;
};

// The variable's unit, positive and finite.
qelReal unitOf(const qelRiseSearch::Model& m, unsigned long i) {
  const qelReal u = i < m.units.size() ? m.units[i] : 1.0;
  return (u > 0.0 && std::isfinite(u)) ? u : 1.0;
}

// How far x may go along `along` (t >= 0) before one of its members
// leaves the box; infinite where nothing stops it.
qelReal reachAlong(const qelRiseSearch::Model& m, const trVector& x,
                   const trVector& along) {
  qelReal reach = std::numeric_limits<qelReal>::infinity();
  for (unsigned long i : m.free) {
    if (i >= along.size() || along[i] == 0.0) continue;
    const qelReal bound = along[i] > 0.0 ? m.upper[i] : m.lower[i];
    if (!std::isfinite(bound)) continue;
    reach = std::min(reach, std::max(0.0, (bound - x[i]) / along[i]));
  }
  return reach;
}

// The length of `along` in the variables' units.
qelReal lengthInUnits(const qelRiseSearch::Model& m, const trVector& along) {
  qelReal squares = 0.0;
  for (unsigned long i : m.free) {
    if (i >= along.size()) continue;
    const qelReal a = along[i] / unitOf(m, i);
    squares += a * a;
  }
  return std::sqrt(squares);
}

// The box of variable i for a draw: its own, or the point give or take
// unitsWithoutReach of its units where it has no bound, and never farther
// from the point than unitsDrawn of its units: a box far wider than the
// coefficient's scale (a bound of 1e6 for a constant) would draw points
// whose utilities no step climbs back from, and the verdict does not
// depend on a bound that holds nothing.
void drawBox(const qelRiseSearch::Model& m, unsigned long i, qelReal* lo,
             qelReal* hi) {
  const qelReal unit = unitOf(m, i);
  const qelReal wide = qelRiseSearch::unitsWithoutReach * unit;
  const qelReal far = qelRiseSearch::unitsDrawn * unit;
  *lo = std::isfinite(m.lower[i]) ? m.lower[i] : m.point[i] - wide;
  *hi = std::isfinite(m.upper[i]) ? m.upper[i] : m.point[i] + wide;
  *lo = std::max(*lo, m.point[i] - far);
  *hi = std::min(*hi, m.point[i] + far);
}

// The starts as they are made: each clamped into the box and taken onto
// the equalities, none the point judged, none twice.
class Starts {
 public:
  explicit Starts(const qelRiseSearch::Model& model) : m(model) {}

  void add(trVector x, std::vector<unsigned long> moved,
           const qelString& how) {
    if (x.size() != m.point.size()) return;
    for (unsigned long i = 0; i < x.size(); ++i) {
      if (!qelSortedIndices::contains(m.free, i)) {
        x[i] = m.point[i];
        continue;
      }
      if (!std::isfinite(x[i])) return;
      x[i] = std::min(std::max(x[i], m.lower[i]), m.upper[i]);
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    if (m.meet && !m.meet(&x, moved)) return;
    if (x == m.point) return;
    for (const qelRiseSearch::Start& s : made) {
      if (s.point == x) return;
    }
    made.push_back(qelRiseSearch::Start{x, moved, how});
  }

  std::vector<qelRiseSearch::Start> made;

 private:
  const qelRiseSearch::Model& m;
};

// Whether x lies within the optimality tolerance, in units, of y in every
// free variable: within a tenth of a standard error, where the tolerance
// judges a point a maximum.
bool besideInUnits(const qelRiseSearch::Model& m, const trVector& x,
                   const trVector& y) {
  if (x.size() != y.size()) return false;
  for (unsigned long i : m.free) {
    if (i >= x.size()) continue;
    if (std::fabs(x[i] - y[i]) > qelOptimalityTolerance * unitOf(m, i)) {
      return false;
    }
  }
  return true;
}

// The coefficients that the best end moved (Outcome::moved).
std::vector<unsigned long> movedBy(const qelRiseSearch::Model& m,
                                   const qelRiseSearch::Proposals& proposals,
                                   const qelRiseSearch::Outcome& outcome) {
  const qelRiseSearch::Start& start = outcome.starts[outcome.best];
  const trVector& end = outcome.ends[outcome.best].point;
  // Those that the search moved: its start's, the optimiser's steps
  // re-estimating the others; where the start is the point itself, those
  // that the readings concern, or else every free one.
  std::vector<unsigned long> candidates =
      !start.moved.empty()
          ? start.moved
          : (!proposals.coefficients.empty() ? proposals.coefficients
                                             : m.free);
  // A coefficient on a bound at the point (held there by the readings, or
  // within a billionth of its unit of it) that the end leaves off it moved
  // with the rise, whatever its start.
  const auto onBound = [&m, &proposals](unsigned long i) {
    for (const qelRiseSearch::Proposals::Held& h : proposals.held) {
      if (h.variable == i) return true;
    }
    const qelReal hair = 1e-9 * unitOf(m, i);
    return m.point[i] <= m.lower[i] + hair || m.point[i] >= m.upper[i] - hair;
  };
  const auto offIt = [&m, &end](unsigned long i) {
    return std::fabs(end[i] - m.point[i]) >
           1e-6 * std::max(1.0, std::fabs(m.point[i]));
  };
  for (unsigned long i : m.free) {
    if (i < end.size() && onBound(i) && offIt(i)) {
      qelSortedIndices::add(&candidates, i);
    }
  }
  std::vector<unsigned long> moved;
  for (unsigned long i : candidates) {
    if (i >= end.size() || !qelSortedIndices::contains(m.free, i)) continue;
    // Beyond a tenth of its unit, or off the bound it lay on.
    const qelReal away = std::fabs(end[i] - m.point[i]);
    if (away > 0.1 * unitOf(m, i) || (onBound(i) && offIt(i))) {
      moved.push_back(i);
    }
  }
  // None beyond a tenth of its unit (a coefficient without a curvature of
  // its own at the point has a unit of no use here): those that moved at
  // all, the start's, else any free one's. The point named keeps, of them,
  // those that moved beyond their rounding.
  if (moved.empty()) {
    const std::vector<unsigned long>* const lists[] = {&candidates, &m.free};
    for (const std::vector<unsigned long>* among : lists) {
      for (unsigned long i : *among) {
        if (i < end.size() && qelSortedIndices::contains(m.free, i) &&
            end[i] != m.point[i]) {
          moved.push_back(i);
        }
      }
      if (!moved.empty()) break;
    }
    std::sort(moved.begin(), moved.end());
    return moved;
  }
  // A combination that a reading named moves as one: where the rise moved
  // one of its members, it is credited with them all (a class's
  // probability with its own coefficient).
  for (const qelRiseSearch::Proposals::Direction& d : proposals.directions) {
    if (d.members.size() < 2) continue;
    const bool met = std::any_of(
        d.members.begin(), d.members.end(),
        [&moved](unsigned long i) {
          return qelSortedIndices::contains(moved, i);
        });
    if (!met) continue;
    for (unsigned long i : d.members) {
      if (!qelSortedIndices::contains(m.free, i) ||
          qelSortedIndices::contains(moved, i) || i >= end.size()) {
        continue;
      }
      // One that the end leaves where it was did not move.
      if (std::fabs(end[i] - m.point[i]) <=
          1e-9 * std::max(1.0, std::fabs(m.point[i]))) {
        continue;
      }
      qelSortedIndices::add(&moved, i);
    }
  }
  return moved;
}

// Whether the log-likelihood falls from the held bound into the box at its
// slope there, beyond the push tolerance per unit.
bool fallsAtSlope(const qelRiseSearch::Model& m,
                  const qelRiseSearch::Proposals::Held& h) {
  const unsigned long i = h.variable;
  if (i >= m.gradient.size() || h.side == 0) return false;
  const qelReal inward = h.side > 0 ? -m.gradient[i] : m.gradient[i];
  return inward * unitOf(m, i) < -qelActivePushTolerance;
}

// Where variable i lies once moved a few of its units (or a tenth of its
// box) into the box from the bound on `side`.
qelReal movedIntoBox(const qelRiseSearch::Model& m, unsigned long i,
                     int side) {
  const qelReal width = m.upper[i] - m.lower[i];
  const qelReal unit = unitOf(m, i);
  const qelReal step =
      std::isfinite(width)
          ? std::min(0.1 * width, qelRiseSearch::unitsIntoBox * unit)
          : qelRiseSearch::unitsIntoBox * unit;
  return side > 0 ? m.upper[i] - step : m.lower[i] + step;
}

// The restart from x with `held` kept, to its end, or false.
bool readKept(const qelRiseSearch::Model& m, trVector x,
              std::vector<unsigned long> held, qelReal* logLikelihood,
              trVector* end) {
  std::sort(held.begin(), held.end());
  if (m.meet && !m.meet(&x, held)) return false;
  qelString how;
  return m.optimise(x, held, end, logLikelihood, &how) &&
         std::isfinite(*logLikelihood);
}

// The falls from the held bounds (Outcome::Fall), where nothing rose, in
// the order of the variables: one that the point does not see is read
// with the later ones kept moved into the box beside it, so that where two
// hide each other (B and G of B exp(G x) at B = G = 0) the first is held
// where its values fall and the later one, not seen beside its bound, has
// no figure.
void readFalls(const qelRiseSearch::Model& m,
               const qelRiseSearch::Proposals& proposals,
               qelRiseSearch::Outcome* outcome) {
  std::vector<qelRiseSearch::Proposals::Held> held = proposals.held;
  std::sort(held.begin(), held.end(),
            [](const qelRiseSearch::Proposals::Held& a,
               const qelRiseSearch::Proposals::Held& b) {
              return a.variable < b.variable;
            });
  for (unsigned long k = 0; k < held.size(); ++k) {
    const qelRiseSearch::Proposals::Held& h = held[k];
    qelRiseSearch::Outcome::Fall fall;
    fall.variable = h.variable;
    fall.side = h.side;
    const unsigned long i = h.variable;
    if (i >= m.point.size() || h.side == 0 ||
        !qelSortedIndices::contains(m.free, i) || !m.value || !m.optimise) {
      outcome->falls.push_back(fall);
      continue;
    }
    // A slope into the box that falls beyond the push tolerance: held.
    if (fallsAtSlope(m, h)) {
      fall.read = true;
      fall.falls = true;
      fall.logLikelihood = m.logLikelihood;
      outcome->falls.push_back(fall);
      continue;
    }
    trVector x = m.point;
    x[i] = movedIntoBox(m, i, h.side);
    qelReal alone = 0.0;
    const bool valued = m.value(x, &alone);
    fall.unseen = valued && !qelRiseSearch::higher(m, alone, x,
                                                   m.logLikelihood) &&
                  !qelRiseSearch::higher(m, m.logLikelihood, x, alone);
    // The later ones kept moved beside an unseen one, and the values with
    // it on its bound there as the measure of its fall.
    trVector beside = m.point;
    std::vector<unsigned long> kept;
    if (fall.unseen) {
      for (unsigned long l = k + 1; l < held.size(); ++l) {
        const unsigned long j = held[l].variable;
        if (j >= m.point.size() || !qelSortedIndices::contains(m.free, j)) {
          continue;
        }
        beside[j] = movedIntoBox(m, j, held[l].side);
        kept.push_back(j);
      }
    }
    qelReal base = outcome->reference;
    std::vector<unsigned long> baseKept = kept;
    baseKept.insert(baseKept.end(), m.kept.begin(), m.kept.end());
    trVector end;
    if (!kept.empty() && !readKept(m, beside, baseKept, &base, &end)) {
      outcome->falls.push_back(fall);
      continue;
    }
    beside[i] = x[i];
    kept.push_back(i);
    kept.insert(kept.end(), m.kept.begin(), m.kept.end());
    fall.read = readKept(m, beside, kept, &fall.logLikelihood, &end);
    fall.falls =
        fall.read && qelRiseSearch::higher(m, base, end, fall.logLikelihood);
    outcome->falls.push_back(fall);
  }
}

// The proposals without the variables that every restart keeps.
qelRiseSearch::Proposals withoutKept(const qelRiseSearch::Model& m,
                                     qelRiseSearch::Proposals p) {
  const auto keptOne = [&m](unsigned long i) {
    return std::find(m.kept.begin(), m.kept.end(), i) != m.kept.end();
  };
  p.held.erase(std::remove_if(p.held.begin(), p.held.end(),
                              [&](const qelRiseSearch::Proposals::Held& h) {
                                return keptOne(h.variable);
                              }),
               p.held.end());
  p.coefficients.erase(
      std::remove_if(p.coefficients.begin(), p.coefficients.end(), keptOne),
      p.coefficients.end());
  for (std::vector<unsigned long>& g : p.mirrored) {
    g.erase(std::remove_if(g.begin(), g.end(), keptOne), g.end());
  }
  for (qelRiseSearch::Proposals::Direction& d : p.directions) {
    for (unsigned long i : m.kept) {
      if (i < d.along.size()) d.along[i] = 0.0;
    }
  }
  return p;
}

// The coefficients of `candidates` that the point does not determine:
// free, and each moved alone to either end of its reach leaves the
// log-likelihood within its rounding (B of B * C at C = 0, a nest
// coefficient whose alphas are 0, an empty class's mass point). Two
// values each.
std::vector<unsigned long> undeterminedOf(
    const qelRiseSearch::Model& m,
    const std::vector<unsigned long>& candidates) {
  std::vector<unsigned long> unseen;
  if (!m.value) return unseen;
  for (unsigned long i : candidates) {
    if (i >= m.point.size() || !qelSortedIndices::contains(m.free, i)) {
      continue;
    }
    qelReal lo = 0.0;
    qelReal hi = 0.0;
    drawBox(m, i, &lo, &hi);
    bool flat = true;
    bool moved = false;
    for (const qelReal v : {lo, hi}) {
      if (!flat || v == m.point[i]) continue;
      trVector x = m.point;
      x[i] = v;
      qelReal there = 0.0;
      moved = true;
      flat = m.value(x, &there) &&
             !qelRiseSearch::higher(m, there, x, m.logLikelihood) &&
             !qelRiseSearch::higher(m, m.logLikelihood, x, there);
    }
    if (flat && moved) qelSortedIndices::add(&unseen, i);
  }
  return unseen;
}

// The coefficients that the mirrored groups hold, in increasing order.
std::vector<unsigned long> membersOf(
    const std::vector<std::vector<unsigned long> >& groups) {
  std::vector<unsigned long> members;
  for (const std::vector<unsigned long>& g : groups) {
    for (unsigned long i : g) qelSortedIndices::add(&members, i);
  }
  return members;
}

// Whether a held bound is one that a start moves from: a free variable of
// the model, held on one side.
bool movesFrom(const qelRiseSearch::Model& model,
               const qelRiseSearch::Proposals::Held& h) {
  return h.variable < model.point.size() && h.side != 0 &&
         qelSortedIndices::contains(model.free, h.variable);
}

// Each held bound moved into the box, a few of its units (or a tenth of the
// box), where its slope does not fall into the box already (the fall is
// read without a restart), and across it to its other bound, which no
// slope at the bound tells of.
void addHeldStarts(const qelRiseSearch::Model& model,
                   const qelRiseSearch::Proposals& proposals,
                   Starts* starts) {
  const trVector& x0 = model.point;
  for (const qelRiseSearch::Proposals::Held& h : proposals.held) {
    if (!movesFrom(model, h)) continue;
    const unsigned long i = h.variable;
    if (!fallsAtSlope(model, h)) {
      trVector x = x0;
      x[i] = movedIntoBox(model, i, h.side);
      starts->add(x, {i}, "bound moved into the box");
    }
    // The other bound, or some units in where the box has none.
    const qelReal width = model.upper[i] - model.lower[i];
    const qelReal wide = qelRiseSearch::unitsWithoutReach * unitOf(model, i);
    const qelReal far = std::isfinite(width) ? width : wide;
    trVector x = x0;
    x[i] = h.side > 0 ? model.upper[i] - far : model.lower[i] + far;
    starts->add(x, {i}, "bound moved across the box");
  }
}

// Each held bound moved into the box together with each coefficient that
// the point does not determine, that one at each end of its reach and
// midway, which the move of either alone does not see (an alpha and the
// coefficient of its nest, a class's probability and its mass point).
void addHeldWithUndetermined(const qelRiseSearch::Model& model,
                             const qelRiseSearch::Proposals& proposals,
                             const std::vector<unsigned long>& undetermined,
                             Starts* starts) {
  const trVector& x0 = model.point;
  for (const qelRiseSearch::Proposals::Held& h : proposals.held) {
    if (!movesFrom(model, h)) continue;
    const unsigned long i = h.variable;
    for (unsigned long u : undetermined) {
      if (u == i) continue;
      qelReal lo = 0.0;
      qelReal hi = 0.0;
      drawBox(model, u, &lo, &hi);
      for (const qelReal v : {lo, hi, 0.5 * (lo + hi)}) {
        trVector y = x0;
        y[i] = movedIntoBox(model, i, h.side);
        y[u] = v;
        starts->add(y, {i, u},
                    "bound moved into the box with a coefficient that the "
                    "point does not determine");
      }
    }
  }
}

// The signs mirrored at the point: each group of the model's products and
// exponentials whole and each of its members alone, and the coefficients
// that the readings concern together.
void addMirroredStarts(const qelRiseSearch::Model& model,
                       const qelRiseSearch::Proposals& proposals,
                       Starts* starts) {
  const trVector& x0 = model.point;
  const unsigned long n = x0.size();
  const auto mirror = [&](const std::vector<unsigned long>& which) {
    trVector x = x0;
    for (unsigned long i : which) {
      if (i < n) x[i] = -x[i];
    }
    starts->add(x, which, "signs mirrored");
  };
  for (const std::vector<unsigned long>& g : proposals.mirrored) {
    if (g.empty()) continue;
    mirror(g);
    if (g.size() < 2) continue;
    for (unsigned long i : g) mirror({i});
  }
  if (!proposals.coefficients.empty()) mirror(proposals.coefficients);
}

}  // namespace

qelReal qelRiseSearch::margin(const Model& model, const trVector& at,
                              qelReal value) {
  qelReal needed = model.rounding + model.precision;
  if (model.roundingAt) needed += model.roundingAt(at, value);
  return needed;
}

bool qelRiseSearch::higher(const Model& model, qelReal value,
                           const trVector& at, qelReal than) {
  return std::isfinite(value) && value - than > margin(model, at, value);
}

unsigned qelRiseSearch::drawnPoints(unsigned long drawn) {
  return static_cast<unsigned>(std::min<unsigned long>(
      12, std::max<unsigned long>(4, drawn)));
}

namespace {

std::vector<qelRiseSearch::Start> startsWith(
    const qelRiseSearch::Model& model,
    const qelRiseSearch::Proposals& proposals,
    std::vector<unsigned long>* undetermined) {
  Starts starts(model);
  const trVector& x0 = model.point;
  const unsigned long n = x0.size();
  if (model.lower.size() != n || model.upper.size() != n) return {};
  // The coefficients drawn: those that the readings concern, the held
  // ones and the members of the products and exponentials.
  std::vector<unsigned long> drawn = proposals.coefficients;
  for (const qelRiseSearch::Proposals::Held& h : proposals.held) {
    qelSortedIndices::add(&drawn, h.variable);
  }
  for (unsigned long i : membersOf(proposals.mirrored)) {
    qelSortedIndices::add(&drawn, i);
  }
  drawn.erase(std::remove_if(drawn.begin(), drawn.end(),
                             [&model, n](unsigned long i) {
                               return i >= n || !qelSortedIndices::contains(
                                                    model.free, i);
                             }),
              drawn.end());
  *undetermined =
      proposals.held.empty() ? std::vector<unsigned long>()
                             : undeterminedOf(model, drawn);
  // The points that readings named first: where one rises, its end is
  // the one that a reading of the point leads to.
  for (const qelRiseSearch::Proposals::Point& p : proposals.points) {
    starts.add(p.at, p.moved, "a point that a reading named");
  }
  addHeldStarts(model, proposals, &starts);
  // Both ways along each direction, to the end of its reach, or
  // some units along it where nothing ends it.
  for (const qelRiseSearch::Proposals::Direction& d : proposals.directions) {
    if (d.along.size() != n) continue;
    const qelReal length = lengthInUnits(model, d.along);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    const qelReal without = qelRiseSearch::unitsWithoutReach / length;
    for (const qelReal sign : {1.0, -1.0}) {
      const trVector along = sign * d.along;
      const qelReal reach = reachAlong(model, x0, along);
      const qelReal t = std::isfinite(reach) ? reach : without;
      if (!(t > 0.0)) continue;
      trVector x = x0;
      for (unsigned long i = 0; i < n; ++i) x[i] += t * along[i];
      starts.add(x, d.members, sign > 0 ? "along a direction"
                                        : "along a direction, the other way");
    }
  }
  addHeldWithUndetermined(model, proposals, *undetermined, &starts);
  addMirroredStarts(model, proposals, &starts);
  // And drawn across their box.
  if (!drawn.empty()) {
    Draws draws(qelRiseSearch::seed);
    const unsigned count = qelRiseSearch::drawnPoints(drawn.size());
    for (unsigned k = 0; k < count; ++k) {
      trVector x = x0;
      for (unsigned long i : drawn) {
        qelReal lo = 0.0;
        qelReal hi = 0.0;
        drawBox(model, i, &lo, &hi);
        x[i] = lo + draws.next() * (hi - lo);
      }
      starts.add(x, drawn, "drawn across the box");
    }
  }
  return starts.made;
}

// The maximum of the model with the bounds that fall held there, from the
// point, and whether it lies higher than the point.
void readHeldMaximum(const qelRiseSearch::Model& model,
                     qelRiseSearch::Outcome* outcome) {
  trVector x = model.point;
  std::vector<unsigned long> held = model.kept;
  for (const qelRiseSearch::Outcome::Fall& f : outcome->falls) {
    if (!f.read || !f.falls) continue;
    x[f.variable] = f.side > 0 ? model.upper[f.variable]
                               : model.lower[f.variable];
    held.push_back(f.variable);
  }
  if (held.size() <= model.kept.size() || !model.optimise) return;
  std::sort(held.begin(), held.end());
  qelRiseSearch::End& m = outcome->heldMaximum;
  m.reached = (!model.meet || model.meet(&x, held)) &&
              model.optimise(x, held, &m.point, &m.logLikelihood, &m.how) &&
              std::isfinite(m.logLikelihood);
  outcome->heldMaximumHigher =
      m.reached && qelRiseSearch::higher(model, m.logLikelihood, m.point,
                          model.logLikelihood);
}

}  // namespace

std::vector<qelRiseSearch::Start> qelRiseSearch::startsOf(
    const Model& model, const Proposals& given) {
  std::vector<unsigned long> undetermined;
  return startsWith(model, withoutKept(model, given), &undetermined);
}

qelRiseSearch::Outcome qelRiseSearch::search(const Model& model,
                                             const Proposals& given) {
  const Proposals proposals = withoutKept(model, given);
  Outcome outcome;
  outcome.reference = model.logLikelihood;
  // The point's own steps first: where they gain more than its gradient
  // promised, the point is no maximum even beside itself; where they gain
  // beyond the rounding within it, the point's maximum is their end.
  if (model.optimise) {
    End& p = outcome.polished;
    p.reached = model.optimise(model.point, model.kept, &p.point,
                               &p.logLikelihood, &p.how) &&
                std::isfinite(p.logLikelihood) &&
                p.point.size() == model.point.size();
    if (p.reached && p.logLikelihood > model.logLikelihood) {
      if (higher(model, p.logLikelihood - model.promised, p.point,
                 model.logLikelihood)) {
        // The point itself rises: no maximum, its end the point named.
        outcome.starts.push_back(Start{model.point, {}, "the point itself"});
        outcome.ends.push_back(p);
        outcome.best = 0;
        outcome.rise = p.logLikelihood - model.logLikelihood;
        outcome.risen = true;
        outcome.moved = movedBy(model, proposals, outcome);
        return outcome;
      }
      outcome.polishedHigher =
          higher(model, p.logLikelihood, p.point, model.logLikelihood);
      outcome.reference = p.logLikelihood;
    }
  }
  outcome.starts = startsWith(model, proposals, &outcome.undetermined);
  for (const Start& s : outcome.starts) {
    End end;
    if (model.optimise) {
      end.reached =
          model.optimise(s.point, model.kept, &end.point, &end.logLikelihood,
                         &end.how) &&
          std::isfinite(end.logLikelihood) &&
          end.point.size() == s.point.size();
    }
    outcome.ends.push_back(end);
  }
  // The highest end, its log-likelihood less what it must rise by: an end
  // far along a flat line is no higher for the rounding its terms carry.
  // Of the ends level with it within the rounding, the first: the start
  // that moved least (a bound before the points drawn).
  qelReal highest = 0.0;
  long top = -1;
  for (unsigned long k = 0; k < outcome.ends.size(); ++k) {
    const End& e = outcome.ends[k];
    if (!e.reached) continue;
    const qelReal net =
        e.logLikelihood - margin(model, e.point, e.logLikelihood);
    if (top < 0 || net > highest) {
      top = static_cast<long>(k);
      highest = net;
    }
  }
  for (long k = 0; k <= top; ++k) {
    const End& e = outcome.ends[k];
    if (e.reached && !higher(model, outcome.ends[top].logLikelihood,
                             outcome.ends[top].point, e.logLikelihood)) {
      outcome.best = k;
      break;
    }
  }
  if (outcome.best >= 0) {
    const End& best = outcome.ends[outcome.best];
    outcome.rise = best.logLikelihood - model.logLikelihood;
    // An end beside the point's own maximum (that of its restart, where
    // higher) is that maximum, known more or less closely: it rises only
    // beyond what the point's gradient promised.
    const bool polished = outcome.reference > model.logLikelihood;
    const trVector& own = polished ? outcome.polished.point : model.point;
    const qelReal by =
        besideInUnits(model, best.point, own) ? model.promised : 0.0;
    outcome.risen = higher(model, best.logLikelihood - by, best.point,
                           outcome.reference);
    // A rise within what the point's gradient promised may be the point's
    // own maximum, which its restart closed in on less closely than
    // another's did (an equivalent maximum, classes relabelled): its end
    // is restarted once more and the rise read from there.
    if (outcome.risen && model.optimise &&
        !higher(model, best.logLikelihood - model.promised, best.point,
                outcome.reference)) {
      End again;
      again.reached = model.optimise(own, model.kept, &again.point,
                                     &again.logLikelihood, &again.how) &&
                      std::isfinite(again.logLikelihood);
      if (again.reached && again.logLikelihood > outcome.reference) {
        outcome.reference = again.logLikelihood;
        if (again.logLikelihood > model.logLikelihood) {
          outcome.polished = again;
          outcome.polishedHigher =
              higher(model, again.logLikelihood, again.point,
                     model.logLikelihood);
        }
        outcome.risen = higher(model, best.logLikelihood, best.point,
                               outcome.reference);
      }
    }
  }
  if (outcome.risen) {
    outcome.moved = movedBy(model, proposals, outcome);
    if (!model.curvesDownward) return outcome;
  }
  readFalls(model, proposals, &outcome);
  if (outcome.risen) {
    // Every move from the point falls where each held bound falls: the
    // rise is another maximum's.
    outcome.localMaximum = std::all_of(
        outcome.falls.begin(), outcome.falls.end(),
        [](const Outcome::Fall& f) { return f.read && f.falls; });
    if (!outcome.localMaximum) {
      outcome.falls.clear();
      return outcome;
    }
  }
  readHeldMaximum(model, &outcome);
  return outcome;
}
