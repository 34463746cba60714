#ifndef qelHybridMatrix_h
#define qelHybridMatrix_h

#include <cstddef>
#include <cstdint>
#include <istream>
#include <list>
#include <memory>
#include <ostream>
#include <vector>

#include "qelError.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelMyMatrix;

/**
 * Square matrix of doubles stored as its packed lower triangle, in which
 * the trust-region optimisers keep their Hessians, secant matrices and
 * preconditioner factors.
 *
 * Element (i, j) with j <= i sits at position j + i(i+1)/2 of `data`; the
 * matrix type says how the triangle is read (symmetric, lower triangular,
 * upper triangular held as its transpose, or diagonal). Writes ignore the
 * type: (i, j) and (j, i) always address the same stored element.
 *
 * Besides the elements the object keeps the pivot order of its last
 * modified Cholesky factorisation, the state of the singular-subspace
 * correction and the last sub-matrix handed out by getSubMatrix.
 *
 * Positions are computed in size_t, so that no index pair can wrap around
 * to a position inside the store.
 */
class qelHybridMatrix {
 public:
  /// How `data` is read; the numbers are those written and read for it.
  /// Held in 32 bits; a value outside 0 to 3 reads as zero everywhere.
  enum qelMatrixType : std::int32_t {
    qelSymmetric = 0,
    qelLowerTriangular = 1,
    qelUpperTriangular = 2,
    qelDiagonal = 3
  };

  /// Empty matrix (dimension 0), with the warning "Default ctor should
  /// never be called".
  qelHybridMatrix();
  /// size x size symmetric matrix of zeros, identity pivot order. A size
  /// whose element count cannot be stored gives an empty matrix and a
  /// warning.
  explicit qelHybridMatrix(unsigned int size);
  /// Diagonal matrix with the given diagonal; "Data size null at
  /// construction" for an empty vector.
  qelHybridMatrix(const qelVariables& diagonal, qelError*& err);
  /// Deep copy of the elements, type, dimension, pivot order and
  /// sub-matrix; the singularity state starts afresh.
  qelHybridMatrix(const qelHybridMatrix& other);
  virtual ~qelHybridMatrix();
  /// Copies everything, the sub-matrix and the singularity state included
  /// (each owned object deeply); what the target owned before is freed.
  qelHybridMatrix& operator=(const qelHybridMatrix& other);

  /// Every stored element takes `value`.
  void init(const qelReal& value);

  /// Element access. Each reports a pending error and does nothing; a
  /// position outside the store is the error "index(i,j)=k size=n".
  void addElement(unsigned int i, unsigned int j, const qelReal& value,
                  qelError*& err);
  void setElement(unsigned int i, unsigned int j, const qelReal& value,
                  qelError*& err);
  qelReal getElement(unsigned int i, unsigned int j, qelError*& err) const;
  qelReal operator()(unsigned int i, unsigned int j, qelError*& err) const {
    return getElement(i, j, err);
  }

  /// Packed position of (i, j), whichever index is the larger.
  static std::size_t packedPosition(unsigned int i, unsigned int j) {
    std::size_t hi = (i > j) ? i : j;
    std::size_t lo = (i > j) ? j : i;
    return lo + hi * (hi + 1) / 2;
  }
  /// n(n+1)/2 in size_t; false when that count cannot be stored in a
  /// vector of doubles.
  static bool elementCount(unsigned int n, std::size_t& count);

  /// Schnabel-Eskow modified Cholesky factorisation in place:
  /// L L' = P (A + E) P'. Answers 1 when no diagonal shift was added.
  /// Dimension 0 is a no-op; dimension 1 takes the square root of the
  /// element, shifted up to the floor when needed.
  qelBoolean cholesky(qelError*& err);
  /// Negated lower Gerschgorin bounds of the trailing submatrix from start.
  qelVariables calcgersch(unsigned int start);
  /// Last 2-by-2 block of the factorisation; qelTRUE when no shift added.
  qelBoolean final2by2(qelReal tau, qelReal* delta, qelReal gamma);

