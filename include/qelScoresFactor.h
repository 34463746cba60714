#ifndef qelScoresFactor_h
#define qelScoresFactor_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"

/**
 * The triangular factor R of the QR decomposition of a tall matrix whose
 * rows arrive one at a time: the matrix of the items' scores of a
 * likelihood pass (items by variables), which is never formed. R'R is the
 * sum of the rows' outer products (the BHHH matrix when the rows are the
 * items' scores), but R keeps the digits of the scores themselves, where
 * the summed matrix squares their range: the singular values of R are
 * those of the scores, so that a combination of the variables along which
 * no item's score moves reads at the scores' own rounding, not at the
 * rounding of the sum.
 *
 * Each row enters by Givens rotations into a block triangle; every
 * leafRows(columns) rows (half the columns, at least 64) the block joins a
 * binary tree of triangles, two of a level merged into one of the next,
 * so that the rounding that the factor accumulates grows with the
 * logarithm of the number of rows, as in a pairwise sum, not with the
 * number itself. Measured along an exact copy of a column: 1 to 5.1 eps of
 * the largest singular value from 2 to 1,000 columns and 1,000 to
 * 1,000,000 rows; leaves of twice the columns read up to 7 eps at 300
 * columns, for the same instructions within 2%. Memory: half the columns
 * squared (each triangle packed) times the number of levels (the
 * logarithm of the rows over the leaf); the triangle is folded from the
 * levels without copying them.
 *
 * Beside R it keeps, for each column, the length of the sizes of the
 * terms that its entries sum (termLengths): an entry computed as a sum of
 * terms that cancel (x - sum_j P_j x_j, with x far from 0 beside its
 * spread) carries the rounding of its terms, eps times their sizes, not of
 * its own value, and the identification reads a direction's null against
 * the rounding that those lengths give along it.
 *
 * The variance step reads it for identification (qelScoreIdentification);
 * the likelihood pass (qelGradientGather) fills one, and the generated
 * estimator one for each block of its sample, the blocks' merged in their
 * order.
 */
class qelScoresFactor {
 public:
  explicit qelScoresFactor(unsigned long columns = 0);

  /// Empties the factor, for rows of `columns` values; the room of a
  /// factor of as many columns is kept.
  void reset(unsigned long columns);
  unsigned long columns() const { return k; }
  /// The rows added (those of merged factors included).
  unsigned long rows() const { return count; }
  /// Makes room for `rows` rows more than an empty factor holds, so that
  /// adding them allocates nothing.
  void reserveRows(unsigned long rows);
  /// Adds factor * row (of columns() values). `sizes`, where given, are
  /// the sums of the sizes of the terms that each entry of the row sums
  /// (at least the entry's own size; an entry whose size is larger counts
  /// as its own term); without them each entry is its only term. False,
  /// and the factor marked not finite, where a value of the row is not
  /// finite.
  bool addRow(const qelReal* row, qelReal factor,
              const qelReal* sizes = nullptr);
  /// Adds the rows of another factor of the same columns.
  void merge(const qelScoresFactor& other);
  /// Multiplies column j of every row added by scale[j] (> 0): the factor
  /// of the scores in other units of the variables.
  void scaleColumns(const std::vector<qelReal>& scale);
  /// Every row added was finite.
  bool isFinite() const { return finite; }
  /// R, columns() x columns(), upper triangular with a diagonal of
  /// non-negative entries: R'R is the sum of the rows' outer products.
  qelMyMatrix triangle() const;

  /// The length of each column of the terms' sizes (sqrt of the sum over
  /// the rows of (factor * size)^2): at least that of the column itself,
  /// which it equals where no entry's terms cancel.
  std::vector<qelReal> termLengths() const;
  /// The same from the triangle that triangle() gave, not folded again.
  std::vector<qelReal> termLengths(const qelMyMatrix& r) const;

  /// Whether the pass that fills the factor may bound the lengths of the
  /// terms' sizes rather than tell each row's (a request that reset
  /// keeps): a bound costs the pass nothing per row, where the sizes cost
  /// nearly as much as the derivatives.
  void allowTermBounds(bool allowed) { boundsAllowed = allowed; }
  bool termBoundsAllowed() const { return boundsAllowed; }
  /// What the pass may expect of the columns' lengths (the BHHH matrix's
  /// roots at the point, in the pass's units; empty where none is known),
  /// and the ratio of a bound to a column's length beyond which bounding
  /// the sizes is not worth a pass: their rounding would reach beyond the
  /// factor's own, and the sizes would be told in another pass. Kept by
  /// reset, as the allowance.
  void expectColumns(const std::vector<qelReal>& lengths, qelReal ratio) {
    expected = lengths;
    expectedRatio = ratio;
  }
  const std::vector<qelReal>& expectedColumns() const { return expected; }
  qelReal expectedBoundRatio() const { return expectedRatio; }
  /// The pass bounds the sizes: the terms of column j of a row of weight
  /// w (added with factor 1 / sqrt(w)) are at most perRootWeight[j]
  /// sqrt(w) in all, so that termLengths gives at least the lengths that
  /// the sizes would have given.
  void boundTerms(const std::vector<qelReal>& perRootWeight);
  /// The pass neither told the sizes nor bounded them (it was allowed to
  /// bound them and could not): termLengths are the columns' own.
  void markTermsUnknown() { unknown = true; }
  /// termLengths are bounds of the sizes' lengths, not the lengths.
  bool termsBounded() const { return !bounds.empty(); }
  /// termLengths are the sizes' lengths or bounds of them.
  bool termsKnown() const { return !unknown; }

  /// Rows of the block triangle before it joins the tree.
  static unsigned long leafRows(unsigned long columns);

 private:
  /// A triangle, row-major k x k, and how many rows it holds.
  struct Triangle {
    std::vector<qelReal> r;
    unsigned long rows = 0;
  };
  /// Rotates `row` (k values, from column `from`; overwritten) into t.
  static void rotateInto(unsigned long k, Triangle& t, qelReal* row,
                         unsigned long from);
  /// Adds the rows of b to a (b left as it was), row being k values of
  /// room.
  static void mergeInto(unsigned long k, Triangle& a, const Triangle& b,
                        qelReal* row);
  /// The block joins the tree, carried up as in a binary counter.
  void carryBlock();

  unsigned long k = 0;
  unsigned long count = 0;
  /// By column, what the squares of the terms' sizes exceed those of the
  /// entries by, summed over the rows given sizes.
  std::vector<qelReal> termSquares;
  /// By column, the bound of the terms per root of a row's weight (empty
  /// where the sizes were told), and the weights of the rows added.
  std::vector<qelReal> bounds;
  qelReal rowWeights = 0.0;
  bool boundsAllowed = false;
  std::vector<qelReal> expected;
  qelReal expectedRatio = 0.0;
  bool unknown = false;
  bool finite = true;
  Triangle block;
  /// levels[l] holds about leafRows(k) 2^l rows, or none.
  std::vector<Triangle> levels;
  /// The row being rotated in, and a triangle's row being merged.
  std::vector<qelReal> work;
  std::vector<qelReal> mergeRow;
  /// The room in which merge carries another factor's triangle.
  Triangle spare;
};

#endif
