// The run driver's variance-covariance step at the reported point
// (qelMaxLikeProblem::computeVarCovar), and what the results take from it
// where it moved the point: the move said when the step makes it
// (sayPointMove, in the words of qelReportedPointMove) and the point moved
// as the reported point (adoptHeldPoint). Called by analyzeResults
// (qelKestrumResults.cpp).

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "qelAbsTime.h"
#include "qelActiveSet.h"
#include "qelDisplay.h"
#include "qelEqualityMoves.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelHeldBoundWords.h"
#include "qelHeldByConstraints.h"
#include "qelIterator.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "qelModelSpec.h"
#include "qelNearlyFlatMessages.h"
#include "qelMyMatrix.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelReportedPointMove.h"
#include "qelSortedIndices.h"
#include "qelSingularDirections.h"
#include "qelStringUtils.h"
#include "qelTimeInterval.h"
#include "qelVerdictWords.h"
#include "trNonLinearAlgo.h"

namespace {
// Adds to `groups` the pins at values that the equalities hold at one
// value at x with the variables `bound` (held at their bounds) held.
void addPinsHeldByConstraints(
    qelNonLinearProblem& problem, const trVector& x,
    const std::vector<unsigned long>& bound,
    const std::vector<unsigned long>& pins,
    std::vector<qelHeldByConstraints::Group>* groups) {
  qelEqualityMoves equalities;
  qelError* reading = NULL;
  if (!equalities.at(problem, x, qelVariables(), reading) ||
      equalities.empty()) {
    delete reading;
    return;
  }
  delete reading;
  const std::vector<trVector>& rows = equalities.gradientsAtPoint();
  const std::vector<unsigned long> free =
      qelActiveSet::complementOf(bound, x.size());
  const std::vector<bool> pinned = qelHeldByConstraints::pinnedOver(free, rows);
  std::vector<unsigned long> tied;
  for (unsigned long i : pins) {
    const auto at = std::lower_bound(free.begin(), free.end(), i);
    if (at != free.end() && *at == i &&
        pinned[static_cast<unsigned long>(at - free.begin())]) {
      tied.push_back(i);
    }
  }
  const std::vector<std::vector<unsigned long>> by =
      qelHeldByConstraints::holdersOf(tied, free, bound, rows);
  for (unsigned long k = 0; k < tied.size(); ++k) {
    groups->push_back(qelHeldByConstraints::Group{{tied[k]}, by[k]});
  }
}


// What the model with the held variables fixed keeps that leaves it no
// robust figures: the step forms no sandwich matrix where a constraint
// is active beside the held bounds (an equality, an active inequality).
qelHeldBoundWords::Kept keptBesideBounds(const qelVarianceStep& step) {
  return qelHeldBoundWords::keptOf(
      qelModelSpec::the(),
      step.getActiveConstraintsAtSolution() > step.getHeldAtBounds().size());
}

// The sentence of qelHeldBoundWords on the variables that the step holds
// at a bound of their box; empty when it holds none.
qelString heldBoundsSentence(const qelVarianceStep& step,
                             const std::vector<unsigned long>& held,
                             const trVector& lower, const trVector& upper,
                             bool besideRise) {
  if (held.empty()) return qelString();
  const trVector& x = step.getPointAtSolution();
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelHeldBoundWords::Held> words;
  for (unsigned long i : held) {
    if (i >= x.size() || i >= lower.size() || i >= upper.size()) continue;
    qelHeldBoundWords::Held h;
    h.name = spec->getEstimatedParameterName(i);
    h.upper = std::fabs(x[i] - upper[i]) < std::fabs(x[i] - lower[i]);
    h.bound = h.upper ? upper[i] : lower[i];
    h.nature = qelHeldBoundWords::natureOf(spec, i, h.upper, h.bound);
    if (h.nature == qelHeldBoundWords::Nature::Probability) {
      qelHeldBoundWords::latentClassOf(spec, i, &h);
      // The class's own coefficients, as the step read them.
      for (const std::vector<qelLatentClasses::Class>& d :
           step.getLatentClasses().all()) {
        for (const qelLatentClasses::Class& c : d) {
          if (c.probability != i) continue;
          h.classes = d.size();
          for (unsigned long k : c.own) {
            h.own.push_back(spec->getEstimatedParameterName(k));
          }
          h.ownIsMassPoint = c.own.size() == 1 && c.own.front() == c.massPoint;
        }
      }
    }
    words.push_back(h);
  }
  return qelHeldBoundWords::heldSentence(
      words, qelFileNames::the()->getModFile(), keptBesideBounds(step),
      besideRise);
}

// The sentence of qelHeldBoundWords on the variables that the constraints
// hold at one value with the held ones held, those of `groups` that keep
// a standard error in `result` (a verdict of the step after the inversion
// may withhold one); empty when there are none.
qelString byConstraintsSentence(
    const std::vector<qelHeldByConstraints::Group>& groups,
    const qelEstimationResult& result) {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelHeldBoundWords::ByConstraints> said;
  for (const qelHeldByConstraints::Group& g : groups) {
    qelHeldBoundWords::ByConstraints words;
    for (unsigned long i : g.variables) {
      if (!result.hasStandardError(i)) continue;
      words.names.push_back(spec->getEstimatedParameterName(i));
    }
    if (words.names.empty()) continue;
    for (unsigned long j : g.by) {
      words.by.push_back(spec->getEstimatedParameterName(j));
    }
    said.push_back(words);
  }
  return qelHeldBoundWords::byConstraintsSentence(said);
}

// Each variable's size that its standard error is measured against when
// it may be rounding: its estimate, and for a parameter that the reports
// also test against 1 (mu, the model's parameters and the scales) its
// distance from 1 where that is larger, so that no printed t-test exceeds
// 1 / qelEstimationResult::roundingShare.
std::vector<qelReal> testedSizes(const trVector& x) {
  std::vector<qelReal> sizes(x.size(), 0.0);
  for (unsigned long i = 0; i < x.size(); ++i) sizes[i] = std::fabs(x[i]);
  const auto againstOne = [&](const qelBetaLikeParameter& p) {
    if (p.isFixed || p.index >= x.size()) return;
    sizes[p.index] = std::max(sizes[p.index], std::fabs(x[p.index] - 1.0));
  };
  qelModelSpec* spec = qelModelSpec::the();
  for (qelIterator<qelBetaLikeParameter>* it :
       {spec->createAllModelIterator(), spec->createScaleIterator()}) {
    if (it == nullptr) continue;
    for (it->first(); !it->isDone(); it->next()) againstOne(it->currentItem());
  }
  qelError* err = NULL;
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err == NULL) againstOne(mu);
  delete err;
  return sizes;
}

