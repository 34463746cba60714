#ifndef qelKestrum_h
#define qelKestrum_h

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelDirectionVerdicts.h"
#include "qelError.h"
#include "qelFlatReading.h"
#include "qelEstimationResult.h"
#include "qelHeldBoundWords.h"
#include "qelMyMatrix.h"
#include "qelNotMaximumAdvice.h"
#include "qelPointRead.h"
#include "qelRiseSearch.h"
#include "qelTypes.h"
#include "trVector.h"

class qelError;
class qelFastKestrum;
class qelGEV;
class qelLikelihood;
class qelMaxLikeProblem;
class qelVerdictWords;
class qelMyMatrix;
class qelNonLinearProblem;
class qelProbaModel;
class qelProbaPanelModel;
class qelProjectedSolution;
class qelPythonResults;
class qelRandomNumberGenerator;
class qelReportedPointMove;
class qelSample;
class qelSampleEnuGetIndices;
class qelScaledProblem;
class qelSimBasedMaxLikeOptimization;
class qelUniform;
class qelUnixUniform;
class qelUtility;
class qelVarianceStep;
class trBounds;
class trFunction;
class trNonLinearAlgo;

/**
 * The run driver: one object carries one run (an estimation or a
 * simulation of one model on one sample) and owns the objects that the run
 * creates. A front end names the model and the sample files on the
 * file-name registry (or hands over a data table with externalData), calls
 * loadModelAndSample, then the estimation or the simulation, and destroys
 * the object.
 *
 * Run modes: 0 normal, 1 code generation (the run writes the C++ source of
 * the log-likelihood and stops), 2 user function (a compiled objective of
 * the caller, `userFunction`, is minimised). The scripting front end
 * writes `runMode` and `userFunction` directly before loading.
 *
 * Ownership: the driver deletes, in its destructor and in a fixed order,
 * the draw generators and their uniform source, the nested or cross-nested
 * generating function it made, the utility, the probability models, the
 * sample, the likelihood, the minimised function it made (not the caller's
 * user function), the bounds, the optimiser, the problems and the
 * matrices. It never deletes the network GEV root (the specification keeps
 * it), `userFunction` or `dataArray`.
 */
class qelKestrum {
 public:
  qelKestrum();
  ~qelKestrum();
  qelKestrum(const qelKestrum&) = delete;
  qelKestrum& operator=(const qelKestrum&) = delete;

  /// Puts every process-wide object (settings, file names, message levels,
  /// specification, evaluation environment) back to the state of a fresh
  /// process, so that a second run in the same process behaves as a first
  /// one. A front end calls it before it names the model and the sample
  /// files.
  static void resetProcessState();

  /// Hands over a data table to read in place of the sample files. The
  /// table stays the caller's and must outlive the loading.
  void externalData(float** data, unsigned long rows, unsigned long cols,
                    std::vector<qelString> columnNames);

  /// The loading chain: settings, output names, message levels, sample,
  /// data headers,
  /// model specification, draw generators, summary parameters, GEV
  /// generating function, parameter-use check, data, scaling and
  /// probability model. Stops at the first step that sets `err`.
  void loadModelAndSample(qelError*& err);

  // Loading steps, in the order of the chain.
  /// Ends the hold of "parameters.out" that the reset began: the file is
  /// written from now on unless it is one of the run's named inputs.
  void openSettingsLog();
  void readParameterFile(qelError*& err);
  /// Refuses a run that would write one of its outputs over one of its
  /// inputs, before the run writes anything.
  void checkOutputFiles(qelError*& err);
  /// In user-function mode: refuses gevStoreDataOnFile = 1, which the
  /// generated estimator cannot read (the writer refuses it, and thread
  /// counts, in checkModelOfGeneratedEstimator).
  void refuseSettingsOfGeneratedEstimator(qelError*& err);
  void initLogFiles(qelError*& err);
  void checkSampleFiles(qelError*& err);
  void readDataHeaders(qelError*& err);
  void readModelSpecification(qelError*& err);
  void initRandomNumberGenerators(qelError*& err);
  void readSummaryParameters(qelError*& err);
  void defineGevModel(qelError*& err);
  void checkBetaParameters(qelError*& err);
  /// Before the sample is read. When writing a source, the writer's
  /// refusals in the order of what decides, the first that applies: a
  /// model that it cannot write (another model type, aggregate
  /// observations, SNP terms, discrete parameters), then [Derivatives], a
  /// panel model of one draw, a uniform random coefficient in
  /// [GeneralizedUtilities], then gevStoreDataOnFile = 1 and a thread
  /// count below 1 or beyond what the machine can start at once. In
  /// user-function mode: refuses [Derivatives], then a model file whose
  /// description differs from the one the function was written from,
  /// saying what differs (a function without a description checks
  /// nothing).
  void checkModelOfGeneratedEstimator(qelError*& err);
  void readSampleFiles(qelError*& err);
  void scaleUtilityFunctions(qelError*& err);
  /// Refuses the sample at the first missing attribute that an
  /// evaluation of the rows would read (qelUtility::missingValueOf), with
  /// the words of the linear utility and the place of the row, for
  /// kestrum and for a generated estimator alike; the cells are so tested
  /// once, when the data are read, and no pass tests any.
  void checkMissingCells(qelError*& err);
  /// Appends to `err` where the row of id `row` stands in the data (and
  /// what its data file lacks), as every error of a row ends.
  void placeRowError(qelError* err, unsigned long row) const;
  /// Shifts the columns of the logit's utilities that a shift common to
  /// every alternative leaves out of every probability, where they lie far
  /// from 0 beside their spread, before an estimation
  /// (qelKestrumCentring.cpp).
  void centreSharedShifts(qelError*& err);
  void initProbaModel(qelError*& err);

