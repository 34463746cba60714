// The utility function of a run: the linear utility alone, or the sum of
// the linear and the generalized utilities when the model file has
// [GeneralizedUtilities] entries. Kept apart from the rest of the
// specification: only the run driver asks for it.

#include "qelAdditiveUtility.h"
#include "qelGeneralizedUtility.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"

qelUtility* qelModelSpec::getFullUtilityFunction(qelError*& /*err*/) {
  const short withRandom = isMixedLogit() ? 1 : 0;
  if (nonLinearUtilities.empty()) {
    return new qelLinearUtility(withRandom);
  }
  qelAdditiveUtility* sum = new qelAdditiveUtility();
  sum->addUtility(new qelLinearUtility(withRandom));
  sum->addUtility(new qelGeneralizedUtility());
  return sum;
}
