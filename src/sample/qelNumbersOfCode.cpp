#include "qelNumbersOfCode.h"

#include <algorithm>

void qelNumbersOfCode::add(unsigned long rowId, unsigned long attrId) {
  const Entry entry(rowId, attrId);
  if (entries.empty() || entries.back() < entry) {
    entries.push_back(entry);
    return;
  }
  // Out of order (a caller that fills the table by hand): kept sorted,
  // each entry once.
  const std::vector<Entry>::iterator at =
      std::lower_bound(entries.begin(), entries.end(), entry);
  if (at == entries.end() || *at != entry) {
    entries.insert(at, entry);
  }
}

bool qelNumbersOfCode::holds(unsigned long rowId,
                             unsigned long attrId) const {
  return std::binary_search(entries.begin(), entries.end(),
                            Entry(rowId, attrId));
}

void qelNumbersOfCode::clear() {
  entries.clear();
  entries.shrink_to_fit();
}
