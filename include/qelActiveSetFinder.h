#ifndef qelActiveSetFinder_h
#define qelActiveSetFinder_h

#include <algorithm>
#include <optional>
#include <vector>

#include "qelActiveSet.h"
#include "qelActiveSetAtSolution.h"
#include "qelError.h"
#include "qelLatentClassRules.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelFreeNewtonStep;
class qelNonLinearProblem;
class trBounds;
class trFunction;

/**
 * The active set at the solution of the variance step, one round at a
 * time: x checked against its bounds and inequalities, the variables held
 * at an active bound and the gradients of the active constraints
 * (qelActiveSetAtSolution, with the free Newton step where a bound lies
 * within reach), the measure of the point, and the variables that are not
 * identified (qelVanishingCurvature, qelUnattainedMaximum,
 * qelProbeAlongVariable) or that merged latent classes take out
 * (qelLatentClassRules). Its steps share what they read of the point: its
 * box and the variables' units, the candidates that the constraints give
 * the selection, and what the selection's decision leaves in the active
 * set. The variance step makes one per round.
 */
class qelActiveSetFinder {
 public:
  /// What the finder reads besides the point, all borrowed: the problem
  /// (its constraints), its box, the objective (its probes, and whether
  /// its Hessian comes from finite differences), the scales of the finite
  /// differences, the free Newton step that it gives the selection, the
  /// latent classes' rules, whether the held point's search released the
  /// held variables (nothing is then held but what cannot move), and the
  /// order of the bordered matrix of the first-order conditions.
  struct Model {
    qelNonLinearProblem* problem = nullptr;
    trBounds* bounds = nullptr;
    trFunction* objective = nullptr;
    const trVector* variableScales = nullptr;
    qelFreeNewtonStep* freeStep = nullptr;
    const qelLatentClassRules* latentClassRules = nullptr;
    bool released = false;
    unsigned long varCovarSize = 0;
  };
  /// The measure of the point that the decision leaves: the number of
  /// active constraints (equalities, held variables, active inequalities),
  /// the size of the gradient that they leave, per standard error with the
  /// others held, the variable along which it is largest (n when it is 0)
  /// and that variable's standard error.
  struct Measure {
    unsigned long activeCount = 0;
    qelReal optimality = -1.0;
    unsigned long steepestVariable = 0;
    qelReal steepestUnit = 1.0;
  };

  /// At the point *xp, of gradient `gradient`, value `value` and BHHH
  /// diagonal `bhhhDiagonal` (empty when not at hand), where the Hessian
  /// of the Lagrangian is `hessian` (null when it could not be formed) and
  /// its finite differences left `asymmetry` (or null).
  qelActiveSetFinder(const Model& model, trVector* xp, const trVector& gradient,
                     qelReal value, const trVector& bhhhDiagonal,
                     const qelMyMatrix* hessian, const qelMyMatrix* asymmetry,
                     qelError*& err);

  /// Checks x against the bounds and the inequalities (varCovar: the
  /// matrix that the step fills, whose order is checked); the held
  /// variables and the gradients of the active constraints
  /// (qelActiveSetAtSolution, which also measures the projected gradient);
  /// the variables that are not identified, into active, the latent
  /// classes that x merges into merged, and the measure of the point.
  /// False with a message, or with err set on an error.
  bool find(const qelMyMatrix& varCovar, qelActiveSet* active,
            qelLatentClassRules::Merged* merged, Measure* measure);

 private:
  /// The sizes of varCovar and of the matrices the step needs, and the
  /// box of the variables.
  bool readBox(const qelMyMatrix& varCovar);
  /// The variables without curvature, those that are not identified or
  /// along which the log-likelihood rose (probed where their curvature or
  /// scores are rounding), and each variable's unit; the selection
  /// measures in those units.
  bool measureUnits();
  /// x within its box; whether a bound lies within reach of it.
  bool checkBox();
  /// The gradients of the nonlinear equalities at x.
  bool readNonLinearEqualities();
  /// The free Newton step enters the choice where a bound lies within
  /// reach.
  bool stepWithinReach();
  /// The bounds, the equalities and the inequalities, candidates of the
  /// selection.
  void addBounds();
  bool addLinearConstraints();
  bool addNonLinearConstraints();
  /// The selection's decision, with the bounds within a tenth of the free
  /// standard errors and the empty latent classes.
  bool decide();
  /// What the decision leaves in `active`: the held variables and their
  /// bounds, those not identified, those along which the log-likelihood
  /// keeps rising, and the gradients of the active inequalities.
  void leaveHeld();
  bool leaveRising();
  void leaveActiveInequalities();
  /// The latent classes that x merges, and the measure of the point.
  bool finish(qelLatentClassRules::Merged* merged, Measure* measure);
  /// The gradient of constraint c at x, n entries at least, cut to n.
  bool constraintGradient(trFunction* c, trVector* g);
  /// The Newton step of the model without bounds, under the equalities,
  /// and each variable's standard error there, given to the selection.
  bool giveFreeNewtonStep();
  /// No bound within reach, and a maximum so far: the bounds within a
  /// tenth of their coefficients' free standard errors.
  bool addBoundsInFreeErrors();
  /// Each bound that the rule holds alone is held beside another: where
  /// bounds are held, the bounds of the others that may be held are
  /// judged again in the model with the held ones held, by its Newton
  /// step and standard errors, until the held set stays as it is.
  bool holdBesideTheHeld();
  /// The variables not held whose bound the model with `held` held may
  /// hold: those with a bound candidate, and those with a bound within a
  /// tenth of their free standard error, in increasing order.
  std::vector<unsigned long> besideTheHeld(
      const std::vector<unsigned long>& held) const;
  /// The model without bounds, its equalities and the point: that which
  /// the free Newton steps invert.
  bool modelWithoutBounds(qelActiveSet* unbounded);
  /// The free variables that may be ones along which the log-likelihood
  /// keeps rising.
  std::vector<unsigned long> risingCandidates() const;
  bool isHeld(unsigned long i) const {
    return std::binary_search(active->held.begin(), active->held.end(), i);
  }

  const Model model;
  trVector* xp;
  const trVector& x;
  const trVector& gradient;
  const qelReal value;
  const trVector& bhhhDiagonal;
  const qelMyMatrix* hessian;
  const qelMyMatrix* asymmetry;
  qelActiveSet* active = nullptr;
  qelError*& err;
  const unsigned long n;
  trVector lower;
  trVector upper;
  /// The variables without curvature, those that are not identified and
  /// those along which the log-likelihood rose to the point, in
  /// increasing order.
  std::vector<unsigned long> flat;
  std::vector<unsigned long> constant;
  std::vector<unsigned long> risen;
  qelVariables units;
  /// Made once the units are known.
  std::optional<qelActiveSetAtSolution> selection;
  bool withinReach = false;
  std::vector<trVector> nonLinearEqualities;
  /// The gradients of the linear inequalities c'x <= d, then of the
  /// nonlinear ones h(x) <= 0, in the selection's order.
  std::vector<trVector> inequalities;
};

#endif
