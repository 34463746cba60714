#ifndef trSchnabelEskow_h
#define trSchnabelEskow_h

#include <ostream>

#include "qelHybridMatrix.h"
#include "trPrecond.h"

/**
 * Preconditioner M = A + E from the modified Cholesky factorisation
 * P (A + E) P' = L L' of a copy of the model matrix A: E is the diagonal
 * shift that makes an indefinite A positive definite, zero otherwise.
 */
class trSchnabelEskow : public trPrecond {
 public:
  /// Keeps a copy of m; the copy is factorised by factorize.
  explicit trSchnabelEskow(const qelHybridMatrix& m);
  virtual ~trSchnabelEskow();
  /// (A + E)^-1 v by one forward and one backward substitution.
  virtual trVector solve(const trVector* v, qelError*& err) const;
  /// A copy of the held matrix: the factor once factorised.
  virtual qelHybridMatrix getPrecond();
  /// Factorises a symmetric or diagonal copy; a factor is left as it is.
  void factorize(qelError*& err);

 private:
  friend std::ostream& operator<<(std::ostream& os, const trSchnabelEskow& p);
  qelHybridMatrix matrix;
};

std::ostream& operator<<(std::ostream& os, const trSchnabelEskow& p);

#endif
