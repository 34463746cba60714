/*
 * Exercises the leaf that stands for a named parameter, which draws on two separate sources.
 * Evaluation reads the shared environment: by id from the published vector, or by name when no
 * vector is published or the leaf has no id. The C++ fragments and the structural-zero answer
 * instead look the id up in the model specification, which must have been indexed first. Vectors
 * published here are locals, so the tests withdraw them before returning.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core_testNodes.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelValueVariables.h"

using namespace coretest;

TEST(CoreVariable, ValueComesFromTheNamedValueUntilAVectorIsPublished) {
  qelValueVariables* env = qelValueVariables::the();
  env->setValue("BETA", 0.75);
  std::unique_ptr<qelArithVariable> v(variable("BETA", 1));
  qelError* err = NULL;
  // The leaf has id 1, but with no vector published the name decides.
  EXPECT_EQ(0.75, v->getValue(err));
  qelVariables params = {10.0, 20.0};
  env->setVariables(&params);
  // Id 1 is the second entry, 20.0; the named value 0.75 is now passed over.
  EXPECT_EQ(20.0, v->getValue(err));
  EXPECT_EQ(NULL, err);

  // Without an id the name is read even while a vector is published.
  std::unique_ptr<qelArithVariable> named(variable("BETA"));
  EXPECT_EQ(0.75, named->getValue(err));

  // Failures come from the environment, reported once more by the leaf.
  CapturingScreen screen;
  std::unique_ptr<qelArithVariable> far(variable("FAR", 5));
  EXPECT_EQ(0.0, far->getValue(err));
  // A vector of two entries accepts ids 0 and 1. An id beyond them is an error, with no falling
  // back to the name.
  EXPECT_EQ("Value 5 out of range [0,1] ", takeError(err));
  EXPECT_EQ(2, screen.count("out of range"));
  std::unique_ptr<qelArithVariable> unknown(variable("NOPE"));
  // Without an id the name is the only key, so the published vector cannot help.
  EXPECT_EQ(0.0, unknown->getValue(err));
  EXPECT_EQ("Error: Unknown variable NOPE", takeError(err));
  // The vector is a local, and later tests share this environment.
  env->setVariables(NULL);
}

TEST(CoreVariable, DerivativeComparesWithTheId) {
  std::unique_ptr<qelArithVariable> unbound(variable("x"));
  std::unique_ptr<qelArithVariable> bound(variable("x", 3));
  qelError* err = NULL;
  // qelBadId is the very id that an unbound leaf carries, so a bare comparison of ids would answer
  // 1 for it. The expected answer is 0.
  for (unsigned long k : {0ul, 3ul, 4ul, qelBadId}) {
    EXPECT_EQ(0.0, unbound->getDerivative(k, err)) << k;
    EXPECT_EQ(k == 3 ? 1.0 : 0.0, bound->getDerivative(k, err)) << k;
  }
  EXPECT_EQ(NULL, err);
}

TEST(CoreVariable, DerivativeAgreesWithFiniteDifferences) {
  // x1 * x1 + x2 through the test sum: d/dx of each leaf, checked against a
  // central difference of the value over the published parameter vector.
  qelVariables params = {0.3, -1.7, 2.2};
  qelValueVariables::the()->setVariables(&params);
  // The tree is a + (b + a), so the derivative is 2 for id 0, which occurs twice, 0 for id 1,
  // which no leaf carries, and 1 for id 2.
  TestBinary tree("+", variable("a", 0),
                  new TestBinary("+", variable("b", 2), variable("a", 0)));
  qelError* err = NULL;
  const double h = 1e-6;
  for (unsigned long k = 0; k < params.size(); ++k) {
    const double saved = params[k];
    params[k] = saved + h;
    const double up = tree.getValue(err);
    params[k] = saved - h;
    const double down = tree.getValue(err);
    // Put back before the next id, so that each difference moves a single parameter.
    params[k] = saved;
    EXPECT_NEAR((up - down) / (2 * h), tree.getDerivative(k, err), 1e-6) << k;
  }
  EXPECT_EQ(NULL, err);
  qelValueVariables::the()->setVariables(NULL);
}

TEST(CoreVariable, DeepCopyKeepsNameAndIdOnly) {
  std::unique_ptr<qelArithVariable> v(variable("B", 2));
  TestBinary parent("+", constant(1), constant(2));
  v->setParent(&parent);
  qelError* err = NULL;
  std::unique_ptr<qelArithVariable> copy(
      static_cast<qelArithVariable*>(v->getDeepCopy(err)));
  // The original has a parent at this point; the copy must start without one.
  EXPECT_TRUE(copy->isTop());
  EXPECT_EQ("B", copy->getOperatorName());
  // The expression text ends with a space, which the operator name lacks.
  EXPECT_EQ("B ", copy->getExpression(err));
  // A derivative of 1 by id 2 shows that the id came along with the name.
  EXPECT_EQ(1.0, copy->getDerivative(2, err));
  EXPECT_EQ(NULL, copy->getLinkedExpression());
  // The parent is destroyed before v, so the link is cut first.
  v->setParent(NULL);
}

TEST(CoreVariable, CodeOfAnUnknownParameterIdFails) {
  CapturingScreen screen;
  std::unique_ptr<qelArithVariable> v(variable("B", 7));
  qelError* err = NULL;
  EXPECT_EQ("", v->getCppCode(err));
  EXPECT_EQ("Error: Parameter ID 7 not found", takeError(err));
  // The argument 0 is the index to derive by; the failure still concerns the leaf's own id, 7.
  EXPECT_EQ("", v->getCppDerivativeCode(0, err));
  EXPECT_EQ("Error: Parameter ID 7 not found", takeError(err));
  // On failure the answer is qelFALSE, the same as for a real dependence, so only err tells the
  // two apart.
  EXPECT_EQ(qelFALSE, v->isDerivativeStructurallyZero(0, err));
  EXPECT_EQ("Error: Parameter ID 7 not found", takeError(err));
  EXPECT_EQ(0, screen.count("not found"));  // the leaf itself reports nothing

  std::unique_ptr<qelArithVariable> unset(variable("C"));
  std::ostringstream expected;
  // A leaf built without an id carries qelBadId, and the message prints it as a number.
  expected << "Error: Parameter ID " << qelBadId << " not found";
  unset->getCppCode(err);
  EXPECT_EQ(expected.str(), takeError(err));
}

// Parameters with ids and estimation indices need the specification's
// indexing: B1 (free), BFIX (fixed at 0.5), B2 (free).
class CoreVariableSpec : public ::testing::Test {
 protected:
  void SetUp() override {
    spec = qelModelSpec::the(0);
    spec->addBeta("B1", 0.0, -10.0, 10.0, qelFALSE);
    spec->addBeta("BFIX", 0.5, -10.0, 10.0, qelTRUE);
    spec->addBeta("B2", 0.0, -10.0, 10.0, qelFALSE);
    qelError* err = NULL;
    // Indices are assigned here, so the parameters have to be added before this call.
    spec->computeIndex(err);
    if (err != NULL) {
      // The error is consumed before skipping; a skip in SetUp also keeps the test body from
      // running.
      takeError(err);
      GTEST_SKIP() << "the specification's indexing is not available";
    }
  }
  // Returns a copy holding the index as it stands at the call, so it is of use only after
  // computeIndex.
  qelBetaLikeParameter beta(const char* name) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getBeta(name, &found);
    // This check does not stop the test: with an unknown name, p is still returned.
    EXPECT_TRUE(found) << name;
    return p;
  }
  // Obtained from qelModelSpec::the and not deleted by the fixture.
  qelModelSpec* spec;
};

TEST_F(CoreVariableSpec, CodeOfEstimatedAndFixedParameters) {
  qelBetaLikeParameter b2 = beta("B2");
  qelBetaLikeParameter fixed = beta("BFIX");
  std::unique_ptr<qelArithVariable> v(variable("B2", b2.id));
  qelError* err = NULL;
  std::ostringstream code;
  // The text uses the estimation index, not the id, and takes it from the specification instead of
  // assuming a number.
  code << "(*x)[" << b2.index << "]";
  EXPECT_EQ(code.str(), v->getCppCode(err));
  EXPECT_EQ("1.0", v->getCppDerivativeCode(b2.index, err));
  // The argument is an index too: any index other than the leaf's own gives zero.
  EXPECT_EQ("0.0", v->getCppDerivativeCode(b2.index + 1, err));
  EXPECT_FALSE(v->isDerivativeStructurallyZero(b2.index, err));
  EXPECT_TRUE(v->isDerivativeStructurallyZero(b2.index + 1, err));

  std::unique_ptr<qelArithVariable> f(variable("BFIX", fixed.id));
  // A fixed parameter is written as its value, since it has no place among the estimated ones; its
  // derivative is therefore zero.
  EXPECT_EQ("0.5", f->getCppCode(err));
  EXPECT_EQ("0.0", f->getCppDerivativeCode(0, err));
  EXPECT_TRUE(f->isDerivativeStructurallyZero(0, err));
  EXPECT_EQ(NULL, err);
}
