// Queries, trimming counts and descriptions of one Zheng-Fosgerau test
// definition.

#include "qelOneZhengFosgerau.h"

#include <sstream>

#include "qelArithNode.h"
#include "qelFormatRealNumbers.h"
#include "qelModelSpec.h"

// Sorts the values of one test variable into below, inside and above an interval, and words the
// counts for plain text or LaTeX. It also names the variable for messages and column headings. The
// counts add up from one trim call to the next, so resetTrimCounter has to come before a new pass,
// and the descriptions report what was counted since then.
unsigned long qelOneZhengFosgerau::getAltInternalId() const {
  return qelModelSpec::the(qelFALSE)->getAltInternalId(altName);
}

qelString qelOneZhengFosgerau::getDefaultExpressionName() {
  std::ostringstream str;
  str << "ZhengFosgerauExpr" << expressionIndex;
  return str.str();
}

void qelOneZhengFosgerau::resetTrimCounter() {
  nbrBelow = 0;
  nbrAbove = 0;
  nbrInside = 0;
}

// Returns qelTRUE for a value to drop. Both bounds belong to the interval: with bounds 0 and 1,
// the values 0 and 1 are kept and 1.2 counts as above. A NaN fails both comparisons and so counts
// as inside.
qelBoolean qelOneZhengFosgerau::trim(qelReal value) {
  if (lowerBound > value) {
    ++nbrBelow;
    return qelTRUE;
  }
  if (value > upperBound) {
    ++nbrAbove;
    return qelTRUE;
  }
  ++nbrInside;
  return qelFALSE;
}

qelString qelOneZhengFosgerau::describeCounts(const char* less,
                                              const char* more,
                                              const char* equivalent,
                                              const char* percent) const {
  unsigned long total = nbrBelow + nbrAbove + nbrInside;
  qelFormatRealNumbers ff;
  // Both counts become doubles before the division, so 1 of 8 gives 12.5 and not a truncated
  // quotient.
  auto share = [&](unsigned long count) {
    return ff.format(0, 0, 2,
                     static_cast<double>(count) * 100.0 /
                         static_cast<double>(total));
  };
  std::ostringstream str;
  str << " [" << lowerBound << ":" << upperBound << "]: " << nbrBelow << less
      << nbrInside << more << nbrAbove << equivalent << share(nbrBelow)
      << percent << less << share(nbrInside) << percent << more
      << share(nbrAbove) << percent;
  return str.str();
}

qelString qelOneZhengFosgerau::describeTrimming() const {
  return describeCounts(" < ", " > ", " <==> ", "%");
}

qelString qelOneZhengFosgerau::describeTrimmingLatex() const {
  return describeCounts(" $\\langle$ ", " $\\rangle$ ", " $\\Leftrightarrow$ ",
                        "\\%");
}

qelString qelOneZhengFosgerau::describeVariable() const {
  std::ostringstream str;
  // The expression is dereferenced in the other branch alone, so it must be set for a test that is
  // not on a probability.
  if (isProbability()) {
    str << name << " = Proba(" << altName << ")";
  } else {
    str << name << " = " << *expression;
  }
  return str.str();
}

qelString qelOneZhengFosgerau::latexDescription() const {
  return describeVariable();
}

std::ostream& operator<<(std::ostream& str, const qelOneZhengFosgerau& test) {
  return str << test.describeVariable();
}
