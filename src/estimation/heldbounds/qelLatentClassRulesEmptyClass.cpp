// An empty latent class (qelLatentClassRules.h): the probabilities that
// the optimiser leaves a hair above 0, held there, and the reading of a
// class opened from 0 (or emptied into another first) across the box of
// its own coefficients by the mixture's gradient function. The active set
// (qelActiveSetFinder, its classes' readings in
// qelActiveSetFinderClasses.cpp) calls emptyClasses and
// riseIntoEmptyClass; the twins' and the small classes' rules read the
// class they empty through riseFromEmptied.
//
// At a probability of 0 the log-likelihood does not see the class's mass
// point; a hair above 0 it does, with a curvature of the size of the
// probability beside a coupling with the probability that does not
// vanish (the slope of the probability changes with the mass point). The
// free model's matrix then curves upward along the two, and the
// probability's push toward 0, in its standard error with the others
// held, can be any size: at the point on 0 the model is the one without
// the class. A probability that stops within a thousandth of its
// standard error of 0 is held there unless the gradient pulls it into the
// interior; where the class's mass point curves upward alone (a class
// sitting at the bottom of its slope: a saddle), nothing is held.
//
// The class opens within the equalities (openingOf): its probability comes
// from the largest other class where their sum is all that the equalities
// keep, and where they tie the probabilities further (W3 - 2 W1 = 0), the
// move is their null space's, every probability tied moving with it, so
// that the point read, and the point that the words name, meet them.

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelEqualityMoves.h"
#include "qelGradientFunctionReading.h"

std::vector<unsigned long> qelLatentClassRules::emptyClasses(
    const trVector& x, const trVector& lower, const qelVariables& units,
    const std::vector<unsigned long>& flat, const qelMyMatrix& hessian,
    const std::vector<unsigned long>& held) const {
  std::vector<unsigned long> empty;
  for (unsigned long i = 0; i < x.size() && i < units.size(); ++i) {
    if (!classes.isProbability(i) || lower[i] != 0.0) continue;
    if (std::binary_search(held.begin(), held.end(), i)) continue;
    const qelReal gap = x[i] - lower[i];
    if (!(gap >= 0.0) || !(gap <= precision * units[i])) continue;
    const std::vector<unsigned long> points = classes.ownOf(i);
    if (points.empty()) continue;
    bool upward = false;
    for (unsigned long j : points) {
      const bool withoutCurvature =
          std::binary_search(flat.begin(), flat.end(), j);
      if (!withoutCurvature && hessian.rowPtr[j][j] < 0.0) {
        upward = true;
      }
    }
    if (upward) continue;
    DEBUG_MESSAGE("Variable " << i << ", a latent class's probability, lies "
                              << gap
                              << " above 0: held there unless the "
                                 "gradient pulls it into the interior");
    empty.push_back(i);
  }
  return empty;
}

bool qelLatentClassRules::riseIntoEmptyClass(
    const trVector& x, const trVector& lower, const trVector& upper,
    qelReal value, qelReal beyond, unsigned long b,
    qelProbeAlongVariable::Rise* rise, qelError*& err,
    const qelActiveSet* active, qelReal promised) const {
  const unsigned long n = x.size();
  if (b >= n || !(upper[b] > lower[b])) return true;
  // The largest other class gives the probability.
  const unsigned long a = largestBeside(b, x);
  if (a >= n) return true;
  qelReal fx = 0.0;
  if (!valueAt(x, value, &fx, err)) return err == NULL;
  // From the others' best, the class held as it is.
  trVector from = x;
  qelReal base = fx;
  bool atBest = false;
  if (active != nullptr &&
      !othersAtTheirBest(*active, keptFor({b}), promised, beyond, &from,
                         &base, &atBest, err)) {
    return false;
  }
  qelGradientFunctionReading::Found found;
  if (!readOpened(from, lower, upper, base, beyond, openingOf(b, a, active),
                  &found, err)) {
    return false;
  }
  qelProbeAlongVariable::Rise best;
  if (!takeReading(active, fx, x, lower, upper, base, found, atBest,
                   from != x, false, beyond, promised, &best, err)) {
    return false;
  }
  if (!(best.rise > 0.0)) return true;
  DEBUG_MESSAGE("The empty latent class of probability "
                << b << " is no maximum: with its probability at "
                << best.partnerAt
                << ", variable " << a << " at " << best.giverAt
                << " and its mass point " << best.variable << " at "
                << best.at << ", the log-likelihood is " << best.rise
                << " higher");
  *rise = best;
  return true;
}

