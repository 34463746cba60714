#ifndef qelLoop_h
#define qelLoop_h

#include "qelTypes.h"

/**
 * Head of a "$LOOP" entry of the [Expressions] section: the entry stands
 * for one named expression per value of the loop variable, from `lower`
 * up to `upper` included, in steps of `step`. Built by the model-file
 * reader and read by qelModelSpec::addExpressionLoop, which keeps neither
 * the record nor a pointer to it.
 */
class qelLoop {
 public:
  qelLoop() : lower(0), upper(0), step(1) {}
  qelLoop(const qelString& var, long low, long up, long s)
      : variable(var), lower(low), upper(up), step(s) {}

  /// Name of the loop variable, replaced by each value's decimal text.
  qelString variable;
  long lower;
  long upper;
  long step;
};

#endif
