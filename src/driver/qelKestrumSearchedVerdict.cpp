// The verdict that the search from the measured point makes
// (decideBySearch), and the variance step taken again where that verdict
// is not the readings': with the coefficients that the search's rise moved
// held at their values, whose figures then go, or, where nothing rose,
// with those that a reading called the point no maximum along held on the
// bound they lie on or at their values. Called by analyzeResults
// (qelKestrumResults.cpp) once the step has measured the point.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "qelDisplay.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelMessageDeferral.h"
#include "qelModelSpec.h"
#include "qelNearlyFlatMessages.h"
#include "qelPointRead.h"
#include "qelReportedPointMove.h"
#include "qelRiseSearch.h"
#include "qelSortedIndices.h"
#include "qelVarianceStep.h"
#include "trBounds.h"
#include "trFunction.h"

namespace {

// The variables that the readings called the point no maximum along: the
// upward and risen verdicts' variables, and the rise's direction.
std::vector<unsigned long> namedByReadings(const qelVarianceStep& step,
                                           const qelEstimationResult& r) {
  std::vector<unsigned long> named = r.notMaximumAlong;
  using Kind = qelDirectionVerdict::Kind;
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.kind != Kind::Upward && v.kind != Kind::Risen &&
        v.kind != Kind::RisenAcrossReach) {
      continue;
    }
    for (unsigned long i : v.variables) qelSortedIndices::add(&named, i);
  }
  return named;
}

}  // namespace

