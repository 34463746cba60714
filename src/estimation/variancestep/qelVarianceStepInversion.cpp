// The inversions of the variance-covariance step at its point: the main
// inversion over the free variables (qelHessianInversion, or the inverse
// that the free Newton step or the held point's search already formed
// there), the variables along which the point curves upward taken out one
// at a time, the most negative variance or the most upward direction first
// (qelSaddleCheck), the variables that the inverse leaves without
// variance (withheld, or given the figures of the model with the
// figure-less ones held, qelFiguresWithOthersHeld), those that the
// constraints hold at one value with the held ones held, whose rows and
// columns are cleared (qelHeldByConstraints), the robust matrix
// (qelRobustMatrix), the figures that the readings and the correlations
// beyond one withhold with the words said of them, and the measure of the
// point in the inverse's metric. The figures under gevVarCovarFromBHHH are
// in qelVarianceStepBhhhFigures.cpp; the entry of the step is in
// qelVarianceStep.cpp.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelBeyondOneCorrelations.h"
#include "qelDisplay.h"
#include "qelHessianInversion.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelOptimalityTolerances.h"
#include "qelParameters.h"
#include "qelRobustMatrix.h"
#include "qelSaddleCheck.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"
#include "qelUpwardCurvature.h"
#include "qelVarCovarErrors.h"
#include "qelVarianceStep.h"
#include "qelVarianceStepMessages.h"
#include "trFunction.h"
#include "trHessian.h"

using qelVarCovarErrors::reportError;

