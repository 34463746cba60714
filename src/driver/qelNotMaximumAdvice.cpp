// The run driver's warning for a final point of an optimiser that is not
// a maximum: the stopping settings of each optimiser and the advice for
// the cause at hand. Called by qelKestrum::analyzeResults once the reports
// are written.

#include "qelNotMaximumAdvice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <list>
#include <sstream>

#include "qelActiveSetAtSolution.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDonlp2State.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelLinearTerms.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelRowConstantSubtrees.h"
#include "qelSortedIndices.h"
#include "qelStringUtils.h"
#include "qelUtilTerm.h"

qelNotMaximumAdvice::Files qelNotMaximumAdvice::Files::ofRun(qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  Files files;
  files.parameters = names->getParFile();
  files.model = names->getModFile();
  files.result = names->getResFile(err);
  return files;
}

namespace {

template <typename T>
qelString text(T value) {
  std::ostringstream str;
  str << value;
  return str.str();
}

template <typename T>
qelNotMaximumAdvice::Setting setting(const char* key, T value, T byDefault) {
  return {key, text(value), text(byDefault)};
}

qelString quoted(const qelString& name) { return "\"" + name + "\""; }

// The optimisers of the simple-bounds iteration, whose steps can stop short
// of a maximum beside a bound that the optimisers of constraints hold.
bool simpleBounds(const qelString& gevAlgo) {
  return gevAlgo == "KES" || gevAlgo == "KESSG" || gevAlgo == "KESMC" ||
         gevAlgo == "BTRA";
}

// The point that the reports show, as the warning names it.
qelString shownPointText(const qelEstimationResult& result) {
  using Shown = qelEstimationResult::ShownPoint;
  switch (result.shownPoint) {
    case Shown::Projection:
      return "the point where the optimiser ended, taken onto the "
             "constraints that it missed";
    case Shown::Start:
      return "the starting point, the best point that the run met";
    case Shown::Held:
      return "the maximum of the model with coefficients held at their "
             "bounds";
    case Shown::HeldFollow:
      return "the point where the optimiser ended, with coefficients set on "
             "their bounds and the others following";
    case Shown::HeldSteps:
      return "the point where the steps of the model with coefficients held "
             "at their bounds stopped, short of its maximum";
    case Shown::HeldStopped:
      return "the point where the steps of the model with coefficients held "
             "at their bounds stopped";
    case Shown::Moved:
      if (!result.shownPointName.empty()) return result.shownPointName;
      return "the point that steps from the optimiser's end took";
    case Shown::End:
      break;
  }
  return "the point where the optimiser ended";
}

}  // namespace

qelNotMaximumAdvice qelNotMaximumAdvice::forAlgorithm(
    const qelString& gevAlgo) {
  namespace def = qelParameterDefault;
  qelParameters* p = qelParameters::the();
  qelNotMaximumAdvice a;
  if (gevAlgo == "CFSQP") {
    a.section = "cfsqp";
    a.iterationLimit =
        setting("cfsqpMaxIter", p->getcfsqpMaxIter(), def::cfsqpMaxIter);
    a.tolerances = {setting("cfsqpEps", p->getcfsqpEps(), def::cfsqpEps),
                    setting("cfsqpEpsEqn", p->getcfsqpEpsEqn(),
                            def::cfsqpEpsEqn)};
    a.otherOptimisers = {"DONLP2", "SOLVOPT"};
  } else if (gevAlgo == "DONLP2") {
    a.section = "donlp2";
    a.fixedIterationLimit = donlp2MaxIterations;
    a.tolerances = {
        setting("donlp2Epsx", p->getdonlp2Epsx(), def::donlp2Epsx),
        setting("donlp2Delmin", p->getdonlp2Delmin(), def::donlp2Delmin)};
    a.otherOptimisers = {"CFSQP", "SOLVOPT"};
  } else if (gevAlgo == "SOLVOPT") {
    a.section = "solvopt";
    a.iterationLimit =
        setting("solvoptMaxIter", p->getsolvoptMaxIter(), def::solvoptMaxIter);
    a.tolerances = {setting("solvoptErrorArgument",
                            p->getsolvoptErrorArgument(),
                            def::solvoptErrorArgument),
                    setting("solvoptErrorFunction",
                            p->getsolvoptErrorFunction(),
                            def::solvoptErrorFunction)};
    a.otherOptimisers = {"CFSQP", "DONLP2"};
  } else if (simpleBounds(gevAlgo)) {
    a.section = "BasicTrustRegion";
    a.iterationLimit =
        setting("BTRMaxIter", p->getBTRMaxIter(), def::BTRMaxIter);
    a.tolerances = {
        setting("BTRTolerance", p->getBTRTolerance(), def::BTRTolerance)};
    a.tolerancesTighten = true;
    if (gevAlgo == "BTRA") {
      a.otherOptimisers = {"KES", "SOLVOPT"};
    } else {
      a.otherOptimisers = {"SOLVOPT", "CFSQP", "DONLP2"};
    }
  }
  return a;
}