void qelKestrum::decideBySearch(trVector& x, qelBoolean* computed,
                                qelBoolean* robustComputed,
                                qelMessageDeferral* deferral,
                                qelError*& err) {
  if (!needsRiseSearch()) return;
  const qelReal logLikelihood = -reportedValue;
  // The point judged, where the step took it: the step is taken again
  // from it, and the pins take its values.
  const trVector judged = x;
  MeasuredFrom from;
  from.point = x;
  from.reportedPoint = reportedPoint;
  from.reportedValue = reportedValue;
  from.logLikelihood = estimationResult.loglikelihood;
  from.shown = estimationResult.shownPoint;
  from.shownName = estimationResult.shownPointName;
  const qelRiseSearch::Outcome outcome =
      searchForRise(judged, logLikelihood, err);
  if (err != NULL) return;
  estimationResult.searched = true;
  estimationResult.searchRestarts = outcome.starts.size();
  const bool readNoMaximum = estimationResult.isNotMaximum != qelFALSE;
  // A rise from the point makes it no maximum; one that only a restart
  // away from a local maximum finds leaves its figures as they are.
  const bool risen = outcome.risen && !outcome.localMaximum;
  std::vector<Pin> pins;
  if (risen) {
    for (unsigned long i : outcome.moved) {
      pins.push_back({i, judged[i], false});
    }
  } else if (!pinFalls(outcome, judged, readNoMaximum, &pins, err)) {
    return;
  }
  // Where the restart from the point itself ends higher, that end is the
  // point reported.
  const bool polished = !risen && outcome.polishedHigher;
  if (pins.empty() && !polished) {
    // The readings' verdict stands: said as they said it.
    deferral->release();
    sayRiseSearch(outcome, logLikelihood);
    sayHigherMaximum(outcome, judged);
    return;
  }
  // The readings' words at the end give way to the search's verdict; the
  // move that took the point from the optimiser's end is said again.
  deferral->discard();
  // At a point that is no maximum, held steps that reached the held
  // model's maximum stopped there: no words call it a maximum.
  if (pointMove != nullptr && risen &&
      pointMove->stop == qelHeldPointMoves::Stop::AtMaximum) {
    pointMove->stop = qelHeldPointMoves::Stop::Stopped;
    from.shown = pointMove->shown();
  }
  if (pointMove != nullptr) sayAgain(*pointMove);
  std::unique_ptr<qelReportedPointMove> firstMove = std::move(pointMove);
  sayRiseSearch(outcome, logLikelihood);
  moveToSearchedEnd(outcome, risen, &pins, &from, &firstMove);
  // The step taken again with them pinned: where its readings still name
  // variables that the point would be no maximum along, those join the
  // pins, since the search has decided, and the step is taken once more.
  for (int round = 0;; ++round) {
    qelMessageDeferral again;
    measureWithPins(x, from, pins, computed, robustComputed, err);
    if (err != NULL) return;
    const unsigned long before = pins.size();
    if (round < maxPinRounds &&
        !pinNamedByReadings(from.point, risen, &pins, err)) {
      return;
    }
    if (pins.size() == before) break;
    again.discard();
  }
  // Taken again from the point that the first measure moved to: that move
  // is the report's, where no other followed it.
  if (pointMove == nullptr && firstMove != nullptr) {
    pointMove = std::move(firstMove);
    estimationResult.shownPoint = from.shown;
    estimationResult.shownPointName = from.shownName;
  }
  // A pin that the constraints hold at its value with the held bounds has
  // its figure, 0, and their words.
  std::vector<unsigned long> withheld;
  const std::vector<unsigned long>& tied = estimationResult.heldByConstraints;
  for (const Pin& p : pins) {
    if (!p.onBound &&
        !std::binary_search(tied.begin(), tied.end(), p.variable)) {
      qelSortedIndices::add(&withheld, p.variable);
    }
  }
  // Those that the constraints tie to them derive from them.
  for (unsigned long i : searchTiedToPins) qelSortedIndices::add(&withheld, i);
  searchTiedToPins.clear();
  // The verdict is the search's: the readings' own words of a rise go.
  qelEstimationResult& r = estimationResult;
  for (unsigned long i : r.notMaximumAlong) qelSortedIndices::add(&withheld, i);
  r.forgetReadingsRise();
  qelSortedIndices::remove(&r.heldAtBounds, withheld);
  for (unsigned long i : withheld) qelSortedIndices::add(&r.withheldFigures, i);
  const std::string names = qelNearlyFlatMessages::namesOf(withheld);
  const bool one = withheld.size() == 1;
  std::ostringstream words;
  if (risen) {
    const qelRiseSearch::End& e = outcome.ends[outcome.best];
    std::vector<std::pair<unsigned long, qelReal> > moved;
    for (unsigned long i : outcome.moved) moved.push_back({i, e.point[i]});
    qelPointRead named = qelPointRead::of(moved, from.point, outcome.rise,
                                          nullptr, nullptr,
                                          qelPointRead::Others::Reestimated);
    r.isNotMaximum = qelTRUE;
    r.searchedRise.rise = outcome.rise;
    r.searchedRise.logLikelihood = e.logLikelihood;
    r.searchedRise.along = qelNearlyFlatMessages::namesOf(outcome.moved);
    r.searchedRise.point = named.words();
    r.searchedRise.at = e.point;
    if (!withheld.empty()) {
      words << "The standard " << (one ? "error of " : "errors of ") << names
            << (one ? " is" : " are")
            << " not available: the point is not a maximum, and a search "
               "from it rises with "
            << (one ? "it" : "them") << " moved";
      if (withheld.size() < qelModelSpec::the()->getNbrNonFixedParameters()) {
        words << "; those of the other parameters are the ones of the model "
                 "with "
              << (one ? "it" : "them") << " held at "
              << (one ? "its value" : "their values");
      }
      words << ".";
    }
  } else {
    r.isNotMaximum = qelFALSE;
    if (!withheld.empty()) {
      words << "The standard " << (one ? "error of " : "errors of ") << names
            << (one ? " is" : " are")
            << " not available: a search from the point finds nothing "
               "higher with "
            << (one ? "it" : "them")
            << " moved, and the data do not determine "
            << (one ? "it" : "them")
            << " there; those of the other parameters are the ones of the "
               "model with "
            << (one ? "it" : "them") << " held at "
            << (one ? "its value." : "their values.");
    }
  }
  if (words.tellp() > 0) {
    GENERAL_MESSAGE(words.str());
    r.withheldWords.push_back(words.str());
  }
  sayHigherMaximum(outcome, judged);
}

