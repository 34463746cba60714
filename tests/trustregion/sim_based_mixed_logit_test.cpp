// The simulation-based optimiser on the minimised objective of a small
// mixed logit (two random coefficients): the draws grow to the user's
// number, and the estimates and the final log-likelihood are those of the
// plain simple-bounds optimiser run with all the draws from the start.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "../estimation/likelihood_testHelpers.h"
#include "../foundation/recordingScreen.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "qelSimBasedMaxLikeOptimization.h"
#include "trBounds.h"
#include "trSimBasedSimpleBoundsAlgo.h"
#include "trSimpleBoundsAlgo.h"

namespace {

// 80 rows over three alternatives; the attribute and the shares vary
// enough for the spreads to matter.
std::string data() {
  std::ostringstream d;
  d << "ONE CHOICE T1 T2 T3\n";
  for (int i = 0; i < 80; ++i) {
    const int choice = (i % 5 < 2) ? 1 : (i % 5 < 4) ? 2 : 3;
    d << "1 " << choice << " " << ((i * 7) % 11) * 0.2 << " "
      << ((i * 5) % 13) * 0.15 << " " << ((i * 3) % 7) * 0.3 << "\n";
  }
  return d.str();
}

std::string model() {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_A 0 -10 10 0\nASC_B 0 -10 10 0\n"
         "S_A 0.5 -10 10 0\nB_T 0 -10 10 0\nS_T 0.5 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A ONE ASC_A [ S_A ] * ONE + B_T [ S_T ] * T1\n"
         "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
         "3 C ONE B_T [ S_T ] * T3\n\n"
         "[Draws]\n40\n\n[Model]\n$MNL\n";
}

class SimBasedMixedLogit : public liketest::LikelihoodFixture {
 protected:
  void SetUp() override {
    qelParameters::the()->resetProcessState();
    liketest::LikelihoodFixture::SetUp();
  }
  void TearDown() override { qelParameters::the()->resetProcessState(); }

  // The box of the estimated parameters' bounds.
  void boundsOfSpecification(trVector& lower, trVector& upper) {
    qelModelSpec* spec = qelModelSpec::the();
    const unsigned long n = spec->getNbrNonFixedParameters();
    lower.assign(n, 0.0);
    upper.assign(n, 0.0);
    // The store keeps its iterators.
    qelIterator<qelBetaLikeParameter>* it = spec->createAllBetaIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      if (p.isFixed) continue;
      lower[p.index] = p.lowerBound;
      upper[p.index] = p.upperBound;
    }
  }
};

}  // namespace

TEST_F(SimBasedMixedLogit, GrowsToAllDrawsAndAgreesWithKes) {
  loadModel(model(), data());
  ASSERT_EQ(qelTRUE, qelModelSpec::the()->isMixedLogit());
  const unsigned long R = qelModelSpec::the()->getNumberOfDraws();
  ASSERT_EQ(40u, R);
  qelProbaMnlModel mnl(utility.get());
  buildObjective(&mnl);
  trVector lower, upper;
  boundsOfSpecification(lower, upper);
  trBounds box(lower, upper, err);
  ASSERT_EQ(NULL, err);
  qelMaxLikeProblem problem(objective.get(), &box);
  const trVector start = startingPoint();
  qelParameters::the()->setBTRTolerance(1e-8f);
  qelParameters::the()->setBTRStartDraws(5);

  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  trSimpleBoundsAlgo kes(&problem, start, 1.0, err);
  const qelString kesEnd = kes.run(err);
  const trVector kesX = kes.getSolution(err);
  const qelReal kesValue = kes.getValueSolution(err);

  ScreenConnection connection;
  qelSimBasedMaxLikeOptimization sim(&problem, R);
  trSimBasedSimpleBoundsAlgo kesmc(&sim, start, 1.0, err);
  const qelString end = kesmc.run(err);
  std::cout.rdbuf(old);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("Convergence reached...", kesEnd);
  EXPECT_EQ("Convergence reached...", end);
  EXPECT_EQ(R, qelModelSpec::the()->getAlgoNumberOfDraws());

  // The first column never decreases and ends at the user's number.
  std::vector<unsigned long> counts;
  for (const std::string& shown : connection.screen.lines) {
    const std::size_t at = shown.find("/   40 ");
    if (at != std::string::npos && at >= 5) {
      counts.push_back(std::stoul(shown.substr(at - 5, 5)));
    }
  }
  ASSERT_EQ(kesmc.nbrIter(), counts.size());
  const std::vector<unsigned long> allowed{5, 10, 20, 40};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    EXPECT_NE(allowed.end(),
              std::find(allowed.begin(), allowed.end(), counts[k]));
    if (k > 0) {
      EXPECT_LE(counts[k - 1], counts[k]);
    }
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(5u, counts.front());
  EXPECT_EQ(40u, counts.back());

  const trVector x = kesmc.getSolution(err);
  ASSERT_EQ(kesX.size(), x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(kesX[k], x[k], 1e-4 * std::max(1.0, std::fabs(kesX[k])))
        << k;
  }
  EXPECT_NEAR(kesValue, kesmc.getValueSolution(err), 1e-6 * kesValue);
  EXPECT_EQ(NULL, err);
}
