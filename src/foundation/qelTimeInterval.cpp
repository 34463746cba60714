/*
 * Stores a time span as two counts of seconds, start and end, and does its shifting, membership
 * tests and comparisons on those numbers. Absolute times are reduced to seconds on the way in and
 * rebuilt from them on the way out. The span is half-open: start belongs to it and end does not,
 * so Previous() and Next() tile the time line without overlap. The setters do not compare the two
 * ends, so keeping start at or before end is up to the caller.
 */
#include "qelTimeInterval.h"

#include <cmath>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

qelTimeInterval::qelTimeInterval(const qelAbsTime& s, const qelAbsTime& e)
    : leftBracket("["), rightBracket("]"), separator(","), start(0), end(0) {
  start = s.getSeconds();
  end = e.getSeconds();
}

qelTimeInterval::~qelTimeInterval() {}

void qelTimeInterval::setStart(const qelAbsTime& s) {
  setStart(static_cast<unsigned long>(s.getSeconds()));
}

void qelTimeInterval::setEnd(const qelAbsTime& e) {
  setEnd(static_cast<unsigned long>(e.getSeconds()));
}

void qelTimeInterval::setStart(unsigned long s) { start = static_cast<long>(s); }

void qelTimeInterval::setEnd(unsigned long e) { end = static_cast<long>(e); }

qelAbsTime qelTimeInterval::getAbsStart() const { return qelAbsTime(start); }

qelAbsTime qelTimeInterval::getAbsEnd() const { return qelAbsTime(end); }

qelString qelTimeInterval::getTimeString(
    qelTimeIntervalStringFormat format) const {
  qelTimeStringFormat stampFormat = (format == qelTisfFULL) ? qelTsfFULL : qelTsfTIME;
  qelString text = leftBracket + qelAbsTime(start).getTimeString(stampFormat) +
                   separator + qelAbsTime(end).getTimeString(stampFormat) +
                   rightBracket;
  // Each call also writes to standard output, so sending an interval to another stream with
  // operator<< adds this line there too.
  std::cout << "--> time interval " << text << std::endl;
  return text;
}

void qelTimeInterval::setTimeInterval(unsigned long s, unsigned long e) {
  start = static_cast<long>(s);
  end = static_cast<long>(e);
}

void qelTimeInterval::setTimeInterval(const qelAbsTime& s, const qelAbsTime& e) {
  start = s.getSeconds();
  end = e.getSeconds();
}

// Peels off seconds, minutes and hours by remainders, and what is left is whole days. For 90061
// seconds: s = 1, m1 = 1501, m = 1, h1 = 25, h = 1, days = 1, giving "1 day 01h 01:01". Zero days
// are left out, and so are the hours when there are no days either.
qelString qelTimeInterval::getLength() {
  qelReal d = difftime(static_cast<time_t>(end), static_cast<time_t>(start));
  qelReal s = std::fmod(std::trunc(d), 60.0);
  qelReal m1 = (d - s) / 60.0;
  qelReal m = std::fmod(std::trunc(m1), 60.0);
  qelReal h1 = (m1 - m) / 60.0;
  qelReal h = std::fmod(std::trunc(h1), 24.0);
  qelReal days = (h1 - h) / 24.0;
  std::ostringstream str;
  if (days > 0) {
    str << days << " day";
    if (days > 1) {
      str << "s";
    }
    str << " ";
  }
  if (days > 0 || h > 0) {
    str << std::setw(2) << std::setfill('0') << h << "h ";
  }
  // The width holds for one output only, so it is set again for each number.
  str << std::setw(2) << std::setfill('0') << m << ":" << std::setw(2)
      << std::setfill('0') << s;
  return str.str();
}

// Here w is the half-width: t = 100 and w = 10 give the span from 90 to 110.
void qelTimeInterval::setTimeInterval(const qelAbsTime& t, unsigned long w) {
  start = t.getSeconds() - static_cast<long>(w);
  end = t.getSeconds() + static_cast<long>(w);
}

qelBoolean qelTimeInterval::IsContaining(const qelAbsTime& t) const {
  long u = t.getSeconds();
  return (start <= u && u < end) ? qelTRUE : qelFALSE;
}

// 2 * start - end is start less the length: 90 to 110 becomes 70 to 90.
qelTimeInterval qelTimeInterval::Previous() const {
  return qelTimeInterval(qelAbsTime(2 * start - end), qelAbsTime(start));
}

qelTimeInterval qelTimeInterval::Next() const {
  return qelTimeInterval(qelAbsTime(end), qelAbsTime(2 * end - start));
}

std::ostream& operator<<(std::ostream& str, const qelTimeInterval& t) {
  str << t.getTimeString(qelTisfTIME);
  return str;
}

qelBoolean operator==(const qelTimeInterval& a, const qelTimeInterval& b) {
  return (a.getStart() == b.getStart() && a.getEnd() == b.getEnd()) ? qelTRUE
                                                                    : qelFALSE;
}

// Orders by start and falls back on end for equal starts, which agrees with operator==: of two
// unequal intervals exactly one is the smaller.
qelBoolean operator<(const qelTimeInterval& a, const qelTimeInterval& b) {
  if (a.getStart() != b.getStart()) {
    return (a.getStart() < b.getStart()) ? qelTRUE : qelFALSE;
  }
  return (a.getEnd() < b.getEnd()) ? qelTRUE : qelFALSE;
}

qelBoolean operator>(const qelTimeInterval& a, const qelTimeInterval& b) {
  return (b < a) ? qelTRUE : qelFALSE;
}
