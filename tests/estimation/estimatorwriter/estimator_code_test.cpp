// The generated multi-threaded estimator: its specified lines for a small
// logit model, the variants (analytic Hessian, thread count, panel and
// aggregate refusals), and the compiled source of three threads run
// against the library's own objective, and of one and four against the
// exact sum of a sample's items.

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "estimator_testHelpers.h"
#include "likelihood_testHelpers.h"
#include "qelParameters.h"
#include "qelMyMatrix.h"
#include "qelProbaMnlPanelModel.h"
#include "qelScoresFactor.h"
#include "testSupport.h"

namespace {

struct EstimatorRun;

class EstimatorCode : public liketest::LikelihoodFixture {
 protected:
  std::string generate(qelProbaModel* m, qelProbaPanelModel* pm = NULL) {
    buildObjective(m, pm);
    std::ostringstream out;
    objective->generateCppCode(out, err);
    return out.str();
  }
  static bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
      if (l == line) return true;
    }
    return false;
  }
  EstimatorRun runAgainstTheLibrary();
  // The text between the likelihood's opening and closing banners: the
  // two thread functions.
  static std::string threadFunctions(const std::string& text) {
    const std::size_t b = text.find("// Code generated in qelLikelihood");
    const std::size_t e = text.find("// End of code generated in qelLikelihood\n"
                                    "//////////////////////////////////\n"
                                    "// End of code generated in "
                                    "qelMinimizedFunction");
    if (b == std::string::npos || e == std::string::npos) return "";
    return text.substr(b, e - b);
  }
};

// The user ids of the fixture's alternatives are 1, 2 and 3: the index
// table has 4 entries.
TEST_F(EstimatorCode, SpecifiedLinesOfALogitEstimator) {
  loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_EQ(NULL, err);
  EXPECT_TRUE(hasLine(text, "#define NUMTHREADS 2"));  // the default
  EXPECT_TRUE(hasLine(text, "class myKestrum: public qelFastKestrum {"));
  EXPECT_TRUE(hasLine(text, "  myKestrum::myKestrum() : altIndex(4) "));
  EXPECT_TRUE(hasLine(text, " , bhhhs(2,trHessian(3))"));
  EXPECT_TRUE(hasLine(text, "  return 3 ;"));  // getDimension
  EXPECT_EQ(0u, text.rfind("////////////////////////////////////////\n"
                           "// Code generated in qelMinimizedFunction\n",
                           0));
  const std::string end =
      "// End of code generated in qelMinimizedFunction\n"
      "////////////////////////////////////////\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(end, text.substr(text.size() - end.size()));

  // No analytic Hessian without BTRExactHessian.
  EXPECT_EQ(std::string::npos, text.find("trueHessian"));
  EXPECT_TRUE(hasLine(text,
                      "    return computeFinDiffHessian(x,hessian,success,err) ;"));
  // The source defines no function of the library.
  EXPECT_EQ(std::string::npos, text.find("qelDisplay::"));

  // The threads write no message, divide the BHHH term by the weight (the
  // item's gradient already carries it; the robust term keeps the weight
  // squared) and test finiteness with std::isfinite; each has its own
  // success flag.
  const std::string threads = threadFunctions(text);
  ASSERT_FALSE(threads.empty());
  EXPECT_EQ(std::string::npos, threads.find("WARNING"));
  EXPECT_EQ(std::string::npos, threads.find("isinf("));
  EXPECT_EQ(std::string::npos, threads.find("(finite("));
  EXPECT_EQ(std::string::npos, threads.find("weight * gradientLogOneObs[k]"));
  EXPECT_TRUE(hasLine(threads, "      const qelReal itemWeight = "
                               "observation->weight ;"));
  // The terms of three coefficients written out entry by entry: the last
  // row of each triangle.
  EXPECT_TRUE(hasLine(threads, "        const qelReal factor = "
                               "gradientLogOneObs[2] * inverseWeight ;"));
  EXPECT_TRUE(hasLine(threads, "        const qelReal factor = "
                               "gradientLogOneObs[2] ;"));
  EXPECT_TRUE(hasLine(threads, "        bhhhSum[5] += factor * "
                               "gradientLogOneObs[2] ;"));
  EXPECT_TRUE(hasLine(threads, "        robustSum[5] += factor * "
                               "gradientLogOneObs[2] ;"));
  EXPECT_EQ(std::string::npos, threads.find("(*success) = qelTRUE"));
  EXPECT_TRUE(hasLine(text, "    input[i].success = &(threadSuccess[i]) ;"));
  // Functions returning qelReal never return NULL.
  EXPECT_EQ(std::string::npos, text.find("return NULL ;\n}\n  \ntrVector* "
                                         "myKestrum::getGradient"));
}

TEST_F(EstimatorCode, AnalyticHessianAndThreadCount) {
  loadModel(liketest::logitModel(""), liketest::data());
  qelParameters::the()->setBTRExactHessian(1);
  qelParameters::the()->setgevNumberOfThreads(0);
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_EQ(NULL, err);
  EXPECT_TRUE(hasLine(text, "#define NUMTHREADS 1"));  // at least one
  for (const char* line :
       {"  qelReal* trueHessian ;", "  vector<trHessian> trueHessians ;",
        " , trueHessians(2,trHessian(3))",
        "  vector<qelReal> blockHessian ;",
        "    if (hessianSum != NULL && input->trueHessian != NULL) {",
        "      addBlocks(blockHessian,blocks,sums.hessian,err) ;",
        "  const bool withHessian = hessian && hessianInUse() ;",
        "  sums.hessian = withHessian ? &(trueHessians[set]) : NULL ;",
        "      hessian.setElement(i,j,trueHessians[served].getElement(i,j,err),"
        "err) ;"}) {
    EXPECT_TRUE(hasLine(text, line)) << line;
  }
}