// What is said of standard errors within the rounding of their estimates,
// classical and robust (each list in increasing order); empty when there
// are none.
qelString roundingSentence(const std::vector<unsigned long>& classical,
                           const std::vector<unsigned long>& robust) {
  std::ostringstream str;
  const auto say = [&](const std::vector<unsigned long>& at, const char* kind) {
    if (at.empty()) return;
    const bool one = at.size() == 1;
    if (str.tellp() > 0) str << " ";
    str << "The " << kind << (one ? "standard error of " : "standard errors of ")
        << qelNearlyFlatMessages::namesOf(at) << (one ? " is" : " are")
        << " within the rounding of " << (one ? "its estimate" : "their estimates")
        << " (below " << qelEstimationResult::roundingShare << " of "
        << (one ? "it" : "them") << "): " << (one ? "it is" : "they are")
        << " printed as 0, and " << (one ? "its" : "their")
        << " t-test and p-value are left blank.";
  };
  say(classical, "");
  say(robust, "robust ");
  return str.str();
}

}  // namespace

qelBoolean qelKestrum::computeVarianceCovariance(trVector& x,
                                                qelBoolean* robustComputed,
                                                qelError*& err) {
  *robustComputed = qelFALSE;
  pointMove.reset();
  estimationResult.shownPointName.clear();
  estimationResult.boundActive = qelFALSE;
  estimationResult.activeBoundsText.clear();
  estimationResult.activeBoundsMany = false;
  estimationResult.heldAtBounds.clear();
  estimationResult.heldByConstraints.clear();
  estimationResult.roundingFigures.clear();
  estimationResult.robustRoundingFigures.clear();
  using Shown = qelEstimationResult::ShownPoint;
  estimationResult.shownPoint =
      reportsStart ? Shown::Start
                   : (reportsProjection ? Shown::Projection : Shown::End);
  // The estimates' block of the inverse of the bordered matrix (whose
  // order getSizeOfVarCovar() is 5 n at least), all that the results read.
  delete varCovarMatrix;
  varCovarMatrix = new qelMyMatrix(dimension, dimension);
  delete robustVarCovarMatrix;
  robustVarCovarMatrix = new qelMyMatrix(dimension, dimension);
  qelMyMatrix* robustTarget = NULL;
  qelBoolean computed = qelFALSE;
  bool refused = false;
  const qelString stopFile = qelParameters::the()->getgevStopFileName();
  if (boundRefusal == nullptr &&
      (qelFileExists()(stopFile) || interruptedRun)) {
    // The estimates are those of the last accepted point: the reports show
    // them without standard errors.
    WARNING("KESTRUM has been interrupted by the user.\n\tThe "
            "variance-covariance matrix is not computed");
  } else {
    DEBUG_MESSAGE("Compute variance-covariance matrix");
    // Kept only when no constraint is active at x.
    if (problem->isRobustMatrixPossible()) {
      robustTarget = robustVarCovarMatrix;
    }
    qelAbsTime start;
    start.setTimeOfDay();
    if (boundRefusal != nullptr) {
      // BTRA's end lies beyond its box by more than a point on the bound
      // may (projectOntoConstraints): no point outside the box is
      // measured, and that refusal is the step's error, which the chain
      // reports; what to do is said once, here.
      err = boundRefusal.release();
      refused = true;
    } else {
      // A move of the point is said once the step has judged the point
      // moved: whether the held model's steps reached its maximum is that
      // verdict's.
      const trVector given = x;
      problem->setPointMoveListener([this, given](const qelVarianceStep& s) {
        sayPointMove(s, given);
      });
      computed = problem->computeVarCovar(
          &x, varCovarMatrix, robustTarget, &estimationResult.eigenVectors,
          &estimationResult.smallestSingularValue, err);
      problem->setPointMoveListener(nullptr);
    }
    qelAbsTime end;
    end.setTimeOfDay();
    qelTimeInterval interval(start, end);
    // Printing the interval also writes it on standard output, whatever
    // the level of the message that shows it.
    std::ostringstream printed;
    printed << interval;
    DEBUG_MESSAGE("Run time interval: " << printed.str());
    // The step's time is its progress, said as it ends; the measure of the
    // search's verdict at the same point is part of that step.
    if (searchPinsOnBounds.empty() && searchPinsAtValues.empty()) {
      const qelVerdictWords::Progress progress;
      GENERAL_MESSAGE("Run time for var/covar computation: "
                      << interval.getLength());
    }
    if (refused) {
      WARNING(qelHeldBoundWords::beyondBoundAdvice(
          boundRefusalHeld, qelFileNames::the()->getModFile(),
          estimationResult.withWrittenDerivativesFirst(qelString())));
      return qelFALSE;
    }
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    takeStepFindings(x);
}
  *robustComputed = (computed && robustTarget != NULL &&
                     problem->getVarianceStep().isRobustMatrixKept())
                        ? qelTRUE
                        : qelFALSE;
  if (computed) clearRoundingFigures(x, *robustComputed != qelFALSE);
  return computed;
}

