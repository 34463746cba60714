// The estimation results record and its correlation matrices.

#include "qelEstimationResult.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "qelCorrelation.h"
#include "qelOptimalityTolerances.h"

// Keeps the outcome of one estimation and turns its state into printable figures and sentences.
// Lists of variable indices decide, through figureOf() and the queries it calls, whether a figure
// is withheld, zero or tested; these lists must be sorted, because the lookups are binary
// searches. The flags and the rises found decide what notMaximumDiagnostic() says, which
// reportedDiagnostic() extends with the words on withheld figures. Matrices sit behind shared
// pointers, cloned by the plain copy and shared by the SharingMatrices one. Setting a covariance
// matrix leaves the correlations as they were, so computeCorrelation() has to follow.
qelEstimationResult::qelEstimationResult()
    : nullLoglikelihood(0.0),
      initLoglikelihood(0.0),
      cteLoglikelihood(0.0),
      iterations(0),
      loglikelihood(0.0),
      gradientNorm(0.0),
      isVarCovarAvailable(qelFALSE),
      isRobustVarCovarAvailable(qelFALSE),
      numberOfObservations(0),
      numberOfIndividuals(0),
      smallestSingularValue(qelMaxReal),
      isSmallestSingularValueAvailable(qelFALSE),
      halton(qelFALSE),
      hessTrain(qelFALSE),
      iterationLimitReached(qelFALSE),
      optimalityMeasure(-1.0),
      isNotMaximum(qelFALSE) {}

namespace {

// ", with P" where a point is named, else nothing.
qelString pointText(const qelString& point) {
  return point.empty() ? qelString() : ", with " + point;
}

// Clones the matrix itself, not just the pointer; a null pointer stays null.
std::shared_ptr<qelMyMatrix> copyOf(const std::shared_ptr<qelMyMatrix>& m) {
  return m ? std::make_shared<qelMyMatrix>(*m) : nullptr;
}

// Fills the whole square, sized by the rows of `v`, so `v` must have at least as many columns as
// rows.
std::unique_ptr<qelMyMatrix> correlationOf(const qelMyMatrix& v) {
  const unsigned long r = v.nRows;
  std::unique_ptr<qelMyMatrix> c(new qelMyMatrix(r, r));
  for (unsigned long i = 0; i < r; ++i) {
    for (unsigned long j = 0; j < r; ++j) {
      c->rowPtr[i][j] = qelCorrelationOf(v, i, j);
    }
  }
  return c;
}

}  // namespace

// The delegated constructor copies every listed field and shares the matrices; the body then
// replaces the four pointers by clones, so that neither record sees later changes to the other's
// matrices.
qelEstimationResult::qelEstimationResult(const qelEstimationResult& o)
    : qelEstimationResult(o, SharingMatrices()) {
  varCovar = copyOf(o.varCovar);
  robustVarCovar = copyOf(o.robustVarCovar);
  correlation = copyOf(o.correlation);
  robustCorrelation = copyOf(o.robustCorrelation);
}

