// The sum of utilities over stand-in components: values, derivatives,
// names, C++ texts, null and failing components, ownership.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qelAdditiveUtility.h"
#include "qelErrMiscError.h"
#include "qelError.h"

namespace {

// A component with fixed answers, which can be told to fail and counts its
// destructions.
class Part : public qelUtility {
 public:
  // The parameter deaths hides the member of that name, but the initialiser still sets the member
  // from it. The counter has to outlive the Part, whose destructor writes to it; null turns the
  // counting off.
  Part(const std::string& n, double v, const qelVariables& d, int* deaths)
      : name(n), value(v), derivatives(d), deaths(deaths) {}
  ~Part() override {
    if (deaths != NULL) ++*deaths;
  }
  qelReal computeFunction(unsigned long, unsigned long, unsigned long,
                          qelVariables*,
                          qelObservationData::qelAttributeBlock*,
                          qelError*& err) override {
    // Counting comes before the failure, so calls shows whether the sum reached this part at all,
    // whatever the outcome.
    ++calls;
    if (fail) err = new qelErrMiscError(name + " failed");
    return fail ? 0.0 : value;
  }
  qelVariables* computeBetaDerivative(
      unsigned long, unsigned long, unsigned long, qelVariables*,
      qelObservationData::qelAttributeBlock*, qelVariables* d,
      qelError*& err) override {
    ++calls;
    // The vector it receives is all zeros: add into it.
    for (std::size_t k = 0; k < d->size(); ++k) {
      // The sum must hand each part a zeroed vector even if the caller's holds values: passing on
      // the {10, 20, 30} of the first test would fail here.
      EXPECT_EQ(0.0, (*d)[k]);
      (*d)[k] += derivatives[k];
    }
    if (fail) err = new qelErrMiscError(name + " failed");
    return d;
  }
  qelVariables computeCharDerivative(
      unsigned long, unsigned long, unsigned long, qelVariables* beta,
      qelObservationData::qelAttributeBlock*, qelError*& err) override {
    ++calls;
    if (fail) {
      err = new qelErrMiscError(name + " failed");
      return qelVariables();
    }
    return qelVariables(beta->size(), value);
  }
  qelString getName() const override { return name; }
  // Every part claims to be linear, so the qelFALSE expected of the sum is its own answer and not
  // taken from its components.
  qelBoolean isLinearUtilitiesSection() const override { return qelTRUE; }
  void generateCppCode(std::ostream& out, unsigned long altIndex,
                       qelError*& err) override {
    ++calls;
    out << name << "(" << altIndex << ")";
    // The text is written before the error is raised, so a test can see how far the output got.
    // failure keeps the address, without owning it, to show that the very same error object
    // reaches the caller.
    if (fail) {
      err = new qelErrMiscError(name + " failed");
      failure = err;
    }
  }
  void generateCppDerivativeCode(std::ostream& out, unsigned long altIndex,
                                 unsigned long k, qelError*& err) override {
    ++calls;
    out << "d" << name << "(" << altIndex << "," << k << ")";
    if (fail) err = new qelErrMiscError(name + " failed");
  }

  std::string name;
  double value;
  qelVariables derivatives;
  int* deaths;
  bool fail = false;
  int calls = 0;
  qelError* failure = NULL;
};

class AdditiveUtility : public ::testing::Test {
 protected:
  void TearDown() override { delete err; }
  std::string errorText() { return err == NULL ? "" : err->describe(); }

  // The sum takes ownership. The returned pointer only observes the part, to set fail or read
  // calls, and is valid as long as sum lives.
  Part* add(const std::string& name, double v, const qelVariables& d) {
    Part* p = new Part(name, v, d, &deaths);
    sum.addUtility(std::unique_ptr<qelUtility>(p));
    return p;
  }

  int deaths = 0;
  qelAdditiveUtility sum;  // after `deaths`, which its parts count into
  qelVariables beta = qelVariables(3, 1.0);
  qelObservationData::qelAttributeBlock attributes =
      qelObservationData::qelAttributeBlock(2);
  qelError* err = NULL;
};

}  // namespace

TEST_F(AdditiveUtility, SumsValuesDerivativesAndJoinsNames) {
  add("A", 1.5, {1, 0, 2});
  add("B", -0.25, {0, 3, 1});
  EXPECT_EQ(1.25, sum.computeFunction(1, 1, 0, &beta, &attributes, err));
  qelVariables d = {10, 20, 30};
  EXPECT_EQ(&d, sum.computeBetaDerivative(1, 1, 0, &beta, &attributes, &d,
                                          err));
  // The parts' derivatives are added to what the caller's vector held: 10 + 1 + 0, 20 + 0 + 3 and
  // 30 + 2 + 1.
  EXPECT_EQ(qelVariables({11, 23, 33}), d);
  EXPECT_EQ(qelVariables(3, 1.25),
            sum.computeCharDerivative(1, 1, 0, &beta, &attributes, err));
  EXPECT_EQ("A+B", sum.getName());
  EXPECT_EQ(qelFALSE, sum.isLinearUtilitiesSection());
  EXPECT_EQ(NULL, err) << errorText();
}

