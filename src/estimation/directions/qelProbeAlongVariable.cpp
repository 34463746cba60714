// One evaluation of the minimised function with one variable moved across
// its box, which tells a variable that the log-likelihood does not see
// from one along which it rose to where the optimiser stopped.

#include "qelProbeAlongVariable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelEqualityMoves.h"
#include "qelUnattainedMaximum.h"
#include "qelVanishingCurvature.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"

using qelVarCovarErrors::reportError;

qelReal qelProbeAlongVariable::across(qelReal x, qelReal lower, qelReal upper) {
  if (!(lower <= upper) || !std::isfinite(x)) return x;
  qelReal to = x;
  for (const qelReal candidate : {0.0, lower, upper}) {
    const bool within = lower <= candidate && candidate <= upper;
    if (within && std::isfinite(candidate) &&
        std::fabs(candidate - x) > std::fabs(to - x)) {
      to = candidate;
    }
  }
  return to;
}

qelReal qelProbeAlongVariable::toward(qelReal x, qelReal lower, qelReal upper) {
  if (!(lower <= upper)) return x;
  return std::min(std::max(0.0, lower), upper);
}

bool qelProbeAlongVariable::changeAt(trFunction& f, const trVector& x,
                                     unsigned long i, qelReal to, qelReal fx,
                                     qelReal* change, qelError*& err) {
  if (i >= x.size() || !std::isfinite(fx) || to == x[i]) return false;
  trVector moved = x;
  moved[i] = to;
  qelBoolean success = qelTRUE;
  const qelReal value = f.getFunction(&moved, &success, err);
  if (err != NULL || !success || !std::isfinite(value)) return false;
  *change = value - fx;
  return true;
}

qelProbeAlongVariable::Finding qelProbeAlongVariable::probe(
    trFunction& f, const trVector& x, unsigned long i, qelReal to, qelReal fx,
    qelError*& err) {
  qelReal change = 0.0;
  if (!changeAt(f, x, i, to, fx, &change, err)) return Finding::Unknown;
  if (std::fabs(change) <= rounding * std::max(1.0, std::fabs(fx))) {
    return Finding::Unchanged;
  }
  return (change > 0.0 && std::fabs(to) < std::fabs(x[i])) ? Finding::Risen
                                                           : Finding::Changed;
}

qelReal qelProbeAlongVariable::farther(qelReal x, qelReal lower,
                                       qelReal upper) {
  if (!(lower <= upper) || !std::isfinite(x)) return x;
  return std::min(std::max(2.0 * x, lower), upper);
}

bool qelProbeAlongVariable::isLowerAt(trFunction& f, const trVector& x,
                                      unsigned long i, qelReal to, qelReal fx,
                                      qelError*& err) {
  qelReal change = 0.0;
  return changeAt(f, x, i, to, fx, &change, err) &&
         change < -rounding * std::max(1.0, std::fabs(fx));
}

// The rounding that the curvature or the scores of a variable are made of
// says nothing of why; one evaluation with the variable moved across its
// box does (qelProbeAlongVariable), for the variables that need it:
// - those whose finite-difference curvature may be the rounding of their
//   gradient (`undecided`), moved across their reach: unchanged, they have
//   no curvature and are not identified;
// - those without curvature or gradient whose scores are unknown, all 0,
//   or far below the rounding of the terms they are made of, and do not
//   cancel (their sum at least their spread), moved back toward 0: lower
//   there, the log-likelihood rose along them to where the optimiser
//   stopped, and they go from `constant` to `risen`.
// Every list stays in increasing order.
bool qelProbeAlongVariable::probeRoundingVariables(
    trFunction& objective, const trVector& x, const trVector& lower,
    const trVector& upper, qelReal value, const trVector& gradient,
    const trVector& bhhhDiagonal, const std::vector<unsigned long>& undecided,
    std::vector<unsigned long>* flat, std::vector<unsigned long>* constant,
    std::vector<unsigned long>* risen, qelError*& err) {
  const auto nameOf = [](Finding found) -> const char* {
    switch (found) {
      case Finding::Unchanged:
        return "unchanged";
      case Finding::Risen:
        return "risen";
      case Finding::Changed:
        return "changed";
      case Finding::Unknown:
        break;
    }
    return "unknown";
  };
  const auto probed = [&](unsigned long i, qelReal to) {
    const Finding found = probe(objective, x, i, to, value, err);
    DEBUG_MESSAGE("The function with variable " << i
                                                << " moved across its "
                                                   "box: "
                                                << nameOf(found));
    return found;
  };
  const auto insert = [](std::vector<unsigned long>* v, unsigned long i) {
    v->insert(std::lower_bound(v->begin(), v->end(), i), i);
  };
  for (unsigned long i : undecided) {
    const Finding found = probed(i, across(x[i], lower[i], upper[i]));
    if (err != NULL) return reportError(err);
    if (found == Finding::Unchanged) {
      insert(flat, i);
      insert(constant, i);
    } else if (found == Finding::Risen) {
      insert(flat, i);
      insert(risen, i);
    }
  }
  std::vector<unsigned long> keep;
  for (unsigned long i : *constant) {
    // Scores of the size of the rounding of the terms they are made of
    // (a first-order change over the reach of a few roundings of 1) are
    // those of a variable that the log-likelihood does not see; those far
    // below it, or all 0, may be what is left of probabilities that round
    // to 0 and 1.
    const qelReal b = (i < bhhhDiagonal.size()) ? bhhhDiagonal[i] : -1.0;
    const qelReal r = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
    const bool scoresRound = b > 0.0 && !(std::sqrt(b) * r < qelEPSILON);
    const bool cancel = b > 0.0 && std::fabs(gradient[i]) < std::sqrt(b);
    if (!scoresRound && !cancel &&
        !std::binary_search(undecided.begin(), undecided.end(), i) &&
        probed(i, toward(x[i], lower[i], upper[i])) == Finding::Risen) {
      insert(risen, i);
      continue;
    }
    if (err != NULL) return reportError(err);
    keep.push_back(i);
  }
  *constant = keep;
  return true;
}

