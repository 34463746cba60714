#ifndef qelEstimationResult_h
#define qelEstimationResult_h

#include <memory>
#include <vector>

#include "qelMyMatrix.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"

/**
 * The output of one estimation, carried from the run driver to the report
 * writers: log-likelihoods, the optimiser's diagnostic, iterations and run
 * time, the classical and robust variance-covariance matrices with their
 * correlation matrices and availability flags, the sample sizes, the
 * directions along which the log-likelihood is almost flat, the kind of
 * draws, and whether the final point is a maximum.
 *
 * The record owns its matrices: a copy copies them, so that no matrix of a
 * run is reached through a record after the run; only the copy made with
 * SharingMatrices (the results store's, from the run driver's record)
 * shares them, which are not changed once set. varCovar is indexed by
 * the estimation vector: the run driver hands over the n x n
 * variance-covariance matrix of the estimates (the leading block of the
 * inverse of the bordered matrix), and a matrix of more rows is read
 * through that block alike. robustVarCovar is n x n.
 *
 * The correlation matrices are filled by computeCorrelation only; the
 * reports take each correlation from the variance-covariance matrix as
 * they write it (qelCorrelationOf, qelCorrelation.h), so that a run holds each K x K matrix
 * once.
 */
class qelEstimationResult {
 public:
  qelEstimationResult();
  qelEstimationResult(const qelEstimationResult& other);
  /// A copy that shares the matrices of `other` instead of copying them.
  struct SharingMatrices {};
  qelEstimationResult(const qelEstimationResult& other, SharingMatrices);
  qelEstimationResult& operator=(const qelEstimationResult& other);
  ~qelEstimationResult();

  /// Correlation matrices of the two variance-covariance matrices, each
  /// when it is present: v_ij / sqrt(v_ii v_jj), 0 where v_ii v_jj is not
  /// positive.
  void computeCorrelation();

  /// Stores copies of the matrices and the availability that
  /// computeVarCovar reported; a null matrix clears its flag.
  void setVarCovar(const qelMyMatrix* v, qelBoolean available);
  void setRobustVarCovar(const qelMyMatrix* v, qelBoolean available);
  /// The same, taking the matrix itself instead of a copy.
  void adoptVarCovar(std::unique_ptr<qelMyMatrix> v, qelBoolean available);
  void adoptRobustVarCovar(std::unique_ptr<qelMyMatrix> v,
                           qelBoolean available);

  /// The parameter at this estimation-vector index is not among
  /// notIdentified.
  qelBoolean isIdentified(unsigned long index) const;
  /// The parameter at this index has a standard error in the reports: it
  /// is neither among notIdentified, nor among notMaximumAlong, nor among
  /// withheldFigures.
  qelBoolean hasStandardError(unsigned long index) const;
  /// The parameter at this index has a robust standard error in the
  /// reports: it has a standard error and is not among
  /// robustImpreciseFigures.
  qelBoolean hasRobustStandardError(unsigned long index) const;