std::vector<qelNotMaximumAdvice::Setting>
qelNotMaximumAdvice::changedTolerances() const {
  std::vector<Setting> changed;
  for (const Setting& s : tolerances) {
    if (s.value != s.byDefault) changed.push_back(s);
  }
  return changed;
}

qelString qelNotMaximumAdvice::warning(const qelString& optimiser,
                                       const qelEstimationResult& result,
                                       const Files& files,
                                       const Steepest* steepest) const {
  const bool gradient = result.optimalityMeasure > qelOptimalityTolerance;
  const bool upward = !result.notMaximumAlong.empty();
  std::ostringstream str;
  str << "The optimiser " << optimiser << " ended (\"" << result.diagnostic
      << "\") at a point that is not a maximum of the log-likelihood: ";
  const bool offConstraints = !result.missedConstraints.empty();
  if (offConstraints) {
    str << "it misses " << result.missedConstraints
        << ", and no point near it meets the constraints";
    if (gradient || upward || result.risenWithoutCurvature) str << "; ";
  }
  const bool searched = result.searchedRise.rise > 0.0;
  if (searched) {
    // The search decides the point's verdict: its rise says it all.
    str << result.searchedRiseText();
  } else if (offConstraints && !gradient && !upward &&
      !result.risenWithoutCurvature) {
    // Nothing more to say of the point.
  } else if (!gradient && result.risenWithoutCurvature) {
    str << "along the directions that the active bounds and constraints "
           "leave free, "
        << result.risenWithoutCurvatureText();
    if (upward) str << ", and ";
  } else if (gradient || !upward) {
    // The measure is the slope at the point: far from the maximum, or
    // where the log-likelihood flattens toward a bound, it tells nothing
    // of the distance to the maximum. It was taken at the point that the
    // reports show, which the sentence after names where it is not the
    // optimiser's end.
    const bool atTheEnd =
        result.shownPoint == qelEstimationResult::ShownPoint::End;
    str << "along the directions that the active bounds and constraints "
           "leave free, its gradient at "
        << (atTheEnd ? "that point" : "the point that the reports show")
        << " is " << result.optimalityMeasure
        << " per standard error of the estimates, more than the optimality "
           "tolerance "
        << qelOptimalityTolerance
        << " (a slope measured there, not a distance to the maximum)"
        << result.riseText();
    if (upward) str << ", and ";
  }
  if (upward && !searched) {
    str << "the log-likelihood curves upward along "
        << result.upwardText(unavailable);
  }
  // A point read along a direction may be named just before: the reports
  // show the one that the run measured, which the sentence names.
  str << ". The reports show " << shownPointText(result)
      << (result.isVarCovarAvailable ? ", with standard errors taken there. "
                                     : ". ")
      << result.withWrittenDerivativesFirst(advice(result, files, steepest));
  return str.str();
}

