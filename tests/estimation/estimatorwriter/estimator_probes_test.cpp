// The generated estimator's probes, as the variance-covariance step takes
// them: a value, or a value and the gradient alone, at a point away from
// the served one, and the robust BHHH matrix's products along directions
// from each item's scores; each a single pass that sums no matrix and
// leaves the served point, its gradient, its Hessian and its BHHH matrix
// as they were. With the analytic Hessian and many coefficients the
// passes sum the BHHH matrix on request only: one more pass at the served
// point, even after a candidate elsewhere, then none. The factor of the
// items' scores keeps the sizes of their terms. Every figure is checked
// against the closed form of the logit's items, on one thread and on four.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimator_testHelpers.h"
#include "likelihood_testHelpers.h"
#include "qelParameters.h"

namespace {

// After the head: the estimator's answers in "result.out" and, on the
// standard output that the passes' names also reach, a line "== step"
// before each step. `y` and `z` are points away from the start; the two
// directions are the nearly flat B_T - B_U and a well-conditioned one.
const std::string probeBody = R"(
  // The library's messages reach the standard output through its stream,
  // in step with these.
  auto step = [](const char* name) {
    std::printf("== %s\n", name);
    std::fflush(stdout);
  };
  trVector y(x), z(x);
  for (unsigned long i = 0; i < n; ++i) {
    y[i] = x[i] + 0.01 * (i + 1);
    z[i] = x[i] - 0.02 * (i % 3);
  }
  qelBoolean found = qelFALSE;
  const unsigned long bt = spec->getBeta("B_T", &found).index;
  const unsigned long bu = spec->getBeta("B_U", &found).index;
  std::vector<trVector> directions(2, trVector(n, 0.0));
  directions[0][bt] = 1.0;
  directions[0][bu] = -1.0;
  for (unsigned long i = 0; i < n; ++i) {
    directions[1][i] = 1.0 / (i + 2.0);
  }
  std::FILE* out = std::fopen("result.out", "w");
  auto vector = [out](const trVector& v) {
    for (qelReal e : v) std::fprintf(out, "%.17g\n", e);
  };
  auto matrix = [out, n, &err](const trHessian& h) {
    for (unsigned long i = 0; i < n; ++i)
      for (unsigned long j = 0; j < n; ++j)
        std::fprintf(out, "%.17g\n", h.getElement(i, j, err));
  };
  auto same = [n, &err](const trHessian& a, const trHessian& b) {
    for (unsigned long i = 0; i < n; ++i)
      for (unsigned long j = 0; j < n; ++j)
        if (!(a.getElement(i, j, err) == b.getElement(i, j, err))) return 0;
    return 1;
  };
  // Through the interface that the variance step holds.
  trFunction& objective = function;
  qelBoolean ok = qelFALSE;
  step("gradient");
  const qelReal fx = objective.getFunctionAndGradient(&x, &g, &ok, err);
  const trVector gx = g;
  step("hessian");
  trHessian hx(n);
  objective.computeHessian(&x, hx, &ok, err);
  step("probe value");
  const qelReal fy = objective.getProbe(&y, NULL, &ok, err);
  step("probe gradient");
  trVector gy(n, 0.0);
  const qelReal fgy = objective.getProbe(&y, &gy, &ok, err);
  step("along");
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > both;
  const bool along = objective.getRobustBhhhAlong(&x, directions, &products,
                                                  &both, &ok, err);
  step("served");
  trVector again(n, 0.0);
  objective.getFunctionAndGradient(&x, &again, &ok, err);
  trHessian hAgain(n);
  objective.computeHessian(&x, hAgain, &ok, err);
  step("candidate");
  objective.getFunctionBeforeGradient(&z, &ok, err);
  const int keptBefore = objective.isCheapHessianKept();
  step("bhhh");
  trHessian bhhh(n);
  objective.getCheapHessian(&x, bhhh, &ok, err);
  const int keptAfter = objective.isCheapHessianKept();
  step("bhhh again");
  trHessian bhhhAgain(n);
  objective.getCheapHessian(&x, bhhhAgain, &ok, err);
  step("robust");
  trHessian robust(n);
  objective.getRobustBhhh(&x, robust, &ok, err);
  step("factor");
  qelScoresFactor factor(n);
  const bool factored = objective.getScoresFactor(&x, &factor, &ok, err);
  step("end");
  std::fprintf(out, "%.17g %.17g %.17g\n", fx, fy, fgy);
  vector(gx);
  vector(gy);
  std::fprintf(out, "%d\n", int(along && products.size() == 2));
  for (const trVector& p : products) vector(p);
  for (const std::vector<qelReal>& row : both) vector(row);
  std::fprintf(out, "%d %d %d %d %d\n", int(again == gx), same(hAgain, hx),
               keptBefore, keptAfter, same(bhhh, bhhhAgain));
  matrix(bhhh);
  matrix(robust);
  std::fprintf(out, "%d %lu\n", int(factored && ok), factor.rows());
  for (qelReal l : factor.termLengths()) std::fprintf(out, "%.17g\n", l);
  std::fclose(out);
  return err == NULL ? 0 : 1;
}
)";

