#include "qelParseReal.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when [begin, end) is exactly one number of the classic decimal form.
bool hasDecimalForm(const char* begin, const char* end) {
  const char* p = begin;
  if (p < end && (*p == '+' || *p == '-')) {
    ++p;
  }
  const char* digitsStart = p;
  while (p < end && isDigit(*p)) {
    ++p;
  }
  std::ptrdiff_t digits = p - digitsStart;
  if (p < end && *p == '.') {
    ++p;
    const char* fraction = p;
    while (p < end && isDigit(*p)) {
      ++p;
    }
    digits += p - fraction;
  }
  if (digits == 0) {
    return false;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) {
      ++p;
    }
    const char* exponent = p;
    while (p < end && isDigit(*p)) {
      ++p;
    }
    if (p == exponent) {
      return false;
    }
  }
  return p == end;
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

qelBoolean qelParseReal(const char* begin, const char* end, qelReal& value) {
  if (!hasDecimalForm(begin, end)) {
    return qelFALSE;
  }
  // std::from_chars takes no leading plus sign; the form is checked above,
  // so what follows it is a number.
  const char* digits = (*begin == '+') ? begin + 1 : begin;
  qelReal x = 0.0;
  std::from_chars_result r = std::from_chars(digits, end, x);
  if (r.ec == std::errc::result_out_of_range) {
    return convertOutOfRange(begin, end, value) ? qelTRUE : qelFALSE;
  }
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(x)) {
    return qelFALSE;
  }
  value = x;
  return qelTRUE;
}

qelBoolean qelParseReal(const qelString& token, qelReal& value) {
  return qelParseReal(token.data(), token.data() + token.size(), value);
}
