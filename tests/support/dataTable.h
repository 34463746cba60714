#ifndef KESTRUM_TEST_DATA_TABLE_H
#define KESTRUM_TEST_DATA_TABLE_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestrumtest {

// A data file's text as columns of numbers under its header's names, and
// back: the tests rewrite a sample (a column scaled, a column added) and
// compute figures from it independently.
struct DataTable {
  std::vector<std::string> names;
  std::vector<std::vector<double> > rows;

  // The header's names and every row of numbers; a row of another length
  // than the header fails the test and is left out.
  static DataTable parsed(const std::string& text) {
    DataTable t;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::istringstream header(line);
    for (std::string name; header >> name;) t.names.push_back(name);
    while (std::getline(lines, line)) {
      std::istringstream cells(line);
      std::vector<double> row;
      for (double x = 0.0; cells >> x;) row.push_back(x);
      if (row.empty()) continue;
      EXPECT_EQ(t.names.size(), row.size()) << line;
      if (row.size() == t.names.size()) t.rows.push_back(row);
    }
    return t;
  }

  unsigned long column(const std::string& name) const {
    for (unsigned long c = 0; c < names.size(); ++c) {
      if (names[c] == name) return c;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }

  // The text of a data file, each number to the 17 digits that bring it
  // back exactly.
  std::string text() const {
    std::ostringstream out;
    for (unsigned long c = 0; c < names.size(); ++c) {
      out << (c ? "\t" : "") << names[c];
    }
    out << "\n";
    out.precision(17);
    for (const std::vector<double>& row : rows) {
      for (unsigned long c = 0; c < row.size(); ++c) {
        out << (c ? "\t" : "") << row[c];
      }
      out << "\n";
    }
    return out.str();
  }
};

}  // namespace kestrumtest

#endif
