#ifndef qelObservationData_h
#define qelObservationData_h

#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

/**
 * One observation of the sample. The generated estimator reads
 * `observation->attributes[id].value`, so the names `attributes` and
 * `value` are fixed.
 */
class qelObservationData {

 public:
  /// One attribute of an observation.
  class qelAttributes {
   public:
    /// Name "__noname" and the missing-value code of the settings.
    qelAttributes();
    qelString name;
    qelReal value;
  };

  /// One entry per attribute id.
  std::vector<qelAttributes> attributes;

  /// One vector per draw: entry d - 1 holds, for draw number d, one value
  /// per draw attribute.
  std::vector<qelVariables> draws;
};

#endif
