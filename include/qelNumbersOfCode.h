#ifndef qelNumbersOfCode_h
#define qelNumbersOfCode_h

#include <cstddef>
#include <utility>
#include <vector>

/**
 * The attribute entries of a sample's observations whose value is the
 * missing-value code although no cell that they read holds it (a named
 * expression whose numbers give the code's value): numbers, not missing.
 * The sample reader notes them only in observations that hold a missing
 * cell too (qelObservationData::holdsMissingCode), where the tests of the
 * code run; they are rare, so the sample keeps them in this one table, by
 * the observation's row id, and a record carries none. The table answers
 * for any copy of a record, in memory or read back from the binary file,
 * since each keeps its row id.
 */
class qelNumbersOfCode {
 public:
  /// Notes entry `attrId` of the observation of row id `rowId` as a
  /// number. Rows are noted in increasing order of their ids, as the
  /// reader keeps them, and the entries of one row in increasing order.
  void add(unsigned long rowId, unsigned long attrId);
  /// Whether entry `attrId` of the observation of row id `rowId` was
  /// noted as a number.
  bool holds(unsigned long rowId, unsigned long attrId) const;
  bool empty() const { return entries.empty(); }
  /// Bytes that one noted entry takes.
  static std::size_t entryBytes() { return sizeof(Entry); }
  /// Forgets every entry.
  void clear();
  /// Releases the room that the table holds beyond its entries.
  void shrinkToFit() { entries.shrink_to_fit(); }

 private:
  typedef std::pair<unsigned long, unsigned long> Entry;
  /// (row id, attribute id), increasing.
  std::vector<Entry> entries;
};

#endif
