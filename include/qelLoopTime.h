#ifndef qelLoopTime_h
#define qelLoopTime_h

#include <ostream>

#include "qelAbsTime.h"

/// Estimated end of a loop with a known number of iterations, extrapolated
/// from the time spent so far.
class qelLoopTime {
 public:
  explicit qelLoopTime(unsigned long n);
  /// Records that i iterations are done and recomputes the estimate.
  void setIteration(unsigned long i);
  /// The same, with the instant of the progress report given by the caller.
  void setIteration(unsigned long i, const qelAbsTime& now);
  qelAbsTime getStartTime() const;
  qelAbsTime getTerminationTime() const;

 private:
  friend std::ostream& operator<<(std::ostream& str, const qelLoopTime& t);
  qelAbsTime startTime;
  unsigned long currentIteration;
  qelAbsTime currentTime;
  unsigned long nbrOfIterations;
  qelAbsTime terminationTime;
};

/// "Est. term. time: ", the estimated end, " (in ", the time left and ")".
std::ostream& operator<<(std::ostream& str, const qelLoopTime& t);

#endif
