/*
 * Builds small tables of strings and compares their printed text exactly, blanks included. Column
 * widths change only when computeColWidth() is called, so the order of appending, computing and
 * printing decides the output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "qelError.h"
#include "qelOutputTable.h"
#include "recordingScreen.h"

namespace {

std::string print(const qelOutputTable& t) {
  std::ostringstream str;
  str << t;
  return str.str();
}

// Alignment 1 puts the padding after the text, 0 puts it before.
qelOutputTable nameValueTable(short alignment) {
  qelOutputTable t(2, alignment);
  qelError* err = nullptr;
  t.appendRow({"Name", "Value"}, err);
  t.appendRow({"beta", "0.500"}, err);
  EXPECT_EQ(err, nullptr);
  return t;
}

}  // namespace

TEST(OutputTable, CellsArePaddedToTheWidestCellPlusOne) {
  qelOutputTable left = nameValueTable(1);
  EXPECT_EQ(print(left), "\n\n");  // widths not computed yet
  left.computeColWidth();
  // The widest cells have 4 and 5 characters, so the columns are 5 and 6 wide.
  EXPECT_EQ(print(left), "Name Value \nbeta 0.500 \n");
  qelOutputTable right = nameValueTable(0);
  right.computeColWidth();
  EXPECT_EQ(print(right), " Name Value\n beta 0.500\n");
  EXPECT_EQ(left.nCols(), 2);
}

TEST(OutputTable, EmptyColumnsAreLeftOutAndLateLongCellsShiftTheLine) {
  qelOutputTable t(3, 1);
  qelError* err = nullptr;
  t.appendRow({"a", "", "bb"}, err);
  t.appendRow({"ccc", "", "d"}, err);
  t.computeColWidth();
  EXPECT_EQ(print(t), "a   bb \nccc d  \n");
  t.appendRow({"eeeee", "", "f"}, err);
  EXPECT_EQ(err, nullptr);
  // The first column is still 4 wide, so "eeeee" is written whole, without a blank, and pushes the
  // rest of its line to the right. Computing again makes the column 6 wide.
  EXPECT_EQ(print(t), "a   bb \nccc d  \neeeeef  \n");
  t.computeColWidth();
  EXPECT_EQ(print(t), "a     bb \nccc   d  \neeeee f  \n");
}

TEST(OutputTable, WrongRowLengthIsAnError) {
  ScreenConnection connection;
  qelOutputTable t(10, 1);
  qelError* err = nullptr;
  t.appendRow(std::vector<qelString>(9, "x"), err);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->describe(), "Error: Appended row has 9 columns instead of 10");
  EXPECT_EQ(connection.screen.count("Appended row has 9 columns instead of 10"), 1);
  t.computeColWidth();
  // The rejected row was not kept, so not even an empty line is printed.
  EXPECT_EQ(print(t), "");
  delete err;
}

TEST(OutputTable, TableWithoutRowsOrColumns) {
  qelOutputTable none(4, 1);
  none.computeColWidth();
  EXPECT_EQ(print(none), "");
  qelOutputTable zero(0, 1);
  qelError* err = nullptr;
  zero.appendRow({}, err);
  EXPECT_EQ(err, nullptr);
  zero.computeColWidth();
  // A row without cells still ends its line.
  EXPECT_EQ(print(zero), "\n");
  EXPECT_EQ(zero.nCols(), 0);
}