  /// What the reports print in the place of a coefficient's standard
  /// error and tests, classical or robust.
  enum class Figure {
    /// Its standard error, with its t-tests, p-values and warning mark.
    Tested,
    /// A standard error of exactly 0, with the t-tests, p-values and mark
    /// left blank: the coefficient is held at its bound (heldAtBounds),
    /// the constraints hold it at one value with the held ones held
    /// (heldByConstraints), or its standard error lies within the rounding
    /// of its estimate (roundingFigures). Nothing free moves it: its 0 is
    /// no measure to test an estimate against.
    Zero,
    /// No standard error (qelWithheldFigure): no matrix of that kind (its
    /// availability flag cleared), the coefficient outside it, not
    /// identified, its figure withheld, or its variance negative or not a
    /// number.
    Withheld
  };
  /// The one answer for the coefficient at this estimation-vector index,
  /// classical or `robust`, that every writer reads: the .rep, .html and
  /// .tex tables, the .F12, the run summary, the scripting record and the
  /// pairs of the correlation tables.
  Figure figureOf(unsigned long index, bool robust) const;
  /// A variance is a figure: not negative, and a number.
  static bool isVarianceFigure(qelReal variance);
  /// The indices (in increasing order) of the coefficients that would
  /// have a standard error, classical or `robust`, but whose variance is
  /// no figure (isVarianceFigure): figureOf withholds them, and the run
  /// says so where the variance step did not.
  std::vector<unsigned long> unreadableFigures(bool robust) const;
  /// The share of its estimate below which a standard error is rounding:
  /// no sample determines a coefficient to ten digits, and a t-test beyond
  /// 1e10 says nothing of the data.
  static constexpr qelReal roundingShare = 1e-10;
  /// The variables whose standard error in the variance-covariance matrix
  /// v (n x n at least) is positive and at most roundingShare of
  /// `sizes` (each variable's estimate, or its largest distance from a
  /// value that the reports test it against), outside `zero` (those whose
  /// 0 is already decided, in increasing order), in increasing order.
  static std::vector<unsigned long> roundingFiguresOf(
      const qelMyMatrix& v, const std::vector<qelReal>& sizes,
      const std::vector<unsigned long>& zero);

