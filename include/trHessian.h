#ifndef trHessian_h
#define trHessian_h

#include <vector>

#include "qelDisplay.h"
#include "qelErrOutOfRange.h"
#include "qelError.h"
#include "qelTypes.h"

/**
 * Symmetric n x n matrix of the optimisers: element (i, j) and element
 * (j, i) are one stored element (upper triangle, packed by rows).
 */
class trHessian {
 public:
  /// An n x n matrix of zeros.
  explicit trHessian(unsigned long n) : dim(n), elements(n * (n + 1) / 2, 0.0) {}
  virtual ~trHessian() {}

  unsigned long getDimension() const { return dim; }

  /// Sets (i, j), and so (j, i). An error already in `err` is reported
  /// and nothing changes; an index outside the matrix is an error.
  void setElement(unsigned long i, unsigned long j, qelReal value,
                  qelError*& err) {
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    unsigned long k = position(i, j, err);
    if (err != NULL) {
      return;
    }
    elements[k] = value;
  }

  /// Element (i, j); 0 on failure.
  qelReal getElement(unsigned long i, unsigned long j, qelError*& err) const {
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    unsigned long k = position(i, j, err);
    if (err != NULL) {
      return 0.0;
    }
    return elements[k];
  }

  void setToZero() {
    for (qelReal& v : elements) {
      v = 0.0;
    }
  }

 private:
  unsigned long position(unsigned long i, unsigned long j,
                         qelError*& err) const {
    if (i >= dim || j >= dim) {
      err = new qelErrOutOfRange<unsigned long>((i >= dim) ? i : j, 0,
                                                dim - 1);
      WARNING(err->describe());
      return 0;
    }
    if (i > j) {
      unsigned long t = i;
      i = j;
      j = t;
    }
    // Row i of the upper triangle starts after rows 0..i-1 of lengths
    // dim, dim-1, ..., dim-i+1.
    return i * dim - i * (i - 1) / 2 + (j - i);
  }

  unsigned long dim;
  std::vector<qelReal> elements;
};

#endif
