#ifndef trBFGS_h
#define trBFGS_h

#include <memory>
#include <ostream>
#include <vector>

#include "qelHybridMatrix.h"
#include "trSecantUpdate.h"

/**
 * BFGS secant matrix: B + y y'/(y's) - (Bs)(Bs)'/(s'Bs), kept positive
 * definite by skipping every update whose curvature y's or s'Bs is not
 * positive.
 * The optimisers own it; it owns the reduced matrix of its last reduction
 * to the free variables.
 */
class trBFGS : public trSecantUpdate {
 public:
  /// The n x n identity.
  trBFGS(unsigned long n, qelError*& err);
  /// The diagonal matrix with the given diagonal.
  trBFGS(const trVector& diagonal, qelError*& err);
  /// A copy of initial, its type included.
  trBFGS(const qelHybridMatrix& initial, qelError*& err);
  virtual ~trBFGS();

  virtual void update(const trVector& step, const trVector& newGradient,
                      const trVector& oldGradient, std::ostream& logStream,
                      qelError*& err);
  virtual trMatrixVector* getReducedHessian(
      std::vector<trBounds::qelActivityStatus> activity, qelError*& err);
  virtual qelString getUpdateName() const;

 private:
  std::unique_ptr<trBFGS> submatrix;
};

#endif