  /// First step of an estimation: the likelihood and, by run mode, the
  /// minimised function. False when the estimation must not go on (an
  /// error, or the code-generation mode, which ends here without error).
  qelBoolean initLikelihoodFunction(qelError*& err);

  /// The estimation chain after loading: likelihood function, bounds,
  /// trivial model, problem and constraints, optimiser, its run, the
  /// results analysis and the list of the run's files. Stops at the first
  /// step that sets `err` (reported once more here), and quietly after a
  /// code-generation run. `pythonRes` (may be null) stays the caller's.
  void estimate(qelPythonResults* pythonRes, qelError*& err);

  // Estimation steps, in the order of the chain.
  /// The box of the estimation vector from the specification's bounds.
  void defineBounds(qelError*& err);
  /// A start that misses equalities ([LinearConstraints], the nest
  /// coefficients constrained equal and
  /// [NonLinearEqualityConstraints]) by the rounding of the model file's
  /// single precision alone, as a run from the .res of another does, is
  /// moved onto them in the model's estimated coefficients
  /// (qelStartOnEqualities), before its log-likelihood is computed: the
  /// run then starts, and reports its start, from a point that meets them.
  void bringStartOntoLinearEqualities(qelError*& err);
  /// Null and initial log-likelihoods, optional derivative checks, and
  /// BTRTypf. A numerical failure at the starting point is an error.
  void computeLikelihoodOfTrivialModel(qelError*& err);
  /// The maximum-likelihood problem with every constraint of the model,
  /// and the check of the start against them (startMeetsConstraints).
  void addConstraints(qelError*& err);
  /// The optimiser named by gevAlgo, built from the starting point.
  void initAlgorithm(qelError*& err);
  /// Runs the optimiser and keeps its text, iterations and time in the
  /// estimation result. An optimiser's failure code at the point it
  /// reached is kept (solverFailure), its words as the diagnostic, and the
  /// chain goes on to judge that point; any other error of the run stops
  /// the chain.
  void runAlgorithm(qelError*& err);
  /// The point that the run reports (reportedPoint): the optimiser's
  /// final point, moved onto the box and the constraints where it misses
  /// them by a little or stopped at its iteration limit
  /// (projectOntoConstraints), or, when its log-likelihood lies below that
  /// of a start that met the constraints by more than rounding
  /// (keepStartIfBetter), the start, the best point that the run met,
  /// which the diagnostic then says with both log-likelihoods; the screen
  /// says which (sayProjection), after a solver's failure once its point
  /// is judged. Every later step measures and reports that point as any
  /// final point.
  void keepBestPointMet(qelError*& err);
  /// The Lagrange multipliers of the final point, by least squares, where
  /// the optimiser left none (after its failure, or at a point that misses
  /// a constraint) or left those of another point (a projection or the
  /// start is reported): the variance-covariance step and the check of the
  /// constraints read them. Where they cannot be found after a failure,
  /// that failure is the run's error. Not after an interruption by the
  /// stop file.
  void findMultipliersAtSolution(qelError*& err);
  /// Once the variance-covariance step has measured the final point x:
  /// the run is no success when a constraint's miss there buys more
  /// log-likelihood than qelMissTolerance, measured in the estimates'
  /// standard errors (qelConstraintMiss), or, where the objective has no
  /// Hessian, when it misses one by more than qelFeasibilityTolerance of
  /// its size. A point that projectOntoConstraints could not take onto
  /// the constraints that it counted as met, or that a stopped run missed
  /// (unprojectedMisses), is no such error: the reports give it, and the
  /// result's missedConstraints names what it misses, which makes it no
  /// maximum. The error names the constraint and says what to do, or is
  /// the optimiser's kept failure when it ended on one. Not after an
  /// interruption by the stop file, whose point the reports show as it
  /// is.
  void checkSolutionMeetsConstraints(trVector& x, qelError*& err);
  /// After every optimiser, keeps in the estimation result the gradient
  /// along the free directions, per standard error, that the
  /// variance-covariance step measured at the final point, and the
  /// coefficients along which the log-likelihood curves upward there: a
  /// measure above qelOptimalityTolerance (qelActiveSetAtSolution), or any
  /// such coefficient, makes the point no maximum, which the reports say
  /// and warnIfNotMaximum explains.
  void checkSolutionIsMaximum();
  /// Before the reports are written, for a run whose reports give its
  /// start (keepBestPointMet): the warning with both log-likelihoods.
  void sayIfFinalIsBelowStart();
  /// Before the reports are written: where the .res, whose numbers the
  /// model file reads in single precision, would start a rerun at a
  /// point whose log-likelihood differs from that of x (the reported
  /// point, of log-likelihood -reportedValue) by more than
  /// qelMissTolerance, the warning that says so, with those values, also
  /// at the end of the reports' diagnostic (qelKestrumResReadBack.cpp).
  void sayResReadBack(const trVector& x, qelError*& err);
  /// Once the reports are written: for a point that is not a maximum, the
  /// warning with the measure and the advice for its cause
  /// (qelNotMaximumAdvice), naming the .res that the run wrote.
  void warnIfNotMaximum(qelError*& err);
  /// What the run can tell of why the optimiser crawled to its iteration
  /// limit (qelNotMaximumAdvice::SlowSteps), at the reported point.
  qelNotMaximumAdvice::SlowSteps slowStepsAtSolution() const;
  /// Solution, variance-covariance (not after an interruption by the stop
  /// file), unscaling and the result files.
  void analyzeResults(qelPythonResults* pythonRes, qelError*& err);
  /// The reported point x and the gradient there in the log, the values
  /// of its nonlinear constraints, and its log-likelihood on the screen
  /// and in the record; false (with err set) where it cannot be evaluated.
  bool sayFinalPoint(trVector& x, qelError*& err);
  /// The point's verdict, decided once: the variance step at x, the checks
  /// of its constraints and of the maximum, and the search where the point
  /// is no strict maximum (decideBySearch); the words of the verdict
  /// written once it is decided. False with err set on an error.
  bool decideVerdict(trVector& x, qelBoolean* computed,
                     qelBoolean* robustComputed, qelError*& err);
  /// The matrices computed (the robust one where `robustComputed`), in
  /// the units of the data, handed to the record, and the words of
  /// variances that are no figure; false with err set on an error.
  bool adoptMatrices(qelBoolean computed, qelBoolean robustComputed,
                     qelError*& err);
  /// The input, output and debug files of the run, one message a line.
  void finalMessages(qelError*& err);

