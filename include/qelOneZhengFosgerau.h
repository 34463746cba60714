#ifndef qelOneZhengFosgerau_h
#define qelOneZhengFosgerau_h

#include <ostream>

#include "qelTypes.h"

class qelArithNode;

/**
 * The definition of one Zheng-Fosgerau specification test: either on the
 * probability of an alternative (no expression) or on an expression of
 * the data, with its bandwidth, trimming bounds and name. Copies share the
 * expression tree, which the definition never deletes.
 *
 * A trimming pass (`resetTrimCounter`, then `trim` for every value) counts
 * the values below, inside and above the bounds; the test run works on a
 * copy, so the definitions kept by the specification keep their counts.
 */
class qelOneZhengFosgerau {
 public:
  /// A test on the probability of the alternative `altName`.
  qelOneZhengFosgerau(qelReal bandwidth, qelReal lowerBound,
                      qelReal upperBound, qelString altName, qelString name)
      : bandwidth(bandwidth),
        expressionIndex(qelBadId),
        expression(NULL),
        lowerBound(lowerBound),
        upperBound(upperBound),
        altName(altName),
        name(name),
        nbrBelow(0),
        nbrAbove(0),
        nbrInside(0) {}

  /// A test on an expression (borrowed, not copied); not numbered yet.
  qelOneZhengFosgerau(qelReal bandwidth, qelReal lowerBound,
                      qelReal upperBound, qelString name,
                      qelArithNode* expression)
      : bandwidth(bandwidth),
        expressionIndex(qelBadId),
        expression(expression),
        lowerBound(lowerBound),
        upperBound(upperBound),
        name(name),
        nbrBelow(0),
        nbrAbove(0),
        nbrInside(0) {}

  /// True for a test on the probability of an alternative.
  qelBoolean isProbability() const {
    return (expression == NULL) ? qelTRUE : qelFALSE;
  }
  /// The tested alternative; empty for an expression test.
  qelString getAltName() const { return altName; }
  /// Internal index of the tested alternative in the specification, or
  /// qelBadId when the specification has no alternative of that name.
  unsigned long getAltInternalId() const;
  qelString getTheName() const { return name; }
  qelReal getLowerBound() const { return lowerBound; }
  qelReal getUpperBound() const { return upperBound; }
  /// Column name of an expression test: "ZhengFosgerauExpr" and its index.
  qelString getDefaultExpressionName();

  /// Starts a trimming pass.
  void resetTrimCounter();
  /// Counts the value; true when it lies outside [lowerBound, upperBound]
  /// and is left out of the test. A value equal to a bound, or NaN, is kept.
  qelBoolean trim(qelReal value);
  /// " [lb:ub]: below < inside > above <==> pB% < pI% > pA%".
  qelString describeTrimming() const;
  /// The same with LaTeX symbols and escaped percent signs.
  qelString describeTrimmingLatex() const;

  /// "name = Proba(alt)" or "name = " and the expression's text.
  qelString describeVariable() const;
  /// The text of describeVariable, unescaped; the reports escape it.
  qelString latexDescription() const;

  qelReal bandwidth;
  /// Rank of an expression test among the expression tests; qelBadId
  /// until the specification numbers the tests.
  unsigned long expressionIndex;
  qelArithNode* expression;
  qelReal lowerBound;
  qelReal upperBound;
  qelString altName;
  qelString name;
  unsigned long nbrBelow;
  unsigned long nbrAbove;
  unsigned long nbrInside;

 private:
  qelString describeCounts(const char* less, const char* more,
                           const char* equivalent, const char* percent) const;
};

/// Writes describeVariable().
std::ostream& operator<<(std::ostream& str, const qelOneZhengFosgerau& test);

#endif