// The candidates of `rising` along which the point is no maximum, each
// decided by one evaluation (qelProbeAlongVariable): one without curvature
// whose log-likelihood is lower at the point of its box nearest 0 rose
// along it, linearly, to the point; one whose scores push one way and
// spread far less than its curvature says, whose log-likelihood is higher
// twice as far from 0, keeps rising beyond it. Both are into `beyond`, in
// increasing order.
bool qelProbeAlongVariable::probeBeyondThePoint(
    trFunction& objective, const trVector& x, const trVector& lower,
    const trVector& upper, qelReal value, const qelUnattainedMaximum& rising,
    std::vector<unsigned long>* beyond, qelError*& err) {
  for (unsigned long i : rising.flatAway()) {
    const Finding found =
        probe(objective, x, i, toward(x[i], lower[i], upper[i]), value, err);
    if (err != NULL) return reportError(err);
    if (found == Finding::Risen) beyond->push_back(i);
  }
  for (unsigned long i : rising.steepAway()) {
    const bool higher = isLowerAt(
        objective, x, i, farther(x[i], lower[i], upper[i]), value, err);
    if (err != NULL) return reportError(err);
    if (higher) beyond->push_back(i);
  }
  std::sort(beyond->begin(), beyond->end());
  for (unsigned long i : *beyond) {
    DEBUG_MESSAGE("The log-likelihood keeps rising along variable "
                  << i << " beyond the point");
  }
  return true;
}

std::vector<qelReal> qelProbeAlongVariable::valuesAcross(qelReal x,
                                                       qelReal lower,
                                                       qelReal upper) {
  std::vector<qelReal> values;
  if (!std::isfinite(x) || !(lower <= upper)) return values;
  const auto keep = [&](qelReal v) {
    if (lower < v && v < upper && v != x) values.push_back(v);
  };
  keep(0.0);
  qelReal size = x;
  for (int k = 1; k <= 6 && size != 0.0; ++k) {
    size /= 10.0;
    keep(size);
  }
  return values;
}

std::vector<std::pair<unsigned long, qelReal> >
qelProbeAlongVariable::Rise::moves() const {
  std::vector<std::pair<unsigned long, qelReal> > moved = {{variable, at}};
  if (hasPartner()) moved.emplace_back(partner, partnerAt);
  if (hasGiver()) moved.emplace_back(giver, giverAt);
  moved.insert(moved.end(), tied.begin(), tied.end());
  for (unsigned long k = 0; k < others.size() && k < othersAt.size(); ++k) {
    moved.emplace_back(others[k], othersAt[k]);
  }
  moved.insert(moved.end(), reestimatedProbabilities.begin(),
               reestimatedProbabilities.end());
  return moved;
}