// Alternatives with the user ids 1, 2 and 5: the index table has 6
// entries, and each id maps to its internal index.
TEST_F(EstimatorCode, AlternativeIndexTableCoversTheLargestUserId) {
  std::string m = liketest::logitModel("");
  m.replace(m.find("3 C AV3"), 7, "5 C AV3");
  std::string d = liketest::data();
  d.replace(d.find("1 3 0.5"), 7, "1 5 0.5");
  loadModel(m, d);
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_EQ(NULL, err);
  EXPECT_TRUE(hasLine(text, "  myKestrum::myKestrum() : altIndex(6) "));
  EXPECT_TRUE(hasLine(text, "  vector<unsigned long> altIndex(6) ;"));
  EXPECT_TRUE(hasLine(text, "    altIndex[5] = 2;"));
}

// Code that cannot be written is an error, and the file gets no closing
// banner: aggregate observations, and a panel model without a writer.
TEST_F(EstimatorCode, AggregateObservationsAreRefused) {
  loadModel(liketest::logitModel("[AggregateLast]\nLAST\n"
                                 "[AggregateWeight]\nAW\n"),
            liketest::data());
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Not yet implemented: the generated estimator does not "
            "compute aggregate observations ([AggregateLast] and "
            "[AggregateWeight] of default.mod). Estimate this model with "
            "kestrum",
            err->describe());
  EXPECT_EQ(std::string::npos,
            text.find("// End of code generated in qelMinimizedFunction"));
}

TEST_F(EstimatorCode, PanelVariantAndItsRefusal) {
  loadModel(liketest::logitModel("[PanelData]\nID\n"), liketest::data());
  liketest::GivenPanelModel panel(0);
  const std::string text = generate(NULL, &panel);
  EXPECT_TRUE(hasLine(text, "#include \"qelIndividualData.h\""));
  EXPECT_TRUE(hasLine(text, "  qelIndividualData* const* items ;"));
  EXPECT_TRUE(hasLine(text, "  qelIndividualData* individual ;"));
  EXPECT_TRUE(hasLine(text, "  unique_ptr<qelIterator<qelIndividualData*> > walk = sample->createIndIterator() ;"));
  // The panel writer refuses a model with a single draw, and the estimator
  // source stops there.
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: The number of draws is 1. It should be greater than 1",
            err->describe());
  EXPECT_EQ(std::string::npos,
            text.find("// End of code generated in qelMinimizedFunction"));
}

// The generated source without its main, compiled with the real console
// front end's header, and a probe main in its place: the probe loads the
// model and the data as a run would and makes one value-and-gradient
// evaluation at the starting point; the value, the gradient and the BHHH
// matrix (and the value alone, the exact Hessian and the robust BHHH
// matrix) go to "result.out".
const std::string probeMain = std::string(estimatortest::probeHead) + R"(
  qelBoolean ok = qelFALSE;
  const qelReal f = function.getFunctionAndGradient(&x, &g, &ok, err);
  const int okGradient = ok;
  trHessian h(n);
  function.getCheapHessian(&x, h, &ok, err);
  std::FILE* out = std::fopen("result.out", "w");
  std::fprintf(out, "%d %.17g\n", okGradient, f);
  for (unsigned long i = 0; i < n; ++i) std::fprintf(out, "%.17g\n", g[i]);
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long j = 0; j < n; ++j)
      std::fprintf(out, "%.17g\n", h.getElement(i, j, err));
  std::fprintf(out, "%.17g\n", function.getFunction(&x, &ok, err));
  std::fprintf(out, "%d\n", int(ok));
  function.getFunctionAndGradient(&x, &g, &ok, err);
  trHessian exact(n);
  function.computeHessian(&x, exact, &ok, err);
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long j = 0; j < n; ++j)
      std::fprintf(out, "%.17g\n", exact.getElement(i, j, err));
  // The value at another point y, then its gradient: the value is the one
  // that a fresh estimator gives with the gradient, the BHHH matrix stays
  // that of x until the gradient at y is asked for, and the gradient is
  // the fresh one.
  function.getFunctionAndGradient(&x, &g, &ok, err);
  trHessian atX(n), kept(n);
  function.getCheapHessian(&x, atX, &ok, err);
  trVector y(x);
  for (unsigned long i = 0; i < n; ++i) y[i] += 0.01 * (i + 1);
  const qelReal fy = function.getFunction(&y, &ok, err);
  function.getCheapHessian(&y, kept, &ok, err);
  bool sameBhhh = true;
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long j = 0; j < n; ++j)
      sameBhhh &= kept.getElement(i, j, err) == atX.getElement(i, j, err);
  trVector gy(n, 0.0), fresh(n, 0.0);
  const qelReal fgy = function.getFunctionAndGradient(&y, &gy, &ok, err);
  myKestrum other;
  other.setSample(&sample);
  const qelReal freshValue = other.getFunctionAndGradient(&y, &fresh, &ok, err);
  std::fprintf(out, "%d %d %d %d\n", int(fy == freshValue),
               int(fgy == freshValue), int(sameBhhh), int(gy == fresh));
  trHessian robust(n);
  robust.setToZero();
  function.getRobustBhhh(&x, robust, &ok, err);
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long j = 0; j < n; ++j)
      std::fprintf(out, "%.17g\n", robust.getElement(i, j, err));
  // The factor of the items' scores, with the sizes of their terms, and
  // the bounds on the terms of the analytic Hessian.
  qelScoresFactor factor(n);
  const bool factored = function.getScoresFactor(&x, &factor, &ok, err);
  std::fprintf(out, "%d\n", int(factored && ok));
  for (qelReal l : factor.termLengths()) std::fprintf(out, "%.17g\n", l);
  std::vector<qelReal> sizes;
  qelReal root = 0.0;
  const bool known = function.getHessianTermSizes(&sizes, &root);
  std::fprintf(out, "%d %lu %.17g\n", int(known), sizes.size(), root);
  for (qelReal s : sizes) std::fprintf(out, "%.17g\n", s);
  std::fclose(out);
  return 0;
}
)";

