#ifndef qelSecondDerivatives_h
#define qelSecondDerivatives_h

#include <ostream>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

/**
 * Table of the second derivatives of the log-likelihood with respect to
 * the betas: one row and one column per beta id (fixed betas included).
 * The probability models add each item's terms into element [row][column];
 * the gradient gathering copies the table, with its sign changed, into the
 * Hessian of minus the log-likelihood.
 */
class qelSecondDerivatives {
 public:
  /// n rows of n zeros.
  explicit qelSecondDerivatives(unsigned long n)
      : rows(n, qelVariables(n, 0.0)) {}

  /// Every element becomes 0; the size stays.
  void setToZero() {
    for (qelVariables& row : rows) {
      for (qelReal& v : row) {
        v = 0.0;
      }
    }
  }

  unsigned long size() const { return rows.size(); }

  qelVariables& operator[](unsigned long row) { return rows[row]; }
  const qelVariables& operator[](unsigned long row) const { return rows[row]; }

 private:
  std::vector<qelVariables> rows;
};

/// One line per row, the cells separated by one tab, in the stream's
/// number format; each line ends with std::endl. An empty table writes
/// nothing.
inline std::ostream& operator<<(std::ostream& str,
                                const qelSecondDerivatives& s) {
  for (unsigned long i = 0; i < s.size(); ++i) {
    const qelVariables& row = s[i];
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j > 0) str << '\t';
      str << row[j];
    }
    str << std::endl;
  }
  return str;
}

#endif