void qelKestrum::sayHigherMaximum(const qelRiseSearch::Outcome& outcome,
                                  const trVector& judged) {
  if (!outcome.risen || !outcome.localMaximum || outcome.best < 0) return;
  // Every move from the point lowers the log-likelihood: the point is a
  // maximum, its figures its own, and the higher one is named beside it,
  // where a start from it leads.
  const qelRiseSearch::End& e = outcome.ends[outcome.best];
  std::vector<std::pair<unsigned long, qelReal> > moved;
  for (unsigned long i : outcome.moved) moved.push_back({i, e.point[i]});
  const qelPointRead named =
      qelPointRead::of(moved, judged, outcome.rise, nullptr, nullptr,
                       qelPointRead::Others::Reestimated);
  const qelString along = qelNearlyFlatMessages::namesOf(outcome.moved);
  // The higher maximum is kept as a rise is, the point staying a maximum:
  // its words and the reports' read it from there.
  qelEstimationResult& r = estimationResult;
  r.searchedRise.rise = outcome.rise;
  r.searchedRise.logLikelihood = e.logLikelihood;
  r.searchedRise.along = along;
  r.searchedRise.point = named.words();
  r.searchedRise.at = e.point;
  std::ostringstream words;
  words << "The point is a local maximum; a search from around it finds a "
           "higher maximum, "
        << std::setprecision(14) << e.logLikelihood << std::setprecision(6)
        << " (" << outcome.rise << " higher), at " << named.words()
        << ". Start again from that maximum: set the starting values of "
        << along << " to those of the point named.";
  WARNING(words.str());
  r.withheldWords.push_back(words.str());
}

void qelKestrum::moveToSearchedEnd(
    const qelRiseSearch::Outcome& outcome, bool risen, std::vector<Pin>* pins,
    MeasuredFrom* from, std::unique_ptr<qelReportedPointMove>* move) {
  // Where nothing rose and bounds are held, the maximum of the model with
  // them held, higher than the point beyond the rounding, is the point
  // reported, the move said; else the end of the point's own restart,
  // where that is higher.
  if (!risen && outcome.heldMaximumHigher) {
    moveToHeldMaximum(outcome.heldMaximum, *pins, from, move);
  } else if (!risen && outcome.polishedHigher) {
    moveToHeldMaximum(outcome.polished, *pins, from, move);
  }
  // Those pinned at their values keep them where the point moved to.
  for (Pin& p : *pins) {
    if (!p.onBound) p.value = from->point[p.variable];
  }
}

void qelKestrum::moveToHeldMaximum(
    const qelRiseSearch::End& m, const std::vector<Pin>& pins,
    MeasuredFrom* from, std::unique_ptr<qelReportedPointMove>* move) {
  std::unique_ptr<qelReportedPointMove> said(new qelReportedPointMove());
  said->from = (*move != nullptr) ? (*move)->from : "the optimiser's point";
  said->fromLogLikelihood =
      (*move != nullptr) ? (*move)->fromLogLikelihood : -from->reportedValue;
  said->toLogLikelihood = m.logLikelihood;
  said->stop = qelHeldPointMoves::Stop::AtMaximum;
  qelModelSpec* spec = qelModelSpec::the();
  for (const Pin& p : pins) {
    if (!p.onBound) continue;
    qelError* e = NULL;
    qelReportedPointMove::OnBound b;
    b.name = spec->getEstimatedParameterName(p.variable);
    b.bound = p.value;
    b.upper = p.value == bounds->getUpper(p.variable, e);
    delete e;
    said->held.push_back(b);
  }
  if (said->held.empty()) {
    // The point's own steps, nothing held: the coefficients that they
    // moved.
    for (unsigned long i : qelReportedPointMove::movedAlong(
             from->point, m.point,
             problem->getVarianceStep().getUnitsAtSolution())) {
      said->along.push_back(spec->getEstimatedParameterName(i));
    }
    if (said->along.empty()) return;
  }
  said->shownOnScreen = true;
  sayAgain(*said);
  from->point = m.point;
  from->reportedPoint = m.point;
  from->reportedValue = -m.logLikelihood;
  from->logLikelihood = m.logLikelihood;
  from->shown = said->shown();
  from->shownName = said->shownName();
  *move = std::move(said);
}

