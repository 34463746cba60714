#ifndef trFunction_h
#define trFunction_h

#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

class qelScoresFactor;
class trHessian;

/**
 * The objective of the trust-region library: a real function of n real
 * variables with its value, gradient and Hessian. Every optimiser, the
 * estimation problem and the run driver reach the minimised function and
 * the nonlinear constraints through this interface.
 *
 * Evaluations take the point, a success flag and the error argument. A
 * numerical failure is not an error: it sets *success to qelFALSE, leaves
 * err untouched, and the optimiser rejects the point. The class itself
 * defines the forward-difference gradient and Hessian and the combined
 * value-and-gradient call on top of the other operations.
 */
class trFunction {
 public:
  virtual ~trFunction();

  virtual qelReal getFunction(trVector* x, qelBoolean* success,
                              qelError*& err) = 0;
  /// Writes the gradient at x into *grad and returns grad; null on error.
  /// A function that sums a BHHH matrix or a Hessian with its gradient may
  /// leave them out here and sum them at x when getCheapHessian,
  /// computeHessian or getRobustBhhh asks for them: a caller that reads
  /// those matrices at x asks for getFunctionAndGradient.
  virtual trVector* getGradient(trVector* x, trVector* grad,
                                qelBoolean* success, qelError*& err) = 0;
  /// Forward differences of getFunction, one evaluation at x and one per
  /// coordinate; returns grad, or null on every failure.
  virtual trVector* getFinDiffGradient(trVector* x, trVector* grad,
                                       qelBoolean* success, qelError*& err);
  /// The value and the gradient at x, with the matrices of the evaluation
  /// (the cheap Hessian, an analytic Hessian) that the caller reads next.
  /// By default getGradient, then getFunction, whose value and flag are
  /// returned; a gradient that fails gives qelMaxReal and its flag.
  virtual qelReal getFunctionAndGradient(trVector* x, trVector* grad,
                                         qelBoolean* success, qelError*& err);
  virtual trVector getHessianTimesVector(trVector* x, const trVector* v,
                                         qelBoolean* success,
                                         qelError*& err) = 0;
  virtual trHessian* computeHessian(trVector* x, trHessian& hessian,
                                    qelBoolean* success, qelError*& err) = 0;
  virtual trHessian* getCheapHessian(trVector* x, trHessian& hessian,
                                     qelBoolean* success, qelError*& err) = 0;
  virtual qelBoolean isCheapHessianAvailable() = 0;
  /// Forward differences of the gradient, symmetrised: getGradient at x;
  /// at the shifted points, where the function keeps the cheap Hessian of
  /// its gradients (isCheapHessianKept), the gradients of getProbe, so that
  /// it sums nothing there that the differences would drop and keeps its
  /// last evaluation. The stop file ends it before any column: the result is
  /// then null, *success is qelFALSE and err stays empty, so a caller tells
  /// an interruption from a numerical failure by the stop file's existence.
  virtual trHessian* computeFinDiffHessian(trVector* x, trHessian& hessian,
                                           qelBoolean* success,
                                           qelError*& err);
  virtual qelBoolean isGradientAvailable(qelError*& err) const = 0;
  virtual qelBoolean isHessianTimesVectorAvailable(qelError*& err) const = 0;
  virtual qelBoolean isHessianAvailable(qelError*& err) const = 0;
  virtual unsigned long getDimension(qelError*& err) const = 0;
  /// Writes the function as C++ source for the generated estimator.
  virtual void generateCppCode(std::ostream& str, qelError*& err) = 0;

