// The bounds that the values of the log-likelihood hold, where the
// gradient at the point neither pushes nor pulls and the function falls
// into the box by what the quadratic of the point does not explain, with
// the others held and with them re-estimated; and the bounds from which
// the values rise into the box. Called by the active set finder
// (qelActiveSetFinder) once per round, for the variables that no other
// rule decides.

#include "qelFallIntoBox.h"

#include <algorithm>
#include <cmath>

#include "qelActiveSetAtSolution.h"
#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelEqualityMoves.h"
#include "qelHeldBoundsSearch.h"
#include "qelHeldModelStep.h"
#include "qelOptimalityTolerances.h"
#include "qelProbeAlongVariable.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"

using qelVarCovarErrors::reportError;

bool qelFallIntoBox::unexplained(qelReal d, qelReal q, qelReal rounding) {
  if (!std::isfinite(d) || !(d > rounding)) return false;
  if (!std::isfinite(q)) return false;
  return d > quadraticFactor * q || quadraticFactor * d < q;
}

qelReal qelFallIntoBox::stepScale(qelReal sigma, qelReal width) {
  return std::fabs(width) >= firstStep * sigma ? sigma : std::fabs(width);
}

int qelFallIntoBox::sideOn(qelReal x, qelReal lower, qelReal upper,
                           qelReal sigma) {
  if (!(upper > lower) || !(sigma > 0.0) || !std::isfinite(sigma)) return 0;
  // As the selection of the active bounds tells a point on its bound.
  const bool onLower =
      qelActiveSetAtSolution::onBound(x - lower, x, lower, sigma);
  const bool onUpper =
      qelActiveSetAtSolution::onBound(upper - x, x, upper, sigma);
  if (onLower && onUpper) return (x - lower <= upper - x) ? -1 : 1;
  if (onLower) return -1;
  if (onUpper) return 1;
  return 0;
}

namespace {

// f at x, into *value; false where the evaluation fails (an error stays in
// err).
bool valueAt(trFunction& f, trVector x, qelReal* value, qelError*& err) {
  qelBoolean success = qelTRUE;
  *value = f.getFunction(&x, &success, err);
  return err == NULL && success && std::isfinite(*value);
}

}  // namespace

bool qelFallIntoBox::profileAt(const Point& p, unsigned long i, qelReal z,
                               qelReal enough, Unseen unseen, trVector* hint,
                               qelReal* value, qelError*& err,
                               const Known* known, qelReal negligible,
                               qelReal settled, qelReal* skipped) {
  if (skipped != nullptr) *skipped = 0.0;
  const trVector& x = *p.x;
  const unsigned long n = x.size();
  std::vector<unsigned long> others;
  for (unsigned long j = 0; j < n; ++j) {
    const bool still = p.still != nullptr &&
                       std::binary_search(p.still->begin(), p.still->end(), j);
    if (j != i && !still && (*p.upper)[j] > (*p.lower)[j]) others.push_back(j);
  }
  const qelHeldModelStep model(
      *p.hessian, others,
      p.constraints != nullptr ? *p.constraints : std::vector<trVector>());
  trVector at = x;
  at[i] = z;
  // At the point itself its value and gradient are known.
  trVector g = *p.gradient;
  qelBoolean success = qelTRUE;
  if (z == x[i]) {
    *value = p.value;
  } else if (known != nullptr && known->gradient.size() == n) {
    *value = known->value;
    g = known->gradient;
  } else {
    *value = p.objective->getProbe(&at, &g, &success, err);
  }
  if (err != NULL || !success || !std::isfinite(*value)) return false;
  // The moves of the unseen coefficients and the steps of the others keep
  // the equalities: an unseen coefficient that one ties to others moves
  // with them (qelEqualityMoves), those that the re-estimation leaves
  // where they are, and i, held.
  const qelEqualityMoves* moves =
      p.equalityMoves != nullptr && !p.equalityMoves->empty() ? p.equalityMoves
                                                              : nullptr;
  std::vector<unsigned long> kept;
  if (moves != nullptr) {
    for (unsigned long j = 0; j < n; ++j) {
      if (!std::binary_search(others.begin(), others.end(), j)) {
        kept.push_back(j);
      }
    }
  }
  bool moved = false;
  if (p.unseen != nullptr && unseen != Unseen::Still &&
      !readUnseen(p, i, unseen, moves, kept, hint, &at, value, &moved, err)) {
    return false;
  }
  if (moved) {
    success = qelTRUE;
    p.objective->getProbe(&at, &g, &success, err);
    if (err != NULL || !success) return false;
  }
  return reestimate(p, model, others, moves, kept, enough, negligible,
                    settled, moved, &at, &g, value, skipped, err);
}

