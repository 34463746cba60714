/*
 * Stores rows of text cells and prints them in padded columns. Widths start at zero and grow only
 * through computeColWidth() or widen(), and a column of width zero is not printed. The widths must
 * therefore be computed after the rows are appended and before the table is streamed.
 */
#include "qelOutputTable.h"

#include <algorithm>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelStringUtils.h"

qelOutputTable::qelOutputTable(unsigned short nColumns, short align)
    : alignment(align), rows(), colWidth(nColumns, 0) {}

void qelOutputTable::appendRow(std::vector<qelString> row, qelError*& err) {
  // A row of the wrong size is refused whole and the table stays as it was.
  if (row.size() != colWidth.size()) {
    std::ostringstream str;
    str << "Appended row has " << static_cast<unsigned long>(row.size())
        << " columns instead of " << static_cast<unsigned long>(colWidth.size());
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  rows.push_back(row);
}

void qelOutputTable::computeColWidth() {
  for (const std::vector<qelString>& row : rows) widen(row);
}

// Widths never shrink, so successive calls keep the longest cell seen in each column. Cells beyond
// the last column are ignored.
void qelOutputTable::widen(const std::vector<qelString>& row) {
  const std::size_t n = std::min(row.size(), colWidth.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned short length = static_cast<unsigned short>(row[i].length());
    if (length > colWidth[i]) {
      colWidth[i] = length;
    }
  }
}

void qelOutputTable::printRow(std::ostream& str,
                              const std::vector<qelString>& row) const {
  const std::size_t n = std::min(row.size(), colWidth.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (colWidth[i] != 0) {
      // The added 1 separates neighbouring columns: "abc" in a column of width 5 gets three
      // blanks, on the side set by the alignment.
      str << fillWithBlanks(row[i], static_cast<unsigned long>(colWidth[i]) + 1,
                            alignment);
    }
  }
  str << '\n';
}

unsigned short qelOutputTable::nCols() const {
  return static_cast<unsigned short>(colWidth.size());
}

std::ostream& operator<<(std::ostream& str, const qelOutputTable& t) {
  for (const std::vector<qelString>& row : t.rows) t.printRow(str, row);
  return str.flush();
}
