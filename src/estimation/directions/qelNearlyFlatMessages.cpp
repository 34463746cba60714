// The texts of what the variance-covariance step says of a combination
// along which the log-likelihood is almost flat: that the data do not
// determine it, that the point is not a maximum along it, or that they
// determine it nonetheless, and which variables each names. Called by
// qelVarianceStepMessages::reportNearlyFlat and reportSingular
// (qelVarianceStepMessages.cpp).

#include "qelNearlyFlatMessages.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qelModelSpec.h"
#include "qelStringUtils.h"
#include "qelUpwardCurvature.h"

namespace {

using FlatReading = qelFlatReading;
using Verdict = FlatReading::Verdict;

std::string toText(qelReal x) {
  std::ostringstream str;
  str << x;
  return str.str();
}

// How the message names the singular value of a direction read: the
// smallest at or below gevSingularValueThreshold, or one above it that was
// read because the Hessian's rounding along it could move its figures.
std::string singularValueText(qelReal value, qelReal smallest,
                              qelReal threshold, qelReal precision) {
  std::ostringstream str;
  if (smallest <= threshold) {
    str << "the smallest singular value of the equilibrated Hessian, "
        << smallest << ", is at most gevSingularValueThreshold = "
        << threshold;
  } else {
    str << "the singular value " << value
        << " of the equilibrated Hessian, above gevSingularValueThreshold = "
        << threshold << ", is one whose standard errors the rounding of that "
                        "Hessian could move by more than "
        << 100.0 * precision << "%";
  }
  return str.str();
}

// "read from the log-likelihood's values along it, over steps of up to T
// standard errors of that combination (on the side away from a bound)".
std::string readingsText(const FlatReading& f) {
  const qelCurvatureAlongDirection::Reading& r = f.reading;
  std::ostringstream str;
  str << "read from the log-likelihood's values along it";
  if (f.curvature > 0.0) {
    str << ", over steps of up to " << r.step * std::sqrt(f.curvature)
        << " standard errors of that combination";
  }
  if (r.oneSided) str << " on the side away from a bound";
  return str.str();
}

// "; the log-likelihood's values carry a rounding of R at the point
// itself, ..." where the reading measured one that reaches the digits
// printed of the log-likelihood.
std::string roundingAtPointText(const FlatReading& f) {
  if (!(f.roundingAtPoint > 0.0)) return std::string();
  std::ostringstream str;
  str << "; the log-likelihood's values carry a rounding of "
      << f.roundingAtPoint
      << " at the point itself, as the terms of its utilities give it there, "
         "to which its reported value is known";
  return str.str();
}

// ", which the report lists," where the report lists the direction read.
std::string listingText(const FlatReading* r,
                        qelReal threshold) {
  return (r != nullptr && r->singularValue <= threshold)
             ? std::string(", which the report lists,")
             : std::string();
}

// "Its standard error is" or "Their standard errors are".
std::string standardErrorsAre(bool one) {
  return one ? "Its standard error is" : "Their standard errors are";
}

// " (B_TIME_2 in its reach, ...)" where the steps measure variables of
// the direction in their reach rather than in standard errors.
std::string inReachText(const FlatReading& flat) {
  if (flat.inReach.empty()) return std::string();
  const bool one = flat.inReach.size() == 1;
  return " (" + qelNearlyFlatMessages::namesOf(flat.inReach) +
         (one ? " in its reach, the largest of its size and its distances "
                "to its bounds, as the Hessian gives it no standard error "
                "within that reach)"
              : " in their reach, the largest of each one's size and its "
                "distances to its bounds, as the Hessian gives them no "
                "standard error within that reach)");
}

// The point of a reading's rise as every message names it (qelPointRead),
// or, where it names none, what it did with the others.
std::string pointText(const FlatReading& r) {
  if (!r.risePoint.empty()) return r.risePoint.words();
  const bool reestimated =
      r.acrossReachReestimated || r.acrossReachIntoBox ||
      r.overInvariancePivot < r.direction.size();
  return reestimated ? "the other parameters re-estimated"
                     : "the other parameters held at their values";
}

// The rise given: that of the point named, where it names one.
qelReal riseOf(const FlatReading& r) {
  return r.risePoint.empty() ? r.rise : r.risePoint.rise;
}

// "drop by D", or "rise by -D" where the values at the step are, on
// average over its two sides, higher than at the point.
std::string changeText(qelReal drop) {
  std::ostringstream str;
  if (drop < 0.0) {
    str << "rise by " << -drop;
  } else {
    str << "drop by " << drop;
  }
  return str.str();
}

// What a combination that the data do not determine asks of the model:
// one of its members fixed, or the combination normalised, as a model
// determined only up to a scale or a constant asks.
std::string normalisationText(bool one) {
  return one ? " not available: it must be fixed (or tied by a constraint) "
               "for the data to determine the model; those of the other "
               "parameters are the ones of the model with it fixed"
             : " not available: one of them must be fixed (or the "
               "combination normalised by a constraint) for the data to "
               "determine them; those of the other parameters are the ones "
               "of the model with one of them fixed";
}

// "one", "two", ... for the members to fix.
std::string countText(unsigned long k) {
  static const char* const words[] = {"no",  "one",   "two",   "three",
                                      "four", "five", "six",   "seven",
                                      "eight", "nine", "ten"};
  return k <= 10 ? std::string(words[k]) : std::to_string(k);
}

}  // namespace

