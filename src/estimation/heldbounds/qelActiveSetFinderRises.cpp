// The variables along which the log-likelihood keeps rising, and the rises
// across a reach (qelActiveSetFinder.h): those that keep rising toward a
// bound or without end (qelUnattainedMaximum), those along which the point
// is no maximum beyond itself, and the variables without a curvature of
// their own or not identified along which the values are higher somewhere
// over their reach, alone or with a partner moved from its bound
// (qelProbeAlongVariable); what they leave in the active set. The finder's
// find calls them before and after the held bounds' search.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "qelActiveSetFinder.h"
#include "qelDisplay.h"
#include "qelFallIntoBox.h"
#include "qelOptimalityTolerances.h"
#include "qelProbeAlongVariable.h"
#include "qelUnattainedMaximum.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"

using qelVarCovarErrors::reportError;

bool qelActiveSetFinder::findRising() {
  // Not identified either is a variable along which the log-likelihood
  // keeps rising (risingCandidates).
  // Items no more than the variables (one person's panel) sum scores
  // that push one way at any point: they tell no rise.
  const unsigned long items = model.objective->scoresItems();
  const bool scoresTell = items == 0 || items > x.size();
  rising.emplace(units, selection->getLagrangianGradient(), bhhhDiagonal,
                 risingCandidates(), x, flat, scoresTell);
  // Nor those along which the point is no maximum, but where the
  // log-likelihood may keep rising beyond it: found so, they leave the
  // measure.
  if (!qelProbeAlongVariable::probeBeyondThePoint(
          *model.objective, x, lower, upper, value, *rising, &beyond, err)) {
    return false;
  }
  std::sort(beyond.begin(), beyond.end());
  if (!beyond.empty()) {
    for (unsigned long i : beyond) selection->leaveOutOfMeasure(i);
    selection->decide();
  }
  return true;
}

std::vector<unsigned long> qelActiveSetFinder::risingCandidates() const {
  // Among the other free variables, but those that curve upward and those
  // that lie on a bound that the gradient pushes against.
  std::vector<unsigned long> candidates;
  const std::vector<unsigned long>& held = heldAtPoint;
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    const bool withoutCurvature = k < flat.size() && flat[k] == i;
    if (withoutCurvature) ++k;
    // Scores within their terms' rounding (and so still with the variable
    // at 0, where a separating attribute's scores no longer saturate) sum
    // to a gradient of rounding, of either sign: no rise.
    if (std::binary_search(held.begin(), held.end(), i) ||
        std::binary_search(constant.begin(), constant.end(), i) ||
        std::binary_search(risen.begin(), risen.end(), i) ||
        isRoundingColumn(i) || inUpwardPair(i)) {
      continue;
    }
    if (withoutCurvature || hessian->rowPtr[i][i] > 0.0) {
      candidates.push_back(i);
    }
  }
  return candidates;
}

bool qelActiveSetFinder::readReaches() {
  // A variable said not identified because the log-likelihood does not
  // change with it, or keeps rising along it, is no maximum where the
  // values are higher elsewhere over its reach (a coefficient that its
  // class saturates at -500, whose log-likelihood is 3 higher near 0).
  // Only those without a curvature of their own: one that has one (a
  // never-chosen constant, whose log-likelihood is concave along it) falls
  // away from its ascent, and its reach needs no reading.
  std::vector<unsigned long> all = flat;
  all.insert(all.end(), constant.begin(), constant.end());
  const std::vector<unsigned long>& rises = rising->variables();
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<unsigned long> candidates;
  for (const unsigned long i : all) {
    if (upper[i] > lower[i] && !inUpwardPair(i) &&
        !std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) &&
        !std::binary_search(empty.begin(), empty.end(), i)) {
      candidates.push_back(i);
    }
  }
  // Those known to rise away from 0: toward a bound, or to the point.
  std::vector<unsigned long> away = rises;
  away.insert(away.end(), risen.begin(), risen.end());
  away.insert(away.end(), beyond.begin(), beyond.end());
  std::sort(away.begin(), away.end());
  if (!qelProbeAlongVariable::probeReaches(*model.objective, x, lower, upper,
                                           value, candidates, away,
                                           &risesAcrossReach, err)) {
    return false;
  }
  readAcross = candidates;
  if (!readReachesWithPartners(candidates, false)) return false;
  dropRisenFromConstant();
  return true;
}

void qelActiveSetFinder::dropRisenFromConstant() {
  // A variable of a rise is no maximum along it: not "not identified".
  const std::vector<unsigned long> across = risenAcrossReach();
  std::vector<unsigned long> kept;
  std::set_difference(constant.begin(), constant.end(), across.begin(),
                      across.end(), std::back_inserter(kept));
  constant = kept;
}

void qelActiveSetFinder::sortRisesAcrossReach() {
  std::sort(risesAcrossReach.begin(), risesAcrossReach.end(),
            [](const qelProbeAlongVariable::Rise& a,
               const qelProbeAlongVariable::Rise& b) {
              return a.variable < b.variable;
            });
}

