#ifndef qelSampleEnuGetIndices_h
#define qelSampleEnuGetIndices_h

#include "qelTypes.h"

class qelError;
class qelOneZhengFosgerau;

/**
 * Column map of the sample-enumeration table: from whether utilities are
 * included (U), the number of alternatives (J) and the number of
 * expression tests (Z), the 0-based column of every value of a row.
 *
 *   0           choice (user id of the chosen alternative)
 *   1           probability of the chosen alternative
 *   2 .. J+1    utilities, only when U
 *   B+2a+2      probability of alternative a (B = J with U, else 0)
 *   B+2a+3      residual of alternative a
 *   B+2J+2      total of the probabilities
 *   B+2J+3+z    value of expression test z
 *
 * The simulation run creates one map per run and keeps it; the enumeration
 * and the Zheng-Fosgerau tests borrow it. The getters are constant-time and
 * allocate only on failure.
 */
class qelSampleEnuGetIndices {
 public:
  /// The value the enumeration writes into the cells of a row (the
  /// probability of the choice, an alternative's probability and residual)
  /// whose evaluation failed.
  static constexpr float failedEvaluation = 9999.99f;

  qelSampleEnuGetIndices(short includeUtilities,
                         unsigned long nbrOfAlternatives,
                         unsigned long nbrOfExpressions);

  unsigned long getIndexProba(unsigned long altIndex, qelError*& err) const;
  unsigned long getIndexResid(unsigned long altIndex, qelError*& err) const;
  /// Fails on a map without utilities (mixtures of models).
  unsigned long getIndexUtil(unsigned long altIndex, qelError*& err) const;
  unsigned long getIndexExpr(unsigned long exprIndex, qelError*& err) const;
  unsigned long getNbrOfColumns() const;
  /// Column of a test's variable: the alternative's probability for a
  /// probability test, the expression's value for an expression test.
  unsigned long getIndexZhengFosgerau(const qelOneZhengFosgerau* test,
                                      qelError*& err) const;

  short includeUtilities;
  unsigned long nbrOfAlternatives;
  unsigned long nbrOfExpressions;

 private:
  unsigned long utilityBlock() const;
  unsigned long refuse(unsigned long value, unsigned long count,
                       qelError*& err) const;
};

#endif