  // Requests beyond the operations above, each with a default: a value
  // that a gradient will follow, the variance step's probes and robust
  // products, and what the function says of its Hessians.
  /// The value at a point where the caller will probably ask for the
  /// gradient next: an optimiser's candidate iterate, whose gradient it
  /// asks for when it accepts the point. An objective whose derivatives
  /// cost little more than its value may compute them in the same pass and
  /// answer that request from it. The value and the flag are those of
  /// getFunction, which this default calls.
  virtual qelReal getFunctionBeforeGradient(trVector* x, qelBoolean* success,
                                            qelError*& err);
  /// The value at x and, when `gradient` is not null, the gradient there
  /// (of the size of x), for a caller that probes the function around a
  /// point, as the variance-covariance step reads a direction and the
  /// finite differences of the gradient step each coordinate: nothing
  /// else is computed (no matrix of a value-and-gradient evaluation), and
  /// what the function keeps of its last evaluations (a cache, the
  /// matrices that getCheapHessian or computeHessian hand out) is left as
  /// it was. By default getFunction, after getGradient when asked.
  virtual qelReal getProbe(trVector* x, trVector* gradient,
                           qelBoolean* success, qelError*& err);
  /// The middle of the sandwich of the robust variance-covariance at x:
  /// the sum over the items of the outer products of their derivatives as
  /// they enter the function, (w g)(w g)' for an item of weight w, where
  /// the cheap Hessian sums w g g'. This default returns the cheap Hessian,
  /// which is that sum for a function of unweighted items.
  virtual trHessian* getRobustBhhh(trVector* x, trHessian& hessian,
                                   qelBoolean* success, qelError*& err);
  /// The products of the robust BHHH matrix (getRobustBhhh) with the
  /// directions d_1, ..., d_m (each of the size of x) at x, taken from each
  /// item's scores along them, s_ik = c_i' d_k, c_i the derivatives of
  /// item i's term as they enter the function (w g for an item of weight
  /// w): products[k] = sum_i c_i s_ik (of the size of x) and
  /// alongBoth[k][l] = sum_i s_ik s_il. Along a direction in which the
  /// summed matrix cancels to its rounding (two attributes that differ by
  /// 1e-7 of their spread), these keep the digits that its entries lose.
  /// A pass with the gradient alone, which leaves what the function keeps
  /// of its last evaluations as getProbe does. This default forms them
  /// from getRobustBhhh, with that matrix's rounding. False on a numerical
  /// failure (*success qelFALSE) or with err set on an error.
  virtual bool getRobustBhhhAlong(trVector* x,
                                  const std::vector<trVector>& directions,
                                  std::vector<trVector>* products,
                                  std::vector<std::vector<qelReal> >* alongBoth,
                                  qelBoolean* success, qelError*& err);
  /// The function sums items (observations, individuals) whose scores
  /// getScoresFactor can give. False by default: a function without items.
  virtual bool isScoresFactorAvailable() const;
  /// The QR factor of the matrix of the items' scores at x (items by the
  /// variables, an item of weight w giving sqrt(w) g, g the gradient of
  /// its term), never formed: one pass with the gradient alone that
  /// leaves what the function keeps of its last evaluations, as getProbe
  /// does. Its singular values are those of the scores, which keep their
  /// digits where the BHHH matrix squares them. False on a numerical
  /// failure (*success qelFALSE), with err set on an error, or where the
  /// function has no items (isScoresFactorAvailable).
  virtual bool getScoresFactor(trVector* x, qelScoresFactor* factor,
                               qelBoolean* success, qelError*& err);
  /// At least as many as the items whose scores the BHHH matrix sums (the
  /// rows of the sample), which bounds that sum's rounding; 0 where it is
  /// not known, as by default.
  virtual unsigned long scoresRowsAtMost() const;
  /// The items whose scores the BHHH matrix sums (observations, people in
  /// a panel, aggregate observations), those of weight 0 included: at
  /// least as many as the rows of the scores' factor. 0 where it is not
  /// known, as by default.
  virtual unsigned long scoresItems() const;
  /// Asks the next getScoresFactor pass to take the items' scores along
  /// `directions` too, as getRobustBhhhAlong and getSlopesAlong take them,
  /// and to keep them for those requests at its point: a direction that a
  /// reading then takes at that point needs no pass of its own. The next
  /// getScoresFactor call takes the request, whether it passes or not.
  /// Nothing by default (such requests take their own pass).
  virtual void foreseeScoresAlong(const std::vector<trVector>& directions);
  /// Asks the next value-and-gradient pass (getFunctionAndGradient at a
  /// point whose derivatives the function does not keep) to fill `factor`
  /// too, as getScoresFactor fills it: where a reading already knows that
  /// it will need the factor at the point of a pass that must be made
  /// anyway, the factor costs that pass no more than its rows. Null
  /// withdraws the request; the next such pass takes it, whether it passes
  /// or not. A factor that no pass filled has no rows: nothing by default
  /// (the reading then takes a pass of its own).
  virtual void foreseeScoresFactor(qelScoresFactor* factor);
  /// The function's slope along each direction d_k at x (of the size of
  /// x), summed item by item from the items' scores along it, sum_i
  /// c_i'd_k: where the summed gradient's terms cancel along d_k (two
  /// attributes 1e-8 of their spread apart, near the maximum along them),
  /// its product with d_k keeps none of the digits that the items' own
  /// scores have. A pass with the gradient alone that leaves what the
  /// function keeps of its last evaluations, as getProbe does. False on a
  /// numerical failure (*success qelFALSE), with err set on an error, or
  /// where the function has no items (isScoresFactorAvailable), as by
  /// default.
  virtual bool getSlopesAlong(trVector* x,
                              const std::vector<trVector>& directions,
                              std::vector<qelReal>* slopes,
                              qelBoolean* success, qelError*& err);
  /// Bounds on the sizes of the terms that computeHessian's analytic
  /// Hessian sums: each item of weight w adds to entry (i, j) terms whose
  /// sizes total at most w sizes[i] sizes[j] (n values), and
  /// `weightsRoot` is the root of the sum of the items' squared weights,
  /// so that the rounding of entry (i, j) is about eps weightsRoot
  /// sizes[i] sizes[j] where the terms cancel (a column whose mean is far
  /// from 0 beside its spread), whatever the entry's own size. False where
  /// none is known (a Hessian by differences, whose asymmetry tells its
  /// rounding), as by default.
  virtual bool getHessianTermSizes(std::vector<qelReal>* sizes,
                                   qelReal* weightsRoot) const;
  /// computeHessian gives forward differences of the gradient (whose
  /// entries carry the gradient's rounding divided by the step). False by
  /// default: an analytic Hessian.
  virtual qelBoolean isHessianFromFiniteDifferences() const;
  /// getCheapHessian at the point of the last value-and-gradient
  /// evaluation takes no pass of its own: that evaluation kept it. False
  /// by default.
  virtual qelBoolean isCheapHessianKept() const;
};

#endif
