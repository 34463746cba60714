#ifndef qelGramSums_h
#define qelGramSums_h

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "qelTypes.h"

/**
 * Sums of outer products over the rows of a pass: the upper triangle of
 * sum_r f_r u_r u_r', u_r a row of K values and f_r its factor, added into
 * a K by K row-major block. The rows are kept column by column in blocks
 * of `blockRows`; each full block (and the last one, at `flush`) is added
 * with one dot product per element over contiguous memory, about one
 * multiply-add per row and element, where adding each row's outer product
 * at once would cost a pass over the triangle per row. The sums of a block
 * are formed before they are added, so each element is summed in another
 * order than row after row (to the rounding).
 *
 * The factors of one pass have one sign, so that the diagonal is finite
 * exactly while the running sum of its elements (the trace) is, or it
 * overflowed with finite elements: `firstNonFiniteDiagonal` reads the
 * block itself only then.
 *
 * The logit's pass over linear utilities uses it for the exact Hessian
 * (f = -w (s mu)^2 P_j, u = D_j - D).
 */
class qelGramSums {
 public:
  static constexpr std::size_t blockRows = 128;

  /// Sizes the blocks for rows of K values; sums go into `target`
  /// (K * K values, the upper triangle read and written), which must stay
  /// valid until the next `start`.
  void start(std::size_t K, qelReal* target) {
    k = K;
    rows = 0;
    sums = target;
    if (left.size() < K * blockRows) {
      left.assign(K * blockRows, 0.0);
      right.assign(K * blockRows, 0.0);
    }
    trace = 0.0;
    for (std::size_t a = 0; a < k; ++a) trace += sums[a * k + a];
  }
  /// Adds the row u with the factor f.
  void addRow(const qelReal* u, qelReal f) {
    qelReal* l = left.data() + rows;
    qelReal* r = right.data() + rows;
    qelReal diagonal = 0.0;
    for (std::size_t a = 0; a < k; ++a) {
      const qelReal scaled = f * u[a];
      r[a * blockRows] = u[a];
      l[a * blockRows] = scaled;
      diagonal += scaled * u[a];
    }
    trace += diagonal;
    if (++rows == blockRows) flush();
  }
  /// Adds the row x - y with the factor f.
  inline __attribute__((always_inline)) void addDifference(const qelReal* x, const qelReal* y, qelReal f) {
    qelReal* l = left.data() + rows;
    qelReal* r = right.data() + rows;
    qelReal diagonal = 0.0;
    for (std::size_t a = 0; a < k; ++a) {
      const qelReal u = x[a] - y[a];
      const qelReal scaled = f * u;
      r[a * blockRows] = u;
      l[a * blockRows] = scaled;
      diagonal += scaled * u;
    }
    trace += diagonal;
    if (++rows == blockRows) flush();
  }
  /// The first index whose diagonal sum, with every row added so far, is
  /// not finite; K when each one is.
  std::size_t firstNonFiniteDiagonal() {
    if (std::isfinite(trace)) return k;
    flush();
    for (std::size_t a = 0; a < k; ++a) {
      if (!std::isfinite(sums[a * k + a])) return a;
    }
    return k;
  }
  /// Adds the rows kept so far into the target.
  __attribute__((noinline)) void flush() {
    if (rows == 0) return;
    typedef qelReal Pair __attribute__((vector_size(2 * sizeof(qelReal))));
    const std::size_t n = rows;
    for (std::size_t a = 0; a < k; ++a) {
      const qelReal* ua = left.data() + a * blockRows;
      qelReal* out = sums + a * k;
      for (std::size_t b = a; b < k; ++b) {
        const qelReal* vb = right.data() + b * blockRows;
        Pair s0 = {0.0, 0.0};
        Pair s1 = {0.0, 0.0};
        std::size_t r = 0;
        for (; r + 4 <= n; r += 4) {
          Pair x0, y0, x1, y1;
          std::memcpy(&x0, ua + r, sizeof(Pair));
          std::memcpy(&y0, vb + r, sizeof(Pair));
          std::memcpy(&x1, ua + r + 2, sizeof(Pair));
          std::memcpy(&y1, vb + r + 2, sizeof(Pair));
          s0 += x0 * y0;
          s1 += x1 * y1;
        }
        s0 += s1;
        qelReal total = s0[0] + s0[1];
        for (; r < n; ++r) total += ua[r] * vb[r];
        out[b] += total;
      }
    }
    rows = 0;
  }

 private:
  std::size_t k = 0;
  std::size_t rows = 0;
  qelReal* sums = NULL;
  qelReal trace = 0.0;
  std::vector<qelReal> left;
  std::vector<qelReal> right;
};

#endif
