// The search that decides whether a point is a maximum (qelRiseSearch):
// the starts that the readings' proposals make around the point, the
// optimiser's restarts from them, and the verdict of their ends.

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

// The box of variable i for a draw: its own where finite, else the point
// give or take unitsWithoutReach of its units.
void drawBox(const qelRiseSearch::Model& m, unsigned long i, qelReal* lo,
             qelReal* hi) {
  const qelReal wide = qelRiseSearch::unitsWithoutReach * unitOf(m, i);
  *lo = std::isfinite(m.lower[i]) ? m.lower[i] : m.point[i] - wide;
  *hi = std::isfinite(m.upper[i]) ? m.upper[i] : m.point[i] + wide;
}

// The starts as they are made: each clamped into the box and taken onto
// the equalities, none the point judged, none twice.
class Starts {
 public:
  explicit Starts(const qelRiseSearch::Model& model) : m(model) {}

  void add(trVector x, std::vector<unsigned long> moved,
           const qelString& how,
           qelRiseSearch::Reading reading = qelRiseSearch::Reading::Explore) {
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
    made.push_back(qelRiseSearch::Start{x, moved, how, reading});
  }

  std::vector<qelRiseSearch::Start> made;

 private:
  const qelRiseSearch::Model& m;
};

// How much higher than the point an end must be to be higher: beyond the
// rounding at both, and beside the point beyond what its gradient promises.
qelReal marginOf(const qelRiseSearch::Model& m, const qelRiseSearch::End& e) {
  qelReal margin = m.rounding + m.precision;
  if (m.roundingAt) margin += m.roundingAt(e.point, e.logLikelihood);
  return margin;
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

// The restart from x with `held` kept, told against `above`, or false.
bool readKept(const qelRiseSearch::Model& m, trVector x,
              std::vector<unsigned long> held, qelReal above,
              qelReal* logLikelihood) {
  std::sort(held.begin(), held.end());
  if (m.meet && !m.meet(&x, held)) return false;
  trVector end;
  qelString how;
  return m.optimise(x, held, qelRiseSearch::Reading::Tell, above, &end,
                    logLikelihood, &how) &&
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
    const qelReal roundingThere = m.roundingAt ? m.roundingAt(x, alone) : 0.0;
    fall.unseen = valued && std::fabs(alone - m.logLikelihood) <=
                                m.rounding + roundingThere;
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
    if (!kept.empty() &&
        !readKept(m, beside, baseKept, outcome->reference, &base)) {
      outcome->falls.push_back(fall);
      continue;
    }
    beside[i] = x[i];
    kept.push_back(i);
    kept.insert(kept.end(), m.kept.begin(), m.kept.end());
    fall.read = readKept(m, beside, kept, base, &fall.logLikelihood);
    const qelReal there =
        m.roundingAt ? m.roundingAt(beside, fall.logLikelihood) : 0.0;
    fall.falls = fall.read &&
                 fall.logLikelihood < base - m.rounding - m.precision - there;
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
  for (qelRiseSearch::Proposals::Direction& d : p.directions) {
    for (unsigned long i : m.kept) {
      if (i < d.along.size()) d.along[i] = 0.0;
    }
  }
  return p;
}

}  // namespace

