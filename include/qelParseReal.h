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

#endif
