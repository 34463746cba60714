// The verdict that the search from the measured point makes
// (decideBySearch), and the variance step taken again where that verdict
// is not the readings': with the coefficients that the search's rise moved
// held at their values, whose figures then go, or, where nothing rose,
// with those that a reading called the point no maximum along held on the
// bound they lie on or at their values; a nearly flat combination is held
// as one, by one member, whose others have no figure either. The point
// that a rise names (namedPointOf): every coefficient that it moves
// beyond its rounding, on the equalities as written. Called by
// analyzeResults (qelKestrumResults.cpp) once the step has measured the
// point.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "qelDisplay.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelVerdictWords.h"
#include "qelModelSpec.h"
#include "qelNearlyFlatMessages.h"
#include "qelNotMaximumAdvice.h"
#include "qelPointRead.h"
#include "qelReportedPointMove.h"
#include "qelRiseSearch.h"
#include "qelSortedIndices.h"
#include "qelStringUtils.h"
#include "qelVarianceStep.h"
#include "qelVarianceStepMessages.h"
#include "trBounds.h"
#include "trFunction.h"

namespace {

// The variables that the readings called the point no maximum along: the
// upward and risen verdicts' variables, and the rise's direction; not
// those of a combination that the data determine only through their
// rounding, along which no rise is read.
std::vector<unsigned long> namedByReadings(const qelVarianceStep& step,
                                           const qelEstimationResult& r) {
  std::vector<unsigned long> named = r.notMaximumAlong;
  using Kind = qelDirectionVerdict::Kind;
  const std::vector<qelFlatReading>& readings = step.getFlatReadings();
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    if (v.kind != Kind::Upward && v.kind != Kind::Risen &&
        v.kind != Kind::RisenAcrossReach) {
      continue;
    }
    if (v.reading >= 0 &&
        static_cast<unsigned long>(v.reading) < readings.size() &&
        readings[v.reading].onlyThroughRounding()) {
      continue;
    }
    for (unsigned long i : v.variables) qelSortedIndices::add(&named, i);
  }
  return named;
}

// The variables that the step's verdicts leave undetermined at the point
// (an invariance to normalise, not identified, merged classes, flat, no
// first-order information there).
std::vector<unsigned long> undeterminedAtPoint(const qelVarianceStep& step,
                                               const qelEstimationResult& r) {
  using Kind = qelDirectionVerdict::Kind;
  std::vector<unsigned long> named;
  for (const qelDirectionVerdict& v : step.getDirectionVerdicts()) {
    switch (v.kind) {
      case Kind::Invariant:
      case Kind::Unseen:
      case Kind::Unattained:
      case Kind::Merged:
      case Kind::Flat:
      case Kind::NullAtPoint:
        for (unsigned long i : v.variables) qelSortedIndices::add(&named, i);
        break;
      default:
        break;
    }
  }
  for (unsigned long i : r.notIdentified) qelSortedIndices::add(&named, i);
  return named;
}

// Drops from `text`'s lines those of `gone`.
void dropLines(qelString* text, const std::vector<qelString>& gone) {
  std::istringstream lines(*text);
  qelString kept;
  qelString line;
  while (std::getline(lines, line)) {
    if (std::find(gone.begin(), gone.end(), line) == gone.end()) {
      appendLine(&kept, line);
    }
  }
  *text = kept;
}

// "the model with them held at their values", or with the ones that hold
// their combinations where those are fewer.
std::string modelHeld(const std::vector<unsigned long>& withheld,
                      const std::vector<unsigned long>& heldOnes) {
  const bool all = heldOnes.empty() || heldOnes == withheld;
  const bool one = (all ? withheld.size() : heldOnes.size()) == 1;
  std::ostringstream str;
  str << "the model with "
      << (all ? (one ? "it" : "them")
              : qelNearlyFlatMessages::namesOf(heldOnes))
      << " held at " << (one ? "its value" : "their values");
  return str.str();
}

}  // namespace

