// The sentence of a move of the reported point that the variance step
// made (qelReportedPointMove), the variables along which it moved, and
// whether it changes a value that the reports print.
// Called by the run driver (qelKestrum::sayPointMove and adoptHeldPoint,
// qelKestrumVarianceStep.cpp).

#include "qelReportedPointMove.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "qelFormatRealNumbers.h"
#include "qelSinglePrecision.h"
#include "qelStringUtils.h"

namespace {

// The part of the largest move, in units, from which a variable is one
// along which the point moved.
const qelReal materialMove = 0.1;

// A bound as a stream of precision 12 writes it.
qelString boundText(qelReal bound) {
  // Twelve significant digits with a sign, a point and an exponent stay below 32 characters, so
  // the text is not cut.
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", bound);
  return text;
}

}  // namespace

// Measures each move in its variable's unit, then keeps the indices, in increasing order, whose
// move is at least materialMove of the largest. Moves of 2, 0.3 and 0.1 units set the threshold at
// 0.2 and give the first two.
std::vector<unsigned long> qelReportedPointMove::movedAlong(
    const trVector& from, const trVector& to, const qelVariables& units) {
  const unsigned long n = std::min(from.size(), to.size());
  std::vector<qelReal> moved(n, 0.0);
  qelReal largest = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    const bool measured =
        i < units.size() && std::isfinite(units[i]) && units[i] > 0.0;
    // A variable without a finite positive unit keeps a move of 0, so it neither sets the largest
    // move nor passes the threshold.
    if (!measured) continue;
    moved[i] = std::fabs(to[i] - from[i]) / units[i];
    // An infinite move would become the largest and push every finite one below the threshold.
    if (!std::isfinite(moved[i])) moved[i] = 0.0;
    largest = std::max(largest, moved[i]);
  }
  std::vector<unsigned long> along;
  // With a largest move of 0 the threshold would be 0 too, and every variable would pass it.
  if (!(largest > 0.0)) return along;
  for (unsigned long i = 0; i < n; ++i) {
    if (moved[i] >= materialMove * largest) along.push_back(i);
  }
  return along;
}

// Returns the lowest index whose printed value differs, or the shorter vector's length where none
// does, so a caller must compare the result with that length before using it as an index.
unsigned long qelReportedPointMove::firstPrintedChange(
    const trVector& from, const trVector& to,
    const std::vector<qelReal>& divisors) {
  qelFormatRealNumbers format;
  const unsigned long n = std::min(from.size(), to.size());
  for (unsigned long i = 0; i < n; ++i) {
    if (from[i] == to[i]) continue;
    // A variable beyond the end of the divisors is compared as it stands.
    const qelReal d = i < divisors.size() ? divisors[i] : 1.0;
    const qelReal a = from[i] / d;
    const qelReal b = to[i] / d;
    // A difference in either of the two texts is enough; a move too small to alter both is passed
    // over.
    if (!qelSameSingleText(a, b) ||
        format.formatParameters(a) != format.formatParameters(b)) {
      return i;
    }
  }
  return n;
}

qelReportedPointMove::Shown qelReportedPointMove::shown() const {
  // Without held bounds the stop has no say in the result.
  if (held.empty()) return Shown::Moved;
  switch (stop) {
    case Stop::AtMaximum:
      return Shown::Held;
    case Stop::Followed:
      return Shown::HeldFollow;
    case Stop::Slow:
    case Stop::RoundsOut:
    case Stop::NoGain:
      return Shown::HeldSteps;
    case Stop::NotMoved:
    case Stop::Stopped:
      break;
  }
  return Shown::HeldStopped;
}

qelString qelReportedPointMove::shownName() const {
  if (!held.empty()) return qelString();
  return "the point " + stepsText();
}

qelString qelReportedPointMove::ontoText() const {
  std::vector<qelString> each;
  for (const OnBound& b : onto) {
    each.push_back(qelString("the ") + (b.upper ? "upper" : "lower") +
                   " bound " + boundText(b.bound) + " of " + b.name);
  }
  return joinNames(each);
}

qelString qelReportedPointMove::alongText() const {
  return directionOfNames(along);
}

// Each list adds its part only when filled, so with both empty the phrase ends at "took".
qelString qelReportedPointMove::stepsText() const {
  qelString text = "that steps from " + from + " took";
  if (!along.empty()) text += " along " + alongText();
  // The "and" is needed only after an "along" part.
  if (!onto.empty()) text += (along.empty() ? " onto " : " and onto ") + ontoText();
  return text;
}

// An empty result means that there is no shortfall to tell, and both sentences then leave out
// their clause.
qelString qelReportedPointMove::shortfallReason() const {
  switch (stop) {
    case Stop::Slow:
      return "they gained much less than they promised";
    case Stop::RoundsOut:
      return "their " + std::to_string(qelHeldPointMoves::maximumRounds) +
             " rounds ran out";
    case Stop::NoGain:
      return "no step from there gained";
    case Stop::NotMoved:
    case Stop::AtMaximum:
    case Stop::Followed:
    case Stop::Stopped:
      break;
  }
  return qelString();
}

// Needs at least one held bound, which sentence() checks first. The text ends without a full stop
// because sentence() appends the log-likelihoods.
qelString qelReportedPointMove::heldSentence() const {
  const bool one = (held.size() == 1);
  std::vector<qelString> names;
  for (const OnBound& b : held) names.push_back(b.name);
  qelString text = "With " + joinNames(names) + " held at " +
                   (one ? "its bound " + boundText(held.front().bound)
                        : qelString("their bounds"));
  if (!onto.empty()) text += " (and " + ontoText() + " reached, not held)";
  const qelString them = one ? "it" : "them";
  if (stop == Stop::AtMaximum) {
    return text + ", the reports give the maximum of the model with " + them +
           " held";
  }
  if (stop == Stop::Followed) {
    return text + ", the reports give " + from + " taken onto " + them +
           ", the others following as the model with " + them +
           " held has them follow";
  }
  // Reached for the stops other than AtMaximum and Followed; NotMoved and Stopped have no reason,
  // so for them the sentence ends at "stopped".
  text += ", the reports give the point where the steps of the model with " +
          them + " held stopped";
  const qelString reason = shortfallReason();
  if (!reason.empty()) text += ", short of its maximum (" + reason + ")";
  return text;
}

qelString qelReportedPointMove::sentence() const {
  qelString text;
  if (!held.empty()) {
    text = heldSentence();
  } else {
    text = "The reports give the point " + stepsText();
    const qelString reason = shortfallReason();
    if (!reason.empty()) text += ", where they stopped (" + reason + ")";
  }
  // Both log-likelihoods with the digits that tell the two points apart.
  const std::pair<qelString, qelString> apart =
      writtenApart(toLogLikelihood, fromLogLikelihood);
  // The order follows the call above: first the value at the point moved to, then the one at the
  // point it left.
  return text + ", whose log-likelihood is " + apart.first + " (" +
         apart.second + " at " + from + ")";
}
