#ifndef qelOneZhengFosgerau_h
#define qelOneZhengFosgerau_h

#include "qelTypes.h"

class qelArithNode;

/**
 * The definition of one Zheng-Fosgerau specification test: either on the
 * probability of an alternative (no expression) or on an expression of
 * the data, with its bandwidth, trimming bounds and name. Copies share the
 * expression tree, which the definition never deletes.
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
};

#endif