std::vector<qelRiseSearch::Start> qelRiseSearch::startsOf(
    const Model& model, const Proposals& given) {
  const Proposals proposals = withoutKept(model, given);
  Starts starts(model);
  const trVector& x0 = model.point;
  const unsigned long n = x0.size();
  if (model.lower.size() != n || model.upper.size() != n) return {};
  // Each held bound moved into the box, a few of its units (or a tenth of
  // the box), where its slope does not fall into the box already (the fall
  // is read without a restart), and across it to its other bound, which no
  // slope at the bound tells of.
  for (const Proposals::Held& h : proposals.held) {
    const unsigned long i = h.variable;
    if (i >= n || h.side == 0 || !qelSortedIndices::contains(model.free, i)) {
      continue;
    }
    if (!fallsAtSlope(model, h)) {
      trVector x = x0;
      x[i] = movedIntoBox(model, i, h.side);
      starts.add(x, {i}, "bound moved into the box");
    }
    // The other bound, or some units in where the box has none.
    const qelReal width = model.upper[i] - model.lower[i];
    const qelReal far =
        std::isfinite(width) ? width : unitsWithoutReach * unitOf(model, i);
    trVector x = x0;
    x[i] = h.side > 0 ? model.upper[i] - far : model.lower[i] + far;
    starts.add(x, {i}, "bound moved across the box");
  }
  // Both ways along each direction, to the end of its reach, or
  // some units along it where nothing ends it.
  for (const Proposals::Direction& d : proposals.directions) {
    if (d.along.size() != n) continue;
    const qelReal length = lengthInUnits(model, d.along);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    const qelReal without = unitsWithoutReach / length;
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
  // The points that readings named.
  for (const Proposals::Point& p : proposals.points) {
    starts.add(p.at, p.moved, "a point that a reading named", Reading::Tell);
  }
  if (!proposals.coefficients.empty()) {
    // Those coefficients' signs mirrored.
    trVector mirrored = x0;
    for (unsigned long i : proposals.coefficients) {
      if (i < n) mirrored[i] = -mirrored[i];
    }
    starts.add(mirrored, proposals.coefficients, "signs mirrored");
    // And drawn across their box.
    Draws draws(seed);
    for (unsigned k = 0; k < drawnPoints; ++k) {
      trVector x = x0;
      for (unsigned long i : proposals.coefficients) {
        if (i >= n) continue;
        qelReal lo = 0.0;
        qelReal hi = 0.0;
        drawBox(model, i, &lo, &hi);
        x[i] = lo + draws.next() * (hi - lo);
      }
      starts.add(x, proposals.coefficients, "drawn across the box");
    }
  }
  return starts.made;
}

qelRiseSearch::Outcome qelRiseSearch::search(const Model& model,
                                             const Proposals& given) {
  const Proposals proposals = withoutKept(model, given);
  Outcome outcome;
  // The point's own steps first: where they gain more than its gradient
  // promised, the point is no maximum even beside itself.
  outcome.reference = model.logLikelihood;
  if (model.optimise) {
    End& p = outcome.polished;
    p.reached = model.optimise(model.point, model.kept, Reading::Polish,
                               model.logLikelihood, &p.point,
                               &p.logLikelihood, &p.how) &&
                std::isfinite(p.logLikelihood) &&
                p.point.size() == model.point.size();
    if (p.reached && p.logLikelihood > model.logLikelihood) {
      const qelReal gain = p.logLikelihood - model.logLikelihood;
      if (gain > model.promised + marginOf(model, p)) {
        outcome.starts.push_back(
            Start{model.point, {}, "the point itself", Reading::Polish});
        outcome.ends.push_back(p);
        outcome.best = 0;
        outcome.rise = gain;
        outcome.risen = true;
        outcome.moved = movedBy(model, proposals, outcome);
        return outcome;
      }
      outcome.reference = p.logLikelihood;
    }
  }
  outcome.starts = startsOf(model, proposals);
  for (const Start& s : outcome.starts) {
    End end;
    if (model.optimise) {
      end.reached =
          model.optimise(s.point, model.kept, s.reading, outcome.reference,
                         &end.point, &end.logLikelihood,
                         &end.how) &&
          std::isfinite(end.logLikelihood) &&
          end.point.size() == s.point.size();
    }
    outcome.ends.push_back(end);
  }
  // The highest end, its log-likelihood less what it must rise by: an end
  // far along a flat line is no higher for the rounding its terms carry.
  qelReal highest = 0.0;
  qelReal margin = 0.0;
  for (unsigned long k = 0; k < outcome.ends.size(); ++k) {
    const End& e = outcome.ends[k];
    if (!e.reached) continue;
    const qelReal needed = marginOf(model, e);
    if (outcome.best < 0 || e.logLikelihood - needed > highest) {
      outcome.best = static_cast<long>(k);
      highest = e.logLikelihood - needed;
      margin = needed;
    }
  }
  if (outcome.best >= 0) {
    const End& best = outcome.ends[outcome.best];
    outcome.rise = best.logLikelihood - model.logLikelihood;
    outcome.risen = best.logLikelihood - outcome.reference > margin;
  }
  if (outcome.risen) {
    outcome.moved = movedBy(model, proposals, outcome);
    return outcome;
  }
  readFalls(model, proposals, &outcome);
  // The maximum of the model with the bounds that fall held there.
  trVector x = model.point;
  std::vector<unsigned long> held = model.kept;
  for (const Outcome::Fall& f : outcome.falls) {
    if (!f.read || !f.falls) continue;
    x[f.variable] = f.side > 0 ? model.upper[f.variable]
                               : model.lower[f.variable];
    held.push_back(f.variable);
  }
  if (held.size() > model.kept.size() && model.optimise) {
    std::sort(held.begin(), held.end());
    End& m = outcome.heldMaximum;
    m.reached = (!model.meet || model.meet(&x, held)) &&
                model.optimise(x, held, Reading::Polish, outcome.reference,
                               &m.point, &m.logLikelihood, &m.how) &&
                std::isfinite(m.logLikelihood);
  }
  return outcome;
}
