// What the variance-covariance step says of what it found: a singular
// Hessian, the combinations along which it is almost flat, the variables
// that are not identified and those along which the point is not a
// maximum. The entry of the step is in qelMaxLikeProblemVarCovar.cpp.

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSingularDirections.h"
#include "qelStringUtils.h"

bool qelMaxLikeProblem::isMaximumSoFar(
    const std::vector<unsigned long>& upward) const {
  return optimalityMeasure <= qelOptimalityTolerance && upward.empty();
}

std::vector<unsigned long> qelMaxLikeProblem::getUpwardCombination() const {
  return qelUpwardCurvature::variablesOf(upwardCombinations, 0.1);
}

namespace {

using Readings = std::vector<qelMaxLikeProblem::FlatReading>;

std::string toText(qelReal x) {
  std::ostringstream str;
  str << x;
  return str.str();
}

bool isDetermined(const qelMaxLikeProblem::FlatReading& f) {
  return f.verdict == qelMaxLikeProblem::FlatReading::Verdict::Determined;
}

using Verdict = qelMaxLikeProblem::FlatReading::Verdict;

// The reading of the smallest singular value among those that the data
// determine (or, with `determined` false, among those that they do not,
// neither curving upward nor risen); null when there is none.
const qelMaxLikeProblem::FlatReading* smallestReading(const Readings& all,
                                                      bool determined) {
  const qelMaxLikeProblem::FlatReading* found = nullptr;
  for (const auto& r : all) {
    if (r.verdict == Verdict::Upward || r.verdict == Verdict::Risen) continue;
    if (isDetermined(r) != determined) continue;
    if (found == nullptr || r.singularValue < found->singularValue) found = &r;
  }
  return found;
}

// The reading of the smallest singular value of the verdict; null when
// there is none.
const qelMaxLikeProblem::FlatReading* smallestOf(const Readings& all,
                                                 Verdict verdict) {
  const qelMaxLikeProblem::FlatReading* found = nullptr;
  for (const auto& r : all) {
    if (r.verdict != verdict) continue;
    if (found == nullptr || r.singularValue < found->singularValue) found = &r;
  }
  return found;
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
std::string readingsText(const qelMaxLikeProblem::FlatReading& f) {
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

// "A, B and C" and whether there is one name, of the variables listed.
std::string namesOf(const std::vector<unsigned long>& at, bool* one) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  *one = (names.size() == 1);
  return joinNames(names);
}

// What becomes of the figures that the errors of the readings leave
// uncertain: "the errors of those readings leave the [robust] standard
// errors of ...".
std::string impreciseText(const std::vector<unsigned long>& imprecise,
                          qelReal error, qelReal precision, bool robust) {
  bool one = false;
  const std::string names = namesOf(imprecise, &one);
  std::ostringstream str;
  str << "the errors of those readings leave the "
      << (robust ? "robust " : "") << "standard error"
      << (one ? " of " : "s of ") << names << " known to "
      << 100.0 * error << "% (at most), more than "
      << 100.0 * precision << "%, so that " << (one ? "it is" : "they are")
      << " not read to the digits printed and not available";
  return str.str();
}

// ", and along the direction of the singular value W " and why the data
// do not determine it.
std::string undeterminedText(const qelMaxLikeProblem::FlatReading& flat,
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
        str << "the log-likelihood's values, which drop by " << r.dropAtStep
            << " at " << r.step << " and by " << r.dropAtHalf << " at "
            << 0.5 * r.step
            << " standard errors of the coefficients from the point"
            << (r.boxed ? " (as far as the bounds allow)" : "")
            << ", tell no curvature there (extrapolated from them, "
            << flat.curvature << " with an error of " << flat.error << ")";
        break;
      }
      // A rise along a direction whose curvature the values tell, beyond
      // what a matrix holds: that curvature.
      [[fallthrough]];
    case Verdict::BeyondPrecision:
      str << "its curvature, " << readingsText(flat) << ", is "
          << flat.curvature << ", below " << qelEPSILON
          << " times the largest singular value, " << largest
          << ", which no matrix in double precision holds beside the other "
             "directions";
      break;
    case Verdict::Determined:
    case Verdict::Upward:
      str << "its curvature, " << readingsText(flat) << ", is "
          << flat.curvature << " with an error of " << flat.error;
      break;
  }
  return str.str();
}

}  // namespace

