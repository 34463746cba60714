#ifndef trHessian_h
#define trHessian_h

#include <memory>
#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelHybridMatrix.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trBounds.h"
#include "trMatrixVector.h"
#include "trVector.h"

class trPrecond;

/**
 * Dense symmetric n x n Hessian of the optimisers, held as a packed
 * symmetric matrix: element (i, j) and element (j, i) are one stored value.
 * The objective, the finite-difference Hessian, the gradient gatherer and
 * the variance-covariance computation fill it; the optimisers use it as the
 * second-order term of their model through trMatrixVector.
 *
 * The Hessian owns the reduced Hessian of its last reduction to the free
 * variables; a copy never carries it over.
 */
class trHessian : public trMatrixVector {
 public:
  /// An n x n symmetric matrix of zeros.
  explicit trHessian(unsigned long n);
  /// Copies the elements; no reduced Hessian, no singularity state.
  trHessian(const trHessian& other);
  trHessian& operator=(const trHessian&) = delete;
  virtual ~trHessian();

  /// H v; empty on failure.
  virtual trVector operator()(const trVector& v, qelError*& err);
  /// Always qelTRUE.
  virtual qelBoolean providesPreconditionner() const;
  /// getReducedHessian behind the operator interface.
  virtual trMatrixVector* getReduced(
      std::vector<trBounds::qelActivityStatus> activity, qelError*& err);
  /// Adds the singularity penalty of the stored matrix along its null space.
  virtual qelBoolean correctForSingularity(qelError*& err);
  /// Adapts the penalty to a step over all n variables.
  virtual void updatePenalty(const trVector& step, qelError*& err);
  /// A new, factorised modified-Cholesky preconditioner over a copy of the
  /// matrix; the caller owns it.
  virtual trPrecond* createPreconditionner(qelError*& err) const;
  virtual std::ostream& print(std::ostream& os);

  /// Element (i, j); 0 on failure.
  qelReal getElement(unsigned long i, unsigned long j, qelError*& err) const;
  unsigned long getDimension() const;
  /// The packed symmetric matrix that holds the elements, for a secant
  /// matrix that starts from it.
  const qelHybridMatrix& getHybridMatrix() const;
  void setToZero();
  /// Sets (i, j), which is (j, i) as well.
  void setElement(unsigned long i, unsigned long j, qelReal value,
                  qelError*& err);
  /// Adds value to (i, j), which is (j, i) as well.
  void addElement(unsigned long i, unsigned long j, qelReal value,
                  qelError*& err);

  /// The Hessian of the variables marked qelFREE, in increasing index
  /// order: the Hessian itself when every variable is free, else a matrix
  /// that this Hessian keeps until its next such reduction. Null on error.
  trHessian* getReducedHessian(std::vector<trBounds::qelActivityStatus> activity,
                               qelError*& err);

  /// this = this + alpha * other, for Hessians of one dimension.
  void add(qelReal alpha, const trHessian& other, qelError*& err);
  /// The full n x n matrix, both triangles filled.
  qelMyMatrix getMatrixForLinAlgPackage(qelError*& err) const;

 private:
  /// Sets err when (i, j) lies outside the matrix; the indices are checked
  /// before they are narrowed to the stored matrix's index type.
  bool checkIndices(unsigned long i, unsigned long j, qelError*& err) const;

  friend std::ostream& operator<<(std::ostream& os, const trHessian& h);

  qelHybridMatrix matrix;
  std::unique_ptr<trHessian> reducedHessian;
};

std::ostream& operator<<(std::ostream& os, const trHessian& h);

#endif
