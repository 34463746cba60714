/*
 * Holds a moment as a count of seconds, taken from the system clock, a given number or a
 * broken-down local time, and writes it as text in local time. Comparisons all rest on operator<,
 * so a change of ordering there carries through to the others.
 */
#include "qelAbsTime.h"

#include <locale>
#include <sstream>

qelAbsTime::qelAbsTime() : seconds(0) { setTimeOfDay(); }

qelAbsTime::qelAbsTime(long s) : seconds(s) {}

qelAbsTime::qelAbsTime(tm t) : seconds(0) { setTime(t); }

qelAbsTime::~qelAbsTime() {}

void qelAbsTime::setTimeOfDay() { seconds = static_cast<long>(::time(nullptr)); }

void qelAbsTime::setTime(long s) { seconds = s; }

// mktime() reads the fields as local time and brings out-of-range ones into range, on this
// method's own copy. It yields -1 for a time it cannot represent, and that is then stored.
void qelAbsTime::setTime(tm t) { seconds = static_cast<long>(mktime(&t)); }

long qelAbsTime::getSeconds() const { return seconds; }

qelAbsTime& qelAbsTime::operator+=(long s) {
  seconds += s;
  return *this;
}

namespace {

// Writes one strftime-like conversion through the time facet of the stream.
void putConversion(std::ostringstream& str, const tm& t, const char* pattern) {
  const std::time_put<char>& facet =
      std::use_facet<std::time_put<char> >(str.getloc());
  // The facet takes the pattern as a pair of pointers, so the end is the terminating zero.
  const char* end = pattern;
  while (*end != '\0') {
    ++end;
  }
  facet.put(std::ostreambuf_iterator<char>(str), str, ' ', &t, pattern, end);
}

}  // namespace

qelString qelAbsTime::getTimeString(qelTimeStringFormat format) const {
  time_t value = static_cast<time_t>(seconds);
  tm broken;
  tm* local = localtime(&value);
  if (local == nullptr) {
    // Not representable in the local calendar.
    return qelString("??:??:??");
  }
  // Copied at once, because localtime() returns storage that a later call may overwrite.
  broken = *local;
  std::ostringstream str;
  str.imbue(std::locale());
  if (format == qelTsfFULL) {
    putConversion(str, broken, "%c");
    return str.str();
  }
  // For 9 March 2024 at 14:05:07 this branch writes "03/09/24 " and the code below adds
  // "14:05:07".
  if (format == qelTsfDATETIME) {
    putConversion(str, broken, "%m");
    str << "/";
    putConversion(str, broken, "%d");
    str << "/";
    putConversion(str, broken, "%y");
    str << " ";
  }
  // qelTsfTIME, and the time part of qelTsfDATETIME.
  putConversion(str, broken, "%H");
  str << ":";
  putConversion(str, broken, "%M");
  str << ":";
  putConversion(str, broken, "%S");
  return str.str();
}

std::ostream& operator<<(std::ostream& str, const qelAbsTime& t) {
  str << t.getTimeString(qelTsfTIME);
  return str;
}

qelAbsTime operator+(qelAbsTime a, qelAbsTime b) {
  // Adds the two counts, so one operand normally serves as a duration: 1000 and 60 give 1060.
  return qelAbsTime(a.getSeconds() + b.getSeconds());
}

qelBoolean operator<(const qelAbsTime& a, const qelAbsTime& b) {
  return (a.getSeconds() < b.getSeconds()) ? qelTRUE : qelFALSE;
}

qelBoolean operator==(const qelAbsTime& a, const qelAbsTime& b) {
  return (!(a < b) && !(b < a)) ? qelTRUE : qelFALSE;
}

qelBoolean operator>(const qelAbsTime& a, const qelAbsTime& b) {
  return (b < a) ? qelTRUE : qelFALSE;
}

qelBoolean operator!=(const qelAbsTime& a, const qelAbsTime& b) {
  return (a == b) ? qelFALSE : qelTRUE;
}

qelBoolean operator<=(const qelAbsTime& a, const qelAbsTime& b) {
  return (a > b) ? qelFALSE : qelTRUE;
}

qelBoolean operator>=(const qelAbsTime& a, const qelAbsTime& b) {
  return (a < b) ? qelFALSE : qelTRUE;
}
