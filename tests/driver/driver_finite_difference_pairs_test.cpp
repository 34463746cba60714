// Pairs of attributes 5e-8 to 2e-7 of their spread apart in models whose
// Hessian comes from finite differences (a nested logit, a binary probit,
// an ordinal logit, a panel mixed logit): the flat direction of the pair
// lies deep inside that Hessian's rounding, and its reading must find the
// direction that the other directions leave from the couplings that the
// gradient's differences give, pass after pass, for its curvature and
// every figure that it touches to be right.
//
// Each figure, classical and robust, is checked against the exact
// well-conditioned rewriting of the same model on the same data, S on X1
// and B2 on D = X2 - X1 (written in [Expressions]), fitted by kestrum
// itself, with the delta method back to B1 = S - B2. The data are drawn
// here from fixed seeds.

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

namespace {

// Uniform and normal draws from a fixed seed.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine(seed) {}
  double uniform() {
    return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {
    const double u = uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  // An index drawn with the probabilities p.
  int pick(const std::vector<double>& p) {
    const double u = uniform();
    double sum = 0.0;
    for (std::size_t j = 0; j < p.size(); ++j) {
      sum += p[j];
      if (u < sum) return static_cast<int>(j);
    }
    return static_cast<int>(p.size()) - 1;
  }

 private:
  std::mt19937_64 engine;
};

// What a case's data are drawn from.
struct Drawing {
  std::uint64_t seed;
  // X2 = X1 + apart N(0, 1), X1 of spread 1.
  double apart;
  // Rows, or individuals of five rows each in a panel.
  int rows;
};

// The attributes of one row, alternative by alternative: X1 of spread 1,
// X2 = X1 + apart N(0, 1), and a third attribute of spread 1.
struct Attributes {
  std::vector<double> x1, x2, other;
};

Attributes attributesOf(Draws& r, int alternatives, double apart) {
  Attributes a;
  for (int j = 0; j < alternatives; ++j) {
    a.x1.push_back(r.normal());
    a.x2.push_back(a.x1.back() + apart * r.normal());
    a.other.push_back(r.normal());
  }
  return a;
}

// A data file: the header, then rows of an id, the choice and the
// attributes X1, X2 and the third one, each over the alternatives.
class Sheet {
 public:
  Sheet(const std::string& choice, const std::string& third,
        const std::vector<std::string>& suffixes) {
    out.precision(17);
    out << "ID\t" << choice;
    for (const std::string& column : {std::string("X1"), std::string("X2"), third}) {
      for (const std::string& s : suffixes) out << '\t' << column << s;
    }
    out << '\n';
  }
  void row(int id, int choice, const Attributes& a) {
    out << id << '\t' << choice;
    for (const std::vector<double>* column : {&a.x1, &a.x2, &a.other}) {
      for (double x : *column) out << '\t' << x;
    }
    out << '\n';
  }
  std::string text() const { return out.str(); }

 private:
  std::ostringstream out;
};

// Three alternatives, the first two in a nest of coefficient 2.
std::string nestedData(const Drawing& d) {
  Draws r(d.seed);
  Sheet sheet("CHOICE", "C", {"_1", "_2", "_3"});
  const double asc[3] = {0.0, -0.2, 0.3};
  const double mu = 2.0;
  for (int n = 0; n < d.rows; ++n) {
    const Attributes a = attributesOf(r, 3, d.apart);
    double e[3];
    for (int j = 0; j < 3; ++j) {
      e[j] = std::exp(asc[j] - 0.8 * a.x1[j] - 0.5 * a.other[j]);
    }
    const double inNest = std::pow(e[0], mu) + std::pow(e[1], mu);
    const double nest = std::pow(inNest, 1.0 / mu);
    const double all = nest + e[2];
    const int y = r.pick({nest / all * std::pow(e[0], mu) / inNest,
                          nest / all * std::pow(e[1], mu) / inNest,
                          e[2] / all});
    sheet.row(n + 1, y + 1, a);
  }
  return sheet.text();
}

std::string probitData(const Drawing& d) {
  Draws r(d.seed);
  Sheet sheet("CHOICE", "C", {"_1", "_2"});
  for (int n = 0; n < d.rows; ++n) {
    const Attributes a = attributesOf(r, 2, d.apart);
    const double difference = 0.2 - 0.7 * (a.x1[0] - a.x1[1]) -
                              0.5 * (a.other[0] - a.other[1]);
    sheet.row(n + 1, (difference + r.normal() > 0.0) ? 1 : 2, a);
  }
  return sheet.text();
}

// A rating of three categories, between the thresholds -0.5 and 0.75.
std::string ordinalData(const Drawing& d) {
  Draws r(d.seed);
  Sheet sheet("RATING", "C", {""});
  for (int n = 0; n < d.rows; ++n) {
    const Attributes a = attributesOf(r, 1, d.apart);
    const double u = r.uniform();
    const double z = 0.8 * a.x1[0] - 0.5 * a.other[0] + std::log(u / (1.0 - u));
    sheet.row(n + 1, (z < -0.5) ? 1 : (z < 0.75 ? 2 : 3), a);
  }
  return sheet.text();
}

// Individuals of five rows each, with a normal time coefficient of their
// own (mean -1, spread 0.5) on the third attribute.
std::string panelData(const Drawing& d) {
  Draws r(d.seed);
  Sheet sheet("CHOICE", "T", {"_1", "_2", "_3"});
  const double asc[3] = {0.0, 0.2, -0.3};
  for (int i = 0; i < d.rows; ++i) {
    const double time = -1.0 + 0.5 * r.normal();
    for (int t = 0; t < 5; ++t) {
      const Attributes a = attributesOf(r, 3, d.apart);
      std::vector<double> p(3);
      double sum = 0.0;
      for (int j = 0; j < 3; ++j) {
        sum += (p[j] = std::exp(asc[j] - 0.6 * a.x1[j] + time * a.other[j]));
      }
      for (double& q : p) q /= sum;
      sheet.row(i + 1, r.pick(p) + 1, a);
    }
  }
  return sheet.text();
}

// A model of the table: its text, with "<FIRST>" for the name of the
// pair's first coefficient, "<PAIR_s>" for the pair's terms in the
// attributes of suffix s and "<DIFFERENCES>" in [Expressions]; those
// suffixes; and its data.
struct PairCase {
  const char* name;
  const char* model;
  std::vector<std::string> suffixes;
  std::string (*data)(const Drawing&);
  Drawing drawing;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

std::string replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (std::string::size_type at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The pair B1 X1 + B2 X2, or its rewriting S X1 + B2 (X2 - X1); a mixture
// takes 25 draws, 10 in the sanitizer build (the pair's rounding is that
// of each draw's terms).
std::string modelOf(const PairCase& c, bool rewritten) {
  std::string text = replaced(c.model, "<FIRST>", rewritten ? "S" : "B1");
  text = replaced(text, "<DRAWS>",
                  std::to_string(kestrumtest::sizeFor(25, 10)));
  std::string differences;
  for (const std::string& s : c.suffixes) {
    const std::string x1 = "X1" + s;
    const std::string x2 = "X2" + s;
    text = replaced(text, "<PAIR" + s + ">",
                    rewritten ? "S * " + x1 + " + B2 * D" + s
                              : "B1 * " + x1 + " + B2 * " + x2);
    if (rewritten) differences += "D" + s + " = " + x2 + " - " + x1 + "\n";
  }
  return replaced(text, "<DIFFERENCES>", differences);
}

const PairCase pairCases[] = {
    {"nested_2e7",
     "[Choice]\nCHOICE\n[Beta]\nASC1 0 -10 10 1\nASC2 0 -10 10 0\n"
     "ASC3 0 -10 10 0\n<FIRST> 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n"
     "BC 0 -10 10 0\n[Utilities]\n"
     "1 A1 one ASC1 * one + <PAIR_1> + BC * C_1\n"
     "2 A2 one ASC2 * one + <PAIR_2> + BC * C_2\n"
     "3 A3 one ASC3 * one + <PAIR_3> + BC * C_3\n"
     "[Expressions]\none = 1\n<DIFFERENCES>[Mu]\n1 0.001 1 1\n[NLNests]\n"
     "NA 1.5 1 10 0 1 2\nNB 1 1 10 1 3\n[Model]\n$NL\n",
     {"_1", "_2", "_3"}, nestedData, {3, 2e-7, 1500}},
    {"probit_5e8",
     "[Choice]\nCHOICE\n[Beta]\nASC_1 0 -10 10 0\n<FIRST> 0 -1e9 1e9 0\n"
     "B2 0 -1e9 1e9 0\nBC 0 -10 10 0\n[Utilities]\n"
     "1 A1 one ASC_1 * one + <PAIR_1> + BC * C_1\n"
     "2 A2 one <PAIR_2> + BC * C_2\n"
     "[Expressions]\none = 1\n<DIFFERENCES>[Model]\n$BP\n",
     {"_1", "_2"}, probitData, {2, 5e-8, 1500}},
    {"ordinal_1e7",
     "[Choice]\nRATING\n[Beta]\n<FIRST> 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n"
     "BC 0 -10 10 0\nTAU_2 -1 -10 10 0\nTAU_3 1 -10 10 0\n[Utilities]\n"
     "1 Latent one <PAIR> + BC * C\n2 Zero one $NONE\n"
     "[Expressions]\none = 1\n<DIFFERENCES>[OrdinalLogit]\n1 $NONE\n"
     "2 TAU_2\n3 TAU_3\n[Model]\n$OL\n",
     {""}, ordinalData, {4, 1e-7, 1500}},
    {"panel_mixed_5e8",
     "[Choice]\nCHOICE\n[Beta]\nASC1 0 -10 10 1\nASC2 0 -10 10 0\n"
     "ASC3 0 -10 10 0\n<FIRST> 0 -1e9 1e9 0\nB2 0 -1e9 1e9 0\n"
     "BT 0 -10 10 0\nBT_S 0.1 -10 10 0\n[Utilities]\n"
     "1 A1 one ASC1 * one + <PAIR_1> + BT [ BT_S ] * T_1\n"
     "2 A2 one ASC2 * one + <PAIR_2> + BT [ BT_S ] * T_2\n"
     "3 A3 one ASC3 * one + <PAIR_3> + BT [ BT_S ] * T_3\n"
     "[Expressions]\none = 1\n<DIFFERENCES>[PanelData]\nID\nBT_BT_S\n"
     "[Draws]\n<DRAWS>\n[Model]\n$MNL\n",
     {"_1", "_2", "_3"}, panelData, {2, 5e-8, 300}},
};

// A run's figures by coefficient: classical and robust variances and the
// covariances of S (or B1) with B2.
struct Figures {
  double loglikelihood = 0.0;
  std::map<std::string, double> variance;
  std::map<std::string, double> robustVariance;
  double covariance = 0.0;
  double robustCovariance = 0.0;
};

Figures figuresOf(const qelKestrum& k, const char* first) {
  Figures f;
  const qelEstimationResult& r = k.estimationResult;
  f.loglikelihood = r.loglikelihood;
  EXPECT_TRUE(r.isVarCovarAvailable);
  EXPECT_TRUE(r.isRobustVarCovarAvailable);
  if (!r.varCovar || !r.robustVarCovar) return f;
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long i = 0; i < spec->getNbrNonFixedParameters(); ++i) {
    const std::string name = spec->getEstimatedParameterName(i);
    f.variance[name] = r.varCovar->rowPtr[i][i];
    f.robustVariance[name] = r.robustVarCovar->rowPtr[i][i];
  }
  const unsigned long a = drivertest::indexOf(first);
  const unsigned long b = drivertest::indexOf("B2");
  f.covariance = r.varCovar->rowPtr[a][b];
  f.robustCovariance = r.robustVarCovar->rowPtr[a][b];
  return f;
}

class FiniteDifferencePairs : public drivertest::DriverTest,
                              public ::testing::WithParamInterface<PairCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  Figures fitted(const PairCase& c, const std::string& data, bool rewritten) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, rewritten ? "rewriting" : "pair",
                         modelOf(c, rewritten), data,
                         "[GEV]\ngevAlgo = \"SOLVOPT\"\n", err);
    EXPECT_EQ(nullptr, err) << (err != nullptr ? err->describe() : "");
    EXPECT_FALSE(k.estimationResult.isNotMaximum)
        << k.estimationResult.reportedDiagnostic();
    return figuresOf(k, rewritten ? "S" : "B1");
  }
};

}  // namespace

