#ifndef qelErrOutOfRange_h
#define qelErrOutOfRange_h

#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"

/// Error for a value outside an interval. Only the composed text
/// "Value V out of range [L,U]" is kept, not the values themselves.
template <class T>
class qelErrOutOfRange : public qelError {
 public:
  qelErrOutOfRange(T value, T lower, T upper) {
    std::ostringstream str;
    str << "Value " << value << " out of range [" << lower << "," << upper
        << "]";
    rangeText = str.str();
  }
  virtual ~qelErrOutOfRange() {}
  /// The range text, a blank and the comment.
  virtual qelString describe() { return rangeText + " " + comment; }
  virtual qelBoolean tryToRepair() {
    WARNING("Sorry. I don't know how to repair that error.");
    return qelFALSE;
  }

 private:
  qelString rangeText;
};

#endif
