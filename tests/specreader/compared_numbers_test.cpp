// The numbers of the model file that a comparison sets beside another
// operand: those that single precision changes or holds as the value of a
// shorter number are warned at their line, with the comparison rewritten
// so that single precision tells the values apart.

#include <gtest/gtest.h>

#include <string>

#include "../foundation/recordingScreen.h"
#include "qelModelSpec.h"
#include "readerTestSupport.h"

using readertest::parseModel;

// A number that a comparison sets beside another operand is read in
// single precision: where that changes it by more than half a unit of its
// last written digit (every integer beyond 16777216 that single precision
// does not hold), the comparison compares with another number (BIGID ==
// 20000001 holds for the rows of 20000000): warned at its line, in every
// section whose expressions compare, and read. Numbers compared with
// numbers, and numbers that nothing compares, are read alike, silently.
TEST(SpecParserErrors, ComparedNumbersThatSinglePrecisionChangesAreWarned) {
  const std::string head = "[Beta]\nB 0 -1 1 0\n[Utilities]\n1 A one $NONE\n";
  const std::string advice =
      ", and the comparison reads that value: the model file's numbers are "
      "kept in single precision, which holds about 7 significant digits "
      "(every integer up to 16777216). Compare with numbers that single "
      "precision holds: subtract from the column, in [Expressions], a round "
      "number that it holds (the rows compute the difference in double "
      "precision), and compare the difference";
  const struct {
    const char* section;
    const char* entry;
    std::string warning;  // empty: none
  } cases[] = {
      {"[Exclude]", "BIGID == 20000001",
       "The number 20000001 that [Exclude] compares with BIGID in file "
       "[model.mod] at line 6 is kept as 20000000"},
      {"[Exclude]", "20000001 <= BIGID",
       "The number 20000001 that [Exclude] compares with BIGID in file "
       "[model.mod] at line 6 is kept as 20000000"},
      {"[Expressions]", "X = ( ID != -16777217 ) * ID",
       "The number -16777217 that [Expressions] compares with ID in file "
       "[model.mod] at line 6 is kept as -16777216"},
      {"[GeneralizedUtilities]", "1 B * ( ID / 2 > 123456789 )",
       "The number 123456789 that [GeneralizedUtilities] compares with ID / 2 "
       "in file [model.mod] at line 6 is kept as 123456792"},
      {"[Weight]", "1 + ( W == 0.30000000001 )",
       "The number 0.30000000001 that [Weight] compares with W in file "
       "[model.mod] at line 6 is kept as 0.300000012"},
      {"[Exclude]", "BIGID == 20000000", ""},
      {"[Exclude]", "BIGID == 12345678 || BIGID == 0.1", ""},
      {"[Exclude]", "1 == 20000001", ""},
      {"[Expressions]", "X = 20000001 * BIGID", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    EXPECT_EQ("", parseModel(head + c.section + "\n" + c.entry + "\n"));
    EXPECT_EQ(c.warning.empty() ? 0 : 1,
              connection.screen.count("the comparison reads that value"));
    if (!c.warning.empty()) {
      EXPECT_EQ(1, connection.screen.count(c.warning + advice));
    }
  }
}

// The warning of a compared number that single precision changes ends
// with the comparison rewritten so that single precision tells the
// values apart, where the rows' double precision can (the comparisons
// round a value of the rows to single precision): 20000001 is 20000000
// and 1, 61200.009 is 61200 and 0.009. Beyond what the difference keeps
// (0.30000000001 against 0.3) no rewriting is offered.
TEST(SpecParserErrors, ComparedNumbersThatSinglePrecisionChangesAreRewritten) {
  const std::string head = "[Beta]\nB 0 -1 1 0\n[Utilities]\n1 A one $NONE\n";
  const struct {
    const char* entry;
    const char* rewritten;  // empty: none
  } cases[] = {
      {"BIGID == 20000001", "BIGID - 20000000 == 1"},
      {"20000001 <= BIGID", "1 <= BIGID - 20000000"},
      {"DEP == 61200.009", "DEP - 61200 == 0.009"},
      {"DEP - 1 > 61200.009", "( DEP - 1 ) - 61200 > 0.009"},
      {"W == 0.30000000001", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    EXPECT_EQ("", parseModel(head + "[Exclude]\n" + c.entry + "\n"));
    EXPECT_EQ(1, connection.screen.count("the comparison reads that value"));
    EXPECT_EQ(*c.rewritten == 0 ? 0 : 1,
              connection.screen.count(std::string("and compare the "
                                                  "difference (here ") +
                                      c.rewritten + ")"));
    EXPECT_EQ(*c.rewritten == 0 ? 0 : 1, connection.screen.count("(here "));
  }
}

// A number that single precision holds as the value of a number written
// with fewer digits (0.30000001 and 0.3 are both 0.300000012) makes a
// comparison that cannot tell the two apart: warned at its line, naming
// both, with the comparison rewritten so that it can. Numbers that are
// the shortest of their value (0.1, 1.2345678, 0.10 as 0.1) are not.
TEST(SpecParserErrors, ComparedNumbersThatSinglePrecisionMergesAreWarned) {
  const std::string head = "[Beta]\nB 0 -1 1 0\n[Utilities]\n1 A one $NONE\n";
  const std::string words =
      " is: the model file's numbers are kept in single precision, which "
      "holds the two as one number, so that the comparison holds alike for "
      "values written ";
  const struct {
    const char* entry;
    std::string warning;  // empty: none
  } cases[] = {
      {"X == 0.30000001",
       "The number 0.30000001 that [Exclude] compares with X in file "
       "[model.mod] at line 6 is kept as 0.300000012, as 0.3" + words +
           "0.3 and 0.30000001. Compare with numbers that single precision "
           "tells apart: subtract from the column, multiplied by a power of "
           "ten where needed, a round number that single precision holds "
           "(the rows compute the difference in double precision), and "
           "compare the difference (here X * 10 - 3 == 0.0000001)"},
      {"0.30000001 < X", "(here 0.0000001 < X * 10 - 3)"},
      {"X * 1 == 0.30000001",
       "compares with X * 1 in file [model.mod] at line 6 is kept as "
       "0.300000012, as 0.3 is"},
      {"X * 1 == 0.30000001", "(here ( X * 1 ) * 10 - 3 == 0.0000001)"},
      {"X != -0.30000001", "(here X * 10 + 3 != -0.0000001)"},
      {"X == 0.3", ""},
      {"X == 0.10", ""},
      {"X == 0.1", ""},
      {"X == 1.2345678", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    EXPECT_EQ("", parseModel(head + "[Exclude]\n" + c.entry + "\n"));
    EXPECT_EQ(c.warning.empty() ? 0 : 1,
              connection.screen.count("holds the two as one number"));
    if (!c.warning.empty()) {
      EXPECT_EQ(1, connection.screen.count(c.warning));
    }
  }
}