// Those that the point does not see, across their box: at the bound
// they change nothing; at the first step into the box, each end of the
// box, 0, and a thousandth, a hundredth and a tenth of the way to each
// end; at the next, the ends and where the first found the best. One
// that an equality ties to others reads the part of its box that its
// move within the equalities reaches.
bool qelFallIntoBox::readUnseen(const Point& p, unsigned long i,
                                Unseen unseen, const qelEqualityMoves* moves,
                                const std::vector<unsigned long>& kept,
                                trVector* hint, trVector* at, qelReal* value,
                                bool* moved, qelError*& err) {
  const unsigned long n = at->size();
  for (unsigned long j : *p.unseen) {
    if (j == i || j >= n || !((*p.upper)[j] > (*p.lower)[j])) continue;
    const bool alone = moves == nullptr || !moves->ties(j);
    std::vector<unsigned long> fixed;
    trVector d;
    qelReal low = (*p.lower)[j];
    qelReal high = (*p.upper)[j];
    if (!alone) {
      for (unsigned long k : kept) {
        if (k != j) fixed.push_back(k);
      }
      d = moves->along(j, fixed);
      if (d.empty()) continue;
      qelReal from = 0.0;
      qelReal to = 0.0;
      qelEqualityMoves::reach(*at, d, *p.lower, *p.upper, &from, &to);
      low = std::max(low, (*at)[j] + from);
      high = std::min(high, (*at)[j] + to);
    }
    const qelReal from = (*at)[j];
    qelReal best = from;
    trVector bestAt = *at;
    std::vector<qelReal> across = {low, high};
    if (unseen == Unseen::Across) {
      across.push_back(0.0);
      for (const qelReal end : {low, high}) {
        if (!std::isfinite(end)) continue;
        for (const qelReal part : {1e-3, 1e-2, 1e-1}) {
          across.push_back(from + part * (end - from));
        }
      }
    } else if (j < hint->size()) {
      across.push_back((*hint)[j]);
    }
    for (const qelReal to : across) {
      if (!std::isfinite(to) || to < low || to > high || to == from) {
        continue;
      }
      trVector there = *at;
      if (alone) {
        there[j] = to;
      } else if (!moves->moveAlong(*at, d, to - from, j, fixed, *p.lower,
                                   *p.upper, &there, err)) {
        if (err != NULL) return false;
        continue;
      }
      qelReal v = 0.0;
      const bool known = valueAt(*p.objective, there, &v, err);
      if (err != NULL) return false;
      if (known && v < *value) {
        *value = v;
        best = to;
        bestAt = std::move(there);
      }
    }
    *at = std::move(bestAt);
    *moved = *moved || best != from;
    if (unseen == Unseen::Across && j < hint->size()) (*hint)[j] = best;
  }
  return true;
}

