// The generated estimator's sums by thread count: the sample's blocks
// depend on the sample and the model alone (one per item, 64 at most), so
// that the value, the gradient, the analytic Hessian, the BHHH and robust
// BHHH matrices, the products and slopes along directions, the factor of
// the items' scores and a probe elsewhere are the same bits on 1, 2, 3, 4
// and 8 threads, for samples of more items than blocks, of a few hundred
// items and of fewer items than 64; the value is the closed form's, and
// the other figures are those of the library's objective to 1e-10; a row
// that fails in the last block fails the evaluation at every thread count.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimator_testHelpers.h"
#include "likelihood_testHelpers.h"
#include "qelParameters.h"
#include "qelProbaMnlPanelModel.h"
#include "qelScoresFactor.h"

namespace {

// Every figure on a line of its own in hexadecimal, which keeps its bits,
// after the blocks of a pass: the value alone, then the flag, value and gradient of a
// value-and-gradient evaluation, the analytic Hessian, the BHHH and robust
// BHHH matrices, the products, sums along both and slopes along two
// directions, a probe's value and gradient at another point, and the
// factor's triangle and term lengths. A failed evaluation writes its flag
// and value alone.
const std::string probeBody = R"(
  std::FILE* out = std::fopen("result.out", "w");
  auto number = [out](qelReal v) { std::fprintf(out, "%a\n", v); };
  std::fprintf(out, "%lu\n", function.blockCount());
  auto matrix = [&number, n, &err](const trHessian& h) {
    for (unsigned long i = 0; i < n; ++i)
      for (unsigned long j = 0; j < n; ++j) number(h.getElement(i, j, err));
  };
  qelBoolean ok = qelFALSE;
  number(function.getFunction(&x, &ok, err));
  const qelReal f = function.getFunctionAndGradient(&x, &g, &ok, err);
  std::fprintf(out, "%d\n", int(ok));
  number(f);
  if (!ok) {
    std::fclose(out);
    return 0;
  }
  for (qelReal v : g) number(v);
  trHessian h(n);
  function.computeHessian(&x, h, &ok, err);
  matrix(h);
  function.getCheapHessian(&x, h, &ok, err);
  matrix(h);
  function.getRobustBhhh(&x, h, &ok, err);
  matrix(h);
  std::vector<trVector> directions(2, trVector(n, 0.0));
  for (unsigned long i = 0; i < n; ++i) {
    directions[0][i] = (i % 2 == 0) ? 1.0 : -1.0;
    directions[1][i] = 1.0 / (i + 2.0);
  }
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > both;
  function.getRobustBhhhAlong(&x, directions, &products, &both, &ok, err);
  for (const trVector& p : products) for (qelReal v : p) number(v);
  for (const std::vector<qelReal>& row : both) for (qelReal v : row) number(v);
  std::vector<qelReal> slopes;
  function.getSlopesAlong(&x, directions, &slopes, &ok, err);
  for (qelReal v : slopes) number(v);
  trVector y(x), gy(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) y[i] += 0.001 * (i + 1);
  number(function.getProbe(&y, &gy, &ok, err));
  for (qelReal v : gy) number(v);
  qelScoresFactor factor(n);
  function.getScoresFactor(&x, &factor, &ok, err);
  const qelMyMatrix r = factor.triangle();
  for (unsigned long i = 0; i < r.nRows; ++i)
    for (unsigned long j = 0; j < r.nCols; ++j) number(r.rowPtr[i][j]);
  for (qelReal v : factor.termLengths()) number(v);
  std::fclose(out);
  return err == NULL ? 0 : 1;
}
)";