qelString qelNotMaximumAdvice::advice(const qelEstimationResult& result,
                                      const Files& files,
                                      const Steepest* steepest) const {
  // The search's end lies where the optimiser's steps did not go: a start
  // from it reaches what the search reached.
  if (result.searchedRise.rise > 0.0 && !result.searchedRise.named.empty()) {
    return namedPointAdvice(result.searchedRise.named, files);
  }
  // A point that a reading named higher leads there, whatever else stopped
  // the optimiser.
  if (result.rise > 0.0 && !result.risePoint.empty() &&
      !result.riseAlong.empty() && !result.upwardFlatAlone) {
    const qelString combination = "the combination of ";
    qelString names = result.riseAlong;
    if (names.compare(0, combination.size(), combination) == 0) {
      names = names.substr(combination.size());
    }
    return namedPointAdvice(names, files);
  }
  if (result.iterationLimitReached) return limitAdvice(files);
  const std::vector<Setting> changed = changedTolerances();
  if (!changed.empty()) return toleranceAdvice(changed, files);
  const bool gradient = result.optimalityMeasure > qelOptimalityTolerance;
  if (gradient && steepest != nullptr &&
      steepest->standardError >
          farFromItsSize * qelMax(1.0, std::fabs(steepest->value))) {
    // What sizes its terms says what mends it; a coefficient that
    // multiplies no data takes the advice of the other causes.
    const TermSize size = termSizeOf(*qelModelSpec::the(), steepest->name);
    if (size.through == TermSize::Through::Data) {
      return scaleAdvice(*steepest) + " " + otherStartAdvice(files);
    }
    if (size.through == TermSize::Through::Coefficients) {
      return smallTermAdvice(*steepest, size, files);
    }
  }
  if (!gradient && result.upwardFlatAlone && !result.upwardRisePoint.empty()) {
    return flatAloneAdvice(result, files);
  }
  if (!gradient && !result.notMaximumAlong.empty()) {
    const bool one = (result.notMaximumAlong.size() == 1);
    return "Start from other values of " + result.notMaximumAlongNames +
           ", or, when " + (one ? "it belongs" : "they belong") +
           " to a latent class or a nest that the estimates leave empty, "
           "write the model without it.";
  }
  if (result.boundActive && !otherOptimisers.empty()) {
    return boundAdvice(result, files);
  }
  return otherStartAdvice(files);
}

qelString qelNotMaximumAdvice::namedPointAdvice(const qelString& names,
                                                const Files& files) {
  std::ostringstream str;
  str << "Start again from the point named, with " << files.result
      << ", the model file that this run wrote (copy it over " << files.model
      << ", or to a model file of another name), its starting values of "
      << names << " set to those of the point named.";
  return str.str();
}

qelString qelNotMaximumAdvice::flatAloneAdvice(
    const qelEstimationResult& result, const Files& files) {
  // Each alone leaves the log-likelihood flat there: an optimiser's steps,
  // from its gradient of 0, do not leave the point, whatever the start of
  // the others.
  std::ostringstream str;
  str << "Each of " << result.notMaximumAlongNames
      << " alone leaves the log-likelihood flat where the optimiser ended, "
         "and its steps do not leave such a point: start again from the "
         "point named, with "
      << files.result
      << ", the model file that this run wrote (copy it over " << files.model
      << ", or to a model file of another name), its starting values of "
      << result.notMaximumAlongNames << " set to those of the point named.";
  return str.str();
}

qelString qelNotMaximumAdvice::limitAdvice(const Files& files) const {
  std::ostringstream str;
  str << "It stopped at its iteration limit";
  if (iterationLimit.key.empty()) {
    str << " of " << fixedIterationLimit << " iterations, which is not a "
        << "setting";
  }
  // What the run can tell of the cause comes first, then the limit.
  const qelString causes = slowStepsAdvice(files);
  if (!causes.empty()) {
    str << ". " << causes << " Else ";
  } else {
    str << ": ";
  }
  if (iterationLimit.key.empty()) {
    str << "start";
  } else {
    str << "raise " << iterationLimit.key << " (now " << iterationLimit.value
        << ") in the section [" << section << "] of " << files.parameters
        << ", or start";
  }
  str << " again from that point with " << files.result
      << ", the model file that this run wrote (copy it over "
      << files.model << ", or to a model file of another name).";
  return str.str();
}

