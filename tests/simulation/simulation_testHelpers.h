#ifndef KESTRUM_SIMULATION_TEST_HELPERS_H
#define KESTRUM_SIMULATION_TEST_HELPERS_H

// Helpers of the Zheng-Fosgerau tests: a specification with named
// alternatives, error texts, and enumeration tables held as rows of floats.

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "qelError.h"
#include "qelModelSpec.h"
#include "qelUtilTerm.h"

namespace simtest {

// A fresh specification holding the alternatives (user id, name), with
// their internal indices assigned.
inline qelModelSpec* specWith(
    const std::vector<std::pair<unsigned long, std::string> >& alts) {
  qelModelSpec* spec = qelModelSpec::the(qelTRUE);
  std::list<qelUtilTerm> none;
  for (const auto& a : alts) {
    spec->addUtil(a.first, a.second, "AV_" + a.second, &none);
  }
  spec->compute_altIdToInternalId();
  return spec;
}

// The error's description, then the error released.
inline std::string takeError(qelError*& err) {
  std::string text = (err == NULL) ? "" : err->describe();
  delete err;
  err = NULL;
  return text;
}

// An enumeration table: rows of floats and the row pointers handed out.
class Table {
 public:
  Table(unsigned long rows, unsigned long columns)
      : cells(rows, std::vector<float>(columns, 0.0f)) {
    for (auto& row : cells) pointers.push_back(row.data());
  }
  float& at(unsigned long row, unsigned long column) {
    return cells[row][column];
  }
  // A table of no rows is still a table: its row array is not null.
  float** data() { return pointers.empty() ? &noRow : pointers.data(); }
  unsigned long rows() const { return cells.size(); }

 private:
  std::vector<std::vector<float> > cells;
  std::vector<float*> pointers;
  float* noRow = nullptr;
};

}  // namespace simtest

#endif
