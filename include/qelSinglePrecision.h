#ifndef qelSinglePrecision_h
#define qelSinglePrecision_h

#include "qelTypes.h"

// The numbers of the model file are kept in single precision, but for a
// number that a comparison reads, which is the double nearest its text.
// These functions say how the reader rounds a number, which text a writer
// gives so that the reader gets the same value back, and whether the value
// kept is still the number as written. The model file's reader and the
// writer of the rewritten specification (the .res) call them.

/// `d` rounded to the nearest single-precision value; beyond the range of
/// single precision (from the midpoint between the largest float and 2^128
/// on) an infinity of the same sign.
float qelToSingle(double d);

/// The value that the model file's reader keeps for a number token: the
/// decimal number rounded to double precision, then to single precision.
float qelReadSingle(const qelString& text);

/// The double nearest the number token `text`: the value of a number that
/// a comparison reads.
double qelReadDouble(const qelString& text);

/// The shortest text, at most 17 significant digits, that qelReadDouble
/// turns into `value`, in the notation of a stream, at least its six
/// digits: "0.3", "61200.009", "20000001", "0.30000000000000004" for 0.1 +
/// 0.2. A value that is not finite is written as a stream writes it.
qelString qelDoubleText(qelReal value);

/// The shortest text, at most 9 significant digits, that qelReadSingle
/// turns into the single-precision value of `value`, in the notation of a
/// stream (printf's %g): "0.3" for 0.30000001192092896, "1.2345678",
/// "16777216", "1e-07", "3.4e+38". Where six digits give the value back
/// the text is a stream's default one ("10", "100000"). An infinity, the
/// value that the reader keeps for a number beyond the range of single
/// precision, is "1e+39" or "-1e+39", which the reader reads as that
/// infinity again; any other value whose single-precision value is not
/// finite is written as a stream writes it. A zero of either sign is "0".
qelString qelSingleText(qelReal value);

/// Whether qelSingleText gives `a` and `b` one text. Where both
/// single-precision values are finite nothing is written: each text reads
/// back as its value, so that two share a text exactly when they are the
/// same float, a zero's sign included (1e-50 is "0", -1e-50 "-0").
bool qelSameSingleText(qelReal a, qelReal b);

/// `value` with the 9 significant digits that show every single-precision
/// value apart: 16777216 for 16777217 read, 0.300000012 for 0.3 read.
qelString qelSingleDigits(float value);

/// True when `value`, the single-precision value of the number token
/// `text` (sign, digits, decimal point, digits, exponent), lies within half
/// a unit of the last digit written: 0.1 (kept as 0.100000001) and
/// 0.30000001 (kept as 0.300000012) are kept, 16777217 (kept as 16777216)
/// is not. The last digit of an exponent form counts at its power: 1.5e3
/// is written to the hundreds. A value exactly half a unit away is kept.
/// The comparison is exact (on the decimal expansion of the value).
bool qelSingleKeepsWritten(const qelString& text, float value);

#endif
