#include "qelParseReal.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// std::from_chars in its general format reads exactly the classic decimal
// form (minus sign, digits with an optional point, optional exponent) and
// also "inf", "infinity" and "nan" forms, which all begin with a letter.
// The number form is therefore that of from_chars, with an optional plus
// sign in place of the minus and a digit or a point right after the sign.
// Returns where from_chars starts, or NULL for a token of another form.
const char* numberStart(const char* begin, const char* end) {
  const char* p = begin;
  if (p < end && *p == '+') {
    ++p;
    if (p < end && *p == '-') {
      return NULL;
    }
  }
  const char* digits = (p < end && *p == '-') ? p + 1 : p;
  if (digits == end || !(isDigit(*digits) || *digits == '.')) {
    return NULL;
  }
  return p;
}

// Conversion through a classic-locale stream: used only for the values
// that std::from_chars reports out of range, so that a value too small for
// a double reads as zero and one too large is refused.
bool convertOutOfRange(const char* begin, const char* end, qelReal& value) {
  std::istringstream str(std::string(begin, end));
  str.imbue(std::locale::classic());
  qelReal x = 0.0;
  str >> x;
  if (str.fail() || !std::isfinite(x)) {
    return false;
  }
  value = x;
  return true;
}

}  // namespace

const double qelExactPowersOfTen[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

qelBoolean qelParseReal(const char* begin, const char* end, qelReal& value) {
  qelReal plain = 0.0;
  if (qelScanPlainDecimal(begin, end, plain) == end) {
    value = plain;
    return qelTRUE;
  }
  const char* digits = numberStart(begin, end);
  if (digits == NULL) {
    return qelFALSE;
  }
  qelReal x = 0.0;
  std::from_chars_result r = std::from_chars(digits, end, x);
  if (r.ptr != end) {
    return qelFALSE;
  }
  if (r.ec == std::errc::result_out_of_range) {
    return convertOutOfRange(begin, end, value) ? qelTRUE : qelFALSE;
  }
  if (r.ec != std::errc() || !std::isfinite(x)) {
    return qelFALSE;
  }
  value = x;
  return qelTRUE;
}

qelBoolean qelParseReal(const qelString& token, qelReal& value) {
  return qelParseReal(token.data(), token.data() + token.size(), value);
}