  /// The simulation run, in place of estimate: evaluates the loaded model
  /// on every observation. `table` (may be null) is the caller's, with its
  /// numbers of rows and columns.
  void sampleEnumeration(float** table, unsigned long rows,
                         unsigned long columns, qelError*& err);

  int runMode;
  /// Borrowed: the caller's compiled objective of the user-function mode.
  qelFastKestrum* userFunction;
  qelString specDebugFile;
  qelEstimationResult estimationResult;
  qelRandomNumberGenerator* normalGenerator;
  qelRandomNumberGenerator* rectangularGenerator;
  qelUniform* uniformSource;
  /// Owned when it is a nested or cross-nested logit function made by
  /// defineGevModel; borrowed when it is the network GEV root.
  qelGEV* gevModel;
  qelSample* sample;
  qelUtility* utility;
  qelProbaModel* probaModel;
  qelProbaPanelModel* probaPanelModel;
  qelLikelihood* likelihood;
  /// Owned unless it is `userFunction` (user-function mode).
  trFunction* minimizedFunction;
  unsigned long dimension;
  trBounds* bounds;
  trNonLinearAlgo* algorithm;
  qelMaxLikeProblem* problem;
  qelSimBasedMaxLikeOptimization* simulatedProblem;
  qelMyMatrix* varCovarMatrix;
  qelMyMatrix* robustVarCovarMatrix;
  /// Borrowed: the data table of a scripting caller.
  float** dataArray;
  unsigned long nbrRows;
  unsigned long nbrColumns;
  std::vector<qelString> headers;

