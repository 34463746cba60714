#ifndef qelRandomParameter_h
#define qelRandomParameter_h

#include <ostream>
#include <vector>

#include "qelBetaLikeParameter.h"
#include "qelDistribType.h"
#include "qelTypes.h"

/**
 * One random coefficient of the specification: mean and spread parameters
 * (borrowed records of the store's beta map), distribution, correlated
 * coefficients (borrowed records of the store's random-coefficient map)
 * and the data of the draw that realises it.
 */
class qelRandomParameter {
 public:
  qelRandomParameter();

  /// Mean parameter name, "_", spread parameter name.
  qelString name;
  qelDistribType distribution;
  qelBetaLikeParameter* locationParameter;
  qelBetaLikeParameter* scaleParameter;
  std::vector<qelRandomParameter*> correlatedParameters;
  /// Number of the draw attribute of this coefficient.
  unsigned long randomAttributeId;
  qelBoolean isPanel;
  /// Probability that the coefficient is zero.
  qelReal massAtZero;
};

/// Name, " Location {...}", " StdDev {...}" and the correlated names
/// between " [" and "]".
std::ostream& operator<<(std::ostream& str, const qelRandomParameter& p);

/// Descending order of (location id, scale id); false, with a warning,
/// when a parameter of either record is not linked.
qelBoolean operator<(const qelRandomParameter& a, const qelRandomParameter& b);

#endif