namespace {

// The share of an upward direction's largest component beyond which a
// variable carries it, as the combinations that curve upward are named.
const qelReal materialShare = 0.1;

// Writes into m (of any order above the rows listed) zeros holding the
// block at the rows and columns listed: in place, since m can be the
// bordered matrix, many times the block's size.
void embedInto(const qelMyMatrix& block, const std::vector<unsigned long>& at,
               qelMyMatrix& m) {
  for (unsigned long i = 0; i < m.nRows; ++i) {
    std::fill(m.rowPtr[i], m.rowPtr[i] + m.nCols, 0.0);
  }
  for (unsigned long a = 0; a < at.size(); ++a) {
    for (unsigned long b = 0; b < at.size(); ++b) {
      m.rowPtr[at[a]][at[b]] = block.rowPtr[a][b];
    }
  }
}

// Of the positions in `free` of the variables that d covers and that
// `skipped` leaves, those that carry most of d: the largest component in
// size among them, at its first and at its last position (none where no
// component is above 0), beside d's largest component over all of `free`.
struct Carrier {
  qelReal largest = 0.0;
  qelReal top = 0.0;
  unsigned long none = 0;
  unsigned long first = 0;
  unsigned long last = 0;
  /// The last of them where it carries a material part of d (a tenth of
  /// its largest component at least); none where it does not.
  unsigned long material() const {
    return top > 0.0 && top >= materialShare * largest ? last : none;
  }
};

template <typename Skipped>
Carrier carrierOf(const qelVariables& d, const std::vector<unsigned long>& free,
                  Skipped skipped) {
  Carrier c;
  c.none = c.first = c.last = free.size();
  for (unsigned long a = 0; a < free.size(); ++a) {
    const unsigned long i = free[a];
    if (i >= d.size()) continue;
    const qelReal e = std::fabs(d[i]);
    c.largest = std::max(c.largest, e);
    if (skipped(i)) continue;
    if (e > c.top) {
      c.top = e;
      c.first = c.last = a;
    } else if (e == c.top && e > 0.0) {
      c.last = a;
    }
  }
  return c;
}

// The position in `free` of the variable outside `members` (the
// invariances' members, in increasing order) that carries most of the
// upward direction d, where it carries a material part of it (a tenth of
// its largest component at least); free.size() where none does. Without
// members, the variable that carries most of it.
unsigned long outsideMembers(const qelUpwardCurvature::Direction& d,
                             const std::vector<unsigned long>& free,
                             const std::vector<unsigned long>& members) {
  if (members.empty()) return qelUpwardCurvature::heldAlong(d, free);
  return carrierOf(d.equilibrated, free, [&members](unsigned long i) {
           return std::binary_search(members.begin(), members.end(), i);
         }).material();
}

// The position in `free` of the next variable to take out of the inverse
// `found` along which the point is not a maximum, free.size() where none
// is; `saddle`: no variance showed it, the matrix alone curving upward.
// The members of the invariances keep their verdict: a variable outside
// them goes first, the one of the most negative variance, or, where the
// inverse keeps every variance positive (a saddle), the one that carries
// most of the most upward direction. Where the upward curvature left lies
// within the members alone (the alphas of an alternative apart, at nests
// started alike), their figures are withheld with them, and nothing more
// is taken out; but the `first` variable taken out says that the point is
// not a maximum, whichever carries the curvature.
unsigned long nextTakenOut(const qelInverse& found,
                           const std::vector<unsigned long>& free,
                           const qelMyMatrix& hessian, bool first,
                           bool* saddle) {
  const std::vector<unsigned long>& members = found.invariances.members;
  unsigned long worst = qelSaddleCheck::mostNegativeVariance(
      found.matrix, free, hessian, members);
  *saddle = worst == free.size() && !found.saddles.empty();
  if (*saddle) worst = outsideMembers(found.saddles.front(), free, members);
  if (worst == free.size() && !members.empty() && first) {
    worst = qelSaddleCheck::mostNegativeVariance(found.matrix, free, hessian);
    *saddle = worst == free.size() && !found.saddles.empty();
    if (*saddle) {
      worst = qelUpwardCurvature::heldAlong(found.saddles.front(), free,
                                            members);
    }
  }
  return worst;
}

// The variables of `free` beside the one at `position` that the Hessian
// couples upward with another before any was read alone
// (qelActiveSet::upwardPairs) and that carry a material part of the upward
// direction d: each flat alone, with the one taken out held they would be
// read so (G in B exp(G x) with B held at 0 moves nothing). They go out
// with it, the point being no maximum along their combination.
std::vector<unsigned long> partnersInPairs(
    const qelUpwardCurvature::Direction& d,
    const std::vector<unsigned long>& free, unsigned long position,
    const qelActiveSet& active) {
  std::vector<unsigned long> partners;
  const std::vector<unsigned long>& pairs = active.upwardPairs;
  if (pairs.empty()) return partners;
  qelReal largest = 0.0;
  for (unsigned long i : free) {
    if (i < d.equilibrated.size()) {
      largest = std::max(largest, std::fabs(d.equilibrated[i]));
    }
  }
  for (unsigned long a = 0; a < free.size(); ++a) {
    const unsigned long i = free[a];
    if (a != position && i < d.equilibrated.size() &&
        std::fabs(d.equilibrated[i]) >= materialShare * largest &&
        std::binary_search(pairs.begin(), pairs.end(), i)) {
      partners.push_back(i);
    }
  }
  return partners;
}

// The directions beyond double precision whose curvature the values tell:
// the inverse on the others left them out, and the figures that a matrix
// holds beside them take them, d d' / c in the variables' units over the
// free variables (their members get no figure).
void addToldBeyondPrecision(const std::vector<unsigned long>& free,
                            const qelInverse& found, qelMyMatrix* inverse) {
  for (const qelFlatReading& f : found.readings) {
    if (!f.toldBeyondPrecision() || !(f.curvature > 0.0) ||
        inverse->nRows != free.size()) {
      continue;
    }
    const qelReal perUnit =
        f.directionLength * f.directionLength / f.curvature;
    for (unsigned long a = 0; a < free.size(); ++a) {
      if (free[a] >= f.direction.size()) return;
      const qelReal da = f.direction[free[a]] * perUnit;
      for (unsigned long b = 0; b < free.size(); ++b) {
        inverse->rowPtr[a][b] += da * f.direction[free[b]];
      }
    }
  }
}

}  // namespace

