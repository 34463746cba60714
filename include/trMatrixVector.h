#ifndef trMatrixVector_h
#define trMatrixVector_h

#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trBounds.h"
#include "trVector.h"

class trPrecond;

/**
 * Abstract symmetric operator: the second-order term of the optimisers'
 * quadratic model, dense Hessian or secant matrix alike. The subproblem
 * solvers apply it to vectors, restrict it to the free variables of a box,
 * precondition it and, for singular problems, penalise its null space.
 */
class trMatrixVector {
 public:
  virtual ~trMatrixVector() {}
  /// The product with v, by value; empty on failure.
  virtual trVector operator()(const trVector& v, qelError*& err) = 0;
  virtual qelBoolean providesPreconditionner() const = 0;
  /// The operator on the variables marked qelFREE, in increasing index
  /// order. The result stays owned by this operator: it is valid until its
  /// next reduction or its destruction. Null on failure.
  virtual trMatrixVector* getReduced(
      std::vector<trBounds::qelActivityStatus> activity, qelError*& err) = 0;
  /// Adds the singularity penalty along the numerical null space; qelTRUE
  /// when the operator changed.
  virtual qelBoolean correctForSingularity(qelError*& err) = 0;
  /// Adapts the singularity penalty to a step over all variables.
  virtual void updatePenalty(const trVector& step, qelError*& err) = 0;
  /// A new preconditioner, owned by the caller; null on failure.
  virtual trPrecond* createPreconditionner(qelError*& err) const = 0;
  virtual std::ostream& print(std::ostream& os) = 0;

  /// The value g's + 1/2 s'Hs of the quadratic model of this operator H at
  /// the step s; 0 when the product fails or the sizes differ.
  qelReal quadraticModel(const trVector& g, const trVector& s,
                         qelError*& err);
};

#endif