// Every coefficient's standard error and robust one to 1e-3 of the
// rewriting's at the same maximum.
TEST_P(FiniteDifferencePairs, EveryFigureIsThatOfTheRewriting) {
  const PairCase& c = GetParam();
  const std::string data = c.data(c.drawing);
  const Figures want = fitted(c, data, true);
  ASSERT_EQ(nullptr, err);
  const Figures got = fitted(c, data, false);
  ASSERT_EQ(nullptr, err);
  EXPECT_NEAR(want.loglikelihood, got.loglikelihood,
              1e-8 * std::fabs(want.loglikelihood));
  ASSERT_FALSE(got.variance.empty());
  for (const auto& entry : got.variance) {
    const std::string& name = entry.first;
    double classical = 0.0;
    double robust = 0.0;
    if (name == "B1") {
      // B1 = S - B2.
      classical = want.variance.at("S") + want.variance.at("B2") -
                  2.0 * want.covariance;
      robust = want.robustVariance.at("S") + want.robustVariance.at("B2") -
               2.0 * want.robustCovariance;
    } else {
      classical = want.variance.at(name);
      robust = want.robustVariance.at(name);
    }
    EXPECT_NEAR(std::sqrt(classical), std::sqrt(entry.second),
                1e-3 * std::sqrt(classical))
        << name;
    EXPECT_NEAR(std::sqrt(robust), std::sqrt(got.robustVariance.at(name)),
                1e-3 * std::sqrt(robust))
        << name << " (robust)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FiniteDifferencePairs, ::testing::ValuesIn(pairCases),
    [](const ::testing::TestParamInfo<PairCase>& info) {
      return std::string(info.param.name);
    });
