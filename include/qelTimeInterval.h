#ifndef qelTimeInterval_h
#define qelTimeInterval_h

#include <ostream>

#include "qelAbsTime.h"
#include "qelTypes.h"

/// Text forms of an interval: both instants in the qelTsfFULL form, or in the
/// qelTsfTIME form (every value other than 0 acts as qelTisfTIME).
enum qelTimeIntervalStringFormat { qelTisfFULL = 0, qelTisfTIME = 1 };

/// The calendar time between a start and an end instant, in whole seconds.
class qelTimeInterval {
 public:
  qelTimeInterval(const qelAbsTime& s, const qelAbsTime& e);
  virtual ~qelTimeInterval();
  virtual void setStart(const qelAbsTime& s);
  virtual void setEnd(const qelAbsTime& e);
  virtual unsigned long getStart() const { return static_cast<unsigned long>(start); }
  virtual void setStart(unsigned long s);
  virtual unsigned long getEnd() const { return static_cast<unsigned long>(end); }
  virtual void setEnd(unsigned long e);
  virtual qelAbsTime getAbsStart() const;
  virtual qelAbsTime getAbsEnd() const;
  /// End minus start, in seconds.
  virtual unsigned long getLength() const {
    return static_cast<unsigned long>(end) - static_cast<unsigned long>(start);
  }
  /// "[start,end]"; also writes "--> time interval " and that text on
  /// standard output.
  virtual qelString getTimeString(qelTimeIntervalStringFormat format) const;
  virtual void setTimeInterval(unsigned long s, unsigned long e);
  virtual void setTimeInterval(const qelAbsTime& s, const qelAbsTime& e);
  /// The length as days, hours, minutes and seconds ("01h 02:05").
  virtual qelString getLength();
  /// The interval of half-width w around t.
  virtual void setTimeInterval(const qelAbsTime& t, unsigned long w);
  /// qelTRUE when start <= t < end.
  virtual qelBoolean IsContaining(const qelAbsTime& t) const;
  /// The interval of the same length that ends at the start.
  qelTimeInterval Previous() const;
  /// The interval of the same length that begins at the end.
  qelTimeInterval Next() const;

 private:
  qelString leftBracket;
  qelString rightBracket;
  qelString separator;
  long start;
  long end;
};

/// Writes getTimeString(qelTisfTIME), which also writes a line on standard
/// output.
std::ostream& operator<<(std::ostream& str, const qelTimeInterval& t);
qelBoolean operator==(const qelTimeInterval& a, const qelTimeInterval& b);
qelBoolean operator<(const qelTimeInterval& a, const qelTimeInterval& b);
qelBoolean operator>(const qelTimeInterval& a, const qelTimeInterval& b);

#endif