void qelMaxLikeProblem::reportSingular(qelReal smallest,
                                       qelSingularVectors* eigenVectors) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  if (isMaximumSoFar(notMaximumAlong)) {
    const FlatReading* r = smallestReading(inversion.readings, false);
    GENERAL_MESSAGE(
        "The model is not identified: the smallest singular value of the "
        "equilibrated Hessian, "
        << smallest << ", is at most gevSingularValueThreshold = "
        << threshold
        << (r != nullptr ? undeterminedText(*r, inversion.largest)
                         : std::string())
        << ": the variance-covariance matrix is not available");
    return;
  }
  // Identification is judged at a maximum: elsewhere a singular Hessian
  // says where the optimiser stopped, not what the data determine.
  eigenVectors->clear();
  GENERAL_MESSAGE(
      "The equilibrated Hessian is singular at this point, which is not a "
      "maximum (its smallest singular value, "
      << smallest << ", is at most gevSingularValueThreshold = " << threshold
      << "): the variance-covariance matrix is not available");
}

void qelMaxLikeProblem::reportNearlyFlat(
    qelReal smallest, const qelSingularVectors& directions) {
  const bool undeterminedOnes = !inversion.undetermined.empty();
  const bool risenOnes = !inversion.risen.empty();
  const bool impreciseOnes =
      !inversion.imprecise.empty() || !robustImprecise.empty();
  // Every figure that the readings withhold is said, whatever the
  // singular value of the direction that withholds it.
  if (directions.empty() && !undeterminedOnes && !risenOnes &&
      !impreciseOnes) {
    return;
  }
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  // The undetermined variables, or else the variables of the directions
  // as the report lists them (their components over the variables in their
  // own units, at or above the threshold), so that the message names what
  // the report shows.
  std::vector<unsigned long> listed = inversion.undetermined;
  if (!undeterminedOnes) {
    std::vector<bool> along;
    for (const auto& d : directions) {
      along.resize(std::max(along.size(), d.second.size()), false);
      for (unsigned long k = 0; k < d.second.size(); ++k) {
        if (std::fabs(d.second[k]) >= threshold) along[k] = true;
      }
    }
    for (unsigned long k = 0; k < along.size(); ++k) {
      if (along[k]) listed.push_back(k);
    }
  }
  bool one = false;
  const std::string names = namesOf(listed, &one);
  std::string besides;
  const auto addBesides = [&besides](const std::string& text) {
    besides += (besides.empty() ? "" : "; ") + text;
  };
  if (!inversion.imprecise.empty()) {
    addBesides(impreciseText(inversion.imprecise, inversion.impreciseError,
                             figurePrecision, false));
  }
  if (!robustImprecise.empty()) {
    addBesides(impreciseText(robustImprecise, robustImpreciseError,
                             figurePrecision, true));
  }
  // "which the report lists", where it does.
  const auto listing = [threshold](const FlatReading* r) {
    return (r != nullptr && r->singularValue <= threshold)
               ? std::string(", which the report lists,")
               : std::string();
  };
  bool besidesSaid = besides.empty();
  if (undeterminedOnes) {
    const FlatReading* r = smallestReading(inversion.readings, false);
    // A combination that the data determine but no matrix holds is said
    // so, not as one that the data do not determine.
    const bool beyond =
        r != nullptr && r->verdict == FlatReading::Verdict::BeyondPrecision;
    GENERAL_MESSAGE(
        (beyond ? "The variance-covariance matrix cannot hold a combination "
                  "of the estimates: "
                : "The model is not identified: ")
        << singularValueText(r != nullptr ? r->singularValue : smallest,
                             smallest, threshold, figurePrecision)
        << (r != nullptr && r->withinRounding
                ? " and within the rounding of that Hessian, "
                : "")
        << (r != nullptr && r->withinRounding ? toText(r->floor)
                                              : std::string())
        << (r != nullptr ? undeterminedText(*r, inversion.largest)
                         : std::string())
        << (beyond ? ": that combination" + listing(r) +
                         " carries a material part of the variance of "
                   : ": the log-likelihood does not determine that "
                     "combination" +
                         listing(r) +
                         " and it carries a material part of the variance "
                         "of ")
        << names << ". "
        << (one ? "Its standard error is" : "Their standard errors are")
        << " not available; those of the other parameters are the ones of "
           "the model with that combination held"
        << (besides.empty() ? std::string() : "; besides, " + besides));
    besidesSaid = true;
  }
  if (risenOnes) {
    const FlatReading* r =
        smallestOf(inversion.readings, FlatReading::Verdict::Risen);
    bool oneRisen = false;
    const std::string risenNames = namesOf(inversion.risen, &oneRisen);
    const bool told =
        r != nullptr && qelCurvatureAlongDirection::tellsCurvature(
                            r->reading, r->curvature, r->error);
    GENERAL_MESSAGE(
        "Not a maximum along the combination of "
        << risenNames << ": "
        << singularValueText(r != nullptr ? r->singularValue : smallest,
                             smallest, threshold, figurePrecision)
        << (r != nullptr ? undeterminedText(*r, inversion.largest)
                         : std::string())
        << ", but the log-likelihood is "
        << (r != nullptr ? r->rise : 0.0)
        << " higher at a point read along it, beyond "
        << qelCurvatureAlongDirection::roundingTimes
        << (told ? " times the rounding of its values there, " +
                       toText(r->reading.rounding)
                 : std::string(" times that rounding"))
        << ": the point is not a maximum along that combination, whose "
        << (told ? "curvature no matrix in double precision holds. "
                 : "curvature the values do not tell there. ")
        << (oneRisen ? "Its standard error is" : "Their standard errors are")
        << " not available; those of the other parameters are the ones of "
           "the model with that combination held"
        << (besidesSaid ? std::string() : "; besides, " + besides));
    besidesSaid = true;
  }
  if (undeterminedOnes || risenOnes) return;
  const FlatReading* r = smallestReading(inversion.readings, true);
  // The reports give the message for a determined combination under their
  // listing of the directions, where it says why the figures are printed.
  std::ostringstream determined;
  if (r != nullptr) {
    determined
        << "The smallest singular value of the equilibrated Hessian, "
        << smallest
        << (smallest <= threshold ? ", is at most" : ", above")
        << " gevSingularValueThreshold = " << threshold
        << (smallest <= threshold ? ":" : ", is one whose figures the "
                                          "rounding of that Hessian could "
                                          "move:")
        << " the log-likelihood is almost flat along the combination of "
        << names
        << (directions.empty() ? std::string() : " that the report lists")
        << ", which the data determine nonetheless: "
        << (r->withinRounding
                ? "its singular value lies within the rounding of that "
                  "Hessian, " +
                      toText(r->floor) + ", but "
                : std::string())
        << "its curvature, " << readingsText(*r) << ", is " << r->curvature
        << " with an error of " << r->error
        << (besides.empty()
                ? std::string(
                      ". The standard errors are those of the inverse with "
                      "that curvature, large along that combination")
                : ". The other standard errors are those of the inverse "
                  "with that curvature; " +
                      besides);
    determinedFlatText = determined.str();
    GENERAL_MESSAGE(determinedFlatText);
    return;
  }
  if (directions.empty()) {
    if (!besides.empty()) {
      GENERAL_MESSAGE("Along a direction read, " << besides);
    }
    return;
  }
  determined
      << "The smallest singular value of the equilibrated Hessian, "
      << smallest << ", is at most gevSingularValueThreshold = " << threshold
      << ": the log-likelihood is almost flat along the combination of "
      << names
      << " that the report lists, which the data determine nonetheless: it "
         "lies beyond "
      << inversion.smallestReadFloor
      << ", where the rounding of that Hessian would move its standard "
         "errors by less than "
      << 100.0 * figurePrecision
      << "%. The standard errors are those of its inverse, large along that "
         "combination"
      << (besides.empty() ? std::string() : "; besides, " + besides);
  determinedFlatText = determined.str();
  GENERAL_MESSAGE(determinedFlatText);
}