qelString qelNotMaximumAdvice::slowStepsAdvice(const Files& files) const {
  const SlowSteps& s = slowSteps;
  std::ostringstream str;
  if (s.bhhhRankShort) {
    str << "Its steps take the BHHH matrix, to which the " << s.items << " "
        << s.itemsOwn << " scores, which sum to zero at a maximum, leave a "
        << "rank of at most " << (s.items > 0 ? s.items - 1 : 0)
        << " there, below the " << s.parameters
        << " estimated parameters: set BTRExactHessian = 1 in the section "
           "[BasicTrustRegion] of "
        << files.parameters
        << ", so that they take the exact second derivatives.";
  }
  if (s.scalesApart) {
    if (s.bhhhRankShort) str << " ";
    str << "The estimated coefficients' standard errors with the others held "
           "range from "
        << s.smallest.standardError << " (" << s.smallest.name << ") to "
        << s.largest.standardError << " (" << s.largest.name
        << "): the scales of their columns differ by orders of magnitude. "
           "Set gevAutomaticScalingOfLinearUtility = 1 in the section [GEV] "
           "of "
        << files.parameters
        << ", which brings each column near 1 for the optimiser and reports "
           "the coefficients in the units of the data.";
  }
  return str.str();
}

qelString qelNotMaximumAdvice::toleranceAdvice(
    const std::vector<Setting>& changed, const Files& files) const {
  std::vector<qelString> named;
  for (const Setting& s : changed) {
    named.push_back(s.key + " = " + s.value + " (default " + s.byDefault +
                    ")");
  }
  const bool one = (changed.size() == 1);
  std::ostringstream str;
  str << (one ? "Its stopping tolerance differs from its default: "
              : "Its stopping tolerances differ from their defaults: ")
      << joinNames(named) << " in the section [" << section << "] of "
      << files.parameters << "; set "
      << (one ? "it back to its default, or nearer to it."
              : "them back to their defaults, or nearer to them.");
  return str.str();
}

qelString qelNotMaximumAdvice::steepestText(const Steepest& steepest) {
  std::ostringstream str;
  str << "The gradient is largest along " << steepest.name
      << ", whose standard error with the others held, "
      << steepest.standardError
      << ", is far above its size: the optimiser's tests measure the "
         "gradient in the coefficients' own units, in which that of "
      << steepest.name << " is tiny.";
  return str.str();
}

qelString qelNotMaximumAdvice::scaleAdvice(const Steepest& steepest) const {
  // The power of ten that brings the standard error near 1.
  const qelReal power = std::pow(10.0, std::round(std::log10(steepest.standardError)));
  std::ostringstream str;
  str << steepestText(steepest)
      << " Scale the data that it multiplies (multiply them by about "
      << power
      << ", and divide its value and bounds by the same, so that it is "
         "near 1).";
  return str.str();
}

qelString qelNotMaximumAdvice::smallTermAdvice(const Steepest& steepest,
                                               const TermSize& size,
                                               const Files& files) const {
  // The data are not what makes the term small: scaling them would move
  // the coefficients that do, not the size of the term.
  std::vector<qelString> through;
  std::vector<qelString> moved;
  std::vector<qelString> fixed;
  for (const TermSize::Other& o : size.others) {
    through.push_back(o.name + " (now " + text(o.value) + ")");
    (o.fixed ? fixed : moved).push_back(o.name);
  }
  if (size.others.empty()) moved.push_back(steepest.name);
  std::ostringstream str;
  str << steepestText(steepest) << " Its term " << size.term
      << ", in the utility of alternative " << size.alternative
      << ", is small through "
      << (through.empty() ? "the value of " + steepest.name + " itself"
                          : joinNames(through))
      << ", not through the data as the rows hold them, and scaling them "
         "would not mend it: ";
  if (!moved.empty()) {
    const bool one = (moved.size() == 1);
    str << "start " << joinNames(moved) << " from other values, or bound "
        << (one ? "it" : "them");
    if (!fixed.empty()) str << ", and ";
  }
  if (!fixed.empty()) {
    str << "fix " << joinNames(fixed) << " at "
        << (fixed.size() == 1 ? "another value" : "other values");
  }
  str << ", in the section [Beta] of " << files.model
      << ", so that the term is not made small" << otherOptimiserText() << ".";
  return str.str();
}

namespace {

// The terms of one coefficient as termSizeOf gathers them over the
// utilities: whether one is linear with a factor of the row only, and
// the first that moves with coefficients, with the others it moves with.
struct Gathered {
  bool data = false;
  bool sized = false;
  qelString term;
  unsigned long alternative = 0;
  std::vector<unsigned long> others;

