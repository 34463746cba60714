#ifndef qelVarianceStep_h
#define qelVarianceStep_h

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelActiveSetAtSolution.h"
#include "qelDirectionVerdicts.h"
#include "qelError.h"
#include "qelEqualityMoves.h"
#include "qelFallIntoBox.h"
#include "qelFiguresWithOthersHeld.h"
#include "qelFlatDirectionReader.h"
#include "qelFlatReading.h"
#include "qelHeldBoundsSearch.h"
#include "qelHeldByConstraints.h"
#include "qelHeldPointMoves.h"
#include "qelHessianInversion.h"
#include "qelInverse.h"
#include "qelLagrangian.h"
#include "qelLatentClassRules.h"
#include "qelLatentClasses.h"
#include "qelMyMatrix.h"
#include "qelSaddleCheck.h"
#include "qelScoreIdentification.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "qelVarianceStepMessages.h"
#include "trHessian.h"
#include "trVector.h"

class qelMaxLikeProblem;
class trBounds;
class trFunction;
class trHessian;

/**
 * The variance-covariance step of one estimation: from the optimiser's end
 * to the matrices and verdicts that the results take. The maximum-likelihood
 * problem (qelMaxLikeProblem::computeVarCovar) makes one per call, hands it
 * the objective, the box and the constraints, whose multipliers it reads
 * once, and keeps it for the run driver, which reads what it found.
 *
 * The step runs its parts in turn, each a class of its own that takes what
 * it reads and returns what it found: the derivative matrices of the
 * Lagrangian (qelLagrangian), the active set at the point
 * (qelActiveSetFinder, with the held bounds' search, qelHeldBoundsSearch,
 * which finds the bounds held at an end that measures a maximum as the
 * active set of the maximum over the box, the selection at the point,
 * qelActiveSetAtSolution, which holds the others, and the latent classes'
 * rules, qelLatentClassRules), and the
 * point's moves toward that maximum (qelHeldPointMoves), round after round
 * until the point is reached; then the inversion of the Hessian over the
 * free directions (qelHessianInversion, which takes out first the
 * invariances that the items' scores show, qelScoreIdentification, then
 * reads the nearly flat directions with qelFlatDirectionReader and finds
 * those that curve upward with qelSaddleCheck), the variables taken out
 * along which the point is not a maximum, the figures of the model with
 * the figure-less ones held for variables that the inverse leaves without
 * variance and the constraints pin to no held variable
 * (qelFiguresWithOthersHeld), the robust matrix (qelRobustMatrix), the
 * pairs whose correlation lies beyond one (qelBeyondOneCorrelations), the
 * one verdict of each direction judged (qelDirectionVerdicts) and the
 * messages (qelVarianceStepMessages). docs/architecture.md draws the road.
 *
 * The problem, the objective and the box are borrowed and only read.
 */
class qelVarianceStep {
 public:
  qelVarianceStep(qelMaxLikeProblem& problem, trFunction* objective,
                  trBounds* bounds, const trVector& variableScales,
                  const qelLatentClasses& latentClasses);
  ~qelVarianceStep();
  qelVarianceStep(const qelVarianceStep&) = delete;
  qelVarianceStep& operator=(const qelVarianceStep&) = delete;

