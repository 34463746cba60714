// The C++ texts of composed formulas, compiled into a small program against
// the library's headers and archive, give the library's own values and
// derivatives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arith_trees.h"
#include "qelArithAnd.h"
#include "qelArithChain.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithLessEqual.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMod.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelObservationData.h"
#include "qelValueVariables.h"
#include "testSupport.h"

using namespace arithtree;

namespace {

// A parameter leaf that writes itself as the generated estimator reads an
// estimated parameter, "(*x)[i]", with the value `values[i]`.
class ParamLeaf : public qelArithNode {
 public:
  ParamLeaf(unsigned long i, const std::vector<double>* v)
      : qelArithNode(nullptr, nullptr, nullptr), index(i), values(v) {}
  qelOperatorType getOperatorType() const override { return VARIABLE_OP; }
  qelString getOperatorName() const override { return "b" + std::to_string(index); }
  qelReal getValue(qelError*&) const override { return (*values)[index]; }
  qelReal getDerivative(unsigned long k, qelError*&) const override {
    return k == index ? 1.0 : 0.0;
  }
  qelBoolean isDerivativeStructurallyZero(unsigned long k, qelError*&) override {
    return k != index;
  }
  qelArithNode* getDeepCopy(qelError*&) override {
    return new ParamLeaf(index, values);
  }
  qelString getCppCode(qelError*&) override {
    return "(*x)[" + std::to_string(index) + "]";
  }
  qelString getCppDerivativeCode(unsigned long k, qelError*&) override {
    return k == index ? "1.0" : "0.0";
  }

 private:
  unsigned long index;
  const std::vector<double>* values;
};

template <class N>
qelArithNode* binary(qelArithNode* l, qelArithNode* r) {
  return bin<N>(l, r);
}

std::string text(qelArithNode* n, long k) {
  qelError* err = nullptr;
  std::string t = (k < 0) ? n->getCppCode(err) : n->getCppDerivativeCode(k, err);
  EXPECT_EQ(nullptr, err) << (err ? err->describe() : "");
  delete err;
  return t;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Compiles a program that prints the values of the C++ expressions, one a
// line, with the attributes and the point `beta`, and returns them as
// words (a "nan" stays one). The program includes, besides the data
// record, only the header that the generated estimator includes for its
// formulas: a function that a text calls and that header does not declare
// fails the compilation.
std::vector<std::string> compiledValues(
    const std::vector<std::string>& expressions,
    const qelObservationData::qelAttributeBlock& attributes,
    const std::vector<double>& beta) {
  std::ostringstream source;
  source << "#include <cstdio>\n#include <vector>\n"
         << "#include \"qelCodeHelpers.h\"\n"
         << "#include \"qelObservationData.h\"\n"
         << "using namespace std;\n"
         << "int main() {\n"
         << "  qelObservationData data;\n"
         << "  data.attributes.resize(" << attributes.size() << ");\n";
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    source << "  data.attributes[" << i << "].value = " << attributes[i].value
           << ";\n";
  }
  source << "  qelObservationData* observation = &data;\n"
         << "  std::vector<double> point = {";
  for (std::size_t k = 0; k < beta.size(); ++k) {
    source << (k ? ", " : "") << beta[k];
  }
  source << "};\n  std::vector<double>* x = &point;\n";
  for (const std::string& e : expressions) {
    source << "  printf(\"%.17g\\n\", (double)(" << e << "));\n";
  }
  source << "  return 0;\n}\n";
  kestrumtest::writeFile("formula.cpp", source.str());
  std::vector<std::string> words;
  EXPECT_TRUE(kestrumtest::compileAgainstLibrary("formula.cpp", "formula", "",
                                                 "build.txt"))
      << source.str() << kestrumtest::readFile("build.txt");
  EXPECT_TRUE(run("./formula > output.txt"));
  std::istringstream output(kestrumtest::readFile("output.txt"));
  for (std::string word; output >> word;) words.push_back(word);
  return words;
}

}  // namespace

