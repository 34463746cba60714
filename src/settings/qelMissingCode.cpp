// The missing-value code of the data: its test and its text.

#include "qelMissingCode.h"

#include <cmath>
#include <limits>

#include "qelParameters.h"
#include "qelSinglePrecision.h"
#include "qelStringUtils.h"

float qelMissingCode::ofSettings() {
  return qelParameters::the()->getgevMissingValue();
}

// The bounds lie halfway to the neighbouring floats. For 99999 these are 0.0078125 away, giving
// 99998.99609375 and 99999.00390625.
void qelMissingCode::interval(float code, qelReal* low, qelReal* high) {
  const float inf = std::numeric_limits<float>::infinity();
  const qelReal m = code;
  *low = 0.5 * (m + static_cast<qelReal>(std::nextafter(code, -inf)));
  *high = 0.5 * (m + static_cast<qelReal>(std::nextafter(code, inf)));
}

qelString qelMissingCode::text() {
  const float code = ofSettings();
  double written = 0.0;
  // Prefers the number as the parameters file wrote it; writtenReal refuses once the setting no
  // longer equals that number as a float.
  if (qelParameters::the()->writtenReal("gevMissingValue", code, &written)) {
    return withPlainExponent(textGivingBack(written));
  }
  return withPlainExponent(qelSingleText(code));
}
