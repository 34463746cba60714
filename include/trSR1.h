#ifndef trSR1_h
#define trSR1_h

#include <memory>
#include <ostream>
#include <vector>

#include "qelHybridMatrix.h"
#include "trSecantUpdate.h"

/**
 * Symmetric rank-one secant matrix: H + r r'/(r's) with r = y - Hs. The
 * update is skipped when r's is small relative to |r| |s|, where the
 * formula would be unstable.
 * The optimisers own it; it owns the reduced matrix of its last reduction
 * to the free variables.
 */
class trSR1 : public trSecantUpdate {
 public:
  /// The n x n identity.
  trSR1(unsigned long n, qelError*& err);
  /// The diagonal matrix with the given diagonal.
  trSR1(const trVector& diagonal, qelError*& err);
  /// A copy of initial, its type included.
  trSR1(const qelHybridMatrix& initial, qelError*& err);
  /// An empty matrix, which always leaves "Data size null at construction".
  explicit trSR1(qelError*& err);
  virtual ~trSR1();

  virtual void update(const trVector& step, const trVector& newGradient,
                      const trVector& oldGradient, std::ostream& logStream,
                      qelError*& err);
  virtual trMatrixVector* getReducedHessian(
      std::vector<trBounds::qelActivityStatus> activity, qelError*& err);
  virtual qelString getUpdateName() const;

 private:
  std::unique_ptr<trSR1> reducedHessian;
};

#endif
