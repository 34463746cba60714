#ifndef trBoxGCP_h
#define trBoxGCP_h

#include "qelError.h"
#include "qelTypes.h"
#include "trBounds.h"
#include "trMatrixVector.h"
#include "trVector.h"

/**
 * Generalized Cauchy point of the quadratic model m(s) = g's + s'Hs / 2:
 * the first local minimiser along the path that starts at x, follows d and
 * bends, at each break point, where a variable reaches the box cut by the
 * infinity-norm trust region of the radius around x. The simple-bounds
 * optimisers build one per iteration with minus the gradient as d.
 *
 * Everything is borrowed: the box, the vectors and the matrix must outlive
 * the object.
 */
class trBoxGCP {
 public:
  /// Stores the references; no check.
  trBoxGCP(const trBounds& bounds, qelReal radius, const trVector& x,
           const trVector& d, const trVector& g, trMatrixVector& H);
  /// The Cauchy point itself (a point of the box, not a step); every
  /// variable stopped on a face lies on it exactly. Empty on failure.
  trVector computeGCP(qelError*& err);

 private:
  // The variables whose break point was passed are put exactly on the face
  // they reached (edge), then the point is projected onto the box so that
  // rounding never leaves it.
  trVector pointAt(const trVector& s, const std::vector<char>& stopped,
                   const trVector& edge, qelError*& err) const;

  const trBounds& bounds;
  qelReal radius;
  const trVector& x;
  const trVector& d;
  const trVector& g;
  trMatrixVector& H;
};

#endif
