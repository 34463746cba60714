#ifndef trIterationLog_h
#define trIterationLog_h

#include <ostream>

#include "qelTypes.h"

/**
 * The fields of one line of the simple-bounds optimisers' iteration log.
 * The optimiser builds each line in a text stream, field by field, while
 * its iteration runs, and sends the whole text as one message at its end;
 * the secant update and the marks of the acceptance test are appended to
 * the same stream. Every field ends with one blank.
 */
class trIterationLog {
 public:
  /// "    gmax Iter   radius        f(x)     Status       rhok nFree".
  static const char* header();
  /// gmax (signed, 2 digits), the iteration (at least 4 wide), the radius
  /// (2 digits) and f(x) (signed, 7 digits).
  static void writeHead(std::ostream& os, qelReal gmax, unsigned long iter,
                        qelReal radius, qelReal value);
  /// The iteration (at least 4 wide), the radius (2 digits) and f(x)
  /// (signed, 7 digits).
  static void writeIteration(std::ostream& os, unsigned long iter,
                             qelReal radius, qelReal value);
  /// The conjugate-gradient status name right-aligned in 12 characters
  /// filled with '*'.
  static void writeStatus(std::ostream& os, const qelString& name);

  // The simulation-based optimiser's line starts with the numbers of draws
  // and the share of the way to the next growth of the draws; its status
  // field is 8 wide.

  /// "Draws            gmax ratio Iter   radius        f(x)     Status
  /// rhok nFree" (85 characters).
  static const char* drawsHeader();
  /// The draws in use and the user's draws (each at least 5 wide, joined
  /// by "/"), gmax (signed, 2 digits) and the ratio (at least 4 wide)
  /// followed by "%".
  static void writeDraws(std::ostream& os, unsigned long algoDraws,
                         unsigned long userDraws, qelReal gmax,
                         unsigned int ratioPercent);
  /// The status name right-aligned in 8 characters filled with '*'.
  static void writeShortStatus(std::ostream& os, const qelString& name);
  /// The ratio (signed, 2 digits) and the number of free variables.
  static void writeRatio(std::ostream& os, qelReal rhok, unsigned long nFree);
};

#endif