// Both records point to the same matrices afterwards, so an entry written through one shows in the
// other. Giving one record a new matrix with the set or adopt methods only moves its own pointer.
// A field missing from this list would silently take its default in both kinds of copy.
qelEstimationResult::qelEstimationResult(const qelEstimationResult& o,
                                         SharingMatrices)
    : nullLoglikelihood(o.nullLoglikelihood),
      initLoglikelihood(o.initLoglikelihood),
      cteLoglikelihood(o.cteLoglikelihood),
      iterations(o.iterations),
      diagnostic(o.diagnostic),
      loglikelihood(o.loglikelihood),
      gradientNorm(o.gradientNorm),
      varCovar(o.varCovar),
      robustVarCovar(o.robustVarCovar),
      correlation(o.correlation),
      robustCorrelation(o.robustCorrelation),
      isVarCovarAvailable(o.isVarCovarAvailable),
      isRobustVarCovarAvailable(o.isRobustVarCovarAvailable),
      numberOfObservations(o.numberOfObservations),
      numberOfIndividuals(o.numberOfIndividuals),
      eigenVectors(o.eigenVectors),
      flatText(o.flatText),
      heldAtBounds(o.heldAtBounds),
      heldByConstraints(o.heldByConstraints),
      roundingFigures(o.roundingFigures),
      robustRoundingFigures(o.robustRoundingFigures),
      notIdentified(o.notIdentified),
      withheldFigures(o.withheldFigures),
      withheldWords(o.withheldWords),
      writtenDerivativesText(o.writtenDerivativesText),
      writtenDerivativesCorrection(o.writtenDerivativesCorrection),
      robustImpreciseFigures(o.robustImpreciseFigures),
      notMaximumAlong(o.notMaximumAlong),
      notMaximumAlongNames(o.notMaximumAlongNames),
      upwardAlong(o.upwardAlong),
      upwardWithoutNegativeVariance(o.upwardWithoutNegativeVariance),
      upwardBesideProbability(o.upwardBesideProbability),
      upwardFlatAlone(o.upwardFlatAlone),
      upwardRise(o.upwardRise),
      upwardRiseHeldNames(o.upwardRiseHeldNames),
      upwardRiseAlong(o.upwardRiseAlong),
      upwardRisePoint(o.upwardRisePoint),
      boundActive(o.boundActive),
      activeBoundsText(o.activeBoundsText),
      activeBoundsMany(o.activeBoundsMany),
      shownPoint(o.shownPoint),
      shownPointName(o.shownPointName),
      smallestSingularValue(o.smallestSingularValue),
      isSmallestSingularValueAvailable(o.isSmallestSingularValueAvailable),
      runTime(o.runTime),
      halton(o.halton),
      hessTrain(o.hessTrain),
      iterationLimitReached(o.iterationLimitReached),
      optimalityMeasure(o.optimalityMeasure),
      isNotMaximum(o.isNotMaximum),
      missedConstraints(o.missedConstraints),
      rise(o.rise),
      riseAt(o.riseAt),
      riseAlong(o.riseAlong),
      risePoint(o.risePoint),
      risenWithoutCurvature(o.risenWithoutCurvature),
      risenIntoBox(o.risenIntoBox),
      searchedRise(o.searchedRise),
      searchRestarts(o.searchRestarts),
      searched(o.searched) {}