qelGradientFunctionReading::Opening qelLatentClassRules::openingOf(
    unsigned long b, unsigned long a, const qelActiveSet* active) const {
  qelGradientFunctionReading::Opening opening;
  opening.opened = b;
  opening.giver = a;
  const qelEqualityMoves* moves =
      active != nullptr ? active->equalityMoves : nullptr;
  const unsigned long n = active != nullptr ? active->point.size() : 0;
  if (moves == nullptr || moves->empty() || b >= n || a >= n) return opening;
  trVector pair(n, 0.0);
  pair[b] = 1.0;
  pair[a] = -1.0;
  if (moves->keeps(pair)) return opening;
  // The equalities tie the probabilities beyond their sum: b's move on
  // their null space, the other probabilities of its distributions moving
  // with it and everything else still.
  std::vector<unsigned long> free = classes.probabilitiesBeside(b);
  std::vector<unsigned long> fixed;
  for (unsigned long j = 0; j < n; ++j) {
    if (j == b) continue;
    if (!std::binary_search(free.begin(), free.end(), j) ||
        std::binary_search(active->held.begin(), active->held.end(), j)) {
      fixed.push_back(j);
    }
  }
  const trVector d = moves->along(b, fixed);
  opening.giver = qelBadId;
  if (d.size() != n) return opening;
  for (unsigned long j : free) {
    if (j == b || d[j] == 0.0) continue;
    opening.moves.emplace_back(j, d[j]);
    // The giver, whose terms the reading's ratios start from, is the one
    // that gives the most.
    if (d[j] < 0.0 && (opening.giver == qelBadId || d[j] < d[opening.giver])) {
      opening.giver = j;
    }
  }
  DEBUG_MESSAGE("The latent class of probability "
                << b << " opens within the equalities from " << opening.giver
                << ", " << opening.moves.size()
                << " probabilities moving with it");
  return opening;
}

bool qelLatentClassRules::readOpened(
    const trVector& start, const trVector& lower, const trVector& upper,
    qelReal base, qelReal beyond,
    const qelGradientFunctionReading::Opening& opening,
    qelGradientFunctionReading::Found* found, qelError*& err) const {
  *found = qelGradientFunctionReading::Found();
  const unsigned long b = opening.opened;
  const unsigned long a = opening.giver;
  if (a == qelBadId) return true;
  if (recall(b, a, start, base, beyond, found)) return true;
  const qelLatentClasses::Class* opened = classOf(b);
  const qelLatentClasses::Class* giver = classOf(a);
  if (opened == nullptr || giver == nullptr || !classes.readsItems()) {
    return true;
  }
  // The mixture's terms at the start, and the givers' ratio of them: where
  // a giver holds the whole mixture, 1 / its probability, which takes
  // no pass.
  qelKeptItemTerms::Terms mixture;
  if (!itemsAt(start, nullptr, &mixture, err)) return err == NULL;
  qelGradientFunctionReading::Items at;
  at.mixture = mixture.get();
  at.weights = kept.weights();
  // The givers' passes serve their ratios alone: they displace no pass
  // kept where the two do not fit.
  std::vector<qelKeptItemTerms::Terms> passes;
  std::vector<qelGradientFunctionReading::Giver> givers;
  for (const auto& m : opening.changes()) {
    const qelLatentClasses::Class* c = classOf(m.first);
    if (c == nullptr || m.first >= start.size()) return true;
    qelGradientFunctionReading::Giver g;
    g.change = m.second;
    g.probability = start[m.first];
    if (!holdsWholeMixture(start, *c)) {
      qelKeptItemTerms::Terms terms;
      if (!itemsAt(start, c, &terms, err, kept.fits(2))) return err == NULL;
      g.terms = terms.get();
      passes.push_back(terms);
    }
    givers.push_back(g);
  }
  qelGradientFunctionReading::prepareGivers(givers, &at);
  const qelLatentClasses& all = classes;
  const qelGradientFunctionReading::ClassTerms pass =
      [&all, opened](const trVector& x, std::vector<qelReal>* t,
                     qelError*& e) {
        return all.itemTerms(x, opened, t, nullptr, e);
      };
  qelGradientFunctionReading reading(keptValues(), pass, lower, upper,
                                     base, beyond);
  reading.readMovesFromTerms(lagrangian.constraintTerms);
  // A few items leave room for two more passes beside the one the
  // reading's passes write; many take a pass more.
  reading.setRoomForPasses(kept.fits(2));
  // The caller confirms the rise where it keeps it (takeReading).
  if (!reading.read(start, at, opening, classes.ownOf(b), found, err)) {
    return false;
  }
  remember(b, a, start, base, *found);
  DEBUG_MESSAGE("The latent class of probability "
                << b << " (" << a << " giving): its gradient function is at "
                << "most " << found->highest.d << " across its box (rounding "
                << found->highest.rounding << ", curvature "
                << found->highest.s << ")");
  return true;
}