// Writes the estimator of the loaded model with the probe and compiles
// them against the library and the front end in the scratch directory.
void compileEstimator(const std::string& text) {
  estimatortest::compileWithProbe(text, probeMain);
}

// What the compiled estimator wrote: the flag and value of the
// value-and-gradient evaluation, the gradient, the BHHH matrix, the value
// alone and its flag, and the exact Hessian.
struct EstimatorRun {
  int ok = 0;
  qelReal value = 0.0;
  trVector gradient;
  std::vector<trVector> bhhh;
  qelReal valueAlone = 0.0;
  int okAlone = 0;
  std::vector<trVector> hessian;
  // The value, the value with the gradient, the BHHH matrix and the
  // gradient after a value at another point agree (1 each).
  int keptPoint[4] = {0, 0, 0, 0};
  std::vector<trVector> robustBhhh;
  // The factor's pass succeeded, and the lengths of the sizes of the terms
  // of its columns.
  int factored = 0;
  trVector termLengths;
  // The bounds on the analytic Hessian's terms, where it gives them.
  int hessianSizesKnown = 0;
  std::vector<qelReal> hessianSizes;
  qelReal weightsRoot = 0.0;
};

EstimatorRun runEstimator(std::size_t n) {
  EstimatorRun r;
  EXPECT_EQ(0, std::system("./estimator > run.out 2> run.err"));
  std::istringstream in(kestrumtest::readFile("result.out"));
  in >> r.ok >> r.value;
  r.gradient.assign(n, 0.0);
  for (qelReal& g : r.gradient) in >> g;
  r.bhhh.assign(n, trVector(n, 0.0));
  for (trVector& row : r.bhhh) {
    for (qelReal& v : row) in >> v;
  }
  in >> r.valueAlone >> r.okAlone;
  r.hessian.assign(n, trVector(n, 0.0));
  for (trVector& row : r.hessian) {
    for (qelReal& v : row) in >> v;
  }
  for (int& flag : r.keptPoint) in >> flag;
  r.robustBhhh.assign(n, trVector(n, 0.0));
  for (trVector& row : r.robustBhhh) {
    for (qelReal& v : row) in >> v;
  }
  in >> r.factored;
  r.termLengths.assign(n, 0.0);
  for (qelReal& l : r.termLengths) in >> l;
  std::size_t sizes = 0;
  in >> r.hessianSizesKnown >> sizes >> r.weightsRoot;
  r.hessianSizes.assign(sizes, 0.0);
  for (qelReal& v : r.hessianSizes) in >> v;
  EXPECT_FALSE(in.fail()) << kestrumtest::readFile("run.err");
  return r;
}

void expectMatrix(const trHessian& expected, const std::vector<trVector>& m) {
  qelError* e = NULL;
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::size_t j = 0; j < m.size(); ++j) {
      const qelReal v = expected.getElement(i, j, e);
      EXPECT_NEAR(v, m[i][j], 1e-10 * (1.0 + std::fabs(v))) << i << " " << j;
    }
  }
}

// The lengths of the columns of the scores' factor and of their terms'
// sizes (at least as long) against the estimator's term lengths, and the
// bounds on the terms of the analytic Hessian against the estimator's.
// Whether the sizes of the terms exceed the scores' own somewhere: the
// library's pass told them.
bool expectFactorAndHessianTerms(trFunction& objective, trVector& x,
                                 const EstimatorRun& r) {
  qelError* err = NULL;
  qelBoolean ok = qelFALSE;
  const std::size_t n = x.size();
  qelScoresFactor factor(n);
  EXPECT_TRUE(objective.getScoresFactor(&x, &factor, &ok, err));
  EXPECT_EQ(1, r.factored);
  const std::vector<qelReal> lengths = factor.termLengths();
  const qelMyMatrix triangle = factor.triangle();
  bool told = false;
  for (std::size_t j = 0; j < n; ++j) {
    qelReal column = 0.0;
    for (std::size_t i = 0; i < triangle.nRows; ++i) {
      column += triangle.rowPtr[i][j] * triangle.rowPtr[i][j];
    }
    told = told || lengths[j] > (1.0 + 1e-6) * std::sqrt(column);
    EXPECT_NEAR(lengths[j], r.termLengths[j], 1e-10 * lengths[j])
        << "term length " << j;
  }
  std::vector<qelReal> sizes;
  qelReal root = 0.0;
  const bool known = objective.getHessianTermSizes(&sizes, &root);
  EXPECT_EQ(known ? 1 : 0, r.hessianSizesKnown);
  if (known) {
    EXPECT_EQ(sizes, r.hessianSizes);
    EXPECT_NEAR(root, r.weightsRoot, 1e-14 * root);
  }
  delete err;
  return told;
}