  /// Finds the numerical null space, keeps its basis and adds
  /// singularPenalty times the projector on it. True when the matrix
  /// changed. A null space no longer found releases the basis.
  qelBoolean correctForSingularity(qelError*& err);
  /// Penalty times 10 when the step lies enough in the null space, else 1.
  void updatePenalty(const qelVariables& step, qelError*& err);

  /// Solves L L' x = b with the lower triangle (lower triangular or
  /// diagonal type); empty on failure.
  qelVariables solve(const qelVariables& b, qelError*& err);

  /// Binary image: type, dimension and count as little-endian unsigned
  /// 32-bit integers, then the stored values as little-endian binary64.
  /// Open and write failures are errors.
  void dumpOnFile(const qelString& fileName, qelError*& err);
  /// Reads a dump file into this matrix; a file whose type, dimension or
  /// count is inconsistent, or that is short, is refused and the matrix is
  /// left as it was.
  void loadFromDumpFile(const qelString& fileName, qelError*& err);

  /// Matrix of the listed rows and columns (in increasing index order),
  /// owned by this matrix until the next successful call; null on error.
  qelHybridMatrix* getSubMatrix(std::list<unsigned int> indices,
                                qelError*& err);
  /// this = this + other, position by position.
  void add(const qelHybridMatrix& other, qelError*& err);
  /// this = this + alpha * other, position by position.
  void addAlpha(qelReal alpha, const qelHybridMatrix& other, qelError*& err);

  /// The packed lower triangle.
  std::vector<qelReal> data;
  qelMatrixType type;
  unsigned int dimension;
  /// The matrix built by the last getSubMatrix call.
  std::unique_ptr<qelHybridMatrix> subMatrix;
  qelReal singularPenalty;
  /// Null-space directions found by the last correctForSingularity.
  qelSingularVectors singularEigenVectors;
  /// n rows, one column per entry of singularEigenVectors (key order).
  std::unique_ptr<qelMyMatrix> singularBasis;
  /// permutation[k]: original index of the row and column at position k.
  std::vector<unsigned int> permutation;
  /// inversePermutation[permutation[k]] = k.
  std::vector<unsigned int> inversePermutation;

 private:
  void reportPending(qelError*& err) const;
  void failPosition(unsigned int i, unsigned int j, std::size_t k,
                    qelError*& err) const;
  void interchange(unsigned int j, unsigned int p);
  void eliminate(unsigned int j);
  qelReal& at(unsigned int i, unsigned int j) {
    return data[packedPosition(i, j)];
  }
};

inline qelReal qelHybridMatrix::getElement(unsigned int i, unsigned int j,
                                           qelError*& err) const {
  if (err != nullptr) {
    reportPending(err);
    return 0.0;
  }
  switch (type) {
    case qelSymmetric:
      break;
    case qelLowerTriangular:
      if (i < j) return 0.0;
      break;
    case qelUpperTriangular:
      if (i > j) return 0.0;
      break;
    case qelDiagonal:
      if (i != j) return 0.0;
      break;
    default:
      return 0.0;
  }
  std::size_t k = packedPosition(i, j);
  if (k < data.size()) {
    return data[k];
  }
  failPosition(i, j, k, err);
  return 0.0;
}

/// Writes the dimension, the element count and every element (i, j) row by
/// row as getElement reads it.
std::ostream& operator<<(std::ostream& str, const qelHybridMatrix& m);
/// Writes the type's number; nothing for a value outside 0 to 3.
std::ostream& operator<<(std::ostream& str,
                         const qelHybridMatrix::qelMatrixType& t);
/// Reads a short; 0 to 3 set t, any other number leaves it unchanged.
std::istream& operator>>(std::istream& str, qelHybridMatrix::qelMatrixType& t);

#endif
