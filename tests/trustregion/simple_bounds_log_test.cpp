// The iteration log of the simple-bounds optimisers: the line fields byte
// for byte, the singular variant's diagnostics, and the preconditioner
// switched off for one run only.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "../foundation/recordingScreen.h"
#include "../foundation/textHelpers.h"
#include "qelParameters.h"
#include "qelSingularTrustRegion.h"
#include "simple_bounds_support.h"
#include "trIterationLog.h"
#include "trSimpleBoundsAlgo.h"

TEST(SimpleBoundsLog, LineFieldsByteForByte) {
  EXPECT_EQ(62u, std::string(trIterationLog::header()).size());
  EXPECT_EQ("    gmax Iter   radius        f(x)     Status       rhok nFree",
            std::string(trIterationLog::header()));
  struct Case {
    qelReal gmax;
    unsigned long iter;
    qelReal radius, f;
    const char* status;  // NULL: no conjugate-gradient step
    bool ratio;
    qelReal rho;
    unsigned long nFree;
    const char* marks;
    const char* line;
  };
  const Case cases[] = {
      // Accepted, BFGS update made ("  "), radius enlarged.
      {0.0123, 3, 2.0, 1234.5678, "Converg ", true, 0.95, 12, " +  +",
       "+1.23e-02    3 2.00e+00 +1.2345678e+03 ****Converg  +9.50e-01 12  +  +"},
      // The Cauchy point brings no decrease.
      {0.0045, 4, 4.0, 1234.5678, NULL, false, 0.0, 0, " - ",
       "+4.50e-03    4 4.00e+00 +1.2345678e+03  - "},
      // Negative values, a five-digit iteration, a rejected step.
      {-0.5, 10000, 0.25, -2302.58509, "OutTrReg", true, -1.5, 3, " - ",
       "-5.00e-01 10000 2.50e-01 -2.3025851e+03 ****OutTrReg -1.50e+00 3  - "},
  };
  for (const Case& c : cases) {
    std::ostringstream line;
    trIterationLog::writeHead(line, c.gmax, c.iter, c.radius, c.f);
    if (c.status != NULL) trIterationLog::writeStatus(line, c.status);
    if (c.ratio) trIterationLog::writeRatio(line, c.rho, c.nFree);
    line << c.marks;
    EXPECT_EQ(c.line, line.str());
  }
  std::ostringstream example;
  trIterationLog::writeHead(example, 0.0123, 3, 2.0, 1234.5678);
  trIterationLog::writeStatus(example, "Converg ");
  trIterationLog::writeRatio(example, 0.95, 12);
  example << " +  +";
  EXPECT_EQ(70u, example.str().size());
}

namespace {

// Captures standard output for the life of the object.
class CaptureStdout {
 public:
  CaptureStdout() : saved(std::cout.rdbuf(text.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(saved); }
  std::string str() const { return text.str(); }

 private:
  std::ostringstream text;
  std::streambuf* saved;
};

using testtext::occurrences;

}  // namespace

TEST(SimpleBoundsLog, SingularVariantDumpsItsMatrices) {
  ScreenConnection connection;
  auto p = sbtest::quadratic({-3.0, 4.0}, {1.0, 1.0}, {0.0, -1.0},
                             {5.0, 5.0});
  qelError* err = NULL;
  std::string out;
  std::string kesOut;
  {
    CaptureStdout capture;
    qelSingularTrustRegion algo(&p->problem, {2.0, 0.0}, 1.0, err);
    EXPECT_EQ("Convergence reached...", algo.run(err));
    out = capture.str();
  }
  {
    CaptureStdout capture;
    trSimpleBoundsAlgo algo(&p->problem, {2.0, 0.0}, 1.0, err);
    algo.run(err);
    kesOut = capture.str();
  }
  ASSERT_EQ(NULL, err);
  const int full = occurrences(out, "**************** Hessian ***************\n");
  const int reduced =
      occurrences(out, "**************** Reduced Hessian ***************\n");
  EXPECT_GT(full, 0);
  EXPECT_EQ(full, reduced);
  EXPECT_EQ(2 * full,
            occurrences(out, "\n****************************************\n"));
  // The secant matrix starts as the identity: the first dump shows it.
  EXPECT_NE(std::string::npos,
            out.find("**************** Hessian ***************\n\nSize = 2\n"
                     "Data size = 3\n[ 1 0 ;\n0 1 ;\n]\n"));
  // The default optimiser writes only the empty line of its end.
  EXPECT_EQ("\n", kesOut);
  EXPECT_EQ(1, connection.screen.count("f(x0)=41"));
  EXPECT_EQ(1, connection.screen.count("g(x0)=(10\t-8\t)"));
  EXPECT_EQ(1, connection.screen.count("Solution = ("));
  EXPECT_EQ(1, connection.screen.count("gk=("));
  // Messages name the variant's source file, not the shared one.
  EXPECT_GT(connection.screen.count("qelSingularTrustRegion.cpp:"), 0);
  EXPECT_GT(connection.screen.count("trSimpleBoundsAlgo.cpp:"), 0);
  EXPECT_EQ(0, connection.screen.count("trSimpleBoundsCore.cpp:"));
}

TEST(SimpleBoundsLog, VanishingModelSwitchesThePreconditionerOffForOneRun) {
  ScreenConnection connection;
  qelParameters* s = qelParameters::the();
  s->setBTRUsePreconditioner(1);
  // Conjugate gradients that accept the zero step at once: the model
  // value of every subspace step is 0.
  s->setTSFractionGradientRequired(2.0f);
  s->setTSExpTheta(0.0f);
  s->setBTRMaxIter(2);
  s->setBTRExactHessian(1);
  auto p = sbtest::quadratic({-3.0, 4.0}, {1.0, 1.0}, {-10.0, -10.0},
                             {10.0, 10.0});
  qelError* err = NULL;
  trSimpleBoundsAlgo algo(&p->problem, {0.0, 0.0}, 1.0, err);
  EXPECT_EQ("Maximum number of iterations reached", algo.run(err));
  ASSERT_EQ(NULL, err);
  // The first step was preconditioned and rejected, the second (identity)
  // accepted with the same value.
  EXPECT_EQ(1, connection.screen.count("2  -  P"));
  EXPECT_EQ(1, connection.screen.count("+1.00e+00 2  ++"));
  EXPECT_EQ((trVector{0.0, 0.0}), algo.getSolution(err));
  EXPECT_EQ(1, s->getBTRUsePreconditioner());
}
