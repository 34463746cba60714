#ifndef qelRobustMatrix_h
#define qelRobustMatrix_h

#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"

class trFunction;
class trHessian;

/**
 * The robust variance-covariance matrix V B V (the "sandwich") of the
 * variance step, V the inverse of the Hessian with zeros at the held
 * variables and B the robust BHHH matrix. Along the directions read that
 * the data determine, B's products with them come from the items' scores
 * along them (getRobustBhhhAlong), which keep the digits that the summed
 * matrix loses there, and so along the directions where the BHHH matrix
 * that gave V is nearly singular. The variance step calls it once the inverse is
 * formed. The objective is borrowed.
 */
class qelRobustMatrix {
 public:
  /// The free variables, among those that keep their classical figure,
  /// whose robust figure the readings' errors leave uncertain by more than
  /// figurePrecision of it, in increasing order, and the largest such
  /// relative error.
  struct Imprecise {
    std::vector<unsigned long> variables;
    qelReal error = 0.0;
  };

  explicit qelRobustMatrix(trFunction* objective);

  /// The BHHH matrix of `items` items' scores has a rank below
  /// `directions` at a maximum, whatever the model: the scores sum to zero
  /// there, and r outer products of vectors that sum to zero have a rank
  /// of at most r - 1. The sandwich then gives a combination no variance.
  /// Decided by the count alone: false where the items are not known (0).
  /// Away from a maximum the scores need not sum to zero, and the rank is
  /// the one measured there (measuredRank).
  static bool isRankShort(unsigned long items, unsigned long directions) {
    return items != 0 && items <= directions;
  }

  /// The rank of the BHHH matrix over `free`, measured: each variable in
  /// units of its own scores (the matrix's diagonal), the singular values
  /// beyond a thousand times the rounding that the sums of `items` outer
  /// products leave in those units, so that each direction counted is
  /// known to 1e-3 of itself. `smallest` gets the smallest singular
  /// value over the largest. A variable without scores adds nothing.
  struct Rank {
    unsigned long rank = 0;
    qelReal smallest = 0.0;
    bool measured = false;
  };
  static Rank measuredRank(const qelMyMatrix& bhhh,
                           const std::vector<unsigned long>& free,
                           unsigned long items, qelError*& err);

  /// V B V over the n variables into robust, at the point of `active`,
  /// with the readings of `found`, the inverse over `free`; `withheld`:
  /// the variables whose classical figures are withheld, which keep none;
  /// `alsoAlong`: directions over the n variables, beside those read,
  /// along which V is many times its other figures where the summed B
  /// cannot hold its curvature (the BHHH matrix's own, under its
  /// figures), whose products with B come from the scores too.
  /// Into `rounding` (n x n), a bound of the rounding of the entries of
  /// robust among the free variables (0 elsewhere), from the sizes of the
  /// products that its sums add (|V| |B| |V| with the inner lengths), not
  /// from the entries, which cancel where B is nearly singular along V's
  /// long direction: the rounding by which a correlation can lie outside
  /// [-1, 1], and by which a robust variance can miss its printed digits.
  /// False with a message when the scores could not be had, or with err
  /// set on an error.
  bool sandwich(const qelMyMatrix& V, const trHessian& bhhh,
                const qelActiveSet& active, const qelInverse& found,
                const std::vector<unsigned long>& free,
                const std::vector<unsigned long>& withheld,
                const std::vector<trVector>& alsoAlong, qelMyMatrix* robust,
                qelMyMatrix* rounding, Imprecise* imprecise, qelError*& err);

 private:
  /// V B V over the n variables into robust along `directions` (their
  /// products with B from the items' scores), and the bound of its
  /// rounding among the free variables into `rounding`.
  bool formAlong(const qelMyMatrix& V, const qelMyMatrix& B,
                 const qelActiveSet& active,
                 const std::vector<trVector>& directions,
                 const std::vector<unsigned long>& free, qelMyMatrix* robust,
                 qelMyMatrix* rounding, qelError*& err);
  /// The rounding of robust, as `rounding` bounds it, moves a variance of
  /// a free variable outside `figureless` (in increasing order) beyond the
  /// digits printed or below 0, or a correlation near 1 beyond the digits
  /// printed or beyond 1, or a variance is negative or not a number.
  static bool spoilt(const qelMyMatrix& robust, const qelMyMatrix& rounding,
                     const std::vector<unsigned long>& free,
                     const std::vector<unsigned long>& figureless);
  /// Each of `further` (over n variables) by its part orthogonal to
  /// `directions` and to those added before it, of length 1, appended to
  /// `directions`, where that part is beyond the rounding of its
  /// components.
  static void addOrthogonal(const std::vector<trVector>& further,
                            unsigned long n,
                            std::vector<trVector>* directions);

  trFunction* objective;
};

#endif
