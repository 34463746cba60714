#ifndef qelParseReal_h
#define qelParseReal_h

#include "qelTypes.h"

/// Reads a whole token as a classic decimal number: an optional sign,
/// digits with an optional point and fraction, an optional exponent (e or
/// E, optional sign, digits). Anything else ("nan", "inf", hexadecimal
/// forms, trailing characters, a decimal comma, a value beyond the range of
/// a double) is refused: the result is false and `value` is unchanged.
qelBoolean qelParseReal(const qelString& token, qelReal& value);

#endif
