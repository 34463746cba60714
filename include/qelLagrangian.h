#ifndef qelLagrangian_h
#define qelLagrangian_h

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

class qelNonLinearProblem;
class trFunction;
class trHessian;

/**
 * The Lagrangian of the problem at its solution, as the variance step reads
 * it: the objective (minus the log-likelihood) plus each nonlinear
 * constraint times its multiplier, the multipliers being those that the
 * problem holds when the Lagrangian is made. Its values and gradients are
 * probes, which leave the objective's evaluation at the solution and its
 * matrices alone; its derivative matrices at a point are those that the
 * variance step inverts.
 *
 * The problem and the objective are borrowed.
 */
class qelLagrangian {
 public:
  qelLagrangian(qelNonLinearProblem& problem, trFunction* objective,
                const trVector& variableScales);

  /// The derivative matrices at a point (derivativesAt): the objective's
  /// value and gradient there, the diagonal of its BHHH matrix (empty
  /// when it is not at hand), the Hessian of the Lagrangian as a dense
  /// n x n matrix (null when it could not be formed), and what the finite
  /// differences of that Hessian left in its entries: the asymmetry of the
  /// objective's differences and of the constraints', each times its
  /// multiplier (null when no part of it was taken by differences).
  /// With gevVarCovarFromBHHH, where the curvature gate asks for the
  /// log-likelihood's own curvature, `figures` is the BHHH matrix with the
  /// constraints' Hessians times their multipliers, the matrix whose
  /// inverse gives the figures, while `hessian` stays the Lagrangian's own
  /// curvature, from which every verdict is read (null otherwise); where
  /// the gate does not, no Hessian of the objective is computed,
  /// `hessian` is the BHHH matrix with the constraints' Hessians, which
  /// gives figures and verdicts alike, and `curvatureFromBhhh` is set.
  struct Derivatives {
    trVector gradient;
    qelReal value = 0.0;
    trVector bhhhDiagonal;
    std::unique_ptr<qelMyMatrix> hessian;
    std::unique_ptr<qelMyMatrix> asymmetry;
    std::unique_ptr<qelMyMatrix> figures;
    bool curvatureFromBhhh = false;
  };
  /// Under gevVarCovarFromBHHH, whether the verdicts at x need the
  /// log-likelihood's own curvature, asked once the value, the gradient
  /// (in `at`) and the BHHH matrix (`bhhh`, the sum of w g g') at x are
  /// known: true takes the Hessian of the objective beside the BHHH
  /// matrix. False with err set on an error. Without a gate, the Hessian
  /// is always taken.
  using CurvatureGate = std::function<bool(
      trVector* x, const Derivatives& at, const trHessian& bhhh,
      qelError*& err)>;
  void setCurvatureGate(CurvatureGate gate) { curvatureGate = std::move(gate); }
  /// The derivative matrices at x, "hess.lis" written again: `hessian`
  /// receives the objective's Hessian with the nonlinear constraints'
  /// times their multipliers, `bhhh` the BHHH matrix (the robust one when
  /// `robust`). False after a message when one could not be had, or with
  /// err set on an error.
  /// With `keptHessian`, the Hessian is not taken again: `hessian` keeps
  /// what it holds (that of a point nearby, constraints' terms included),
  /// and at->hessian and at->asymmetry stay empty; the value, the gradient
  /// and the BHHH matrix are those of x.
  bool derivativesAt(trVector* x, bool robust, trHessian& hessian,
                     trHessian& bhhh, Derivatives* at, qelError*& err,
                     bool keptHessian = false);

  /// The value of the Lagrangian at x into f; false on a numerical
  /// failure or with err set on an error.
  bool value(trVector& x, qelReal* f, qelError*& err);
  /// Adds to f each nonlinear constraint's value at x times its
  /// multiplier.
  bool constraintTerms(trVector& x, qelReal* f, qelError*& err);
  /// Adds to g each nonlinear constraint's gradient at x times its
  /// multiplier.
  bool constraintGradients(trVector& x, trVector* g, qelError*& err);
  /// The gradient of the Lagrangian at x into g; false on a numerical
  /// failure or with err set on an error.
  bool gradient(trVector& x, trVector* g, qelError*& err);
  /// The objective's slopes along the directions at x, summed from the
  /// items' scores along them (trFunction::getSlopesAlong), which keep
  /// their digits where the summed gradient's product loses them; false
  /// where the objective has no items, on a numerical failure, or with err
  /// set on an error.
  bool objectiveSlopesAlong(trVector& x,
                            const std::vector<trVector>& directions,
                            std::vector<qelReal>* slopes, qelError*& err);
  /// Both, from one pass of the objective: the value into f, the
  /// gradient into g.
  bool valueAndGradient(trVector& x, qelReal* f, trVector* g, qelError*& err);

 private:
  /// Calls visit with each nonlinear constraint of a nonzero multiplier
  /// and that multiplier, until one returns false; false then, or with err
  /// set when a constraint cannot be had.
  bool forEachMultiplier(const std::function<bool(trFunction*, qelReal)>& visit,
                         qelError*& err);
  /// The objective's value and gradient at x, by a probe.
  bool objectiveProbe(trVector& x, qelReal* f, trVector* g, qelError*& err);
  bool computeDerivativeMatrices(trVector* x, bool robust, trHessian& hessian,
                                 trHessian& bhhh, Derivatives* at,
                                 std::ostream* hessFile, bool keptHessian,
                                 qelError*& err);
  bool addConstraintHessians(trVector* x, trHessian& hessian, Derivatives* at,
                             qelError*& err);
  /// f's Hessian at x: its computeHessian, or, when that takes finite
  /// differences, the same differences in the variables' scales, whose
  /// asymmetry, times `weight`, joins at's asymmetry.
  trHessian* hessianOf(trFunction* f, trVector* x, trHessian& hessian,
                       qelReal weight, Derivatives* at, qelBoolean* success,
                       qelError*& err);

  qelNonLinearProblem& problem;
  trFunction* objective;
  /// The scales of the finite differences (qelMaxLikeProblem's
  /// setVariableScales); empty for every scale 1.
  trVector variableScales;
  trVector lagrangeNonLinEq;
  trVector lagrangeNonLinIneq;
  CurvatureGate curvatureGate;
};

#endif