bool qelProbeAlongVariable::risesOverReach(trFunction& f, const trVector& x,
                                           unsigned long i, qelReal lower,
                                           qelReal upper, qelReal fx, int away,
                                           qelReal* rise, qelReal* at,
                                           qelError*& err) {
  *rise = 0.0;
  *at = (i < x.size()) ? x[i] : 0.0;
  if (i >= x.size() || !std::isfinite(fx) || !(lower <= upper)) return true;
  const qelCurvatureAlongDirection::Value value =
      [&f](trVector& p, qelReal* v, qelError*& e) {
        qelBoolean success = qelTRUE;
        *v = f.getFunction(&p, &success, e);
        return e == NULL && success && std::isfinite(*v);
      };
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(fx);
  const trVector box[2] = {trVector(x.size(), -qelMaxReal),
                           trVector(x.size(), qelMaxReal)};
  // f with the variable at `to`: how much higher the log-likelihood is
  // there (negative: lower; not a number where f cannot be had there), and
  // whether that rise is beyond the rounding of the values there too.
  // False on an error.
  const auto read = [&](qelReal to, qelReal* higher, bool* risen) {
    *risen = false;
    *higher = std::numeric_limits<qelReal>::quiet_NaN();
    trVector moved = x;
    moved[i] = to;
    qelReal there = 0.0;
    if (!value(moved, &there, err)) return err == NULL;
    *higher = fx - there;
    if (!(*higher > beyond)) return true;
    const qelReal spread = qelCurvatureAlongDirection::roundingAt(
        value, moved, there, box[0], box[1], err);
    if (err != NULL) return false;
    *risen = spread >= 0.0 &&
             *higher > qelCurvatureAlongDirection::roundingTimes * spread;
    return true;
  };
  const auto found = [&](qelReal higher, qelReal to) {
    *rise = higher;
    *at = to;
  };
  const std::vector<qelReal> across = valuesAcross(x[i], lower, upper);
  qelReal higher = 0.0;
  bool risen = false;
  // At 0 first: a variable that the values do not see there (a nest of
  // one alternative, an empty class's mass point) is not seen between
  // either; one that they see is read from the point toward 0, and the
  // highest rise kept. The values may fall on the way and rise nearer 0:
  // a class saturated at 0.5 is lower at 5e-4, where it is partly so,
  // than where it is wholly, and higher at 5e-6, where it is not.
  if (!across.empty() && across.front() == 0.0) {
    if (!read(0.0, &higher, &risen)) return false;
    if (risen) found(higher, 0.0);
    if (!(std::fabs(higher) <= beyond)) {
      for (unsigned long k = 1; k < across.size(); ++k) {
        if (!read(across[k], &higher, &risen)) return false;
        if (risen && higher > *rise) found(higher, across[k]);
      }
    }
  }
  // The bounds of one that is not known to keep rising (one that is
  // rises toward its bound, and the walk toward 0 reads the other side).
  for (const qelReal bound : {lower, upper}) {
    if (away != 0 || !std::isfinite(bound) || bound == x[i]) continue;
    if (!read(bound, &higher, &risen)) return false;
    if (risen && higher > *rise) found(higher, bound);
  }
  return true;
}

bool qelProbeAlongVariable::probeReaches(
    trFunction& objective, const trVector& x, const trVector& lower,
    const trVector& upper, qelReal value,
    const std::vector<unsigned long>& candidates,
    const std::vector<unsigned long>& rising, std::vector<Rise>* risen,
    qelError*& err) {
  for (const unsigned long i : candidates) {
    // The side toward which a variable that keeps rising rises: away from
    // 0.
    int away = 0;
    if (std::binary_search(rising.begin(), rising.end(), i)) {
      away = (x[i] > 0.0) ? 1 : (x[i] < 0.0 ? -1 : 0);
    }
    qelReal rise = 0.0;
    qelReal at = 0.0;
    if (!risesOverReach(objective, x, i, lower[i], upper[i], value, away,
                        &rise, &at, err)) {
      return reportError(err);
    }
    if (rise > 0.0) {
      DEBUG_MESSAGE("Variable " << i << " at " << at
                                << ", the others held: the log-likelihood is "
                                << rise << " higher than at the point");
      Rise found;
      found.variable = i;
      found.rise = rise;
      found.at = at;
      risen->push_back(found);
    }
  }
  return true;
}

bool qelProbeAlongVariable::Placement::place(trVector* p, unsigned long j,
                                             qelReal v, qelError*& err) const {
  if (moves == nullptr || along.empty() || lower == nullptr ||
      upper == nullptr) {
    (*p)[j] = v;
    return true;
  }
  trVector moved;
  if (!moves->moveAlong(*p, along, v - (*p)[j], j, fixed, *lower, *upper,
                        &moved, err)) {
    return false;
  }
  *p = std::move(moved);
  return true;
}

