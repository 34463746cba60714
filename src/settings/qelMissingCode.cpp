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

void qelMissingCode::interval(float code, qelReal* low, qelReal* high) {
  const float inf = std::numeric_limits<float>::infinity();
  const qelReal m = code;
  *low = 0.5 * (m + static_cast<qelReal>(std::nextafter(code, -inf)));
  *high = 0.5 * (m + static_cast<qelReal>(std::nextafter(code, inf)));
}

namespace {

// A number's text with its exponent as a user writes it: no "+" and no
// leading zero ("1e-08" is "1e-8", "-9.99e+30" is "-9.99e30").
qelString withPlainExponent(const qelString& text) {
  const qelString::size_type e = text.find_first_of("eE");
  if (e == qelString::npos) return text;
  qelString::size_type digits = e + 1;
  qelString sign;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
    if (text[digits] == '-') sign = "-";
    ++digits;
  }
  const qelString::size_type first = text.find_first_not_of('0', digits);
  if (first == qelString::npos) return text.substr(0, e);
  return text.substr(0, e + 1) + sign + text.substr(first);
}

}  // namespace

qelString qelMissingCode::text() {
  const float code = ofSettings();
  double written = 0.0;
  if (qelParameters::the()->writtenReal("gevMissingValue", code, &written)) {
    return withPlainExponent(textGivingBack(written));
  }
  return withPlainExponent(qelSingleText(code));
}