  /**
   * Runs the step: the variance-covariance matrix at the solution x into
   * the leading n x n block of varCovar, which must be N x N
   * (qelMaxLikeProblem::getSizeOfVarCovar(), the order of the bordered matrix;
   * its other entries are set to 0) or n x n (that block alone, as the run
   * driver and the results record take it), and the robust matrix V B V (n x n)
   * when robustVarCovar is not null. The caller keeps the robust matrix only
   * when no constraint is active at x (getActiveConstraintsAtSolution).
   *
   * smallestSingularValue receives the smallest singular value of the
   * projected, equilibrated Hessian Z' D H D Z, the measure of the model's
   * identification: it depends neither on the units of the attributes or
   * of the constraints nor on the inactive bounds and inequalities. The
   * rows and columns of a variable held at an active bound are exact
   * zeros in both matrices.
   *
   * eigenVectors holds the directions of the singular values at or below
   * gevSingularValueThreshold, each over the n variables, in their units,
   * of length 1. A direction whose figures the rounding of the Hessian
   * that measured it could move by more than figurePrecision (its
   * singular value within that rounding over readPrecision) is read along
   * itself from the log-likelihood's values (qelFlatDirectionReader,
   * getFlatReadings()): the inverse takes the curvature read where the
   * data determine it, and a figure that the reading's error leaves
   * uncertain is withheld (getWithheld()); where the values stay within
   * their rounding, or the curvature is beyond what double precision
   * holds, the direction takes the figures of the variables whose variance
   * it carries a material part of, which join getNotIdentified(), and the
   * others keep those of the inverse on the other directions. Values
   * higher than at the point make it not a maximum (their slope joins
   * getOptimalityMeasure()). A direction along which the matrix curves
   * upward beyond its rounding, whatever its singular value and whatever
   * the variances of its inverse, makes the point a saddle: the variable
   * that carries most of it is taken out (the upward verdict that takes
   * it out, getDirectionVerdicts()), and the rise of the log-likelihood
   * along it is read from its values (that verdict's rise). A pair whose
   * correlation lies outside [-1, 1] beyond rounding loses its figures
   * with a message, never clamped.
   *
   * True when the matrices are filled. False with err empty when they are
   * not available: the Hessian could not be computed, the decomposition
   * did not converge, or a direction within the rounding holds every free
   * variable (the model is not identified) or lies at a point that is not
   * a maximum (identification is not judged and no direction is given).
   * smallestSingularValue is set whenever the decomposition succeeded
   * (hasSingularValues()); when the active constraints leave no direction
   * free, nothing is decomposed and the matrices are 0. Each variable that
   * is not identified (getNotIdentified()) adds its own direction, of
   * singular value 0, and makes smallestSingularValue 0. False with err
   * set on an error.
   *
   * The BHHH matrix, which the identification tests read, is taken when
   * the robust matrix or gevVarCovarFromBHHH asks for it, or when the
   * objective kept it from its evaluation at x (isCheapHessianKept()): the
   * step takes no pass over the sample for it. Along the directions read
   * that the data determine, the robust matrix takes its products with
   * them from the items' scores (getRobustBhhhAlong), one more pass.
   *
   * The bounds held are the active set of the maximum over the box that
   * x leads to (qelHeldBoundsSearch): each pushes outward there, none
   * pulls into the box, and two that block a nearly flat combination on
   * both sides are judged together. The matrices are those of that
   * maximum (getPointAtSolution()), reached from x by the held model's
   * steps, each checked by the minimised function, which is never above
   * its value at x beyond rounding, until a step gains less than the
   * rounding of the function (getHeldPointStop()); where they fall
   * short, nothing is held at x (the verdicts take the rise that the
   * search met); at an x that was no
   * maximum, the variables on a bound that the gradient pushes against are
   * held there and the free ones only follow. A step that the values show
   * gaining no more than their rounding is not taken: the point is
   * reached without new derivatives. The inverse that the search formed
   * at the point is the main inversion's there.
   *
   * Latent classes (setLatentClasses). The probability of a class that x
   * leaves within a thousandth of its standard error of 0 is held at 0
   * unless the gradient pulls it into the interior: the class is empty,
   * and its mass point, which the log-likelihood does not see there, is
   * not identified. Two classes of one distribution whose mass points are
   * equal at a point measured as a maximum are one: the log-likelihood
   * hardly changes as the probability of one moves to the other. Their
   * probabilities and mass points are not identified (getNotIdentified),
   * and the others' matrices are those of the model with the two as one,
   * the probability of the second held at its value.
   */
  qelBoolean run(trVector* x, qelMyMatrix* varCovar,
                 qelMyMatrix* robustVarCovar, qelSingularVectors* eigenVectors,
                 qelReal* smallestSingularValue, qelError*& err);

