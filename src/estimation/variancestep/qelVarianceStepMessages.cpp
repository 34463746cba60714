// What the variance-covariance step says of what it found: a singular
// Hessian, the combinations along which it is almost flat, the variables
// that are not identified and those along which the point is not a
// maximum (qelVarianceStepMessages.h). The step calls them from its
// verdicts (qelVarianceStepFindings.cpp) and its inversions
// (qelVarianceStepInversion.cpp).

#include "qelVarianceStepMessages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qelDisplay.h"
#include "qelNearlyFlatMessages.h"
#include "qelParameters.h"
#include "qelSingularDirections.h"
#include "qelStringUtils.h"

namespace {

using Readings = std::vector<qelFlatReading>;

bool isDetermined(const qelFlatReading& f) {
  return f.verdict == qelFlatReading::Verdict::Determined;
}

using Verdict = qelFlatReading::Verdict;

// The reading of the smallest singular value among those that the data
// determine (or, with `determined` false, among those that they do not,
// neither curving upward nor risen); null when there is none.
const qelFlatReading* smallestReading(const Readings& all, bool determined) {
  const qelFlatReading* found = nullptr;
  for (const auto& r : all) {
    if (r.verdict == Verdict::Upward || r.verdict == Verdict::Risen) continue;
    if (isDetermined(r) != determined) continue;
    if (found == nullptr || r.singularValue < found->singularValue) found = &r;
  }
  return found;
}

// The reading of the smallest singular value of the verdict; null when
// there is none.
const qelFlatReading* smallestOf(const Readings& all, Verdict verdict) {
  const qelFlatReading* found = nullptr;
  for (const auto& r : all) {
    if (r.verdict != verdict || r.acrossReach) continue;
    if (found == nullptr || r.singularValue < found->singularValue) found = &r;
  }
  return found;
}

// "A, B and C" and whether there is one name, of the variables listed.
std::string namesOf(const std::vector<unsigned long>& at, bool* one) {
  *one = (at.size() == 1);
  return qelNearlyFlatMessages::namesOf(at);
}

// What becomes of the figures that the errors of the readings leave
// uncertain: "the errors of those readings leave the [robust] standard
// errors of ...".
std::string impreciseText(const std::vector<unsigned long>& imprecise,
                          qelReal error, qelReal precision, bool robust) {
  bool one = false;
  const std::string names = namesOf(imprecise, &one);
  std::ostringstream str;
  str << "the errors of those readings leave the " << (robust ? "robust " : "")
      << "standard error" << (one ? " of " : "s of ") << names << " known to "
      << 100.0 * error << "% (at most), more than " << 100.0 * precision
      << "%, so that " << (one ? "it is" : "they are")
      << " not read to the digits printed and not available";
  return str.str();
}

// What the errors of the readings withhold besides, classical and robust
// figures ("" when nothing).
std::string withheldBesidesText(const std::vector<unsigned long>& imprecise,
                                qelReal impreciseError,
                                const std::vector<unsigned long>& robust,
                                qelReal robustError, qelReal precision) {
  std::string besides;
  if (!imprecise.empty()) {
    besides = impreciseText(imprecise, impreciseError, precision, false);
  }
  if (!robust.empty()) {
    besides += (besides.empty() ? "" : "; ") +
               impreciseText(robust, robustError, precision, true);
  }
  return besides;
}

}  // namespace

