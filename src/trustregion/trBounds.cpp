// Element operations of the box bounds.

#include "trBounds.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"

trBounds::trBounds(unsigned long n)
    : lower(n, -qelMaxReal), upper(n, qelMaxReal) {}

trBounds::trBounds(const trVector& l, const trVector& u) : lower(l), upper(u) {
  // Both vectors are read at the indices of `lower`: an upper vector of
  // another size is brought to it, the missing bounds being absent.
  upper.resize(lower.size(), qelMaxReal);
}

void trBounds::setBounds(unsigned long i, qelReal l, qelReal u,
                         qelError*& err) {
  if (i >= lower.size()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, lower.size() - 1);
    WARNING(err->describe());
    return;
  }
  if (l > u) {
    std::stringstream str;
    str << "Lower bound " << l << " is larger than upper bound " << u;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  lower[i] = l;
  upper[i] = u;
}

qelBoolean trBounds::isFeasible(const trVector& x, qelError*& err) const {
  if (x.size() != lower.size()) {
    std::stringstream str;
    str << "x is of size " << x.size() << " and should be " << lower.size();
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return qelFALSE;
  }
  for (unsigned long i = 0; i < lower.size(); ++i) {
    if (lower[i] > x[i] || x[i] > upper[i]) {
      return qelFALSE;
    }
  }
  return qelTRUE;
}

qelReal trBounds::getLower(unsigned long i, qelError*& err) const {
  if (i >= lower.size()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, lower.size() - 1);
    WARNING(err->describe());
    return 0.0;
  }
  return lower[i];
}

qelReal trBounds::getUpper(unsigned long i, qelError*& err) const {
  if (i >= lower.size()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0, lower.size() - 1);
    WARNING(err->describe());
    return 0.0;
  }
  return upper[i];
}

unsigned long trBounds::getDimension() const { return lower.size(); }

trVector trBounds::getLowerVector() const { return lower; }

trVector trBounds::getUpperVector() const { return upper; }