// A mixture's log-likelihood is concave along its class probabilities:
// where the variable to take out along an upward curvature (at position
// `worst` of `free`) is one, the curvature is that of the coefficients
// beside it (a mass point of a class that the point sees little), and the
// one of them that carries most of the most upward direction goes in its
// place. Where the probabilities carry the whole of it beyond a material
// part (merged classes nearly apart, the division of their probability
// nearly free), the coefficient that carries most of the rest is taken,
// as the curvature is that of the coupling with it; `worst` where no
// coefficient has a part of it. `*alongSaddle` (where given) tells that
// the coefficient was read from the saddles' most upward direction.
unsigned long qelVarianceStep::besideClassProbability(
    const qelInverse& found, const std::vector<unsigned long>& free,
    unsigned long worst, bool* alongSaddle) const {
  if (alongSaddle != nullptr) *alongSaddle = false;
  const auto isProbability = [this](unsigned long i) {
    return latentClassRules.isProbability(i);
  };
  if (worst >= free.size() || !isProbability(free[worst])) return worst;
  const qelVariables* d = nullptr;
  if (!found.saddles.empty()) {
    d = &found.saddles.front().equilibrated;
  } else if (!found.upward.empty()) {
    d = &found.upward.front();
  }
  if (d == nullptr) return worst;
  const Carrier c = carrierOf(*d, free, isProbability);
  unsigned long beside = c.material();
  if (beside == c.none) beside = c.first < c.none ? c.first : worst;
  if (alongSaddle != nullptr) {
    *alongSaddle = beside != worst && !found.saddles.empty();
  }
  return beside;
}