qelString qelVarianceStepMessages::reportSingular(
    qelReal smallest, bool atMaximum, const qelInverse& inversion,
    qelSingularVectors* eigenVectors, qelString* undetermined) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  // The scores' verdict stands at any point: the model with a member of
  // each invariance fixed is the one whose singular matrix is said.
  qelString said;
  if (!inversion.invariances.directions.empty()) {
    said = qelNearlyFlatMessages::invariant(
        inversion.invariances, inversion.movedByNormalisation,
        inversion.invariancesCarryAll);
    GENERAL_MESSAGE(said);
    if (undetermined != nullptr) appendLine(undetermined, said);
    if (inversion.invariancesCarryAll) return said;
  }
  if (inversion.invariances.cannotTell()) {
    const qelString cannotTell =
        qelNearlyFlatMessages::scoresCannotTell(inversion.invariances);
    GENERAL_MESSAGE(cannotTell);
    appendLine(&said, cannotTell);
  }
  if (atMaximum) {
    const qelFlatReading* r = smallestReading(inversion.readings, false);
    std::ostringstream str;
    str << "The model is not identified: the smallest singular value of the "
        "equilibrated Hessian, "
        << smallest << ", is at most gevSingularValueThreshold = " << threshold
        << (r != nullptr
                ? qelNearlyFlatMessages::undeterminedText(*r, inversion.largest)
                : std::string())
        << ": the log-likelihood does not determine that combination, "
           "which the report lists and which carries a material part of the "
           "variance of every estimated parameter. One of them must be fixed "
           "(or the combination normalised by a constraint) for the data to "
           "determine the others: the variance-covariance matrix is not "
           "available";
    GENERAL_MESSAGE(str.str());
    if (undetermined != nullptr) appendLine(undetermined, str.str());
    return said.empty() ? str.str() : said + "\n" + str.str();
  }
  // Identification is judged at a maximum: elsewhere a singular Hessian
  // says where the optimiser stopped, not what the data determine.
  // The figures it withholds are said where the reports say the others'.
  eigenVectors->clear();
  std::ostringstream str;
  str << "The equilibrated Hessian is singular at this point, which is not "
         "a maximum (its smallest singular value, "
      << smallest << ", is at most gevSingularValueThreshold = " << threshold
      << "): the variance-covariance matrix is not available";
  GENERAL_MESSAGE(str.str());
  appendLine(&said, str.str());
  return said;
}

qelString qelVarianceStepMessages::reportNearlyFlat(
    qelReal smallest, const qelSingularVectors& listed,
    const qelInverse& inversion,
    const std::vector<unsigned long>& robustImprecise,
    qelReal robustImpreciseError, const qelMyMatrix* hessian,
    qelReal precision, qelString* undeterminedWords) {
  // The invariances that the scores found are said first; the other
  // directions are those of the model with a member of each fixed.
  const qelScoreIdentification::Finding& invariances = inversion.invariances;
  std::vector<unsigned long> undetermined;
  for (unsigned long i : inversion.undetermined) {
    const bool ofInvariances =
        std::binary_search(invariances.members.begin(),
                           invariances.members.end(), i) ||
        std::find(inversion.movedByNormalisation.begin(),
                  inversion.movedByNormalisation.end(),
                  i) != inversion.movedByNormalisation.end();
    if (!ofInvariances) undetermined.push_back(i);
  }
  qelSingularVectors directions;
  for (const auto& d : listed) {
    if (std::find(invariances.directions.begin(), invariances.directions.end(),
                  d.second) == invariances.directions.end()) {
      directions.insert(d);
    }
  }
  const bool undeterminedOnes = !undetermined.empty();
  // A variable higher elsewhere over its reach is said on its own; the
  // others along which the log-likelihood rose, with their readings.
  std::vector<unsigned long> risenAlong = inversion.risen;
  // What is said, for the reports too.
  qelString said;
  const auto say = [&said](const qelString& text) {
    GENERAL_MESSAGE(text);
    appendLine(&said, text);
  };
  if (!invariances.directions.empty()) {
    const qelString text = qelNearlyFlatMessages::invariant(
        invariances, inversion.movedByNormalisation, false);
    say(text);
    if (undeterminedWords != nullptr) appendLine(undeterminedWords, text);
  }
  if (invariances.cannotTell()) {
    say(qelNearlyFlatMessages::scoresCannotTell(invariances));
  }
  for (const qelFlatReading& f : inversion.readings) {
    if (!f.acrossReach) continue;
    say(qelNearlyFlatMessages::risenAcrossReach(f));
    std::vector<unsigned long> named = f.acrossReachGiverOwn;
    for (unsigned long i = 0; i < f.direction.size(); ++i) {
      if (f.direction[i] != 0.0) named.push_back(i);
    }
    for (unsigned long i : named) {
      risenAlong.erase(
          std::remove(risenAlong.begin(), risenAlong.end(), i),
          risenAlong.end());
    }
  }
  const bool risenOnes = !risenAlong.empty();
  qelNearlyFlatMessages::Facts flat;
  flat.precision = precision;
  flat.besides =
      withheldBesidesText(inversion.imprecise, inversion.impreciseError,
                          robustImprecise, robustImpreciseError, precision);
  // Every figure that the readings withhold is said, whatever the
  // singular value of the direction that withholds it.
  if (directions.empty() && !undeterminedOnes && !risenOnes &&
      flat.besides.empty()) {
    return said;
  }
  // Beside invariances, the smallest singular value said is that of the
  // model with their members fixed.
  flat.smallest = (invariances.directions.empty() || directions.empty())
                      ? smallest
                      : directions.begin()->first;
  flat.threshold = qelParameters::the()->getgevSingularValueThreshold();
  flat.largest = inversion.largest;
  const qelFlatReading* determined = smallestReading(inversion.readings, true);
  // The undetermined variables, or else the variables of the directions
  // as the report lists them, so that the message names what the report
  // shows, or else, where it lists none, those of the combination read.
  std::vector<unsigned long> named = undetermined;
  if (!undeterminedOnes) {
    named = qelNearlyFlatMessages::listedVariables(directions, flat.threshold);
  }
  if (named.empty() && determined != nullptr) {
    named = qelNearlyFlatMessages::combinationRead(*determined, hessian);
  }
  flat.members = qelNearlyFlatMessages::nameList(named);
  if (undeterminedOnes) {
    const qelString text = qelNearlyFlatMessages::undetermined(
        smallestReading(inversion.readings, false), flat);
    say(text);
    if (undeterminedWords != nullptr) appendLine(undeterminedWords, text);
  }
  if (risenOnes) {
    say(qelNearlyFlatMessages::risen(
        smallestOf(inversion.readings, qelFlatReading::Verdict::Risen),
        risenAlong, flat, undeterminedOnes));
  }
  if (undeterminedOnes || risenOnes) return said;
  // The reports give the message for a determined combination where they
  // give the smallest singular value, under their listing of the
  // directions where they list them, where it says why the figures are
  // printed.
  if (determined != nullptr) {
    say(qelNearlyFlatMessages::determinedByReading(*determined, flat,
                                                   !directions.empty()));
  } else if (!directions.empty()) {
    say(qelNearlyFlatMessages::determinedBeyondFloor(
        flat, inversion.smallestReadFloor));
  } else {
    say("Along a direction read, " + flat.besides);
  }
  return said;
}

