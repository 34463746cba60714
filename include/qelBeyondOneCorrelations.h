#ifndef qelBeyondOneCorrelations_h
#define qelBeyondOneCorrelations_h

#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"

/**
 * A variance-covariance matrix with a correlation outside [-1, 1] beyond
 * rounding is no variance along that pair: the variance step, once its
 * matrices are formed, withholds the figures of such pairs with a message,
 * never clamping them to 1.
 */
class qelBeyondOneCorrelations {
 public:
  /// The free variables whose figures such a pair withheld, in increasing
  /// order: in both matrices (classical), and in the robust one alone;
  /// and the messages said, in that order.
  struct Withheld {
    std::vector<unsigned long> classical;
    std::vector<unsigned long> robust;
    std::vector<qelString> words;
  };
  /// Among the free variables that keep their figures (not `withheld`
  /// nor `undetermined`), those of such pairs of varCovar lose them in
  /// both matrices, and those of such pairs of the robust matrix (when it
  /// is not null; not `robustImprecise`) lose their robust figures, each
  /// with a message. The robust matrix's rounding is the one that
  /// `robustRounding` bounds entry by entry (qelRobustMatrix::sandwich;
  /// null or empty: that of qelCorrelationRounding); a robust pair that
  /// keeps its figures with a correlation beyond 1 in size, within that
  /// rounding, moves together to rounding: its covariance is taken onto
  /// the product of the standard errors, a move within its rounding, so
  /// that no correlation beyond 1 is printed; where that rounding exceeds
  /// what the printed figures need (figurePrecision), the matrix cannot
  /// tell the pair, and its robust figures are withheld with a message.
  static Withheld withhold(const std::vector<unsigned long>& free,
                           const std::vector<unsigned long>& withheld,
                           const std::vector<unsigned long>& undetermined,
                           const std::vector<unsigned long>& robustImprecise,
                           qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar,
                           const qelMyMatrix* robustRounding = nullptr);

  /// The robust pair (i, j) of v is read against the rounding of its
  /// entries: its correlation lies within qelRobustNearOne of 1 in size, or
  /// beyond (|v_ij| > (1 - qelRobustNearOne) sqrt(v_ii v_jj), the product
  /// positive). The pairs that withhold reads so, and those whose rounding
  /// the sandwich measures whole.
  static bool nearOne(const qelMyMatrix& v, unsigned long i, unsigned long j);
  /// A rounding of `rounding` of a positive robust variance moves the
  /// standard error printed from it by more than the figures hold (twice
  /// figurePrecision of the variance): withhold then withholds it.
  static bool roundingMovesVariance(qelReal rounding, qelReal variance);
};

#endif