// A weighted logit whose times lie near 1,000 beside a spread of 1: each
// item's terms cancel, and a sum of the items in other slices rounds
// otherwise. Its coefficients start at ASC_2 0.25, ASC_3 -0.125, B_T -0.5
// and B_C -1 (ASC_1 fixed at 0).
const char* const model =
    "[Choice]\nCHOICE\n\n[Weight]\nW\n\n[Beta]\nASC_1 0 -10 10 1\n"
    "ASC_2 0.25 -10 10 0\nASC_3 -0.125 -10 10 0\nB_T -0.5 -10 10 0\n"
    "B_C -1 -10 10 0\n\n[Utilities]\n"
    "1 A1 ONE ASC_1 * ONE + B_T * T1 + B_C * C1\n"
    "2 A2 ONE ASC_2 * ONE + B_T * T2 + B_C * C2\n"
    "3 A3 ONE ASC_3 * ONE + B_T * T3 + B_C * C3\n\n[Model]\n$MNL\n";

// The rows; the last one's T1 is `lastTime` where it is given.
std::string rowsOfTimes(int rows, const char* lastTime = nullptr) {
  std::mt19937 gen(1142);
  std::normal_distribution<qelReal> normal(0.0, 1.0);
  std::uniform_real_distribution<qelReal> uniform(0.0, 2.0);
  std::ostringstream data;
  data << std::setprecision(17) << "ONE CHOICE W T1 T2 T3 C1 C2 C3\n";
  for (int r = 0; r < rows; ++r) {
    data << "1 " << 1 + gen() % 3 << " " << 0.5 + 0.5 * uniform(gen);
    for (int j = 0; j < 3; ++j) {
      const qelReal t = 1000.0 + normal(gen);
      if (j == 0 && r == rows - 1 && lastTime != nullptr) {
        data << " " << lastTime;
      } else {
        data << " " << t;
      }
    }
    for (int j = 0; j < 3; ++j) data << " " << uniform(gen);
    data << "\n";
  }
  return data.str();
}

class EstimatorBlocks : public liketest::LikelihoodFixture {
 protected:
  // The estimator of the loaded model (a panel's where `panel`) on
  // `threads` threads, compiled with the probe, in the scratch directory.
  void compile(long threads, bool panel = false) {
    qelParameters::the()->setgevNumberOfThreads(threads);
    if (panel) {
      if (panelMnl == nullptr) {
        panelMnl.reset(new qelProbaMnlPanelModel(utility.get()));
      }
      buildObjective(NULL, panelMnl.get());
    } else {
      if (mnl == nullptr) mnl.reset(new qelProbaMnlModel(utility.get()));
      buildObjective(mnl.get());
    }
    std::ostringstream text;
    objective->generateCppCode(text, err);
    ASSERT_EQ(NULL, err);
    estimatortest::compileWithProbe(text.str(),
                                    estimatortest::probeHead + probeBody);
  }
  static std::string run() {
    EXPECT_EQ(0, std::system("./estimator > run.out 2> run.err"))
        << kestrumtest::readFile("run.err");
    return kestrumtest::readFile("result.out");
  }
  std::unique_ptr<qelProbaMnlModel> mnl;
  std::unique_ptr<qelProbaMnlPanelModel> panelMnl;
};

std::vector<qelReal> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<qelReal> v;
  for (std::string line; std::getline(in, line);) {
    v.push_back(std::strtod(line.c_str(), NULL));
  }
  return v;
}

// Minus the log-likelihood of the model at its starting values on `data`,
// summed row by row from the closed form of the logit: sum of w (V_c -
// log sum_j exp V_j), each utility taken from its largest.
qelReal closedFormValue(const std::string& data) {
  std::istringstream in(data);
  std::string header;
  std::getline(in, header);
  const qelReal asc[3] = {0.0, 0.25, -0.125};
  qelReal total = 0.0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    qelReal one = 0.0, choice = 0.0, w = 0.0, t[3], c[3];
    row >> one >> choice >> w >> t[0] >> t[1] >> t[2] >> c[0] >> c[1] >> c[2];
    qelReal v[3];
    for (int j = 0; j < 3; ++j) v[j] = asc[j] - 0.5 * t[j] - c[j];
    const qelReal top = std::max(v[0], std::max(v[1], v[2]));
    qelReal sum = 0.0;
    for (int j = 0; j < 3; ++j) sum += std::exp(v[j] - top);
    total -= w * (v[int(choice) - 1] - top - std::log(sum));
  }
  return total;
}