bool qelFallIntoBox::reestimate(const Point& p, const qelHeldModelStep& model,
                                const std::vector<unsigned long>& others,
                                const qelEqualityMoves* moves,
                                const std::vector<unsigned long>& kept,
                                qelReal enough, qelReal negligible,
                                qelReal settled, bool moved, trVector* at,
                                trVector* g, qelReal* value, qelReal* skipped,
                                qelError*& err) {
  const unsigned long n = at->size();
  qelBoolean success = qelTRUE;
  // Newton steps of the held model from the gradient where they start,
  // each kept where it gains, until one gains no more than `enough`; the
  // follow that a step sends beyond the model's reach decides nothing.
  // A step's point is read with its gradient only where a step may follow.
  for (int k = 0; k < profileSteps && !others.empty(); ++k) {
    const trVector dx = model.step(*g, trVector(n, 0.0));
    const qelReal promise = model.promisedRise(*g, dx);
    // Where the held model's maximum lies within what the values tell,
    // its step would change nothing that the reading reads.
    if (k == 0 && !moved && negligible > 0.0 && !(promise > negligible)) {
      if (skipped != nullptr && std::isfinite(promise)) {
        *skipped = std::max(0.0, promise);
      }
      break;
    }
    trVector to = *at;
    if (moves == nullptr) {
      for (unsigned long j : others) {
        to[j] = std::min(std::max((*at)[j] + dx[j], (*p.lower)[j]),
                         (*p.upper)[j]);
      }
    } else {
      trVector step(n, 0.0);
      for (unsigned long j : others) step[j] = dx[j];
      if (!moves->stepWithinBox(*at, step, kept, *p.lower, *p.upper, &to,
                                err)) {
        if (err != NULL) return false;
        break;
      }
    }
    // A step that moves nothing (the others at their best, or at their
    // bounds) has nothing to read.
    if (to == *at) break;
    // The gradient where the step lands serves only a step after it: none
    // follows a step that promises no more than `enough` (unless it gains
    // more all the same, where the gradient is read then).
    const bool next = k + 1 < profileSteps;
    trVector gt(n, 0.0);
    success = qelTRUE;
    const qelReal there = p.objective->getProbe(
        &to, next && promise > enough ? &gt : nullptr, &success, err);
    if (err != NULL) return false;
    if (!success || !std::isfinite(there) || !(there < *value)) break;
    const qelReal gain = *value - there;
    *value = there;
    if (!(gain > enough) || !next) break;
    if (!(promise > enough)) {
      success = qelTRUE;
      p.objective->getProbe(&to, &gt, &success, err);
      if (err != NULL) return false;
      if (!success) break;
    }
    *at = std::move(to);
    *g = std::move(gt);
    // A step that gained what the quadratic promised tells that the
    // quadratic holds there: where the next promises no more than
    // `settled`, the held model's maximum lies within it, and a pass to
    // take that step would change nothing that the reading compares.
    const bool asPromised = gain <= 2.0 * promise && 2.0 * gain >= promise;
    if (settled > 0.0 && asPromised &&
        !(model.promisedRise(*g, model.step(*g, trVector(n, 0.0))) >
          settled)) {
      break;
    }
  }
  return true;
}