// The compiled estimator's value-and-gradient evaluation at the starting
// point (with its BHHH and robust BHHH matrices and the value alone) and
// its factor of the items' scores against the library's objective on a
// weighted sample, where the library's pass tells the sizes of the terms
// of the scores (a logit of observations or of panel individuals, with or
// without draws) and the estimator's factor keeps the same.
EstimatorRun EstimatorCode::runAgainstTheLibrary() {
  trVector x = startingPoint(), grad(x.size(), 0.0);
  const std::size_t n = x.size();
  qelBoolean ok = qelFALSE;
  const qelReal f = objective->getFunctionAndGradient(&x, &grad, &ok, err);
  EXPECT_EQ(qelTRUE, ok);
  trHessian bhhh(n), robust(n);
  objective->getCheapHessian(&x, bhhh, &ok, err);
  EXPECT_NE(nullptr, objective->getRobustBhhh(&x, robust, &ok, err));

  const EstimatorRun r = runEstimator(n);
  EXPECT_EQ(1, r.ok);
  EXPECT_NEAR(f, r.value, 1e-10 * std::fabs(f));
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(grad[i], r.gradient[i], 1e-10 * (1.0 + std::fabs(grad[i])))
        << i;
  }
  expectMatrix(bhhh, r.bhhh);
  expectMatrix(robust, r.robustBhhh);
  EXPECT_NEAR(f, r.valueAlone, 1e-10 * std::fabs(f));
  EXPECT_TRUE(expectFactorAndHessianTerms(*objective, x, r));
  return r;
}

// Weighted rows (the BHHH term divided by the weight, the robust one
// not) in a source of three threads; then a row whose utility overflows
// fails the whole evaluation. The five rows make five blocks, which the
// three threads share (estimator_blocks_test.cpp compares the blocks'
// sums bit for bit across thread counts).
TEST_F(EstimatorCode, CompiledEstimatorAgreesOnThreeThreads) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
  qelParameters::the()->setgevNumberOfThreads(3);
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_EQ(NULL, err);
  compileEstimator(text);
  if (HasFatalFailure()) return;

  const EstimatorRun r = runAgainstTheLibrary();
  if (HasFatalFailure()) return;
  const std::size_t n = r.gradient.size();
  EXPECT_EQ(1, r.okAlone);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(1, r.keptPoint[i]) << i;

  // Started at B_T = -10, row 5's utility of A, 0.5 + 10 * 1e308, is not
  // finite: the evaluation fails although the other rows succeed.
  std::string d = liketest::data();
  d.replace(d.find("1 1 1.5 0.5 2.5"), 15, "1 2 -1e308 0.5 2.5");
  kestrumtest::writeFile("sample.dat", d);
  std::string m = liketest::logitModel("[Weight]\nW\n");
  m.replace(m.find("B_T -0.7"), 8, "B_T -10");
  kestrumtest::writeFile("model.mod", m);
  const EstimatorRun failed = runEstimator(n);
  EXPECT_EQ(0, failed.ok);
  EXPECT_EQ(qelMaxReal, failed.value);
  EXPECT_EQ(0, failed.okAlone);
  EXPECT_EQ(qelMaxReal, failed.valueAlone);
}

// The estimator's values, alone and with the gradient, are the sum of its
// items' log-probabilities to a rounding or two at one thread and at four:
// 20,000 rows of one choice, each of log-probability l, sum to 20,000 l,
// from which a plain sum of the items drifts by hundreds of units of its
// last place, by other amounts in other slices.
TEST_F(EstimatorCode, ValuesAreTheSumOfTheItemsAtAnyThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const int rows = 20000;
  std::string data = "ONE CHOICE\n";
  for (int r = 0; r < rows; ++r) data += "1 2\n";
  loadModel("[Choice]\nCHOICE\n\n[Beta]\nASC_1 0 -10 10 1\n"
            "ASC_2 0.25 -10 10 0\nASC_3 -0.5 -10 10 0\n\n[Utilities]\n"
            "1 A1 ONE ASC_1 * ONE\n2 A2 ONE ASC_2 * ONE\n"
            "3 A3 ONE ASC_3 * ONE\n\n[Model]\n$MNL\n",
            data);
  const qelReal l = 0.25 - std::log(1.0 + std::exp(0.25) + std::exp(-0.5));
  const qelReal minimised = -rows * l;
  for (const long threads : {1L, 4L}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    qelParameters::the()->setgevNumberOfThreads(threads);
    qelProbaMnlModel mnl(utility.get());
    const std::string text = generate(&mnl);
    ASSERT_EQ(NULL, err);
    compileEstimator(text);
    if (HasFatalFailure()) return;
    const EstimatorRun r = runEstimator(2);
    EXPECT_EQ(1, r.ok);
    EXPECT_NEAR(minimised, r.value, 8 * qelEPSILON * minimised);
    EXPECT_NEAR(minimised, r.valueAlone, 8 * qelEPSILON * minimised);
  }
}

// The sizes of the terms of the scores that the factor keeps, against the
// library's, on one thread and on three:
// - mu and a group's scale estimated beside the coefficients (their sizes
//   read the utilities' terms b x, a fixed coefficient's among them), and
//   a coefficient with two terms in an alternative that partly cancel (T1
//   and -T2, one size of T1 - T2 as the library merges them);
// - more terms than the linear writer writes out, one of each alternative
//   a part that the rows keep for the generalized utilities, which the
//   tables do not take: the writers of the expressions write it, and the
//   library's pass takes its plain terms; mu estimated, and more terms
//   than the sizes' sums write out; and the same terms beside a random
//   coefficient, which the linear writer's tables take.
struct SizesCase {
  const char* name;
  std::string model;
  std::string data;
  bool linearWriter;
};

void PrintTo(const SizesCase& c, std::ostream* os) { *os << c.name; }