bool qelProbeAlongVariable::highestAcrossBox(
    const qelCurvatureAlongDirection::Value& f, const trVector& start,
    unsigned long j, qelReal low, qelReal high, qelReal base, qelReal beyond,
    AcrossBox* best, qelError*& err, const Placement* placement) {
  best->rises.assign(partnerGrid, std::numeric_limits<qelReal>::quiet_NaN());
  for (int g = 0; g < partnerGrid; ++g) {
    trVector moved = start;
    if (placement == nullptr) {
      moved[j] = acrossBox(low, high, g);
    } else if (!placement->place(&moved, j, acrossBox(low, high, g), err)) {
      if (err != NULL) return false;
      continue;
    }
    qelReal there = 0.0;
    trVector at = moved;
    if (!f(at, &there, err)) {
      if (err != NULL) return false;
      continue;
    }
    const qelReal higher = base - there;
    best->rises[g] = higher;
    if (higher > beyond && higher > best->rise) {
      best->rise = higher;
      best->at = moved[j];
      best->point = std::move(moved);
    }
  }
  return true;
}

bool qelProbeAlongVariable::riseStands(
    const qelCurvatureAlongDirection::Value& f, const trVector& point,
    qelReal base, qelReal rise, const trVector& lower, const trVector& upper,
    bool* stands, qelError*& err) {
  *stands = false;
  const qelReal spread = qelCurvatureAlongDirection::roundingAt(
      f, point, base - rise, lower, upper, err);
  if (err != NULL) return false;
  *stands = spread >= 0.0 &&
            rise > qelCurvatureAlongDirection::roundingTimes * spread;
  return true;
}

bool qelProbeAlongVariable::probeReachesWithPartners(
    trFunction& objective, const trVector& x, const trVector& lower,
    const trVector& upper, qelReal value,
    const std::vector<unsigned long>& candidates,
    const std::vector<unsigned long>& partners, const std::vector<int>& sides,
    std::vector<Rise>* risen, qelError*& err, const qelEqualityMoves* moves,
    const std::vector<unsigned long>& still) {
  const unsigned long n = x.size();
  const auto finiteBox = [&](unsigned long i) {
    return i < n && std::isfinite(lower[i]) && std::isfinite(upper[i]) &&
           lower[i] > -qelMaxReal && upper[i] < qelMaxReal &&
           upper[i] > lower[i];
  };
  if (!std::isfinite(value)) return true;
  const qelCurvatureAlongDirection::Value f =
      [&objective](trVector& p, qelReal* v, qelError*& e) {
        qelBoolean success = qelTRUE;
        *v = objective.getFunction(&p, &success, e);
        return e == NULL && success && std::isfinite(*v);
      };
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(value);
  const trVector box[2] = {trVector(n, -qelMaxReal), trVector(n, qelMaxReal)};
  for (const unsigned long j : candidates) {
    if (!finiteBox(j)) continue;
    Rise best;
    trVector bestPoint;
    Placement placement;
    AcrossBox bestGrid;
    AcrossBox longerGrid;
    Refined grids;
    for (unsigned long k = 0; k < partners.size() && k < sides.size(); ++k) {
      const unsigned long i = partners[k];
      if (i == j || !finiteBox(i) || sides[k] == 0) continue;
      const qelReal bound = sides[k] > 0 ? upper[i] : lower[i];
      const qelReal inward = -static_cast<qelReal>(sides[k]);
      // A candidate that an equality ties to others moves within the
      // equalities, the partner and `still` held, across what that move
      // reaches of its box.
      Placement placed;
      qelReal low = lower[j];
      qelReal high = upper[j];
      if (moves != nullptr && moves->ties(j)) {
        placed.moves = moves;
        placed.lower = &lower;
        placed.upper = &upper;
        placed.fixed = still;
        placed.fixed.push_back(i);
        std::sort(placed.fixed.begin(), placed.fixed.end());
        placed.along = moves->along(j, placed.fixed);
        if (placed.along.empty()) continue;
        qelReal from = 0.0;
        qelReal to = 0.0;
        qelEqualityMoves::reach(x, placed.along, lower, upper, &from, &to);
        low = std::max(low, x[j] + from);
        high = std::min(high, x[j] + to);
        if (!(high > low)) continue;
      }
      qelReal step = upper[i] - lower[i];
      AcrossBox longer;
      // From the longest step down, to the first that shows a rise.
      for (int s = 1; s <= partnerSteps && !best.hasPartner(); ++s) {
        step /= 10.0;
        trVector moved = x;
        moved[i] = bound + inward * step;
        AcrossBox found;
        if (!highestAcrossBox(f, moved, j, low, high, value, beyond, &found,
                              err, placed.moves != nullptr ? &placed : nullptr)) {
          return false;
        }
        if (found.rise > best.rise) placement = placed;
        if (best.takeHigher(j, found.rise, found.at, i, moved[i])) {
          bestPoint = found.point;
          bestGrid = found;
          longerGrid = s > 1 ? longer : AcrossBox();
          grids.low = low;
          grids.high = high;
          grids.bound = bound;
          grids.inward = inward;
          grids.step = step;
        }
        longer = std::move(found);
      }
    }
    if (!best.hasPartner()) continue;
    grids.at = &bestGrid;
    grids.longer = longerGrid.rises.empty() ? nullptr : &longerGrid;
    if (!refineRise(f, grids, value, beyond, &best, &bestPoint, err,
                    placement.moves != nullptr ? &placement : nullptr)) {
      return false;
    }
    // Those that the equalities moved with the candidate, where the rise
    // was read.
    for (unsigned long k = 0; k < placement.along.size(); ++k) {
      if (k != j && placement.along[k] != 0.0 && k < bestPoint.size()) {
        best.others.push_back(k);
        best.othersAt.push_back(bestPoint[k]);
      }
    }
    // Beyond the rounding of the values where the rise was read.
    bool stands = false;
    if (!riseStands(f, bestPoint, value, best.rise, box[0], box[1], &stands,
                    err)) {
      return false;
    }
    if (!stands) continue;
    DEBUG_MESSAGE("Variable " << j << " at " << best.at << ", with variable "
                              << best.partner << " moved from its bound to "
                              << best.partnerAt
                              << ", the others held: the log-likelihood is "
                              << best.rise << " higher than at the point");
    risen->push_back(best);
  }
  return true;
}

