/*
 * Checks time stamps, intervals between two stamps and the estimate of when a loop will end.
 * Stamps count seconds, and intervals and estimates are built from them, so most tests use small
 * numbers of seconds and need no calendar. Where text of a clock time is compared, the stamp is
 * made from local time fields, which keeps the result independent of the time zone.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "qelAbsTime.h"
#include "qelLoopTime.h"
#include "qelTimeInterval.h"

namespace {

// Takes the year and month as people write them; tm counts years from 1900 and months from 0.
tm localTime(int year, int month, int day, int hour, int minute, int second) {
  tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime find out whether daylight saving time applies; a fixed 0 could
  // shift summer times by an hour.
  t.tm_isdst = -1;
  return t;
}

qelTimeInterval interval(long s, long e) {
  return qelTimeInterval(qelAbsTime(s), qelAbsTime(e));
}

}  // namespace

TEST(AbsTime, TextFormsOfALocalTime) {
  qelAbsTime stamp(localTime(2009, 2, 3, 14, 7, 9));
  EXPECT_EQ(stamp.getTimeString(qelTsfTIME), "14:07:09");
  EXPECT_EQ(stamp.getTimeString(qelTsfDATETIME), "02/03/09 14:07:09");

  // The full form depends on the locale, so the expected text comes from strftime instead of being
  // written out.
  time_t value = static_cast<time_t>(stamp.getSeconds());
  char expected[128];
  std::strftime(expected, sizeof(expected), "%c", std::localtime(&value));
  EXPECT_EQ(stamp.getTimeString(qelTsfFULL), expected);

  qelAbsTime morning(localTime(2010, 6, 1, 9, 5, 3));
  std::ostringstream str;
  str << morning;
  EXPECT_EQ(str.str(), "09:05:03");
}

TEST(AbsTime, SetTimeFromBrokenDownTimeLeavesTheCallerRecordUnchanged) {
  tm t = localTime(2009, 2, 3, 14, 7, 70);  // 70 seconds: mktime normalises
  qelAbsTime stamp(0L);
  stamp.setTime(t);
  // mktime normalises the record it is given, so the caller's 70 seconds survive only if it works
  // on another one. The stamp itself carries over: 14:07:70 becomes 14:08:10.
  EXPECT_EQ(t.tm_sec, 70);
  EXPECT_EQ(stamp.getTimeString(qelTsfTIME), "14:08:10");
}

TEST(AbsTime, ComparisonsAndShifts) {
  qelAbsTime a(100L);
  qelAbsTime b(160L);
  EXPECT_EQ(a < b, qelTRUE);
  EXPECT_EQ(b > a, qelTRUE);
  EXPECT_EQ(a <= b, qelTRUE);
  EXPECT_EQ(a >= b, qelFALSE);
  EXPECT_EQ(a == b, qelFALSE);
  EXPECT_EQ(a != b, qelTRUE);
  EXPECT_EQ(a == qelAbsTime(100L), qelTRUE);
  EXPECT_EQ((a + b).getSeconds(), 260);
  (a += -30) += 5;
  // Both shifts act on the same stamp, as += gives back a reference: 100 - 30 + 5 = 75.
  EXPECT_EQ(a.getSeconds(), 75);
  // Second 0 equals the invalid time, so it cannot stand for a real moment.
  EXPECT_EQ(qelAbsTime(0L) == qelInvalidTime, qelTRUE);
}

TEST(AbsTime, DefaultStampIsNow) {
  long before = static_cast<long>(time(nullptr));
  qelAbsTime now;
  long after = static_cast<long>(time(nullptr));
  // The clock may tick during the test, so the stamp is only held between two readings.
  EXPECT_GE(now.getSeconds(), before);
  EXPECT_LE(now.getSeconds(), after);
}

TEST(TimeInterval, LengthText) {
  struct Case {
    long seconds;
    const char* text;
  };
  // Hours appear from 3600 seconds on and days from 86400, after which the hours stay even when
  // they are 00. For example, 3725 is one hour and 125 seconds, that is 2 minutes and 5 seconds.
  const Case cases[] = {
      {0, "00:00"},
      {59, "00:59"},
      {61, "01:01"},
      {3599, "59:59"},
      {3600, "01h 00:00"},
      {3725, "01h 02:05"},
      {86399, "23h 59:59"},
      {86400, "1 day 00h 00:00"},
      {172800, "2 days 00h 00:00"},
      {2 * 86400 + 3 * 3600 + 4 * 60 + 5, "2 days 03h 04:05"},
  };
  for (const Case& c : cases) {
    qelTimeInterval t = interval(1000, 1000 + c.seconds);
    EXPECT_EQ(t.getLength(), c.text) << c.seconds;
    // getLength() is overloaded on const: the text comes from a plain object, the number of
    // seconds from a const one. Without this reference the next check would get the text.
    const qelTimeInterval& constant = t;
    EXPECT_EQ(constant.getLength(), static_cast<unsigned long>(c.seconds));
  }
}

TEST(TimeInterval, ContainsItsStartButNotItsEnd) {
  qelTimeInterval t = interval(100, 160);
  EXPECT_EQ(t.IsContaining(qelAbsTime(100L)), qelTRUE);
  EXPECT_EQ(t.IsContaining(qelAbsTime(159L)), qelTRUE);
  EXPECT_EQ(t.IsContaining(qelAbsTime(160L)), qelFALSE);
  EXPECT_EQ(t.IsContaining(qelAbsTime(99L)), qelFALSE);
  // With the end left out, an interval of length zero does not even contain its own start.
  qelTimeInterval empty = interval(100, 100);
  EXPECT_EQ(empty.IsContaining(qelAbsTime(100L)), qelFALSE);
}

TEST(TimeInterval, NeighboursAndHalfWidth) {
  qelTimeInterval t = interval(100, 160);
  // The neighbours have the same length, 60 seconds, and share an end with this interval.
  EXPECT_EQ(t.Previous() == interval(40, 100), qelTRUE);
  EXPECT_EQ(t.Next() == interval(160, 220), qelTRUE);
  // Here the stamp is the centre and the number is half the width: 1000 - 30 and 1000 + 30.
  t.setTimeInterval(qelAbsTime(1000L), 30UL);
  EXPECT_EQ(t.getStart(), 970UL);
  EXPECT_EQ(t.getEnd(), 1030UL);
  t.setStart(qelAbsTime(5L));
  t.setEnd(7UL);
  EXPECT_EQ(t.getAbsStart().getSeconds(), 5);
  EXPECT_EQ(t.getAbsEnd().getSeconds(), 7);
}

TEST(TimeInterval, Ordering) {
  EXPECT_EQ(interval(10, 50) < interval(10, 60), qelTRUE);
  EXPECT_EQ(interval(10, 60) < interval(20, 30), qelTRUE);
  EXPECT_EQ(interval(20, 30) > interval(10, 60), qelTRUE);
  EXPECT_EQ(interval(10, 60) < interval(10, 50), qelFALSE);
  EXPECT_EQ(interval(10, 50) == interval(10, 50), qelTRUE);
  EXPECT_EQ(interval(10, 50) < interval(10, 50), qelFALSE);
}

TEST(TimeInterval, BracketedTextIsAlsoWrittenOnStandardOutput) {
  qelAbsTime start(localTime(2011, 3, 4, 13, 0, 0));
  qelAbsTime end(localTime(2011, 3, 4, 13, 5, 7));
  qelTimeInterval t(start, end);

  // Making the text also prints a line, so standard output is captured around the call, both to
  // check that line and to keep it out of the test's output.
  testing::internal::CaptureStdout();
  qelString text = t.getTimeString(qelTisfTIME);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "[13:00:00,13:05:07]");
  EXPECT_EQ(out, "--> time interval [13:00:00,13:05:07]\n");

  testing::internal::CaptureStdout();
  std::ostringstream str;
  // Streaming an interval prints the same extra line on standard output, besides writing to the
  // stream.
  str << t;
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(str.str(), "[13:00:00,13:05:07]");
  EXPECT_EQ(out, "--> time interval [13:00:00,13:05:07]\n");

  testing::internal::CaptureStdout();
  text = t.getTimeString(qelTisfFULL);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "[" + start.getTimeString(qelTsfFULL) + "," +
                      end.getTimeString(qelTsfFULL) + "]");
}

TEST(LoopTime, EstimateExtrapolatesTheTimeSpent) {
  qelLoopTime loop(10);
  qelAbsTime start = loop.getStartTime();
  EXPECT_EQ(loop.getTerminationTime() == start, qelTRUE);

  // The time of progress is passed in, so the test need not wait. The time left counts from it as
  // well: 23 - 7 = 16 seconds, shown below as 00:16.
  qelAbsTime later(start.getSeconds() + 7);
  loop.setIteration(3, later);
  // 7 seconds for 3 of 10 iterations: 70 / 3 = 23 seconds in all.
  EXPECT_EQ(loop.getTerminationTime().getSeconds(), start.getSeconds() + 23);
  std::ostringstream str;
  str << loop;
  qelAbsTime end(start.getSeconds() + 23);
  EXPECT_EQ(str.str(),
            "Est. term. time: " + end.getTimeString(qelTsfFULL) + " (in 00:16)");

  // With no iteration done there is nothing to divide by, and the estimate falls back to the start
  // time.
  loop.setIteration(0, later);
  EXPECT_EQ(loop.getTerminationTime() == start, qelTRUE);
}

// Without a call of setIteration() the estimate is the start time itself, so no time is left.
TEST(LoopTime, PrintedBeforeAnyProgressShowsNoTimeLeft) {
  qelLoopTime loop(5);
  std::ostringstream str;
  str << loop;
  EXPECT_EQ(str.str(), "Est. term. time: " +
                           loop.getStartTime().getTimeString(qelTsfFULL) +
                           " (in 00:00)");
}