qelBoolean qelVarianceStep::invertProjectedHessian(
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar, const trHessian& bhhh,
    const qelActiveSet& active, qelSingularVectors* eigenVectors,
    qelReal* smallestSingularValue, qelError*& err) {
  const unsigned long n = nVariables();
  const std::vector<unsigned long> out = active.leftOut();
  // So do those along which the log-likelihood curves upward: the point is
  // not a maximum along them, and a negative variance is no standard
  // error. They are taken out one at a time, the most negative variance
  // first, until every variance left is positive or nothing but rounding
  // (a variable that the active constraints pin has a variance of 0).
  std::vector<unsigned long> upward;
  std::vector<unsigned long> free;
  qelInverse found;
  nullsHeld = NullsHeld();
  // What the inversion found is the step's, whatever became of it.
  const auto keep = [&](const qelInverse& f) {
    if (f.decomposed) {
      *eigenVectors = f.directions;
      *smallestSingularValue = f.smallest;
    } else if (f.outcome == qelInverse::Outcome::Empty) {
      eigenVectors->clear();
    }
    inversion = f;
    inversion.matrix = qelMyMatrix();
    addRisesAcrossReach(active);
    notMaximumAlong = upward;
    std::sort(notMaximumAlong.begin(), notMaximumAlong.end());
  };
  // Takes out the variable at `position` of `free`; the first one taken
  // out keeps what it shows: the combinations along which the matrix
  // curves upward, and the rise along the most upward.
  const auto takeOut = [&](unsigned long position, bool saddle,
                           bool besideProbability = false) {
    if (upward.empty()) {
      upwardCombinations = found.upward;
      if (!qelSaddleCheck::findingAlong(found, saddle, active, free,
                                        lagrangian, &upwardFinding, err)) {
        return false;
      }
      upwardFinding.besideProbability = besideProbability;
      if (!found.saddles.empty()) {
        for (unsigned long i : partnersInPairs(found.saddles.front(), free,
                                               position, active)) {
          upward.push_back(i);
          upwardFinding.flatAlone = true;
        }
      }
    }
    upward.push_back(free[position]);
    return true;
  };
  for (;;) {
    std::vector<unsigned long> left = out;
    left.insert(left.end(), upward.begin(), upward.end());
    left.insert(left.end(), nullsHeld.held.begin(), nullsHeld.held.end());
    std::sort(left.begin(), left.end());
    free = qelActiveSet::complementOf(left, n);
    const bool judged = isMaximumSoFar(upward);
    // The held bounds' search inverted the model over these variables at
    // this point: that is the inverse.
    if (const qelInverse* kept = search.keptInverse(free, active, judged)) {
      DEBUG_MESSAGE(
          "... The inverse of the held model, as the held bounds' search "
          "found it");
      found = *kept;
    } else {
      found = hessianInversion.invertOver(free, active, judged, err);
    }
    keep(found);
    if (found.outcome == qelInverse::Outcome::Failed) {
      if (!found.failure.empty()) withheldWords.push_back(found.failure);
      return qelFALSE;
    }
    // A saddle beside directions that the data leave open (a point that a
    // symmetry of the model makes special, nests started alike): the point
    // is not a maximum along its upward direction, which goes first, as
    // where the inverse holds every other figure.
    const std::vector<unsigned long>& members = found.invariances.members;
    if (found.outcome == qelInverse::Outcome::Singular &&
        !found.saddles.empty() && free.size() > 1) {
      unsigned long along =
          outsideMembers(found.saddles.front(), free, members);
      if (along == free.size() && upward.empty()) {
        along = qelUpwardCurvature::heldAlong(found.saddles.front(), free,
                                              members);
      }
      along = besideClassProbability(found, free, along);
      if (along < free.size()) {
        if (!takeOut(along, true)) return reportError(err);
        continue;
      }
    }
    if (found.outcome == qelInverse::Outcome::Singular) {
      qelString undetermined;
      flatText = qelVarianceStepMessages::reportSingular(
          *smallestSingularValue, isMaximumSoFar(notMaximumAlong), inversion,
          eigenVectors, &undetermined);
      addDeterminationWords(undetermined);
      return qelFALSE;
    }
    if (found.outcome == qelInverse::Outcome::Empty) {
      clearHeldByConstraints(free, active, nullptr);
      embedInto(qelMyMatrix(), {}, *varCovar);
      if (robustVarCovar != NULL) embedInto(qelMyMatrix(), {}, *robustVarCovar);
      return qelTRUE;
    }
    if (!found.matrix.isFinite()) {
      const qelString said =
          "The inverse of the equilibrated Hessian is not finite: the "
          "variance-covariance matrix is not available";
      GENERAL_MESSAGE(said);
      withheldWords.push_back(said);
      return qelFALSE;
    }
    bool saddle = false;
    bool alongSaddle = false;
    const unsigned long worst = besideClassProbability(
        found, free,
        nextTakenOut(found, free, *lagrangianHessian, upward.empty(), &saddle),
        &alongSaddle);
    // A coefficient taken in a probability's place shows the saddle's
    // curvature, not a variance of its own.
    const bool besideProbability = alongSaddle && !saddle;
    if (worst == free.size()) {
      // Along a direction that the scores do not see at this point alone
      // neither matrix gives a standard error: one member is held.
      if (holdsNullAtPoint(free, found, active, err)) continue;
      if (err != NULL) return reportError(err);
      break;
    }
    if (!takeOut(worst, saddle || alongSaddle, besideProbability)) {
      return reportError(err);
    }
  }
  if (!giveFiguresOfInverse(free, active, bhhh, &found, varCovar,
                            robustVarCovar, *eigenVectors,
                            *smallestSingularValue, err)) {
    return qelFALSE;
  }
  DEBUG_MESSAGE("... Done.");
  return qelTRUE;
}

