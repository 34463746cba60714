/*
 * Estimates when a loop of known length ends, by extending the time elapsed since the start in
 * proportion to the iterations done.
 */
#include "qelLoopTime.h"

#include "qelTimeInterval.h"

qelLoopTime::qelLoopTime(unsigned long n)
    : startTime(), currentIteration(0), currentTime(startTime),
      nbrOfIterations(n), terminationTime(startTime) {}

void qelLoopTime::setIteration(unsigned long i) { setIteration(i, qelAbsTime()); }

void qelLoopTime::setIteration(unsigned long i, const qelAbsTime& now) {
  currentIteration = i;
  currentTime = now;
  unsigned long elapsed = static_cast<unsigned long>(currentTime.getSeconds() -
                                                     startTime.getSeconds());
  // Reset at each call, because += would otherwise pile up earlier estimates. At iteration 0 the
  // estimate stays at the start time, which avoids a division by zero.
  terminationTime = startTime;
  if (i != 0) {
    // With 30 seconds elapsed after 10 of 100 iterations, 30 * 100 / 10 = 300 seconds are added to
    // the start, not to the current time. Multiplying first keeps the integer division from losing
    // the fraction early.
    terminationTime += static_cast<long>((elapsed * nbrOfIterations) / i);
  }
}

qelAbsTime qelLoopTime::getTerminationTime() const { return terminationTime; }

qelAbsTime qelLoopTime::getStartTime() const { return startTime; }

std::ostream& operator<<(std::ostream& str, const qelLoopTime& t) {
  qelTimeInterval left(t.currentTime, t.terminationTime);
  str << "Est. term. time: " << t.terminationTime.getTimeString(qelTsfFULL)
      << " (in " << left.getLength() << ")";
  return str;
}
