#ifndef trPrecond_h
#define trPrecond_h

#include "qelError.h"
#include "qelHybridMatrix.h"
#include "trVector.h"

/**
 * Preconditioner of the conjugate-gradient solvers, z = M^-1 r. A plain
 * trPrecond is the identity. The owner deletes it through the virtual
 * destructor.
 */
class trPrecond {
 public:
  virtual ~trPrecond();
  /// A copy of *v; empty on failure.
  virtual trVector solve(const trVector* v, qelError*& err) const;
  /// The matrix behind the preconditioner; empty for the identity.
  virtual qelHybridMatrix getPrecond();
};

#endif