// The figures of the inverse `found` over `free`, once no variable is
// left to take out along an upward curvature: the point measured in it,
// the variables without a variance, the directions beyond double
// precision, under gevVarCovarFromBHHH the BHHH matrix's figures, the
// model with the figure-less ones held, the robust matrix, the words of
// the nearly flat directions, and the figures that the correlations
// beyond one withhold, into varCovar and robustVarCovar.
bool qelVarianceStep::giveFiguresOfInverse(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    const trHessian& bhhh, qelInverse* found, qelMyMatrix* varCovar,
    qelMyMatrix* robustVarCovar, const qelSingularVectors& eigenVectors,
    qelReal smallestSingularValue, qelError*& err) {
  qelMyMatrix& freeInverse = found->matrix;
  measureInStandardErrors(free, freeInverse, active.projected);
  findWithoutVariance(free, freeInverse, active);
  addToldBeyondPrecision(free, *found, &freeInverse);
  // The verdicts are the Hessian's; under gevVarCovarFromBHHH the figures
  // are the BHHH matrix's.
  if (bhhhFigures != nullptr &&
      !takeBhhhFigures(free, active, &freeInverse, err)) {
    return err != NULL ? reportError(err) : false;
  }
  if (!giveFiguresWithOthersHeld(free, active, &freeInverse, err)) {
    return reportError(err);
  }
  // Cleared before the robust matrix is formed from the inverse, so that
  // it has their zeros too.
  clearHeldByConstraints(free, active, &freeInverse);
  const std::vector<unsigned long>& undetermined = inversion.undetermined;
  const std::vector<unsigned long> withheld = getWithheld();
  DEBUG_MESSAGE(
      "... Compute the robust var covar using the \"sandwich\" estimator");
  // The bound of the rounding of the robust matrix's entries, which the
  // correlations beyond 1 read; empty where no robust matrix was formed.
  qelMyMatrix robustRounding;
  if (robustVarCovar != NULL &&
      !formRobustMatrix(freeInverse, free, bhhh, active, *found, withheld,
                        robustVarCovar, &robustRounding, err)) {
    return false;
  }
  qelString undeterminedWords;
  flatText = qelVarianceStepMessages::reportNearlyFlat(
      smallestSingularValue, eigenVectors, inversion, robustImprecise,
      robustImpreciseError, lagrangianHessian.get(),
      qelFlatDirectionReader::figurePrecision, &undeterminedWords);
  addDeterminationWords(undeterminedWords);
  embedInto(freeInverse, free, *varCovar);
  qelClearVariables(undetermined, *varCovar);
  qelClearVariables(withheld, *varCovar);
  const qelBeyondOneCorrelations::Withheld beyond =
      qelBeyondOneCorrelations::withhold(
          free, getWithheld(), undetermined,
          unionOf({&robustImprecise, &robustRankWithheld}), varCovar,
          robustVarCovar, &robustRounding);
  correlationWithheld = beyond.classical;
  robustCorrelationWithheld = beyond.robust;
  withheldWords.insert(withheldWords.end(), beyond.words.begin(),
                       beyond.words.end());
  if (robustVarCovar != NULL) findRobustFigureLeft(free, active);
  return true;
}

// No more items than free directions leave the BHHH matrix short of rank
// over them. At a point whose gradient per standard error is within the
// optimality tolerance the items' scores sum to zero, and the count
// decides; elsewhere they need not, and the rank measured there does.
bool qelVarianceStep::bhhhRankShort(const qelMyMatrix& bhhh,
                                    const std::vector<unsigned long>& free,
                                    qelVarianceStepMessages::RobustRank* said,
                                    qelError*& err) const {
  const unsigned long invariances = inversion.invariances.directions.size();
  const unsigned long directions =
      free.size() > invariances ? free.size() - invariances : 0;
  const unsigned long items = objective->scoresItems();
  bool rankShort = qelRobustMatrix::isRankShort(items, directions);
  qelRobustMatrix::Rank rank;
  const bool sumToZero = optimalityMeasure <= qelOptimalityTolerance;
  if (rankShort && !sumToZero) {
    rank = qelRobustMatrix::measuredRank(bhhh, free, items, err);
    if (err != NULL) return false;
    DEBUG_MESSAGE("The BHHH matrix of the " << items << " items' scores, at a "
                  << "point whose gradient is " << optimalityMeasure
                  << " per standard error, has a measured rank of "
                  << rank.rank << " over " << directions
                  << " directions; its smallest singular value is "
                  << rank.smallest << " of its largest");
    if (rank.measured) rankShort = rank.rank < directions;
  }
  said->items = items;
  said->directions = directions;
  said->invariances = invariances;
  said->measured = rank.measured && !sumToZero;
  said->rank = rank.rank;
  said->smallest = rank.smallest;
  return rankShort;
}