std::string qelNearlyFlatMessages::rowsOwn(bool plural) {
  const bool panel = qelModelSpec::the()->isPanelData() != qelFALSE;
  return panel ? (plural ? "people's" : "person's")
               : (plural ? "observations'" : "observation's");
}

std::string qelNearlyFlatMessages::rowsNoun(bool plural) {
  const bool panel = qelModelSpec::the()->isPanelData() != qelFALSE;
  return panel ? (plural ? "people" : "person")
               : (plural ? "observations" : "observation");
}

std::string qelNearlyFlatMessages::invariant(
    const qelScoreIdentification::Finding& found,
    const std::vector<unsigned long>& moved, bool everyParameter) {
  const unsigned long k = found.directions.size();
  const bool oneMember = found.members.size() == 1;
  const bool oneDirection = k == 1;
  qelReal largestNull = 0.0;
  for (qelReal v : found.singularValues) largestNull = std::max(largestNull, v);
  std::ostringstream str;
  str << "The model is not identified: no " << rowsOwn(false)
      << " scores move along ";
  if (oneDirection) {
    str << directionOf(found.members);
  } else {
    str << k << " combinations, ";
    for (unsigned long l = 0; l < k; ++l) {
      str << (l == 0 ? "" : (l + 1 == k ? " and " : ", ")) << "of "
          << namesOf(found.membersOf[l]);
    }
  }
  str << ", which the report lists (";
  if (largestNull == 0.0) {
    // An exact invariance: no ratio to give, the scores do not move.
    str << "the scores do not move along " << (oneDirection ? "it" : "them")
        << " at all";
  } else {
    str << "the singular value" << (oneDirection ? "" : "s")
        << " of the matrix of the " << rowsOwn(true)
        << " scores, each parameter in units of its own scores, "
        << (oneDirection ? "is " : "are at most ") << largestNull
        << " of its largest, within their rounding, " << found.bound;
  }
  str << ", at the point and at a second point along "
      << (oneDirection ? "it" : "them")
      << " and away from the point in every free parameter): every "
      << rowsOwn(false) << " probability stays the same along "
      << (oneDirection ? "it" : "them") << ", whatever the point. "
      << (oneMember ? "Its standard error is" : "Their standard errors are");
  if (oneMember) {
    str << " not available: it must be fixed (or tied by a constraint) for "
           "the data to determine the model";
  } else if (oneDirection) {
    str << " not available: one of them must be fixed (or the combination "
           "normalised by a constraint) for the data to determine them";
  } else {
    str << " not available: " << countText(k)
        << " of them, one of each combination, must be fixed (or the "
           "combinations normalised by constraints) for the data to "
           "determine them";
  }
  // One set that can be fixed as it is: the pivots, which leave the
  // model identified.
  const std::string example =
      ". For example, fix " + namesOf(found.pivots) + ".";
  if (everyParameter) {
    str << "; " << (oneDirection ? "it carries" : "they carry")
        << " every estimated parameter, and the variance-covariance matrix "
           "is not available" << example;
    return str.str();
  }
  str << "; those of the other parameters are the ones of the model with "
      << (oneMember ? "it" : countText(k) + " of them") << " fixed";
  if (!moved.empty()) {
    const bool one = moved.size() == 1;
    str << ", except " << (one ? "that of " : "those of ") << namesOf(moved)
        << ", which " << (one ? "depends" : "depend")
        << " on which of them is fixed and at what value, and "
        << (one ? "is" : "are") << " not available either";
  }
  str << example;
  return str.str();
}