// "The model is not identified along the combination of A and B: ...": a
// combination that the data determine only through their rounding, along
// which the search, with it held, finds nothing higher.
std::string qelKestrum::roundingWords(const HeldAsOne& c,
                                      const qelFlatReading* f) {
  const std::string by =
      qelNearlyFlatMessages::namesOf(std::vector<unsigned long>{c.by});
  std::ostringstream str;
  str << "The model is not identified along "
      << qelNearlyFlatMessages::directionOf(c.members) << ": the "
      << qelNearlyFlatMessages::rowsOwn(true)
      << " scores along it lie within the rounding of their terms, at the "
         "point and beside it, so that the data determine it only through "
         "their rounding, whatever ";
  if (f != nullptr && f->rise > 0.0) {
    str << "the rise of " << f->rise
        << " that its values show at a point read along it";
  } else {
    str << "its values show";
  }
  str << "; a search from the point, with " << by
      << " held at its value, finds nothing higher. Their standard errors "
         "are not available; those of the other parameters are the ones of "
         "the model with "
      << by << " held at its value. For example, fix " << by << ".";
  return str.str();
}

void qelKestrum::decideBySearch(trVector& x, qelBoolean* computed,
                                qelBoolean* robustComputed,
                                qelVerdictWords* verdictWords,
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
  // The combinations held as one, taken before the step is taken again.
  const std::vector<HeldAsOne> rounding = roundingCombinations();
  std::vector<qelFlatReading> readings =
      problem->getVarianceStep().getFlatReadings();
  trVector gradient;
  qelRiseSearch::Outcome outcome;
  outcome = searchForRise(judged, logLikelihood, err, &gradient);
  if (err != NULL) return;
  estimationResult.searched = true;
  estimationResult.searchRestarts = outcome.starts.size();
  const bool readNoMaximum = estimationResult.isNotMaximum != qelFALSE;
  // A rise from the point makes it no maximum; one that only a restart
  // away from a local maximum finds leaves its figures as they are.
  const bool risen = outcome.risen && !outcome.localMaximum;
  // The point named and the rise's credit, read with the step's Hessian
  // at the point judged.
  qelPointRead named;
  std::vector<unsigned long> credited;
  if (outcome.risen) {
    const qelMyMatrix* h = problem->getVarianceStep().getHessianAtSolution();
    credited = creditOf(outcome, from.point, h, gradient, &named);
  }
  std::vector<Pin> pins;
  std::vector<unsigned long> asOne;
  if (risen) {
    pinRise(credited, judged, &pins, &asOne);
  } else if (!pinFalls(outcome, judged, readNoMaximum, &pins, &asOne, err)) {
    return;
  }
  // Where the restart from the point itself ends higher, that end is the
  // point reported.
  const bool polished = !risen && outcome.polishedHigher;
  if (pins.empty() && !polished) {
    // The readings' verdict stands: said as they said it; beside a higher
    // maximum, the bounds that it holds without the advice of a maximum.
    if (outcome.risen && !heldWords.first.empty()) {
      verdictWords->replace(heldWords.first, heldWords.second);
      std::replace(estimationResult.withheldWords.begin(),
                   estimationResult.withheldWords.end(), heldWords.first,
                   heldWords.second);
    }
    verdictWords->write();
    sayRiseSearch(outcome, logLikelihood);
    sayHigherMaximum(outcome, named, credited);
    return;
  }
  // The readings' words at the end give way to the search's verdict; the
  // move that took the point from the optimiser's end is said again.
  verdictWords->drop();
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
  // The words of the last measure are those of the verdict.
  std::unique_ptr<qelVerdictWords> measured;
  for (int round = 0;; ++round) {
    measured.reset(new qelVerdictWords());
    // Beside a rise, or a higher maximum, the bounds that the step holds
    // get no advice of a maximum.
    measuringBesideRise = outcome.risen;
    measureWithPins(x, from, pins, computed, robustComputed, err);
    measuringBesideRise = false;
    if (err != NULL) return;
    const unsigned long before = pins.size();
    if (round < maxPinRounds &&
        !pinNamedByReadings(from.point, risen, &pins, &asOne, err)) {
      return;
    }
    // A combination held as one that was more than one direction leaves
    // some of its other members undetermined among themselves: those are
    // pinned too, each at its value.
    if (round < maxPinRounds) {
      const std::vector<unsigned long>& unknown = estimationResult.notIdentified;
      std::vector<unsigned long> more;
      for (unsigned long i : asOne) {
        if (std::binary_search(unknown.begin(), unknown.end(), i)) {
          more.push_back(i);
        }
      }
      qelSortedIndices::remove(&asOne, more);
      for (unsigned long i : more) pins.push_back({i, from.point[i], false});
    }
    if (pins.size() == before) break;
    measured->drop();
  }
  // Taken again from the point that the first measure moved to: that move
  // is the report's, where no other followed it.
  if (pointMove == nullptr && firstMove != nullptr) {
    pointMove = std::move(firstMove);
    estimationResult.shownPoint = from.shown;
    estimationResult.shownPointName = from.shownName;
  }
  sayPinnedVerdict(outcome, risen, measured.get(), *robustComputed != qelFALSE,
                   named, credited, pins, asOne, rounding, readings);
  sayHigherMaximum(outcome, named, credited);
}