// No more items than free directions: the sandwich gives some combinations
// no variance, and no robust figure is given. At a point whose gradient
// per standard error is within the optimality tolerance the items' scores
// sum to zero, and the count decides; elsewhere they need not, and the
// rank measured there does.
bool qelVarianceStep::formRobustMatrix(
    const qelMyMatrix& freeInverse, const std::vector<unsigned long>& free,
    const trHessian& bhhh, const qelActiveSet& active, const qelInverse& found,
    const std::vector<unsigned long>& withheld, qelMyMatrix* robustVarCovar,
    qelMyMatrix* rounding, qelError*& err) {
  const unsigned long n = nVariables();
  const std::vector<unsigned long>& undetermined = inversion.undetermined;
  // V has exact zeros in the rows and columns of the held variables, and
  // so has V B V; with every variable free it is the free block itself.
  qelMyMatrix heldZeros;
  if (free.size() != n) {
    heldZeros = qelMyMatrix(n, n);
    embedInto(freeInverse, free, heldZeros);
  }
  const qelMyMatrix& V = (free.size() != n) ? heldZeros : freeInverse;
  qelVarianceStepMessages::RobustRank said;
  bool rankShort = false;
  {
    const qelMyMatrix B = bhhh.getMatrixForLinAlgPackage(err);
    if (err != NULL) return reportError(err);
    rankShort = bhhhRankShort(B, free, &said, err);
    if (err != NULL) return reportError(err);
  }
  if (!rankShort) {
    qelRobustMatrix::Imprecise imprecise;
    const bool formed = qelRobustMatrix(objective).sandwich(
        V, bhhh, active, found, free, withheld, bhhhBeyondSums,
        robustVarCovar, rounding, &imprecise, err);
    robustImprecise = imprecise.variables;
    robustImpreciseError = imprecise.error;
    if (!formed) return false;
    qelClearVariables(undetermined, *robustVarCovar);
    qelClearVariables(withheld, *robustVarCovar);
    qelClearVariables(robustImprecise, *robustVarCovar);
    return true;
  }
  embedInto(qelMyMatrix(), {}, *robustVarCovar);
  const std::vector<unsigned long> figureless =
      unionOf({&undetermined, &withheld, &flatWithoutVariance, &active.merged,
               &active.mergedOut});
  for (unsigned long i : free) {
    if (!std::binary_search(figureless.begin(), figureless.end(), i)) {
      robustRankWithheld.push_back(i);
    }
  }
  // Where a constraint is active no robust matrix is kept, and none is
  // said to be withheld.
  if (activeAtSolution != 0) return true;
  const qelString text =
      qelVarianceStepMessages::reportRobustRankShort(robustRankWithheld, said);
  if (!text.empty()) withheldWords.push_back(text);
  return true;
}

// Where every free variable that keeps its classical figure has its robust
// one withheld, no robust matrix is left: the reports then give the
// classical figures, as where none was computed. Where no free variable
// keeps a classical figure, the matrix stands as it is.
void qelVarianceStep::findRobustFigureLeft(
    const std::vector<unsigned long>& free, const qelActiveSet& active) {
  const std::vector<unsigned long> withheld = getWithheld();
  const std::vector<unsigned long> figureless = unionOf(
      {&inversion.undetermined, &withheld, &flatWithoutVariance,
       &active.merged, &active.mergedOut, &getNotIdentified(),
       &notMaximumAlong});
  const std::vector<unsigned long> robustLess = getRobustImprecise();
  bool classical = false;
  robustFigureLeft = false;
  for (unsigned long i : free) {
    if (std::binary_search(figureless.begin(), figureless.end(), i)) continue;
    classical = true;
    if (!std::binary_search(robustLess.begin(), robustLess.end(), i)) {
      robustFigureLeft = true;
      return;
    }
  }
  if (!classical) robustFigureLeft = true;
}

