#ifndef qelOutputTable_h
#define qelOutputTable_h

#include <ostream>
#include <vector>

#include "qelTypes.h"

class qelError;

/// Text table with a fixed number of columns. Each printed cell is padded to
/// one more than the widest cell of its column; a column whose cells are all
/// empty is left out.
class qelOutputTable {
 public:
  /// alignment 0 pads before the text (right-aligned), any other value after
  /// it (left-aligned).
  qelOutputTable(unsigned short nColumns, short alignment);
  /// Appends a copy of the row; a row with the wrong number of cells is an
  /// error and leaves the table unchanged.
  void appendRow(std::vector<qelString> row, qelError*& err);
  /// Widens each column to its longest cell among the rows present.
  void computeColWidth();
  /// Widens each column to the cell of `row`, which the table does not
  /// keep: a caller with too many rows to hold widens the columns with
  /// each row, then prints each row again with printRow.
  void widen(const std::vector<qelString>& row);
  /// Prints `row` with the columns' widths, ending the line with '\n'.
  void printRow(std::ostream& str, const std::vector<qelString>& row) const;
  unsigned short nCols() const;

 private:
  friend std::ostream& operator<<(std::ostream& str, const qelOutputTable& t);
  short alignment;
  std::vector<std::vector<qelString> > rows;
  std::vector<unsigned short> colWidth;
};

std::ostream& operator<<(std::ostream& str, const qelOutputTable& t);

#endif