void qelKestrum::takeStepFindings(trVector& x) {
  estimationResult.isSmallestSingularValueAvailable =
      problem->getVarianceStep().hasSingularValues();
  estimationResult.heldAtBounds = problem->getVarianceStep().getHeldAtBounds();
  estimationResult.notIdentified = problem->getVarianceStep().getNotIdentified();
  estimationResult.withheldFigures = problem->getVarianceStep().getWithheld();
  estimationResult.withheldWords =
      problem->getVarianceStep().getWithheldWords();
  estimationResult.robustImpreciseFigures = problem->getVarianceStep().getRobustImprecise();
  estimationResult.flatText = problem->getVarianceStep().getFlatText();
  // A coefficient that the step holds on its bound: said on the screen,
  // in the .log and at the end of the reports' diagnostic.
  qelError* boundsErr = NULL;
  const trVector lower = problem->getLowerBounds(boundsErr);
  const trVector upper = problem->getUpperBounds(boundsErr);
  delete boundsErr;
  // The variables that the search's verdict pins on a bound of the
  // model's box are held there as the step holds its own.
  std::vector<unsigned long> heldShown =
      problem->getVarianceStep().getHeldAtSolution();
  for (unsigned long i : searchPinsOnBounds) {
    qelSortedIndices::add(&heldShown, i);
  }
  const bool pinned = !searchPinsOnBounds.empty();
  const qelString held = heldBoundsSentence(
      problem->getVarianceStep(), heldShown,
      pinned ? searchBoxLower : lower, pinned ? searchBoxUpper : upper,
      measuringBesideRise);
  if (!held.empty()) {
    WARNING(held);
    estimationResult.withheldWords.push_back(held);
  }
  // The same without the advice on the model at the bound, which the
  // verdict gives where a higher maximum lies beside the point.
  heldWords = {held, heldBoundsSentence(problem->getVarianceStep(), heldShown,
                                        pinned ? searchBoxLower : lower,
                                        pinned ? searchBoxUpper : upper,
                                        true)};
  // Those that the constraints hold at one value with them: the same
  // zero, and the words that name what holds them.
  // Those that the constraints tie to a variable that the search's
  // verdict pins at its value, which has no figure, have none either.
  std::vector<qelHeldByConstraints::Group> byConstraints;
  for (const qelHeldByConstraints::Group& g :
       problem->getVarianceStep().getHeldByConstraints()) {
    const bool byPinned = std::any_of(
        g.by.begin(), g.by.end(), [this](unsigned long j) {
          return std::binary_search(searchPinsAtValues.begin(),
                                    searchPinsAtValues.end(), j);
        });
    if (!byPinned) {
      byConstraints.push_back(g);
      continue;
    }
    for (unsigned long i : g.variables) {
      qelSortedIndices::add(&searchTiedToPins, i);
    }
  }
  // Those that the search's verdict pins at their values where the
  // equalities hold them at that value with the held bounds alone held
  // (a class probability tied to one held at its bound): held by the
  // constraints, as the step holds its free ones, not withheld.
  if (!searchPinsAtValues.empty()) {
    addPinsHeldByConstraints(*problem, x, heldShown, searchPinsAtValues,
                             &byConstraints);
  }
  estimationResult.heldByConstraints =
      qelHeldByConstraints::variablesOf(byConstraints);
  const qelString tied =
      byConstraintsSentence(byConstraints, estimationResult);
  if (!tied.empty()) {
    GENERAL_MESSAGE(tied);
    estimationResult.withheldWords.push_back(tied);
  }
  DEBUG_MESSAGE("Number of active constraints at the solution: "
                << problem->getVarianceStep().getActiveConstraintsAtSolution());
  // The point that the step moved to is the one reported, with the
  // log-likelihood there.
  if (pointMove != nullptr) adoptHeldPoint(x);
  estimationResult.boundActive =
      isBoundActive(x)
          ? qelTRUE
          : qelFALSE;
}