class EstimatorCodeSizes : public EstimatorCode,
                           public ::testing::WithParamInterface<SizesCase> {};

TEST_P(EstimatorCodeSizes, CompiledFactorKeepsTheSizesOfTheTerms) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const SizesCase& c = GetParam();
  loadModel(c.model, c.data);
  for (const long threads : {1L, 3L}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    qelParameters::the()->setgevNumberOfThreads(threads);
    qelProbaMnlModel mnl(utility.get());
    const std::string text = generate(&mnl);
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(c.linearWriter,
              threadFunctions(text).find("Code generated in "
                                         "qelLinearLogitCode") !=
                  std::string::npos);
    estimatortest::compileWithProbe(text, probeMain, "-Wall -Wextra -pthread");
    if (HasFatalFailure()) return;
    runAgainstTheLibrary();
  }
}

const char* const muAndScaleModel =
    "[Choice]\nCHOICE\n\n[Beta]\n"
    "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB_T -0.7 -10 10 0\n"
    "B_F 0.3 -10 10 1\n\n"
    "[Utilities]\n"
    "1 A ONE ASC_A * ONE + B_T * T1 + B_T * NEG2 + B_F * T3\n"
    "2 B ONE ASC_B * ONE + B_T * T2 + B_F * NEG2\n"
    "3 C AV3 B_T * T3\n\n"
    "[Expressions]\nNEG2 = 0 - T2\n\n"
    "[Weight]\nW\n\n[Group]\nG\n\n"
    "[Scale]\n1 1 1 1 1\n2 0.8 0.1 2 0\n\n"
    "[Mu]\n1.25 0.001 10 0\n\n[Model]\n$MNL\n";

// Three alternatives of 171 coefficients on attributes of their own each,
// and B_T on a time in tenths that the rows keep; seven weighted rows.
// With `draws`, B_T is a random coefficient of [Utilities] on the time
// instead, over 5 draws: the linear writer's loops over tables take them,
// and the library's general path tells the sizes.
SizesCase manyTerms(bool draws) {
  const int K = 171;
  SizesCase c{draws ? "ManyTermsAndDraws" : "ManyTermsAndAKeptPart", "", "",
              draws};
  std::ostringstream model, data;
  model << "[Choice]\nCHOICE\n\n[Beta]\nB_T -0.5 -10 10 0\n";
  if (draws) model << "S_T 0.3 -10 10 0\n";
  for (int k = 1; k <= K; ++k) {
    model << "B" << k << " " << 0.01 * (k % 7 - 3) << " -10 10 0\n";
  }
  model << "\n[Utilities]\n";
  data << "CHOICE ONE W T1 T2 T3";
  for (int j = 1; j <= 3; ++j) {
    model << j << " A" << j << " ONE ";
    for (int k = 1; k <= K; ++k) {
      model << (k > 1 ? " + " : "") << "B" << k << " * X" << j << "_" << k;
      data << " X" << j << "_" << k;
    }
    if (draws) model << " + B_T [ S_T ] * T" << j;
    model << "\n";
  }
  if (draws) {
    model << "\n[Draws]\n5\n";
  } else {
    model << "\n[GeneralizedUtilities]\n";
    for (int j = 1; j <= 3; ++j) model << j << " B_T * T" << j << " / 10\n";
  }
  model << "\n[Weight]\nW\n\n[Mu]\n0.8 0.001 10 0\n\n[Model]\n$MNL\n";
  data << "\n";
  for (int r = 0; r < 7; ++r) {
    data << r % 3 + 1 << " 1 " << 0.5 + 0.25 * r;
    for (int v = 0; v < 3 + 3 * K; ++v) {
      data << " " << 0.5 + (r * 37 + v * 11) % 41 / 20.0;
    }
    data << "\n";
  }
  c.model = model.str();
  c.data = data.str();
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EstimatorCodeSizes,
    ::testing::Values(SizesCase{"MuAndScaleEstimated", muAndScaleModel,
                                liketest::data(), true},
                      manyTerms(false), manyTerms(true)),
    [](const ::testing::TestParamInfo<SizesCase>& info) {
      return std::string(info.param.name);
    });