bool qelLatentClassRules::holdsWholeMixture(
    const trVector& x, const qelLatentClasses::Class& giver) const {
  if (giver.distribution >= classes.all().size() ||
      giver.probability >= x.size() || !(x[giver.probability] > 0.0)) {
    return false;
  }
  for (const qelLatentClasses::Class& c : classes.all()[giver.distribution]) {
    if (c.probability >= x.size()) return false;
    if (c.probability != giver.probability && x[c.probability] != 0.0) {
      return false;
    }
  }
  return true;
}

bool qelLatentClassRules::recall(unsigned long b, unsigned long a,
                                 const trVector& start, qelReal base,
                                 qelReal beyond,
                                 qelGradientFunctionReading::Found* found) const {
  // A reading stands at a point that a step moved by less than the
  // values' rounding: the same class, the same giver, a base within the
  // rounding and each variable within a millionth of its size.
  for (const Reading& r : readings) {
    if (r.opened != b || r.giver != a || r.start.size() != start.size() ||
        !(std::fabs(r.base - base) <= beyond)) {
      continue;
    }
    bool near = true;
    for (std::size_t i = 0; i < start.size() && near; ++i) {
      near = std::fabs(start[i] - r.start[i]) <=
             1e-6 * std::max(1.0, std::fabs(start[i]));
    }
    if (!near) continue;
    DEBUG_MESSAGE("The latent class of probability "
                  << b << " (" << a << " giving): read at a point within "
                  << "the values' rounding of this one, not read again");
    *found = r.found;
    if (found->stands) found->rise.rise += base - r.base;
    return true;
  }
  return false;
}

void qelLatentClassRules::remember(
    unsigned long b, unsigned long a, const trVector& start, qelReal base,
    const qelGradientFunctionReading::Found& found) const {
  Reading r;
  r.opened = b;
  r.giver = a;
  r.start = start;
  r.base = base;
  r.found = found;
  for (Reading& old : readings) {
    if (old.opened == b && old.giver == a) {
      old = r;
      return;
    }
  }
  readings.push_back(r);
}