// The library's matrix, n x n, against the estimator's from `at` on, to
// 1e-7 of each entry: the entries along B_T sum products of times near
// 1,000 that cancel to their spread of 1, a millionth of their size, and
// the two programs round those terms apart (a block lost or summed twice
// would move them by a fifth).
void expectMatrix(const trHessian& m, const std::vector<qelReal>& figures,
                  std::size_t at, const char* what) {
  qelError* e = NULL;
  const unsigned long n = m.getDimension();
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      const qelReal v = m.getElement(i, j, e);
      EXPECT_NEAR(v, figures[at + i * n + j], 1e-7 * (1.0 + std::fabs(v)))
          << what << " " << i << " " << j;
    }
  }
}

// The samples: more rows than blocks (64 blocks of 20 or 21 rows), a few
// hundred rows (64 blocks of 4 or 5, which every thread shares) and fewer
// rows than 64 (a block each).
struct Sample {
  int rows;
  unsigned long blocks;
};
const Sample samples[] = {{1300, 64}, {300, 64}, {40, 40}};

// The thread counts compiled: in the sanitizer build, where each source
// takes a few seconds to compile and link, one thread, a count that
// shares the 64 blocks unevenly and one that shares them evenly.
const std::vector<long> threadCounts =
    kestrumtest::sanitizedBuild ? std::vector<long>{1, 3, 8}
                                : std::vector<long>{1, 2, 3, 4, 8};

TEST_F(EstimatorBlocks, SumsAreTheSameBitsAtEveryThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string data = rowsOfTimes(samples[0].rows);
  loadModel(model, data);
  qelParameters::the()->setBTRExactHessian(1);
  const std::size_t cases = sizeof samples / sizeof samples[0];
  std::vector<std::vector<std::string> > results(cases), failed(cases);
  for (long threads : threadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    kestrumtest::writeFile("sample.dat", data);
    kestrumtest::writeFile("model.mod", model);
    compile(threads);
    if (HasFatalFailure()) return;
    for (std::size_t s = 0; s < cases; ++s) {
      SCOPED_TRACE(std::to_string(samples[s].rows) + " rows");
      kestrumtest::writeFile("model.mod", model);
      kestrumtest::writeFile("sample.dat", rowsOfTimes(samples[s].rows));
      results[s].push_back(run());
      // The last row's time of -1e308 at B_T = -10: a utility beyond the
      // doubles in the last block, which fails the whole evaluation.
      kestrumtest::writeFile("sample.dat",
                             rowsOfTimes(samples[s].rows, "-1e308"));
      std::string m = model;
      m.replace(m.find("B_T -0.5"), 8, "B_T -10");
      kestrumtest::writeFile("model.mod", m);
      failed[s].push_back(run());
      EXPECT_EQ(results[s].front(), results[s].back());
      EXPECT_EQ(failed[s].front(), failed[s].back());
    }
  }
  for (std::size_t s = 0; s < cases; ++s) {
    SCOPED_TRACE(std::to_string(samples[s].rows) + " rows");
    const std::vector<qelReal> figures = numbers(results[s].front());
    ASSERT_LT(3u, figures.size());
    EXPECT_EQ(qelReal(samples[s].blocks), figures[0]);
    const qelReal f = closedFormValue(rowsOfTimes(samples[s].rows));
    EXPECT_NEAR(f, figures[1], 1e-10 * std::fabs(f));
    const std::vector<qelReal> failure = numbers(failed[s].front());
    ASSERT_LT(2u, failure.size());
    EXPECT_EQ(0.0, failure[2]);
  }

  // The figures of one thread against the library's objective.
  const std::vector<qelReal> figures = numbers(results.front().front());
  trVector x = startingPoint(), grad(x.size(), 0.0);
  const std::size_t n = x.size();
  ASSERT_LT(3 + n + 3 * n * n, figures.size());
  qelBoolean ok = qelFALSE;
  const qelReal f = objective->getFunctionAndGradient(&x, &grad, &ok, err);
  ASSERT_EQ(qelTRUE, ok);
  EXPECT_NEAR(f, figures[1], 1e-10 * std::fabs(f));
  EXPECT_EQ(1.0, figures[2]);
  EXPECT_NEAR(f, figures[3], 1e-10 * std::fabs(f));
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(grad[i], figures[4 + i], 1e-10 * (1.0 + std::fabs(grad[i])))
        << i;
  }
  trHessian h(n), bhhh(n), robust(n);
  objective->computeHessian(&x, h, &ok, err);
  objective->getCheapHessian(&x, bhhh, &ok, err);
  objective->getRobustBhhh(&x, robust, &ok, err);
  expectMatrix(h, figures, 4 + n, "Hessian");
  expectMatrix(bhhh, figures, 4 + n + n * n, "BHHH");
  expectMatrix(robust, figures, 4 + n + 2 * n * n, "robust BHHH");
}