void qelKestrum::sayPinnedVerdict(const qelRiseSearch::Outcome& outcome,
                                  bool risen, qelVerdictWords* measured,
                                  bool robustKept,
                                  const qelPointRead& named,
                                  const std::vector<unsigned long>& credited,
                                  const std::vector<Pin>& pins,
                                  const std::vector<unsigned long>& asOne,
                                  const std::vector<HeldAsOne>& rounding,
                                  const std::vector<qelFlatReading>& readings) {
  // A pin that the constraints hold at its value with the held bounds has
  // its figure, 0, and their words.
  std::vector<unsigned long> withheld;
  std::vector<unsigned long> heldOnes;
  const std::vector<unsigned long>& tied = estimationResult.heldByConstraints;
  for (const Pin& p : pins) {
    if (!p.onBound &&
        !std::binary_search(tied.begin(), tied.end(), p.variable)) {
      qelSortedIndices::add(&withheld, p.variable);
      qelSortedIndices::add(&heldOnes, p.variable);
    }
  }
  // The other members of a combination held as one have none either.
  for (unsigned long i : asOne) qelSortedIndices::add(&withheld, i);
  // Those that the constraints tie to them derive from them.
  for (unsigned long i : searchTiedToPins) qelSortedIndices::add(&withheld, i);
  searchTiedToPins.clear();
  // The verdict is the search's: the readings' own words of a rise go.
  qelEstimationResult& r = estimationResult;
  const std::vector<unsigned long> undetermined =
      risen ? setAsideDeterminationWords(measured, withheld)
            : std::vector<unsigned long>();
  for (unsigned long i : r.notMaximumAlong) qelSortedIndices::add(&withheld, i);
  r.forgetReadingsRise();
  qelSortedIndices::remove(&r.heldAtBounds, withheld);
  for (unsigned long i : withheld) qelSortedIndices::add(&r.withheldFigures, i);
  if (!risen) sayUnseenNotIdentified(pins, &withheld);
  // The held-bound rule holds for what the search holds at its values:
  // while the model holds one, the sandwich matrix is not formed, and the
  // robust columns go with a word.
  std::vector<unsigned long> atValues;
  for (const Pin& p : pins) {
    if (!p.onBound) qelSortedIndices::add(&atValues, p.variable);
  }
  const bool robustGone = !atValues.empty() &&
                          problem->isRobustMatrixPossible() && !robustKept &&
                          r.heldAtBounds.empty();
  const std::string robust = robustGone ? robustWords(atValues) : std::string();
  const auto say = [&r](const std::string& text) {
    if (text.empty()) return;
    GENERAL_MESSAGE(text);
    r.withheldWords.push_back(text);
  };
  if (risen) {
    r.isNotMaximum = qelTRUE;
    keepSearchedRise(outcome, named, credited);
    say(withheld.empty() ? robust
                         : riseWords(withheld, heldOnes, undetermined) +
                               (robust.empty() ? "" : " " + robust));
    return;
  }
  r.isNotMaximum = qelFALSE;
  // A combination that the data determine only through their rounding is
  // said as such; the others as the search left them.
  std::vector<unsigned long> others = withheld;
  for (const HeldAsOne& c : rounding) {
    if (!std::binary_search(withheld.begin(), withheld.end(), c.by)) continue;
    const qelFlatReading* f =
        (c.reading >= 0 && static_cast<unsigned long>(c.reading) <
                               readings.size())
            ? &readings[c.reading]
            : nullptr;
    say(roundingWords(c, f));
    qelSortedIndices::remove(&others, c.members);
    qelSortedIndices::remove(&heldOnes, {c.by});
  }
  if (others.empty()) {
    say(robust);
    return;
  }
  const std::string names = qelNearlyFlatMessages::namesOf(others);
  const bool one = others.size() == 1;
  std::ostringstream words;
  words << "The standard " << (one ? "error of " : "errors of ") << names
        << (one ? " is" : " are")
        << " not available: a search from the point finds nothing higher "
           "with "
        << (one ? "it" : "them") << " moved, and the data do not determine "
        << (one ? "it" : "them") << " there; those of the other parameters "
        << "are the ones of " << modelHeld(others, heldOnes) << ".";
  if (!robust.empty()) words << " " << robust;
  say(words.str());
}