  // `text` gives the term's text, asked only of the first.
  template <typename Text>
  void sizedBy(const std::vector<unsigned long>& ids, unsigned long id,
               unsigned long userId, Text text) {
    if (!sized) {
      sized = true;
      term = text();
      alternative = userId;
    }
    for (unsigned long i : ids) {
      if (i != id) qelSortedIndices::add(&others, i);
    }
  }
};

// The text of a node as a user writes a formula.
qelString written(const qelArithNode* node) {
  qelError* e = NULL;
  const qelString text = withSingleBlanks(node->getExpression(e));
  delete e;
  return text;
}

// A term of [Utilities]: the coefficient, or a parameter of its random
// coefficient's linear expression, times an attribute of the row.
bool linearIn(const qelUtilTerm& t, const qelString& name) {
  if (t.beta == name) return true;
  if (t.randomCoefficient == NULL) return false;
  const std::list<qelUtilTerm>* terms =
      t.randomCoefficient->getLinearExpression();
  if (terms == NULL) return false;
  for (const qelUtilTerm& r : *terms) {
    if (r.beta == name) return true;
  }
  return false;
}

// The terms of the generalized utility `split` (of alternative `userId`)
// that hold coefficient `id`.
void gatherSplit(const qelLinearTerms& split, unsigned long id,
                 unsigned long userId, const qelModelSpec& spec,
                 Gathered& g) {
  for (const qelLinearTerms::Term& t : split.terms) {
    const bool own = (t.coefficient == NULL && t.betaId == id) ||
                     qelSortedIndices::contains(t.coefficientIds, id);
    if (!own && !qelSortedIndices::contains(t.factorIds, id)) continue;
    // Linear in it, with a factor of the row only: its data size it. A
    // random coefficient's location and spread are each so.
    const bool linear = t.coefficient == NULL || t.isRandomCoefficient();
    if (own && linear && !t.movesWithParameters()) {
      g.data = true;
      continue;
    }
    // Where it is linear in the term, the factor's parameters size it;
    // elsewhere every parameter of the term does.
    std::vector<unsigned long> ids = t.factorIds;
    if (!own || !linear) {
      ids.insert(ids.end(), t.coefficientIds.begin(), t.coefficientIds.end());
      if (t.coefficient == NULL) ids.push_back(t.betaId);
    }
    g.sizedBy(ids, id, userId, [&]() {
      const qelString coefficient = (t.coefficient != NULL)
                                        ? written(t.coefficient)
                                        : spec.getBetaName(t.betaId);
      return (t.factor != NULL) ? coefficient + " * " + written(t.factor)
                                : coefficient;
    });
  }
  for (const qelLinearTerms::Rest& r : split.rest) {
    if (r.anyParameter || qelSortedIndices::contains(r.ids, id)) {
      g.sizedBy(r.ids, id, userId, [&]() { return written(r.node); });
    }
  }
}

}  // namespace

qelNotMaximumAdvice::TermSize qelNotMaximumAdvice::termSizeOf(
    qelModelSpec& spec, const qelString& name) {
  TermSize size;
  qelBoolean found = qelFALSE;
  qelString named = name;
  unsigned long id = spec.getBeta(name, &found).id;
  if (!found) return size;
  // A mass point of a discrete parameter stands in the terms of that
  // parameter.
  for (const qelDiscreteParameter& d : spec.getDiscreteParameters()) {
    for (const qelDiscreteTerm& t : d.terms) {
      if (t.massPoint != NULL && t.massPoint->name == name &&
          d.parameter != NULL) {
        named = d.name;
        id = d.parameter->id;
      }
    }
  }
  Gathered g;
  for (unsigned long alt = 0; alt < spec.getNbrAlternatives(); ++alt) {
    qelError* e = NULL;
    const unsigned long userId = spec.getAltId(alt, e);
    if (e != NULL || userId == qelBadId) {
      delete e;
      continue;
    }
    const std::list<qelUtilTerm>* linear = spec.getUtil(userId, e);
    delete e;
    e = NULL;
    if (linear != NULL) {
      for (const qelUtilTerm& t : *linear) {
        if (linearIn(t, named)) g.data = true;
      }
    }
    const qelArithNode* formula = spec.getNonLinearUtilExpr(userId, e);
    delete e;
    if (formula == NULL) continue;
    const qelLinearTerms* split =
        spec.getRowConstantSubtrees().getLinearTerms(formula);
    if (split != NULL) gatherSplit(*split, id, userId, spec, g);
  }
  if (g.sized) {
    size.through = TermSize::Through::Coefficients;
    size.alternative = g.alternative;
    size.term = g.term;
    for (unsigned long i : g.others) {
      TermSize::Other o;
      o.name = spec.getBetaName(i);
      if (o.name.empty()) continue;
      const qelBetaLikeParameter p = spec.getBeta(o.name, &found);
      o.value = p.estimated;
      o.fixed = (p.isFixed != qelFALSE);
      size.others.push_back(o);
    }
  } else if (g.data) {
    size.through = TermSize::Through::Data;
  }
  return size;
}

