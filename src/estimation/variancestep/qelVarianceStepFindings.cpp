// What the variance step found, as the run driver, the reports and the
// results record read it (qelVarianceStep.h): each direction's verdict
// decided once with what is said of it (decideVerdicts, at the end of the
// step's run), the combination along which the point curves upward, the
// figures withheld, the units at the solution, whether the readings make
// the point no maximum, and how the held point's steps stopped.

#include "qelVarianceStep.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "qelOptimalityTolerances.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "qelVarianceStepMessages.h"

// Each direction's verdict in one place (qelDirectionVerdicts::decide),
// and what is said of the variables that it leaves not identified, of the
// merged classes and of those along which the point is not a maximum,
// whatever became of the matrix of the others.
void qelVarianceStep::decideVerdicts(const qelActiveSet& active, bool inverted,
                                     qelMyMatrix* varCovar,
                                     qelMyMatrix* robustVarCovar,
                                     qelSingularVectors* eigenVectors,
                                     qelReal* smallestSingularValue,
                                     qelError*& err) {
  const unsigned long n = nVariables();
  qelDirectionVerdicts::Found found;
  found.inversion = &inversion;
  found.active = &active;
  found.unseen = &flatWithoutVariance;
  found.takenOut = &notMaximumAlong;
  const std::vector<unsigned long> combination = getUpwardCombination();
  found.combination = &combination;
  found.upward = &upwardFinding;
  found.merged = &mergedClasses;
  found.heldRise = moves.getRise();
  found.heldRiseAlong = &moves.getRiseAlong();
  found.heldRisePoint = &moves.getRisePoint();
  found.isProbability = [this](unsigned long i) {
    return latentClassRules.isProbability(i);
  };
  found.nullDirections = &nullsHeld.directions;
  found.nullMembers = &nullsHeld.members;
  found.nullHeld = &nullsHeld.held;
  directionVerdicts = qelDirectionVerdicts::decide(
      found, n, qelParameters::the()->getgevSingularValueThreshold());
  // Whatever became of the matrix of the others, these are not identified,
  // and the point is not a maximum along these: as the verdicts say.
  if (err == NULL) {
    using Kind = qelDirectionVerdict::Kind;
    const qelDirectionVerdicts& verdicts = directionVerdicts;
    // What is said of the variables not identified joins the reports'
    // words below the listing of the directions, as their own directions
    // join that listing.
    qelString notIdentifiedWords;
    qelVarianceStepMessages::reportNotIdentified(
        verdicts.variablesOf({Kind::Unseen}),
        verdicts.variablesOf({Kind::Unattained}), n, eigenVectors,
        smallestSingularValue, &notIdentifiedWords);
    // The parameters of merged classes are not identified either.
    const std::vector<unsigned long> merged = verdicts.variablesOf({Kind::Merged});
    latentClassRules.withholdMergedClasses(merged, inverted, varCovar,
                                           robustVarCovar);
    qelVarianceStepMessages::reportMergedClasses(
        verdicts, n, eigenVectors, smallestSingularValue, &notIdentifiedWords);
    if (!notIdentifiedWords.empty()) appendLine(&flatText, notIdentifiedWords);
    addDeterminationWords(notIdentifiedWords);
    const qelString nullWords = qelVarianceStepMessages::reportNullsAtPoint(
        verdicts, n);
    if (!nullWords.empty()) withheldWords.push_back(nullWords);
    addDeterminationWords(nullWords);
    for (const qelDirectionVerdict& v : verdicts) {
      if (!v.takesOut) continue;
      qelVarianceStepMessages::reportNotMaximumAlong(
          v.variables, v.combination, upwardFinding.withoutNegativeVariance,
          upwardFinding.direction, v.rise, inverted, v.riseHeld, v.riseAlong,
          upwardFinding.besideProbability, v.risePoint);
    }
  }
}