// A weighted panel of 250 people of two rows each, whose time coefficient
// is normal over the people (ten draws each): 64 blocks of 3 or 4 people.
const char* const panelModel =
    "[Choice]\nCHOICE\n\n[Weight]\nW\n\n[Beta]\nASC_1 0 -10 10 1\n"
    "ASC_2 0.25 -10 10 0\nASC_3 -0.125 -10 10 0\nB_T -0.5 -10 10 0\n"
    "S_T 0.3 -10 10 0\nB_C -1 -10 10 0\n\n[Utilities]\n"
    "1 A1 ONE ASC_1 * ONE + B_T [ S_T ] * T1 + B_C * C1\n"
    "2 A2 ONE ASC_2 * ONE + B_T [ S_T ] * T2 + B_C * C2\n"
    "3 A3 ONE ASC_3 * ONE + B_T [ S_T ] * T3 + B_C * C3\n\n"
    "[PanelData]\nID\nB_T_S_T\n\n[Draws]\n10\n\n[Model]\n$MNL\n";

std::string panelRows() {
  std::mt19937 gen(1142);
  std::uniform_real_distribution<qelReal> uniform(0.0, 2.0);
  std::ostringstream data;
  data << std::setprecision(17) << "ID ONE CHOICE W T1 T2 T3 C1 C2 C3\n";
  for (int person = 1; person <= 250; ++person) {
    const qelReal w = 0.5 + 0.5 * uniform(gen);
    for (int row = 0; row < 2; ++row) {
      data << person << " 1 " << 1 + gen() % 3 << " " << w;
      for (int j = 0; j < 6; ++j) data << " " << uniform(gen);
      data << "\n";
    }
  }
  return data.str();
}

// The panel's figures, the same bits at every thread count, and its value
// and gradient those of the library's objective.
TEST_F(EstimatorBlocks, PanelSumsAreTheSameBitsAtEveryThreadCount) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string data = panelRows();
  loadModel(panelModel, data);
  std::vector<std::string> results;
  for (long threads : threadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    kestrumtest::writeFile("sample.dat", data);
    kestrumtest::writeFile("model.mod", panelModel);
    compile(threads, true);
    if (HasFatalFailure()) return;
    results.push_back(run());
    EXPECT_EQ(results.front(), results.back());
  }
  const std::vector<qelReal> figures = numbers(results.front());
  trVector x = startingPoint(), grad(x.size(), 0.0);
  const std::size_t n = x.size();
  ASSERT_LT(3 + n, figures.size());
  EXPECT_EQ(64.0, figures[0]);
  qelBoolean ok = qelFALSE;
  const qelReal f = objective->getFunctionAndGradient(&x, &grad, &ok, err);
  ASSERT_EQ(qelTRUE, ok);
  EXPECT_EQ(1.0, figures[2]);
  EXPECT_NEAR(f, figures[3], 1e-10 * std::fabs(f));
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(grad[i], figures[4 + i], 1e-10 * (1.0 + std::fabs(grad[i])))
        << i;
  }
}

}  // namespace