TEST_F(AdditiveUtility, EmptySum) {
  EXPECT_EQ(0.0, sum.computeFunction(1, 1, 0, &beta, &attributes, err));
  qelVariables d = {1, 2, 3};
  sum.computeBetaDerivative(1, 1, 0, &beta, &attributes, &d, err);
  EXPECT_EQ(qelVariables({1, 2, 3}), d);
  // No component supplies a size here, so the length 3 comes from beta.
  EXPECT_EQ(qelVariables(3, 0.0),
            sum.computeCharDerivative(1, 1, 0, &beta, &attributes, err));
  EXPECT_EQ("", sum.getName());
  EXPECT_EQ(qelFALSE, sum.isLinearUtilitiesSection());
  std::ostringstream out;
  sum.generateCppCode(out, 0, err);
  sum.generateCppDerivativeCode(out, 0, 0, err);
  EXPECT_EQ("", out.str());
  EXPECT_EQ(NULL, err);
}

TEST_F(AdditiveUtility, CppTextsJoinTheComponents) {
  add("A", 0, {0, 0, 0});
  add("B", 0, {0, 0, 0});
  add("C", 0, {0, 0, 0});
  std::ostringstream value;
  sum.generateCppCode(value, 2, err);
  EXPECT_EQ("A(2) + \nB(2) + \nC(2)", value.str());
  std::ostringstream derivative;
  sum.generateCppDerivativeCode(derivative, 2, 5, err);
  EXPECT_EQ("dA(2,5) + \ndB(2,5) + \ndC(2,5)", derivative.str());
  EXPECT_EQ(NULL, err);
}

// A failing component stops the operation at once with its own error;
// later components are not asked.
TEST_F(AdditiveUtility, FailingComponent) {
  Part* a = add("A", 1.0, {1, 1, 1});
  Part* b = add("B", 2.0, {2, 2, 2});
  a->fail = true;
  std::ostringstream out;
  sum.generateCppCode(out, 0, err);
  EXPECT_EQ("A(0)", out.str());
  EXPECT_EQ(a->failure, err);
  delete err;
  err = NULL;
  EXPECT_EQ(0.0, sum.computeFunction(1, 1, 0, &beta, &attributes, err));
  EXPECT_EQ("Error: A failed", errorText());
  // The zero covers both operations above, the text and the value.
  EXPECT_EQ(0, b->calls);
}

TEST_F(AdditiveUtility, NullComponentAndNullArguments) {
  add("A", 1.0, {1, 0, 2});
  // A null component is accepted here and only reported when a computation walks over it, after
  // the parts before it have done their work.
  sum.addUtility(std::unique_ptr<qelUtility>());
  add("C", 1.0, {0, 0, 0});
  qelVariables d(3, 0.0);
  sum.computeBetaDerivative(1, 1, 0, &beta, &attributes, &d, err);
  EXPECT_EQ("Error: Pointer to qelUtility is NULL. ", errorText());
  EXPECT_EQ(qelVariables({1, 0, 2}), d);  // the first part was added
  delete err;
  err = NULL;
  std::ostringstream out;
  sum.generateCppCode(out, 0, err);
  // The separator is written before the next component is looked at, so it remains after A(0).
  // getName takes no err and skips the null.
  EXPECT_EQ("A(0) + \n", out.str());
  EXPECT_EQ("A+C", sum.getName());
  delete err;
  err = NULL;
  qelVariables shorter(2, 0.0);
  sum.computeBetaDerivative(1, 1, 0, &beta, &attributes, &shorter, err);
  EXPECT_EQ("Error: Size of betaDerivatives should be 3 and not 2",
            errorText());
  // The size is compared with that of beta before any part is asked. Otherwise A, whose first
  // derivative is 1, could have changed the vector before the mismatch was noticed.
  EXPECT_EQ(qelVariables(2, 0.0), shorter);
  delete err;
  err = NULL;
  EXPECT_EQ(nullptr,
            sum.computeBetaDerivative(1, 1, 0, NULL, &attributes, NULL, err));
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", errorText());
}

TEST(AdditiveUtilityOwnership, ComponentsDieWithTheSum) {
  int deaths = 0;
  {
    qelAdditiveUtility sum;
    sum.addUtility(std::unique_ptr<qelUtility>(
        new Part("A", 0, {}, &deaths)));
    sum.addUtility(std::unique_ptr<qelUtility>(
        new Part("B", 0, {}, &deaths)));
  }
  // The inner block ends the life of sum while the counter outside it can still be read.
  EXPECT_EQ(2, deaths);
}