bool qelFallIntoBox::read(const Point& p, unsigned long i, int side,
                          qelReal scale, qelReal rounding, bool weak,
                          Reading* r, qelError*& err) {
  const trVector& x = *p.x;
  const qelReal h = p.hessian->rowPtr[i][i];
  const qelReal g = (*p.gradient)[i];
  const qelReal bound = side > 0 ? (*p.upper)[i] : (*p.lower)[i];
  const qelReal inward = -static_cast<qelReal>(side);
  r->outcome = Outcome::Unread;
  // The quadratic of the point, centred at x_i.
  const auto quadratic = [&](qelReal z) {
    const qelReal dz = z - x[i];
    return g * dz + 0.5 * h * dz * dz;
  };
  const qelReal fractions[2] = {firstStep, secondStep};
  qelReal steps[2] = {0.0, 0.0};
  qelReal heldAt = p.value;
  trVector atBound = x;
  atBound[i] = bound;
  // Where the values decide whatever the quadratic says, the others are
  // re-estimated from the bound and from each step's point with the
  // others held: there, value and gradient come from one pass.
  Known atBoundKnown;
  Known known[2];
  // The value at `at` into *value, with its gradient into *into where the
  // re-estimation will start from it.
  const auto heldValue = [&](const trVector& at, Known* into, qelReal* value) {
    if (!weak) return valueAt(*p.objective, at, value, err);
    qelBoolean success = qelTRUE;
    trVector probed = at;
    into->gradient.assign(x.size(), 0.0);
    *value = p.objective->getProbe(&probed, &into->gradient, &success, err);
    into->value = *value;
    if (err == NULL && success && std::isfinite(*value)) return true;
    into->gradient.clear();
    return false;
  };
  if (bound != x[i] && !heldValue(atBound, &atBoundKnown, &heldAt)) {
    return err == NULL;
  }
  // With the others held: a fall that the quadratic of the point explains
  // is a smooth function's, which one value decides at its bound; but for
  // a bound that the held model holds by a multiplier within the push
  // tolerance, whose values the others may keep where they are.
  bool unexplainedFalls = true;
  for (int k = 0; k < 2; ++k) {
    steps[k] = fractions[k] * scale;
    trVector moved = x;
    moved[i] = bound + inward * steps[k];
    qelReal held = 0.0;
    if (!heldValue(moved, &known[k], &held)) return err == NULL;
    const qelReal d = held - heldAt;
    const qelReal q = quadratic(moved[i]) - quadratic(bound);
    if (k == 0) {
      r->found.step = steps[0];
      r->found.rise = d;
      r->found.modelled = q;
    }
    const bool fall = std::isfinite(d) && d > rounding;
    const bool smooth = fall && !unexplained(d, q, rounding);
    if (smooth && !weak) {
      r->outcome = Outcome::Free;
      return true;
    }
    unexplainedFalls = unexplainedFalls && fall && !smooth;
  }
  // Along the held model's own best direction: the others re-estimated at
  // the bound and at each step into the box, to within a few times the
  // rounding of the values at the point (where they are alike).
  Profile f;
  f.alike = qelCurvatureAlongDirection::roundingTimes *
            qelHeldBoundsSearch::valueRounding(p.value, x, *p.hessian);
  f.rounding = rounding;
  // A re-estimation whose next step promises less than a tenth of the
  // rounding that the rises and falls are read against is done.
  f.settled = 0.1 * rounding;
  f.hint = x;
  // The gain of the step not taken at the bound, which the points into
  // the box, re-estimated in full, take: the bound's value re-estimated
  // lies between its value and that less the gain, and so does each rise
  // between the one read and that less the gain.
  if (!profileAt(p, i, bound, f.alike, Unseen::Still, &f.hint, &f.base, err,
                 atBoundKnown.gradient.size() == x.size() ? &atBoundKnown
                                                          : nullptr,
                 rounding, f.settled, &f.skipped)) {
    return err == NULL;
  }
  bool fallen = false;
  for (int k = 0; k < 2; ++k) {
    const Known* had =
        known[k].gradient.size() == x.size() ? &known[k] : nullptr;
    if (!readStep(p, i, bound + inward * steps[k],
                  k == 0 ? Unseen::Across : Unseen::Hinted, had, &f, r, err)) {
      return false;
    }
    if (k == 0) fallen = f.fallen;
  }
  // A fall farther in decides a hold, which counts only where the gradient
  // does not decide the bound.
  if (!r->onlyRise && f.still && r->rise.rise <= 0.0) {
    f.fallen = false;
    if (!readFarther(p, i, bound, inward, steps[0], &f, err)) return false;
    fallen = f.fallen;
  }
  r->outcome = Outcome::Free;
  if (r->rise.rise > 0.0) {
    r->rise.variable = i;
    r->rise.intoBox = true;
    r->rise.bound = bound;
    r->outcome = Outcome::Risen;
  } else if (fallen && unexplainedFalls) {
    r->outcome = Outcome::Held;
  } else if (f.still) {
    r->outcome = Outcome::Flat;
  }
  return true;
}

bool qelFallIntoBox::readStep(const Point& p, unsigned long i, qelReal z,
                              Unseen unseen, const Known* had, Profile* f,
                              Reading* r, qelError*& err) {
  qelReal there = 0.0;
  f->fallen = false;
  if (!profileAt(p, i, z, f->alike, unseen, &f->hint, &there, err, had, 0.0,
                 f->settled)) {
    f->still = false;
    return err == NULL;
  }
  const qelReal rise = f->base - there;
  const qelReal least = rise - f->skipped;
  f->still = f->still && rise >= -f->alike && least <= f->alike;
  if (least > f->rounding && least > r->rise.rise) {
    r->rise.rise = least;
    r->rise.at = z;
  }
  f->fallen = -rise > f->rounding;
  return true;
}