  /// The step decomposed its bordered matrix.
  qelBoolean hasSingularValues() const;
  /// The point at which the step took its matrices, and
  /// the minimised function's value there: the one it was given, or the
  /// point to which its moves took it (isPointMovedOntoBounds): the
  /// variables held at an active bound set on it, the others following or
  /// stepping toward the held model's maximum, or steps up a combination
  /// along which the values rose, with nothing held. The run then reports
  /// that point.
  const trVector& getPointAtSolution() const { return pointAtSolution; }
  qelReal getValueAtSolution() const { return valueAtSolution; }
  bool isPointMovedOntoBounds() const { return moves.isPointMoved(); }
  /// Called once the rounds have moved the point, before the inversion,
  /// with the step itself: its point, value, held variables and units at
  /// the point moved are known then, so that the move is said before what
  /// the inversion says of that point.
  using MoveListener = std::function<void(const qelVarianceStep&)>;
  void setMoveListener(MoveListener listener) {
    moveListener = std::move(listener);
  }
  /// The Hessian of the objective by differences that a run's inversion
  /// read, with the Lagrangian's and the asymmetry of its differences, the
  /// point that it served, and the point and gradient at which it was
  /// taken; no Hessian where the run took none by differences.
  struct KeptRound {
    trVector served;
    trVector point;
    trVector gradient;
    std::unique_ptr<trHessian> hessian;
    std::unique_ptr<qelMyMatrix> lagrangian;
    std::unique_ptr<qelMyMatrix> asymmetry;
    bool robust = false;
  };
  /// This run's, given up with its matrices.
  KeptRound releaseKeptRound();
  /// The run's first round, where it is at the point that `round` served,
  /// takes that Hessian in place of differencing it again: the measure
  /// taken again at the same point with the search's verdict pinned.
  void reuseRound(KeptRound round) {
    keptRound = std::move(round);
    reuseKeptRound = true;
  }
  /// What the step said of what the point determines (an invariance to
  /// normalise, not identified, merged classes, a flat combination, no
  /// first-order information there), each text as the screen and the
  /// reports give it: the words of a maximum's verdict, which the run
  /// driver sets aside beside the search's rise.
  const std::vector<qelString>& getDeterminationWords() const {
    return determinationWords;
  }
  /// The model's latent classes as the step read them (their own
  /// coefficients included).
  const qelLatentClasses& getLatentClasses() const {
    return latentClassRules.getClasses();
  }
  /// The variables that the step held at a bound of a box
  /// whose bounds do not meet, in increasing order.
  const std::vector<unsigned long>& getHeldAtSolution() const {
    return heldAtSolution;
  }
  /// Every variable that the step held at a bound, a box of one point
  /// included, in increasing order: the reports test none of them.
  const std::vector<unsigned long>& getHeldAtBounds() const {
    return heldAtBounds;
  }
  /// How the steps that moved the point ended (qelHeldPointMoves::Stop),
  /// as the verdicts at their point leave it: at the maximum that they
  /// model (AtMaximum), the held model's where variables are held (its
  /// step promising no more than the values can tell), only following the
  /// held variables onto their bounds at an end that was no maximum, or
  /// where they stopped, short of that maximum or not. Steps that stopped
  /// at the held model's maximum by their measure stopped short of it
  /// where the point's own reading says that it is not a maximum (an
  /// upward curvature, a rise), or where the held variables on their
  /// bounds leave it off an equality. The one answer to whether the held
  /// point is that maximum: the run driver's words read it.
  qelHeldPointMoves::Stop getHeldPointStop() const;
  /// Whether the step's readings make the point no maximum: its gradient
  /// per standard error beyond qelOptimalityTolerance, a direction taken
  /// out along an upward curvature, a rise without curvature, or the held
  /// bounds' search ending above it.
  bool readsNoMaximum() const;
  /// The number of constraints that the step found active
  /// (equalities, held variables, active inequalities), and the size of
  /// the gradient that they leave, per standard error: with the others
  /// held (qelActiveSetAtSolution), or, once the inverse V is formed, in
  /// its metric, sqrt(g' V g), where that reads more (a point on a ridge
  /// of correlated estimates); 0 and a negative size when it did not get
  /// that far.
  unsigned long getActiveConstraintsAtSolution() const {
    return activeAtSolution;
  }
  qelReal getOptimalityMeasure() const { return optimalityMeasure; }
  /// Each variable's standard error with the others held,
  /// 1 / sqrt(|H_ii|) of the Hessian of the Lagrangian that the last
  /// computeVarCovar formed (infinite where H_ii is 0), the units in which
  /// the run driver measures a constraint's miss (qelConstraintMiss);
  /// empty when none was formed.
  qelVariables getUnitsAtSolution() const;
  /// That Hessian of the Lagrangian (n x n, at getPointAtSolution()), or
  /// null when none was formed: the first curvature of the search's
  /// restarts from the point.
  const qelMyMatrix* getHessianAtSolution() const {
    return lagrangianHessian.get();
  }
  /// The variable along which that gradient is largest, and its standard
  /// error with the others held (the unit the measure takes it in); the
  /// number of variables when the gradient is 0.
  unsigned long getSteepestVariable() const { return steepestVariable; }
  qelReal getSteepestUnit() const { return steepestUnit; }
  /// The variables that the step found not identified,
  /// in increasing order, none held by a bound: the function does not
  /// change with them (qelVanishingCurvature), keeps rising along them
  /// toward a bound or without end (qelUnattainedMaximum), or does not
  /// determine a combination that they make (a singular direction within
  /// the rounding of the Hessian). Their rows and columns of both matrices
  /// are zeros, the others' those of the model without them (or with that
  /// combination held).
  const std::vector<unsigned long>& getNotIdentified() const {
    return directionVerdicts.notIdentified();
  }
  /// The free variables, not among getNotIdentified(), whose figures the
  /// readings of a nearly flat direction withhold: those whose figures
  /// the readings' errors leave uncertain by more than figurePrecision of
  /// them, and those of a combination along which the log-likelihood,
  /// whose curvature its values do not tell there, is higher than at the
  /// point (which is then not a maximum). Their rows and columns are
  /// zeros; the step's messages say which and why.
  std::vector<unsigned long> getWithheld() const;
  /// Of those, the ones that only the BHHH matrix withholds under
  /// gevVarCovarFromBHHH (its rank short of the free directions, no
  /// curvature of its own along them): a matter of that matrix's figures,
  /// not of the log-likelihood's curvature at the point.
  const std::vector<unsigned long>& getBhhhWithheld() const {
    return bhhhWithoutVariance;
  }
  /// The free variables that the active constraints hold at one value
  /// with the held variables held (qelHeldByConstraints), grouped by the
  /// held variables that hold them: their rows and columns of both
  /// matrices are zeros, their standard error of 0 a fixed coefficient's.
  const std::vector<qelHeldByConstraints::Group>& getHeldByConstraints()
      const {
    return heldByConstraints;
  }
  /// The variables, among those that keep their classical figure, whose
  /// robust figure the readings' errors leave uncertain by more than
  /// figurePrecision of it: their rows and columns of the robust matrix
  /// are zeros.
  /// And those whose robust correlation with another lies outside
  /// [-1, 1] beyond rounding (the robust matrix is no variance along
  /// them), and every free one where the items are no more than the free
  /// directions (the BHHH matrix's rank falls short of them).
  std::vector<unsigned long> getRobustImprecise() const;
  /// What the step said of the figures it withheld, and of those that it
  /// took from the model with the withheld ones held, where no other part
  /// of the reports says it (the text of a determined flat combination
  /// does, and the diagnostic's rise does): one sentence each, as the
  /// screen shows them, in the order said; empty when it said none.
  const std::vector<qelString>& getWithheldWords() const {
    return withheldWords;
  }
  /// What the step said of its nearly flat combinations, as the screen
  /// shows it: why the figures of one that the data determine are kept,
  /// or why those of one that they do not determine, or along which the
  /// point is not a maximum, are withheld (each message on a line of its
  /// own); empty when it said nothing of them.
  const qelString& getFlatText() const { return flatText; }
  /// The variables of the combination along which the matrix curved
  /// upward before the variables of the verdict that takes them out
  /// (qelDirectionVerdict::takesOut) were taken out (its components of a
  /// tenth of its largest or more, in the equilibrated units), with those
  /// variables, each of which the combination named holds
  /// (qelUpwardCurvature::combinationOf), in increasing order; empty when
  /// none was taken out.
  std::vector<unsigned long> getUpwardCombination() const;
  /// No variance of the inverse was negative where the variables taken
  /// out along an upward curvature began: the matrix curved upward along
  /// a combination (a saddle) whose inverse keeps every variance positive.
  bool isUpwardWithoutNegativeVariance() const {
    return upwardFinding.withoutNegativeVariance;
  }
  /// The coefficient taken out went in the place of a class probability
  /// whose variance was negative (qelSaddleCheck::Finding).
  bool isUpwardBesideProbability() const {
    return upwardFinding.besideProbability;
  }
  /// The variables taken out along an upward curvature are each flat
  /// alone (qelSaddleCheck::Finding).
  bool isUpwardFlatAlone() const { return upwardFinding.flatAlone; }
  /// What the step decided of each direction that it judged, in one place
  /// (qelDirectionVerdicts): the invariances of the scores, the variables
  /// that the active set took out, the variables taken out along an upward
  /// curvature and the readings, one verdict each. The run driver judges
  /// the point from them.
  const qelDirectionVerdicts& getDirectionVerdicts() const {
    return directionVerdicts;
  }
  /// Those of the last inversion of the step, in the
  /// order of the decomposition; empty when no direction needed reading.
  const std::vector<qelFlatReading>& getFlatReadings() const {
    return inversion.readings;
  }
  /// The robust matrix of the step stands: no constraint
  /// was active at its point, and some free variable that keeps its
  /// classical figure keeps its robust one (where every robust figure is
  /// withheld, no robust matrix is available).
  qelBoolean isRobustMatrixKept() const {
    return (activeAtSolution == 0 && robustFigureLeft) ? qelTRUE : qelFALSE;
  }