TEST(ArithGeneratedCode, CompiledFormulasGiveTheLibraryValues) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER << " cannot be run";
  }
  std::vector<double> beta = {0.7, -1.3};
  qelObservationData::qelAttributeBlock attributes(4);
  attributes[0].value = 1.5;
  attributes[1].value = 0.8;
  attributes[2].value = 2.25;
  attributes[3].value = 0.0;  // a base that is 0 at run time
  qelValueVariables::the()->setAttributes(&attributes);
  auto b = [&beta](unsigned long i) -> qelArithNode* {
    return new ParamLeaf(i, &beta);
  };

  // A formula of every operator, for its value.
  std::unique_ptr<qelArithNode> valueFormula(add(
      sub(dvd(ex(mul(b(0), A(0))), add(C(1), pw(b(1), C(2)))),
          lg(add(sq(A(2)), ab(neg(A(0)))))),
      add(mul(rnd(mul(A(1), C(3.7))), binary<qelArithMax>(A(0), b(1))),
          add(mul(binary<qelArithMin>(A(1), C(2)),
                  binary<qelArithGreater>(A(2), C(1))),
              add(binary<qelArithMod>(C(7), C(3)),
                  mul(un<qelArithNot>(binary<qelArithGreater>(A(0), C(2))),
                      b(0)))))));
  // Every comparison and logical connective, for its value.
  std::unique_ptr<qelArithNode> logicalFormula(add(
      add(add(binary<qelArithLess>(A(0), A(1)),
              binary<qelArithLessEqual>(A(0), A(0))),
          add(binary<qelArithGreaterEqual>(A(2), b(1)),
              binary<qelArithEqual>(A(0), A(0)))),
      add(binary<qelArithNotEqual>(A(1), A(1)),
          add(binary<qelArithAnd>(binary<qelArithGreater>(A(0), C(1)),
                                  binary<qelArithLess>(A(3), C(1))),
              mul(binary<qelArithOr>(binary<qelArithGreater>(A(3), C(1)),
                                     binary<qelArithLess>(b(0), C(0))),
                  C(2))))));
  // A differentiable formula, for its value and derivatives.
  std::unique_ptr<qelArithNode> smoothFormula(add(
      dvd(ex(mul(b(0), A(0))), add(C(1), pw(b(1), C(2)))),
      sub(mul(lg(add(C(3), pw(b(0), A(1)))), sq(add(A(2), mul(b(1), b(1))))),
          add(mul(ab(b(1)), rnd(A(2))),
              mul(neg(b(0)), binary<qelArithGreater>(A(2), b(1)))))));

  // Powers of a base that is 0 in the data: value 0 for any exponent, and
  // no term of the exponent's derivative (the library drops it).
  std::unique_ptr<qelArithNode> zeroBaseFormula(
      add(pw(A(3), b(1)), mul(pw(A(3), mul(b(0), b(0))), b(0))));

  // Operands that do not move at a data value of 0, where the plain chain
  // rule would give 0 * inf: sqrt(b0 * X3) + (b1 * X3) ^ 0.5
  // + (-X0) ^ (b1 * X3 + 2) + exp(b0 * X3) * b1 + log(X0 + b0 * X3).
  std::unique_ptr<qelArithNode> boundaryFormula(add(
      add(sq(mul(b(0), A(3))), pw(mul(b(1), A(3)), C(0.5))),
      add(pw(neg(A(0)), add(mul(b(1), A(3)), C(2))),
          add(mul(ex(mul(b(0), A(3))), b(1)), lg(add(A(0), mul(b(0), A(3))))))));
  // The quotient (b0 * X3) / (X3 + b1 * X3) is 0 / 0 there: value 0, the
  // zero numerator deciding, and derivatives 0.
  std::unique_ptr<qelArithNode> zeroQuotient(
      dvd(mul(b(0), A(3)), add(A(3), mul(b(1), A(3)))));

  // Chains written without nested parentheses: a sum of 2,000 terms added
  // and subtracted, and a product of 400 factors, several of which move
  // with each parameter.
  qelArithChain* longSum = new qelArithChain(nullptr, mul(b(0), A(0)), '-',
                                             mul(b(1), A(1)));
  qelArithChain* longProduct =
      new qelArithChain(nullptr, b(0), '*', add(C(1), A(3)));
  for (int k = 2; k < 2000; ++k) {
    longSum->append(k % 3 == 0 ? '-' : '+',
                    k % 2 == 0 ? mul(b(k % 4 == 0 ? 0 : 1), A(k % 3))
                               : ex(mul(C(0.001), b(1))));
    if (k < 400) {
      longProduct->append('*', k % 100 == 0 ? b(1) : add(C(1), A(3)));
    }
  }
  std::unique_ptr<qelArithNode> chains(add(longSum, longProduct));

  std::vector<std::string> expressions;
  std::vector<double> expected;
  qelError* err = nullptr;
  expressions.push_back(text(valueFormula.get(), -1));
  expected.push_back(valueFormula->getValue(err));
  expressions.push_back(text(logicalFormula.get(), -1));
  expected.push_back(logicalFormula->getValue(err));
  expressions.push_back(text(smoothFormula.get(), -1));
  expected.push_back(smoothFormula->getValue(err));
  for (unsigned long k = 0; k < 2; ++k) {
    expressions.push_back(text(smoothFormula.get(), k));
    expected.push_back(smoothFormula->getDerivative(k, err));
  }
  expressions.push_back(text(zeroBaseFormula.get(), -1));
  expected.push_back(zeroBaseFormula->getValue(err));
  for (unsigned long k = 0; k < 2; ++k) {
    expressions.push_back(text(zeroBaseFormula.get(), k));
    expected.push_back(zeroBaseFormula->getDerivative(k, err));
  }
  expressions.push_back(text(boundaryFormula.get(), -1));
  expected.push_back(boundaryFormula->getValue(err));
  expressions.push_back(text(zeroQuotient.get(), -1));
  expected.push_back(zeroQuotient->getValue(err));
  for (unsigned long k = 0; k < 2; ++k) {
    expressions.push_back(text(boundaryFormula.get(), k));
    expected.push_back(boundaryFormula->getDerivative(k, err));
    expressions.push_back(text(zeroQuotient.get(), k));
    expected.push_back(zeroQuotient->getDerivative(k, err));
  }
  expressions.push_back(text(chains.get(), -1));
  expected.push_back(chains->getValue(err));
  for (unsigned long k = 0; k < 2; ++k) {
    expressions.push_back(text(chains.get(), k));
    expected.push_back(chains->getDerivative(k, err));
  }
  ASSERT_EQ(nullptr, err) << err->describe();
  qelValueVariables::the()->clearPublishedVectors();

  const std::vector<std::string> output =
      compiledValues(expressions, attributes, beta);
  if (HasFailure()) return;
  ASSERT_EQ(expected.size(), output.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Read from a word, so that a "nan" fails the comparison below.
    const double computed = std::strtod(output[i].c_str(), nullptr);
    EXPECT_NEAR(expected[i], computed, 1e-12 * (1 + std::fabs(expected[i])))
        << expressions[i];
  }
}

