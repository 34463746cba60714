/*
 * Checks the texts, repair behaviour, time stamp and destructors of the error classes. Each kind
 * builds its own description, and setComment changes the part that the caller supplies. The kinds
 * are also used through qelError pointers, as a handler that does not know the concrete type would
 * use them. Warnings raised by repair attempts are read from a connected recording screen.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelErrOutOfRange.h"
#include "recordingScreen.h"

TEST(Errors, MiscErrorDescribesItsText) {
  qelErrMiscError empty("");
  EXPECT_EQ(empty.describe(), "Error: ");
  qelErrMiscError e("no file");
  EXPECT_EQ(e.describe(), "Error: no file");
  // For this kind the comment is the text itself, so setting it replaces "no file"; the other
  // kinds below append it to a fixed sentence.
  e.setComment("other");
  EXPECT_EQ(e.describe(), "Error: other");
}

TEST(Errors, NullPointerNamesTheType) {
  qelErrNullPointer e("trFunction");
  EXPECT_EQ(e.describe(), "Error: Pointer to trFunction is NULL. ");
  e.setComment("in evaluation");
  EXPECT_EQ(e.describe(), "Error: Pointer to trFunction is NULL. in evaluation");
}

TEST(Errors, OutOfRangeTextForEachValueType) {
  EXPECT_EQ(qelErrOutOfRange<unsigned long>(7, 0, 4).describe(),
            "Value 7 out of range [0,4] ");
  // The value 2 lies inside [0,5]: the class reports the numbers it is given and does not check
  // that they are out of range.
  EXPECT_EQ(qelErrOutOfRange<unsigned long>(2, 0, 5).describe(),
            "Value 2 out of range [0,5] ");
  EXPECT_EQ(qelErrOutOfRange<unsigned int>(3, 0, 2).describe(),
            "Value 3 out of range [0,2] ");
  // n - 1 is computed as int and gives -1; the cast back to unsigned short wraps it to 65535, the
  // upper bound expected in the text.
  unsigned short n = 0;
  EXPECT_EQ(qelErrOutOfRange<unsigned short>(0, 0, static_cast<unsigned short>(n - 1))
                .describe(),
            "Value 0 out of range [0,65535] ");
  EXPECT_EQ(qelErrOutOfRange<double>(-0.5, 0, qelMaxReal).describe(),
            "Value -0.5 out of range [0,1.79769e+308] ");
  qelErrOutOfRange<unsigned short> commented(7, 0, 3);
  commented.setComment("abc");
  EXPECT_EQ(commented.describe(), "Value 7 out of range [0,3] abc");
}

TEST(Errors, NoKindCanRepair) {
  // Must be connected before the repair attempts, since the warnings they send are counted at the
  // end.
  ScreenConnection connection;
  qelErrMiscError misc("x");
  qelErrNullPointer null("qelArithNode");
  qelErrOutOfRange<unsigned long> range(1, 0, 0);
  qelError* errors[] = {&misc, &null, &range};
  for (qelError* e : errors) {
    qelString before = e->describe();
    EXPECT_EQ(e->tryToRepair(), qelFALSE);
    EXPECT_EQ(e->tryToRepair(), qelFALSE);
    EXPECT_EQ(e->describe(), before);
  }
  // Three errors with two attempts each. The second attempt shows that a failed one changes
  // neither the answer nor the description.
  EXPECT_EQ(connection.screen.count("Warning: "), 6);
  EXPECT_EQ(connection.screen.count("Sorry. I don't know how to repair that error."), 6);
}

TEST(Errors, PrintingGivesTimeAndDescription) {
  qelErrMiscError e("broken");
  std::ostringstream time;
  time << e.time();
  std::ostringstream str;
  str << e;
  EXPECT_EQ(str.str(), "Error detected at " + time.str() + "\nError: broken\n");
}

TEST(Errors, CreationTimeIsTheSecondOfConstruction) {
  // The clock is read on both sides of the construction, so the test also holds when the second
  // changes in between: with 99 before and 100 after, either stamp is accepted.
  long before = static_cast<long>(::time(nullptr));
  qelErrMiscError e("x");
  long after = static_cast<long>(::time(nullptr));
  EXPECT_GE(e.time().getSeconds(), before);
  EXPECT_LE(e.time().getSeconds(), after);
}

TEST(Errors, DeletedThroughTheBase) {
  // Errors travel as qelError* and are deleted through the base: without a
  // virtual destructor this file does not compile.
  static_assert(std::has_virtual_destructor<qelError>::value,
                "qelError needs a virtual destructor");
  static_assert(std::has_virtual_destructor<qelErrMiscError>::value,
                "qelErrMiscError needs a virtual destructor");
  static_assert(std::has_virtual_destructor<qelErrNullPointer>::value,
                "qelErrNullPointer needs a virtual destructor");
  static_assert(std::has_virtual_destructor<qelErrNumerical>::value,
                "qelErrNumerical needs a virtual destructor");
  static_assert(
      std::has_virtual_destructor<qelErrOutOfRange<double>>::value,
      "qelErrOutOfRange needs a virtual destructor");
}