 private:
  /// The objective has a Hessian and the arguments of run are there and of
  /// the sizes of the problem; false after a message otherwise.
  bool argumentsAreSound(const trVector* x, const qelMyMatrix* varCovar,
                         const qelMyMatrix* robustVarCovar,
                         const qelSingularVectors* eigenVectors,
                         const qelReal* smallestSingularValue, qelError*& err);
  /// The findings of a run before, cleared.
  void clearFindings();
  /// Under gevVarCovarFromBHHH, whether a verdict at x needs the
  /// log-likelihood's own curvature (qelCurvatureNeed, with the variables
  /// whose scores lie within their terms' rounding, which the BHHH matrix
  /// cannot tell, found from the scores where its entries leave it open):
  /// the Lagrangian's curvature gate. Once one round needs it, every later
  /// round does. False with err set on an error.
  bool needsCurvature(trVector* x, const qelLagrangian::Derivatives& at,
                      const trHessian& bhhh, qelError*& err);
  unsigned long nVariables();
  /// The active set at x, the variables that are not identified and the
  /// latent classes that x merges (qelActiveSetFinder), and the measure of
  /// the point. False with a message, or with err set on an error.
  /// `mayDeferFactor`: a question that only the items' scores' factor
  /// answers may wait for the next round's pass (factorDeferred says
  /// whether one did; qelActiveSetFinder::Model::mayDeferFactor).
  bool findActiveSet(int round, trVector* x, const trVector& gradient,
                     qelReal value, const trVector& bhhhDiagonal,
                     const qelMyMatrix& varCovar, qelActiveSet* active,
                     qelHeldBoundsSearch::Decision* decision, qelError*& err,
                     bool mayDeferFactor);
  bool factorDeferred = false;
  /// The round's active set found again at its point, without deferring
  /// a question to the next round's pass (and with the valleys checked
  /// where `valleysAlways`), and the point's next move from it; false on
  /// a failure, with err set on an error.
  bool decideAgain(int round, trVector* x, const trVector& gradient,
                   qelReal value, const trVector& bhhhDiagonal,
                   const qelMyMatrix& varCovar, bool valleysAlways,
                   qelActiveSet* active,
                   qelHeldBoundsSearch::Decision* decision, trVector* inBox,
                   qelHeldPointMoves::Outcome* next, qelError*& err);
  /// The inversion over the free variables of `active`, the variables
  /// along which the point curves upward taken out one at a time, the
  /// robust matrix, and the figures that the readings and the
  /// correlations beyond one withhold (qelVarianceStepInversion.cpp).
  qelBoolean invertProjectedHessian(
      qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar, const trHessian& bhhh,
      const qelActiveSet& active, qelSingularVectors* eigenVectors,
      qelReal* smallestSingularValue, qelError*& err);
  /// Its figures from the inverse `found` over `free` once no variable is
  /// left to take out (qelVarianceStepInversion.cpp); false on a failure,
  /// with err set on an error.
  bool giveFiguresOfInverse(const std::vector<unsigned long>& free,
                            const qelActiveSet& active, const trHessian& bhhh,
                            qelInverse* found, qelMyMatrix* varCovar,
                            qelMyMatrix* robustVarCovar,
                            const qelSingularVectors& eigenVectors,
                            qelReal smallestSingularValue, qelError*& err);
  /// Where the items' scores do not move at the point along a direction
  /// over `free` that no invariance of `found` explains (nests alike, or a
  /// nest of every alternative at its bound 1, whose coefficient then moves
  /// the probabilities as the scale of the utilities does), the point
  /// gives no first-order information along it: one member (one on its
  /// bound where it has one, else its pivot) joins nullsHeld, held at its
  /// value in the figures of both matrices, and true is returned. False where none is found, or with err set on an
  /// error (qelVarianceStepNullsAtPoint.cpp).
  bool holdsNullAtPoint(const std::vector<unsigned long>& free,
                        const qelInverse& found, const qelActiveSet& active,
                        qelError*& err);
  /// Whether the items leave the BHHH matrix's rank below the free
  /// directions (counted at a point whose scores sum to zero, measured
  /// elsewhere), with what the words say of it into `said`.
  bool bhhhRankShort(const qelMyMatrix& bhhh,
                     const std::vector<unsigned long>& free,
                     qelVarianceStepMessages::RobustRank* said,
                     qelError*& err) const;
  /// The robust matrix V B V into robustVarCovar, from the inverse over
  /// `free` (freeInverse): withheld whole, with its word, where the items
  /// leave the BHHH matrix's rank below the free directions (counted at a
  /// point whose scores sum to zero, measured elsewhere), else the
  /// sandwich with the figures that its readings leave uncertain cleared,
  /// and the bound of the rounding of its entries into `rounding`
  /// (qelRobustMatrix::sandwich; untouched where none was formed).
  /// False with a message, or with err set on an error.
  bool formRobustMatrix(const qelMyMatrix& freeInverse,
                        const std::vector<unsigned long>& free,
                        const trHessian& bhhh, const qelActiveSet& active,
                        const qelInverse& found,
                        const std::vector<unsigned long>& withheld,
                        qelMyMatrix* robustVarCovar, qelMyMatrix* rounding,
                        qelError*& err);
  /// Sets robustFigureLeft once every robust figure is decided.
  void findRobustFigureLeft(const std::vector<unsigned long>& free,
                            const qelActiveSet& active);
  /// The variables of `active` along which the log-likelihood is higher
  /// elsewhere over their reach, each a reading of its own (verdict
  /// risen, acrossReach) among the inversion's, and among its risen
  /// variables: the point is no maximum along them. Every reading's point
  /// read then notes the class probabilities' sum it keeps.
  void addRisesAcrossReach(const qelActiveSet& active);
  /// The free variables that `inverse` (over `free`) gives no variance,
  /// whose figures are none: tied by the constraints of `active` to
  /// variables withheld or left out (those taken out along an upward
  /// curvature, notMaximumAlong, among them), without a curvature of
  /// their own (not identified), or left so by the readings; each with its
  /// message. One that the constraints pin to held variables alone keeps
  /// its 0.
  void findWithoutVariance(const std::vector<unsigned long>& free,
                           const qelMyMatrix& inverse,
                           const qelActiveSet& active);
  /// The variables that findWithoutVariance leaves aside: those withheld,
  /// left undetermined by the readings, not identified, rising, of merged
  /// classes or taken out along an upward curvature, in increasing order.
  std::vector<unsigned long> figurelessOrOut(const qelActiveSet& active) const;
  /// The free variables that the active constraints hold at one value with
  /// the held variables held (qelHeldByConstraints::find, outside
  /// figurelessOrOut), into heldByConstraints, and their rows and columns
  /// of `inverse` (over `free`, where it has that order) cleared: their
  /// variance is rounding beside a fixed coefficient's 0.
  void clearHeldByConstraints(const std::vector<unsigned long>& free,
                              const qelActiveSet& active,
                              qelMyMatrix* inverse);
  /// The variables that findWithoutVariance found without variance
  /// although the constraints pin them to no held variable: the figures
  /// of the model with the figure-less free variables held at their
  /// values where it has them (into `inverse`, over `free`), withheld
  /// otherwise (qelFiguresWithOthersHeld); then what became of every
  /// variable without variance is said. False with err set on an error.
  bool giveFiguresWithOthersHeld(const std::vector<unsigned long>& free,
                                 const qelActiveSet& active,
                                 qelMyMatrix* inverse, qelError*& err);
  /// The variables of the lists, each once, in increasing order.
  static std::vector<unsigned long> unionOf(
      std::initializer_list<const std::vector<unsigned long>*> lists);
  /// Measures the point again, its projected gradient p (in the
  /// variables' units) in the metric of the inverse V over the free
  /// variables, sqrt(p' V p): the measure is the larger of the two.
  void measureInStandardErrors(const std::vector<unsigned long>& free,
                               const qelMyMatrix& inverse,
                               const trVector& projected);
  /// The point measured as a maximum so far: its projected gradient within
  /// the tolerance, and no variable along which it curves upward.
  bool isMaximumSoFar(const std::vector<unsigned long>& upward) const;