// R rows of scores over K directions (R <= K) span at most R of them at
// any point, and at most R - 1 at a maximum, where they sum to zero: K - R
// directions are null at every point, K - R + 1 at a maximum, however the
// model is made. With K - R + 1 parameters fixed, or as many more rows,
// the rows outnumber the directions.
std::string qelNearlyFlatMessages::scoresCannotTell(
    const qelScoreIdentification::Finding& found) {
  const unsigned long rows = found.rows;
  const unsigned long directions = found.decomposedDirections;
  const unsigned long everywhere = directions > rows ? directions - rows : 0;
  const unsigned long atMaximum = everywhere + 1;
  std::ostringstream str;
  str << "The scores cannot tell an invariance of the model from a "
         "direction that the data leave nearly flat: the "
      << rows << " " << rowsOwn(rows != 1) << " scores over " << directions
      << " free directions of the parameters leave ";
  if (everywhere > 0) {
    str << everywhere << " of those directions null at every point, and "
        << atMaximum;
  } else {
    str << atMaximum << " of those directions";
  }
  str << " null at a maximum, where they sum to zero, so that the Hessian "
         "and the log-likelihood's values judge the nearly flat directions; "
         "the scores could tell with more "
      << rowsNoun(true) << " than free parameters (" << atMaximum << " more "
      << rowsNoun(atMaximum != 1) << ", or " << atMaximum
      << (atMaximum == 1 ? " parameter" : " parameters") << " fixed)";
  return str.str();
}

