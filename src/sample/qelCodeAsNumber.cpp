// The expressions of the rows that read a cell of the missing-value code
// as a number (see the header): the record that the sample reader keeps
// of them while it reads the rows.

#include "qelCodeAsNumber.h"

#include <algorithm>
#include <utility>

void qelCodeAsNumber::watch(Reader&& reader,
                            const qelFormulaColumns::Readings& readings,
                            const qelFormulaColumns::ColumnOf& columnOf) {
  for (const auto& c : readings) {
    if (!c.second.asNumber || !c.second.test.empty()) continue;
    reader.columns.push_back(columnOf(c.first));
    reader.names.push_back(c.first);
    reader.readings.push_back(c.second);
  }
  if (reader.columns.empty()) return;
  reader.seen.assign(reader.columns.size(), 0);
  for (unsigned long c : reader.columns) {
    const std::vector<unsigned long>::iterator at =
        std::lower_bound(columns.begin(), columns.end(), c);
    if (at == columns.end() || *at != c) columns.insert(at, c);
  }
  readers.push_back(std::move(reader));
}

void qelCodeAsNumber::noteFrom(Reader& r, std::size_t k, const qelReal* row,
                               float missing, unsigned long rowId,
                               qelReal value) {
  if (r.rows++ == 0) r.firstValue = value;
  if (r.firstRows.size() < shownRows) r.firstRows.push_back(rowId);
  for (; k < r.columns.size(); ++k) {
    if (qelMissingCode::holds(row[r.columns[k]], missing)) r.seen[k] = 1;
  }
}