bool qelActiveSetFinder::readReachesWithPartners(
    const std::vector<unsigned long>& candidates, bool pushed) {
  // The variables that no rise alone told: a variable on its bound may
  // switch their effect on (an alpha at 0 beside the coefficient of a nest
  // that it leaves with one alternative), and the rise may need both to
  // move, one from the bound and the other across its box.
  // So too a coefficient whose standard error with the others held lies
  // beyond its reach: the point hardly sees it (a nest's coefficient
  // beside an alpha a hair above 0).
  std::vector<unsigned long> unseen = candidates;
  for (unsigned long i = 0; i < n; ++i) {
    if (upper[i] > lower[i] && beyondReach(i) && !inUpwardPair(i) &&
        !std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) &&
        !std::binary_search(empty.begin(), empty.end(), i)) {
      unseen.push_back(i);
    }
  }
  std::sort(unseen.begin(), unseen.end());
  unseen.erase(std::unique(unseen.begin(), unseen.end()), unseen.end());
  std::vector<unsigned long> without;
  for (unsigned long i : unseen) {
    bool alone = false;
    for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
      alone = alone || r.variable == i;
    }
    if (!alone) without.push_back(i);
  }
  if (without.empty()) return true;
  std::vector<unsigned long> partners;
  std::vector<int> sides;
  for (unsigned long i = 0; i < n; ++i) {
    // A gradient that pushes the partner against its bound is that of the
    // candidates where they stand, which they do not decide (an alpha at
    // 0 beside its nest's coefficient at mu, where the alpha's term has
    // its limit's derivative, and none above mu).
    const bool decided =
        std::binary_search(heldAtPoint.begin(), heldAtPoint.end(), i) ||
        !(std::fabs(gradient[i] * units[i]) <= qelActivePushTolerance);
    // Nor one from whose bound the values already rise into the box (the
    // fall's reading): the point is no maximum along it, and a second
    // rise from it would say no more.
    const bool risenIntoBox = std::any_of(
        risesAcrossReach.begin(), risesAcrossReach.end(),
        [i](const qelProbeAlongVariable::Rise& r) {
          return r.intoBox && r.variable == i;
        });
    if (!(upper[i] > lower[i]) || inConstraint(i) || decided != pushed ||
        std::binary_search(empty.begin(), empty.end(), i) ||
        isPartnerAcrossReach(i) || risenIntoBox) {
      continue;
    }
    const int side = qelFallIntoBox::sideOn(x[i], lower[i], upper[i], units[i]);
    if (side == 0) continue;
    partners.push_back(i);
    sides.push_back(side);
  }
  if (partners.empty()) return true;
  std::vector<qelProbeAlongVariable::Rise> found;
  if (!qelProbeAlongVariable::probeReachesWithPartners(
          *model.objective, x, lower, upper, value, without, partners, sides,
          &found, err, &equalityMoves(), heldAtPoint)) {
    return false;
  }
  // One rise for each partner: the largest.
  for (const qelProbeAlongVariable::Rise& r : found) {
    bool larger = true;
    for (const qelProbeAlongVariable::Rise& o : found) {
      larger = larger && !(o.partner == r.partner && o.rise > r.rise);
    }
    if (larger && !isPartnerAcrossReach(r.partner)) {
      risesAcrossReach.push_back(r);
    }
  }
  sortRisesAcrossReach();
  return true;
}

bool qelActiveSetFinder::isPartnerAcrossReach(unsigned long i) const {
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    if (r.hasPartner() && r.partner == i) return true;
  }
  return false;
}

std::vector<unsigned long> qelActiveSetFinder::risenAcrossReach() const {
  // The variables of the rises, and the partners that moved with them.
  std::vector<unsigned long> variables;
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    variables.push_back(r.variable);
    if (r.hasPartner()) variables.push_back(r.partner);
    variables.insert(variables.end(), r.others.begin(), r.others.end());
  }
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()),
                  variables.end());
  return variables;
}

std::vector<unsigned long> qelActiveSetFinder::risingVariables() const {
  const std::vector<unsigned long>& rises = rising->variables();
  const std::vector<unsigned long> across = risenAcrossReach();
  std::vector<unsigned long> kept;
  std::set_difference(rises.begin(), rises.end(), across.begin(), across.end(),
                      std::back_inserter(kept));
  return kept;
}

void qelActiveSetFinder::leaveRising() {
  for (const qelProbeAlongVariable::Rise& r : risesAcrossReach) {
    if (!isHeld(r.variable) && !(r.hasPartner() && isHeld(r.partner))) {
      active->risenAcrossReach.push_back(r);
    }
  }
  for (unsigned long i : risingVariables()) {
    if (!isHeld(i)) active->rising.push_back(i);
  }
  const std::vector<unsigned long> risenThere = risenAcrossReach();
  const auto acrossReach = [&risenThere](unsigned long i) {
    return std::binary_search(risenThere.begin(), risenThere.end(), i);
  };
  for (unsigned long i : risen) {
    if (!isHeld(i) && !acrossReach(i)) active->rising.push_back(i);
  }
  for (unsigned long i : beyond) {
    if (!acrossReach(i)) active->rising.push_back(i);
  }
  std::sort(active->rising.begin(), active->rising.end());
  active->rising.erase(std::unique(active->rising.begin(), active->rising.end()),
                       active->rising.end());
}