std::vector<unsigned long> qelKestrum::setAsideDeterminationWords(
    qelVerdictWords* measured, const std::vector<unsigned long>& withheld) {
  // Beside a rise, what the step says of what the point determines is no
  // verdict of a maximum: those it leaves undetermined have no figure, as
  // the step withholds them, and the rise's words name them.
  qelEstimationResult& r = estimationResult;
  const qelVarianceStep& step = problem->getVarianceStep();
  const std::vector<qelString>& said = step.getDeterminationWords();
  measured->forget(said);
  dropLines(&r.flatText, said);
  r.withheldWords.erase(
      std::remove_if(r.withheldWords.begin(), r.withheldWords.end(),
                     [&said](const qelString& w) {
                       return std::find(said.begin(), said.end(), w) !=
                              said.end();
                     }),
      r.withheldWords.end());
  std::vector<unsigned long> undetermined = undeterminedAtPoint(step, r);
  qelSortedIndices::remove(&undetermined, withheld);
  return undetermined;
}

void qelKestrum::sayUnseenNotIdentified(const std::vector<Pin>& pins,
                                        std::vector<unsigned long>* withheld) {
  // Where nothing rose, those whose bound the point does not see are not
  // identified, in the words that the step gives a coefficient with which
  // the log-likelihood does not change, and listed with the flat
  // directions, as where the step itself reads them so.
  qelEstimationResult& r = estimationResult;
  std::vector<unsigned long> unseen;
  for (const Pin& p : pins) {
    if (p.unseen && !p.onBound &&
        qelSortedIndices::contains(*withheld, p.variable)) {
      qelSortedIndices::add(&unseen, p.variable);
    }
  }
  if (unseen.empty()) return;
  qelString said;
  qelVarianceStepMessages::reportNotIdentified(
      unseen, {}, dimension, &r.eigenVectors, &r.smallestSingularValue, &said);
  appendLine(&r.flatText, said);
  qelSortedIndices::remove(withheld, unseen);
  qelSortedIndices::remove(&r.withheldFigures, unseen);
  for (unsigned long i : unseen) qelSortedIndices::add(&r.notIdentified, i);
}