void qelVarianceStepMessages::reportNotIdentified(
    const std::vector<unsigned long>& flat,
    const std::vector<unsigned long>& rising, unsigned long n,
    qelSingularVectors* eigenVectors, qelReal* smallestSingularValue,
    qelString* said) {
  if (flat.empty() && rising.empty()) return;
  // Each is a direction of its own along which the log-likelihood is flat
  // or nearly so: the reports list them with the singular directions.
  *smallestSingularValue = 0.0;
  // "Not identified: ", the names, why (with "it" or "them"), and what
  // becomes of the standard errors: the figures of the others are those of
  // the model without them where the log-likelihood does not change with
  // them, and of the model with them held at their values where it rises
  // along them (a nest's coefficient has no model without it).
  const auto say = [&](const std::vector<unsigned long>& at,
                       const std::function<qelString(bool)>& why,
                       bool held) {
    if (at.empty()) return;
    const std::vector<qelString> names =
        qelAddUnitDirections(at, n, eigenVectors);
    const bool one = (at.size() == 1);
    std::ostringstream str;
    str << "Not identified: " << joinNames(names) << ". " << why(one) << " "
        << (one ? "Its standard error is" : "Their standard errors are")
        << " not available; those of the other parameters are the ones of "
           "the model "
        << (held ? (one ? "with it held at its value"
                        : "with them held at their values")
                 : (one ? "without it" : "without them"));
    GENERAL_MESSAGE(str.str());
    appendLine(said, str.str());
  };
  say(flat, [](bool one) {
    return qelString("The log-likelihood does not change with ") +
           (one ? "it" : "them") +
           " at the solution (no curvature within its rounding, as for the "
           "coefficients of a latent class of probability 0, the "
           "coefficient of a nest of one alternative or a constant added to "
           "every utility).";
  }, false);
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
  }, true);
}