// ", and along the direction of the singular value W " and why the data
// do not determine it.
std::string qelNearlyFlatMessages::undeterminedText(const FlatReading& flat,
                                                    qelReal largest) {
  std::ostringstream str;
  const qelCurvatureAlongDirection::Reading& r = flat.reading;
  str << ", and along the direction of the singular value "
      << flat.singularValue << " ";
  switch (flat.verdict) {
    case Verdict::Unread:
      str << "its curvature could not be read (a bound lies at the point on "
             "both sides along it, or an evaluation failed there)";
      break;
    case Verdict::Flat:
    case Verdict::Risen:
      if (r.flat()) {
        str << "the log-likelihood's values, read up to " << r.step
            << " standard errors of the coefficients from the point"
            << inReachText(flat)
            << (r.boxed ? " (as far as the bounds allow)" : "")
            << ", change by at most " << std::max(std::fabs(r.dropAtStep),
                                                  std::fabs(r.dropAtHalf))
            << (flat.verdict == Verdict::Risen
                    ? " on average over the two sides, within "
                    : ", within ")
            << qelCurvatureAlongDirection::roundingTimes
            << " times their rounding, " << r.rounding;
        break;
      }
      if (!qelCurvatureAlongDirection::tellsCurvature(r, flat.curvature,
                                                      flat.error)) {
        // "drop by D at T and by E at T/2", each change said with its
        // own verb where the two go opposite ways.
        const bool alike = (r.dropAtStep < 0.0) == (r.dropAtHalf < 0.0);
        str << "the log-likelihood's values, which " << changeText(r.dropAtStep)
            << " at " << r.step << " and "
            << (alike ? "by " + toText(std::fabs(r.dropAtHalf))
                      : changeText(r.dropAtHalf))
            << " at " << 0.5 * r.step
            << " standard errors of the coefficients from the point"
            << inReachText(flat)
            << (r.boxed ? " (as far as the bounds allow)" : "")
            << ", tell no curvature there (extrapolated from them, "
            << flat.curvature << " with an error of " << flat.error << ")";
        break;
      }
      // A rise along a direction whose curvature the values tell, beyond
      // what a matrix holds: that curvature.
      [[fallthrough]];
    case Verdict::BeyondPrecision:
      if (flat.scoresShowIt) {
        str << "the " << rowsOwn(true)
            << " scores show it (their length along it is "
            << flat.scoresFraction
            << " of their largest, beyond their rounding, "
            << flat.scoresBound
            << "), while the log-likelihood's values";
        if (r.measured) {
          str << ", which change by at most "
              << std::max(std::fabs(r.dropAtStep), std::fabs(r.dropAtHalf))
              << " up to " << r.step
              << " standard errors of the coefficients from the point, within "
              << qelCurvatureAlongDirection::roundingTimes
              << " times their rounding there, " << r.rounding << ",";
        } else {
          str << " along it, whose rounding grows with the coefficients,";
        }
        str << " tell no curvature: their rounding hides it"
            << (flat.scoresFraction * flat.scoresFraction < qelEPSILON
                    ? ", and the scores put it near the square of their "
                      "fraction of the largest, below " +
                          toText(qelEPSILON) +
                          " times it, which no matrix in double precision "
                          "holds beside the other directions"
                    : std::string())
            << roundingAtPointText(flat);
        break;
      }
      str << "its curvature, " << readingsText(flat) << ", is "
          << flat.curvature << ", below " << qelEPSILON
          << " times the largest singular value, " << largest
          << ", which no matrix in double precision holds beside the other "
             "directions"
          << roundingAtPointText(flat);
      break;
    case Verdict::Determined:
    case Verdict::Upward:
      str << "its curvature, " << readingsText(flat) << ", is "
          << flat.curvature << " with an error of " << flat.error
          << roundingAtPointText(flat);
      break;
  }
  return str.str();
}

// "The model is not identified: ..." or, for a combination that the data
// determine but no matrix holds, "The variance-covariance matrix cannot
// hold a combination of the estimates: ...".
std::string qelNearlyFlatMessages::undetermined(const FlatReading* r,
                                const Facts& flat) {
  const bool beyond = r != nullptr && r->verdict == Verdict::BeyondPrecision;
  // The values tell its curvature: the others' figures take it.
  const bool told = beyond && r->toldBeyondPrecision();
  const bool within = r != nullptr && r->withinRounding;
  std::ostringstream str;
  str << (beyond ? "The variance-covariance matrix cannot hold a combination "
                   "of the estimates: "
                 : "The model is not identified: ")
      << singularValueText(r != nullptr ? r->singularValue : flat.smallest,
                           flat.smallest, flat.threshold,
                           flat.precision)
      << (within ? " and within the rounding of that Hessian, " +
                       toText(r->floor)
                 : std::string())
      << (r != nullptr ? undeterminedText(*r, flat.largest) : std::string())
      << (told ? ": that combination" + listingText(r, flat.threshold) +
                     " carries the variance of "
          : beyond ? ": that combination" + listingText(r, flat.threshold) +
                         " carries a material part of the variance of "
                   : ": the log-likelihood does not determine that "
                     "combination" +
                         listingText(r, flat.threshold) +
                         " and it carries a material part of the variance "
                         "of ")
      << flat.names()
      << (told ? " beyond what a matrix in double precision holds beside "
                 "the other directions"
               : "")
      << ". " << standardErrorsAre(flat.one())
      << (told ? " not available; those of the other parameters take that "
                 "curvature"
          : beyond ? " not available; those of the other parameters are the "
                     "ones of the model with that combination held"
                   : normalisationText(flat.one()))
      << (flat.besides.empty() ? std::string()
                               : "; besides, " + flat.besides);
  return str.str();
}