// A panel mixed logit on two threads against the library's objective:
// a panel coefficient (its draws copied once per draw of an individual), a
// coefficient drawn anew for each row, a random coefficient whose spread
// is fixed (a number times the draw), a coefficient shared by three
// alternatives, an unavailable alternative, weights and an estimated group
// scale, which the largest utility is taken after. The draws of the probe
// are those of the fixture's sample (same generator and seed).
TEST_F(EstimatorCode, CompiledPanelMixedLogitAgreesWithTheLibrary) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string data =
      "ID CHOICE ONE T1 T2 T3 C1 C2 AV3 W G\n"
      "1 1 1 1.0 1.2 1.5 0.5 0.8 1 2 1\n"
      "1 3 1 2.0 1.5 1.0 1.2 0.4 1 2 1\n"
      "1 2 1 0.5 0.8 3.0 0.7 1.1 0 2 1\n"
      "2 2 1 3.0 2.5 2.0 0.3 0.9 0 1 2\n"
      "2 3 1 1.5 0.5 2.5 1.4 0.2 1 1 2\n"
      "3 1 1 2.2 1.1 0.6 0.6 1.3 1 0.5 1\n"
      "3 2 1 0.9 1.9 1.4 1.0 0.5 1 0.5 1\n";
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\n"
      "ASC_A 0.3 -10 10 0\nB_T -0.6 -10 10 0\nS_T 0.5 -10 10 0\n"
      "B_C -0.4 -10 10 0\nS_C 0.3 -10 10 0\nB_O 0.2 -10 10 0\n"
      "S_O 0.7 -10 10 1\n\n"
      "[Utilities]\n"
      "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1 + B_C [ S_C ] * C1\n"
      "2 B ONE B_T [ S_T ] * T2 + B_C [ S_C ] * C2 + B_O [ S_O ] * T1\n"
      "3 C AV3 B_T [ S_T ] * T3 + B_O [ S_O ] * C2\n\n"
      "[Weight]\nW\n\n[Group]\nG\n\n"
      "[Scale]\n1 1 1 1 1\n2 0.8 0.1 2 0\n\n"
      "[PanelData]\nID\nB_T_S_T\nB_O_S_O\n\n"
      "[Draws]\n20\n\n[Model]\n$MNL\n";
  loadModel(model, data);
  qelParameters::the()->setgevNumberOfThreads(2);  // 3 individuals
  qelProbaMnlPanelModel panel(utility.get());
  const std::string text = generate(NULL, &panel);
  ASSERT_EQ(NULL, err);
  // The panel draws are read once per draw, from the individual's first
  // observation, with the products of their coefficients; the spread's
  // derivative is its draw times the sum that it shares with its mean.
  EXPECT_NE(std::string::npos,
            text.find("    const qelObservationData* observation = "
                      "&(individual->theObservations[0]) ;"));
  EXPECT_NE(std::string::npos, text.find("groupValue[0] = coefficient["));
  EXPECT_NE(std::string::npos, text.find("] += groupFactor["));
  compileEstimator(text);
  if (HasFatalFailure()) return;

  runAgainstTheLibrary();
}

// The analytic Hessian of a simple logit, summed over two threads, equals
// the library's; the second group's fixed scale has more digits than the
// default stream precision keeps.
TEST_F(EstimatorCode, CompiledAnalyticHessian) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  loadModel(liketest::logitModel("[Weight]\nW\n[Group]\nG\n[Scale]\n"
                                 "1 1 1 1 1\n2 0.8123456 0.1 5 1\n"),
            liketest::data());
  qelParameters::the()->setBTRExactHessian(1);
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
  compileEstimator(text);
  if (HasFatalFailure()) return;

  trVector x = startingPoint(), grad(x.size(), 0.0);
  const std::size_t n = x.size();
  qelBoolean ok = qelFALSE;
  objective->getFunctionAndGradient(&x, &grad, &ok, err);
  trHessian h(n);
  ASSERT_NE(nullptr, objective->computeHessian(&x, h, &ok, err));
  const EstimatorRun r = runEstimator(n);
  EXPECT_EQ(1, r.ok);
  EXPECT_EQ(1, r.hessianSizesKnown);
  EXPECT_TRUE(expectFactorAndHessianTerms(*objective, x, r));
  EXPECT_NEAR(-likelihood->evaluateLog(
                  qelModelSpec::the()->getPtrBetaParameters(),
                  qelModelSpec::the()->getPtrMu(),
                  qelModelSpec::the()->getPtrModelParameters(),
                  qelModelSpec::the()->getPtrScaleParameters(), qelTRUE, {},
                  {}, qelFALSE, {}, NULL, NULL, NULL, NULL, NULL, &ok, NULL,
                  qelFALSE, NULL, NULL, NULL, err),
              r.value, 1e-10 * std::fabs(r.value));
  expectMatrix(h, r.hessian);
}

// Generalized utilities that the linear writer takes, each compiled with
// warnings on and run against the library's objective (value, gradient,
// BHHH and robust BHHH matrices at the start, and the lengths of the sizes
// of the terms that the scores' factor keeps, 1e-10: the library's general
// path, its prepared panel individuals, and its two utilities apart where
// its generalized one keeps terms beside the linear one's): a lognormal
// coefficient (a coefficient of parameters and draws, computed once per
// draw of the item, or of the row for draws of its own in a panel, where
// another coefficient is the individual's), a
// random coefficient on a Box-Cox transform of the time (a factor of the
// row and of LAMBDA, computed once per row), a ratio of attributes and
// parameters, a Box-Cox transform under a fixed-spread coefficient, on
// weighted rows of two scale groups (one estimated) where the third
// alternative, unavailable in the third row, has a time of 0 there (its
// logarithm, which the rows keep, cannot be computed). A random
// coefficient inside an exponential is left to the writers of the
// expressions, which agree as well and compile without a warning too.
struct GeneralizedForm {
  const char* name;
  const char* utilities;
  // The sections after [Scale]: [PanelData] for a panel, [Mu] for mu
  // estimated, [Draws] for other than 20 draws.
  const char* sections;
  bool linear;
  // Group 2's scale fixed: with mu fixed too, the factor's pass keeps no
  // utilities before their scale.
  bool scaleFixed = false;
};

void PrintTo(const GeneralizedForm& f, std::ostream* os) { *os << f.name; }

class EstimatorCodeForms
    : public EstimatorCode,
      public ::testing::WithParamInterface<GeneralizedForm> {};

const char* const formsData =
    "ID CHOICE ONE T1 T2 T3 C1 C2 AV3 W G\n"
    "1 1 1 1.0 1.2 1.5 0.5 0.8 1 2 1\n"
    "1 3 1 2.0 1.5 1.0 1.2 0.4 1 2 1\n"
    "1 2 1 0.5 0.8 0.0 0.7 1.1 0 2 1\n"
    "2 2 1 3.0 2.5 2.0 0.3 0.9 1 1 2\n"
    "2 3 1 1.5 0.5 2.5 1.4 0.2 1 1 2\n"
    "3 1 1 2.2 1.1 0.6 0.6 1.3 1 0.5 1\n"
    "3 2 1 0.9 1.9 1.4 1.0 0.5 1 0.5 1\n";