void qelVarianceStepMessages::reportMergedClasses(
    const qelDirectionVerdicts& verdicts, unsigned long n,
    qelSingularVectors* eigenVectors, qelReal* smallestSingularValue,
    qelString* said) {
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.kind != qelDirectionVerdict::Kind::Merged ||
        v.probabilities.empty()) {
      continue;
    }
    *smallestSingularValue = 0.0;
    // The division of the probability between the first and each other.
    const std::vector<unsigned long>& group = v.probabilities;
    for (unsigned long k = 1; k < group.size(); ++k) {
      qelVariables along(n, 0.0);
      along[group[0]] = std::sqrt(0.5);
      along[group[k]] = -std::sqrt(0.5);
      eigenVectors->insert(std::make_pair(0.0, along));
    }
    // Mass points that bounds hold are no part of the verdict.
    const bool points = v.variables.size() > group.size();
    std::ostringstream str;
    str << "Not identified: "
        << qelNearlyFlatMessages::namesOf(v.named.empty() ? v.variables
                                                          : v.named)
        << ". The latent classes of probabilities "
        << qelNearlyFlatMessages::namesOf(group)
        << " are one at the solution: their "
        << (v.byMassPoints ? "mass points" : "own coefficients")
        << " differ by at most " << v.apart
        << ", and the log-likelihood changes by at most "
        << v.change
        << " as the whole probability of one moves to another, so that the ";
    if (points) {
      str << "data determine neither how the probability divides between "
             "them nor what each class's "
          << (v.byMassPoints ? "mass point" : "own coefficients")
          << " would be apart";
    } else if (v.ownTied) {
      // Tied by the equalities: the merged class's, determined.
      str << "data do not determine how the probability divides between "
             "them, whose "
          << (v.byMassPoints ? "mass points" : "own coefficients")
          << " the equalities tie";
    } else {
      // Held by a bound, or at their values by a search that pinned them.
      str << "data do not determine how the probability divides between "
             "them, whose mass points are held";
    }
    str << ". Their standard errors are not available; those of the other "
           "parameters are the ones of the model with those classes as one";
    GENERAL_MESSAGE(str.str());
    appendLine(said, str.str());
  }
}

