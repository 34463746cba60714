// Latent classes in the variance-covariance step (qelLatentClassRules.h):
// a class whose probability the optimiser leaves a hair above 0 is held
// there (empty), and classes that the point merges are one. The active
// set that calls them is qelActiveSetFinder.
//
// An empty class. At a probability of 0 the log-likelihood does not see
// the class's mass point; a hair above 0 it does, with a curvature of the
// size of the probability beside a coupling with the probability that
// does not vanish (the slope of the probability changes with the mass
// point). The free model's matrix then curves upward along the two, and
// the probability's push toward 0, in its standard error with the others
// held, can be any size: at the point on 0 the model is the one without
// the class. A probability that stops within a thousandth of its
// standard error of 0 is held there unless the gradient pulls it into the
// interior; where the class's mass point curves upward alone (a class
// sitting at the bottom of its slope: a saddle), nothing is held.
//
// Merged classes. Two classes of one distribution with equal mass points
// are one: the log-likelihood does not change as probability moves from
// one to the other, and a mixture's log-likelihood is concave along its
// probabilities, so that no reading along that division can be upward;
// where the mass points differ by a rounding of the optimiser, the
// readings see the terms of higher order along it, of either sign. The
// division of the probability and each class's mass point apart are not
// identified; the merged class is: the other parameters get the figures
// of the model with the two as one, which holding one probability at its
// value gives (the division is orthogonal to every other parameter's
// figure there).

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <sstream>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelGradientFunctionReading.h"
#include "qelLu.h"
#include "qelSingularDirections.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

qelLatentClassRules::qelLatentClassRules(const qelLatentClasses& classes,
                                         const Lagrangian& lagrangian,
                                         qelReal precision, bool ownCurvature)
    : classes(classes),
      lagrangian(lagrangian),
      precision(precision),
      ownCurvature(ownCurvature) {}

bool qelLatentClassRules::readOwnCoefficients(const trVector& x,
                                              const trVector& lower,
                                              const trVector& upper,
                                              qelError*& err) {
  if (!classes.ownUnread()) return true;
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0; i < x.size() && i < lower.size(); ++i) {
    if (upper[i] > lower[i] && !classes.isProbability(i)) {
      candidates.push_back(i);
    }
  }
  const bool read =
      classes.readOwnCoefficients(x, lower, upper, candidates, err);
  for (const std::vector<qelLatentClasses::Class>& d : classes.all()) {
    for (const qelLatentClasses::Class& c : d) {
      std::ostringstream own;
      for (unsigned long i : c.own) own << " " << i;
      DEBUG_MESSAGE("The latent class of probability "
                    << c.probability << ": own coefficients" << own.str());
    }
  }
  itemsKept.clear();
  return read;
}

void qelLatentClassRules::keepRoundGradient(const trVector& x,
                                            const trVector& objective) const {
  if (!lagrangian.gradient || !lagrangian.constraintGradients ||
      objective.size() != x.size()) {
    return;
  }
  trVector at = x;
  trVector g = objective;
  qelError* err = NULL;
  if (lagrangian.constraintGradients(at, &g, err) && err == NULL) {
    evaluations.keepGradient(x, g);
  }
  delete err;
}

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

bool qelLatentClassRules::holdEmptyClasses(
    const trVector& x, const trVector& lower, const qelVariables& units,
    const std::vector<unsigned long>& flat, const qelMyMatrix& hessian,
    qelActiveSetAtSolution* selection) const {
  const std::vector<unsigned long> empty =
      emptyClasses(x, lower, units, flat, hessian, selection->getHeld());
  for (unsigned long i : empty) selection->holdUnlessPulledIn(i);
  return !empty.empty();
}

bool qelLatentClassRules::valueAt(const trVector& x, qelReal value,
                                  qelReal* f, qelError*& err) const {
  trVector here = x;
  *f = value;
  return lagrangian.constraintTerms(here, f, err);
}

unsigned long qelLatentClassRules::largestBeside(unsigned long c,
                                                 const trVector& x) const {
  unsigned long g = qelBadId;
  for (unsigned long d : classes.probabilitiesBeside(c)) {
    if (d < x.size() && (g == qelBadId || x[d] > x[g])) g = d;
  }
  return g;
}

