// Values of real expression trees against closed forms, and analytic
// derivatives against central finite differences at random points.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arith_trees.h"
#include "qelArithGreater.h"
#include "qelArithNot.h"
#include "qelError.h"
#include "qelObservationData.h"
#include "qelValueVariables.h"

using namespace arithtree;

namespace {

// Publishes parameters and attributes for the tree evaluations of a test.
class Environment {
 public:
  // The addresses of the members are published, not copies made by this class, so a test changes a
  // point by writing to beta or attributes and evaluates again without publishing anew. The object
  // has to stay alive for as long as trees are evaluated.
  Environment() : attributes(3) {
    beta.assign(3, 0.0);
    qelValueVariables::the()->setVariables(&beta);
    qelValueVariables::the()->setAttributes(&attributes);
  }
  // The body runs before the members are destroyed, so the shared instance drops its pointers
  // while they are still valid.
  ~Environment() { qelValueVariables::the()->clearPublishedVectors(); }
  qelVariables beta;
  qelObservationData::qelAttributeBlock attributes;
};

// The expectation is not fatal: on an error the test is marked failed, but the value is still
// returned and the run goes on. Deleting err is fine in the usual case too, as deleting null does
// nothing.
double value(qelArithNode* n) {
  qelError* err = nullptr;
  double v = n->getValue(err);
  EXPECT_EQ(nullptr, err) << (err ? err->describe() : "");
  delete err;
  return v;
}

// Same handling of err as in value; k is the index of the parameter to differentiate by.
double derivative(qelArithNode* n, unsigned long k) {
  qelError* err = nullptr;
  double d = n->getDerivative(k, err);
  EXPECT_EQ(nullptr, err) << (err ? err->describe() : "");
  delete err;
  return d;
}

struct Formula {
  std::string name;
  // A factory and not a tree, so the table can be copied freely; the caller owns what a call
  // returns.
  std::function<qelArithNode*()> build;
  // Closed form of the value from beta and the attributes x.
  std::function<double(const std::vector<double>&, const std::vector<double>&)>
      closedForm;
  double low;  // range of the parameters at the random points
  double high;
};


// The ranges keep the formulas inside their domain. A base with a varying exponent stays positive,
// as in B0 ^ B1 from 0.5 up, while B0 ^ 3 may start at -2 because its exponent is whole. Divisors
// and arguments of logarithms and roots stay above 0.
std::vector<Formula> formulas() {
  using V = const std::vector<double>&;
  return {
      {"B0 + B1", [] { return add(P(0), P(1)); },
       [](V b, V) { return b[0] + b[1]; }, -2, 2},
      {"B0 - B1 * X0", [] { return sub(P(0), mul(P(1), A(0))); },
       [](V b, V x) { return b[0] - b[1] * x[0]; }, -2, 2},
      {"B0 * B1", [] { return mul(P(0), P(1)); },
       [](V b, V) { return b[0] * b[1]; }, -2, 2},
      {"B0 / B1", [] { return dvd(P(0), P(1)); },
       [](V b, V) { return b[0] / b[1]; }, 0.5, 2},
      {"B0 ^ B1", [] { return pw(P(0), P(1)); },
       [](V b, V) { return std::pow(b[0], b[1]); }, 0.5, 2},
      {"B0 ^ 3", [] { return pw(P(0), C(3)); },
       [](V b, V) { return b[0] * b[0] * b[0]; }, -2, 2},
      {"X1 ^ B1", [] { return pw(A(1), P(1)); },
       [](V b, V x) { return std::pow(x[1], b[1]); }, -2, 2},
      {"exp(B0 * X0)", [] { return ex(mul(P(0), A(0))); },
       [](V b, V x) { return std::exp(b[0] * x[0]); }, -2, 2},
      {"log(B0)", [] { return lg(P(0)); },
       [](V b, V) { return std::log(b[0]); }, 0.5, 2},
      {"sqrt(B0 * B1)", [] { return sq(mul(P(0), P(1))); },
       [](V b, V) { return std::sqrt(b[0] * b[1]); }, 0.5, 2},
      {"-(B0 - B2)", [] { return neg(sub(P(0), P(2))); },
       [](V b, V) { return b[2] - b[0]; }, -2, 2},
      {"abs(B0) * B1", [] { return mul(ab(P(0)), P(1)); },
       [](V b, V) { return std::fabs(b[0]) * b[1]; }, -2, 2},
      {"B0 * int(X2)", [] { return mul(P(0), rnd(A(2))); },
       [](V b, V x) { return b[0] * std::rint(x[2]); }, -2, 2},
      // Composed formulas.
      {"exp(B0 * X0 + B1 * X1) / (1 + exp(B2 * X0))",
       [] {
         // The denominator is 1 plus an exponential, so it cannot reach 0 and negative parameters
         // are allowed.
         return dvd(ex(add(mul(P(0), A(0)), mul(P(1), A(1)))),
                    add(C(1), ex(mul(P(2), A(0)))));
       },
       [](V b, V x) {
         return std::exp(b[0] * x[0] + b[1] * x[1]) /
                (1 + std::exp(b[2] * x[0]));
       },
       -1, 1},
      {"log(1 + B0 ^ 2) * sqrt(B1) - abs(B2 - X1)",
       [] {
         return sub(mul(lg(add(C(1), pw(P(0), C(2)))), sq(P(1))),
                    ab(sub(P(2), A(1))));
       },
       [](V b, V x) {
         return std::log(1 + b[0] * b[0]) * std::sqrt(b[1]) -
                std::fabs(b[2] - x[1]);
       },
       0.5, 2},
      {"(B0 + B1) ^ B2 / -(B1 * X0)",
       [] {
         // With B1 at least 0.2 and X0 at least 0.5, the divisor stays at or below -0.1.
         return dvd(pw(add(P(0), P(1)), P(2)), neg(mul(P(1), A(0))));
       },
       [](V b, V x) { return std::pow(b[0] + b[1], b[2]) / -(b[1] * x[0]); },
       0.2, 2},
      // Comparisons and their negation are flat in the parameters.
      {"B0 * (X0 > 1) + B1 * !(B2 > X1) - B2",
       [] {
         // With B2 = 1.2 and X1 = 0.9 the inner comparison is 1 and its negation 0, so the B1 term
         // vanishes. B2 also stands in that comparison, yet its derivative is -1, from the last
         // term alone.
         return sub(add(mul(P(0), bin<qelArithGreater>(A(0), C(1))),
                        mul(P(1), un<qelArithNot>(
                                      bin<qelArithGreater>(P(2), A(1))))),
                    P(2));
       },
       [](V b, V x) {
         return b[0] * (x[0] > 1) + b[1] * !(b[2] > x[1]) - b[2];
       },
       0.5, 1.5},
      {"B0 ^ (B1 / 2) ^ B2",
       [] { return pw(P(0), pw(dvd(P(1), C(2)), P(2))); },
       [](V b, V) { return std::pow(b[0], std::pow(b[1] / 2, b[2])); },
       0.5, 2},
  };
}

}  // namespace

