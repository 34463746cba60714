#ifndef qelSecondDerivatives_h
#define qelSecondDerivatives_h

#include <algorithm>
#include <ostream>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

/**
 * Table of the second derivatives of the log-likelihood with respect to
 * the betas: one row and one column per beta id (fixed betas included),
 * stored flat, row after row. The table is symmetric: the probability
 * models add each item's terms into the upper triangle (row id <= column
 * id), and `element` reads either half from there; the gradient gathering
 * copies the table, with its sign changed, into the Hessian of minus the
 * log-likelihood.
 */
class qelSecondDerivatives {
 public:
  /// n rows of n zeros.
  explicit qelSecondDerivatives(unsigned long n) : n(n), cells(n * n, 0.0) {}

  /// Every element becomes 0; the size stays.
  void setToZero() { std::fill(cells.begin(), cells.end(), 0.0); }

  unsigned long size() const { return n; }

  /// The n cells of a row.
  qelReal* operator[](unsigned long row) { return cells.data() + row * n; }
  const qelReal* operator[](unsigned long row) const {
    return cells.data() + row * n;
  }

  /// Element (i, j) of the symmetric table, read from the upper triangle.
  qelReal element(unsigned long i, unsigned long j) const {
    return (i <= j) ? cells[i * n + j] : cells[j * n + i];
  }

 private:
  unsigned long n;
  std::vector<qelReal> cells;
};

/// One line per row, the cells separated by one tab, in the stream's
/// number format; each line ends with std::endl. An empty table writes
/// nothing.
inline std::ostream& operator<<(std::ostream& str,
                                const qelSecondDerivatives& s) {
  for (unsigned long i = 0; i < s.size(); ++i) {
    const qelReal* row = s[i];
    for (std::size_t j = 0; j < s.size(); ++j) {
      if (j > 0) str << '\t';
      str << row[j];
    }
    str << std::endl;
  }
  return str;
}

#endif