  qelReal nullLoglikelihood;
  qelReal initLoglikelihood;
  qelReal cteLoglikelihood;
  unsigned long iterations;
  qelString diagnostic;
  qelReal loglikelihood;
  qelReal gradientNorm;
  std::shared_ptr<qelMyMatrix> varCovar;
  std::shared_ptr<qelMyMatrix> robustVarCovar;
  std::shared_ptr<qelMyMatrix> correlation;
  std::shared_ptr<qelMyMatrix> robustCorrelation;
  qelBoolean isVarCovarAvailable;
  qelBoolean isRobustVarCovarAvailable;
  unsigned long numberOfObservations;
  unsigned long numberOfIndividuals;
  qelSingularVectors eigenVectors;
  /// What the variance step said of its nearly flat combinations: why the
  /// figures along one that the data determine are printed, or why those
  /// of one that they do not determine, or along which the point is not a
  /// maximum, are withheld (qelVarianceStep::getFlatText), which the
  /// reports give under their listing of eigenVectors, or beside the
  /// smallest singular value where they list none; empty otherwise.
  qelString flatText;
  /// The estimation-vector indices of the parameters that the variance
  /// step holds at a bound at the reported point (a box of one point
  /// included), in increasing order: their rows and columns of the
  /// matrices are zeros, and their standard error of 0 is no measure to
  /// test an estimate against.
  std::vector<unsigned long> heldAtBounds;
  /// The estimation-vector indices of the free parameters that the
  /// active constraints hold at one value with those of heldAtBounds held
  /// (qelHeldByConstraints), in increasing order: zeros in their rows and
  /// columns of the matrices, a standard error of 0 and no tests.
  std::vector<unsigned long> heldByConstraints;
  /// The indices of the parameters whose standard error, classical or
  /// robust, lies within the rounding of its estimate
  /// (roundingFiguresOf), in increasing order: printed as a standard error
  /// of 0 without tests, their rows and columns of that matrix zeros.
  std::vector<unsigned long> roundingFigures;
  std::vector<unsigned long> robustRoundingFigures;
  /// The estimation-vector indices of the parameters that are not
  /// identified (their curvature vanishes), in increasing order: their
  /// rows of the matrices are zeros and the reports give them no standard
  /// error, while the others' are those of the model without them.
  std::vector<unsigned long> notIdentified;
  /// The indices of the parameters whose standard errors the readings of
  /// a nearly flat direction withhold, in increasing order: those that the
  /// data determine along it but whose figures its readings' errors leave
  /// uncertain beyond the digits printed, and those of a combination along
  /// which the point is not a maximum (the log-likelihood, whose curvature
  /// the values do not tell there, rises along it). Zeros in the matrices
  /// and no standard error in the reports; the run's messages say why.
  std::vector<unsigned long> withheldFigures;
  /// What the run said of the figures withheld where no other part of the
  /// reports says it (qelVarianceStep::getWithheldWords): the sentences
  /// that end the diagnostic.
  std::vector<qelString> withheldWords;
  /// What the check of the derivatives written in [Derivatives] found
  /// where they disagree with the log-likelihood (the run then reads the
  /// utilities' own derivatives): the sentence that follows the verdict in
  /// the diagnostic; empty otherwise.
  qelString writtenDerivativesText;
  /// Where the check of the derivatives written found that they disagree
  /// with the log-likelihood, what to correct, the entries of
  /// [Derivatives] it names, in the sentence that comes before any other
  /// advice after the optimiser's failure or stop; empty otherwise.
  qelString writtenDerivativesCorrection;
  /// The indices of the parameters that keep their standard error but
  /// whose robust standard error the readings' errors leave uncertain
  /// beyond the digits printed, in increasing order: zeros in the robust
  /// matrix and no robust figure in the reports.
  std::vector<unsigned long> robustImpreciseFigures;
  /// The indices of the free parameters along which the point is not a
  /// maximum (the log-likelihood curves upward along them), in increasing
  /// order, and their names as the diagnostic lists them: no standard
  /// error either, the others' those of the model with them held.
  std::vector<unsigned long> notMaximumAlong;
  qelString notMaximumAlongNames;
  /// The combination along which the matrix curved upward, as the
  /// messages name a direction ("the combination of A and B",
  /// qelNearlyFlatMessages::directionOf; empty when it is notMaximumAlong
  /// itself, or one variable), whether no variance was negative there (a
  /// saddle that only the matrix shows), and how much higher the
  /// log-likelihood is at a point read along it, beyond the rounding of
  /// its values (0 when it is not).
  qelString upwardAlong;
  qelBoolean upwardWithoutNegativeVariance = qelFALSE;
  /// The saddle's combination was taken in the place of a class
  /// probability whose variance was negative.
  qelBoolean upwardBesideProbability = qelFALSE;
  /// The variables of that combination are each flat alone at the point
  /// (a product or an exponential of coefficients started at 0): no step
  /// that moves one of them at a time leaves it.
  qelBoolean upwardFlatAlone = qelFALSE;
  qelReal upwardRise = 0.0;
  /// Where that rise was read with variables kept on their bounds (the
  /// combination leaving the box either way), their names with those
  /// words ("W1 kept on its bound") and the direction read, named as
  /// upwardAlong is ("B_T_1" for one variable); empty otherwise.
  qelString upwardRiseHeldNames;
  qelString upwardRiseAlong;
  /// The point where that rise was read, in the words that name it
  /// (qelPointRead::words); empty where none is named.
  qelString upwardRisePoint;
  /// A bound is active at the reported point, or a reading along a flat
  /// direction met one (qelNotMaximumAdvice::isBoundActive): where
  /// the point is not a maximum, the advice names the bounds on which the
  /// point lies (activeBoundsText: "the upper bound 0 of W2", empty when
  /// only a reading met one) and first the optimisers that take bounds as
  /// constraints.
  qelBoolean boundActive = qelFALSE;
  qelString activeBoundsText;
  bool activeBoundsMany = false;
  /// The point that the reports show: the optimiser's end, that end moved
  /// onto the bounds and linear constraints that it missed by a little,
  /// the start where the run ended below it, the maximum of the model
  /// with coefficients held at bounds that the optimiser left short of,
  /// where the optimiser's end was no maximum, that end with them set on
  /// their bounds and the others following, the point where the held
  /// model's steps toward its maximum stopped short of it (HeldSteps) or
  /// stopped (HeldStopped), or, with nothing held, the point that steps
  /// along a combination took, which shownPointName names
  /// (qelReportedPointMove::shownName).
  enum class ShownPoint {
    End,
    Projection,
    Start,
    Held,
    HeldFollow,
    HeldSteps,
    HeldStopped,
    Moved
  };
  ShownPoint shownPoint = ShownPoint::End;
  qelString shownPointName;
  qelReal smallestSingularValue;
  /// qelFALSE until a variance-covariance computation has decomposed its
  /// matrix; the reports then print "not computed".
  qelBoolean isSmallestSingularValueAvailable;
  qelString runTime;
  qelBoolean halton;
  qelBoolean hessTrain;

