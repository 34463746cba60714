// The quadratic model that the trust-region step solvers report.

#include "trMatrixVector.h"

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelErrMiscError.h"
#include "qelError.h"

// Evaluates g's + 0.5 s'Hs with the object's own product operator. A size mismatch or a failed
// product sets err and returns 0.0, so callers must test err first.
qelReal trMatrixVector::quadraticModel(const trVector& g, const trVector& s,
                                       qelError*& err) {
  if (g.size() != s.size()) {
    err = new qelErrMiscError("Incompatible sizes");
    WARNING(err->describe());
    return 0.0;
  }
  const trVector Hs = (*this)(s, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return qelDot(g, s) + 0.5 * qelDot(Hs, s);
}