bool qelFallIntoBox::readFarther(const Point& p, unsigned long i,
                                 qelReal bound, qelReal inward,
                                 qelReal nearest, Profile* f,
                                 qelError*& err) {
  const trVector& x = *p.x;
  bool across = false;
  if (p.unseen != nullptr) {
    for (unsigned long j : *p.unseen) {
      across = across || (j != i && j < x.size() && f->hint[j] != x[j]);
    }
  }
  const qelReal width = (*p.upper)[i] - (*p.lower)[i];
  if (!across || !std::isfinite(width) || !(width < qelMaxReal)) return true;
  // From the nearer to the farther, each read with the unseen coefficients
  // across their box again: the one that gives the variable its largest
  // effect there need not be the one nearer the bound. A rise there holds
  // nothing; it is the reading of the unseen coefficients with their
  // partner across the box (qelProbeAlongVariable::probeReachesWithPartners)
  // that tells it, as at any point. Only a fall decides here: otherwise
  // the steps nearer the bound say what they said.
  const bool still = f->still;
  Reading farther;
  for (const qelReal part : {1e-2, 1e-1}) {
    const qelReal step = part * width;
    if (!(step > nearest)) continue;
    if (!readStep(p, i, bound + inward * step, Unseen::Across, nullptr, f,
                  &farther, err)) {
      return false;
    }
    if (farther.rise.rise > 0.0) break;
  }
  if (farther.rise.rise > 0.0) f->fallen = false;
  if (!f->fallen) f->still = still;
  DEBUG_MESSAGE("Variable " << i << ", on its bound " << bound
                            << ": the values stay within their rounding at "
                               "the steps into the box, an unseen "
                               "coefficient moved across its box; read "
                               "farther, they "
                            << (farther.rise.rise > 0.0
                                    ? "rise"
                                    : (f->fallen ? "fall" : "do not tell")));
  return true;
}

const qelFallIntoBox::Reading* qelFallIntoBox::keptReading(
    const Point& p, unsigned long i, int side, qelReal bound,
    bool onlyRise) const {
  const trVector& x = *p.x;
  for (const Reading& r : readings) {
    if (r.variable != i || r.side != side || r.bound != bound ||
        r.at.size() != x.size() || r.units.size() != x.size() ||
        (r.onlyRise && !onlyRise)) {
      continue;
    }
    // The gradient and the side are those of the new point (find reads
    // them first); a move within the smaller step leaves the values along
    // the variable as they were read, to the reading's own resolution.
    bool still = true;
    for (unsigned long j = 0; j < x.size() && still; ++j) {
      const qelReal step = j == i ? r.smallerStep : secondStep * r.units[j];
      still = std::fabs(x[j] - r.at[j]) < step;
    }
    if (still) return &r;
  }
  return nullptr;
}

const std::vector<unsigned long>* qelFallIntoBox::keptCarried(
    const trVector& x, const std::vector<unsigned long>& over,
    const std::vector<unsigned long>& weak) const {
  const Carried& c = carried;
  if (c.over != over || c.weak != weak || c.at.size() != x.size() ||
      c.units.size() != x.size()) {
    return nullptr;
  }
  for (unsigned long j = 0; j < x.size(); ++j) {
    if (!(std::fabs(x[j] - c.at[j]) < secondStep * c.units[j])) return nullptr;
  }
  return &c.carried;
}

