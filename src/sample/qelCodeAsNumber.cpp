// The expressions of the rows that read a cell of the missing-value code
// as a number (see the header): the record that the sample reader keeps
// of them while it reads the rows.

#include "qelCodeAsNumber.h"

#include <algorithm>
#include <utility>

void qelCodeAsNumber::watch(Reader&& reader,
                            const qelFormulaColumns& formulas) {
  for (const auto& c : formulas.of(reader.expression)) {
    if (!c.second.asNumber) continue;
    reader.columns.push_back(formulas.columnOf()(c.first));
    reader.names.push_back(c.first);
    reader.readings.push_back(c.second);
  }
  if (reader.columns.empty()) return;
  reader.reads.reset(
      new qelCodeReads(reader.expression, formulas, reader.columns));
  reader.seen.assign(reader.columns.size(), 0);
  for (unsigned long c : reader.columns) {
    const std::vector<unsigned long>::iterator at =
        std::lower_bound(columns.begin(), columns.end(), c);
    if (at == columns.end() || *at != c) columns.insert(at, c);
  }
  readers.push_back(std::move(reader));
}

void qelCodeAsNumber::note(Reader& r, const qelReal* row, float missing,
                           unsigned long rowId, qelReal value) {
  if (!r.reads->onRow(row, missing, r.seen)) return;
  if (r.rows++ == 0) r.firstValue = value;
  if (r.firstRows.size() < shownRows) r.firstRows.push_back(rowId);
}
