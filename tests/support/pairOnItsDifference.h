#ifndef KESTRUM_TEST_PAIR_ON_ITS_DIFFERENCE_H
#define KESTRUM_TEST_PAIR_ON_ITS_DIFFERENCE_H

#include <string>

#include "dataTable.h"
#include "textEdits.h"

namespace kestrumtest {

// The logit of tests/data/verdicts/pair-1e8-wide (B1 * Z beside B2 * ZZ,
// ZZ = Z + 1e-8 of its spread times a draw with an effect of its own)
// rewritten as S * Z + BD * D, S = B1 + B2, D = (ZZ - Z) 1e8 and BD =
// B2 / 1e8: the same model, whose maximum an optimiser finds by itself.
// The difference is exact, Z and ZZ lying within a factor 2 of each other.
struct PairOnItsDifference {
  std::string model;
  std::string data;
};

inline PairOnItsDifference pairOnItsDifference(const std::string& model,
                                               const std::string& data) {
  PairOnItsDifference out;
  out.model = edited(
      edited(model, "B1      0  -1e+09 1e+09 0", "S       0  -10 10 0"),
      "B2      0  -1e+09 1e+09 0", "BD      0  -10 10 0");
  for (const char* j : {"1", "2", "3"}) {
    out.model = edited(out.model, std::string("B1 * Z") + j + " + B2 * ZZ" + j,
                       std::string("S * Z") + j + " + BD * D" + j);
  }
  DataTable t = DataTable::parsed(data);
  for (std::vector<double>& row : t.rows) {
    for (const char* j : {"1", "2", "3"}) {
      row.push_back((row[t.column(std::string("ZZ") + j)] -
                     row[t.column(std::string("Z") + j)]) *
                    1e8);
    }
  }
  for (const char* j : {"1", "2", "3"}) t.names.push_back(std::string("D") + j);
  out.data = t.text();
  return out;
}

}  // namespace kestrumtest

#endif