std::string formsModel(const GeneralizedForm& f) {
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\n"
             "ASC_A 0.3 -10 10 0\nB_T -0.6 -10 10 0\nS_T 0.5 -10 10 0\n"
             "B_C -0.4 -10 10 0\nS_C 0.3 -10 10 1\nLAMBDA 0.7 -3 3 0\n\n"
             "[Utilities]\n"
             "1 A ONE ASC_A * ONE + B_C * C1\n"
             "2 B ONE B_C * C2\n"
             "3 C AV3 $NONE\n\n"
             "[GeneralizedUtilities]\n") +
         f.utilities +
         "\n[Weight]\nW\n\n[Group]\nG\n\n" +
         (f.scaleFixed ? "[Scale]\n1 1 1 1 1\n2 0.8 0.1 2 1\n\n"
                       : "[Scale]\n1 1 1 1 1\n2 0.8 0.1 2 0\n\n") +
         f.sections +
         (std::string(f.sections).find("[Draws]") == std::string::npos
              ? "[Draws]\n20\n\n"
              : "") +
         "[Model]\n$MNL\n";
}

TEST_P(EstimatorCodeForms, CompiledGeneralizedUtilityAgreesWithTheLibrary) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const GeneralizedForm& f = GetParam();
  loadModel(formsModel(f), formsData);
  qelParameters::the()->setgevNumberOfThreads(2);
  qelProbaMnlModel mnl(utility.get());
  qelProbaMnlPanelModel panel(utility.get());
  const bool panelData =
      std::string(f.sections).find("[PanelData]") != std::string::npos;
  const std::string text =
      panelData ? generate(NULL, &panel) : generate(&mnl);
  ASSERT_EQ(NULL, err);
  const std::string threads = threadFunctions(text);
  EXPECT_EQ(f.linear, threads.find("// Code generated in qelLinearLogitCode") !=
                          std::string::npos);
  EXPECT_EQ(f.linear, threads.find("Code generated in qelGeneralizedUtility") ==
                          std::string::npos);
  // The source of either form compiles without a warning.
  estimatortest::compileWithProbe(text, probeMain, "-Wall -Wextra -pthread");
  if (HasFatalFailure()) return;
  runAgainstTheLibrary();
}

const char* const lognormal =
    "1 - exp( B_T [ S_T ] ) * T1 / 10\n"
    "2 - exp( B_T [ S_T ] ) * T2 / 10 + B_C [ S_C ] * C1\n"
    "3 ASC_A * 0.5 - exp( B_T [ S_T ] ) * log( T3 )\n";
const char* const boxCox =
    "1 B_T [ S_T ] * ( ( T1 / 2 ) ^ LAMBDA - 1 ) / LAMBDA\n"
    "2 B_T [ S_T ] * ( ( T2 / 2 ) ^ LAMBDA - 1 ) / LAMBDA + "
    "B_C [ S_C ] * ( C2 ^ LAMBDA - 1 ) / LAMBDA\n"
    "3 B_C * C1 / ( 1 + LAMBDA * T3 ) + B_T [ S_T ] * log( T3 )\n";

// Factors that move with LAMBDA under a random coefficient, in the forms
// that the split hands to the linear utility: negated, around a part that
// the rows keep (17 nodes); two terms of one coefficient merged into one
// factor of two products; and merged with a product that has no flat form
// (max), each product then computed from its operands' own texts.
const char* const movingFactors =
    "1 - B_T [ S_T ] * ( ( T1 * C1 + T2 * C2 + T1 * T2 + C1 * C2 + T3 * C1 "
    "+ 1 ) / 2 ) ^ LAMBDA\n"
    "2 B_T [ S_T ] * T2 ^ LAMBDA + B_T [ S_T ] * C2 / LAMBDA\n"
    "3 B_T [ S_T ] * max( T3 , LAMBDA ) + B_T [ S_T ] * C1 / LAMBDA\n";

// Coefficients times attributes that the rows keep, without draws: the
// library's pass takes them with those of [Utilities] and tells the sizes
// of their terms.
const char* const plainTerms =
    "1 B_T * T1 / 10\n"
    "2 B_T * T2 / 10 + B_C * T3 / 4\n"
    "3 - B_C * T3 / 5\n";

// One coefficient in both of the library's utilities of an alternative,
// with derivatives of opposite signs there: B_C in [Utilities] and in a
// quotient that the library's generalized utility keeps, LAMBDA in a
// Box-Cox transform that its linear utility takes and in such a quotient.
// The sizes of the terms take each utility's derivative apart.
const char* const twoUtilities =
    "1 - B_C * C2 / ( 1 + LAMBDA * T1 )\n"
    "2 B_T [ S_T ] * ( ( T2 / 2 ) ^ LAMBDA - 1 ) / LAMBDA - B_C * T3 / ( 1 + "
    "LAMBDA * T2 )\n"
    "3 B_T [ S_T ] * T3\n";

// Without draws, a coefficient times a factor that moves with LAMBDA, and
// a quotient of the opposite sign: the library's generalized utility keeps
// both, beside [Utilities]; mu estimated.
const char* const movingWithoutDraws =
    "1 B_T * ( ( T1 / 2 ) ^ LAMBDA - 1 ) / LAMBDA - B_C * C2 / ( 1 + LAMBDA "
    "* T1 )\n"
    "2 B_T * ( ( T2 / 2 ) ^ LAMBDA - 1 ) / LAMBDA\n"
    "3 - B_C * T3 / ( 1 + LAMBDA * T2 )\n";