void qelKestrum::clearRoundingFigures(const trVector& x, bool robust) {
  // Their 0 is decided already: held, or held by the constraints.
  std::vector<unsigned long> zero = estimationResult.heldAtBounds;
  zero.insert(zero.end(), estimationResult.heldByConstraints.begin(),
              estimationResult.heldByConstraints.end());
  std::sort(zero.begin(), zero.end());
  const std::vector<qelReal> sizes = testedSizes(x);
  estimationResult.roundingFigures =
      qelEstimationResult::roundingFiguresOf(*varCovarMatrix, sizes, zero);
  qelClearVariables(estimationResult.roundingFigures, *varCovarMatrix);
  if (robust) {
    estimationResult.robustRoundingFigures = qelEstimationResult::roundingFiguresOf(
        *robustVarCovarMatrix, sizes, zero);
    qelClearVariables(estimationResult.robustRoundingFigures,
                      *robustVarCovarMatrix);
  }
  const qelString said = roundingSentence(estimationResult.roundingFigures,
                                          estimationResult.robustRoundingFigures);
  if (!said.empty()) {
    GENERAL_MESSAGE(said);
    estimationResult.withheldWords.push_back(said);
  }
}

bool qelKestrum::isBoundActive(const trVector& x) {
  bool readingMetBound = false;
  for (const qelFlatReading& f : problem->getVarianceStep().getFlatReadings()) {
    readingMetBound = readingMetBound || f.reading.boxed || f.reading.oneSided;
  }
  qelError* err = NULL;
  const trVector lower = problem->getLowerBounds(err);
  const trVector upper = problem->getUpperBounds(err);
  delete err;
  const std::vector<qelNotMaximumAdvice::ActiveBound> on =
      qelNotMaximumAdvice::activeBounds(x, lower, upper);
  std::vector<qelString> named;
  for (const qelNotMaximumAdvice::ActiveBound& b : on) {
    std::ostringstream one;
    one << (named.empty() ? "the " : "") << (b.upper ? "upper" : "lower")
        << " bound " << b.bound << " of "
        << qelModelSpec::the()->getEstimatedParameterName(b.index);
    named.push_back(one.str());
  }
  estimationResult.activeBoundsText = joinNames(named);
  estimationResult.activeBoundsMany = named.size() > 1;
  return qelNotMaximumAdvice::isBoundActive(x, lower, upper,
                                                  readingMetBound);
}