// Where a node fails (a zero denominator, a power that is not finite, the
// logarithm of 0), its compiled text is not a finite number, also when the
// formula around it would turn an infinite value into a finite one (the
// exponential of minus infinity is 0): the generated estimator's test of
// the item then fails it, as the library does.
TEST(ArithGeneratedCode, CompiledFormulasFailWhereTheLibraryFails) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER << " cannot be run";
  }
  std::vector<double> beta = {0.7, -1.3};
  qelObservationData::qelAttributeBlock attributes(2);
  attributes[0].value = 1.5;
  attributes[1].value = 0.0;
  qelValueVariables::the()->setAttributes(&attributes);
  auto b = [&beta](unsigned long i) -> qelArithNode* {
    return new ParamLeaf(i, &beta);
  };
  struct Case {
    const char* what;
    std::unique_ptr<qelArithNode> formula;
    long k;  // -1 for the value, else the derivative's parameter
  };
  Case cases[] = {
      {"X0 / X1", std::unique_ptr<qelArithNode>(dvd(A(0), A(1))), -1},
      {"exp(-(X0 / X1))",
       std::unique_ptr<qelArithNode>(ex(neg(dvd(A(0), A(1))))), -1},
      {"exp(-(b0 * X0 / X1))",
       std::unique_ptr<qelArithNode>(ex(neg(dvd(mul(b(0), A(0)), A(1))))),
       -1},
      {"X0 ^ 2000", std::unique_ptr<qelArithNode>(pw(A(0), C(2000))), -1},
      {"exp(-(X0 ^ (b0 * 3000)))",
       std::unique_ptr<qelArithNode>(
           ex(neg(pw(A(0), mul(b(0), C(3000)))))),
       -1},
      {"1 / (X0 ^ 2000) - 1", std::unique_ptr<qelArithNode>(sub(
                                  dvd(C(1), pw(A(0), C(2000))), C(1))),
       -1},
      {"b0 * log(X1)", std::unique_ptr<qelArithNode>(mul(b(0), lg(A(1)))),
       -1},
      {"d/db0 of b0 / X1", std::unique_ptr<qelArithNode>(dvd(b(0), A(1))),
       0},
      {"d/db1 of X0 ^ (b1 * -2000)",
       std::unique_ptr<qelArithNode>(pw(A(0), mul(b(1), C(-2000)))), 1},
  };
  std::vector<std::string> expressions;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelError* err = nullptr;
    if (c.k < 0) {
      c.formula->getValue(err);
    } else {
      c.formula->getDerivative(c.k, err);
    }
    // The library's node fails with a numerical error.
    EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
    delete err;
    expressions.push_back(text(c.formula.get(), c.k));
  }
  qelValueVariables::the()->clearPublishedVectors();

  const std::vector<std::string> output =
      compiledValues(expressions, attributes, beta);
  if (HasFailure()) return;
  ASSERT_EQ(expressions.size(), output.size());
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    EXPECT_FALSE(std::isfinite(std::strtod(output[i].c_str(), nullptr)))
        << cases[i].what << ": " << expressions[i] << " = " << output[i];
  }
}