 private:
  /// Builds the panel form of the logit or GEV model.
  void initPanelProbaModel(qelError*& err);
  /// Writes the printed specification to the model debug file; a file
  /// that cannot be written is only a warning.
  void writeModelDebugFile();
  /// A warning for each [Scale] entry whose group no observation has; an
  /// estimated one is then fixed at its starting value, so that a scale
  /// estimated from nothing does not take the other standard errors.
  void fixScalesWithoutObservations(qelError*& err);
  /// Analytic against finite-difference derivatives at x, whose analytic
  /// gradient is g; printed, never judged.
  void checkDerivatives(trVector& x, const trVector& g, qelError*& err);
  /// Compares the derivatives written in [Derivatives] with the
  /// log-likelihood's finite differences at x, where the minimised
  /// function is `value` and its gradient by them g
  /// (qelWrittenDerivativeCheck); where they disagree, says so and sets
  /// them aside (utility->setAsideWrittenDerivatives): true then, and the
  /// value and gradient at x are to be taken again. x is left in the
  /// specification.
  bool checkWrittenDerivatives(const trVector& x, qelReal value,
                               const trVector& g, qelError*& err);
  /// "KESMC" on a mixture: the simulated problem and its optimiser.
  void createSimulationBasedAlgorithm(const trVector& x0, qelReal radius,
                                      qelError*& err);
  /// The driver's matrices at the solution x: true when the
  /// variance-covariance matrix was computed (never after the user
  /// interrupted the iterations), `robustComputed` for the robust one.
  /// Where the step moved the point (onto bounds that the optimiser left
  /// short of, toward the held model's maximum, or up a combination along
  /// which the values rose), x becomes the point that it moved to
  /// (adoptHeldPoint). A point that boundRefusal refuses is not measured:
  /// that refusal is the step's error, given after its run-time lines.
  qelBoolean computeVarianceCovariance(trVector& x,
                                       qelBoolean* robustComputed,
                                       qelError*& err);
  /// What the step just taken at x found, into the record: the variables
  /// held (on a bound, or by the constraints with them) and not
  /// identified, and their words; x becomes the point that the step moved
  /// to (adoptHeldPoint).
  void takeStepFindings(trVector& x);
  /// The standard errors of the matrices just computed at x that lie
  /// within the rounding of their estimates (qelEstimationResult::
  /// roundingFiguresOf), the robust ones where `robust`: into the
  /// record, their rows and columns cleared, and said.
  void clearRoundingFigures(const trVector& x, bool robust);
  /// x, the reported point and its log-likelihood become the point that
  /// the variance step moved to, and the results record names it as the
  /// move (pointMove) does.
  void adoptHeldPoint(trVector& x);
  /// Called by the variance step once its rounds moved the point from
  /// `given` (qelVarianceStep::setMoveListener): the move into pointMove
  /// (qelReportedPointMove: from where, onto which bounds or along what,
  /// and both log-likelihoods), said on the screen and in the log where
  /// the log-likelihood, as the reports write it, moves, and in the debug
  /// log otherwise.
  void sayPointMove(const qelVarianceStep& step, const trVector& given);
  /// The variables on a bound at `to` (in the box `lower`, `upper`) into
  /// the move: those that the variance step holds (`held`), and the others
  /// that were not on it at `from`.
  static void describeMoveBounds(const trVector& from, const trVector& to,
                                 const trVector& lower, const trVector& upper,
                                 const std::vector<unsigned long>& held,
                                 qelReportedPointMove* move);
  /// Whether a bound may stop the optimiser at x (qelNotMaximumAdvice::
  /// isBoundActive, the variance step's readings telling whether
  /// one met a bound); the bounds on which x lies are named in the
  /// result's activeBoundsText.
  bool isBoundActive(const trVector& x);
  /// The point that the search judged, where the variance step's first
  /// measure took it, as the run had it then: the point, the reported
  /// point, minus its log-likelihood, the log-likelihood that the results
  /// hold, and the point shown as the reports name it.
  struct MeasuredFrom {
    trVector point;
    trVector reportedPoint;
    qelReal reportedValue = 0.0;
    qelReal logLikelihood = 0.0;
    qelEstimationResult::ShownPoint shown = qelEstimationResult::ShownPoint::End;
    qelString shownName;
  };
  /// A variable that the step, taken again, holds at `value` (a box of
  /// one point), on its bound there or not.
  struct Pin {
    unsigned long variable = 0;
    qelReal value = 0.0;
    bool onBound = false;
    /// Pinned at its value where the point does not see the move of its
    /// bound into the box: the log-likelihood does not change with it.
    bool unseen = false;
  };
  /// Whether the point that the step measured is no strict maximum (a
  /// bound holds a coefficient by its values rather than its push, a
  /// direction is not determined but for an exact invariance, a reading
  /// says it is no maximum), so that the search from it decides its
  /// verdict (qelKestrumRiseSearch.cpp). Not at a point off its
  /// constraints, not measured, or whose slope exceeds the optimality
  /// tolerance.
  bool needsRiseSearch() const;
  /// Whether every free direction of the point, its held bounds held,
  /// is determined by the data, an exact invariance or a variable along
  /// which the log-likelihood keeps rising (which no search judges), and
  /// no reading found the values higher (qelKestrumRiseSearch.cpp); with
  /// *alongInvariance set where some direction is one of the latter two.
  bool curvesDownwardAtPoint(bool* alongInvariance = nullptr) const;
  /// Whether each held bound of the point is held by its push, its
  /// multiplier per standard error beyond the optimality tolerance.
  bool heldBoundsPush() const;
  /// What the step's readings propose at x, in the box given.
  qelRiseSearch::Proposals riseProposals(const trVector& x,
                                         const trVector& lower,
                                         const trVector& upper) const;
  /// A combination that the search and the figures hold as one: its
  /// members (in increasing order) and the one member that holds it, the
  /// last of them in the estimation vector, as the scores' pivots are
  /// chosen (by the model, not by the point).
  struct HeldAsOne {
    std::vector<unsigned long> members;
    unsigned long by = 0;
    /// The step's reading of it (getFlatReadings), -1 where none.
    long reading = -1;
  };
  /// The combinations that the step read beyond double precision, which
  /// the data determine only through their rounding
  /// (qelFlatReading::onlyThroughRounding): every restart of the search
  /// keeps their holding members at their values.
  std::vector<HeldAsOne> roundingCombinations() const;
  /// The nearly flat combinations that the step's readings name, read
  /// along their line with a curvature that their values tell (beyond
  /// double precision, or risen):
  /// where a rise moves two or more members of one, the figures hold it
  /// by one of them.
  std::vector<HeldAsOne> nearlyFlatCombinations() const;
  /// The combinations of the step's direction verdicts whose reading
  /// `kind` accepts, each with the members that the box leaves free.
  std::vector<HeldAsOne> combinationsReadAs(
      const std::function<bool(const qelDirectionVerdict&,
                               const qelFlatReading&)>& kind) const;
  /// The combination of verdict v as the figures hold it: its members that
  /// the box leaves free, held by the last of them; false where fewer than
  /// two are free.
  static bool heldAsOneOf(const qelDirectionVerdict& v, const trVector& lower,
                          const trVector& upper, HeldAsOne* held);
  /// "The model is not identified along the combination of A and B: ...":
  /// a combination that the data determine only through their rounding,
  /// along which the search, with it held, finds nothing higher (`f` its
  /// reading, or null).
  static std::string roundingWords(const HeldAsOne& c,
                                   const qelFlatReading* f);
  /// y taken onto the constraints within the box, the variables of `kept`
  /// moving least (qelProjectedSolution, in `units`); false where no
  /// point near it meets them.
  bool meetConstraintsFrom(trVector* y, const trVector& lower,
                           const trVector& upper, const trVector& units,
                           const std::vector<unsigned long>& kept);
  /// The search from x, of that log-likelihood (qelRiseSearch), its
  /// restarts on the problem of the optimiser with the settings and
  /// multipliers of the run put back after it.
  /// The gradient of the log-likelihood at x goes to `gradient` where
  /// it is given (empty where it is unknown).
  qelRiseSearch::Outcome searchForRise(const trVector& x,
                                       qelReal logLikelihood,
                                       qelError*& err,
                                       trVector* gradient = nullptr);
  /// One restart from `from`, the variables of `held` kept at their values
  /// there (quasi-Newton steps, qelRestartSteps, for a model whose only
  /// constraints are its box and linear equalities; CFSQP for the others):
  /// its end taken onto the constraints
  /// within the box, or the start where that is higher, and the
  /// log-likelihood there; false where neither can be evaluated.
  bool restartFrom(const trVector& from,
                   const std::vector<unsigned long>& held,
                   const qelRiseSearch::Model& model, trVector* end,
                   qelReal* logLikelihood, qelString* how);
  /// The iterations of one restart at most, as an estimation takes them:
  /// CFSQP's, for a model with nonlinear constraints or inequalities, and
  /// the quasi-Newton steps' for the others, whose restart ends at its own
  /// convergence or there, however low it starts. The steps also end where
  /// ten of them together gain no more than the values' rounding: the values
  /// can tell no more of where they lead (a crawl along a valley that the
  /// data leave flat to that rounding).
  static constexpr long restartIterations = 1000;
  /// The two kinds of restart that restartFrom chooses between.
  bool restartBySteps(const trVector& from,
                      const std::vector<unsigned long>& held,
                      const qelRiseSearch::Model& model, trVector* end,
                      qelReal* logLikelihood, qelString* how);
  bool restartByCfsqp(const trVector& from,
                      const std::vector<unsigned long>& held,
                      const qelRiseSearch::Model& model, trVector* end,
                      qelReal* logLikelihood, qelString* how);
  /// The search's restarts in the log, and its verdict on the screen.
  void sayRiseSearch(const qelRiseSearch::Outcome& outcome,
                     qelReal logLikelihood);
  /// Once the step has measured x (first measured from `from`), where the
  /// point is no strict maximum: the search's verdict (qelKestrumSearched
  /// Verdict.cpp). Where it is the readings', their words, kept in
  /// `verdictWords`, are written; otherwise they are dropped and the step is
  /// taken again with the variables pinned that the verdict decides.
  void decideBySearch(trVector& x, qelBoolean* computed,
                      qelBoolean* robustComputed,
                      qelVerdictWords* verdictWords, qelError*& err);
  /// Once the step is taken again with the pins: the figures that the
  /// search's verdict withholds (the pins at their values, the other
  /// members of the combinations held as one, `asOne`, and what the
  /// constraints tie to them), its rise, the coefficients `credited` with
  /// it and the point named, and its words; `rounding` the combinations
  /// that the data determine only
  /// through their rounding, of the step's first `readings`.
  /// `risen` where the rise makes the point no maximum (not a local
  /// maximum's), `measured` the words of the last measure, which beside a
  /// rise drop what it says of what the point determines.
  void sayPinnedVerdict(const qelRiseSearch::Outcome& outcome, bool risen,
                        qelVerdictWords* measured, bool robustKept,
                        const qelPointRead& named,
                        const std::vector<unsigned long>& credited,
                        const std::vector<Pin>& pins,
                        const std::vector<unsigned long>& asOne,
                        const std::vector<HeldAsOne>& rounding,
                        const std::vector<qelFlatReading>& readings);
  /// Beside the search's rise: what the step said of what the point
  /// determines set aside from `measured`, the record's flat text and its
  /// words, and the coefficients it leaves undetermined, those of
  /// `withheld` apart.
  std::vector<unsigned long> setAsideDeterminationWords(
      qelVerdictWords* measured, const std::vector<unsigned long>& withheld);
  /// Where nothing rose, the pins at values whose bound the point does not
  /// see are not identified, in the step's words of such a coefficient,
  /// and leave `withheld`.
  void sayUnseenNotIdentified(const std::vector<Pin>& pins,
                              std::vector<unsigned long>* withheld);
  /// "The standard errors of ... are not available: the point is not a
  /// maximum, and a search from it rises with them moved ...": those
  /// `withheld`, held by `heldOnes`, and those `undetermined` beside them.
  static std::string riseWords(const std::vector<unsigned long>& withheld,
                               const std::vector<unsigned long>& heldOnes,
                               std::vector<unsigned long> undetermined);
  /// "No coefficient has a robust figure while A is held at its value."
  static std::string robustWords(const std::vector<unsigned long>& atValues);
  /// The words of a move of the point (sayPointMove), said again where
  /// the words around them were dropped.
  void sayAgain(const qelReportedPointMove& move);
  /// Where the search rose nowhere (outcome), the variables that its falls
  /// from the held bounds decide, where their verdict is not the step's
  /// (or the step read the point as no maximum, `readNoMaximum`): each
  /// bound that falls pinned on it, each variable that the point does not
  /// see there pinned at its value, and then those that the readings
  /// named, each at its value at `at`, the point judged (a combination
  /// that the data determine only through their rounding by its holding
  /// member alone, its other members into `asOne`, without a figure and
  /// unpinned). Nothing where the step's held bounds are the search's.
  /// False with err set on an error.
  bool pinFalls(const qelRiseSearch::Outcome& outcome, const trVector& at,
                bool readNoMaximum, std::vector<Pin>* pins,
                std::vector<unsigned long>* asOne, qelError*& err);
  /// The point reported moved, where nothing rose (`risen` false), to the
  /// held model's maximum or the end of the point's own restart where the
  /// search found either higher (moveToHeldMaximum), and the pins at
  /// their values taken there.
  void moveToSearchedEnd(const qelRiseSearch::Outcome& outcome, bool risen,
                         std::vector<Pin>* pins, MeasuredFrom* from,
                         std::unique_ptr<qelReportedPointMove>* move);
  /// The point moved to the end `to` of a restart of the search, where
  /// that is the point reported: the maximum of the model with the bounds
  /// that the search's falls hold held there (outcome.heldMaximum, the
  /// bounds of `pins`), or the end of the restart from the point itself
  /// (outcome.polished); `from` becomes it, and the move is said and kept
  /// in `move`.
  void moveToHeldMaximum(const qelRiseSearch::End& to,
                         const std::vector<Pin>& pins, MeasuredFrom* from,
                         std::unique_ptr<qelReportedPointMove>* move);
  /// The search's best end kept as the run's rise (searchedRise), with the
  /// point named and the coefficients credited, which every writer reads.
  void keepSearchedRise(const qelRiseSearch::Outcome& outcome,
                        const qelPointRead& named,
                        const std::vector<unsigned long>& credited);
  /// Where the search's rise is another maximum than the point's, a local
  /// one (outcome.localMaximum): the words that name it beside the point
  /// judged, on the screen and in the reports' diagnostic.
  void sayHigherMaximum(const qelRiseSearch::Outcome& outcome,
                        const qelPointRead& named,
                        const std::vector<unsigned long>& credited);
  /// The variables that the step's readings call the point no maximum
  /// along, not pinned yet, into `pins`: at their values where `atValues`
  /// (the search rose), else on the bound they lie on (within a tenth of
  /// their unit) or at their values; a combination that the data determine
  /// only through their rounding by its holding member, the others into
  /// `asOne`. False with err set on an error.
  bool pinNamedByReadings(const trVector& at, bool atValues,
                          std::vector<Pin>* pins,
                          std::vector<unsigned long>* asOne, qelError*& err);
  /// Each combination that the data determine only through their rounding
  /// held as one: its holding member pinned at its value at `at`, its
  /// other members into `asOne`, without a figure and unpinned.
  void pinRoundingCombinations(const trVector& at, std::vector<Pin>* pins,
                               std::vector<unsigned long>* asOne) const;
  /// Beside a rise: each coefficient `credited` with it pinned at its
  /// value at `at`, the point judged, but a nearly flat combination two or
  /// more of whose members it moved, held as one by the last of those (the
  /// others into `asOne`, without a figure and unpinned).
  void pinRise(const std::vector<unsigned long>& credited, const trVector& at,
               std::vector<Pin>* pins, std::vector<unsigned long>* asOne) const;
  /// The point that the search's rise names, read from `from` (the point
  /// judged) with the Hessian and gradient there: every coefficient whose
  /// value at the best end differs from the point's beyond its rounding
  /// (and those of `always`), each written with the digits that keep the
  /// class probabilities' sum and meet every equality, linear and
  /// nonlinear, with the others at their values.
  qelPointRead namedPointOf(const qelRiseSearch::Outcome& outcome,
                            const trVector& from, const qelMyMatrix* hessian,
                            const trVector& gradient,
                            const std::vector<unsigned long>& always);
  /// The coefficients that a rise is credited with: those that the
  /// search's own move made it with (Outcome::moved) and that moved beyond
  /// their rounding's reach, which the point named lists; all of them
  /// where none did. `named` takes them where it did not list them.
  std::vector<unsigned long> creditOf(const qelRiseSearch::Outcome& outcome,
                                      const trVector& from,
                                      const qelMyMatrix* hessian,
                                      const trVector& gradient,
                                      qelPointRead* named);
  /// The largest miss of the model's equalities, linear and nonlinear, at
  /// x (0 without any); infinite where one cannot be evaluated.
  qelReal equalitiesMiss(const trVector& x);
  /// How many times at most the step is taken again for the variables
  /// that its readings name once pinned ones are held.
  static constexpr int maxPinRounds = 2;
  /// The step taken again from `from` with the variables of `pins` held
  /// at their values (their box one point while it runs), the constraints
  /// and the maximum checked again.
  void measureWithPins(trVector& x, const MeasuredFrom& from,
                       const std::vector<Pin>& pins, qelBoolean* computed,
                       qelBoolean* robustComputed, qelError*& err);
  /// The step is taken again beside the search's rise: its words of the
  /// bounds that it holds give no advice of a maximum.
  bool measuringBesideRise = false;
  /// The words of the bounds that the last measure held, as said, and
  /// without the advice on the model at the bound.
  std::pair<qelString, qelString> heldWords;
  /// While the step is taken again: the variables pinned on a bound of
  /// the model's box, which its words name as held there, and that box.
  std::vector<unsigned long> searchPinsOnBounds;
  /// Those pinned at their values (no figure), and the variables that the
  /// constraints hold at one value with them, which have none either.
  std::vector<unsigned long> searchPinsAtValues;
  std::vector<unsigned long> searchTiedToPins;
  trVector searchBoxLower;
  trVector searchBoxUpper;
  /// The result files in their order, stopping at the first error.
  void writeResultFiles(qelPythonResults* pythonRes, qelError*& err);
  /// Once checkSolutionIsMaximum has read the measure of the point at
  /// which a solver ended on its failure code (solverFailure): a point
  /// that meets the constraints and measures as a maximum keeps its
  /// reports, whose diagnostic gives the solver's words and the measure;
  /// so does, for an optimiser that reports its failure
  /// (trNonLinearAlgo::reportsItsFailure, CFSQP), a measured point that
  /// is not a maximum, whose diagnostic gives the solver's words and says
  /// so. Any other point leaves the failure as the run's error, and no
  /// report is written.
  void judgeSolverFailure(qelError*& err);
  /// The solver's failure (solverFailure) as the run's error, wherever the
  /// chain leaves it so: its words, with the correction of the derivatives
  /// written before the advice that ends them where the derivatives
  /// disagree with the log-likelihood
  /// (qelEstimationResult::withWrittenDerivativesFirst), the check run
  /// first at the reported point where the chain has not reached it.
  qelError* releaseSolverFailure();
  /// The check of the derivatives written at the reported point, where it
  /// has not run (checkWrittenDerivatives): the failure that stops the
  /// chain before the results' analysis names them too. An error of its
  /// evaluations leaves the failure as it is.
  void checkWrittenDerivativesAtReportedPoint();

