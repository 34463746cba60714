#ifndef qelParseReal_h
#define qelParseReal_h

#include "qelTypes.h"

/// Reads a whole token as a classic decimal number: an optional sign,
/// digits with an optional point and fraction, an optional exponent (e or
/// E, optional sign, digits). Anything else ("nan", "inf", hexadecimal
/// forms, trailing characters, a decimal comma, a value beyond the range of
/// a double) is refused: the result is false and `value` is unchanged.
/// A value too small for a double reads as zero.
qelBoolean qelParseReal(const qelString& token, qelReal& value);

/// The same for the characters in [begin, end), read in place.
qelBoolean qelParseReal(const char* begin, const char* end, qelReal& value);

/// 10^0 to 10^22, the powers of ten that a double holds exactly.
extern const double qelExactPowersOfTen[23];

namespace qelParseRealDetail {

// The scan of qelScanPlainDecimal. `Bounded` false: no test against
// `end`, for characters that a byte which cannot continue a number ends.
template <bool Bounded>
inline const char* scanPlainDecimal(const char* begin, const char* end,
                                    qelReal& value) {
  const char* p = begin;
  const bool negative = ((!Bounded || p < end) && *p == '-');
  if ((!Bounded || p < end) && (*p == '-' || *p == '+')) {
    ++p;
  }
  const char* first = p;
  unsigned long long m = 0;
  unsigned d = 0;
  while ((!Bounded || p < end) &&
         (d = static_cast<unsigned char>(*p) - '0') <= 9) {
    m = m * 10 + d;
    ++p;
  }
  long nDigits = p - first;
  long nFraction = 0;
  if ((!Bounded || p < end) && *p == '.') {
    const char* point = ++p;
    while ((!Bounded || p < end) &&
           (d = static_cast<unsigned char>(*p) - '0') <= 9) {
      m = m * 10 + d;
      ++p;
    }
    nFraction = p - point;
    nDigits += nFraction;
  }
  // At most 19 digits: the fraction's at most 22 follow.
  if (nDigits == 0 || nDigits > 19 || m > (1ULL << 53) ||
      ((!Bounded || p < end) && (*p == 'e' || *p == 'E'))) {
    return NULL;
  }
  // m <= 2^53 converts as a signed number, in one instruction.
  const double whole = static_cast<double>(static_cast<long long>(m));
  const double x =
      (nFraction == 0) ? whole : whole / qelExactPowersOfTen[nFraction];
  value = negative ? -x : x;
  return p;
}

}  // namespace qelParseRealDetail

/// Reads the common cell of a data file from `begin`: an optional sign,
/// digits, an optional point and fraction, no exponent, at most 19 digits
/// in all, the digits forming a whole number m of at most 2^53 (the
/// fraction then has at most 19 digits). m and 10^k are then exact
/// doubles and m / 10^k is the correctly rounded value of the number, the
/// one qelParseReal gives. Returns where the number stops (the caller
/// checks that the cell ends there), or NULL, with `value` unchanged, when
/// the characters from `begin` do not start such a number; the caller then
/// reads the cell with qelParseReal.
inline const char* qelScanPlainDecimal(const char* begin, const char* end,
                                       qelReal& value) {
  return qelParseRealDetail::scanPlainDecimal<true>(begin, end, value);
}

/// The same for characters followed by a byte that is no digit, sign,
/// point, e or E (a line of qelLineReader, whose end is such a byte): the
/// scan never compares its position with an end.
inline const char* qelScanTerminatedDecimal(const char* begin,
                                            qelReal& value) {
  return qelParseRealDetail::scanPlainDecimal<false>(begin, NULL, value);
}

#endif