// A field added to the class needs a line here as well as in the initialiser list of the sharing
// constructor, or assignment would keep the old value.
qelEstimationResult& qelEstimationResult::operator=(
    const qelEstimationResult& o) {
  if (this != &o) {
    // The matrices are cloned before any field of this record changes, so an allocation that fails
    // here leaves the record as it was. The clones are then moved in, not copied a second time.
    qelEstimationResult copy(o);
    nullLoglikelihood = copy.nullLoglikelihood;
    initLoglikelihood = copy.initLoglikelihood;
    cteLoglikelihood = copy.cteLoglikelihood;
    iterations = copy.iterations;
    diagnostic.swap(copy.diagnostic);
    loglikelihood = copy.loglikelihood;
    gradientNorm = copy.gradientNorm;
    varCovar = std::move(copy.varCovar);
    robustVarCovar = std::move(copy.robustVarCovar);
    correlation = std::move(copy.correlation);
    robustCorrelation = std::move(copy.robustCorrelation);
    isVarCovarAvailable = copy.isVarCovarAvailable;
    isRobustVarCovarAvailable = copy.isRobustVarCovarAvailable;
    numberOfObservations = copy.numberOfObservations;
    numberOfIndividuals = copy.numberOfIndividuals;
    eigenVectors.swap(copy.eigenVectors);
    flatText.swap(copy.flatText);
    heldAtBounds.swap(copy.heldAtBounds);
    heldByConstraints.swap(copy.heldByConstraints);
    roundingFigures.swap(copy.roundingFigures);
    robustRoundingFigures.swap(copy.robustRoundingFigures);
    notIdentified.swap(copy.notIdentified);
    withheldFigures.swap(copy.withheldFigures);
    withheldWords.swap(copy.withheldWords);
    writtenDerivativesText.swap(copy.writtenDerivativesText);
    writtenDerivativesCorrection.swap(copy.writtenDerivativesCorrection);
    robustImpreciseFigures.swap(copy.robustImpreciseFigures);
    notMaximumAlong.swap(copy.notMaximumAlong);
    notMaximumAlongNames.swap(copy.notMaximumAlongNames);
    upwardAlong.swap(copy.upwardAlong);
    upwardWithoutNegativeVariance = copy.upwardWithoutNegativeVariance;
    upwardBesideProbability = copy.upwardBesideProbability;
    upwardFlatAlone = copy.upwardFlatAlone;
    upwardRise = copy.upwardRise;
    upwardRiseHeldNames.swap(copy.upwardRiseHeldNames);
    upwardRiseAlong.swap(copy.upwardRiseAlong);
    upwardRisePoint.swap(copy.upwardRisePoint);
    boundActive = copy.boundActive;
    activeBoundsText.swap(copy.activeBoundsText);
    activeBoundsMany = copy.activeBoundsMany;
    shownPoint = copy.shownPoint;
    shownPointName.swap(copy.shownPointName);
    smallestSingularValue = copy.smallestSingularValue;
    isSmallestSingularValueAvailable = copy.isSmallestSingularValueAvailable;
    runTime.swap(copy.runTime);
    halton = copy.halton;
    hessTrain = copy.hessTrain;
    iterationLimitReached = copy.iterationLimitReached;
    optimalityMeasure = copy.optimalityMeasure;
    isNotMaximum = copy.isNotMaximum;
    missedConstraints.swap(copy.missedConstraints);
    rise = copy.rise;
    riseAt = copy.riseAt;
    riseAlong.swap(copy.riseAlong);
    risePoint.swap(copy.risePoint);
    risenWithoutCurvature = copy.risenWithoutCurvature;
    risenIntoBox = copy.risenIntoBox;
    searchedRise = std::move(copy.searchedRise);
    searchRestarts = copy.searchRestarts;
    searched = copy.searched;
  }
  return *this;
}

qelEstimationResult::~qelEstimationResult() {}

// Identified means not listed: with an empty list every index is identified, even one beyond the
// last variable.
qelBoolean qelEstimationResult::isIdentified(unsigned long index) const {
  return std::binary_search(notIdentified.begin(), notIdentified.end(),
                            index)
             ? qelFALSE
             : qelTRUE;
}

// Reads the lists alone. Whether a matrix exists and holds a usable variance is checked by
// figureOf().
qelBoolean qelEstimationResult::hasStandardError(unsigned long index) const {
  return (isIdentified(index) &&
          !std::binary_search(notMaximumAlong.begin(), notMaximumAlong.end(),
                              index) &&
          !std::binary_search(withheldFigures.begin(),
                              withheldFigures.end(), index))
             ? qelTRUE
             : qelFALSE;
}

// Builds on the classical answer, so whatever withholds the classical standard error withholds the
// robust one too.
qelBoolean qelEstimationResult::hasRobustStandardError(
    unsigned long index) const {
  return (hasStandardError(index) &&
          !std::binary_search(robustImpreciseFigures.begin(),
                              robustImpreciseFigures.end(), index))
             ? qelTRUE
             : qelFALSE;
}

