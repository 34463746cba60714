#ifndef qelIndividualData_h
#define qelIndividualData_h

#include <iosfwd>
#include <memory>
#include <vector>

#include "qelAggregateObservationData.h"
#include "qelObservationData.h"

/// Everything of one individual (decision maker): its observations, or its
/// aggregate observations, its panel id and the draws of its panel draw
/// attributes, held once for all its observations.
class qelIndividualData {
 public:
  /// Empty lists and the id qelBadId.
  qelIndividualData();
  /// Weight of the first observation, else of the first aggregate
  /// observation (see qelAggregateObservationData::getWeight), else 0.
  qelReal getWeight() const;
  /// Group, by the same rule as the weight.
  qelReal getGroup() const;
  /// SNP value of term `term` (from 0) of draw `drawNumber` (from 1) of the
  /// first observation; 0 with a warning when there is none.
  qelReal getUnifDrawsForSnpPolynomial(unsigned long drawNumber,
                                       unsigned short term) const;
  /// Gives every observation and aggregate member the individual's draw
  /// layout and panel draws.
  void linkDraws();
  void writeBinary(std::ostream& out) const;
  /// Fills the individual from the next record, its draws included; a
  /// record whose blocks do not fit its layout leaves the stream failed.
  void readBinary(std::istream& in);

  std::vector<qelObservationData> theObservations;
  std::vector<qelAggregateObservationData> theAggregateObservations;
  /// Panel id; qelBadId without panel data.
  unsigned long id;
  /// The sample's draw layout (null without draws).
  std::shared_ptr<const qelDrawLayout> drawLayout;
  /// The draws of the panel attributes (null without any).
  std::shared_ptr<const qelPanelDraws> panelDraws;
};

std::ostream& operator<<(std::ostream& out, const qelIndividualData& ind);

#endif
