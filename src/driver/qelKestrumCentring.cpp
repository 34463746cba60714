// The run driver's shift of the columns that a shift common to every
// alternative leaves out of every probability (a time in seconds or a
// year in every alternative under one coefficient, a mean of 1e9 that
// every alternative's column shares): the utilities' terms are then of
// the shift's size where the probabilities read only their differences,
// so that the utilities, their derivatives (x_c - sum_j P_j x_j) and a
// Hessian by differences of those carry the shift's rounding, not the
// data's. Shifted by a value of their range (or one beside it, where the
// missing-value code would meet the shifted values), they carry their
// spread's.

#include <algorithm>
#include <cmath>

#include "qelDisplay.h"
#include "qelFastKestrum.h"
#include "qelKestrum.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelProbaMnlModel.h"
#include "qelSample.h"
#include "qelUtility.h"

void qelKestrum::centreSharedShifts(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  // The logit's probabilities read the differences of its utilities
  // alone, and so do a GEV model's: its generating function is homogeneous,
  // so that a shift common to every alternative of a row leaves each
  // probability as it was. The generated estimator evaluates this sample
  // with the code written from this model, which the run checked; it
  // computes the entries that the rows keep for the generalized utilities
  // itself, and those are left as they are. A function written by hand
  // reads the data as they are.
  const bool generated = runMode == 2 && userFunction != NULL &&
                         !userFunction->getWrittenModel().empty();
  if ((runMode != 0 && !generated) || sample == NULL || utility == NULL ||
      !spec->isGEV() || spec->isBP() || spec->isOL()) {
    return;
  }
  qelLinearUtility* linear = utility->linearUtilityOfEveryTerm();
  if (linear == NULL) return;
  // An attribute of a list far from 0 beside the list's range lies as far
  // beside its own (of a used attribute, the reading knows it; of an entry
  // that the rows keep for a generalized utility, only the rows do).
  const qelReal far = qelProbaMnlModel::farFromZero;
  const auto mayBeFar = [this, far](unsigned long id) {
    qelReal low = 0.0;
    qelReal high = 0.0;
    if (!sample->getValueRange(id, &low, &high)) return true;
    const qelReal magnitude = std::max(std::fabs(low), std::fabs(high));
    return high > low && magnitude > (far - 1.0) * (high - low);
  };
  const std::size_t shifted = sample->centreColumns(
      linear->sharedShiftColumns(mayBeFar), far, !generated, err);
  if (err != NULL || shifted == 0) return;
  // The sizes of the scores' terms are those of the values as read: the
  // data's own rounding, which a shift leaves as it was.
  linear->setAttributeShifts(&sample->getAttributeShifts());
  DEBUG_MESSAGE("Columns shifted by a value of their range: " << shifted);
}