void qelMaxLikeProblem::reportNotIdentified(
    const std::vector<unsigned long>& flat,
    const std::vector<unsigned long>& rising,
    qelSingularVectors* eigenVectors, qelReal* smallestSingularValue) {
  notIdentified = flat;
  notIdentified.insert(notIdentified.end(), rising.begin(), rising.end());
  notIdentified.insert(notIdentified.end(), inversion.undetermined.begin(),
                       inversion.undetermined.end());
  std::sort(notIdentified.begin(), notIdentified.end());
  if (flat.empty() && rising.empty()) return;
  // Each is a direction of its own along which the log-likelihood is flat
  // or nearly so: the reports list them with the singular directions.
  const unsigned long n = nVariables();
  *smallestSingularValue = 0.0;
  // "Not identified: ", the names, why (with "it" or "them"), and what
  // becomes of the standard errors.
  const auto say = [&](const std::vector<unsigned long>& at,
                       const std::function<qelString(bool)>& why) {
    if (at.empty()) return;
    const std::vector<qelString> names =
        qelAddUnitDirections(at, n, eigenVectors);
    const bool one = (at.size() == 1);
    GENERAL_MESSAGE("Not identified: "
                    << joinNames(names) << ". " << why(one) << " "
                    << (one ? "Its standard error is"
                            : "Their standard errors are")
                    << " not available; those of the other parameters are "
                       "the ones of the model without "
                    << (one ? "it" : "them"));
  };
  say(flat, [](bool one) {
    return qelString("The log-likelihood does not change with ") +
           (one ? "it" : "them") +
           " at the solution (no curvature within its rounding, as for the "
           "coefficients of a latent class of probability 0, the "
           "coefficient of a nest of one alternative or a constant added to "
           "every utility).";
  });
  say(rising, [](bool one) {
    return qelString("The log-likelihood keeps rising along ") +
           (one ? "it" : "them") +
           " toward a bound or without end (as for the constant of an "
           "alternative that is never chosen, or the coefficient of an "
           "attribute that predicts the choice perfectly): " +
           (one ? "its maximum is" : "their maxima are") +
           " not attained, and " +
           (one ? "its estimate is" : "their estimates are") +
           " where the optimiser stopped.";
  });
}

