#ifndef qelIndividualData_h
#define qelIndividualData_h

#include <iosfwd>
#include <vector>

#include "qelAggregateObservationData.h"
#include "qelObservationData.h"

/// Everything of one individual (decision maker): its observations, or its
/// aggregate observations, and its panel id.
class qelIndividualData {
 public:
  /// Empty lists and the id qelBadId.
  qelIndividualData();
  /// Weight of the first observation, else of the first aggregate
  /// observation, else 0.
  qelReal getWeight() const;
  /// Group, by the same rule as the weight.
  qelReal getGroup() const;
  /// SNP value of term `term` (from 0) of draw `drawNumber` (from 1) of the
  /// first observation; 0 with a warning when there is none.
  qelReal getUnifDrawsForSnpPolynomial(unsigned long drawNumber,
                                       unsigned short term) const;
  void writeBinary(std::ostream& out) const;
  void readBinary(std::istream& in);

  std::vector<qelObservationData> theObservations;
  std::vector<qelAggregateObservationData> theAggregateObservations;
  /// Panel id; qelBadId without panel data.
  unsigned long id;
};

std::ostream& operator<<(std::ostream& out, const qelIndividualData& ind);

#endif