void qelVarianceStep::addDeterminationWords(const qelString& text) {
  std::string::size_type from = 0;
  while (from < text.size()) {
    const std::string::size_type end = text.find('\n', from);
    const std::string::size_type to =
        end == std::string::npos ? text.size() : end;
    if (to > from) determinationWords.push_back(text.substr(from, to - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

bool qelVarianceStep::isMaximumSoFar(
    const std::vector<unsigned long>& upward) const {
  return optimalityMeasure <= qelOptimalityTolerance && upward.empty();
}

std::vector<unsigned long> qelVarianceStep::getUpwardCombination() const {
  const auto isProbability = [this](unsigned long i) {
    return latentClassRules.isProbability(i);
  };
  std::vector<unsigned long> combination = qelUpwardCurvature::combinationOf(
      upwardCombinations, notMaximumAlong, 0.1);
  // A mixture is concave along its class probabilities: the combination
  // that curves upward is named by the coefficients beside them, where it
  // has some.
  std::vector<unsigned long> beside;
  for (unsigned long i : combination) {
    if (!isProbability(i)) beside.push_back(i);
  }
  if (beside.size() > 1 || !upwardFinding.hasDirection ||
      !upwardFinding.withoutNegativeVariance) {
    return beside.empty() ? combination : beside;
  }
  // The probabilities carried all of the saddle's direction but a little
  // (merged classes nearly apart): its coefficients' part names it.
  std::vector<qelVariables> parts =
      upwardCombinations.empty()
          ? std::vector<qelVariables>{upwardFinding.direction.equilibrated}
          : upwardCombinations;
  for (qelVariables& d : parts) {
    for (unsigned long i = 0; i < d.size(); ++i) {
      if (isProbability(i)) d[i] = 0.0;
    }
  }
  const std::vector<unsigned long> named =
      qelUpwardCurvature::combinationOf(parts, beside, 0.1);
  return named.empty() ? combination : named;
}

// The variables of the lists, each once, in increasing order.
std::vector<unsigned long> qelVarianceStep::unionOf(
    std::initializer_list<const std::vector<unsigned long>*> lists) {
  std::vector<unsigned long> all;
  for (const std::vector<unsigned long>* l : lists) {
    all.insert(all.end(), l->begin(), l->end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::vector<unsigned long> qelVarianceStep::getWithheld() const {
  return unionOf({&inversion.imprecise, &inversion.risen, &correlationWithheld,
                  &tiedWithoutVariance, &untiedWithoutVariance,
                  &unpinnedWithheld, &bhhhWithoutVariance,
                  &nullsHeld.held});
}

std::vector<unsigned long> qelVarianceStep::getRobustImprecise() const {
  return unionOf(
      {&robustImprecise, &robustCorrelationWithheld, &robustRankWithheld});
}

qelVariables qelVarianceStep::getUnitsAtSolution() const {
  if (lagrangianHessian == nullptr) return qelVariables();
  const qelMyMatrix& h = *lagrangianHessian;
  qelVariables units(h.nRows, 0.0);
  for (unsigned long i = 0; i < h.nRows; ++i) {
    units[i] = 1.0 / std::sqrt(std::fabs(h.rowPtr[i][i]));
  }
  return units;
}

qelHeldPointMoves::Stop qelVarianceStep::getHeldPointStop() const {
  const qelHeldPointMoves::Stop stop = moves.getStop();
  if (stop != qelHeldPointMoves::Stop::AtMaximum) return stop;
  // A point that the held variables on their bounds leave off an equality
  // is no maximum of the held model, whatever its steps promise.
  return readsNoMaximum() || moves.isOffEqualities()
             ? qelHeldPointMoves::Stop::Stopped
             : stop;
}

bool qelVarianceStep::readsNoMaximum() const {
  return optimalityMeasure > qelOptimalityTolerance ||
         directionVerdicts.takingOut() != nullptr ||
         directionVerdicts.risenWithoutCurvature() ||
         directionVerdicts.heldPointFellShort();
}