bool qelKestrum::pinFalls(const qelRiseSearch::Outcome& outcome,
                          const trVector& at, bool readNoMaximum,
                          std::vector<Pin>* pins, qelError*& err) {
  // What the falls from the held bounds decide where the step did not
  // hold them: a bound that falls is held, and a variable that the point
  // does not see there beside it has no figure. A bound that the step
  // holds stays held (a fall within the search's rounding is no rise),
  // but for one whose move the point does not see at all.
  const std::vector<unsigned long>& heldFirst = estimationResult.heldAtBounds;
  const auto heldThere = [&heldFirst](unsigned long i) {
    return std::binary_search(heldFirst.begin(), heldFirst.end(), i);
  };
  const auto decided = [&heldThere](const qelRiseSearch::Outcome::Fall& f) {
    return f.read &&
           (!heldThere(f.variable) || (f.unseen && !f.falls));
  };
  bool differs = readNoMaximum;
  for (const qelRiseSearch::Outcome::Fall& f : outcome.falls) {
    differs = differs || (decided(f) && f.falls != heldThere(f.variable));
  }
  if (!differs) return true;
  for (const qelRiseSearch::Outcome::Fall& f : outcome.falls) {
    if (!decided(f)) continue;
    const qelReal bound = f.side > 0 ? bounds->getUpper(f.variable, err)
                                     : bounds->getLower(f.variable, err);
    if (err != NULL) return false;
    pins->push_back(f.falls ? Pin{f.variable, bound, true}
                            : Pin{f.variable, at[f.variable], false});
  }
  return !readNoMaximum || pinNamedByReadings(at, false, pins, err);
}

bool qelKestrum::pinNamedByReadings(const trVector& at, bool atValues,
                                    std::vector<Pin>* pins, qelError*& err) {
  const std::vector<unsigned long> named =
      namedByReadings(problem->getVarianceStep(), estimationResult);
  const qelVariables units = problem->getVarianceStep().getUnitsAtSolution();
  for (unsigned long i : named) {
    if (i >= dimension) continue;
    if (std::any_of(pins->begin(), pins->end(),
                    [i](const Pin& p) { return p.variable == i; })) {
      continue;
    }
    const qelReal lower = bounds->getLower(i, err);
    const qelReal upper = bounds->getUpper(i, err);
    if (err != NULL) return false;
    if (!(lower < upper)) continue;
    // On its bound, within a tenth of its unit: held there, where the
    // search found nothing higher.
    const qelReal unit =
        (i < units.size() && std::isfinite(units[i])) ? units[i] : 0.0;
    const qelReal reach = std::max(0.1 * unit, 1e-12);
    if (!atValues && std::fabs(at[i] - lower) <= reach) {
      pins->push_back({i, lower, true});
    } else if (!atValues && std::fabs(at[i] - upper) <= reach) {
      pins->push_back({i, upper, true});
    } else {
      pins->push_back({i, at[i], false});
    }
  }
  return true;
}

void qelKestrum::measureWithPins(trVector& x, const MeasuredFrom& from,
                                 const std::vector<Pin>& pins,
                                 qelBoolean* computed,
                                 qelBoolean* robustComputed, qelError*& err) {
  // The point that the first measure judged, the pinned ones at their
  // values.
  x = from.point;
  reportedPoint = from.reportedPoint;
  reportedValue = from.reportedValue;
  estimationResult.loglikelihood = from.logLikelihood;
  std::vector<std::pair<qelReal, qelReal> > box;
  bool moved = false;
  searchPinsOnBounds.clear();
  searchPinsAtValues.clear();
  searchTiedToPins.clear();
  for (const Pin& p : pins) {
    box.push_back({bounds->getLower(p.variable, err),
                   bounds->getUpper(p.variable, err)});
    if (err != NULL) return;
    qelSortedIndices::add(p.onBound ? &searchPinsOnBounds : &searchPinsAtValues,
              p.variable);
    moved = moved || x[p.variable] != p.value;
    x[p.variable] = p.value;
  }
  searchBoxLower = problem->getLowerBounds(err);
  if (err != NULL) return;
  searchBoxUpper = problem->getUpperBounds(err);
  if (err != NULL) return;
  for (const Pin& p : pins) {
    bounds->setBounds(p.variable, p.value, p.value, err);
    if (err != NULL) return;
  }
  // The step reads the matrices of the point's last evaluation.
  trVector g(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  const qelReal f =
      minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  if (err == NULL && success && moved) {
    reportedPoint = x;
    reportedValue = f;
    estimationResult.loglikelihood = -f;
  }
  if (err == NULL) {
    *computed = computeVarianceCovariance(x, robustComputed, err);
  }
  // The box is the model's again.
  qelError* restoring = NULL;
  for (unsigned long k = 0; k < pins.size(); ++k) {
    bounds->setBounds(pins[k].variable, box[k].first, box[k].second,
                      restoring);
  }
  delete restoring;
  searchPinsOnBounds.clear();
  searchPinsAtValues.clear();
  if (err != NULL) return;
  checkSolutionMeetsConstraints(x, err);
  if (err != NULL) return;
  checkSolutionIsMaximum();
}