std::vector<qelNotMaximumAdvice::ActiveBound> qelNotMaximumAdvice::activeBounds(
    const trVector& x, const trVector& lower, const trVector& upper) {
  std::vector<ActiveBound> on;
  // The rounding of a bound's value: an end that an optimiser left a hair
  // inside it lies on it.
  const auto onIt = [](qelReal xi, qelReal bound) {
    return std::isfinite(bound) &&
           std::fabs(xi - bound) <= 1e-12 * qelMax(1.0, std::fabs(bound));
  };
  for (unsigned long i = 0; i < x.size() && i < lower.size() &&
                            i < upper.size();
       ++i) {
    if (!(lower[i] < upper[i])) continue;
    if (onIt(x[i], lower[i])) {
      on.push_back({i, false, lower[i]});
    } else if (onIt(x[i], upper[i])) {
      on.push_back({i, true, upper[i]});
    }
  }
  return on;
}

bool qelNotMaximumAdvice::isBoundActive(const trVector& x,
                                              const trVector& lower,
                                              const trVector& upper,
                                              bool readingMetBound) {
  return readingMetBound || !activeBounds(x, lower, upper).empty();
}

qelString qelNotMaximumAdvice::tighterText(const Files& files) const {
  if (!tolerancesTighten || tolerances.empty()) return qelString();
  std::vector<qelString> named;
  for (const Setting& t : tolerances) {
    named.push_back(t.key + " (now " + t.value + ")");
  }
  return "set a tighter " + joinNames(named) + " in the section [" + section +
         "] of " + files.parameters;
}

qelString qelNotMaximumAdvice::otherOptimiserText() const {
  if (otherOptimisers.empty()) return qelString();
  std::vector<qelString> others;
  for (const qelString& o : otherOptimisers) others.push_back(quoted(o));
  return ", or try another optimiser (gevAlgo = " + joinNames(others, "or") +
         ")";
}

qelString qelNotMaximumAdvice::otherStartAdvice(const Files& files) const {
  const qelString tighter = tighterText(files);
  std::ostringstream str;
  str << "Start from other values";
  if (!tighter.empty()) str << ", " << tighter;
  str << otherOptimiserText() << ".";
  return str.str();
}

qelString qelNotMaximumAdvice::boundAdvice(const qelEstimationResult& result,
                                           const Files& files) const {
  // Those that take the bounds as constraints first.
  std::vector<qelString> others;
  for (const bool last : {false, true}) {
    for (const qelString& o : otherOptimisers) {
      if (simpleBounds(o) == last) others.push_back(quoted(o));
    }
  }
  const qelString tighter = tighterText(files);
  std::ostringstream str;
  if (result.activeBoundsText.empty()) {
    str << "A reading along a nearly flat direction met a bound at that "
           "point";
  } else {
    std::string named = result.activeBoundsText;
    named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
    str << named << (result.activeBoundsMany ? " are" : " is")
        << " active at that point";
  }
  str << ": try another optimiser "
         "(gevAlgo = "
      << joinNames(others, "or") << ")"
      << (tighter.empty() ? ", or start from other values"
                          : ", start from other values, or " + tighter)
      << ".";
  return str.str();
}
