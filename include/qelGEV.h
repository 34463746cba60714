#ifndef qelGEV_h
#define qelGEV_h

#include <ostream>
#include <vector>

#include "qelValueBlock.h"
#include "qelTypes.h"

class qelError;

/**
 * A GEV generating function G(x; param, mu) given the availability of the
 * alternatives: the one interface through which the GEV probability models
 * and the nodes of the network GEV model reach a generating function.
 *
 * Two kinds of implementations answer it:
 *  - storing ones (nested and cross-nested logit, through qelStoringGEV):
 *    compute() does all the work for one point and the getters return the
 *    kept values, whatever point they are given;
 *  - evaluating ones (network GEV nodes): compute() does nothing and every
 *    operation evaluates at the point it is given.
 * Callers therefore call compute() once per observation and draw, before
 * any other operation, and pass the same arguments to every later call.
 *
 * Arguments: indices first (alternatives i, j; model parameter k), then
 * x (one y value per alternative, internal order), param (model-parameter
 * values by id), mu (the scale), available (nonzero = available) and err.
 *
 * The "_finDiff" operations are forward finite differences of the object's
 * own operations; they mean something only for evaluating functions.
 */
class qelGEV {
 public:
  virtual qelReal evaluate(const std::vector<qelReal>* x,
                           const std::vector<qelReal>* param,
                           const qelReal* mu,
                           const qelValueBlock<qelBoolean>& available,
                           qelError*& err) = 0;
  virtual qelReal getDerivative_xi(unsigned long i,
                                   const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal* mu,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*& err) = 0;
  /// Forward difference of evaluate() in x_i.
  virtual qelReal getDerivative_xi_finDiff(
      unsigned long i, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  virtual qelReal getDerivative_mu(const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal* mu,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*& err) = 0;
  /// Forward difference of evaluate() in mu.
  virtual qelReal getDerivative_mu_finDiff(
      const std::vector<qelReal>* x, const std::vector<qelReal>* param,
      const qelReal* mu, const qelValueBlock<qelBoolean>& available,
      qelError*& err);
  virtual qelReal getDerivative_param(unsigned long k,
                                      const std::vector<qelReal>* x,
                                      const std::vector<qelReal>* param,
                                      const qelReal* mu,
                                      const qelValueBlock<qelBoolean>& available,
                                      qelError*& err) = 0;
  /// Forward difference of evaluate() in param_k.
  virtual qelReal getDerivative_param_finDiff(
      unsigned long k, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  virtual qelReal getSecondDerivative_xi_xj(
      unsigned long i, unsigned long j, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err) = 0;
  /// Forward difference of getDerivative_xi(i) in x_j.
  virtual qelReal getSecondDerivative_xi_xj_finDiff(
      unsigned long i, unsigned long j, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  virtual qelReal getSecondDerivative_xi_mu(
      unsigned long i, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err) = 0;
  /// Second derivative with respect to x_i and param_k.
  virtual qelReal getSecondDerivative_param(
      unsigned long i, unsigned long k, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err) = 0;
  /// Forward difference of getDerivative_param(k) in x_i.
  virtual qelReal getSecondDerivative_param_finDiff(
      unsigned long i, unsigned long k, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  virtual qelString getModelName() = 0;
  virtual unsigned long getNbrParameters() = 0;
  /// Prepares one point (observation and draw); second derivatives too when
  /// `secondDerivatives` is nonzero.
  virtual void compute(const std::vector<qelReal>* x,
                       const std::vector<qelReal>* param, const qelReal* mu,
                       const qelValueBlock<qelBoolean>& available,
                       qelBoolean secondDerivatives, qelError*& err) = 0;
  /// Writes the C++ text of the function for the generated estimator.
  virtual void generateCppCode(std::ostream& out, qelBoolean secondDerivatives,
                               qelError*& err) = 0;
  /// Declarations of the work arrays of that text, written once per thread
  /// of the generated estimator. This default writes nothing.
  virtual void generateCppCodeWorkArrays(std::ostream& out,
                                         qelBoolean secondDerivatives,
                                         qelError*& err);
  virtual ~qelGEV() {}

  /// Forward difference of getDerivative_xi(i) in mu (not virtual).
  qelReal getSecondDerivative_xi_mu_finDiff(
      unsigned long i, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);

  /// The forward step for the value v: sqrt(eps) * max(|v|, 1), with the
  /// sign of v (+ for 0 and NaN), so that the step points away from zero.
  static qelReal finDiffStep(qelReal v);

 protected:
  /// Stores and reports "Alt. i is not available"; the result is 0.0.
  static qelReal notAvailable(unsigned long i, qelError*& err);
};

#endif