bool qelLatentClassRules::riseFromEmptied(
    const qelActiveSet& active, const std::vector<unsigned long>& emptied,
    unsigned long read, unsigned long giver, qelReal beyond,
    qelProbeAlongVariable::Rise* rise, qelError*& err,
    qelReal promised) const {
  const trVector& x = active.point;
  const trVector& lower = active.lower;
  const trVector& upper = active.upper;
  qelReal fx = 0.0;
  if (!valueAt(x, active.value, &fx, err)) return err == NULL;
  // From the others' best, the emptied classes held as they are: the rise
  // read from there is the classes', not the steps'.
  trVector from = x;
  qelReal best = fx;
  bool atBest = false;
  if (!othersAtTheirBest(active, keptFor(emptied), promised, beyond, &from,
                         &best, &atBest, err)) {
    return false;
  }
  std::vector<unsigned long> group = emptied;
  group.push_back(giver);
  // Emptied into the giver as it is, or, where that costs beyond the
  // rounding (classes a little apart), with the giver's coefficients
  // at their mean, which costs nothing of first order.
  trVector merged = mergedInto(from, lower, group, giver, false);
  if (!(merged[giver] <= upper[giver])) return true;
  // Each the start of the reading: its value is the mixture's pass over
  // the items there, which the reading keeps.
  qelReal there = 0.0;
  if (!evaluateWithItems(merged, &there, err)) return err == NULL;
  bool mean = false;
  if (there - best > beyond) {
    const trVector centred = mergedInto(from, lower, group, giver, true);
    qelReal thereCentred = 0.0;
    if (!evaluateWithItems(centred, &thereCentred, err)) {
      if (err != NULL) return false;
    } else if (thereCentred < there) {
      merged = centred;
      there = thereCentred;
      mean = true;
    }
  }
  // A rise is one above the others' best and above it with the class
  // emptied: the gradient function's, not the emptying's.
  const qelReal base = std::min(best, there);
  qelGradientFunctionReading::Found found;
  if (!readOpened(merged, lower, upper, base, beyond,
                  openingOf(read, giver, &active), &found, err)) {
    return false;
  }
  DEBUG_MESSAGE("The latent class of probability "
                << read << " emptied into " << giver
                << " (the function changing by " << there - fx << "): "
                << (found.stands ? "the highest rise across its box is "
                                 : "no rise across its box beyond the "
                                   "rounding ")
                << (found.stands ? found.rise.rise : 0.0));
  // Where the others were re-estimated or the giver's coefficients moved to
  // the merged classes' mean, the others are not as they were, unless the
  // point itself rises with them held: from the point emptied as the
  // reading emptied it (where the reading started from the point itself,
  // the start it had).
  const bool reestimated = mean || from != x;
  // Where the reading emptied other twins with the read class, the point
  // that the words name keeps theirs: the read class's probability alone
  // moves to the giver, so that the point meets the constraints and
  // names every variable it moves.
  const bool othersEmptied = emptied.size() > 1;
  if (reestimated || othersEmptied) {
    merged = mergedInto(x, lower, {read, giver}, giver, false);
  }
  return takeReading(&active, fx, merged, lower, upper, base, found, atBest,
                     reestimated, othersEmptied, beyond, promised, rise, err);
}

trVector qelLatentClassRules::mergedInto(
    const trVector& x, const trVector& lower,
    const std::vector<unsigned long>& group, unsigned long giver,
    bool mean) const {
  // The giver takes the others' probabilities, and its own coefficients
  // their mean weighted by the probabilities, where the classes' own
  // coefficients match: twins a little apart merge at no cost of first
  // order.
  trVector merged = x;
  const qelLatentClasses::Class* g = classOf(giver);
  std::vector<std::pair<qelReal, trVector> > sums;
  qelReal total = giver < x.size() ? x[giver] - lower[giver] : 0.0;
  trVector weighted;
  if (g != nullptr) {
    for (unsigned long i : g->own) weighted.push_back(total * x[i]);
  }
  bool matched = g != nullptr;
  for (unsigned long e : group) {
    if (e == giver || e >= x.size()) continue;
    const qelReal moved = x[e] - lower[e];
    merged[e] = lower[e];
    merged[giver] += moved;
    const qelLatentClasses::Class* c = classOf(e);
    if (c == nullptr || g == nullptr || c->own.size() != g->own.size()) {
      matched = false;
      continue;
    }
    for (std::size_t k = 0; k < c->own.size(); ++k) {
      weighted[k] += moved * x[c->own[k]];
    }
    total += moved;
  }
  if (mean && matched && total > 0.0) {
    for (std::size_t k = 0; k < g->own.size(); ++k) {
      merged[g->own[k]] = weighted[k] / total;
    }
  }
  return merged;
}
