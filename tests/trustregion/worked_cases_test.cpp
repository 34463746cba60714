// The worked cases that the optimisers' callers rely on, as one table: each
// case runs one call and shows its outcome as text.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "trBFGS.h"
#include "trTestFunction.h"

namespace {

qelReal linear35(const trVector& x) { return 3.0 * x[0] + 5.0 * x[1]; }

// Forward-difference gradient of 3 x0 + 5 x1 at the origin: the gradient and
// the number of evaluations, or the error.
std::string finDiff(unsigned long n, unsigned long gradSize) {
  TestFunction f(n, linear35);
  trVector x(n, 0.0);
  trVector grad(gradSize, 0.0);
  qelBoolean success = qelTRUE;
  qelError* err = NULL;
  std::ostringstream out;
  if (f.getFinDiffGradient(&x, &grad, &success, err) != NULL) {
    out << grad << " after " << f.valuePoints.size();
  } else if (err != NULL) {
    out << err->describe();
    delete err;
  }
  return out.str();
}

// BFGS from the identity with s = (1, 0), g+ = (3, 1), g = (1, 1), applied
// `times` times: the marks, then the matrix row by row.
std::string bfgs(int times) {
  qelError* err = NULL;
  trBFGS b(2, err);
  std::ostringstream out;
  for (int k = 0; k < times; ++k) {
    b.update({1.0, 0.0}, {3.0, 1.0}, {1.0, 1.0}, out, err);
  }
  out << "|";
  for (unsigned int i = 0; i < 2; ++i) {
    for (unsigned int j = 0; j < 2; ++j) {
      out << b.getElement(i, j, err) << ((j == 1) ? ";" : ",");
    }
  }
  delete err;
  return out.str();
}

}  // namespace

TEST(WorkedCases, GradientAndBfgs) {
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  const Case cases[] = {
      {"exact gradient", [] { return finDiff(2, 2); }, "(3\t5\t) after 3"},
      {"gradient too short", [] { return finDiff(3, 2); },
       "Error: Problem dimension is 3, not 2"},
      {"first update", [] { return bfgs(1); }, "  |2,0;0,1;"},
      {"same update again", [] { return bfgs(2); }, "  # |2,0;0,1;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.run()) << c.what;
  }
}
