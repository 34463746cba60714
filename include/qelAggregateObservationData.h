#ifndef qelAggregateObservationData_h
#define qelAggregateObservationData_h

#include <iosfwd>
#include <vector>

#include "qelObservationData.h"

/// An aggregate observation: its member observations in data order, the
/// one that closes it last.
class qelAggregateObservationData {
 public:
  /// Weight of the first member, 0 without members.
  qelReal getWeight() const;
  /// Group of the first member, 0 without members.
  qelReal getGroup() const;
  unsigned long getSize() const;
  void writeBinary(std::ostream& out) const;
  void readBinary(std::istream& in);

  std::vector<qelObservationData> theMembers;
};

std::ostream& operator<<(std::ostream& out,
                         const qelAggregateObservationData& a);

#endif