const char* const muEstimated = "[Mu]\n1.2 0.001 10 0\n\n";
const char* const panelWithMu =
    "[Mu]\n1.2 0.001 10 0\n\n[PanelData]\nID\nB_T_S_T\n\n";

// A random coefficient inside an exponential beside a term of its own that
// the library's linear utility takes, of the opposite sign.
const char* const exponentialBesideItsTerm =
    "1 exp( B_T [ S_T ] * T1 / 10 ) - B_T [ S_T ] * T2\n"
    "2 B_T [ S_T ] * T2\n3 B_C * T3\n";

// Cells compared with numbers of the model file that single precision
// does not hold (C1 is 1.2 in the second row, T2 1.9 in the last): the
// estimator's code compares them as the library does, with the numbers as
// written.
const char* const cellsBesideNumbers =
    "1 exp( B_T [ S_T ] * T1 / 10 ) * ( C1 != 1.2 )\n"
    "2 exp( B_T [ S_T ] * T2 / 10 ) * ( T2 <= 1.9 ) + B_C * C1\n"
    "3 B_C * T3\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, EstimatorCodeForms,
    ::testing::Values(
        GeneralizedForm{"LognormalCrossSection", lognormal, "", true},
        GeneralizedForm{"LognormalPanel", lognormal,
                        "[PanelData]\nID\nB_T_S_T\n\n", true},
        GeneralizedForm{"LognormalPanelDrawsOfTheRows", lognormal,
                        "[PanelData]\nID\nB_C_S_C\n\n", true},
        GeneralizedForm{"BoxCoxCrossSection", boxCox, "", true},
        GeneralizedForm{"BoxCoxPanel", boxCox,
                        "[PanelData]\nID\nB_T_S_T\n\n", true},
        GeneralizedForm{"BoxCoxPanelDrawsOfTheRows", boxCox,
                        "[PanelData]\nID\nB_C_S_C\n\n", true},
        GeneralizedForm{"MovingFactors", movingFactors, "", true},
        GeneralizedForm{"MovingFactorsPanel", movingFactors,
                        "[PanelData]\nID\nB_T_S_T\n\n", true},
        GeneralizedForm{"PlainTermsCrossSection", plainTerms, "", true},
        GeneralizedForm{"RandomCoefficientInsideAnExponential",
                        "1 exp( B_T [ S_T ] * T1 / 10 )\n"
                        "2 B_T [ S_T ] * T2\n3 B_C * T3\n",
                        "", false},
        GeneralizedForm{"TwoUtilitiesCrossSection", twoUtilities, "", true},
        GeneralizedForm{"TwoUtilitiesPanel", twoUtilities, panelWithMu,
                        true},
        GeneralizedForm{"MovingFactorWithoutDraws", movingWithoutDraws,
                        muEstimated, true},
        GeneralizedForm{"LognormalPanelMuEstimated", lognormal, panelWithMu,
                        true},
        GeneralizedForm{"ExponentialBesideItsTerm", exponentialBesideItsTerm,
                        muEstimated, false},
        GeneralizedForm{"ExponentialWithoutDraws",
                        "1 exp( B_T * T1 / 10 ) - B_T * T2\n"
                        "2 B_T * T2\n3 B_C * T3\n",
                        muEstimated, true},
        GeneralizedForm{"ExponentialOfOneDraw", exponentialBesideItsTerm,
                        "[Mu]\n1.2 0.001 10 0\n\n[Draws]\n1\n\n", false},
        GeneralizedForm{"ExponentialBesideItsTermPanel",
                        exponentialBesideItsTerm,
                        "[PanelData]\nID\nB_T_S_T\n\n", false},
        GeneralizedForm{"ExponentialScalesFixed", exponentialBesideItsTerm,
                        "", false, true},
        GeneralizedForm{"ExponentialScalesFixedPanel",
                        exponentialBesideItsTerm,
                        "[PanelData]\nID\nB_T_S_T\n\n", false, true},
        GeneralizedForm{"CellsBesideNumbers", cellsBesideNumbers, "", false}),
    [](const ::testing::TestParamInfo<GeneralizedForm>& info) {
      return std::string(info.param.name);
    });

// The estimator compiled against the real front end links with the
// library and the front-end archive without a symbol defined twice, and
// runs as a console program: "-h" gives the usage, and a model and its
// data are estimated in user-function mode.
TEST_F(EstimatorCode, EstimatorBuiltOnTheConsoleFrontEnd) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
  qelProbaMnlModel mnl(utility.get());
  const std::string text = generate(&mnl);
  ASSERT_EQ(NULL, err);
  kestrumtest::writeFile("estimator.cc", text);
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      "estimator.cc", "estimator", "-Wall -Wextra -pthread", "compile.log",
      true))
      << kestrumtest::readFile("compile.log");
  // The written source compiles without a warning.
  EXPECT_EQ("", kestrumtest::readFile("compile.log"));

  EXPECT_EQ(0, std::system("./estimator -h > usage.out 2>&1"));
  const std::string usage = kestrumtest::readFile("usage.out");
  EXPECT_NE(std::string::npos,
            usage.find("Usage: ./estimator model_name sampleFile1"))
      << usage;

  const int status = std::system("./estimator model sample.dat > run.out 2>&1");
  const std::string out = kestrumtest::readFile("run.out");
  EXPECT_NE(std::string::npos, out.find("Run time for data processing: "))
      << out;
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos,
            out.find("---- Run complete with 2 processors ----"));
}

}  // namespace