// A logit of J alternatives: a constant for each but the first, and two
// generic coefficients on attributes 1e-7 of their spread apart, U_j = T_j
// + 1e-7 e_j; the first alternative has both coefficients on a third
// attribute Z too, so that each has two terms there. Weighted rows of
// random choices.
struct Case {
  unsigned long alternatives;
  long threads;
  // The passes sum the BHHH matrix on request only (32 coefficients or
  // more).
  bool onRequest;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.alternatives << " alternatives on " << c.threads << " threads";
}

struct Row {
  unsigned long chosen;  // 0 to J - 1
  qelReal w;
  std::vector<qelReal> t, u;
  qelReal z;
};

class EstimatorProbes : public liketest::LikelihoodFixture,
                        public ::testing::WithParamInterface<Case> {
 protected:
  void write(unsigned long J) {
    std::mt19937 gen(4711 + J);
    auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
    std::ostringstream data;
    data << std::setprecision(17) << "ONE CHOICE W Z";
    for (unsigned long j = 1; j <= J; ++j) data << " T" << j << " U" << j;
    data << "\n";
    for (int r = 0; r < 13; ++r) {
      Row row;
      row.chosen = gen() % J;
      row.w = 0.5 + u();
      // Below 0, beside T1 of 0.5 to 2.5: the terms of B_T and B_U in the
      // first alternative partly cancel.
      row.z = u() - 1.5;
      data << "1 " << row.chosen + 1 << " " << row.w << " " << row.z;
      for (unsigned long j = 0; j < J; ++j) {
        row.t.push_back(0.5 + 2.0 * u());
        row.u.push_back(row.t[j] + 1e-7 * (2.0 * u() - 1.0));
        data << " " << row.t[j] << " " << row.u[j];
      }
      data << "\n";
      rows.push_back(row);
    }
    // Starting values that single precision keeps.
    std::ostringstream model;
    model << "[Choice]\nCHOICE\n\n[Weight]\nW\n\n[Beta]\n";
    for (unsigned long j = 1; j <= J; ++j) {
      model << "ASC_" << j << " " << (j == 1 ? 0.0 : 0.0625 * (j % 5) - 0.125)
            << " -10 10 " << (j == 1 ? 1 : 0) << "\n";
    }
    model << "B_T -0.25 -10 10 0\nB_U 0.125 -10 10 0\n\n[Utilities]\n";
    for (unsigned long j = 1; j <= J; ++j) {
      model << j << " A" << j << " ONE ";
      if (j > 1) model << "ASC_" << j << " * ONE + ";
      model << "B_T * T" << j << " + B_U * U" << j;
      if (j == 1) model << " + B_T * Z + B_U * Z";
      model << "\n";
    }
    model << "\n[Model]\n$MNL\n";
    loadModel(model.str(), data.str());
  }

  // A row at p: its utilities relative to the largest, v_j - largest,
  // their log-sum, the probabilities and the derivatives of the utilities
  // along B_T and B_U (Z adds to both in the first alternative).
  struct AtRow {
    std::vector<qelReal> v, P, dt, du;
    qelReal logSum = 0.0;
  };
  AtRow atRow(const Row& r, const trVector& p) const {
    const unsigned long J = rows.front().t.size();
    AtRow a;
    a.v.resize(J);
    a.P.resize(J);
    a.dt.resize(J);
    a.du.resize(J);
    qelReal largest = -HUGE_VAL;
    for (unsigned long j = 0; j < J; ++j) {
      a.dt[j] = r.t[j] + (j == 0 ? r.z : 0.0);
      a.du[j] = r.u[j] + (j == 0 ? r.z : 0.0);
      a.v[j] =
          (j == 0 ? 0.0 : p[asc[j - 1]]) + p[bt] * a.dt[j] + p[bu] * a.du[j];
      largest = std::max(largest, a.v[j]);
    }
    qelReal sum = 0.0;
    for (qelReal& e : a.v) {
      e -= largest;
      sum += std::exp(e);
    }
    for (unsigned long j = 0; j < J; ++j) a.P[j] = std::exp(a.v[j]) / sum;
    a.logSum = std::log(sum);
    return a;
  }

  // The derivatives of each row's weighted log-probability at p, in the
  // estimation vector's order, and its value.
  std::vector<trVector> scores(const trVector& p, qelReal* value) const {
    const unsigned long J = rows.front().t.size();
    std::vector<trVector> c;
    *value = 0.0;
    for (const Row& r : rows) {
      const AtRow a = atRow(r, p);
      trVector s(p.size(), 0.0);
      for (unsigned long j = 0; j < J; ++j) {
        const qelReal own = (j == r.chosen) ? 1.0 : 0.0;
        if (j > 0) s[asc[j - 1]] = r.w * (own - a.P[j]);
        s[bt] += r.w * (own - a.P[j]) * a.dt[j];
        s[bu] += r.w * (own - a.P[j]) * a.du[j];
      }
      *value -= r.w * (a.v[r.chosen] - a.logSum);
      c.push_back(s);
    }
    return c;
  }

  // Each row's score along B_T - B_U, from the attributes' differences,
  // which keep the digits that the difference of the two scores loses.
  std::vector<qelReal> flatScores(const trVector& p) const {
    const unsigned long J = rows.front().t.size();
    std::vector<qelReal> out;
    for (const Row& r : rows) {
      const AtRow a = atRow(r, p);
      qelReal s = 0.0;
      for (unsigned long j = 0; j < J; ++j) {
        s += (((j == r.chosen) ? 1.0 : 0.0) - a.P[j]) * (r.t[j] - r.u[j]);
      }
      out.push_back(r.w * s);
    }
    return out;
  }

  // The lengths of the columns of the sizes of the terms of the rows'
  // scores, which the factor keeps: along a coefficient, a row's size is
  // w times the sum over the alternatives of (1 for the chosen one + P_j)
  // times the magnitude of the coefficient's attribute there (the sum of
  // its terms, T_1 + Z for B_T in the first alternative), and its row of
  // the factor is its scores over sqrt(w).
  trVector termLengths(const trVector& p) const {
    const unsigned long J = rows.front().t.size();
    trVector squares(p.size(), 0.0);
    for (const Row& r : rows) {
      const AtRow a = atRow(r, p);
      trVector size(p.size(), 0.0);
      for (unsigned long j = 0; j < J; ++j) {
        const qelReal share = ((j == r.chosen) ? 1.0 : 0.0) + a.P[j];
        if (j > 0) size[asc[j - 1]] = r.w * share;
        size[bt] += r.w * share * std::fabs(a.dt[j]);
        size[bu] += r.w * share * std::fabs(a.du[j]);
      }
      for (unsigned long i = 0; i < p.size(); ++i) {
        squares[i] += size[i] * size[i] / r.w;
      }
    }
    for (qelReal& s : squares) s = std::sqrt(s);
    return squares;
  }

  std::vector<Row> rows;
  std::vector<unsigned long> asc;
  unsigned long bt = 0, bu = 0;
};