  /// The starting point met the bounds and every constraint (as the
  /// start's check of addConstraints measures them, and each equality
  /// and inequality within qelFeasibilityTolerance of the size of its
  /// terms): a final log-likelihood below the initial one is then no cost
  /// of the constraints, and the start the better point.
  bool startMeetsConstraints = true;
  /// The starting point of the optimiser, in the variables of `problem`:
  /// the point of the initial log-likelihood.
  trVector startingPoint;
  /// The point that the results analysis measures and reports, and minus
  /// its log-likelihood (keepBestPointMet).
  trVector reportedPoint;
  qelReal reportedValue = 0.0;
  /// The reported point is the start, not the optimiser's final point,
  /// whose log-likelihood was finalLoglikelihood.
  bool reportsStart = false;
  qelReal finalLoglikelihood = 0.0;
  /// The start was brought onto the equalities that the model file's
  /// numbers missed by their rounding in single precision
  /// (bringStartOntoLinearEqualities): it is not the model file's own.
  bool startOnEqualities = false;
  /// The optimiser ended on the stop file ("Iterations interrupted by the
  /// user"): its point is reported without standard errors.
  bool interruptedRun = false;
  /// The reported point, before the comparison with the start, is the
  /// projection of the optimiser's final point.
  bool reportsProjection = false;
  /// In keepBestPointMet, before the comparison with the start: where the
  /// optimiser's final point lies outside its box, off a linear
  /// constraint or off a nonlinear equality by an amount that the check of
  /// the constraints counts as met (the rounding of its steps, a penalty's
  /// slack), in the units of the curvature there, the reported point
  /// becomes its projection (qelProjectedSolution: onto the nonlinear
  /// equalities by Newton steps) and the reported value the objective
  /// there. After an optimiser stopped by its iteration limit, any miss of
  /// a constraint is taken so (its point is no end to judge, and the
  /// reports say whether the projection is a maximum). A point that misses
  /// by more is left for the check to refuse; one that meets everything is
  /// left exactly as it is; one whose projection fails keeps its misses in
  /// unprojectedMisses. BTRA, which takes no bounds, is judged so against
  /// its box too: an end beyond a bound by more than a point on it may be
  /// is refused, in any units of the data (boundRefusal). Not after an
  /// interruption by the stop file.
  void projectOntoConstraints(qelError*& err);
  /// The gradients along which the projection of x keeps the nonlinear
  /// inequalities on which x lies; false where one cannot be evaluated at
  /// x (nothing is projected) or with err set on an error.
  bool holdNonLinearInequalities(const trVector& x,
                                 qelProjectedSolution* projection,
                                 qelError*& err);
  /// What projectOntoConstraints took the optimiser's final point onto, as
  /// the screen names the misses, with minus the log-likelihoods at the
  /// projection and at that point: sayProjection says it.
  std::vector<qelString> projectedMisses;
  qelReal projectedValue = 0.0;
  qelReal valueAtOptimisersPoint = 0.0;
  /// The screen's word on the projection, once: the point that the reports
  /// give (or, where they give the start, the projection's log-likelihood
  /// alone), where the log-likelihood moves as the reports write it; the
  /// debug log's otherwise.
  void sayProjection();
  /// In keepBestPointMet: the start becomes the reported point where it
  /// met the constraints and the final log-likelihood lies below its own
  /// by more than rounding (qelFinalBelowStart), which the diagnostic says.
  void keepStartIfBetter();
  /// The misses of the optimiser's final point, as the screen names them,
  /// that projectOntoConstraints took for met (or for misses of a stopped
  /// run) and found no point near it to meet: the reports then give that
  /// point, said to miss them and to be no maximum.
  std::vector<qelString> unprojectedMisses;
  /// The unit of each variable at x, its standard error with the others
  /// held as the diagonal of the objective's cheap Hessian gives it (one
  /// value-and-gradient evaluation at x, whose gradient is written to
  /// `gradient` when it is not null); a variable without curvature
  /// gets the largest unit of the others, and every variable the scale of
  /// the optimiser's variables where none has one.
  trVector unitsAt(const trVector& x, qelError*& err,
                   trVector* gradient = nullptr);

