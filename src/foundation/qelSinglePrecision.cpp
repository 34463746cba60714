// Single precision of the model file's numbers: the rounding of the reader,
// the texts that give a value back, and the comparison of a value kept
// with the number as written.

#include "qelSinglePrecision.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

#include "qelFormatRealNumbers.h"

float qelToSingle(double d) {
  static const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (d >= overflow) return std::numeric_limits<float>::infinity();
  if (d <= -overflow) return -std::numeric_limits<float>::infinity();
  if (d > FLT_MAX) return FLT_MAX;
  if (d < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(d);
}

double qelReadDouble(const qelString& text) {
  return std::strtod(text.c_str(), NULL);
}

float qelReadSingle(const qelString& text) {
  return qelToSingle(qelReadDouble(text));
}

namespace {

qelString printed(const char* format, int digits, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, digits, value);
  return text;
}

bool sameSingle(float a, float b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

qelString qelSingleText(qelReal value) {
  const float kept =
      qelToSingle(qelFormatRealNumbers::withoutNegativeZero(value));
  if (std::isinf(kept) && std::isinf(value)) {
    // An infinity (a bound that is no bound) as a number that the reader
    // turns into it again: a stream's "inf" is no number of the model file.
    return value < 0.0 ? "-1e+39" : "1e+39";
  }
  if (!std::isfinite(kept)) {
    std::ostringstream str;
    str.imbue(std::locale::classic());
    str << value;
    return str.str();
  }
  // Nine significant digits tell every float apart; fewer often do. Any
  // more digits than the fewest that do stay as near, and read back the
  // same: a stream's six are kept where they suffice, so that 10 is "10"
  // (not "1e+01") and the texts are those of a stream wherever six digits
  // give the value back.
  int digits = 1;
  while (digits < 9 &&
         !sameSingle(qelReadSingle(printed("%.*g", digits, kept)), kept)) {
    ++digits;
  }
  return printed("%.*g", digits < 6 ? 6 : digits, kept);
}

bool qelSameSingleText(qelReal a, qelReal b) {
  const float ka = qelToSingle(qelFormatRealNumbers::withoutNegativeZero(a));
  const float kb = qelToSingle(qelFormatRealNumbers::withoutNegativeZero(b));
  if (std::isfinite(ka) && std::isfinite(kb)) return sameSingle(ka, kb);
  return qelSingleText(a) == qelSingleText(b);
}

qelString qelDoubleText(qelReal value) {
  if (!std::isfinite(value)) {
    std::ostringstream str;
    str.imbue(std::locale::classic());
    str << value;
    return str.str();
  }
  // As qelSingleText: the fewest digits that give the value back, a
  // stream's six where they suffice.
  int digits = 1;
  while (digits < 17 &&
         qelReadDouble(printed("%.*g", digits, value)) != value) {
    ++digits;
  }
  return printed("%.*g", digits < 6 ? 6 : digits, value);
}

qelString qelSingleDigits(float value) { return printed("%.*g", 9, value); }

namespace {

// A non-negative number as an integer of decimal digits times a power of
// ten: `digits` without leading or trailing zeros ("" for 0), `last` the
// power of ten of the last digit.
struct qelDecimal {
  qelString digits;
  long long last;
};

qelDecimal normalised(qelString digits, long long last) {
  const size_t first = digits.find_first_not_of('0');
  if (first == qelString::npos) return qelDecimal{qelString(), 0};
  digits.erase(0, first);
  const size_t end = digits.find_last_not_of('0') + 1;
  last += static_cast<long long>(digits.size() - end);
  digits.erase(end);
  return qelDecimal{digits, last};
}

bool operator==(const qelDecimal& a, const qelDecimal& b) {
  return a.digits == b.digits && (a.digits.empty() || a.last == b.last);
}

// The number token as written, and the power of ten of its last digit.
bool parseWritten(const qelString& text, bool* negative, qelDecimal* written,
                  long long* lastDigit) {
  size_t i = 0;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = (text[i] == '-');
    ++i;
  }
  qelString digits;
  long long fraction = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // Saturated far beyond any exponent that leaves a finite non-zero
    // float, so that the arithmetic below cannot overflow.
    const long long bound = 1000000000000LL;
    exponent = std::strtoll(text.c_str() + i + 1, NULL, 10);
    if (exponent > bound) exponent = bound;
    if (exponent < -bound) exponent = -bound;
  }
  *lastDigit = exponent - fraction;
  *written = normalised(digits, *lastDigit);
  return true;
}

// digits + 1, as decimal digits.
qelString incremented(qelString digits) {
  for (size_t k = digits.size(); k > 0; --k) {
    if (digits[k - 1] != '9') {
      ++digits[k - 1];
      return digits;
    }
    digits[k - 1] = '0';
  }
  return "1" + digits;
}

}  // namespace

bool qelSingleKeepsWritten(const qelString& text, float value) {
  bool negative = false;
  qelDecimal written;
  long long unit = 0;
  if (!parseWritten(text, &negative, &written, &unit)) return false;
  if (!std::isfinite(value)) return false;
  if (value == 0.0f || written.digits.empty()) {
    return value == 0.0f && written.digits.empty();
  }
  if (negative != (value < 0.0f)) return false;
  // The exact decimal expansion of the value: a float has at most 112
  // significant decimal digits, and glibc prints them exactly.
  char expansion[260];
  std::snprintf(expansion, sizeof(expansion), "%.200e",
                static_cast<double>(std::fabs(value)));
  const qelString all(expansion);
  const size_t e = all.find('e');
  const qelString digits = all.substr(0, 1) + all.substr(2, e - 2);
  const long long lead = std::strtoll(all.c_str() + e + 1, NULL, 10);
  // The value rounded to a multiple of the unit of the last written digit:
  // the digits kept down to that unit, and the rest below it.
  const long long kept = lead - unit + 1;
  if (kept < 0) return false;  // below a tenth of one unit
  if (kept >= static_cast<long long>(digits.size())) {
    return written ==
           normalised(digits, lead - static_cast<long long>(digits.size()) + 1);
  }
  const qelString head = digits.substr(0, static_cast<size_t>(kept));
  const qelString rest = digits.substr(static_cast<size_t>(kept));
  const bool restZeros =
      rest.find_first_not_of('0', 1) == qelString::npos;
  const bool below = rest[0] < '5';
  const bool tie = rest[0] == '5' && restZeros;
  const bool above = !below && !tie;
  if ((below || tie) && written == normalised(head, unit)) return true;
  if ((above || tie) && written == normalised(incremented(head), unit)) {
    return true;
  }
  return false;
}