  /// What the step reads: the problem (its sizes and constraints), the
  /// objective and the box.
  qelMaxLikeProblem& problem;
  trFunction* objective;
  trBounds* bounds;
  /// The scales of the finite differences (setVariableScales).
  trVector variableScales;
  /// Under gevVarCovarFromBHHH: some round needed the curvature
  /// (needsCurvature); the last round's Hessian is the BHHH matrix
  /// standing for it; and the variables whose scores the curvature gate
  /// found within their terms' rounding, at gatePoint.
  bool curvatureNeeded = false;
  bool curvatureFromBhhh = false;
  std::vector<unsigned long> gateRoundingColumns;
  trVector gatePoint;

  /// The parts of the step, each of which the step calls in turn.
  qelLagrangian lagrangian;
  qelLatentClassRules latentClassRules;
  qelFlatDirectionReader flatReader;
  qelScoreIdentification scoreIdentification;
  qelHessianInversion hessianInversion;
  qelHeldBoundsSearch search;
  /// The falls into the box read over the rounds of one point.
  qelFallIntoBox fallIntoBox;
  /// The moves that keep the equalities at the round's point, made by
  /// its active set finder and read by the point's moves after it.
  qelEqualityMoves equalityMoves;
  qelHeldPointMoves moves;
  qelFiguresWithOthersHeld othersHeld;
  /// Where the variable at position `worst` of `free`, to be taken out
  /// along an upward curvature of the inverse `found`, is a class
  /// probability (along which a mixture is concave), the position of the
  /// coefficient beside it that carries most of the most upward
  /// direction, a material part of it; `worst` otherwise.
  /// Where the probabilities carry all of it but a little, the
  /// coefficient that carries most of the rest; `alongSaddle` tells that
  /// it was read from the saddles' most upward direction.
  unsigned long besideClassProbability(const qelInverse& found,
                                       const std::vector<unsigned long>& free,
                                       unsigned long worst,
                                       bool* alongSaddle = nullptr) const;

