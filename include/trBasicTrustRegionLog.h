#ifndef trBasicTrustRegionLog_h
#define trBasicTrustRegionLog_h

#include <ostream>

#include "qelTypes.h"

/**
 * The pieces of one line of the unconstrained trust-region optimiser's
 * iteration log. A line is written piece by piece as its values become
 * known: gmax by the stopping test, the head, status, candidate value and
 * ratio by the iteration, then the marks of the step (the BFGS update
 * writes its own mark between them). The stream's format state carries
 * over from piece to piece; each piece sets what it needs and leaves the
 * rest as it finds it, and only the ratio removes showpos again, so every
 * line after the first starts without a sign on gmax and the radius.
 *
 * Example: "5.00e-01    3 2.00e+00 ****Converg  +1.2345678e+03 +9.50e-01  ++".
 */
class trBasicTrustRegionLog {
 public:
  /// The header message of a run, sent through the message channel.
  static const char* header();

  /// Largest relative gradient: blank fill, scientific, precision 2.
  static void writeGmax(std::ostream& os, qelReal gmax);
  /// Iteration count right-aligned in 4 columns, then the radius.
  static void writeIterationHead(std::ostream& os, int iteration,
                                 qelReal radius);
  /// The solver's eight-character status, right-aligned in 12 columns
  /// filled with "*".
  static void writeStatus(std::ostream& os, const qelString& statusName);
  /// The objective at the candidate, signed, precision 7.
  static void writeCandidateValue(std::ostream& os, qelReal value);
  /// The ratio of actual to predicted change, signed, precision 2; showpos
  /// is removed afterwards.
  static void writeRatio(std::ostream& os, qelReal ratio);
  /// " +": the ratio passed the acceptance test.
  static void writeAccepted(std::ostream& os);
  /// " - ": the step is rejected.
  static void writeRejected(std::ostream& os);
  /// "+": the ratio reached the threshold at which the radius grows.
  static void writeIncreased(std::ostream& os);
  /// End of an iteration line (flushes).
  static void endLine(std::ostream& os);
  /// End of the log, after the last stopping test: precision 7, line end.
  static void endLog(std::ostream& os);
};

#endif