void qelVarianceStepMessages::reportNotMaximumAlong(
    const std::vector<unsigned long>& along,
    const std::vector<unsigned long>& combination, bool withoutNegativeVariance,
    const qelUpwardCurvature::Direction& direction, qelReal rise,
    bool othersGiven, const std::vector<unsigned long>& riseHeld,
    const std::vector<unsigned long>& riseAlong, bool besideNegativeVariance,
    const qelPointRead& read) {
  if (along.empty()) return;
  bool one = false;
  const std::string names = namesOf(along, &one);
  // The combination along which the matrix curved upward, where it is
  // another than the variables taken out (a class's coefficient beside a
  // weight whose log-likelihood is concave along it alone).
  const bool named = combination.size() > 1 && combination != along;
  std::ostringstream str;
  str << "Not a maximum along " << names
      << ": the log-likelihood curves upward along ";
  if (named) {
    str << qelNearlyFlatMessages::directionOf(combination);
  } else {
    str << (one ? "it" : "them");
  }
  str << " at the solution (";
  if (!withoutNegativeVariance) {
    str << "the variance of " << (one ? "its estimate" : "their estimates")
        << " would be negative";
  } else if (direction.read) {
    str << "its curvature, read from the log-likelihood's values along it, "
           "is "
        << direction.alongUnits << " with an error of " << direction.readError;
  } else {
    // No variance shows it: the inverse of a matrix that curves both ways
    // can keep every variance positive, and correlations beyond 1.
    str << "the equilibrated Hessian's curvature along "
        << (named ? "that combination" : (one ? "it" : "them")) << " is "
        << direction.curvature << ", beyond its rounding, "
        << direction.rounding;
    if (!besideNegativeVariance) str << ", though no variance is negative";
  }
  str << ")";
  if (rise > 0.0 && !riseHeld.empty()) {
    // Read where the box leaves it: the combination takes a variable on
    // its bound out of the box either way.
    bool heldOne = false;
    const std::string held = namesOf(riseHeld, &heldOne);
    str << ", and, with " << held << " kept on "
        << (heldOne ? "its bound" : "their bounds")
        << ", the log-likelihood is " << rise
        << " higher at a point read along "
        << qelNearlyFlatMessages::directionOf(riseAlong)
        << ", which then curves most upward";
  } else if (rise > 0.0) {
    str << ", and the log-likelihood is " << rise
        << " higher at a point read along "
        << (named ? "that combination" : (one ? "it" : "them"));
  }
  // The point read, which a user can evaluate.
  if (rise > 0.0 && !read.empty()) str << ": " << read.words();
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

std::vector<qelString> qelVarianceStepMessages::reportWithoutVariance(
    const std::vector<unsigned long>& tied,
    const std::vector<unsigned long>& untied) {
  std::vector<qelString> said;
  if (!tied.empty()) {
    bool one = false;
    const std::string names = namesOf(tied, &one);
    std::ostringstream str;
    str << "Withheld: " << names << ". The constraints tie "
        << (one ? "it" : "them")
        << " to coefficients whose figures are withheld or that are not "
           "identified, which leave "
        << (one ? "it" : "them") << " no variance of "
        << (one ? "its" : "their")
        << " own: a standard error of 0 is no figure";
    said.push_back(str.str());
  }
  if (!untied.empty()) {
    bool one = false;
    const std::string names = namesOf(untied, &one);
    std::ostringstream str;
    str << "Withheld: " << names << ". The variance-covariance matrix gives "
        << (one ? "it" : "them")
        << " no variance: along the directions that carry "
        << (one ? "it" : "them")
        << ", the log-likelihood's values tell no curvature at this point "
           "(its scores may round to 0, as where a latent class is "
           "saturated), and a standard error of 0 is no figure";
    said.push_back(str.str());
  }
  for (const qelString& s : said) GENERAL_MESSAGE(s);
  return said;
}

qelString qelVarianceStepMessages::reportBhhhWithoutVariance(
    const std::vector<unsigned long>& variables) {
  if (variables.empty()) return qelString();
  bool one = false;
  const std::string names = namesOf(variables, &one);
  std::ostringstream str;
  str << "Withheld: " << names << ". The BHHH matrix (gevVarCovarFromBHHH = "
         "1) gives "
      << (one ? "it" : "them")
      << " no variance: the observations' scores do not move along a "
         "direction that carries "
      << (one ? "it" : "them")
      << ", along which the log-likelihood curves all the same; the "
         "Hessian (gevVarCovarFromBHHH = 0) gives "
      << (one ? "its figure" : "their figures");
  GENERAL_MESSAGE(str.str());
  return str.str();
}

qelString qelVarianceStepMessages::reportNullsAtPoint(
    const qelDirectionVerdicts& verdicts, unsigned long n) {
  std::vector<unsigned long> held;
  std::vector<std::string> along;
  for (const qelDirectionVerdict& v : verdicts) {
    if (v.kind != qelDirectionVerdict::Kind::NullAtPoint || v.held >= n) {
      continue;
    }
    held.push_back(v.held);
    along.push_back(qelNearlyFlatMessages::directionOf(v.variables));
  }
  if (held.empty()) return qelString();
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  bool one = false;
  const std::string names = namesOf(held, &one);
  std::ostringstream str;
  str << "Withheld: " << names << ". No "
      << qelNearlyFlatMessages::rowsOwn(false) << " scores move along ";
  for (unsigned long k = 0; k < along.size(); ++k) {
    str << (k == 0 ? "" : (k + 1 == along.size() ? " and along " : ", along "))
        << along[k];
  }
  str << " at this point, so that the data give "
      << (along.size() == 1 ? "it" : "them")
      << " no first-order information there: "
      << (one ? "the standard error of " : "the standard errors of ") << names
      << (one ? " is" : " are")
      << " not available; those of the other parameters are the ones of the "
         "model with "
      << (one ? "it held at its value" : "them held at their values");
  GENERAL_MESSAGE(str.str());
  return str.str();
}

qelString qelVarianceStepMessages::reportFiguresWithOthersHeld(
    const std::vector<unsigned long>& given,
    const std::vector<unsigned long>& withheld,
    const std::vector<unsigned long>& held, bool upward) {
  bool oneHeld = false;
  const std::string heldNames = namesOf(held, &oneHeld);
  const std::string theModel =
      "the model with " + heldNames + " held at " +
      (oneHeld ? "its value" : "their values");
  std::ostringstream str;
  if (!given.empty()) {
    bool one = false;
    const std::string names = namesOf(given, &one);
    str << (one ? "The standard error of " : "The standard errors of ")
        << names << (one ? " is that of " : " are those of ") << theModel
        << ", as the variance-covariance matrix of the whole model gives "
        << (one ? "it" : "them") << " no variance";
  }
  if (!withheld.empty()) {
    bool one = false;
    const std::string names = namesOf(withheld, &one);
    if (!given.empty()) str << ". ";
    str << "Withheld: " << names << ". The variance-covariance matrix gives "
        << (one ? "it" : "them") << " no variance";
    if (held.empty()) {
      str << ", though the constraints tie " << (one ? "it" : "them")
          << " to coefficients that no bound holds";
    } else if (upward) {
      str << ", and " << theModel << " curves upward along "
          << (one ? "it" : "them") << " at this point";
    } else {
      str << ", nor does " << theModel;
    }
    str << ": a standard error of 0 is no figure";
  }
  const qelString said = str.str();
  if (!said.empty()) GENERAL_MESSAGE(said);
  return said;
}

// The sum of r items' outer products at a maximum has a rank of at most
// r - 1: over K directions, K - r + 1 combinations have no robust variance,
// and as many more items, or parameters fixed, would give every one some.
// Away from a maximum the scores need not sum to zero: the rank is the one
// measured there.
qelString qelVarianceStepMessages::reportRobustRankShort(
    const std::vector<unsigned long>& withheld, const RobustRank& r) {
  return rankShortText(withheld, r, true);
}

qelString qelVarianceStepMessages::reportBhhhRankShort(
    const std::vector<unsigned long>& withheld, const RobustRank& r) {
  return rankShortText(withheld, r, false);
}

qelString qelVarianceStepMessages::rankShortText(
    const std::vector<unsigned long>& withheld, const RobustRank& r,
    bool robust) {
  const unsigned long items = r.items;
  const unsigned long directions = r.directions;
  if (withheld.empty() || items == 0 ||
      (!r.measured && items > directions) ||
      (r.measured && r.rank >= directions)) {
    return qelString();
  }
  const unsigned long rank = r.measured ? r.rank : items - 1;
  const unsigned long lacking = directions - rank;
  bool one = false;
  const std::string names = namesOf(withheld, &one);
  std::ostringstream str;
  if (robust) {
    str << (one ? "The robust standard error of "
                : "The robust standard errors of ");
  } else {
    str << (one ? "The standard error of " : "The standard errors of ");
  }
  str << names << (one ? " is" : " are") << " not available";
  if (!robust) str << " from the BHHH matrix (gevVarCovarFromBHHH = 1)";
  str << ": the " << items << " " << qelNearlyFlatMessages::rowsOwn(items != 1);
  if (r.measured) {
    str << " scores give the BHHH matrix a rank of " << rank
        << " at this point, which is not a maximum (measured: its smallest "
           "singular value, each parameter in units of its own scores, is "
        << r.smallest << " of its largest),";
  } else {
    str << " scores, which sum to zero at a maximum, give the BHHH matrix a "
           "rank of at most "
        << rank;
  }
  str << " over the " << directions;
  if (r.invariances == 0) {
    str << " estimated parameters";
  } else {
    str << " directions that the estimated parameters keep once a member of "
        << (r.invariances == 1 ? "the invariance is" : "each invariance is")
        << " fixed";
  }
  str << ", so that " << (robust ? "the robust (sandwich) matrix" : "it")
      << " gives " << (r.measured ? "" : "at least ") << lacking
      << (lacking == 1 ? " combination" : " combinations")
      << " of them no variance. ";
  if (items <= directions) {
    const unsigned long more = directions - items + 1;
    str << (r.measured ? "At a maximum, " : "")
        << (robust ? (r.measured ? "robust figures" : "Robust figures")
                   : (r.measured ? "figures from the BHHH matrix"
                                 : "Figures from the BHHH matrix"))
        << " need more " << qelNearlyFlatMessages::rowsNoun(true)
        << " than estimated parameters (" << more << " more "
        << qelNearlyFlatMessages::rowsNoun(more != 1) << ", or " << more
        << (more == 1 ? " parameter" : " parameters") << " fixed); ";
    str << (robust ? "the classical figures stand"
                   : "the Hessian (gevVarCovarFromBHHH = 0) gives the "
                     "classical figures");
  } else {
    str << (robust ? "The classical figures stand"
                   : "The Hessian (gevVarCovarFromBHHH = 0) gives the "
                     "classical figures");
  }
  const qelString said = str.str();
  GENERAL_MESSAGE(said);
  return said;
}