  /// qelTRUE when the optimiser said that it stopped at its iteration
  /// limit.
  qelBoolean iterationLimitReached;
  /// After every optimiser: the gradient at the final point along the
  /// directions that the active constraints leave free, per standard
  /// error; -1 when it was not measured.
  qelReal optimalityMeasure;
  /// qelTRUE when that measure exceeds the optimality tolerance, when
  /// notMaximumAlong is not empty, or when missedConstraints is not empty:
  /// the reports say in their diagnostic that the point is not a maximum
  /// and mark the standard errors of their parameter tables
  /// (notMaximumMark).
  qelBoolean isNotMaximum;
  /// The constraints that the reported point misses, as the screen names
  /// them ("the nonlinear equality ... = 0 by 3e-4"), where no point near
  /// the optimiser's end meets them: that end is then reported, and it is
  /// no maximum. Empty at a point that meets its constraints.
  qelString missedConstraints;
  /// Where a direction read along itself showed the log-likelihood higher
  /// than at the point beyond its rounding: how much higher, how many of
  /// that direction's standard errors from the point (0 when it has
  /// none), and that direction as the messages name it ("ASC_BUS" for
  /// one parameter, "the combination of A and B" for several); 0 and
  /// empty otherwise.
  qelReal rise = 0.0;
  qelReal riseAt = 0.0;
  qelString riseAlong;
  /// The point where the rise was read, in the words that name it
  /// (qelPointRead::words): the rise is its log-likelihood's above the
  /// point's. Empty where none is named.
  qelString risePoint;
  /// The rise was read along a combination whose curvature the values do
  /// not tell there (no standard error to measure it in): the point is not
  /// a maximum whatever the gradient's size per standard error.
  qelBoolean risenWithoutCurvature = qelFALSE;
  /// The rise was read from a coefficient's bound into the box with the
  /// others re-estimated.
  qelBoolean risenIntoBox = qelFALSE;
  /// What the search from the reported point found higher (qelRiseSearch,
  /// the run driver's qelKestrumRiseSearch.cpp), where it made the point
  /// no maximum, or, the point a local maximum (isNotMaximum false), where
  /// it found a higher maximum beside it: how much higher its highest end
  /// is, the log-likelihood there, the coefficients that the rise is
  /// credited with (as the messages name them), and that end in the words
  /// that name a point (qelPointRead::words): every coefficient whose value
  /// there differs from the report's beyond its rounding, the others at
  /// their values; a rise of 0 where it found nothing higher or did not
  /// run. Every message on the point reads it alone.
  struct SearchedRise {
    qelReal rise = 0.0;
    qelReal logLikelihood = 0.0;
    /// The coefficients that the rise is credited with (the search's own
    /// moves), and those of the point named, which the advice sets.
    qelString along;
    qelString named;
    qelString point;
    /// That end itself, over the estimated coefficients in the model's
    /// units.
    qelVariables at;
  };
  SearchedRise searchedRise;
  /// How many points the search restarted from, and whether it ran.
  unsigned long searchRestarts = 0;
  bool searched = false;
  /// "a search from it finds the log-likelihood R higher, L, with P": the
  /// words of the searched rise; empty without one.
  qelString searchedRiseText() const;
  /// Forgets what the readings said of a rise or an upward curvature
  /// (notMaximumAlong to risenIntoBox), which a verdict of its own
  /// replaces.
  void forgetReadingsRise();
  /// "the log-likelihood is R higher along riseAlong, whose curvature its
  /// values do not tell there, with P" for such a rise ("the
  /// log-likelihood is R higher with riseAlong moved from its bound into
  /// the box, to P" for one read so), P the point named (risePoint), else
  /// empty.
  qelString risenWithoutCurvatureText() const;
  /// ", and the log-likelihood is R higher at S standard errors along
  /// riseAlong, with P" when a rise was measured, else empty.
  qelString riseText() const;