// The passes named on the screen after each "== step" line.
std::vector<std::vector<std::string> > passesByStep(const std::string& text) {
  std::vector<std::vector<std::string> > steps;
  std::istringstream in(text);
  const std::string marker = "Pass over the sample: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0) {
      steps.emplace_back();
      continue;
    }
    const std::size_t at = line.find(marker);
    if (at != std::string::npos && !steps.empty()) {
      std::string kind = line.substr(at + marker.size());
      while (!kind.empty() && std::isspace(static_cast<unsigned char>(kind.back()))) {
        kind.pop_back();
      }
      steps.back().push_back(kind);
    }
  }
  return steps;
}

void expectNear(const trVector& want, const trVector& got, qelReal tol,
                const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  qelReal scale = 0.0;
  for (qelReal v : want) scale = std::max(scale, std::fabs(v));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(want[i], got[i], tol * scale) << what << " " << i;
  }
}

TEST_P(EstimatorProbes, PassesAndFiguresOfTheProbes) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const Case c = GetParam();
  write(c.alternatives);
  for (unsigned long j = 2; j <= c.alternatives; ++j) {
    asc.push_back(indexOf("ASC_" + std::to_string(j)));
  }
  bt = indexOf("B_T");
  bu = indexOf("B_U");
  qelParameters::the()->setBTRExactHessian(1);
  qelParameters::the()->setgevNumberOfThreads(c.threads);
  qelProbaMnlModel mnl(utility.get());
  buildObjective(&mnl);
  ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
  std::ostringstream text;
  objective->generateCppCode(text, err);
  ASSERT_EQ(NULL, err);
  estimatortest::compileWithProbe(text.str(), estimatortest::probeHead +
                                                  probeBody);
  if (HasFatalFailure()) return;
  ASSERT_EQ(0, std::system("./estimator > run.out 2> run.err"))
      << kestrumtest::readFile("run.err");

  // Each step's passes: none but those that it needs, of the kinds that
  // sum no matrix for the probes.
  const std::string value = "value", alone = "value and gradient alone",
                    full = "value and gradient",
                    alongTwo = alone + ", with scores along 2 directions";
  const std::vector<std::vector<std::string> > expected = {
      {full},                                   // the gradient at x
      {},                                       // its Hessian, kept
      {value},                                  // a value at y
      {alone},                                  // a value and gradient at y
      {alongTwo},                               // the products at x
      {},                                       // x's gradient and Hessian
      {full},                                   // a candidate at z
      c.onRequest ? std::vector<std::string>{full}
                  : std::vector<std::string>{},  // the BHHH matrix at x
      {},                                       // and again
      // The robust BHHH matrix at x: a pass of its own on a weighted
      // sample, after the gradient at x where the candidate left the cache
      // at z.
      c.onRequest ? std::vector<std::string>{full}
                  : std::vector<std::string>{full, full},
      {alone + ", with the scores' factor"},    // the factor at x
      {}};
  EXPECT_EQ(expected, passesByStep(kestrumtest::readFile("run.out")));

  trVector start = startingPoint();
  const unsigned long n = start.size();
  trVector y(start);
  for (unsigned long i = 0; i < n; ++i) y[i] = start[i] + 0.01 * (i + 1);
  qelReal fx = 0.0, fy = 0.0;
  const std::vector<trVector> cx = scores(start, &fx);
  const std::vector<trVector> cy = scores(y, &fy);
  trVector gx(n, 0.0), gy(n, 0.0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (unsigned long i = 0; i < n; ++i) {
      gx[i] -= cx[r][i];
      gy[i] -= cy[r][i];
    }
  }
  std::vector<trVector> directions(2, trVector(n, 0.0));
  directions[0][bt] = 1.0;
  directions[0][bu] = -1.0;
  for (unsigned long i = 0; i < n; ++i) directions[1][i] = 1.0 / (i + 2.0);
  // Scores along the directions, products and sums along both.
  std::vector<std::vector<qelReal> > s(2);
  s[0] = flatScores(start);
  for (const trVector& ci : cx) {
    qelReal sum = 0.0;
    for (unsigned long i = 0; i < n; ++i) sum += ci[i] * directions[1][i];
    s[1].push_back(sum);
  }
  std::vector<trVector> products(2, trVector(n, 0.0));
  std::vector<trVector> both(2, trVector(2, 0.0));
  std::vector<trVector> bhhh(n, trVector(n, 0.0)), robust = bhhh;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int k = 0; k < 2; ++k) {
      for (unsigned long i = 0; i < n; ++i) products[k][i] += cx[r][i] * s[k][r];
      for (int l = 0; l < 2; ++l) both[k][l] += s[k][r] * s[l][r];
    }
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j < n; ++j) {
        robust[i][j] += cx[r][i] * cx[r][j];
        bhhh[i][j] += cx[r][i] * cx[r][j] / rows[r].w;
      }
    }
  }

  std::istringstream in(kestrumtest::readFile("result.out"));
  auto read = [&in](std::size_t count) {
    trVector v(count, 0.0);
    for (qelReal& e : v) in >> e;
    return v;
  };
  const trVector values = read(3);
  EXPECT_NEAR(fx, values[0], 1e-12 * std::fabs(fx));
  EXPECT_NEAR(fy, values[1], 1e-12 * std::fabs(fy));
  EXPECT_NEAR(fy, values[2], 1e-12 * std::fabs(fy));
  expectNear(gx, read(n), 1e-11, "gradient at x");
  expectNear(gy, read(n), 1e-11, "probe's gradient at y");
  int along = 0;
  in >> along;
  ASSERT_EQ(1, along);
  // Along the flat direction the products keep about nine digits: each
  // item's score there is the difference of two scores of order 1.
  for (int k = 0; k < 2; ++k) {
    expectNear(products[k], read(n), 1e-7, "products " + std::to_string(k));
  }
  for (int k = 0; k < 2; ++k) {
    expectNear(both[k], read(2), 1e-7, "along both " + std::to_string(k));
  }
  int flags[5] = {0, 0, 0, 0, 0};
  for (int& f : flags) in >> f;
  EXPECT_EQ(1, flags[0]) << "the served gradient after the probes";
  EXPECT_EQ(1, flags[1]) << "the served Hessian after the probes";
  EXPECT_EQ(c.onRequest ? 0 : 1, flags[2]) << "BHHH matrix kept before";
  EXPECT_EQ(1, flags[3]) << "BHHH matrix kept after its pass";
  EXPECT_EQ(1, flags[4]) << "the BHHH matrix asked again";
  for (unsigned long i = 0; i < n; ++i) {
    expectNear(bhhh[i], read(n), 1e-11, "BHHH row " + std::to_string(i));
  }
  for (unsigned long i = 0; i < n; ++i) {
    expectNear(robust[i], read(n), 1e-11, "robust row " + std::to_string(i));
  }
  // Each thread's factor with the sizes of its rows' terms, merged.
  int factored = 0;
  unsigned long factorRows = 0;
  in >> factored >> factorRows;
  EXPECT_EQ(1, factored);
  EXPECT_EQ(rows.size(), factorRows);
  const trVector lengths = termLengths(start);
  const trVector got = read(n);
  for (unsigned long i = 0; i < n; ++i) {
    EXPECT_NEAR(lengths[i], got[i], 1e-12 * lengths[i]) << "term length " << i;
  }
  EXPECT_FALSE(in.fail());
}

// 4 coefficients, whose passes sum the BHHH matrix each time; 41, whose
// passes sum it on request only (and whose source takes loops over tables
// of its terms, beyond 32 alternatives), on one thread and on four, the
// 13 rows in uneven slices.
INSTANTIATE_TEST_SUITE_P(
    Table, EstimatorProbes,
    ::testing::Values(Case{3, 4, false}, Case{40, 1, true}, Case{40, 4, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::to_string(info.param.alternatives) + "alternatives" +
             std::to_string(info.param.threads) + "threads";
    });

}  // namespace