bool qelFallIntoBox::find(const Point& p,
                          const std::vector<unsigned long>& candidates,
                          std::vector<Held>* held, qelError*& err) {
  held->clear();
  rises.clear();
  flatThere.clear();
  if (p.objective == nullptr || p.x == nullptr || p.gradient == nullptr ||
      p.hessian == nullptr || p.lower == nullptr || p.upper == nullptr ||
      p.units == nullptr) {
    return true;
  }
  const trVector& x = *p.x;
  const qelReal rounding =
      qelProbeAlongVariable::rounding * std::max(1.0, std::fabs(p.value));
  std::vector<Reading> made;
  bool flatKept = true;
  for (unsigned long i : candidates) {
    if (i >= x.size() || i >= p.hessian->nRows || i >= p.units->size()) {
      continue;
    }
    // The curvature at the point, of either sign: finite differences
    // across a kink read one of their own step.
    const qelReal h = p.hessian->rowPtr[i][i];
    const qelReal sigma = (*p.units)[i];
    const qelReal l = (*p.lower)[i];
    const qelReal u = (*p.upper)[i];
    if (!(h != 0.0) || !std::isfinite(h)) continue;
    const int side = sideOn(x[i], l, u, sigma);
    if (side == 0) continue;
    // The gradient decides a bound that it pushes against or pulls from,
    // unless the held model's multiplier is within the push tolerance.
    const bool weak = p.weaklyHeld != nullptr &&
                      std::binary_search(p.weaklyHeld->begin(),
                                         p.weaklyHeld->end(), i);
    const bool beside = p.besideUnseen != nullptr &&
                        std::binary_search(p.besideUnseen->begin(),
                                           p.besideUnseen->end(), i);
    const bool decided =
        !(std::fabs((*p.gradient)[i] * sigma) <= qelActivePushTolerance);
    if (!weak && !beside && decided) continue;
    // Beside unseen coefficients, only a rise overrides the gradient.
    const bool onlyRise = !weak && decided;
    const qelReal scale = stepScale(sigma, u - l);
    if (!(scale > 0.0) || !std::isfinite(scale)) continue;
    const qelReal bound = side > 0 ? u : l;
    const char* const sideName = side > 0 ? "upper" : "lower";
    Reading r;
    const Reading* kept = keptReading(p, i, side, bound, onlyRise);
    if (kept != nullptr) {
      r = *kept;
      DEBUG_MESSAGE("Variable " << i << ", on its " << sideName
                                << " bound: read where the point stood "
                                   "within the reading's smaller step, "
                                   "the bound "
                                << (r.outcome == Outcome::Held
                                        ? "holds"
                                        : "does not hold")
                                << " it");
    } else {
      r.variable = i;
      r.side = side;
      r.bound = bound;
      r.at = x;
      r.units = *p.units;
      r.smallerStep = secondStep * scale;
      r.onlyRise = onlyRise;
      if (!read(p, i, side, scale, rounding, weak || beside, &r, err)) {
        return reportError(err);
      }
      r.found.variable = i;
      r.found.side = side;
      if (r.outcome == Outcome::Held) {
        DEBUG_MESSAGE("Variable " << i << ", on its " << sideName
                                  << " bound: with the others held the "
                                     "log-likelihood falls by "
                                  << r.found.rise << " at " << r.found.step
                                  << " into the box, where the curvature "
                                     "at the point gives "
                                  << r.found.modelled
                                  << ", and it falls there with the others "
                                     "re-estimated: the bound holds it");
      } else if (r.outcome == Outcome::Risen) {
        DEBUG_MESSAGE("Variable " << i << ", on its " << sideName
                                  << " bound: with the others re-estimated "
                                     "the log-likelihood is "
                                  << r.rise.rise << " higher at "
                                  << r.rise.at
                                  << " in the box: the point is no maximum "
                                     "along it");
      }
    }
    if (r.outcome == Outcome::Risen) rises.push_back(r.rise);
    if (!onlyRise && r.outcome == Outcome::Held) held->push_back(r.found);
    if (!onlyRise && r.outcome == Outcome::Flat) {
      flatThere.push_back(i);
      flatKept = flatKept && kept != nullptr;
    }
    made.push_back(std::move(r));
  }
  readings = std::move(made);
  flatReadingsKept = flatKept;
  std::sort(held->begin(), held->end(), [](const Held& a, const Held& b) {
    return a.variable < b.variable;
  });
  std::sort(flatThere.begin(), flatThere.end());
  std::sort(rises.begin(), rises.end(),
            [](const qelProbeAlongVariable::Rise& a,
               const qelProbeAlongVariable::Rise& b) {
              return a.variable < b.variable;
            });
  return true;
}
