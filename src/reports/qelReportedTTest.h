#ifndef qelReportedTTest_h
#define qelReportedTTest_h

// The t statistic that the report writers (.rep, .html, .tex and the
// run-summary row) print for an estimate against a hypothesis.

#include <cmath>
#include <limits>

#include "qelTypes.h"

/// (estimate - hypothesis) / stdErr. A zero standard error gives an
/// infinite t, or not a number when the estimate equals the hypothesis;
/// both are written as the stream writes them. The sign bit of the NaN of
/// 0 / 0 depends on the processor (x86 sets it, and the stream then writes
/// "-nan"): every NaN is returned without it, so that every report reads
/// "nan" on every machine.
inline qelReal qelReportedTTest(qelReal estimate, qelReal hypothesis,
                                qelReal stdErr) {
  const qelReal t = (estimate - hypothesis) / stdErr;
  return std::isnan(t) ? std::numeric_limits<qelReal>::quiet_NaN() : t;
}

#endif
