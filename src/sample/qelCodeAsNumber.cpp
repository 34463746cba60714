// The expressions of the rows that read a cell of the missing-value code
// as a number (see the header): the record that the sample reader keeps
// of them while it reads the rows.

#include "qelCodeAsNumber.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "qelMissingCode.h"
#include "qelStringUtils.h"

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
    if (at == columns.end() || *at != c) {
      values.insert(values.begin() + (at - columns.begin()), ColumnValues());
      columns.insert(at, c);
    }
  }
  readers.push_back(std::move(reader));
}

const qelCodeAsNumber::ColumnValues& qelCodeAsNumber::valuesOf(
    unsigned long column) const {
  static const ColumnValues none;
  const std::vector<unsigned long>::const_iterator at =
      std::lower_bound(columns.begin(), columns.end(), column);
  if (at == columns.end() || *at != column) return none;
  return values[at - columns.begin()];
}

bool qelCodeAsNumber::isDummy(const ColumnValues& v, float missing) {
  const qelReal code = missing;
  // The code holds one of the two values, every other cell the other.
  return (code == 0.0 || code == 1.0) && v.least == 1.0 - code &&
         v.greatest == v.least;
}

bool qelCodeAsNumber::codeIsValueOf(const ColumnValues& v, float missing) {
  const qelReal code = missing;
  return isDummy(v, missing) || (v.least < code && code < v.greatest);
}

// Why the code is a value of `column` (qelCodeAsNumber::codeIsValueOf).
qelString qelCodeAsNumber::valueText(const qelString& column,
                                     const ColumnValues& v, float missing) {
  if (isDummy(v, missing)) {
    return "every cell of " + column + " is 0 or 1";
  }
  std::ostringstream str;
  str << "the code lies among the values of " << column << " (from "
      << textGivingBack(v.least) << " to " << textGivingBack(v.greatest)
      << ")";
  return str.str();
}

// What the code does to columns that take it as a value, and what to write
// instead of leaving its rows out, which would drop every row of that
// value.
qelString qelCodeAsNumber::remedyForValues(
    const std::vector<qelString>& valued, const std::vector<qelString>& why,
    const qelString& code, float missing) {
  const bool one = (valued.size() == 1);
  std::ostringstream str;
  str << joinNames(why) << ", and under the code " << code << " every "
      << code << " of " << (one ? "it" : "them")
      << " is missing, so that leaving such rows out would drop every row "
         "where "
      << (one ? valued[0] + " is" : "one of them is") << " " << code
      << ". Write instead a code that no cell of the data holds "
         "(gevMissingValue in [GEV]: ";
  // The default is no remedy where it is the code.
  if (qelMissingCode::holds(99999.0, missing)) {
    str << "-999.0 where the data mark their missing cells so";
  } else {
    str << "the default 99999, or -999.0 where the data mark their missing "
           "cells so";
  }
  str << "), or, where " << code
      << " must stay the code of other columns, keep the expression, which "
         "takes each "
      << code << " of " << joinNames(valued) << " as the number " << code;
  return str.str();
}

void qelCodeAsNumber::note(Reader& r, const qelReal* row, float missing,
                           unsigned long rowId, qelReal value) {
  if (!r.reads->onRow(row, missing, r.seen)) return;
  if (r.rows++ == 0) r.firstValue = value;
  if (r.firstRows.size() < shownRows) r.firstRows.push_back(rowId);
}