// "Not a maximum along the combination of ..." (along a coefficient, for
// one): the log-likelihood rose along a direction whose curvature its
// values do not tell, or that no matrix holds.
std::string qelNearlyFlatMessages::risen(
    const FlatReading* r, const std::vector<unsigned long>& risenAlong,
    const Facts& flat, bool besidesSaid) {
  const bool told =
      r != nullptr && qelCurvatureAlongDirection::tellsCurvature(
                          r->reading, r->curvature, r->error);
  const bool oneRisen = risenAlong.size() == 1;
  const std::string that = oneRisen ? "it" : "that combination";
  // The point read, which a user can evaluate.
  const bool named = r != nullptr && !r->risePoint.empty();
  std::ostringstream str;
  str << "Not a maximum along " << directionOf(risenAlong) << ": "
      << singularValueText(r != nullptr ? r->singularValue : flat.smallest,
                           flat.smallest, flat.threshold,
                           flat.precision)
      << (r != nullptr ? undeterminedText(*r, flat.largest) : std::string())
      << ", but the log-likelihood is "
      << (r != nullptr ? riseOf(*r) : 0.0)
      << " higher at a point read along it, beyond "
      << qelCurvatureAlongDirection::roundingTimes
      << (told ? " times the rounding of its values there, " +
                     toText(r->reading.rounding)
               : std::string(" times that rounding"))
      << (named ? ": " + r->risePoint.words() + ". The point"
                : std::string(": the point"))
      << " is not a maximum along " << that << ", whose "
      << (told ? "curvature no matrix in double precision holds. "
               : "curvature the values do not tell there. ")
      << standardErrorsAre(oneRisen)
      << " not available; those of the other parameters are the ones of "
         "the model with "
      << that << " held"
      << (besidesSaid || flat.besides.empty() ? std::string()
                                              : "; besides, " + flat.besides);
  return str.str();
}

std::string qelNearlyFlatMessages::risenAcrossReach(const FlatReading& r) {
  if (r.overInvariancePivot < r.direction.size()) {
    return risenOverInvariance(r);
  }
  if (r.acrossReachPartner < r.direction.size()) {
    return risenWithPartner(r);
  }
  std::string name;
  for (unsigned long i = 0; i < r.direction.size(); ++i) {
    if (r.direction[i] != 0.0) {
      name = qelModelSpec::the()->getEstimatedParameterName(i);
    }
  }
  std::ostringstream str;
  if (r.acrossReachIntoBox) {
    str << "Not a maximum along " << name << ": moved from its bound "
        << r.acrossReachBound << " into the box";
    str << ", with " << pointText(r)
        << ", the log-likelihood is " << riseOf(r)
        << " higher than on the bound, beyond the rounding of its values. "
           "Its standard error is not available; those of the other "
           "parameters are the ones of the model with it held at its value";
    return str.str();
  }
  str << "Not a maximum along " << name << ": with " << pointText(r)
      << ", the log-likelihood is " << riseOf(r)
      << " higher than at the point, beyond "
      << qelCurvatureAlongDirection::roundingTimes
      << " times the rounding of its values there. Its standard error is "
         "not available; those of the other parameters are the ones of the "
         "model with it held at its value";
  return str.str();
}

