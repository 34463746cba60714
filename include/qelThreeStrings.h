#ifndef qelThreeStrings_h
#define qelThreeStrings_h

#include "qelTypes.h"

/// One mass point of a discrete distribution as the reader hands it over:
/// mass-point parameter name, random-coefficient text (must be empty),
/// probability parameter name.
class qelThreeStrings {
 public:
  qelThreeStrings() {}
  qelThreeStrings(const qelString& a, const qelString& b, const qelString& c)
      : s1(a), s2(b), s3(c) {}
  qelString s1;
  qelString s2;
  qelString s3;
};

#endif