void qelKestrum::sayPointMove(const qelVarianceStep& step,
                              const trVector& given) {
  const trVector& moved = step.getPointAtSolution();
  if (moved.size() != given.size()) return;
  qelError* err = NULL;
  const trVector lower = problem->getLowerBounds(err);
  const trVector upper = problem->getUpperBounds(err);
  delete err;
  using Shown = qelEstimationResult::ShownPoint;
  // The point that the step started from, named as the screen names it:
  // where that is the projection or the start, the optimiser's end has a
  // log-likelihood of its own, which the projection's message gives.
  const Shown from = estimationResult.shownPoint;
  pointMove.reset(new qelReportedPointMove());
  qelReportedPointMove& move = *pointMove;
  move.from = from == Shown::Projection
                  ? "the nearest point that meets the constraints"
                  : (from == Shown::Start ? "the starting point"
                                          : "the optimiser's point");
  move.fromLogLikelihood = -reportedValue;
  move.toLogLikelihood = -step.getValueAtSolution();
  move.stop = step.getHeldPointStop();
  describeMoveBounds(given, moved, lower, upper, step.getHeldAtSolution(),
                     &move);
  if (move.held.empty()) {
    for (unsigned long i : qelReportedPointMove::movedAlong(
             given, moved, step.getUnitsAtSolution())) {
      move.along.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
    }
    // A move that only took variables onto their bounds (an alpha a hair
    // from 0) went along nothing else: the bounds say it.
    const auto reached = [&move](const qelString& name) {
      return std::any_of(
          move.onto.begin(), move.onto.end(),
          [&name](const qelReportedPointMove::OnBound& b) {
            return b.name == name;
          });
    };
    if (std::all_of(move.along.begin(), move.along.end(), reached)) {
      move.along.clear();
    }
  }
  // A move that leaves the log-likelihood and every coefficient as the
  // reports and the .res write them only goes to the debug log.
  const long decimals = qelParameters::the()->getgevDecimalDigitsStats();
  const qelReal shown =
      0.5 * std::pow(10.0, -static_cast<qelReal>(std::max(0L, decimals)));
  const unsigned long changed = qelReportedPointMove::firstPrintedChange(
      given, moved, qelModelSpec::the()->getReportedDivisors());
  if (changed < moved.size()) {
    DEBUG_MESSAGE("The move changes the printed value of "
                  << qelModelSpec::the()->getEstimatedParameterName(changed)
                  << " (from " << given[changed] << " to " << moved[changed]
                  << ")");
  }
  move.shownOnScreen =
      std::fabs(move.toLogLikelihood - move.fromLogLikelihood) > shown ||
      changed < moved.size();
  sayAgain(move);
}

void qelKestrum::sayAgain(const qelReportedPointMove& move) {
  if (move.shownOnScreen) {
    GENERAL_MESSAGE(move.sentence());
  } else {
    DEBUG_MESSAGE(move.sentence());
  }
}

void qelKestrum::adoptHeldPoint(trVector& x) {
  const qelVarianceStep& step = problem->getVarianceStep();
  x = step.getPointAtSolution();
  reportedPoint = x;
  reportedValue = step.getValueAtSolution();
  estimationResult.loglikelihood = -reportedValue;
  estimationResult.shownPoint = pointMove->shown();
  estimationResult.shownPointName = pointMove->shownName();
}

void qelKestrum::describeMoveBounds(const trVector& from, const trVector& to,
                                    const trVector& lower,
                                    const trVector& upper,
                                    const std::vector<unsigned long>& held,
                                    qelReportedPointMove* move) {
  for (unsigned long i = 0; i < to.size(); ++i) {
    if (i >= lower.size() || i >= upper.size() || !(lower[i] < upper[i])) {
      continue;
    }
    const bool onLower = to[i] == lower[i];
    const bool onUpper = to[i] == upper[i];
    if (!onLower && !onUpper) continue;
    qelReportedPointMove::OnBound b;
    b.name = qelModelSpec::the()->getEstimatedParameterName(i);
    b.bound = to[i];
    b.upper = onUpper;
    if (std::binary_search(held.begin(), held.end(), i)) {
      move->held.push_back(b);
    } else if (i < from.size() && from[i] != to[i]) {
      move->onto.push_back(b);
    }
  }
}