void qelMaxLikeProblem::reportNotMaximumAlong(bool othersGiven) const {
  if (notMaximumAlong.empty()) return;
  bool one = false;
  const std::string names = namesOf(notMaximumAlong, &one);
  // The combination along which the matrix curved upward, where it is
  // another than the variables taken out (a class's coefficient beside a
  // weight whose log-likelihood is concave along it alone).
  const std::vector<unsigned long> along = getUpwardCombination();
  bool alongOne = false;
  const std::string combination = namesOf(along, &alongOne);
  const bool named = !along.empty() && along != notMaximumAlong && !alongOne;
  std::ostringstream str;
  str << "Not a maximum along " << names
      << ": the log-likelihood curves upward along ";
  if (named) {
    str << "the combination of " << combination;
  } else {
    str << (one ? "it" : "them");
  }
  str << " at the solution (";
  const UpwardFinding& u = upwardFinding;
  if (!u.withoutNegativeVariance) {
    str << "the variance of " << (one ? "its estimate" : "their estimates")
        << " would be negative";
  } else if (u.direction.read) {
    str << "its curvature, read from the log-likelihood's values along it, "
           "is "
        << u.direction.alongUnits << " with an error of "
        << u.direction.readError;
  } else {
    // No variance shows it: the inverse of a matrix that curves both ways
    // can keep every variance positive, and correlations beyond 1.
    str << "the equilibrated Hessian's curvature along "
        << (named ? "that combination" : (one ? "it" : "them")) << " is "
        << u.direction.curvature << ", beyond its rounding, "
        << u.direction.rounding << ", though no variance is negative";
  }
  str << ")";
  if (u.rise > 0.0) {
    str << ", and the log-likelihood is " << u.rise
        << " higher at a point read along "
        << (named ? "that combination" : (one ? "it" : "them"));
  }
  // Where the model with them held gives no matrix either (a saddle whose
  // other directions are singular), no figure is said to be its.
  if (othersGiven) {
    str << ". " << (one ? "Its standard error is" : "Their standard errors are")
        << " not available; those of the other parameters are the ones of "
           "the model with "
        << (one ? "it" : "them") << " held at "
        << (one ? "its value" : "their values");
  }
  GENERAL_MESSAGE(str.str());
}