// The gradient was measured in each variable's standard error with the
// others held, 1 / sqrt(H_ii); once the inverse V is formed, the gradient
// is measured again in V's own metric, sqrt(p' V p), which takes the
// correlations of the estimates into account (for uncorrelated estimates
// the two are one). Either is a slope measured at the point, per standard
// error of the estimates, not a distance to the maximum: the step V p of
// the quadratic model reaches the maximum only where the log-likelihood
// is quadratic, and far from it, or where it flattens toward a bound, the
// slope tells nothing of how far the maximum is. On a ridge (two
// attributes that differ by 1e-3 of their spread) the first is tiny and
// the second is not: the point is measured in whichever reads more.
void qelVarianceStep::measureInStandardErrors(
    const std::vector<unsigned long>& free, const qelMyMatrix& inverse,
    const trVector& projected) {
  trVector p(free.size(), 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (free[a] < projected.size()) p[a] = projected[free[a]];
  }
  qelReal quadratic = 0.0;
  for (unsigned long a = 0; a < free.size(); ++a) {
    for (unsigned long b = 0; b < free.size(); ++b) {
      quadratic += p[a] * inverse.rowPtr[a][b] * p[b];
    }
  }
  // A direction read along itself where the log-likelihood rose beyond
  // rounding measured its own slope.
  if (inversion.riseMeasure > optimalityMeasure) {
    DEBUG_MESSAGE("The slope along a direction read, per standard error: "
                  << inversion.riseMeasure);
    optimalityMeasure = inversion.riseMeasure;
  }
  if (!std::isfinite(quadratic)) return;
  const qelReal read = std::sqrt(std::max(0.0, quadratic));
  if (read > optimalityMeasure) {
    DEBUG_MESSAGE(
        "The projected gradient in the metric of the inverse: " << read);
    optimalityMeasure = read;
  }
}

// A free variable that the inverse gives no variance has no figure: its
// standard error of 0 is none. Its variance is at least that with the
// others held, 1 / H_ii, where no constraint ties it. One that equalities
// pin to held coefficients alone (B = 0.5, or W1 + W2 = 1 with W2 held at
// 0) has the standard error 0 of a fixed one; one that an equality ties
// to figures withheld or left out (W1 of W1 + W2 + W3 = 1, W2 and W3
// withheld, or taken out where the point curves upward) has no variance
// of its own left; one that equalities tie to free variables alone (W1 of
// W1 + W2 = 1, beside a saturated class whose readings leave the others
// no variance) is left for giveFiguresWithOthersHeld; one that no
// equality ties has none that the readings left it (a latent class
// saturated, its scores rounding to 0), and without a curvature of its
// own it is not identified. Their words join those of the figures
// withheld.
void qelVarianceStep::findWithoutVariance(
    const std::vector<unsigned long>& free, const qelMyMatrix& inverse,
    const qelActiveSet& active) {
  tiedWithoutVariance.clear();
  untiedWithoutVariance.clear();
  flatWithoutVariance.clear();
  unpinnedWithoutVariance.clear();
  unpinnedWithheld.clear();
  const qelMyMatrix& h = *lagrangianHessian;
  const auto listed = [](const std::vector<unsigned long>& v, unsigned long i) {
    return std::binary_search(v.begin(), v.end(), i);
  };
  const std::vector<unsigned long> out = figurelessOrOut(active);
  const std::vector<qelReal> shares =
      qelHessianInversion::freeShares(free, active);
  for (unsigned long a = 0; a < free.size() && a < inverse.nRows; ++a) {
    const unsigned long i = free[a];
    if (listed(out, i) || !(active.upper[i] > active.lower[i])) continue;
    if (qelFiguresWithOthersHeld::hasVariance(inverse.rowPtr[a][a], h, i,
                                              shares[a])) {
      continue;
    }
    const qelReal curvature = std::fabs(h.rowPtr[i][i]);
    const bool curved = curvature > 0.0 && std::isfinite(curvature);
    bool constrained = false;
    bool tied = false;
    for (const trVector& g : active.gradients) {
      if (!(i < g.size() && g[i] != 0.0)) continue;
      constrained = true;
      for (unsigned long j = 0; j < g.size(); ++j) {
        tied = tied || (j != i && g[j] != 0.0 && listed(out, j));
      }
    }
    // Pinned over the free variables, one that the equalities tie through
    // others to a variable left out at its value, no bound holding it
    // (FAST_Train beside PUBLIC_Train = PUBLIC_Plane, PUBLIC_Plane taken
    // out along a rise), has no figure either: only a pin to held bounds
    // alone is a fixed one's.
    const bool pinned =
        constrained && !tied &&
        qelFiguresWithOthersHeld::isPinned(a, free, active);
    if (pinned &&
        !qelHeldByConstraints::isPinnedToHeldAlone(i, free, out, active)) {
      tied = true;
    }
    if (tied) {
      tiedWithoutVariance.push_back(i);
    } else if (constrained) {
      if (!pinned) unpinnedWithoutVariance.push_back(i);
    } else if (!curved) {
      flatWithoutVariance.push_back(i);
    } else {
      untiedWithoutVariance.push_back(i);
    }
  }
}