  /// The error of an optimiser that ended on its failure code at the point
  /// it reached (trNonLinearAlgo::failedAtItsPoint), kept by runAlgorithm
  /// until that point is judged.
  std::unique_ptr<qelError> solverFailure;
  /// checkWrittenDerivatives has run: its answer is in the results'
  /// writtenDerivativesCorrection.
  bool writtenDerivativesChecked = false;
  /// The refusal of BTRA's end beyond a bound (projectOntoConstraints),
  /// kept until the results analysis has said the final log-likelihood:
  /// it is the error of the variance-covariance step, which measures no
  /// point outside its box, and the run's.
  std::unique_ptr<qelError> boundRefusal;
  /// The bound of that refusal, whose words with what to do are said once
  /// where it is given.
  qelHeldBoundWords::Held boundRefusalHeld;
  /// The move of the point that the variance step made, said when the
  /// step made it (sayPointMove) and read by adoptHeldPoint; null where
  /// the step did not move the point.
  std::unique_ptr<qelReportedPointMove> pointMove;

  /// qelTRUE when gevModel was made here and must be deleted.
  qelBoolean gevModelOwned;
  /// The pseudo-random source that drives a modified Latin hypercube
  /// source, which only borrows it.
  std::unique_ptr<qelUnixUniform> hessTrainShiftSource;
  /// The column map of a simulation run's enumeration table.
  std::unique_ptr<qelSampleEnuGetIndices> enumerationColumns;
  /// The problem in scaled variables that the optimiser works on when
  /// some coefficients are badly scaled at the start (qelScaledProblem);
  /// null when every scale is 1 and the optimiser works on `problem`.
  std::unique_ptr<qelScaledProblem> scaledProblem;
  /// The problem handed to the optimiser, for the starting point x0 (in
  /// x): `problem` or, for badly scaled coefficients, scaledProblem, in
  /// whose variables x0 is then written.
  qelNonLinearProblem* optimiserProblem(trVector& x0, qelError*& err);
  /// The optimiser's solution, in the variables of `problem`.
  trVector algorithmSolution(qelError*& err);
  /// The binary sample file of this run, removed at the end of the process
  /// when the run does not end through the destructor.
  qelString binaryDataFile;
};

#endif