TEST(ArithFiniteDifference, ValuesAndDerivativesAtRandomPoints) {
  Environment env;
  // A fixed seed repeats the same points on each run. The generator is shared by the formulas, so
  // adding one in the middle shifts the points of those after it.
  std::mt19937 gen(20261221);
  for (const Formula& f : formulas()) {
    std::unique_ptr<qelArithNode> tree(f.build());
    std::uniform_real_distribution<double> beta(f.low, f.high);
    // Attributes stay positive, because X1 serves as the base of a power and X0 as a factor of a
    // divisor.
    std::uniform_real_distribution<double> attr(0.5, 1.5);
    for (int point = 0; point < 20; ++point) {
      std::vector<double> x(3);
      for (int i = 0; i < 3; ++i) {
        env.beta[i] = beta(gen);
        x[i] = attr(gen);
        env.attributes[i].value = x[i];
      }
      // Keep int(X2) and abs away from their kinks.
      x[2] = env.attributes[2].value = 1.2;
      // A wrong value ends the whole test, as its derivatives would say little. The tolerance is
      // relative with a floor: 9e-12 for a value of 8.
      ASSERT_NEAR(f.closedForm(env.beta, x), value(tree.get()),
                  1e-12 * (1 + std::fabs(value(tree.get()))))
          << f.name;
      for (unsigned long k = 0; k < 4; ++k) {
        double analytic = derivative(tree.get(), k);
        double numeric = 0.0;
        if (k < 3) {
          const double b = env.beta[k];
          // The step grows with the parameter, 2e-5 for B = 2. For B0 ^ 3 there, the central
          // difference is 12 plus the step squared, about 4e-10 off and well within the tolerance
          // of 1.2e-5.
          const double h = 1e-5 * std::max(1.0, std::fabs(b));
          env.beta[k] = b + h;
          const double up = value(tree.get());
          env.beta[k] = b - h;
          const double down = value(tree.get());
          // Restored before the next index, which must start from the same point, and before the
          // message prints it.
          env.beta[k] = b;
          numeric = (up - down) / (2 * h);
        }
        // Index 3 is a parameter the formula does not hold: derivative 0.
        EXPECT_NEAR(numeric, analytic, 1e-6 * std::max(1.0, std::fabs(numeric)))
            << f.name << " d/dB" << k << " at B = (" << env.beta[0] << ", "
            << env.beta[1] << ", " << env.beta[2] << ")";
      }
    }
  }
}

TEST(ArithFiniteDifference, SquareOfZeroBaseHasDerivativeZero) {
  Environment env;
  // The formula c * b^(c-1) * b' gives 2 * 0 * 1 = 0 at a base of 0, where a form that divides by
  // the base would give 0 / 0.
  std::unique_ptr<qelArithNode> square(pw(P(0), C(2)));
  // The base is a product here, so its own derivative X0 = 2 enters as a factor.
  std::unique_ptr<qelArithNode> cube(pw(mul(P(0), A(0)), C(3)));
  env.beta[0] = 0.0;
  env.attributes[0].value = 2.0;
  EXPECT_EQ(0.0, derivative(square.get(), 0));
  EXPECT_EQ(0.0, derivative(cube.get(), 0));
  // And c * b^(c-1) for any base, negative ones included.
  env.beta[0] = -1.5;
  EXPECT_DOUBLE_EQ(-3.0, derivative(square.get(), 0));
  // The base is -1.5 * 2 = -3, so the derivative is 3 * 9 * 2 = 54.
  EXPECT_DOUBLE_EQ(3 * std::pow(-3.0, 2) * 2.0, derivative(cube.get(), 0));
}
