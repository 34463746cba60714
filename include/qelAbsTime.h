#ifndef qelAbsTime_h
#define qelAbsTime_h

#include <ctime>
#include <ostream>

#include "qelTypes.h"

/// Text forms of a time stamp.
enum qelTimeStringFormat {
  qelTsfFULL = 0,     ///< "%c": the locale's date and time
  qelTsfTIME = 1,     ///< "%H:%M:%S"
  qelTsfDATETIME = 2  ///< "%m/%d/%y %H:%M:%S"
};

/// Calendar time stamp in whole seconds; text forms in local time.
class qelAbsTime {
 public:
  /// The moment of construction.
  qelAbsTime();
  explicit qelAbsTime(long s);
  explicit qelAbsTime(tm t);
  ~qelAbsTime();
  void setTimeOfDay();
  void setTime(long s);
  void setTime(tm t);
  long getSeconds() const;
  qelAbsTime& operator+=(long s);
  qelString getTimeString(qelTimeStringFormat format) const;

 private:
  long seconds;
};

/// Writes the qelTsfTIME form.
std::ostream& operator<<(std::ostream& str, const qelAbsTime& t);
qelAbsTime operator+(qelAbsTime a, qelAbsTime b);
qelBoolean operator<(const qelAbsTime& a, const qelAbsTime& b);
qelBoolean operator==(const qelAbsTime& a, const qelAbsTime& b);
qelBoolean operator>(const qelAbsTime& a, const qelAbsTime& b);
qelBoolean operator!=(const qelAbsTime& a, const qelAbsTime& b);
qelBoolean operator<=(const qelAbsTime& a, const qelAbsTime& b);
qelBoolean operator>=(const qelAbsTime& a, const qelAbsTime& b);

/// The stamp at the epoch.
const qelAbsTime qelInvalidTime(0L);

#endif
