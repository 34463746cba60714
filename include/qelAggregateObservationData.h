#ifndef qelAggregateObservationData_h
#define qelAggregateObservationData_h

#include <iosfwd>
#include <vector>

#include "qelObservationData.h"

/// An aggregate observation: its member observations in data order, the
/// one that closes it last.
///
/// Its weight multiplies its term w ln sum_m a_m P_m, as the weight of an
/// observation multiplies its own, so that a weight of w counts the
/// aggregate w times. The members of non-zero weight share that weight (the
/// sample reader refuses others); a member of weight 0 is left out of the
/// sum.
class qelAggregateObservationData {
 public:
  /// The weight of the aggregate: that of its first member of non-zero
  /// weight; 0 when every member has the weight 0 or there is none.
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