// The members of a direction that the scores called an invariance, over
// its reach with the others re-estimated.
std::string qelNearlyFlatMessages::risenOverInvariance(const FlatReading& r) {
  const bool one = r.inReach.size() == 1;
  std::ostringstream str;
  str << "Not a maximum along " << directionOf(r.inReach)
      << ": the observations' scores leave "
      << (one ? "it" : "that combination")
      << " within the rounding of their terms, as they leave an invariance, "
         "but with "
      << pointText(r) << ", the log-likelihood is " << riseOf(r)
      << " higher than at the point, beyond "
      << qelCurvatureAlongDirection::roundingTimes
      << " times the rounding of its values there. "
      << (one ? "Its standard error is" : "Their standard errors are")
      << " not available";
  return str.str();
}

// The variable across its reach with a partner moved from its bound: the
// point read names both.
std::string qelNearlyFlatMessages::risenWithPartner(const FlatReading& r) {
  qelModelSpec* spec = qelModelSpec::the();
  unsigned long variable = r.direction.size();
  for (unsigned long i : r.inReach) {
    if (i != r.acrossReachPartner) variable = i;
  }
  if (variable >= r.direction.size()) return std::string();
  const std::string name = spec->getEstimatedParameterName(variable);
  const std::string partner =
      spec->getEstimatedParameterName(r.acrossReachPartner);
  const bool partnerFirst = r.acrossReachPartner < variable;
  std::ostringstream str;
  if (r.acrossReachGiver < r.direction.size()) {
    const std::string giver =
        spec->getEstimatedParameterName(r.acrossReachGiver);
    str << "Not a maximum along " << (partnerFirst ? partner : name)
        << " and " << (partnerFirst ? name : partner) << ": with "
        << pointText(r) << ", the log-likelihood is " << riseOf(r)
        << " higher than at the point, beyond "
        << qelCurvatureAlongDirection::roundingTimes
        << " times the rounding of its values there: "
        << (r.acrossReachTwins
                ? "the classes of " + partner + " and " + giver +
                      ", one at the point, part, one of them taking a "
                      "little probability with its mass point elsewhere "
                      "in its box"
            : r.acrossReachSmall
                ? "the class of " + partner +
                      ", of a small probability at the point, moved whole "
                      "to " + giver + "'s, takes a little of it back with "
                      "its mass point elsewhere in its box"
                : std::string("the class, empty at the point, takes "
                              "probability with its mass point elsewhere in "
                              "its box"))
        << ". Their standard errors are not available";
    if (r.acrossReachTwins) {
      // The twin that took the probability is withheld with them.
      std::vector<unsigned long> twin = r.acrossReachGiverOwn;
      twin.push_back(r.acrossReachGiver);
      std::sort(twin.begin(), twin.end());
      str << ", nor those of " << namesOf(twin)
          << ", since the data do not give how the twins' probability "
             "divides";
    }
    str << "; those of the other parameters are the ones of the model with "
           "them held at their values";
    return str.str();
  }
  str << "Not a maximum along " << (partnerFirst ? partner : name) << " and "
      << (partnerFirst ? name : partner) << ": with " << pointText(r)
      << ", the log-likelihood is " << riseOf(r)
      << " higher than at the point, beyond "
      << qelCurvatureAlongDirection::roundingTimes
      << " times the rounding of its values there: " << name
      << " has no effect at the point, and " << partner
      << ", moved from its bound, gives it one. Their standard errors are "
         "not available; those of the other parameters are the ones of the "
         "model with them held at their values";
  return str.str();
}

