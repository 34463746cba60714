// The sentence of a move of the reported point that the variance step
// made (qelReportedPointMove), and the variables along which it moved.
// Called by the run driver (qelKestrum::adoptHeldPoint,
// qelKestrumVarianceStep.cpp).

#include "qelReportedPointMove.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "qelStringUtils.h"

namespace {

// The part of the largest move, in units, from which a variable is one
// along which the point moved.
const qelReal materialMove = 0.1;

qelString boundText(qelReal bound) {
  std::ostringstream str;
  str.precision(12);
  str << bound;
  return str.str();
}

}  // namespace

std::vector<unsigned long> qelReportedPointMove::movedAlong(
    const trVector& from, const trVector& to, const qelVariables& units) {
  const unsigned long n = std::min(from.size(), to.size());
  std::vector<qelReal> moved(n, 0.0);
  qelReal largest = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    const bool measured =
        i < units.size() && std::isfinite(units[i]) && units[i] > 0.0;
    if (!measured) continue;
    moved[i] = std::fabs(to[i] - from[i]) / units[i];
    if (!std::isfinite(moved[i])) moved[i] = 0.0;
    largest = std::max(largest, moved[i]);
  }
  std::vector<unsigned long> along;
  if (!(largest > 0.0)) return along;
  for (unsigned long i = 0; i < n; ++i) {
    if (moved[i] >= materialMove * largest) along.push_back(i);
  }
  return along;
}

qelReportedPointMove::Shown qelReportedPointMove::shown() const {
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
  if (along.size() == 1) return along.front();
  return "the combination of " + joinNames(along);
}

qelString qelReportedPointMove::stepsText() const {
  qelString text = "that steps from " + from + " took";
  if (!along.empty()) text += " along " + alongText();
  if (!onto.empty()) text += (along.empty() ? " onto " : " and onto ") + ontoText();
  return text;
}

qelString qelReportedPointMove::shortfallReason() const {
  switch (stop) {
    case Stop::Slow:
      return "they gained much less than they promised";
    case Stop::RoundsOut: {
      std::ostringstream str;
      str << "their " << qelHeldPointMoves::maximumRounds
          << " rounds ran out";
      return str.str();
    }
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

qelString qelReportedPointMove::heldSentence() const {
  const bool one = (held.size() == 1);
  std::vector<qelString> names;
  for (const OnBound& b : held) names.push_back(b.name);
  std::ostringstream str;
  str << "With " << joinNames(names) << " held at "
      << (one ? "its bound " + boundText(held.front().bound)
              : qelString("their bounds"));
  if (!onto.empty()) str << " (and " << ontoText() << " reached, not held)";
  const char* const them = one ? "it" : "them";
  const qelString reason = shortfallReason();
  if (stop == Stop::AtMaximum) {
    str << ", the reports give the maximum of the model with " << them
        << " held";
  } else if (stop == Stop::Followed) {
    str << ", the reports give " << from << " taken onto " << them
        << ", the others following as the model with " << them
        << " held has them follow";
  } else {
    str << ", the reports give the point where the steps of the model with "
        << them << " held stopped";
    if (!reason.empty()) str << ", short of its maximum (" << reason << ")";
  }
  return str.str();
}

qelString qelReportedPointMove::sentence() const {
  std::ostringstream str;
  if (!held.empty()) {
    str << heldSentence();
  } else {
    str << "The reports give the point " << stepsText();
    const qelString reason = shortfallReason();
    if (!reason.empty()) str << ", where they stopped (" << reason << ")";
  }
  // Both log-likelihoods with the digits that tell the two points apart.
  const std::pair<qelString, qelString> apart =
      writtenApart(toLogLikelihood, fromLogLikelihood);
  str << ", whose log-likelihood is " << apart.first << " (" << apart.second
      << " at " << from << ")";
  return str.str();
}