std::vector<unsigned long> qelVarianceStep::figurelessOrOut(
    const qelActiveSet& active) const {
  const std::vector<unsigned long> withheld = getWithheld();
  // The variables taken out along an upward curvature have no figure
  // either: a weight that an equality ties to two of them is left none.
  return unionOf({&withheld, &inversion.undetermined, &active.notIdentified,
                  &active.rising, &active.merged, &active.mergedOut,
                  &notMaximumAlong});
}

void qelVarianceStep::clearHeldByConstraints(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    qelMyMatrix* inverse) {
  heldByConstraints =
      qelHeldByConstraints::find(free, figurelessOrOut(active), active);
  if (inverse == nullptr || inverse->nRows != free.size() ||
      inverse->nCols != free.size()) {
    return;
  }
  for (unsigned long i : qelHeldByConstraints::variablesOf(heldByConstraints)) {
    const unsigned long a = static_cast<unsigned long>(
        std::lower_bound(free.begin(), free.end(), i) - free.begin());
    for (unsigned long c = 0; c < free.size(); ++c) {
      inverse->rowPtr[a][c] = 0.0;
      inverse->rowPtr[c][a] = 0.0;
    }
  }
}

// The model with the figure-less free variables held: those withheld,
// left undetermined by the readings, or without a curvature of their own.
bool qelVarianceStep::giveFiguresWithOthersHeld(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    qelMyMatrix* inverse, qelError*& err) {
  qelFiguresWithOthersHeld::Outcome held;
  if (!unpinnedWithoutVariance.empty()) {
    const std::vector<unsigned long> withheld = getWithheld();
    const std::vector<unsigned long> figureless = unionOf(
        {&withheld, &inversion.undetermined, &flatWithoutVariance});
    held = othersHeld.give(unpinnedWithoutVariance, free, figureless, active,
                           *lagrangianHessian,
                           isMaximumSoFar(notMaximumAlong), inverse, err);
    if (err != NULL) return false;
    unpinnedWithheld = held.withheld;
  }
  for (const qelString& said : qelVarianceStepMessages::reportWithoutVariance(
           tiedWithoutVariance, untiedWithoutVariance)) {
    withheldWords.push_back(said);
  }
  const qelString said = qelVarianceStepMessages::reportFiguresWithOthersHeld(
      held.given, held.withheld, held.held, held.upward);
  if (!said.empty()) withheldWords.push_back(said);
  return true;
}