// "The smallest singular value ..., the log-likelihood is almost flat
// along the combination of ... (along B, for one), which the data
// determine nonetheless:"
// and the curvature that the reading `r` gave it.
std::string qelNearlyFlatMessages::determinedByReading(
    const FlatReading& r, const Facts& flat,
    bool listed) {
  const bool atMost = flat.smallest <= flat.threshold;
  std::ostringstream str;
  str << "The smallest singular value of the equilibrated Hessian, "
      << flat.smallest << (atMost ? ", is at most" : ", above")
      << " gevSingularValueThreshold = " << flat.threshold
      << (atMost ? ":" : ", is one whose figures the rounding of that "
                         "Hessian could move:")
      << " the log-likelihood is almost flat along " << flat.direction()
      << (listed ? " that the report lists" : "")
      << ", which the data determine nonetheless: "
      << (r.withinRounding ? "its singular value lies within the rounding "
                             "of that Hessian, " +
                                 toText(r.floor) + ", but "
                           : std::string())
      << "its curvature, " << readingsText(r) << ", is " << r.curvature
      << " with an error of " << r.error << roundingAtPointText(r)
      << (flat.besides.empty()
              ? ". The standard errors are those of the inverse with that "
                "curvature, large along " +
                    std::string(flat.one() ? "it" : "that combination")
              : ". The other standard errors are those of the inverse with "
                "that curvature; " +
                    flat.besides);
  return str.str();
}

// The same for a combination that the report lists and that no reading
// needed: it lies beyond the floor below which the rounding of the
// Hessian would move its figures.
std::string qelNearlyFlatMessages::determinedBeyondFloor(const Facts& flat,
                                         qelReal floor) {
  std::ostringstream str;
  str << "The smallest singular value of the equilibrated Hessian, "
      << flat.smallest << ", is at most gevSingularValueThreshold = "
      << flat.threshold
      << ": the log-likelihood is almost flat along " << flat.direction()
      << " that the report lists, which the data determine nonetheless: it "
         "lies beyond "
      << floor
      << ", where the rounding of that Hessian would move its standard "
         "errors by less than "
      << 100.0 * flat.precision
      << "%. The standard errors are those of its inverse, large along "
      << (flat.one() ? "it" : "that combination")
      << (flat.besides.empty() ? std::string()
                               : "; besides, " + flat.besides);
  return str.str();
}

// The variables of the directions as the report lists them: their
// components over the variables in their own units at or above the
// threshold.
std::vector<unsigned long> qelNearlyFlatMessages::listedVariables(
    const qelSingularVectors& directions, qelReal threshold) {
  std::vector<bool> along;
  for (const auto& d : directions) {
    along.resize(std::max(along.size(), d.second.size()), false);
    for (unsigned long k = 0; k < d.second.size(); ++k) {
      if (std::fabs(d.second[k]) >= threshold) along[k] = true;
    }
  }
  std::vector<unsigned long> listed;
  for (unsigned long k = 0; k < along.size(); ++k) {
    if (along[k]) listed.push_back(k);
  }
  return listed;
}

// The variables of the combination that `r` read, as a combination is
// named: its components of a tenth of its largest or more, in the
// equilibrated units (d_i sqrt(|H_ii|), in which each variable's own
// curvature is 1, H the Hessian of the Lagrangian when there is one).
std::vector<unsigned long> qelNearlyFlatMessages::combinationRead(
    const FlatReading& r, const qelMyMatrix* hessian) {
  qelVariables equilibrated = r.direction;
  for (unsigned long i = 0; i < equilibrated.size(); ++i) {
    const qelReal h = (hessian != nullptr && i < hessian->nRows &&
                       i < hessian->nCols)
                          ? std::fabs(hessian->rowPtr[i][i])
                          : 1.0;
    equilibrated[i] *= (h > 0.0 && std::isfinite(h)) ? std::sqrt(h) : 1.0;
  }
  return qelUpwardCurvature::variablesOf({equilibrated}, 0.1);
}

std::vector<std::string> qelNearlyFlatMessages::nameList(
    const std::vector<unsigned long>& variables) {
  std::vector<std::string> names;
  for (unsigned long i : variables) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  return names;
}

std::string qelNearlyFlatMessages::namesOf(
    const std::vector<unsigned long>& variables) {
  return joinNames(nameList(variables));
}

std::string qelNearlyFlatMessages::directionOf(
    const std::vector<unsigned long>& variables) {
  return directionOfNames(nameList(variables));
}
