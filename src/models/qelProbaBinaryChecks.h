// Opening checks shared by the two binary models (probit, ordinal logit).
#ifndef qelProbaBinaryChecks_h
#define qelProbaBinaryChecks_h

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"

namespace qelProbaBinary {

// An error stored in `err` and reported; false for the caller to return.
inline bool refuse(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
  return false;
}

// These models do not use group scales: any scale other than 1, fixed or
// estimated, would be silently ignored, so it is refused with the group.
inline bool checkGroupScales(const qelString& family, qelError*& err) {
  unsigned long group = qelBadId;
  if (qelModelSpec::the()->groupScalesAreAllOne(&group)) return true;
  std::ostringstream str;
  str << "The scale of group " << group
      << " is not fixed at 1: the " << family
      << " model uses no group scale";
  return refuse(str.str(), err);
}

}  // namespace qelProbaBinary

#endif