bool qelProbeAlongVariable::refineRise(
    const qelCurvatureAlongDirection::Value& f, const Refined& grids,
    qelReal base, qelReal beyond, Rise* best, trVector* point, qelError*& err,
    const Placement* placement) {
  const unsigned long j = best->variable;
  const unsigned long i = best->partner;
  if (j >= point->size() || i >= point->size() || grids.at == nullptr ||
      grids.at->rises.size() != static_cast<std::size_t>(partnerGrid)) {
    return true;
  }
  const std::vector<qelReal>& r = grids.at->rises;
  int g = 0;
  for (int k = 1; k < partnerGrid; ++k) {
    if (r[k] > r[g]) g = k;
  }
  // The candidate's parabola through the highest point and its neighbours.
  qelReal jAt = best->at;
  if (g > 0 && g + 1 < partnerGrid && std::isfinite(r[g - 1]) &&
      std::isfinite(r[g + 1])) {
    const qelReal curvature = r[g - 1] - 2.0 * r[g] + r[g + 1];
    if (curvature < 0.0) {
      const qelReal spacing =
          (grids.high - grids.low) / static_cast<qelReal>(partnerGrid - 1);
      jAt = acrossBox(grids.low, grids.high, g) +
            0.5 * spacing * (r[g - 1] - r[g + 1]) / curvature;
    }
  }
  // The partner's through its bound, the step and the longer one, of the
  // distance t from the bound: rise = a t + b t^2.
  qelReal iAt = best->partnerAt;
  if (grids.longer != nullptr && grids.longer->rises.size() == r.size() &&
      std::isfinite(grids.longer->rises[g]) && grids.step > 0.0) {
    const qelReal t1 = grids.step;
    const qelReal t0 = 10.0 * grids.step;
    const qelReal b = (grids.longer->rises[g] / t0 - r[g] / t1) / (t0 - t1);
    const qelReal a = r[g] / t1 - b * t1;
    if (b < 0.0) {
      const qelReal t = -a / (2.0 * b);
      if (t > 0.0 && t < t0) iAt = grids.bound + grids.inward * t;
    }
  }
  if (jAt == best->at && iAt == best->partnerAt) return true;
  trVector moved = *point;
  moved[i] = iAt;
  if (placement == nullptr) {
    moved[j] = jAt;
  } else if (!placement->place(&moved, j, jAt, err)) {
    return err == NULL;
  }
  qelReal there = 0.0;
  trVector at = moved;
  if (!f(at, &there, err)) return err == NULL;
  const qelReal higher = base - there;
  if (higher > beyond && best->takeHigher(j, higher, jAt, i, iAt)) {
    *point = std::move(moved);
  }
  return true;
}