  /// The derivative matrices of the last round: the Hessian of the
  /// Lagrangian, n x n, and what its finite differences left in its
  /// entries (null when no part of it was taken by differences).
  std::unique_ptr<qelMyMatrix> lagrangianHessian;
  std::unique_ptr<qelMyMatrix> hessianAsymmetry;
  /// The round that this run's inversion read (keepRound), or the one
  /// that it reuses (reuseRound).
  KeptRound keptRound;
  bool reuseKeptRound = false;
  /// getDeterminationWords.
  std::vector<qelString> determinationWords;
  /// Adds each line of `text` to determinationWords.
  void addDeterminationWords(const qelString& text);
  /// The rounds' end: the point and its value, the held set, the
  /// inversion over the free variables and the verdicts there, the move
  /// said (run's last steps).
  qelBoolean judgeAt(const trVector& point, qelReal value,
                     const qelActiveSet& active, const trVector& lower,
                     const trVector& upper, const trHessian& bhhhMatrix,
                     qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar,
                     qelSingularVectors* eigenVectors,
                     qelReal* smallestSingularValue, qelError*& err);
  /// Whether the first round takes the kept one at x, and then takes it.
  bool takeKeptRound(trVector* x, bool robust, trHessian& hessian,
                     trHessian& bhhhMatrix, trVector* hessianPoint,
                     trVector* hessianGradient, qelLagrangian::Derivatives* at,
                     qelError*& err);
  /// Keeps the round whose Hessian the inversion at `served` reads.
  void keepRound(const trVector& served, bool robust, const trHessian& hessian,
                 const trVector& hessianPoint, const trVector& hessianGradient);
  /// With gevVarCovarFromBHHH, the BHHH matrix of the last round (with the
  /// constraints' Hessians), whose inverse gives the figures once the
  /// Hessian gave the verdicts; null otherwise.
  std::unique_ptr<qelMyMatrix> bhhhFigures;
  /// The BHHH matrix's inverse over the free variables but the
  /// figureless ones and the invariances' pivots, from the items' scores'
  /// factor (qelScoreIdentification::productsInverse), into `inverse`
  /// over `free`, each group of `tied` as one (its last member in `free`
  /// for it); false where the scores cannot give it.
  bool bhhhFromScores(const std::vector<unsigned long>& free,
                      const std::vector<unsigned long>& figureless,
                      const qelActiveSet& active,
                      const std::vector<std::vector<unsigned long> >& tied,
                      qelMyMatrix* inverse, qelError*& err);
  /// The `figureless` variables that the model of the BHHH figures fixes
  /// (in increasing order): those of no withheld combination, and one
  /// member of each invariance or of each direction that its values leave
  /// flat, or, with `holdBeyondPrecision`, that no matrix holds (the
  /// invariances' pivots are fixed besides); merged classes' variables are
  /// fixed themselves.
  std::vector<unsigned long> bhhhHeld(
      const std::vector<unsigned long>& figureless, const qelActiveSet& active,
      bool holdBeyondPrecision) const;
  /// A direction's component, in the equilibrated units and as a fraction
  /// of its largest, that makes a variable one of its members.
  static constexpr qelReal memberComponent = 0.1;
  /// The groups of mass points of merged classes (mergedClasses.tied)
  /// that move as one under gevVarCovarFromBHHH, but the `figureless`
  /// variables and the invariances' pivots.
  std::vector<std::vector<unsigned long> > tiedMassPoints(
      const std::vector<unsigned long>& figureless) const;
  /// takeBhhhFigures without tied mass points: the BHHH matrix of
  /// `figures` (its Hessian) inverted as the Hessian is, or from the
  /// scores' factor where that inversion reads a direction or gives no
  /// inverse, or plainly; a direction that the values curve along and the
  /// scores do not see to first order takes the curvature of `hessian`
  /// (the Hessian at the point) there. The variables left without
  /// variance into `without`.
  bool untiedBhhhFigures(const std::vector<unsigned long>& free,
                         const std::vector<unsigned long>& figureless,
                         const qelActiveSet& figures,
                         const qelMyMatrix* hessian, qelMyMatrix* inverse,
                         std::vector<unsigned long>* without, qelError*& err);
  /// The figures of the free variables from bhhhFigures, into `inverse`
  /// over `free`, the pivots of the inversion's invariances fixed; the
  /// variables along which it has no curvature join the withheld ones.
  /// False after a message or with err set on an error.
  bool takeBhhhFigures(const std::vector<unsigned long>& free,
                       const qelActiveSet& active, qelMyMatrix* inverse,
                       qelError*& err);
  /// The free variables that the BHHH matrix leaves without variance.
  std::vector<unsigned long> bhhhWithoutVariance;
  /// Where the BHHH figures came from the scores' factor, its directions
  /// (over the variables, in their units) along which the summed BHHH
  /// matrix's rounding would move the curvature beyond the digits
  /// printed: along them the figures are many times those of the others,
  /// and the robust matrix takes its products with the BHHH matrix from
  /// the items' scores (qelRobustMatrix::sandwich), as along the
  /// directions read.
  std::vector<trVector> bhhhBeyondSums;
  /// The point taken onto its box where the optimiser left it outside by
  /// less than the feasibility tolerance, and the box into lower and
  /// upper; false with err set on the bounds' error.
  bool takeOntoBox(trVector* inBox, trVector* lower, trVector* upper,
                   qelError*& err) const;
  /// Where the rounds would take a Hessian of finite differences twice,
  /// at the optimiser's end and again at the end of a step of the model
  /// with nothing held toward the maximum of the model with a member of
  /// each invariance fixed (a step longer than keptStep, after which the
  /// first would not stand), the steps toward that maximum from the BHHH
  /// matrix (qelInvarianceSteps), taken before the first Hessian: *x
  /// moved to where they end, and true. Taken only at an end that the BHHH
  /// matrix measures a maximum, with nothing to hold (no constraint, no
  /// latent class, every bound beyond a standard error) and the items'
  /// scores telling the invariances that the BHHH matrix leaves nearly
  /// null; the first round at the point reached confirms it
  /// (stepsStand). False with x as it was otherwise, and with err set on
  /// an error.
  bool stepBeforeHessian(trVector* x, const trVector& lower,
                         const trVector& upper, qelError*& err);
  /// The first round at the point that the steps before the Hessian
  /// reached, of active set `active` and decision `decision`, judges the
  /// point as those steps did: an end measured a maximum, nothing held,
  /// the invariances taken out. Otherwise the rounds start again from the
  /// optimiser's end.
  static bool stepsStand(const qelActiveSet& active,
                         const qelHeldBoundsSearch::Decision& decision);
  /// The round's derivatives at x into `at`, the Hessian of differences
  /// taken before kept where it stands (hessianStands), the point and
  /// gradient at which the Hessian in hand was taken following it; false
  /// where they cannot be computed.
  bool roundDerivatives(int round, trVector* x, const trVector& lower,
                        const trVector& upper, bool robust, trHessian& hessian,
                        trHessian& bhhhMatrix, trVector* hessianPoint,
                        trVector* hessianGradient,
                        qelLagrangian::Derivatives* at, qelError*& err);
  /// The directions' verdicts (qelDirectionVerdicts::decide) once the
  /// point is reached and inverted (`inverted` where the inversion gave a
  /// matrix), and the words of the variables not identified, the classes
  /// merged and the directions along which the point is not a maximum.
  void decideVerdicts(const qelActiveSet& active, bool inverted,
                      qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar,
                      qelSingularVectors* eigenVectors,
                      qelReal* smallestSingularValue, qelError*& err);
  /// Whether the gradient g1 at `to` is the one that the Hessian of
  /// differences taken at `from`, where the gradient was g0, predicts,
  /// within what the asymmetry of those differences leaves along the
  /// step, or the step to `to` gained what that Hessian promised
  /// (`promiseKept`, qelHeldPointMoves::pendingStepKeptPromise): that
  /// Hessian then stands at `to`.
  bool hessianStands(const trVector& from, const trVector& g0,
                     const trVector& to, const trVector& g1,
                     const trVector& lower, const trVector& upper,
                     bool promiseKept) const;
  /// The change of the curvature along the step, relative to it, that
  /// lets the Hessian of differences taken before the step stand: below
  /// the 1e-3 to which the figures are printed, with room for the
  /// differences' own rounding.
  static constexpr qelReal keptCurvatureChange = 1e-5;
  /// The longest step, in standard errors, after which it may stand: over
  /// a hundredth of a standard error the third derivatives of a smooth
  /// log-likelihood move its curvature by about a hundredth of what they
  /// move it over one standard error, which the gradient after the step
  /// checks in every direction.
  static constexpr qelReal keptStep = 1e-2;
  /// The part of a nearly null direction of the BHHH matrix within which
  /// its components are rounding, where its pivot is chosen before the
  /// scores name it (qelScoreIdentification::pivotsOf).
  static constexpr qelReal nullNoise = 1e-3;
  /// A step within this fraction of every coefficient's size (at least 1)
  /// that sets a variable on its bound lets the Hessian stand all the same.
  static constexpr qelReal tinyStep = 1e-5;
  /// The sizes of the terms of the objective's analytic Hessian, where it
  /// tells them (trFunction::getHessianTermSizes), read for each round.
  std::vector<qelReal> hessianTermSizes;
  qelReal hessianWeightsRoot = 0.0;