std::string qelKestrum::riseWords(
    const std::vector<unsigned long>& withheld,
    const std::vector<unsigned long>& heldOnes,
    std::vector<unsigned long> undetermined) {
  // Those that the rise moved (or that are held as one with them, or
  // that the constraints tie to them), and those that the point, no
  // maximum, does not determine beside them.
  qelSortedIndices::remove(&undetermined, withheld);
  std::vector<unsigned long> all = withheld;
  for (unsigned long i : undetermined) qelSortedIndices::add(&all, i);
  const bool many = all.size() > 1;
  std::ostringstream words;
  words << "The standard " << (many ? "errors of " : "error of ")
        << qelNearlyFlatMessages::namesOf(all) << (many ? " are" : " is")
        << " not available: the point is not a maximum, and a search "
           "from it rises with ";
  if (undetermined.empty()) {
    words << (many ? "them" : "it") << " moved";
  } else {
    words << qelNearlyFlatMessages::namesOf(withheld)
          << " moved, beside which the point does not determine "
          << qelNearlyFlatMessages::namesOf(undetermined);
  }
  if (all.size() < qelModelSpec::the()->getNbrNonFixedParameters()) {
    words << "; those of the other parameters are the ones of ";
    if (undetermined.empty()) {
      words << modelHeld(withheld, heldOnes);
    } else {
      const std::vector<unsigned long>& by =
          heldOnes.empty() ? withheld : heldOnes;
      words << "the model with " << qelNearlyFlatMessages::namesOf(by)
            << " held at " << (by.size() == 1 ? "its value" : "their values")
            << " and without " << qelNearlyFlatMessages::namesOf(undetermined);
    }
  }
  words << ".";
  return words.str();
}

std::string qelKestrum::robustWords(const std::vector<unsigned long>& atValues) {
  const bool alone = atValues.size() == 1;
  std::ostringstream str;
  str << "No coefficient has a robust figure while "
      << qelNearlyFlatMessages::namesOf(atValues)
      << (alone ? " is held at its value." : " are held at their values.");
  return str.str();
}

void qelKestrum::pinRise(const std::vector<unsigned long>& credited,
                         const trVector& at, std::vector<Pin>* pins,
                         std::vector<unsigned long>* asOne) const {
  std::vector<unsigned long> pinned = credited;
  // A nearly flat combination that the rise runs along is held as one,
  // by the last member that the rise moved: the others move with it.
  for (const HeldAsOne& c : nearlyFlatCombinations()) {
    std::vector<unsigned long> movedOnes;
    for (unsigned long i : c.members) {
      if (qelSortedIndices::contains(pinned, i)) movedOnes.push_back(i);
    }
    if (movedOnes.size() < 2) continue;
    movedOnes.pop_back();
    qelSortedIndices::remove(&pinned, movedOnes);
    for (unsigned long i : movedOnes) qelSortedIndices::add(asOne, i);
  }
  for (unsigned long i : pinned) pins->push_back({i, at[i], false});
}

void qelKestrum::keepSearchedRise(const qelRiseSearch::Outcome& outcome,
                                  const qelPointRead& named,
                                  const std::vector<unsigned long>& credited) {
  const qelRiseSearch::End& e = outcome.ends[outcome.best];
  qelEstimationResult::SearchedRise& s = estimationResult.searchedRise;
  s.rise = outcome.rise;
  s.logLikelihood = e.logLikelihood;
  s.along = qelNearlyFlatMessages::namesOf(credited);
  s.named = qelNearlyFlatMessages::namesOf(named.moved);
  s.point = named.words();
  s.at = e.point;
}

