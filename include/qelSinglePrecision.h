#ifndef qelSinglePrecision_h
#define qelSinglePrecision_h

#include "qelTypes.h"

// The numbers of the model file are kept in single precision. These
// functions say how the reader rounds a number, which text a writer gives
// so that the reader gets the same value back, and whether the value kept
// is still the number as written. The model file's reader and the writer
// of the rewritten specification (the .res) call them.

/// `d` rounded to the nearest single-precision value; beyond the range of
/// single precision (from the midpoint between the largest float and 2^128
/// on) an infinity of the same sign.
float qelToSingle(double d);

/// The value that the model file's reader keeps for a number token: the
/// decimal number rounded to double precision, then to single precision.
float qelReadSingle(const qelString& text);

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

/// The number written with fewer significant digits than the number token
/// `text` that single precision holds as the same value `value` (the
/// value kept for `text`), in plain decimals where they are short: "0.3"
/// for 0.30000001, "20000000" for 20000001. Empty where the fewest digits
/// that give `value` back write the number of `text` itself ("0.10" for
/// 0.1) or where `value` is not finite.
qelString qelSingleShorterText(const qelString& text, float value);

/// A comparison with the number token `text` rewritten so that single
/// precision tells the values written `text` from those written
/// `neighbour`: a value x compared as x * scale - round, computed in
/// double precision and rounded to single precision as the comparisons of
/// the rows round a value, equals `rest` as the model file keeps it for x
/// written `text` and differs from it for x written `neighbour`. The
/// scale is a power of ten ("" for 1), the round number an integer that
/// single precision holds exactly (negative for a negative `text`), and
/// the rest the digits that they leave, held as written and with no
/// shorter number of its value: 61200.009 is 61200 and 0.009, 0.30000001
/// is 10, 3 and 0.0000001. False where no scale up to 1e10 gives one.
struct qelSingleSplit {
  qelString scale;
  qelString round;
  qelString rest;
};
bool qelSingleSeparation(const qelString& text, const qelString& neighbour,
                         qelSingleSplit* split);

#endif
