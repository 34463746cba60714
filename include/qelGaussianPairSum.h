#ifndef qelGaussianPairSum_h
#define qelGaussianPairSum_h

#include <cstddef>
#include <vector>

/**
 * Sums of the normal kernel over every pair of distinct points,
 *   S(w) = sum over i != j of w_i w_j exp(-(z_i - z_j)^2 / 2),
 * for points z given in units of the kernel's bandwidth, in time about
 * linear in the points (the Zheng statistic's two sums, qelZhengTest).
 *
 * The points are cut into boxes one bandwidth wide. Two boxes more than 39
 * boxes apart hold no pair whose kernel is above the underflow of a double,
 * and are skipped; near() sums the pairs of boxes up to 12 apart, far() the
 * others, which a caller leaves out where farBound() shows them below the
 * rounding of the sum they would join. For two boxes of centres a and b = a + d, and points
 * z_i = a + alpha_i, z_j = b + beta_j (|alpha|, |beta| <= 1/2),
 *   exp(-u^2 / 2) = exp(-(d - alpha_i)^2 / 2) exp(-d beta_j - beta_j^2 / 2)
 *                   exp(alpha_i beta_j),
 * and the last factor is its Taylor series: with |alpha beta| <= 1/4 its
 * first 13 terms give every pair's kernel to 4e-18 relative, so that the
 * box pair's sum is that of its pairs, to the rounding of their sum, in
 * (|A| + |B|) 13 operations in place of |A| |B| kernels. Boxes of few
 * points are summed pair by pair.
 *
 * Built once over the sorted points; each sum reads one weight per point,
 * in the order of the sorted points.
 */
class qelGaussianPairSum {
 public:
  /// `points` sorted in increasing order, every one finite.
  explicit qelGaussianPairSum(const std::vector<double>& points);

  /// S(w) for one weight per point (w.size() == the number of points).
  double sum(const std::vector<double>& w) const;
  /// The part of S(w) of the pairs of boxes at most nearReach apart.
  double near(const std::vector<double>& w) const;
  /// The rest of S(w), the pairs of boxes farther apart.
  double far(const std::vector<double>& w) const;
  /// A bound of the absolute value of far(w), in one pass over the boxes:
  /// where the points are dense it lies far below the rounding of near(w),
  /// and a caller may leave far(w) out.
  double farBound(const std::vector<double>& w) const;

  /// Terms of the series of exp(alpha beta).
  static constexpr int seriesTerms = 13;
  /// Boxes apart beyond which a kernel underflows: two points of boxes
  /// 40 apart are 39 apart, and exp(-39^2 / 2) is below the smallest
  /// double.
  static constexpr double reach = 39.0;
  /// Boxes apart up to which near() sums: beyond, two points are 12 apart
  /// or more, and a kernel is below exp(-72), 5e-32.
  static constexpr double nearReach = 12.0;

 private:
  struct Box {
    double index;       ///< floor of the distance to the first point
    std::size_t first;  ///< first point of the box
    std::size_t end;    ///< one past its last point
  };
  /// The pairs of box a with the boxes above it, from `closest` to
  /// `farthest` boxes apart.
  double pairsApart(std::size_t a, double closest, double farthest,
                    const std::vector<double>& w) const;
  /// Pair by pair: box A against box B, or within A when same.
  double direct(const Box& a, const Box& b, bool same,
                const std::vector<double>& w) const;
  /// Through the series, for boxes d apart (the pairs of A with itself,
  /// its diagonal included, when d is 0).
  double expanded(const Box& a, const Box& b, double d,
                  const std::vector<double>& w) const;
  /// moments[k] = sum over the points first to end of
  /// w exp(exponent(offset)) offset^k.
  template <class Exponent>
  void addMoments(std::size_t first, std::size_t end,
                  const std::vector<double>& w, double* moments,
                  Exponent exponent) const;

  std::vector<double> points;
  /// Offset of each point from the centre of its box.
  std::vector<double> offsets;
  std::vector<Box> boxes;
};

#endif