// The tests for Withheld all come before the one for Zero, so a variable held at a bound is still
// withheld when the matrix is unavailable or its variance unusable. With the flag set but no
// matrix stored, the lists alone decide.
qelEstimationResult::Figure qelEstimationResult::figureOf(unsigned long index,
                                                         bool robust) const {
  const qelMyMatrix* v = robust ? robustVarCovar.get() : varCovar.get();
  const bool available =
      (robust ? isRobustVarCovarAvailable : isVarCovarAvailable) != qelFALSE;
  // The flag says whether the record has that matrix (the writers clear
  // it where the matrix is missing, qelStdErrorsOf); an index outside the
  // matrix has no figure.
  if (!available ||
      (v != nullptr && (index >= v->nRows || index >= v->nCols))) {
    return Figure::Withheld;
  }
  if (!(robust ? hasRobustStandardError(index) : hasStandardError(index))) {
    return Figure::Withheld;
  }
  const auto listed = [index](const std::vector<unsigned long>& l) {
    return std::binary_search(l.begin(), l.end(), index);
  };
  // A negative variance, or one that is not a number, is no figure (the
  // variance step withholds it with its words; unreadableFigures names
  // any left), and a robust figure goes with the classical one.
  if (v != nullptr && !isVarianceFigure(v->rowPtr[index][index])) {
    return Figure::Withheld;
  }
  // The robust figure falls with an unusable classical variance, but only where the classical
  // matrix is available and covers the index; a record with the robust matrix alone is judged on
  // that one.
  if (robust && isVarCovarAvailable && varCovar != nullptr &&
      index < varCovar->nRows && index < varCovar->nCols &&
      !isVarianceFigure(varCovar->rowPtr[index][index])) {
    return Figure::Withheld;
  }
  // Variables held by bounds or constraints are zero in both matrices, while rounding is judged
  // for each matrix by its own list. For example, index 2 found only in roundingFigures is Zero in
  // the classical column and can still be Tested in the robust one.
  if (listed(heldAtBounds) || listed(heldByConstraints) ||
      listed(robust ? robustRoundingFigures : roundingFigures)) {
    return Figure::Zero;
  }
  return Figure::Tested;
}

// Zero passes. A variance that is not a number fails the comparison, and an infinite one fails the
// second test.
bool qelEstimationResult::isVarianceFigure(qelReal variance) {
  return variance >= 0.0 && std::isfinite(variance);
}

std::vector<unsigned long> qelEstimationResult::unreadableFigures(
    bool robust) const {
  std::vector<unsigned long> found;
  const qelMyMatrix* v = robust ? robustVarCovar.get() : varCovar.get();
  const bool available =
      (robust ? isRobustVarCovarAvailable : isVarCovarAvailable) != qelFALSE;
  if (!available || v == nullptr) return found;
  for (unsigned long i = 0; i < v->nRows && i < v->nCols; ++i) {
    if (isVarianceFigure(v->rowPtr[i][i])) continue;
    // Asks the lists and not figureOf(), which already answers Withheld for these variances and
    // would leave nothing to find.
    if (robust ? hasRobustStandardError(i) : hasStandardError(i)) {
      found.push_back(i);
    }
  }
  return found;
}

// Finds the standard errors too small, relative to the size given for each variable, to be told
// from rounding. `zero` must be sorted, and the result comes out increasing, as the lookups in
// figureOf() need.
std::vector<unsigned long> qelEstimationResult::roundingFiguresOf(
    const qelMyMatrix& v, const std::vector<qelReal>& sizes,
    const std::vector<unsigned long>& zero) {
  std::vector<unsigned long> found;
  for (unsigned long i = 0; i < sizes.size() && i < v.nRows && i < v.nCols;
       ++i) {
    if (std::binary_search(zero.begin(), zero.end(), i)) continue;
    const qelReal variance = v.rowPtr[i][i];
    // A variance that is zero, negative or not a number is passed over here, as is a size that is
    // not finite.
    if (!(variance > 0.0) || !std::isfinite(sizes[i])) continue;
    // The limit scales with the size: a size of 200 allows a standard error of up to 200 times
    // roundingShare. A size of 0 lists nothing, since the variance is positive by now.
    if (std::sqrt(variance) <= roundingShare * std::fabs(sizes[i])) {
      found.push_back(i);
    }
  }
  return found;
}