bool qelLatentClassRules::changeOnMerging(const qelActiveSet& active,
                                          qelReal base, unsigned long from,
                                          unsigned long to, qelReal* change,
                                          qelError*& err) const {
  const trVector& x = active.point;
  const trVector& lower = active.lower;
  const trVector& upper = active.upper;
  const qelReal moved = std::min(x[from] - lower[from], upper[to] - x[to]);
  if (!(moved > 0.0)) return false;
  trVector at = x;
  at[from] = (moved == x[from] - lower[from]) ? lower[from] : x[from] - moved;
  at[to] += moved;
  qelReal there = 0.0;
  if (!evaluate(at, &there, err)) return false;
  *change = there - base;
  return std::isfinite(*change);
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
  if (!readOpened(from, lower, upper, base, beyond, b, a, &found, err)) {
    return false;
  }
  qelProbeAlongVariable::Rise best;
  if (!takeReading(active, fx, x, lower, upper, base, found, atBest,
                   from != x, beyond, promised, &best, err)) {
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

bool qelLatentClassRules::takeReading(
    const qelActiveSet* active, qelReal fx, const trVector& opened,
    const trVector& lower, const trVector& upper, qelReal base,
    const qelGradientFunctionReading::Found& found, bool atBest,
    bool reestimated, qelReal beyond, qelReal promised,
    qelProbeAlongVariable::Rise* rise, qelError*& err) const {
  if (!found.stands) return true;
  qelProbeAlongVariable::Rise r = found.rise;
  r.rise += fx - base;
  r.othersAtBest = atBest;
  r.reestimated = reestimated;
  // Short of the others' best, a rise no larger than what the held
  // model's steps still promise may be theirs: the finder takes none
  // (takesRise), so none is confirmed.
  const bool mayTake = takesRise(r, promised);
  // The point itself with the others held, where it rises, is the rise
  // the words give in full; else the reading's, confirmed beyond the
  // rounding of the values where it was read.
  if (reestimated && active != nullptr) {
    qelProbeAlongVariable::Rise held = r;
    bool took = false;
    const qelReal least = mayTake ? beyond : std::max(beyond, promised);
    if (!riseWithOthersHeld(*active, fx, opened, found, least, &held, &took,
                            err)) {
      return false;
    }
    if (took) {
      *rise = held;
      return true;
    }
  }
  if (!mayTake) return true;
  bool stands = false;
  if (!qelProbeAlongVariable::riseStands(keptValues(), found.point, base,
                                         found.rise.rise, lower, upper,
                                         &stands, err)) {
    return false;
  }
  if (stands) *rise = r;
  return true;
}

const qelLatentClasses::Class* qelLatentClassRules::classOf(
    unsigned long i) const {
  for (const std::vector<qelLatentClasses::Class>& d : classes.all()) {
    for (const qelLatentClasses::Class& c : d) {
      if (c.probability == i) return &c;
    }
  }
  return nullptr;
}

void qelLatentClassRules::keepMixtureValue(const trVector& x, qelReal value,
                                           bool ok) const {
  if (!ok) {
    evaluations.keepValue(x, qelMaxReal, false);
    return;
  }
  trVector at = x;
  qelReal f = value;
  qelError* err = NULL;
  const bool terms = lagrangian.constraintTerms(at, &f, err);
  // An error is met again where the value is asked for.
  if (err != NULL) {
    delete err;
    return;
  }
  evaluations.keepValue(x, f, terms);
}

bool qelLatentClassRules::evaluateWithItems(const trVector& x, qelReal* f,
                                            qelError*& err) const {
  if (classes.readsItems() && !evaluations.hasValue(x)) {
    const std::vector<qelReal>* terms = nullptr;
    const std::vector<qelReal>* weights = nullptr;
    itemsAt(x, nullptr, &terms, &weights, err);
    if (err != NULL) return false;
  }
  return evaluate(x, f, err);
}

bool qelLatentClassRules::itemsAt(const trVector& x,
                                  const qelLatentClasses::Class* c,
                                  const std::vector<qelReal>** terms,
                                  const std::vector<qelReal>** weights,
                                  qelError*& err) const {
  // The passes at the points read last are kept: the readings of a round,
  // and those of the step once it has decided, ask for the same classes at
  // the same points (the round's point most, which stays kept).
  auto found = std::find_if(itemsKept.begin(), itemsKept.end(),
                            [&x](const ItemsAtPoint& p) {
                              return p.point.size() == x.size() &&
                                     std::equal(x.begin(), x.end(),
                                                p.point.begin());
                            });
  if (found == itemsKept.end()) {
    if (itemsKept.size() >= pointsKept) itemsKept.pop_front();
    itemsKept.push_back(ItemsAtPoint());
    itemsKept.back().point = x;
  } else {
    itemsKept.splice(itemsKept.end(), itemsKept, found);
  }
  ItemsAtPoint& items = itemsKept.back();
  const unsigned long key = c == nullptr ? qelBadId : c->probability;
  for (const ItemsAtPoint::Terms& t : items.terms) {
    if (t.of == key) {
      *terms = &t.terms;
      *weights = &items.weights;
      return t.ok;
    }
  }
  ItemsAtPoint::Terms t;
  t.of = key;
  std::vector<qelReal> w;
  // The mixture's pass is a value pass of the minimised function there.
  qelReal value = 0.0;
  t.ok = classes.itemTerms(x, c, &t.terms, &w, err, 0,
                           c == nullptr ? &value : nullptr);
  if (err != NULL) return false;
  if (c == nullptr) keepMixtureValue(x, value, t.ok);
  if (t.ok && items.weights.empty()) items.weights = w;
  if (t.ok && w.size() != items.weights.size()) t.ok = false;
  items.terms.push_back(t);
  *terms = &items.terms.back().terms;
  *weights = &items.weights;
  return t.ok;
}

bool qelLatentClassRules::readOpened(const trVector& start,
                                     const trVector& lower,
                                     const trVector& upper, qelReal base,
                                     qelReal beyond, unsigned long b,
                                     unsigned long a,
                                     qelGradientFunctionReading::Found* found,
                                     qelError*& err) const {
  *found = qelGradientFunctionReading::Found();
  if (recall(b, a, start, base, beyond, found)) return true;
  const qelLatentClasses::Class* opened = classOf(b);
  const qelLatentClasses::Class* giver = classOf(a);
  if (opened == nullptr || giver == nullptr || !classes.readsItems()) {
    return true;
  }
  qelGradientFunctionReading::Items at;
  const std::vector<qelReal>* terms = nullptr;
  const std::vector<qelReal>* weights = nullptr;
  if (!itemsAt(start, nullptr, &terms, &weights, err)) return err == NULL;
  at.mixture = *terms;
  at.weights = *weights;
  if (!itemsAt(start, giver, &terms, &weights, err)) return err == NULL;
  at.giver = *terms;
  qelGradientFunctionReading::prepareGiver(&at);
  const qelLatentClasses& all = classes;
  const qelGradientFunctionReading::ClassTerms pass =
      [&all, opened](const trVector& x, std::vector<qelReal>* t,
                     qelError*& e) {
        std::vector<qelReal> w;
        return all.itemTerms(x, opened, t, &w, e);
      };
  qelGradientFunctionReading::Opening opening;
  opening.opened = b;
  opening.giver = a;
  qelGradientFunctionReading reading(keptValues(), pass, lower, upper,
                                     base, beyond);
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

bool qelLatentClassRules::reestimateOthers(
    const qelActiveSet& active, const std::vector<unsigned long>& kept,
    trVector* point, qelReal* value, bool* atBest, qelError*& err) const {
  *atBest = false;
  if (!lagrangian.gradient || active.hessian == nullptr) return true;
  const qelMyMatrix& h = *active.hessian;
  const unsigned long n = point->size();
  // The others: free, not kept, not held, and no probability on its bound
  // (an emptied class stays empty).
  std::vector<unsigned long> others;
  for (unsigned long i = 0; i < n && i < h.nRows; ++i) {
    if (!(active.upper[i] > active.lower[i]) ||
        std::binary_search(kept.begin(), kept.end(), i) ||
        std::binary_search(active.held.begin(), active.held.end(), i) ||
        (classes.isProbability(i) && !((*point)[i] > active.lower[i]))) {
      continue;
    }
    others.push_back(i);
  }
  const unsigned long m = others.size();
  if (m == 0) return true;
  // The active constraints over the others, which the steps keep.
  std::vector<std::vector<qelReal> > rows;
  for (const trVector& a : active.gradients) {
    std::vector<qelReal> row(m, 0.0);
    bool any = false;
    for (unsigned long r = 0; r < m; ++r) {
      if (others[r] < a.size()) row[r] = a[others[r]];
      any = any || row[r] != 0.0;
    }
    if (any) rows.push_back(row);
  }
  const unsigned long k = rows.size();
  for (int step = 0; step < 3; ++step) {
    trVector g(n, 0.0);
    trVector at = *point;
    if (!evaluations.gradient(lagrangian.gradient, at, &g, err)) {
      return err == NULL;
    }
    // The Newton step of the others on the constraints: [H A'; A 0].
    qelMyMatrix kkt(m + k, m + k, 0.0);
    qelVariables rhs(m + k, 0.0);
    for (unsigned long r = 0; r < m; ++r) {
      rhs[r] = -g[others[r]];
      for (unsigned long c = 0; c < m; ++c) {
        kkt.rowPtr[r][c] = h.rowPtr[others[r]][others[c]];
      }
      for (unsigned long c = 0; c < k; ++c) {
        kkt.rowPtr[r][m + c] = kkt.rowPtr[m + c][r] = rows[c][r];
      }
    }
    qelLu lu(&kkt);
    qelError* solveErr = NULL;
    const qelVariables* d = lu.solve(rhs, solveErr);
    if (solveErr != NULL || d == NULL || !lu.isSuccessful()) {
      DEBUG_MESSAGE("The others' Newton step cannot be solved");
      delete solveErr;
      return true;
    }
    // As far as the box allows along the step, so that it keeps the
    // constraints.
    qelReal reach = 1.0;
    for (unsigned long r = 0; r < m; ++r) {
      const unsigned long i = others[r];
      const qelReal di = (*d)[r];
      if (di > 0.0) reach = std::min(reach, (active.upper[i] - (*point)[i]) / di);
      if (di < 0.0) reach = std::min(reach, (active.lower[i] - (*point)[i]) / di);
    }
    if (!(reach > 0.0)) return true;
    // The step's predicted gain, -g'd / 2 on the quadratic: below the
    // values' rounding, the others are at their best.
    qelReal predicted = 0.0;
    for (unsigned long r = 0; r < m; ++r) {
      predicted -= 0.5 * g[others[r]] * (*d)[r];
    }
    if (!(std::fabs(predicted) >
          qelCurvatureAlongDirection::roundingTimes * qelEPSILON *
              std::fabs(*value))) {
      *atBest = predicted >= 0.0;
      break;
    }
    bool lower = false;
    for (qelReal t : {reach, 0.5 * reach, 0.25 * reach}) {
      trVector trial = *point;
      for (unsigned long r = 0; r < m; ++r) trial[others[r]] += t * (*d)[r];
      // The whole step's point, from which another step may follow, is
      // read with its gradient.
      qelReal there = 0.0;
      trVector unused;
      const bool read =
          t == reach && step < 2 && lagrangian.valueAndGradient
              ? evaluations.valueAndGradient(lagrangian.valueAndGradient,
                                             trial, &there, &unused, err)
              : evaluate(trial, &there, err);
      if (!read) {
        if (err != NULL) return false;
        continue;
      }
      if (there < *value) {
        *point = trial;
        *value = there;
        lower = true;
        break;
      }
    }
    DEBUG_MESSAGE("The others' Newton step " << step << " (of "
                  << m << " variables, predicted gain " << predicted
                  << ", reach " << reach << "): "
                  << (lower ? "taken" : "no lower value"));
    if (!lower) break;
  }
  return true;
}

bool qelLatentClassRules::mixtureOfClasses(const trVector& x,
                                           unsigned long distribution,
                                           std::vector<qelReal>* mixture,
                                           qelError*& err) const {
  // The mixture's probability of an item is its classes' weighted by their
  // probabilities: where each class of the distribution has an estimated
  // probability, their passes (a class of probability 0 needs none) give
  // it, summed from the largest as the mixture's pass sums them.
  mixture->clear();
  if (distribution >= classes.all().size()) return false;
  const std::vector<qelLatentClasses::Class>& d = classes.all()[distribution];
  // Each class's log-probability, with its items' terms.
  std::vector<std::pair<qelReal, const std::vector<qelReal>*> > in;
  const std::vector<qelReal>* weights = nullptr;
  for (const qelLatentClasses::Class& c : d) {
    if (c.probability >= x.size()) return false;
    const qelReal pi = x[c.probability];
    if (!(pi >= 0.0)) return false;
    if (pi == 0.0) continue;
    const std::vector<qelReal>* terms = nullptr;
    if (!itemsAt(x, &c, &terms, &weights, err)) return false;
    in.emplace_back(std::log(pi), terms);
  }
  if (in.empty() || weights == nullptr) return false;
  const std::size_t n = weights->size();
  mixture->assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const qelReal w = (*weights)[i];
    qelReal largest = -std::numeric_limits<qelReal>::infinity();
    for (const auto& c : in) {
      if ((*c.second).size() != n) return false;
      largest = std::max(largest, c.first + (*c.second)[i] / w);
    }
    qelReal sum = 0.0;
    for (const auto& c : in) {
      sum += std::exp(c.first + (*c.second)[i] / w - largest);
    }
    (*mixture)[i] = w * (largest + std::log(sum));
  }
  return true;
}

bool qelLatentClassRules::itemsSpread(const qelLatentClasses::Pair& p,
                                      const trVector& x, qelReal* spread,
                                      qelError*& err) const {
  const std::vector<qelReal>* mixture = nullptr;
  const std::vector<qelReal>* first = nullptr;
  const std::vector<qelReal>* second = nullptr;
  const std::vector<qelReal>* weights = nullptr;
  const qelLatentClasses::Class* a = classOf(p.first.probability);
  const qelLatentClasses::Class* b = classOf(p.second.probability);
  if (a == nullptr || b == nullptr ||
      !itemsAt(x, a, &first, &weights, err) ||
      !itemsAt(x, b, &second, &weights, err)) {
    return false;
  }
  qelGradientFunctionReading::Items items;
  if (!mixtureOfClasses(x, a->distribution, &items.mixture, err)) {
    if (err != NULL || !itemsAt(x, nullptr, &mixture, &weights, err)) {
      return false;
    }
    items.mixture = *mixture;
  }
  items.giver = *first;
  items.weights = *weights;
  const qelGradientFunctionReading::Slope s =
      qelGradientFunctionReading::slopeOf(*second, items);
  *spread = s.s;
  return std::isfinite(s.s);
}

bool qelLatentClassRules::areTwins(const qelLatentClasses::Pair& p,
                                   const qelVariables& units,
                                   const qelActiveSet& active, qelReal* apart,
                                   qelReal* change, qelError*& err) const {
  const trVector& x = active.point;
  const unsigned long a = p.first.probability;
  const unsigned long b = p.second.probability;
  if (a >= x.size() || b >= x.size()) return false;
  if (!sameItems(p, units, x, apart, err)) {
    if (err != NULL) return reportError(err);
    return false;
  }
  // Classes whose coefficients the log-likelihood rises to move apart are
  // at a saddle, which the inversion reads as such. The BHHH matrix
  // never curves upward: where it stands for the Hessian, the values
  // tell. Coefficients on one bound cannot move apart within the box:
  // that division is no direction of the model there.
  const auto onBound = [&](unsigned long i, qelReal bound) {
    return i < x.size() &&
           std::fabs(x[i] - bound) <= 1e-9 * std::max(1.0, std::fabs(bound));
  };
  const auto matched = qelLatentClasses::matchedOwn(p.first, p.second);
  bool apartInBox = false;
  for (const auto& m : matched) {
    if (m.first >= x.size() || m.second >= x.size()) continue;
    bool together = false;
    for (const trVector* side : {&active.lower, &active.upper}) {
      const qelReal bound = (*side)[m.first];
      if (bound == (*side)[m.second] && onBound(m.first, bound) &&
          onBound(m.second, bound)) {
        together = true;
      }
    }
    if (!together) apartInBox = true;
  }
  if (apartInBox && ownCurvature) {
    const qelReal q = curvatureApart(p, x, *active.hessian);
    if (q < -precision) {
      DEBUG_MESSAGE("Latent classes of probabilities "
                    << a << " and " << b
                    << ": the log-likelihood curves upward as they move "
                       "apart ("
                    << q << ")");
      return false;
    }
  }
  // The function at the point, which the readings below move from.
  qelReal base = 0.0;
  if (!valueAt(x, active.value, &base, err)) {
    if (err != NULL) return reportError(err);
    return false;
  }
  if (apartInBox && !ownCurvature) {
    const bool upward = valuesCurveUpwardApart(p, units, active, base, err);
    if (err != NULL) return reportError(err);
    if (upward) return false;
  }
  qelReal one = 0.0;
  qelReal other = 0.0;
  if (!changeOnMerging(active, base, a, b, &one, err) ||
      !changeOnMerging(active, base, b, a, &other, err)) {
    if (err != NULL) return reportError(err);
    return false;
  }
  DEBUG_MESSAGE("Latent classes of probabilities "
                << a << " and " << b << ", mass points " << *apart
                << " apart: the function changes by " << one << " and "
                << other << " as the probability of one moves to the other");
  const qelReal band = 0.5 * qelActiveGapTolerance * qelActiveGapTolerance;
  if (!(std::fabs(one) <= band && std::fabs(other) <= band)) return false;
  *change = std::max(std::fabs(one), std::fabs(other));
  return true;
}

bool qelLatentClassRules::sameItems(const qelLatentClasses::Pair& p,
                                    const qelVariables& units,
                                    const trVector& x, qelReal* apart,
                                    qelError*& err) const {
  *apart = qelLatentClasses::apartAt(p.first, p.second, x);
  qelReal unit = 0.0;
  for (const auto& m : qelLatentClasses::matchedOwn(p.first, p.second)) {
    for (unsigned long i : {m.first, m.second}) {
      if (i < units.size()) unit = std::max(unit, units[i]);
    }
  }
  const bool near =
      *apart == 0.0 || *apart <= qelActiveGapTolerance * unit;
  if (!classes.readsItems()) return near;
  // Classes whose coefficients lie a standard error apart are none.
  if (std::isfinite(*apart) && unit > 0.0 && *apart > unit) return false;
  // Two classes are one where their probabilities of the items are: the
  // whole probability of either moved to the other then loses, to second
  // order, half the larger probability squared times the spread of their
  // ratios, which must stay within half the square of the tolerance.
  qelReal spread = 0.0;
  if (!itemsSpread(p, x, &spread, err)) return false;
  const qelReal larger = std::max(x[p.first.probability],
                                  x[p.second.probability]);
  const bool same = larger * larger * spread <=
                    qelActiveGapTolerance * qelActiveGapTolerance;
  DEBUG_MESSAGE("Latent classes of probabilities "
                << p.first.probability << " and " << p.second.probability
                << ": the spread of their probabilities of the items is "
                << spread << (same ? ": one class" : ""));
  if (!std::isfinite(*apart)) *apart = 0.0;
  return same;
}

bool qelLatentClassRules::curvesUpwardWithItsMassPoints(
    unsigned long c, const trVector& x, const qelMyMatrix& h) const {
  const unsigned long n = x.size();
  if (c >= n || c >= h.nRows) return false;
  // The probability moved from the largest other class, which keeps their
  // sum, beside each mass point in turn, in the units in which each has a
  // curvature of 1.
  const unsigned long g = largestBeside(c, x);
  // The largest class is no small one: its probability moves to a smaller.
  if (g >= n || x[c] > x[g]) return false;
  const auto hd = [&](unsigned long i) {
    return h.rowPtr[i][c] - h.rowPtr[i][g];
  };
  const qelReal dd = hd(c) - hd(g);
  for (unsigned long m : classes.ownOf(c)) {
    if (m >= h.nRows) continue;
    const qelReal mm = h.rowPtr[m][m];
    if (!(std::fabs(dd) > 0.0) || !(std::fabs(mm) > 0.0) ||
        !std::isfinite(dd * mm)) {
      continue;
    }
    const qelReal off = hd(m) / std::sqrt(std::fabs(dd * mm));
    const qelReal a = dd / std::fabs(dd);
    const qelReal b = mm / std::fabs(mm);
    // The smaller eigenvalue of [[a, off], [off, b]].
    const qelReal smaller =
        0.5 * (a + b) - std::sqrt(0.25 * (a - b) * (a - b) + off * off);
    if (smaller < -precision) {
      DEBUG_MESSAGE("The latent class of probability "
                    << c << " and its mass point " << m
                    << ": the smaller eigenvalue of their block is " << smaller
                    << " in the equilibrated units; the class is read "
                       "across its box");
      return true;
    }
  }
  return false;
}

bool qelLatentClassRules::riseOfSmallClass(const qelActiveSet& active,
                                           unsigned long c, qelReal beyond,
                                           qelProbeAlongVariable::Rise* rise,
                                           qelError*& err,
                                           qelReal promised) const {
  const trVector& x = active.point;
  const unsigned long g = largestBeside(c, x);
  // The largest class is no small one.
  if (c >= x.size() || g >= x.size() || x[c] > x[g]) return true;
  if (!riseFromEmptied(active, {c}, c, g, beyond, rise, err, promised)) {
    return false;
  }
  if (!(rise->rise > 0.0)) return true;
  // A class whose probabilities of the items are the other's is its twin,
  // whatever its probability (twins that rise as they part are no merged
  // class, but twins all the same).
  const qelLatentClasses::Class* small = classOf(c);
  const qelLatentClasses::Class* large = classOf(g);
  qelReal apart = 0.0;
  const bool twins = small != nullptr && large != nullptr &&
                     classes.readsItems() &&
                     sameItems(qelLatentClasses::Pair{*small, *large},
                               qelVariables(), x, &apart, err);
  if (err != NULL) return false;
  if (twins) {
    rise->twins = true;
    rise->giverOwn = classes.ownOf(g);
  } else {
    rise->small = true;
  }
  return true;
}

std::vector<qelLatentClasses::Pair> qelLatentClassRules::twinsAt(
    const qelVariables& units, const qelActiveSet& active,
    const std::vector<unsigned long>& out, qelError*& err) const {
  const trVector& x = active.point;
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::binary_search(v.begin(), v.end(), i);
  };
  std::vector<qelLatentClasses::Pair> twins;
  for (const qelLatentClasses::Pair& p : classes.pairsOf()) {
    const unsigned long a = p.first.probability;
    const unsigned long b = p.second.probability;
    if (a >= x.size() || b >= x.size() || listed(out, a) || listed(out, b) ||
        !(x[a] > active.lower[a]) || !(x[b] > active.lower[b])) {
      continue;
    }
    qelReal apart = 0.0;
    qelReal change = 0.0;
    if (areTwins(p, units, active, &apart, &change, err)) {
      twins.push_back(p);
    } else if (err != NULL) {
      return std::vector<qelLatentClasses::Pair>();
    }
  }
  return twins;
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

bool qelLatentClassRules::riseFromTwins(
    const qelActiveSet& active, const std::vector<unsigned long>& twins,
    qelReal beyond, qelProbeAlongVariable::Rise* rise, qelError*& err,
    qelReal promised) const {
  const trVector& x = active.point;
  for (unsigned long i : twins) {
    if (i >= x.size()) return true;
  }
  if (twins.size() < 2) return true;
  // The twins are one class: the whole probability moved to the largest
  // costs nothing but the change on merging, and one of the others,
  // emptied, is read (the smallest with own coefficients: a twin whose
  // coefficients are all fixed cannot part from the others).
  // The giver is the twin into which emptying the others lowers the
  // function most: at an end short of the best division of their
  // probability, the emptying in its favour gains what the division lacks.
  unsigned long giver = qelBadId;
  qelReal lowest = 0.0;
  for (unsigned long g : twins) {
    const trVector merged = mergedInto(x, active.lower, twins, g, false);
    if (!(merged[g] <= active.upper[g])) continue;
    qelReal there = 0.0;
    if (!evaluateWithItems(merged, &there, err)) {
      if (err != NULL) return false;
      continue;
    }
    if (giver == qelBadId || there < lowest) {
      giver = g;
      lowest = there;
    }
  }
  if (giver == qelBadId) return true;
  unsigned long read = qelBadId;
  for (unsigned long i : twins) {
    if (i == giver || classes.ownOf(i).empty()) continue;
    if (read == qelBadId || x[i] < x[read]) read = i;
  }
  if (read == qelBadId) {
    if (classes.ownOf(giver).empty()) return true;
    // Only the largest can part: it is the one read, the next largest
    // taking the probability.
    read = giver;
    giver = qelBadId;
    for (unsigned long i : twins) {
      if (i != read && (giver == qelBadId || x[i] > x[giver])) giver = i;
    }
  }
  std::vector<unsigned long> emptied;
  for (unsigned long i : twins) {
    if (i != giver) emptied.push_back(i);
  }
  if (!riseFromEmptied(active, emptied, read, giver, beyond, rise, err,
                       promised)) {
    return false;
  }
  if (rise->rise > 0.0) {
    rise->twins = true;
    if (rise->hasGiver()) rise->giverOwn = classes.ownOf(rise->giver);
  }
  return true;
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
  if (!readOpened(merged, lower, upper, base, beyond, read, giver, &found,
                  err)) {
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
  if (reestimated) merged = mergedInto(x, lower, group, giver, false);
  return takeReading(&active, fx, merged, lower, upper, base, found, atBest,
                     reestimated, beyond, promised, rise, err);
}

bool qelLatentClassRules::othersAtTheirBest(
    const qelActiveSet& active, const std::vector<unsigned long>& kept,
    qelReal promised, qelReal beyond, trVector* point, qelReal* value,
    bool* atBest, qelError*& err) const {
  if (promised >= 0.0 && promised <= beyond) {
    *atBest = true;
    return true;
  }
  // Read from the others' best only where their steps reach it: a point
  // whose steps do not (a saddle) is read as it is.
  const trVector x = *point;
  const qelReal fx = *value;
  if (!reestimateOthers(active, kept, point, value, atBest, err)) return false;
  if (!*atBest) {
    *point = x;
    *value = fx;
  }
  return true;
}

bool qelLatentClassRules::riseWithOthersHeld(
    const qelActiveSet& active, qelReal fx, const trVector& opened,
    const qelGradientFunctionReading::Found& found, qelReal beyond,
    qelProbeAlongVariable::Rise* rise, bool* took, qelError*& err) const {
  *took = false;
  // The class's move applied to the point itself (`opened`, the point with
  // the classes emptied as the reading emptied them), the others held at
  // their values: where that rises beyond the rounding, it is the rise the
  // words can give in full.
  const qelProbeAlongVariable::Rise& r = found.rise;
  if (!r.hasPartner() || !r.hasGiver() || r.partner >= opened.size() ||
      r.giver >= opened.size() || r.variable >= opened.size()) {
    return true;
  }
  trVector held = opened;
  const qelReal e = r.partnerAt - held[r.partner];
  held[r.partner] = r.partnerAt;
  held[r.giver] -= e;
  held[r.variable] = r.at;
  for (std::size_t k = 0; k < r.others.size() && k < r.othersAt.size(); ++k) {
    if (r.others[k] < held.size()) held[r.others[k]] = r.othersAt[k];
  }
  if (!(held[r.giver] >= active.lower[r.giver])) return true;
  trVector at = held;
  qelReal there = 0.0;
  if (!evaluate(at, &there, err)) return err == NULL;
  if (!(fx - there > beyond)) return true;
  bool stands = false;
  if (!qelProbeAlongVariable::riseStands(keptValues(), held, fx,
                                         fx - there, active.lower,
                                         active.upper, &stands, err)) {
    return false;
  }
  if (!stands) return true;
  rise->rise = fx - there;
  rise->giverAt = held[r.giver];
  rise->reestimated = false;
  *took = true;
  return true;
}

std::vector<unsigned long> qelLatentClassRules::keptFor(
    const std::vector<unsigned long>& probabilities) const {
  std::vector<unsigned long> kept;
  for (unsigned long p : probabilities) {
    const std::vector<unsigned long> own = classes.ownOf(p);
    kept.insert(kept.end(), own.begin(), own.end());
    kept.push_back(p);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

bool qelLatentClassRules::findMergedClasses(const qelVariables& units,
                                            qelActiveSet* active,
                                            Merged* merged,
                                            qelError*& err) const {
  *merged = Merged();
  const trVector& x = active->point;
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::binary_search(v.begin(), v.end(), i);
  };
  std::vector<qelLatentClasses::Pair> twins;
  std::vector<unsigned long> massPoints;
  for (const qelLatentClasses::Pair& p : classes.pairsOf()) {
    const unsigned long a = p.first.probability;
    const unsigned long b = p.second.probability;
    if (a >= x.size() || b >= x.size()) continue;
    bool free = true;
    for (const std::vector<unsigned long>* out :
         {&active->held, &active->notIdentified, &active->rising}) {
      if (listed(*out, a) || listed(*out, b)) free = false;
    }
    // A class that took probability with a rise is no twin.
    for (const qelProbeAlongVariable::Rise& r : active->risenAcrossReach) {
      if (r.hasPartner() && (r.partner == a || r.partner == b)) free = false;
    }
    if (!free) continue;
    qelReal apart = 0.0;
    qelReal change = 0.0;
    if (!areTwins(p, units, *active, &apart, &change, err)) {
      if (err != NULL) return false;
      continue;
    }
    merged->change = std::max(merged->change, change);
    merged->apart = std::max(merged->apart, apart);
    if (p.first.massPoint == qelBadId || p.second.massPoint == qelBadId) {
      merged->byMassPoints = false;
    }
    twins.push_back(p);
    // A mass point held at a bound is the bound's, with its standard
    // error of 0: only the free ones are the classes' to tell apart.
    for (const qelLatentClasses::Class* c : {&p.first, &p.second}) {
      for (unsigned long m : c->own) {
        if (!listed(active->held, m)) massPoints.push_back(m);
      }
    }
  }
  // Groups of merged probabilities, in increasing order of their first
  // member.
  std::vector<std::vector<unsigned long> > groups =
      qelLatentClasses::groupsOf(twins);
  std::sort(groups.begin(), groups.end());
  for (const std::vector<unsigned long>& group : groups) {
    std::vector<unsigned long> points;
    for (unsigned long k : group) {
      if (k != group.front()) active->mergedOut.push_back(k);
      for (unsigned long m : classes.ownOf(k)) {
        if (std::find(massPoints.begin(), massPoints.end(), m) !=
            massPoints.end()) {
          points.push_back(m);
        }
      }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    active->merged.insert(active->merged.end(), group.begin(), group.end());
    active->merged.insert(active->merged.end(), points.begin(), points.end());
    merged->probabilities.push_back(group);
    merged->massPoints.push_back(points);
    // One coefficient's mass points of the group, distribution by
    // distribution: the classes as one have one mass point each.
    for (const std::vector<unsigned long>& d :
         classes.ownByDistribution(group)) {
      std::vector<unsigned long> together;
      for (unsigned long m : d) {
        if (std::binary_search(points.begin(), points.end(), m)) {
          together.push_back(m);
        }
      }
      if (together.size() >= 2) merged->tied.push_back(together);
    }
  }
  std::sort(active->merged.begin(), active->merged.end());
  active->merged.erase(
      std::unique(active->merged.begin(), active->merged.end()),
      active->merged.end());
  std::sort(active->mergedOut.begin(), active->mergedOut.end());
  return true;
}

qelReal qelLatentClassRules::curvatureApart(const qelLatentClasses::Pair& pair,
                                            const trVector& x,
                                            const qelMyMatrix& h) {
  // The division w_b e_a - w_a e_b of each matched pair of own
  // coefficients, over those that are free, in the equilibrated units.
  std::vector<unsigned long> at;
  std::vector<qelReal> y;
  std::vector<qelReal> d;
  for (const auto& m : qelLatentClasses::matchedOwn(pair.first, pair.second)) {
    const unsigned long both[2] = {m.first, m.second};
    const qelReal weight[2] = {x[pair.second.probability],
                               -x[pair.first.probability]};
    for (int k = 0; k < 2; ++k) {
      if (both[k] >= h.nRows) continue;
      const qelReal hkk = std::fabs(h.rowPtr[both[k]][both[k]]);
      if (!(hkk > 0.0) || !std::isfinite(hkk)) continue;
      at.push_back(both[k]);
      d.push_back(1.0 / std::sqrt(hkk));
      y.push_back(weight[k] * std::sqrt(hkk));
    }
  }
  qelReal squared = 0.0;
  for (qelReal v : y) squared += v * v;
  if (!(squared > 0.0) || !std::isfinite(squared)) return 0.0;
  qelReal q = 0.0;
  for (std::size_t k = 0; k < at.size(); ++k) {
    for (std::size_t l = 0; l < at.size(); ++l) {
      if (y[k] == 0.0 || y[l] == 0.0) continue;
      q += y[k] * h.rowPtr[at[k]][at[l]] * d[k] * d[l] * y[l];
    }
  }
  return q / squared;
}

bool qelLatentClassRules::valuesCurveUpwardApart(
    const qelLatentClasses::Pair& pair, const qelVariables& units,
    const qelActiveSet& active, qelReal fx, qelError*& err) const {
  const trVector& x = active.point;
  // The division w_b e_a - w_a e_b of each matched pair of own
  // coefficients, over those that are free, in the variables' units, and
  // its squared length in the equilibrated ones.
  const qelReal weight[2] = {x[pair.second.probability],
                             -x[pair.first.probability]};
  trVector d(x.size(), 0.0);
  qelReal squared = 0.0;
  for (const auto& m : qelLatentClasses::matchedOwn(pair.first, pair.second)) {
    const unsigned long at[2] = {m.first, m.second};
    for (int k = 0; k < 2; ++k) {
      if (at[k] >= x.size() || at[k] >= units.size() ||
          !(active.upper[at[k]] > active.lower[at[k]])) {
        continue;
      }
      const qelReal unit = units[at[k]];
      if (!(unit > 0.0) || !std::isfinite(unit)) continue;
      d[at[k]] = weight[k];
      squared += (weight[k] / unit) * (weight[k] / unit);
    }
  }
  if (!(squared > 0.0) || !std::isfinite(squared)) return false;
  // One equilibrated unit each way, as far as the box allows: the drop
  // of the values on average is half the curvature there, and a drop
  // below minus the values' rounding is a rise of the log-likelihood.
  const qelReal unit = 1.0 / std::sqrt(squared);
  const qelReal t = std::min(
      qelCurvatureAlongDirection::roomAlong(x, d, active.lower, active.upper,
                                            1.0, unit),
      qelCurvatureAlongDirection::roomAlong(x, d, active.lower, active.upper,
                                            -1.0, unit));
  if (!(t > 0.0)) return false;
  qelReal sides[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    trVector at = x;
    const qelReal sign = k == 0 ? 1.0 : -1.0;
    for (unsigned long i = 0; i < x.size(); ++i) at[i] += sign * t * d[i];
    if (!evaluate(at, &sides[k], err)) return false;
  }
  const qelReal drop = 0.5 * (sides[0] + sides[1]) - fx;
  const qelReal beyond =
      qelCurvatureAlongDirection::roundingTimes * qelEPSILON * std::fabs(fx);
  const qelReal q = 2.0 * drop / (t * t * squared);
  const bool upward = drop < -beyond && q < -precision;
  DEBUG_MESSAGE("Latent classes of probabilities "
                << pair.first.probability << " and "
                << pair.second.probability
                << ": the values one standard error each way along the "
                   "division of their mass points drop by "
                << drop << " on average (curvature " << q << ")"
                << (upward ? ": they curve upward as the classes move apart"
                           : ""));
  return upward;
}

void qelLatentClassRules::withholdMergedClasses(
    const std::vector<unsigned long>& merged, bool filled,
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar) const {
  if (merged.empty() || !filled) return;
  qelClearVariables(merged, *varCovar);
  if (robustVarCovar != NULL) qelClearVariables(merged, *robustVarCovar);
}