  /// What the log-likelihood does along notMaximumAlong, after "curves
  /// upward along ": "NAMES (the variance of its estimate would be
  /// negative), whose standard error is not available" or, at a saddle,
  /// "the combination of C, though no variance is negative ...; the
  /// standard error of NAMES is not available", each followed by the rise
  /// where one was read (upwardRiseText). `unavailable`, where the reports
  /// withhold other figures than those of NAMES (unavailableWords), says
  /// which in the place of "the standard error of NAMES is not
  /// available".
  qelString upwardText(const qelString& unavailable = qelString()) const;
  /// The estimation-vector indices below n whose standard error the
  /// reports withhold (figureOf, classical), in increasing order.
  std::vector<unsigned long> withheldBelow(unsigned long n) const;
  /// "the standard error of A is not available", "the standard errors of
  /// A and B are not available" (`names`, "A and B", of the indices
  /// `withheld`, withheldBelow), or, where no variance-covariance matrix
  /// is available, "no standard error is available (the
  /// variance-covariance matrix is not)"; empty where `withheld` is
  /// notMaximumAlong, which upwardText names itself, or empty.
  qelString unavailableWords(const std::vector<unsigned long>& withheld,
                             const qelString& names) const;
  /// ", and the log-likelihood is R higher at a point read along" the
  /// combination (named, unless the text before it names it: at a
  /// saddle, or `combinationNamed`, "it"), or along notMaximumAlong, and
  /// ", with P", the point named (upwardRisePoint); empty without a rise.
  qelString upwardRiseText(bool combinationNamed) const;

  /// Adds a sentence to the diagnostic, after the optimiser's words.
  void addToDiagnostic(const qelString& sentence);
  /// What to do after the optimiser's failure or stop: `advice`, with
  /// writtenDerivativesCorrection before it where the derivatives written
  /// disagree with the log-likelihood (alone where `advice` is empty).
  /// Every such advice reads this one answer.
  qelString withWrittenDerivativesFirst(const qelString& advice) const;
  /// The reports' "Diagnostic" line, the one text that the .rep, the
  /// .html and the .tex print whole: the optimiser's text, followed for a
  /// point that is not a maximum by that fact and the measure, then by
  /// writtenDerivativesText, by the lines of flatText where they are words
  /// of figures withheld (flatTextWithholds), and then by withheldWords.
  qelString reportedDiagnostic() const;
  /// flatText speaks of figures withheld or of a point that is not a
  /// maximum: no matrix, or a figure not identified or withheld, classical
  /// or robust, or a point that is not a maximum. Otherwise it says only
  /// why the figures along a nearly flat combination are printed.
  bool flatTextWithholds() const;
  /// The words that the .rep and the .html print beside the listing of
  /// the nearly flat combinations (or the smallest singular value): flatText
  /// where it only says why figures are printed; empty where its words end
  /// the Diagnostic line, so that no report says them twice.
  qelString listingText() const;
  /// Whether the parameter tables carry notMaximumMark: a point that is
  /// not a maximum, with standard errors to show.
  qelBoolean marksStandardErrors() const;
  /// The line under the heading of each parameter table when they do.
  static const char* const notMaximumMark;

 private:
  /// The optimiser's text, followed for a point that is not a maximum by
  /// that fact and the measure.
  qelString notMaximumDiagnostic() const;
};

#endif