// Goes by the matrices present, not by their availability flags. Where a matrix is missing, the
// correlation from an earlier call stays in place.
void qelEstimationResult::computeCorrelation() {
  if (varCovar) correlation = correlationOf(*varCovar);
  if (robustVarCovar) robustCorrelation = correlationOf(*robustVarCovar);
}

// Takes a copy, so the caller keeps its own matrix. The flag needs both a matrix and `available`:
// a null matrix passed as available is recorded as unavailable, while a matrix passed as
// unavailable is stored all the same.
void qelEstimationResult::setVarCovar(const qelMyMatrix* v,
                                      qelBoolean available) {
  varCovar.reset(v ? new qelMyMatrix(*v) : NULL);
  isVarCovarAvailable = (v != NULL && available) ? qelTRUE : qelFALSE;
}

// Follows the rule of setVarCovar() but touches only the robust pair, so either matrix can be
// available without the other.
void qelEstimationResult::setRobustVarCovar(const qelMyMatrix* v,
                                            qelBoolean available) {
  robustVarCovar.reset(v ? new qelMyMatrix(*v) : NULL);
  isRobustVarCovarAvailable = (v != NULL && available) ? qelTRUE : qelFALSE;
}

void qelEstimationResult::adoptVarCovar(std::unique_ptr<qelMyMatrix> v,
                                        qelBoolean available) {
  // The flag is set before the move, because `v` is null afterwards and the test would then always
  // fail.
  isVarCovarAvailable = (v != nullptr && available) ? qelTRUE : qelFALSE;
  varCovar = std::move(v);
}

void qelEstimationResult::adoptRobustVarCovar(std::unique_ptr<qelMyMatrix> v,
                                              qelBoolean available) {
  // As in adoptVarCovar(), the test has to read `v` before it is moved away.
  isRobustVarCovarAvailable =
      (v != nullptr && available) ? qelTRUE : qelFALSE;
  robustVarCovar = std::move(v);
}

const char* const qelEstimationResult::notMaximumMark =
    "Standard errors taken at a point that is not a maximum (see Diagnostic)";

// Adds the full stop that the text before lacks: "Converged" and "Limit reached" give "Converged.
// Limit reached", while "Converged." only gets a space. The new sentence keeps its own ending, so
// the next call settles it in the same way.
void qelEstimationResult::addToDiagnostic(const qelString& sentence) {
  if (!diagnostic.empty()) {
    diagnostic += (diagnostic.back() == '.') ? " " : ". ";
  }
  diagnostic += sentence;
}

// Either text may be empty; the other then comes back alone, without a stray space.
qelString qelEstimationResult::withWrittenDerivativesFirst(
    const qelString& advice) const {
  if (writtenDerivativesCorrection.empty()) return advice;
  if (advice.empty()) return writtenDerivativesCorrection;
  return writtenDerivativesCorrection + " " + advice;
}

