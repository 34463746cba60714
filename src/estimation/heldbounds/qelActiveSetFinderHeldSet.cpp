// The held set of the active set at the solution (qelActiveSetFinder.h):
// the selection at the point (qelActiveSetAtSolution), the held bounds'
// search (qelHeldBoundsSearch) whose decision it holds, or at an end that
// is no maximum the bounds that the point lies on with the gradient
// pushing against them, and, beside equalities, the one test of the
// bounds that a point on them within the box reaches with those already
// held (reaches), which both take. The finder's find calls them.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelActiveSetFinder.h"
#include "qelDisplay.h"
#include "qelHeldBoundsSearch.h"
#include "qelOptimalityTolerances.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

bool qelActiveSetFinder::reaches(
    const std::vector<std::pair<unsigned long, int>>& bounds) {
  if (err != NULL) return false;
  std::vector<std::pair<unsigned long, qelReal>> at;
  for (const std::pair<unsigned long, int>& b : bounds) {
    if (b.first < n) {
      at.emplace_back(b.first, b.second > 0 ? upper[b.first] : lower[b.first]);
    }
  }
  return equalityMoves().reaches(x, at, lower, upper, err) && err == NULL;
}

void qelActiveSetFinder::startSelection(bool everyBound) {
  selection.emplace(gradient, units);
  if (!equalityMoves().empty()) {
    selection->reachOnly(
        [this](const std::vector<std::pair<unsigned long, int>>& bounds) {
          return reaches(bounds);
        });
  }
  for (const trVector& a : equalities) selection->addEquality(a);
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    selection->addInequality(inequalities[k], inequalityGaps[k].first,
                             inequalityGaps[k].second);
  }
  const std::vector<unsigned long> across = risenAcrossReach();
  for (unsigned long i = 0; i < n; ++i) {
    // Where the search fell short of the optimiser's end, nothing is held
    // there but what cannot move.
    if (model.released && upper[i] > lower[i]) continue;
    // Nor a bound from which the values rise into the box, nor one that
    // they leave free.
    if (std::binary_search(across.begin(), across.end(), i) ||
        std::binary_search(leftFree.begin(), leftFree.end(), i)) {
      continue;
    }
    // A bound that the values hold is held as the search's are.
    const int fall = sideOfFall(i);
    if (fall != 0) {
      selection->holdAt(i, fall);
      continue;
    }
    if (everyBound || decidedBySelection(i)) {
      selection->addBounds(i, x[i], lower[i], upper[i]);
    }
  }
  for (unsigned long i : empty) {
    if (!model.released) selection->holdUnlessPulledIn(i);
  }
  // Along those the log-likelihood keeps rising beyond the point: the
  // measure has no maximum to measure them from.
  for (unsigned long i : beyond) selection->leaveOutOfMeasure(i);
  // Nor from a variable whose scores are their terms' rounding.
  if (model.roundingColumns != nullptr) {
    for (unsigned long i : *model.roundingColumns) {
      selection->leaveOutOfMeasure(i);
    }
  }
  selection->decide();
}

bool qelActiveSetFinder::decidedBySelection(unsigned long i) const {
  return !(upper[i] > lower[i]) ||
         std::binary_search(flat.begin(), flat.end(), i) ||
         std::binary_search(risen.begin(), risen.end(), i) ||
         std::binary_search(empty.begin(), empty.end(), i) ||
         sideOfFall(i) != 0 || isPartnerAcrossReach(i);
}

bool qelActiveSetFinder::holdBounds(qelHeldBoundsSearch::Decision* decision) {
  if (model.released) return true;
  if (model.round > 0 && !model.endMeasuredMaximum) {
    // The end was no maximum: its held variables only move onto their
    // bounds.
    startSelection(true);
    return true;
  }
  // The model that the search maximises over the box: the variables that
  // the inversion would take with nothing held by it, those among them
  // whose bounds it holds, and the constraints active at the point.
  qelActiveSet at;
  describeSearchModel(&at);
  const std::vector<unsigned long>& heldBySelection = selection->getHeld();
  qelHeldBoundsSearch::Model m;
  m.model = &at;
  m.gradient = &gradient;
  m.units = &units;
  if (!equalityMoves().empty()) {
    m.reaches = [this](const std::vector<std::pair<unsigned long, int>>& b) {
      return reaches(b);
    };
  }
  for (unsigned long i : searchFree()) {
    m.free.push_back(i);
    if (!decidedBySelection(i) &&
        !std::binary_search(leftFree.begin(), leftFree.end(), i)) {
      m.candidates.push_back(i);
    }
    if (std::binary_search(flat.begin(), flat.end(), i)) m.still.push_back(i);
  }
  for (unsigned long i : heldBySelection) {
    m.held.push_back(i);
    m.sides.push_back(selection->getHeldSide(i));
  }
  if (!model.search->decide(m, decision, err) || err != NULL) {
    return reportError(err);
  }
  promisedMeasure = std::sqrt(2.0 * std::max(0.0, decision->modelled));
  // An optimiser's end whose gradient, with the search's bounds that it
  // lies on held, is within the tolerance is one from which the search's
  // steps go on to the maximum over the box, however far along a nearly
  // flat combination it lies; until they reach it, the rise that the
  // model promises joins the measure.
  const auto holdDecided = [&](bool onlyNear) {
    for (unsigned long k = 0; k < decision->held.size(); ++k) {
      const unsigned long i = decision->held[k];
      const qelReal bound = decision->sides[k] > 0 ? upper[i] : lower[i];
      if (onlyNear && !qelActiveSetAtSolution::withinReach(x[i], bound)) {
        selection->addBounds(i, x[i], lower[i], upper[i], false);
        continue;
      }
      selection->holdAt(i, decision->sides[k]);
    }
    for (unsigned long i : m.candidates) {
      if (!std::binary_search(decision->held.begin(), decision->held.end(),
                              i)) {
        selection->addBounds(i, x[i], lower[i], upper[i], false);
      }
    }
    selection->decide();
  };
  bool endIsMaximum = true;
  if (model.round == 0) {
    holdDecided(true);
    endIsMaximum = selection->getOptimalityMeasure() <= qelOptimalityTolerance;
    startSelection(false);
  }
  if (endIsMaximum) {
    holdDecided(false);
    // The held set as the search decided it, said once, where it stands.
    if (decision->held.empty()) {
      DEBUG_MESSAGE("No bound held, the model's maximum over the box "
                    "promising "
                    << decision->promised << " of log-likelihood");
    } else {
      DEBUG_MESSAGE("The held bounds: " << decision->held.size()
                                        << " held, the held model's maximum "
                                           "promising "
                                        << decision->promised
                                        << " of log-likelihood");
    }
    return true;
  }
  // An end that is no maximum: the bounds that it lies on, with the
  // gradient pushing against them there, are held, and the others follow
  // the held ones onto their bounds; no step is taken toward a maximum,
  // and the search's maximum over the box, which would take one, is not
  // the held set.
  DEBUG_MESSAGE("The optimiser's end is no maximum: the bounds held are "
                "those that it lies on with the gradient pushing against "
                "them, not those of the maximum over the box");
  startSelection(true);
  *decision = qelHeldBoundsSearch::Decision();
  promisedMeasure = 0.0;
  return true;
}
