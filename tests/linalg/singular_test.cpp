// Null-space eigenvectors of a symmetric matrix, the singularity
// correction of a packed matrix and the update of its penalty.

#include <gtest/gtest.h>

#include <cmath>

#include "linalg_testHelpers.h"
#include "qelEigenVectors.h"
#include "qelErrMiscError.h"
#include "qelHybridMatrix.h"
#include "qelParameters.h"

using namespace linalgtest;

namespace {

TEST(EigenVectors, NearZeroEigenvaluesOnly) {
  qelError* err = nullptr;
  qelHybridMatrix pd = packed({{2, 1}, {1, 2}});
  EXPECT_TRUE(qelEigenVectors(&pd, err).getEigenVector().empty());

  qelHybridMatrix d = packed({{3, 0, 0}, {0, 0, 0}, {0, 0, 5}});
  qelEigenVectors e(&d, err);
  EXPECT_EQ(3u, e.getRows());
  EXPECT_EQ(3u, e.getCols());
  qelSingularVectors v = e.getEigenVector();
  ASSERT_EQ(1u, v.size());
  EXPECT_EQ(0.0, v.begin()->first);
  EXPECT_EQ(1.0, std::fabs(v.begin()->second[1]));
  EXPECT_EQ(0.0, v.begin()->second[0]);
  EXPECT_EQ(0.0, v.begin()->second[2]);
  // The threshold is read at each call.
  qelParameters::the()->setgevSingularValueThreshold(4.0f);
  // The eigenvalues are 3, 0 and 5: a threshold of 4 takes in 3 beside 0, from the same object
  // built before the change.
  EXPECT_EQ(2u, e.getEigenVector().size());

  // A negative eigenvalue counts by its magnitude: Q diag(1, -5e-5) Q'.
  const double c = std::cos(0.3), s = std::sin(0.3), lambda = -0.00005;
  // The setting is shared and still 4, at which the eigenvalue 1 of the next matrix would count as
  // well; 1e-4 lies between 5e-5 and 1.
  qelParameters::the()->setgevSingularValueThreshold(0.0001f);
  qelHybridMatrix neg = packed({{c * c + lambda * s * s, c * s - lambda * c * s},
                                {c * s - lambda * c * s, s * s + lambda * c * c}});
  qelSingularVectors nv = qelEigenVectors(&neg, err).getEigenVector();
  ASSERT_EQ(1u, nv.size());
  EXPECT_NEAR(5e-5, nv.begin()->first, 1e-15);
  // An eigenvector's sign is free, so the check takes the magnitude of its product with (-s, c),
  // the direction that belongs to lambda.
  EXPECT_NEAR(1.0, std::fabs(-s * nv.begin()->second[0] + c * nv.begin()->second[1]),
              1e-12);
  EXPECT_EQ(nullptr, err);
}

TEST(EigenVectors, ZeroMatrixGivesTheWholeSpace) {
  qelError* err = nullptr;
  qelHybridMatrix zero(3);
  qelSingularVectors v = qelEigenVectors(&zero, err).getEigenVector();
  // Three vectors share the key 0, so the container has to keep entries of equal key.
  ASSERT_EQ(3u, v.size());
  Rows q;
  for (const auto& e : v) q.push_back(e.second);
  Rows expected = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(expected, product(q, transpose(q)));
}

TEST(EigenVectors, FailedCopyKeepsTheError) {
  ScreenConnection c;
  qelHybridMatrix m = packed({{1, 0}, {0, 1}});
  qelError* pending = new qelErrMiscError("pending");
  qelError* err = pending;
  qelEigenVectors e(&m, err);
  EXPECT_EQ(pending, err);
  EXPECT_EQ(2u, e.getRows());
  EXPECT_TRUE(e.getEigenVector().empty());
  EXPECT_EQ(3, c.screen.count("Error: pending"));
  // Frees the pending error and clears err, so that the error read after the next constructor is
  // the null pointer's own.
  takeError(err);
  qelEigenVectors none(nullptr, err);
  EXPECT_NE("", takeError(err));
  EXPECT_EQ(0u, none.getRows());
}

TEST(SingularityCorrection, FirstCallRecordsTheNullSpaceOnly) {
  ScreenConnection c;
  qelHybridMatrix m = packed({{1, 1}, {1, 1}});
  qelError* err = nullptr;
  // The penalty is still 0, so the call keeps the null direction (1, -1) / sqrt(2) for later and
  // returns false without touching the matrix.
  EXPECT_FALSE(m.correctForSingularity(err));
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ((std::vector<qelReal>{1, 1, 1}), m.data);
  ASSERT_EQ(1u, m.singularEigenVectors.size());
  ASSERT_TRUE(m.singularBasis != nullptr);
  EXPECT_EQ(2u, m.singularBasis->nRows);
  EXPECT_EQ(1u, m.singularBasis->nCols);
  EXPECT_NEAR(1.0, std::fabs(m.singularBasis->rowPtr[0][0] * std::sqrt(2.0)), 1e-15);
  EXPECT_EQ(1, c.screen.count("####### singularity param: 0"));
  EXPECT_EQ(1, c.screen.count("--> size of sing. subspace: 1"));
}

TEST(SingularityCorrection, PenaltyTimesTheProjectorIsAdded) {
  struct Case {
    const char* name;
    Rows a;
    double penalty;
    Rows expected;
  };
  // For the unit vector (1, -1) / sqrt(2) the projector is {{0.5, -0.5}, {-0.5, 0.5}}; twice that
  // added to {{1, 1}, {1, 1}} gives {{2, 0}, {0, 2}}.
  const Case cases[] = {
      {"one direction", {{1, 1}, {1, 1}}, 2, {{2, 0}, {0, 2}}},
      // Every direction of a repeated zero singular value is corrected.
      {"zero matrix", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1,
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"two directions", {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 3,
       {{1, 0, 0}, {0, 3, 0}, {0, 0, 3}}},
  };
  for (const Case& c : cases) {
    qelHybridMatrix m = packed(c.a);
    m.singularPenalty = c.penalty;
    qelError* err = nullptr;
    EXPECT_TRUE(m.correctForSingularity(err)) << c.name;
    EXPECT_EQ(nullptr, err);
    EXPECT_LT(relativeError(rowsOf(qelMyMatrix(m, err)), c.expected), 1e-14)
        << c.name;
  }
}

TEST(SingularityCorrection, NullSpaceNoLongerFoundReleasesTheBasis) {
  ScreenConnection c;
  qelHybridMatrix m = packed({{1, 1}, {1, 1}});
  qelError* err = nullptr;
  m.correctForSingularity(err);
  ASSERT_TRUE(m.singularBasis != nullptr);
  // The data is the lower triangle row by row, so this is twice the identity, which has no null
  // direction. A basis kept from the earlier matrix would let updatePenalty measure steps against
  // a direction that is no longer singular.
  m.data = {2, 0, 2};
  m.singularPenalty = 1.0;
  EXPECT_FALSE(m.correctForSingularity(err));
  EXPECT_TRUE(m.singularEigenVectors.empty());
  EXPECT_EQ(nullptr, m.singularBasis);
  EXPECT_EQ((std::vector<qelReal>{2, 0, 2}), m.data);
  // The screen counts over the whole test, so the number before the call is needed to show that
  // updatePenalty prints nothing.
  const int before = c.screen.count("singularPenalty set to");
  m.updatePenalty({1, 1}, err);
  EXPECT_EQ(1.0, m.singularPenalty);
  EXPECT_EQ(before, c.screen.count("singularPenalty set to"));
  EXPECT_EQ(nullptr, err);
}

TEST(SingularityCorrection, PendingErrorInTheCopyChangesNothing) {
  qelHybridMatrix m = packed({{1, 1}, {1, 1}});
  m.singularPenalty = 2;
  qelError* pending = new qelErrMiscError("pending");
  qelError* err = pending;
  EXPECT_FALSE(m.correctForSingularity(err));
  EXPECT_EQ(pending, err);
  // Without the pending error the penalty of 2 would have turned the data into {2, 0, 2}.
  EXPECT_EQ((std::vector<qelReal>{1, 1, 1}), m.data);
  EXPECT_TRUE(m.singularEigenVectors.empty());
  takeError(err);
}

// A matrix whose kept null space is the second axis of three.
qelHybridMatrix withBasis(double penalty) {
  // Sets by hand the state that correctForSingularity leaves: the list of vectors and the 3x1
  // basis must hold the same direction.
  qelHybridMatrix m(3);
  m.singularPenalty = penalty;
  m.singularEigenVectors.insert(std::make_pair(0.0, qelVariables{0, 1, 0}));
  m.singularBasis.reset(new qelMyMatrix(3, 1, 0.0));
  m.singularBasis->rowPtr[1][0] = 1.0;
  return m;
}

TEST(PenaltyUpdate, ThresholdDecidesBetweenTenfoldAndOne) {
  qelParameters::the()->setBTRSingularityThreshold(0.25f);
  struct Case {
    const char* name;
    double penalty;
    qelVariables step;
    double expected;
  };
  // The basis picks out the middle entry of the step: 5 and 7 do not count, and 0.5 squared is
  // exactly the threshold 0.25, which is enough for the factor of 10. Just below it the penalty
  // drops from 4 to 1, and NaN, which compares false with any threshold, ends there too.
  const Case cases[] = {
      {"at the threshold", 1, {5, 0.5, 7}, 10},
      {"just below", 4, {0, std::nextafter(0.5, 0.0), 0}, 1},
      {"not a number", 4, {0, NAN, 0}, 1},
      {"zero stays zero", 0, {0, 2, 0}, 0},
      {"no cap", 1e300, {0, 1, 0}, 1e301},
  };
  for (const Case& c : cases) {
    ScreenConnection screen;
    qelHybridMatrix m = withBasis(c.penalty);
    qelError* err = nullptr;
    m.updatePenalty(c.step, err);
    EXPECT_EQ(nullptr, err) << c.name;
    EXPECT_DOUBLE_EQ(c.expected, m.singularPenalty) << c.name;
    EXPECT_EQ(1, screen.screen.count("--> ||Qs||^2 = ")) << c.name;
    EXPECT_EQ(1, screen.screen.count("--> singularPenalty set to ")) << c.name;
  }
  qelHybridMatrix m = withBasis(1);
  qelError* err = nullptr;
  // Each call starts from the penalty the last one left, so steps of squared length 1 compound the
  // factor.
  for (double expected : {10.0, 100.0, 1000.0}) {
    m.updatePenalty({0, 1, 0}, err);
    EXPECT_EQ(expected, m.singularPenalty);
  }
}

TEST(PenaltyUpdate, NoBasisOrWrongStepLeavesThePenalty) {
  ScreenConnection c;
  qelHybridMatrix plain(2);
  plain.singularPenalty = 3;
  qelError* err = nullptr;
  plain.updatePenalty({1, 1}, err);
  EXPECT_EQ(3.0, plain.singularPenalty);
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(c.screen.lines.empty());

  qelHybridMatrix m = withBasis(3);
  // Four entries do not fit the basis's three rows; the penalty stays 3 instead of becoming 30, as
  // the projected length of 1 would otherwise make it.
  m.updatePenalty({1, 1, 1, 1}, err);
  EXPECT_EQ("Error: Incompatible size 4 and 3", takeError(err));
  EXPECT_EQ(3.0, m.singularPenalty);
}

}  // namespace