qelString qelEstimationResult::reportedDiagnostic() const {
  qelString reported = notMaximumDiagnostic();
  // Joins as addToDiagnostic() does, but on a local string, so the stored diagnostic does not grow
  // each time the report is asked for. Empty sentences are dropped before a separator is written.
  const auto add = [&reported](const qelString& sentence) {
    if (sentence.empty()) return;
    if (!reported.empty()) reported += (reported.back() == '.') ? " " : ". ";
    reported += sentence;
  };
  // Derivatives written that disagree with the log-likelihood, which the
  // verdict before it and the figures read in their place.
  add(writtenDerivativesText);
  // What the variance step said of its nearly flat combinations, line by
  // line, where it withholds figures or reads a rise: the words of the
  // figures withheld. Where it only says why figures are printed, that
  // stays beside the listing of the directions.
  if (flatTextWithholds()) {
    // For "a\nb" the first pass adds "a" and moves `from` to 2; the second finds no newline, adds
    // "b" and stops. A trailing newline leaves `from` equal to the size, which substr() accepts
    // and which gives an empty line that add() drops.
    std::string::size_type from = 0;
    while (from <= flatText.size()) {
      const std::string::size_type end = flatText.find('\n', from);
      const std::string::size_type to =
          (end == std::string::npos) ? flatText.size() : end;
      add(flatText.substr(from, to - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  for (const qelString& word : withheldWords) add(word);
  return reported;
}

// The counterpart of the test in reportedDiagnostic(): the flat text goes either into the
// diagnostic or into the listing, never into both.
qelString qelEstimationResult::listingText() const {
  return flatTextWithholds() ? qelString() : flatText;
}

// True as soon as anything is withheld or the point is no maximum. A change to one of these lists
// or flags can therefore move the text from the listing to the diagnostic.
bool qelEstimationResult::flatTextWithholds() const {
  return !flatText.empty() &&
         (!isVarCovarAvailable || isNotMaximum || !notIdentified.empty() ||
          !withheldFigures.empty() || !notMaximumAlong.empty() ||
          !robustImpreciseFigures.empty());
}

qelString qelEstimationResult::notMaximumDiagnostic() const {
  if (!isNotMaximum) return diagnostic;
  std::ostringstream str;
  str << diagnostic;
  if (!diagnostic.empty()) {
    str << ((diagnostic.back() == '.') ? " " : ". ");
  }
  // The measure starts at -1, so a record in which it was never set does not blame the gradient.
  const bool gradient = optimalityMeasure > qelOptimalityTolerance;
  if (!missedConstraints.empty()) {
    // A point off its constraints is no point of the model: whatever its
    // slope, it is no maximum of it.
    str << "The point misses " << missedConstraints
        << ", and no point near it meets the constraints: it is not a "
           "maximum";
    // With nothing more to say of the slope or the curvature, the missed constraints are the whole
    // verdict. Otherwise the sentence is closed and the next one starts below.
    if (!gradient && notMaximumAlong.empty() && !risenWithoutCurvature) {
      return str.str();
    }
    str << ". ";
  }
  if (searchedRise.rise > 0.0) {
    // The search decides the point's verdict: its rise says it all.
    str << "The point is not a maximum: " << searchedRiseText();
    return str.str();
  }
  if (!gradient && risenWithoutCurvature) {
    // The slope per standard error says nothing along a combination
    // without one: the rise says it all.
    str << "The point is not a maximum: " << risenWithoutCurvatureText();
  } else if (notMaximumAlong.empty() || gradient) {
    // Also the wording when no other cause is recorded. A gradient beyond the tolerance is named
    // even where an upward curvature is known, which then follows as a sentence of its own.
    str << "The point is not a maximum: its gradient is " << optimalityMeasure
        << " per standard error" << riseText();
  } else {
    // Left open, with a trailing space, for the block below to finish with "along ...". This
    // branch is reached only with variables in notMaximumAlong, so that block does run.
    str << "The point is not a maximum ";
  }
  if (!notMaximumAlong.empty()) {
    // Where the matrix curves upward along a combination of which the
    // variables taken out are a part, the combination is named: along
    // them alone it may curve downward.
    const bool combination = !upwardAlong.empty();
    // The same two conditions that closed the sentence above: here a new one starts, while the
    // other branches continue the open one. Changing the test in one place alone would leave a
    // broken sentence.
    if (gradient || risenWithoutCurvature) {
      str << ". The log-likelihood curves upward along "
          << (combination ? upwardAlong + " (" + notMaximumAlongNames +
                                " withheld)"
                          : notMaximumAlongNames);
    } else if (combination) {
      str << "along " << notMaximumAlongNames
          << ": the log-likelihood curves upward along " << upwardAlong;
    } else {
      str << "along " << notMaximumAlongNames
          << ", along which the log-likelihood curves upward";
    }
    str << upwardRiseText(combination);
  }
  return str.str();
}

// Returns the middle of a sentence, starting with the variables or the combination, so the caller
// has to supply the words before it. Singular or plural follows the number of variables in
// notMaximumAlong.
qelString qelEstimationResult::upwardText(const qelString& unavailable) const {
  const bool one = (notMaximumAlong.size() == 1);
  std::ostringstream str;
  // The figures not available: those of notMaximumAlong, or, where the
  // reports withhold others too, the ones that `unavailable` names.
  const auto sayUnavailable = [&]() {
    // `unavailable` replaces the standard wording entirely. It is needed where more figures are
    // withheld than those of notMaximumAlong, which the default would leave unsaid.
    if (!unavailable.empty()) {
      str << unavailable;
      return;
    }
    str << "the standard " << (one ? "error of " : "errors of ")
        << notMaximumAlongNames << (one ? " is" : " are") << " not available";
  };
  // Both flags have to be tested together first, because the next branch would accept this case
  // too and lose the words on the class probability.
  if (upwardWithoutNegativeVariance && upwardBesideProbability) {
    str << (upwardAlong.empty() ? notMaximumAlongNames : upwardAlong)
        << ", beside a class probability whose variance would be negative "
           "(a mixture is concave along its probabilities alone); ";
    sayUnavailable();
  } else if (upwardWithoutNegativeVariance) {
    str << (upwardAlong.empty() ? notMaximumAlongNames : upwardAlong)
        << ", though no variance is negative (the inverse of a matrix that "
           "curves both ways can keep them positive); ";
    sayUnavailable();
  } else if (!unavailable.empty()) {
    // The parenthesis already speaks of the variance of these variables, so the longer list of
    // unavailable figures follows as a clause of its own rather than as "whose standard error".
    str << notMaximumAlongNames << " (the variance of "
        << (one ? "its estimate" : "their estimates")
        << " would be negative); " << unavailable;
  } else {
    str << notMaximumAlongNames << " (the variance of "
        << (one ? "its estimate" : "their estimates")
        << " would be negative), whose standard "
        << (one ? "error is" : "errors are") << " not available";
  }
  str << upwardRiseText(false);
  return str.str();
}

// Judges the classical figures only. The result is increasing, which the comparison in
// unavailableWords() relies on.
std::vector<unsigned long> qelEstimationResult::withheldBelow(
    unsigned long n) const {
  std::vector<unsigned long> withheld;
  for (unsigned long i = 0; i < n; ++i) {
    if (figureOf(i, false) == Figure::Withheld) withheld.push_back(i);
  }
  return withheld;
}

qelString qelEstimationResult::unavailableWords(
    const std::vector<unsigned long>& withheld, const qelString& names) const {
  // An empty answer tells upwardText() to use its own wording, which names exactly the variables
  // of notMaximumAlong. The vectors are compared element by element, so both must be in the same
  // order and free of repeats. `names` has to describe the indices in `withheld`.
  if (withheld.empty() || withheld == notMaximumAlong) return qelString();
  if (!isVarCovarAvailable) {
    return "no standard error is available (the variance-covariance matrix "
           "is not)";
  }
  const bool one = withheld.size() == 1;
  return qelString("the standard ") + (one ? "error of " : "errors of ") +
         names + (one ? " is" : " are") + " not available";
}

// Returns a clause that starts with a comma, to be appended to a sentence that has already named
// the direction. `combinationNamed` says whether that sentence ended on the combination.
qelString qelEstimationResult::upwardRiseText(bool combinationNamed) const {
  if (!(upwardRise > 0.0)) return qelString();
  std::ostringstream str;
  // With some variables held, the rise lies along another direction than the one already named, so
  // it is spelled out and no pronoun is used.
  if (!upwardRiseHeldNames.empty()) {
    str << ", and, with " << upwardRiseHeldNames
        << ", the log-likelihood is " << upwardRise
        << " higher at a point read along " << upwardRiseAlong
        << ", which then curves most upward" << pointText(upwardRisePoint);
    return str.str();
  }
  str << ", and the log-likelihood is " << upwardRise
      << " higher at a point read along ";
  // The words must refer to what the sentence before named. The pronoun stands for the combination
  // or for the variables of notMaximumAlong: two variables, no combination and a rise of 2.5 give
  // "2.5 higher at a point read along them". The last branch writes the combination out, because
  // upwardText() has named only the variables there.
  if (combinationNamed) {
    str << "it";
  } else if (upwardAlong.empty()) {
    str << (notMaximumAlong.size() == 1 ? "it" : "them");
  } else if (upwardWithoutNegativeVariance) {
    str << "that combination";
  } else {
    str << upwardAlong;
  }
  str << pointText(upwardRisePoint);
  return str.str();
}

// Clears the upward curvature and the rises read, but keeps isNotMaximum, the optimality measure
// and searchedRise. With notMaximumAlong empty, hasStandardError() accepts those variables again
// unless another list withholds them.
void qelEstimationResult::forgetReadingsRise() {
  notMaximumAlong.clear();
  notMaximumAlongNames.clear();
  upwardAlong.clear();
  upwardWithoutNegativeVariance = qelFALSE;
  upwardBesideProbability = qelFALSE;
  upwardFlatAlone = qelFALSE;
  upwardRise = 0.0;
  upwardRiseHeldNames.clear();
  upwardRiseAlong.clear();
  upwardRisePoint.clear();
  rise = 0.0;
  riseAt = 0.0;
  riseAlong.clear();
  risePoint.clear();
  risenWithoutCurvature = qelFALSE;
  risenIntoBox = qelFALSE;
}

qelString qelEstimationResult::searchedRiseText() const {
  if (!(searchedRise.rise > 0.0)) return qelString();
  std::ostringstream str;
  // Six digits would print a log-likelihood of -1234.56789 as -1234.57 and could hide a small
  // rise, so the value gets 14. The precision is then set back to 6, the stream's default.
  str << "a search from it finds the log-likelihood " << searchedRise.rise
      << " higher (" << std::setprecision(14) << searchedRise.logLikelihood
      << std::setprecision(6) << ")" << pointText(searchedRise.point);
  return str.str();
}

qelString qelEstimationResult::riseText() const {
  if (!(rise > 0.0)) return qelString();
  std::ostringstream str;
  str << ", and the log-likelihood is " << rise << " higher ";
  // A distance of 0 means that none is known, and it is left out. A rise of 0.5 at 2 along B1
  // reads ", and the log-likelihood is 0.5 higher at 2 standard errors along B1".
  if (riseAt > 0.0) str << "at " << riseAt << " standard errors ";
  str << "along " << riseAlong << pointText(risePoint);
  return str.str();
}

// Unlike riseText(), starts without a comma, because it follows a colon in notMaximumDiagnostic().
// It needs both the flag and a positive rise.
qelString qelEstimationResult::risenWithoutCurvatureText() const {
  if (!risenWithoutCurvature || !(rise > 0.0)) return qelString();
  std::ostringstream str;
  // A variable moved off its bound is told by the move itself; the words on untold curvature
  // belong only to a rise along a direction. Without a point to name, the text says that the
  // others were re-estimated.
  if (risenIntoBox) {
    str << "the log-likelihood is " << rise << " higher with " << riseAlong
        << " moved from its bound into the box"
        << (risePoint.empty() ? " and the others re-estimated"
                              : ", to " + risePoint);
    return str.str();
  }
  str << "the log-likelihood is " << rise << " higher along " << riseAlong
      << ", whose curvature its values do not tell there"
      << pointText(risePoint);
  return str.str();
}

// Without an available matrix there are no standard errors to mark, even at a point that is not a
// maximum.
qelBoolean qelEstimationResult::marksStandardErrors() const {
  return (isNotMaximum && isVarCovarAvailable) ? qelTRUE : qelFALSE;
}
