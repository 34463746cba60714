#ifndef qelVarianceStep_h
#define qelVarianceStep_h

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelActiveSet.h"
#include "qelFlatReading.h"
#include "qelInverse.h"
#include "qelLatentClassRules.h"
#include "qelLatentClasses.h"
#include "qelMyMatrix.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelUpwardCurvature.h"
#include "qelVariables.h"
#include "trVector.h"

class qelNonLinearProblem;
class qelSvd;
class qelUnattainedMaximum;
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
 * The problem, the objective and the box are borrowed and only read.
 */
class qelVarianceStep {
 public:
  qelVarianceStep(qelNonLinearProblem& problem, trFunction* objective,
                  trBounds* bounds, const trVector& variableScales,
                  const qelLatentClasses& latentClasses);
  ~qelVarianceStep();
  qelVarianceStep(const qelVarianceStep&) = delete;
  qelVarianceStep& operator=(const qelVarianceStep&) = delete;

  /**
   * Runs the step: the variance-covariance matrix at the solution x into the leading
   * n x n block of varCovar, which must be N x N (getSizeOfVarCovar(), the
   * order of the bordered matrix; its other entries are set to 0) or
   * n x n (that block alone, as the run driver and the results record
   * take it), and
   * the robust matrix V B V (n x n) when robustVarCovar is not null. The
   * caller keeps the robust matrix only when no constraint is active at x
   * (getActiveConstraintsAtSolution).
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
   * itself from the log-likelihood's values (readDirections,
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
   * that carries most of it is taken out (getNotMaximumAlong()), and the
   * rise of the log-likelihood along it is read from its values
   * (getUpwardRise()). A pair whose correlation lies outside [-1, 1]
   * beyond rounding loses its figures with a message, never clamped.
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
   * A variable held at a bound that x leaves short of it is set on it,
   * the free ones following (followHeld); the matrices are those of the
   * held model's maximum (getPointAtSolution()), checked by the
   * minimised function, which is never above its value at x beyond
   * rounding: from the follow, or from an x on the bounds, Newton steps
   * of the held model (its inverse's, with the curvature read along a
   * nearly flat combination) go on until its gradient is within the
   * optimality tolerance and a step gains less than the rounding of the
   * function (isHeldPointAtMaximum()), and where they fall short, nothing
   * is held at x (getHeldPointRise()); at an x that was no maximum the
   * free ones only follow. Each bound that the active set holds alone is
   * held beside another: a bound that the model without bounds leaves
   * unjudged is judged in the model with the others held. At the held
   * point the model without bounds is not inverted again: its inverse at
   * x gives its Newton step there.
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
                 qelMyMatrix* robustVarCovar,
                 qelSingularVectors* eigenVectors,
                 qelReal* smallestSingularValue, qelError*& err);

  /// The step decomposed its bordered matrix.
  qelBoolean hasSingularValues() const;
  /// The point at which the step took its matrices, and
  /// the minimised function's value there: the one it was given, or that
  /// point with the variables held at an active bound set on it, where
  /// the optimiser left them a little short of it
  /// (isPointMovedOntoBounds), which the run then reports.
  const trVector& getPointAtSolution() const { return pointAtSolution; }
  qelReal getValueAtSolution() const { return valueAtSolution; }
  bool isPointMovedOntoBounds() const { return pointMovedOntoBounds; }
  /// The variables that the step held at a bound of a box
  /// whose bounds do not meet, in increasing order.
  const std::vector<unsigned long>& getHeldAtSolution() const {
    return heldAtSolution;
  }
  /// The point moved onto the bounds is the held model's maximum: its
  /// Newton steps went on until its gradient was within the optimality
  /// tolerance and a step gained less than the rounding of the
  /// log-likelihood. False where the optimiser's end was no maximum and
  /// the others only followed the held variables onto their bounds.
  bool isHeldPointAtMaximum() const { return heldPointAtMaximum; }
  /// Where no point with the held variables on their bounds reached the
  /// minimised function's value at the given point (beyond its rounding),
  /// the step held nothing and took its matrices at that
  /// point: how much higher than there the log-likelihood was at the best
  /// point that the search met, and the direction of that point from it
  /// (over the variables, of length 1); 0 and empty otherwise.
  qelReal getHeldPointRise() const { return heldPointRise; }
  const qelVariables& getHeldPointRiseAlong() const {
    return heldPointRiseAlong;
  }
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
    return notIdentified;
  }
  /// The free variables, not among getNotIdentified(), whose figures the
  /// readings of a nearly flat direction withhold: those whose figures
  /// the readings' errors leave uncertain by more than figurePrecision of
  /// them, and those of a combination along which the log-likelihood,
  /// whose curvature its values do not tell there, is higher than at the
  /// point (which is then not a maximum). Their rows and columns are
  /// zeros; the step's messages say which and why.
  std::vector<unsigned long> getWithheld() const;
  /// The variables, among those that keep their classical figure, whose
  /// robust figure the readings' errors leave uncertain by more than
  /// figurePrecision of it: their rows and columns of the robust matrix
  /// are zeros.
  /// And those whose robust correlation with another lies outside
  /// [-1, 1] beyond rounding (the robust matrix is no variance along
  /// them).
  std::vector<unsigned long> getRobustImprecise() const;
  /// The message that the step gave for a nearly flat
  /// combination that the data determine (why its figures are kept), as
  /// the screen shows it; empty when it gave none.
  const qelString& getDeterminedFlatText() const { return determinedFlatText; }
  /// The free variables along which the step found that
  /// the point is not a maximum: the log-likelihood curves upward along
  /// them (a variance that would be negative, or a direction of the
  /// matrix that curves upward beyond its rounding, of which each carries
  /// the largest part, in turn).
  /// Their rows and columns are zeros too, the others' those of the model
  /// with them held at their values.
  const std::vector<unsigned long>& getNotMaximumAlong() const {
    return notMaximumAlong;
  }
  /// The variables of the combination along which the matrix curved
  /// upward before the variables of getNotMaximumAlong() were taken out
  /// (its components of a tenth of its largest or more, in the
  /// equilibrated units), with those variables, each of which the
  /// combination named holds (qelUpwardCurvature::combinationOf), in
  /// increasing order; empty when none was taken out.
  std::vector<unsigned long> getUpwardCombination() const;
  /// No variance of the inverse was negative where getNotMaximumAlong()
  /// began: the matrix curved upward along a combination (a saddle) whose
  /// inverse keeps every variance positive.
  bool isUpwardWithoutNegativeVariance() const {
    return upwardFinding.withoutNegativeVariance;
  }
  /// How much higher the log-likelihood is, beyond the rounding of its
  /// values, at a point read along the most upward of those directions
  /// (from its values, as a direction is read along itself); 0 when it
  /// is not, or nothing curved upward.
  qelReal getUpwardRise() const { return upwardFinding.rise; }
  using FlatReading = qelFlatReading;
  /// Those of the last inversion of the step, in the
  /// order of the decomposition; empty when no direction needed reading.
  const std::vector<FlatReading>& getFlatReadings() const {
    return inversion.readings;
  }
  /// The robust matrix of the step stands: no constraint
  /// was active at its point.
  qelBoolean isRobustMatrixKept() const {
    return activeAtSolution == 0 ? qelTRUE : qelFALSE;
  }

 private:
  using ActiveSet = qelActiveSet;
  using Inverse = qelInverse;
  using Inversion = qelInverse::Outcome;
  /// The problem whose solution the step reads: its sizes and constraints.
  qelNonLinearProblem& problem;
  trFunction* objective;
  trBounds* bounds;
  /// The multipliers of the nonlinear equalities and inequalities at the
  /// solution, as the problem holds them when the step is made.
  trVector lagrangeNonLinEq;
  trVector lagrangeNonLinIneq;
  unsigned long nVariables();
  unsigned long nNonLinearEq();
  unsigned long nNonLinearIneq();
  unsigned long nLinearEq();
  unsigned long nLinearIneq();
  unsigned long getSizeOfVarCovar();
  trFunction* getNonLinEquality(unsigned long i, qelError*& err);
  trFunction* getNonLinInequality(unsigned long i, qelError*& err);
  std::pair<trVector, qelReal> getLinEquality(unsigned long i, qelError*& err);
  std::pair<trVector, qelReal> getLinInequality(unsigned long i,
                                                qelError*& err);
  /// Dense copy of the Hessian of the Lagrangian, n x n.
  std::unique_ptr<qelMyMatrix> lagrangianHessian;
  /// What the finite differences of the Hessian of the Lagrangian left in
  /// its entries: the asymmetry of the objective's differences and of the
  /// constraints', each times its multiplier (trFinDiffHessian); null
  /// when no part of it was taken by differences.
  std::unique_ptr<qelMyMatrix> hessianAsymmetry;
  /// The scales of the finite differences (setVariableScales).
  trVector variableScales;
  /// What the step does with the latent classes of the model
  /// (setLatentClasses), and the classes that the last computeVarCovar
  /// found merged (its findMergedClasses).
  qelLatentClassRules latentClassRules;
  qelLatentClassRules::Merged mergedClasses;
  /// What the last computeVarCovar found at its point.
  trVector pointAtSolution;
  qelReal valueAtSolution = 0.0;
  bool pointMovedOntoBounds = false;
  std::vector<unsigned long> heldAtSolution;
  bool heldPointAtMaximum = false;
  /// The held point's search fell short: nothing is held at the point
  /// given (getHeldPointRise).
  bool releaseHeld = false;
  qelReal heldPointRise = 0.0;
  qelVariables heldPointRiseAlong;
  qelReal optimalityMeasure = -1.0;
  unsigned long steepestVariable = 0;
  qelReal steepestUnit = 1.0;
  unsigned long activeAtSolution = 0;
  std::vector<unsigned long> notIdentified;
  std::vector<unsigned long> notMaximumAlong;
  /// The combinations along which the matrix curved upward before the
  /// variables of notMaximumAlong were taken out (the one that the message
  /// names).
  std::vector<qelVariables> upwardCombinations;
  /// What the variance step found along the combination of the first
  /// variable taken out of notMaximumAlong: whether no variance of the
  /// inverse was negative (the matrix alone curved upward, a saddle), the
  /// most upward direction beyond the floor of the readings or read
  /// upward (when there is one), and how much higher the log-likelihood is
  /// at a point read along it, beyond the rounding of its values, and
  /// how far along it (in the variables' units); 0 when it is not.
  struct UpwardFinding {
    bool withoutNegativeVariance = false;
    bool hasDirection = false;
    qelUpwardCurvature::Direction direction;
    qelReal rise = 0.0;
    qelReal riseAt = 0.0;
  };
  UpwardFinding upwardFinding;
  /// The inversion of the model without bounds that the free Newton step
  /// of the last computeVarCovar took (freeNewtonStep), the variables it
  /// was over and its constraints' gradients: the main inversion over the
  /// same variables under the same constraints, at a point judged a
  /// maximum, is that one.
  std::unique_ptr<Inverse> unboundedInverse;
  std::vector<unsigned long> unboundedOver;
  std::vector<trVector> unboundedGradients;
  /// The point at which unboundedInverse was formed: the free Newton step
  /// at a point that a held variable's move took a little from it takes
  /// that inverse with the gradient there, and reads no direction again.
  trVector unboundedAt;
  /// The inversion of the held model at the point of a round of the
  /// search for the held point (heldModelInverse), the variables it was
  /// over, its constraints' gradients, that point and whether the point
  /// was judged a maximum: the main inversion over the same variables
  /// there is that one, and reads no direction again.
  struct KeptInverse {
    std::unique_ptr<Inverse> inverse;
    std::vector<unsigned long> over;
    std::vector<trVector> gradients;
    trVector at;
    bool judged = false;
  };
  KeptInverse heldInverse;
  /// The free Newton step entered the choice of the active set: a bound
  /// lay within reach of its estimate or within a tenth of its free
  /// standard error. Without one, the step only measured those errors.
  bool freeNewtonStepTaken = false;
  /// The free variables whose robust figures the readings' errors leave
  /// uncertain (getRobustImprecise), in increasing order, and the largest
  /// such error.
  std::vector<unsigned long> robustImprecise;
  qelReal robustImpreciseError = 0.0;
  /// getDeterminedFlatText().
  qelString determinedFlatText;
  /// The free variables whose figures (classical, and robust alone) a
  /// correlation outside [-1, 1] beyond rounding withheld
  /// (withholdBeyondOne), in increasing order.
  std::vector<unsigned long> correlationWithheld;
  std::vector<unsigned long> robustCorrelationWithheld;


  // Phases of computeVarCovar; each reports its failure and returns false.
  bool computeDerivativeMatrices(trVector* x, bool robust, trHessian& hessian,
                                 trHessian& bhhh, trVector* gradient,
                                 qelReal* value, trVector* bhhhDiagonal,
                                 std::ostream* hessFile, qelError*& err);
  bool addConstraintHessians(trVector* x, trHessian& hessian, qelError*& err);
  /// With the variables `held` moved from `before` to their bounds in
  /// `point`, the others follow as the model with them held has them
  /// follow (the Hessian of the Lagrangian's step that keeps its gradient
  /// where it was, to first order), under the active constraints of
  /// `active`, within the box (qelHeldModelStep).
  void followHeld(const trVector& before, const std::vector<unsigned long>& held,
                  const ActiveSet& active, const trVector& lower,
                  const trVector& upper, trVector* point);
  /// The derivative matrices of computeVarCovar at x (hess.lis written
  /// again), with the Hessians of the nonlinear constraints.
  bool derivativesAt(trVector* x, bool robust, trHessian& hessian,
                     trHessian& bhhh, trVector* gradient, qelReal* value,
                     trVector* bhhhDiagonal, qelError*& err);
  /// How the search for the held point goes on after a round of
  /// computeVarCovar (qelMaxLikeProblemHeldPoint.cpp).
  enum class HeldOutcome { Reached, Moved };
  /// What the search for the held point keeps across the rounds: the
  /// point that the step was given and the minimised function there, the
  /// rounding of that value, the best point met, and whether the end was
  /// measured a maximum with its held variables.
  struct HeldSearch {
    trVector endPoint;
    qelReal endValue = 0.0;
    qelReal rounding = 0.0;
    trVector bestPoint;
    qelReal bestValue = 0.0;
    bool endMeasuredMaximum = false;
    void note(const trVector& x, qelReal f);
  };
  /// After round `round` at `point` (its gradient, value and active set):
  /// Reached, the point is the one whose matrices the step inverts; or
  /// Moved, `point` is the next one to read (the held variables set on
  /// their bounds with the others following, a Newton step of the held
  /// model, or, where those fall short of the value at the point given,
  /// that point, with nothing held). err is set on an error.
  HeldOutcome nextHeldPoint(int round, const ActiveSet& active,
                            const trVector& gradient, qelReal value,
                            const trVector& lower, const trVector& upper,
                            HeldSearch* search, trVector* point,
                            qelError*& err);
  /// The held variables of `active` set on their bounds in `point`, the
  /// others following (followHeld). Those held because the maximum of the
  /// model without bounds lies beyond their bound are taken in the order
  /// in which its Newton step crosses them, each only while the maximum of
  /// the model with those before it held still lies beyond its bound.
  void takeOntoBounds(const ActiveSet& active, const trVector& gradient,
                      const trVector& lower, const trVector& upper,
                      trVector* point);
  /// The Newton step of the model without bounds at a point, gradient g,
  /// from the inverse of that model (unboundedInverse); empty when there
  /// is none.
  trVector freeModelStep(const trVector& gradient) const;
  /// Where the maximum of the model without bounds, before + step, puts
  /// variable i once the variables `held` are held at `bounds` (its mean
  /// conditional on them in that inverse).
  qelReal freeMaximumGiven(unsigned long i, const trVector& before,
                           const trVector& step,
                           const std::vector<unsigned long>& held,
                           const std::vector<qelReal>& bounds) const;
  /// What a Newton step of the held model found: the rise of the
  /// log-likelihood that the full step promises, whether it was tried
  /// (it promised more than it was worth), and whether a trial lowered
  /// the minimised function.
  struct HeldStep {
    qelReal promised = 0.0;
    bool tried = false;
    bool lower = false;
  };
  /// A Newton step of the held model from `point`, where it promises a
  /// rise of the log-likelihood beyond `worth`, as far as the box allows
  /// and halved until the minimised function is lower there (each trial
  /// evaluated and noted in `search`): `point` moves to the step's end, or
  /// stays where no step is taken or none lowers the function; `taken`
  /// says which. The step is the held model's inverse's
  /// (stepFromHeldInverse), or else its Hessian's (qelHeldModelStep).
  /// False with err set on an error.
  bool heldNewtonStep(const ActiveSet& active, const trVector& gradient,
                      qelReal value, const trVector& lower,
                      const trVector& upper, qelReal worth,
                      HeldSearch* search, trVector* point, HeldStep* taken,
                      qelError*& err);
  /// The step dx of heldNewtonStep from the held model's inverse V over
  /// the variables that `active` leaves free, -V g, and the rise
  /// 0.5 g'V g that it promises: the curvature of a nearly flat
  /// combination that the Hessian's rounding leaves open is the one that
  /// the main inversion reads along it. False where that inverse gives no
  /// such reading (the Hessian's own step serves), is not at hand, or
  /// carries a free variable out of the box from its bound; false with err
  /// set on an error.
  bool stepFromHeldInverse(const ActiveSet& active, const trVector& gradient,
                           const trVector& point, trVector* dx,
                           qelReal* promised, qelError*& err);
  /// The inverse of the model over the variables that `active` leaves
  /// free (into `free`), judged as the main inversion first judges it, and
  /// kept for it (heldInverse); null with err set on an error.
  const Inverse* heldModelInverse(const ActiveSet& active,
                                  std::vector<unsigned long>* free,
                                  qelError*& err);
  /// The kept inverse of the held model when it is the one over `free` at
  /// the point of `active`, so judged; null otherwise.
  const Inverse* keptHeldInverse(const std::vector<unsigned long>& free,
                                 const ActiveSet& active, bool judged) const;
  /// The variables that the inversion leaves out at the point of
  /// `active`: the held ones, those not identified or along which the
  /// log-likelihood keeps rising, and those of merged classes taken out,
  /// in increasing order.
  static std::vector<unsigned long> leftOutOfInversion(const ActiveSet& active);
  /// Some variable of `active` is held at a bound of a box whose bounds do
  /// not meet.
  static bool holdsABound(const ActiveSet& active, const trVector& lower,
                          const trVector& upper);
  /// The point given, with nothing held: the search for the held point
  /// fell short of its value.
  void releaseTheHeld(HeldSearch* search, trVector* point);
  /// The rounds of the search for the held point, at most.
  static constexpr int maximumHeldRounds = 12;
  /// f's Hessian at x: its computeHessian, or, when that takes finite
  /// differences, the same differences in the variables' scales, whose
  /// asymmetry, times `weight`, joins hessianAsymmetry.
  trHessian* hessianOf(trFunction* f, trVector* x, trHessian& hessian,
                       qelReal weight, qelBoolean* success, qelError*& err);
  /// Checks x against the bounds and the inequalities; the held variables
  /// and the gradients of the active constraints (qelActiveSetAtSolution,
  /// which also measures the projected gradient); the variables that are
  /// not identified (bhhhDiagonal: that of the BHHH matrix, or empty).
  bool findActiveSet(trVector* x, const trVector& gradient, qelReal value,
                     const trVector& bhhhDiagonal, qelMyMatrix* varCovar,
                     ActiveSet* active, qelError*& err);
  /// The steps of findActiveSet and what they share.
  class ActiveSetFinder;
  /// The Newton step of the minimised function (its gradient `gradient`)
  /// in the model without bounds, `unbounded` (the equalities, the
  /// point, its box and the value there), and each variable's standard
  /// error there; 0 where not known. Along a combination whose curvature
  /// the data do not determine, the step is that of the slope read along
  /// it, without end (qelUnboundedStep), and the variables it carries have
  /// no end to their standard error (an infinity). False with err set on
  /// an error.
  bool freeNewtonStep(const ActiveSet& unbounded, const trVector& gradient,
                      const std::vector<unsigned long>& flat, trVector* step,
                      qelVariables* errors, qelError*& err);
  /// The same in the model without bounds with the variables `held` (in
  /// increasing order) held at their values, whose inverse is not kept:
  /// where a bound is held, the model without bounds no longer tells where
  /// the maximum of the others lies (a nearly collinear pair of which one
  /// ends on its bound beside another bound held). False with err set on
  /// an error.
  bool newtonStepBeside(const std::vector<unsigned long>& held,
                        const ActiveSet& unbounded, const trVector& gradient,
                        const std::vector<unsigned long>& flat,
                        trVector* step, qelVariables* errors, qelError*& err);
  /// The variables whose bounds in `unbounded` do not meet and that have a
  /// curvature (not among `flat`, a finite non-zero diagonal of the
  /// Hessian of the Lagrangian): those that the model without bounds is
  /// inverted over.
  std::vector<unsigned long> curvedVariables(
      const ActiveSet& unbounded, const std::vector<unsigned long>& flat) const;
  /// The Newton step -K g and each variable's standard error in the
  /// inverse K that `found` formed over `over` (the model without bounds,
  /// or with some held), into step and errors (of n entries, zeros where
  /// not known); along a combination that it leaves undetermined, the
  /// step of the slope read without end and an infinite error.
  static void stepOfInverse(const Inverse& found,
                            const std::vector<unsigned long>& over,
                            const trVector& gradient, trVector* step,
                            qelVariables* errors);
  /// Decides, with one evaluation each, the variables whose curvature or
  /// scores are rounding (qelProbeAlongVariable): into flat and constant
  /// those with which the function does not change, from constant to
  /// risen those along which the log-likelihood rose to the point.
  bool probeRoundingVariables(const trVector& x, const trVector& lower,
                              const trVector& upper, qelReal value,
                              const trVector& gradient,
                              const trVector& bhhhDiagonal,
                              const std::vector<unsigned long>& undecided,
                              std::vector<unsigned long>* flat,
                              std::vector<unsigned long>* constant,
                              std::vector<unsigned long>* risen,
                              qelError*& err);
  /// The candidates that `rising` hands out for a probe (those along
  /// which the point is no maximum but the log-likelihood may keep rising
  /// beyond it), each decided by one evaluation: those along which it
  /// does, into beyond. False with err set on an error.
  bool probeBeyondThePoint(const trVector& x, const trVector& lower,
                           const trVector& upper, qelReal value,
                           const qelUnattainedMaximum& rising,
                           std::vector<unsigned long>* beyond,
                           qelError*& err);
  /// Measures the point again, its projected gradient p (in the
  /// variables' units) in the metric of the inverse V over the free
  /// variables, sqrt(p' V p): the measure is the larger of the two.
  void measureInStandardErrors(const std::vector<unsigned long>& free,
                               const qelMyMatrix& inverse,
                               const trVector& projected);
  /// The point measured as a maximum so far: its projected gradient within
  /// the tolerance, and no variable along which it curves upward.
  bool isMaximumSoFar(const std::vector<unsigned long>& upward) const;
  /// What the main inversion of the last computeVarCovar found, its
  /// matrix aside: the readings (getFlatReadings), the variables they
  /// leave undetermined or withhold, and whether it decomposed its matrix.
  Inverse inversion;
  /// The inverse over the free variables; `judged`: the point is a
  /// maximum so far, where a direction that the data do not determine
  /// takes only its own variables' figures (undetermined). Its findings
  /// are all in what it returns: the free Newton step and the main
  /// inversion call it in either order.
  Inverse invertOver(const std::vector<unsigned long>& free,
                     const ActiveSet& active, bool judged, qelError*& err);
  /// Into found's upward the directions along which `projected` (its
  /// decomposition svd, its rounding along each right singular vector)
  /// curves upward beyond its rounding, and into its saddles those of
  /// them beyond the floor below which a direction is read along itself.
  static void findUpward(const qelMyMatrix& projected, const qelSvd& svd,
                         const std::vector<qelReal>& rounding,
                         const std::vector<bool>& withinFloor,
                         const qelUpwardCurvature::Over& over,
                         Inverse* found);
  /// Adds to found's saddles the directions that their readings found
  /// curving upward, over the variables of `over`.
  static void addUpwardReadings(const qelUpwardCurvature::Over& over,
                                Inverse* found);
  /// The rounding of the projected, equilibrated Hessian over the free
  /// variables along each right singular vector of its decomposition
  /// (the columns of v): that of its sums over the sample, and that of
  /// its finite differences, read off their asymmetry (scales: D; zt the
  /// rows of Z', or null).
  std::vector<qelReal> roundingAlong(const qelMyMatrix& projected,
                                     const qelMyMatrix& v,
                                     const std::vector<unsigned long>& free,
                                     const qelVariables& scales,
                                     const qelMyMatrix* zt,
                                     qelReal value) const;
  /// The rounding that the sums over the sample leave in the projected
  /// matrix, eps sqrt(max(1, |f|)) |projected| (Frobenius norm), at the
  /// value f of the function.
  static qelReal roundingOfSums(const qelMyMatrix& projected, qelReal value);
  /// A direction being read, and what its reading needs of the step.
  struct Read;
  struct DirectionReader;
  /// Reads one direction along itself, again along the direction that
  /// the others leave (withActions: from differences of the gradient,
  /// against `others`, the inverse on them), at most maximumPasses times.
  bool readAlongItself(DirectionReader& reader, const qelMyMatrix& others,
                       bool withActions, Read* along, FlatReading* flat,
                       qelError*& err);
  /// Whether a pass along the direction that the pass before refined
  /// (`settled`: from an action quadratic over its step) stands without
  /// couplings of its own: the spurious curvature that the errors of the
  /// inverse on the other directions leave along it moves no figure.
  static bool leftByOthers(const qelCurvatureAlongDirection::Reading& reading,
                           bool settled, qelReal spurious);
  /// The verdict of a direction's last reading, its rise and the
  /// direction over the variables into `flat`.
  static void judgeReading(const DirectionReader& reader, const Read& along,
                           qelReal largest, FlatReading* flat,
                           qelReal* riseMeasure);
  /// K + w w' / c of a direction read, and the variances' errors that its
  /// curvature's error makes, into uncertain.
  static void addDirection(const Read& along, const qelMyMatrix* zt,
                           qelMyMatrix* K, std::vector<qelReal>* uncertain);
  /// The variables that get no figure, into `found`: undetermined, those
  /// of the directions within the floor that could not be read and those
  /// whose variance the directions that the data do not determine would
  /// carry a material part of (added); risen, those that the directions
  /// along which the log-likelihood rose carry so (addedRisen); imprecise,
  /// those whose figures the readings' errors leave uncertain.
  static void withholdFigures(const qelSvd& svd,
                              const std::vector<unsigned long>& unread,
                              const std::vector<unsigned long>& free,
                              const qelMyMatrix* zt,
                              const qelMyMatrix& inverse,
                              const std::vector<qelReal>& added,
                              const std::vector<qelReal>& addedRisen,
                              const std::vector<qelReal>& uncertain,
                              Inverse* found);
  /// Reads each singular direction listed in `read` along itself
  /// (qelCurvatureAlongDirection), at the point of `active`, with values
  /// of the Lagrangian and, where the Hessian came from finite
  /// differences, differences of its gradient that give the direction
  /// that the others leave; `rounding` gives the Hessian's rounding along
  /// each singular direction (in the order of the decomposition).
  /// `inverse`, the pseudo-inverse of the decomposed matrix without them,
  /// receives the terms of those that the data determine; `found` the
  /// readings and what they withhold (withholdFigures). False with err
  /// set on an error.
  bool readDirections(const qelSvd& svd, const std::vector<unsigned long>& read,
                      const std::vector<qelReal>& rounding,
                      const std::vector<unsigned long>& free,
                      const qelMyMatrix* zt, const qelVariables& scales,
                      const ActiveSet& active, qelMyMatrix* inverse,
                      Inverse* found, qelError*& err);
  /// The value of the Lagrangian at x (the objective plus each nonlinear
  /// constraint times its multiplier) into f, by probes that leave the
  /// objective's cache alone; false on a numerical failure or with err
  /// set on an error.
  bool lagrangianValue(trVector& x, qelReal* f, qelError*& err);
  /// Calls visit with each nonlinear constraint of a nonzero multiplier
  /// and that multiplier, until one returns false; false then, or with err
  /// set when a constraint cannot be had.
  bool forEachMultiplier(const std::function<bool(trFunction*, qelReal)>& visit,
                         qelError*& err);
  /// Adds to f each nonlinear constraint's value at x times its
  /// multiplier.
  bool constraintTerms(trVector& x, qelReal* f, qelError*& err);
  /// The gradient of the Lagrangian at x (that of the objective plus
  /// each nonlinear constraint's times its multiplier) into g; false on a
  /// numerical failure or with err set on an error.
  bool lagrangianGradient(trVector& x, trVector* g, qelError*& err);
  /// A direction that the data do not determine carries a material part
  /// of a variable's variance when, at the largest curvature that its
  /// reading leaves open, it would add this fraction of the variance that
  /// the other directions give (the standard error would move by 0.05%,
  /// within the three significant digits that the reports print by
  /// default), and when the variable's component is one that the reading
  /// tells: its own curvature along the direction, the square of that
  /// component in the equilibrated units, exceeds the curvature that the
  /// reading leaves open, so that the direction without that component
  /// would read as curved. A component below it (that of a coefficient
  /// beside a ridge whose direction the optimiser or the Hessian's
  /// rounding tilted toward it) may be rounding alone.
  static constexpr qelReal materialPart = 1e-3;
  /// A direction is read again along the one that the other directions
  /// leave, at most this many times in all, until they take from its
  /// curvature at most passAgreement of what is left.
  static constexpr int maximumPasses = 3;
  static constexpr qelReal passAgreement = 1e-2;
  /// A figure is printed when the errors of the readings leave it known
  /// to this fraction of itself.
  static constexpr qelReal figurePrecision = 1e-3;
  /// The directions left unread are known to this fraction of their
  /// curvature: a direction is read when the rounding of the Hessian is
  /// more than this fraction of its singular value (its standard error
  /// then moves by more than figurePrecision).
  static constexpr qelReal readPrecision = 2e-3;
  /// A singular value beyond this many times the rounding of the Hessian
  /// is measured to 2% of itself: the standard errors along its direction
  /// to 1%.
  static constexpr qelReal determinedTo = 50.0;
  /// The robust matrix V B V over the n variables (V the inverse, with
  /// zeros at the held variables): along the directions read that the
  /// data determine, B's products with them come from the items' scores
  /// along them (getRobustBhhhAlong), which keep the digits that the
  /// summed matrix loses there. Its figures that the readings' errors
  /// leave uncertain are withheld (robustImprecise). False with a
  /// message when the scores could not be had.
  bool robustMatrix(const qelMyMatrix& V, const trHessian& bhhh,
                    const ActiveSet& active, const Inverse& found,
                    const std::vector<unsigned long>& free,
                    qelMyMatrix* robust, qelError*& err);
  /// The free variable (its position in free) of the most negative
  /// variance of the inverse over them, in its standard error with the
  /// others held, beyond rounding; the number of free variables when none
  /// is.
  unsigned long mostNegativeVariance(
      const qelMyMatrix& inverse, const std::vector<unsigned long>& free) const;
  /// Keeps, as the first variable along which the point is not a maximum
  /// is taken out, the combinations along which the matrix of `found`
  /// curves upward, whether only the matrix (`saddle`) and no variance
  /// showed it, and the rise of the log-likelihood along its most upward
  /// direction (upwardFinding), read from its values at the point of
  /// `active`. False with err set on an error of an evaluation.
  bool keepUpwardFinding(const Inverse& found, bool saddle,
                         const ActiveSet& active, qelError*& err);
  /// A matrix with a correlation outside [-1, 1] beyond rounding is no
  /// variance along that pair: among the free variables that keep their
  /// figures, those of such pairs of varCovar lose them in both matrices
  /// (correlationWithheld), and those of such pairs of the robust matrix
  /// lose their robust figures (robustCorrelationWithheld), each with a
  /// message, never clamped to 1.
  void withholdBeyondOne(const std::vector<unsigned long>& free,
                         qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar);
  qelBoolean invertProjectedHessian(qelMyMatrix* varCovar,
                                    qelMyMatrix* robustVarCovar,
                                    const trHessian& bhhh,
                                    const ActiveSet& active,
                                    qelSingularVectors* eigenVectors,
                                    qelReal* smallestSingularValue,
                                    qelError*& err);
};

#endif
