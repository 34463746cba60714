#ifndef qelMissingCode_h
#define qelMissingCode_h

#include "qelTypes.h"

/**
 * The missing-value code of the data (the setting gevMissingValue) and the
 * one test that says whether a value holds it: rounded to single
 * precision, the value equals the code, which the settings hold in single
 * precision. A code that single precision cannot hold (-999.9, 0.1, 1e-8,
 * 16777217) is so the code of the cells written with it, whether the
 * store keeps its cells as the doubles of their texts (a data file) or in
 * single precision (a data table); 16777216 and 16777217 are one code.
 *
 * Every reader of cells asks here: the sample reader (the statistics of
 * the attributes, the availabilities, the choice, the group, the weights,
 * the cells that a generalized utility reads as numbers, which it warns
 * of), which flags each observation that holds the code
 * (qelObservationData::holdsMissingCode) and says whether the sample holds
 * any (qelSample::holdsMissingCode); the scaling and the shift of the
 * stored attributes; the linear utility, which tests its terms' attributes
 * in a sample that holds the code, and the logit's pass, which leaves a
 * flagged observation to it; and the check of a generated estimator's
 * sample once when the data are read (qelUtility::missingValueOf). A
 * comparison of a cell with a number of the model file is no test of the
 * code: it compares the cell with the number as written
 * (qelArithComparison), so that [Exclude] `DEP_2 == -999.9` leaves out the
 * cells written -999.9.
 *
 * The code is printed as the user wrote it (text()).
 */
class qelMissingCode {
 public:
  /// The code of the settings; its first read is logged.
  static float ofSettings();

  /// Whether `cell` holds the code `code` (ofSettings()): rounded to
  /// single precision, it equals the code.
  static bool holds(qelReal cell, float code) {
    return static_cast<float>(cell) == code;
  }

  /// The doubles that holds() may call the code: from *low to *high, the
  /// midpoints to the single-precision values beside it included (a tie
  /// rounds either way). Every double outside holds another value.
  static void interval(float code, qelReal* low, qelReal* high);

  /// The code as the user wrote it in the parameters file, with the
  /// fewest digits that give the number written back ("16777217",
  /// "-999.9", "99999" for 99999.0, "1e-8", "-9.99e30"); a default or a
  /// value that the program set, with those that give its
  /// single-precision value back. An exponent is written as a user
  /// writes it, without "+" or leading zeros. Every message that names
  /// the code prints this.
  static qelString text();
};

#endif