  /// What the step found at its point.
  trVector pointAtSolution;
  qelReal valueAtSolution = 0.0;
  MoveListener moveListener;
  std::vector<unsigned long> heldAtSolution;
  std::vector<unsigned long> heldAtBounds;
  qelReal optimalityMeasure = -1.0;
  unsigned long steepestVariable = 0;
  qelReal steepestUnit = 1.0;
  unsigned long activeAtSolution = 0;
  std::vector<unsigned long> notMaximumAlong;
  /// The directions along which no item's score moves at the point alone
  /// (holdsNullAtPoint), each with its members and the one held at its
  /// value (in step).
  struct NullsHeld {
    std::vector<qelVariables> directions;
    std::vector<std::vector<unsigned long> > members;
    std::vector<unsigned long> held;
  };
  NullsHeld nullsHeld;
  /// The classes that the point merges (qelLatentClassRules).
  qelLatentClassRules::Merged mergedClasses;
  /// What the main inversion found, its matrix aside: the readings
  /// (getFlatReadings), the variables they leave undetermined or withhold,
  /// and whether it decomposed its matrix.
  qelInverse inversion;
  /// The combinations along which the matrix curved upward before the
  /// variables of notMaximumAlong were taken out (the one that the message
  /// names), and what the saddle check found along the combination of the
  /// first variable taken out.
  std::vector<qelVariables> upwardCombinations;
  qelSaddleCheck::Finding upwardFinding;
  /// The free variables whose robust figures the readings' errors leave
  /// uncertain (getRobustImprecise), in increasing order, and the largest
  /// such error.
  std::vector<unsigned long> robustImprecise;
  qelReal robustImpreciseError = 0.0;
  /// The free variables whose robust figures are withheld as the items
  /// are no more than the free directions (qelRobustMatrix::isRankShort),
  /// in increasing order; part of getRobustImprecise.
  std::vector<unsigned long> robustRankWithheld;
  /// Some free variable with a classical figure keeps its robust one, or
  /// no free variable keeps a classical figure (isRobustMatrixKept).
  bool robustFigureLeft = true;
  /// getFlatText().
  qelString flatText;
  /// The free variables whose figures (classical, and robust alone) a
  /// correlation outside [-1, 1] beyond rounding withheld
  /// (qelBeyondOneCorrelations), in increasing order.
  std::vector<unsigned long> correlationWithheld;
  std::vector<unsigned long> robustCorrelationWithheld;
  /// The free variables that the inverse gave no variance
  /// (findWithoutVariance): tied by the constraints, left so by the
  /// readings, and without a curvature of their own, in increasing order.
  std::vector<unsigned long> tiedWithoutVariance;
  std::vector<unsigned long> untiedWithoutVariance;
  std::vector<unsigned long> flatWithoutVariance;
  /// The free variables without variance that the constraints pin to no
  /// held variable (findWithoutVariance), and those of them that the
  /// model with the figure-less ones held leaves without a figure too.
  std::vector<unsigned long> unpinnedWithoutVariance;
  std::vector<unsigned long> unpinnedWithheld;
  /// getHeldByConstraints().
  std::vector<qelHeldByConstraints::Group> heldByConstraints;
  /// getWithheldWords().
  std::vector<qelString> withheldWords;
  /// getDirectionVerdicts().
  qelDirectionVerdicts directionVerdicts;
};

#endif