void qelKestrum::sayHigherMaximum(const qelRiseSearch::Outcome& outcome,
                                  const qelPointRead& named,
                                  const std::vector<unsigned long>& credited) {
  if (!outcome.risen || !outcome.localMaximum || outcome.best < 0) return;
  // Every move from the point lowers the log-likelihood: the point is a
  // maximum, its figures its own, and the higher one is named beside it,
  // whole, where a start from it leads.
  const qelRiseSearch::End& e = outcome.ends[outcome.best];
  const qelString along = qelNearlyFlatMessages::namesOf(named.moved);
  // The higher maximum is kept as a rise is, the point staying a maximum:
  // its words and the reports' read it from there.
  qelEstimationResult& r = estimationResult;
  keepSearchedRise(outcome, named, credited);
  qelError* e2 = NULL;
  const qelNotMaximumAdvice::Files files =
      qelNotMaximumAdvice::Files::ofRun(e2);
  delete e2;
  std::ostringstream words;
  words << "The point is a local maximum; a search from around it finds a "
           "higher maximum, "
        << std::setprecision(14) << e.logLikelihood << std::setprecision(6)
        << " (" << outcome.rise << " higher), at " << named.words() << ". "
        << qelNotMaximumAdvice::namedPointAdvice(along, files);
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
                          std::vector<Pin>* pins,
                          std::vector<unsigned long>* asOne, qelError*& err) {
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
  // A combination that the data determine only through their rounding is
  // held as one, whatever the readings said of it.
  const bool throughRounding = !roundingCombinations().empty();
  bool differs = readNoMaximum || throughRounding;
  for (const qelRiseSearch::Outcome::Fall& f : outcome.falls) {
    differs = differs || (decided(f) && f.falls != heldThere(f.variable));
  }
  if (!differs) return true;
  for (const qelRiseSearch::Outcome::Fall& f : outcome.falls) {
    if (!decided(f)) continue;
    const qelReal bound = f.side > 0 ? bounds->getUpper(f.variable, err)
                                     : bounds->getLower(f.variable, err);
    if (err != NULL) return false;
    pins->push_back(f.falls ? Pin{f.variable, bound, true, false}
                            : Pin{f.variable, at[f.variable], false, f.unseen});
  }
  if (readNoMaximum) return pinNamedByReadings(at, false, pins, asOne, err);
  pinRoundingCombinations(at, pins, asOne);
  return true;
}

void qelKestrum::pinRoundingCombinations(
    const trVector& at, std::vector<Pin>* pins,
    std::vector<unsigned long>* asOne) const {
  for (const HeldAsOne& c : roundingCombinations()) {
    const bool pinned =
        std::any_of(pins->begin(), pins->end(),
                    [&c](const Pin& p) { return p.variable == c.by; });
    if (!pinned && c.by < at.size()) pins->push_back({c.by, at[c.by], false});
    for (unsigned long i : c.members) {
      if (i != c.by) qelSortedIndices::add(asOne, i);
    }
  }
}

bool qelKestrum::pinNamedByReadings(const trVector& at, bool atValues,
                                    std::vector<Pin>* pins,
                                    std::vector<unsigned long>* asOne,
                                    qelError*& err) {
  const qelVarianceStep& step = problem->getVarianceStep();
  const std::vector<unsigned long> named =
      namedByReadings(step, estimationResult);
  const qelVariables units = step.getUnitsAtSolution();
  const auto pinned = [pins](unsigned long i) {
    return std::any_of(pins->begin(), pins->end(),
                       [i](const Pin& p) { return p.variable == i; });
  };
  // A rise that a reading showed along a combination that the data
  // determine only through their rounding is none: the combination is
  // held as one, by its holding member at its value.
  pinRoundingCombinations(at, pins, asOne);
  for (unsigned long i : named) {
    if (i >= dimension || pinned(i)) continue;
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
    // At the point that the first measure read, its Hessian by differences
    // serves again: the verdict is measured, not the point.
    problem->reuseDerivativesOnce();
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
