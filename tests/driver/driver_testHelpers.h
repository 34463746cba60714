#ifndef KESTRUM_DRIVER_TEST_HELPERS_H
#define KESTRUM_DRIVER_TEST_HELPERS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"
#include "textEdits.h"

namespace drivertest {

inline std::string example(const std::string& name) {
  return kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) + "/examples/" +
                               name);
}

// Every message of the run reaches the screen (level 3 gives debug).
const char* const verbosePar =
    "[GEV]\ngevScreenPrintLevel = 3\ngevLogFilePrintLevel = 3\n";

// A run of the example model `model` on the example data, under the model
// name `name`, with the parameters file text `par`.
inline void writeExampleRun(const std::string& name, const std::string& model,
                            const std::string& par = verbosePar) {
  kestrumtest::writeFile(name + ".mod", example(model + ".mod"));
  kestrumtest::writeFile(name + ".par", par);
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName(name);
  qelFileNames::the()->addSamFile("swissmetro.dat");
}

// The screen lines without their times, so that two runs compare equal.
inline std::vector<std::string> withoutTimes(
    const std::vector<std::string>& lines) {
  // A time is "[hh:mm:ss]".
  auto isTime = [](const std::string& l, size_t at) {
    if (at + 10 > l.size() || l[at] != '[' || l[at + 9] != ']') return false;
    for (size_t k : {1, 2, 4, 5, 7, 8}) {
      if (!std::isdigit(static_cast<unsigned char>(l[at + k]))) return false;
    }
    return l[at + 3] == ':' && l[at + 6] == ':';
  };
  std::vector<std::string> out;
  for (std::string l : lines) {
    for (size_t at = l.find('['); at != std::string::npos; at = l.find('[', at + 1)) {
      if (isTime(l, at)) l.replace(at, 10, "[t]");
    }
    out.push_back(l);
  }
  return out;
}

// Replaces the first occurrence of `from` in `text`; nothing when `from`
// is empty.
using kestrumtest::edited;

// The number of the line of `text` where `fragment` first stands.
inline int lineOf(const std::string& text, const std::string& fragment) {
  const std::string::size_type at = text.find(fragment);
  EXPECT_NE(std::string::npos, at) << fragment;
  int line = 1;
  for (std::string::size_type k = 0; k < at && k < text.size(); ++k) {
    if (text[k] == '\n') ++line;
  }
  return line;
}

// Index of the first shown line that contains `fragment`, -1 when none.
inline int firstLine(const RecordingScreen& screen, const std::string& fragment) {
  for (size_t i = 0; i < screen.lines.size(); ++i) {
    if (screen.lines[i].find(fragment) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// The parameters file text with gevAlgo set to the optimiser: its line
// replaced, or added to [GEV].
inline std::string withAlgorithm(const std::string& par,
                                 const std::string& algorithm) {
  const std::string line = "gevAlgo = \"" + algorithm + "\"";
  const std::string::size_type at = par.find("gevAlgo");
  if (at != std::string::npos) {
    const std::string::size_type end = par.find('\n', at);
    return par.substr(0, at) + line +
           (end == std::string::npos ? std::string("\n") : par.substr(end));
  }
  const std::string::size_type gev = par.find("[GEV]\n");
  if (gev == std::string::npos) return par + "[GEV]\n" + line + "\n";
  return par.substr(0, gev + 6) + line + "\n" + par.substr(gev + 6);
}

// Loads the model (its text) and the data (theirs) under the model name,
// with the parameters file text, into k; err holds the error of the step
// that failed.
inline void load(qelKestrum& k, const std::string& name,
                 const std::string& model, const std::string& data,
                 const std::string& par, qelError*& err) {
  kestrumtest::writeFile(name + ".mod", model);
  kestrumtest::writeFile(name + ".par", par);
  kestrumtest::writeFile("sample.dat", data);
  qelFileNames::the()->setModelName(name);
  qelFileNames::the()->addSamFile("sample.dat");
  k.loadModelAndSample(err);
}

// load, and estimates it; err holds the error of the step that failed.
inline void estimate(qelKestrum& k, const std::string& name,
                     const std::string& model, const std::string& data,
                     const std::string& par, qelError*& err) {
  load(k, name, model, data, par, err);
  if (err == NULL) k.estimate(NULL, err);
}

// The index of the parameter `name` in the estimation vector: a
// coefficient, a nest's, or any other under the name the reports give it
// (a cross-nested alpha's, "N1_A2").
inline unsigned long indexOf(const std::string& name) {
  qelModelSpec* spec = qelModelSpec::the();
  qelBoolean found = qelFALSE;
  const unsigned long i = spec->getIndexFromName(name, &found);
  if (found) return i;
  for (unsigned long k = 0; k < spec->getNbrNonFixedParameters(); ++k) {
    if (spec->getEstimatedParameterName(k) == name) return k;
  }
  ADD_FAILURE() << "no parameter " << name;
  return i;
}

// The estimate of `name` in the store's results.
inline double estimateOf(const std::string& name) {
  qelError* e = NULL;
  const qelVariables x = qelModelSpec::the()->getEstimatedCoefficients(e);
  EXPECT_EQ(nullptr, e);
  // A fixed coefficient has no estimate: its index is none of x's.
  const unsigned long i = indexOf(name);
  if (i >= x.size()) {
    ADD_FAILURE() << name << " is not estimated";
    return NAN;
  }
  return x[i];
}

// x to the 17 digits that bring it back exactly, as a data or model file
// writes it.
inline std::string exactNumber(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The model file with the [Beta] line of `name` replaced by `line`.
inline std::string withBeta(const std::string& model, const std::string& name,
                            const std::string& line) {
  std::istringstream in(model);
  std::ostringstream out;
  for (std::string l; std::getline(in, l);) {
    out << (l.compare(0, name.size() + 1, name + " ") == 0 ? line : l)
        << "\n";
  }
  return out.str();
}

// A model file (the .res that a run writes, fields apart by tabs or
// spaces) with the starting value of `name` in [Beta] set to `value`.
inline std::string withStart(const std::string& text, const std::string& name,
                      double value) {
  std::istringstream in(text);
  std::ostringstream out;
  bool beta = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (!first.empty() && first[0] == '[') beta = first == "[Beta]";
    if (beta && first == name) {
      std::string start, lower, upper, status;
      fields >> start >> lower >> upper >> status;
      out << name << " " << exactNumber(value) << " " << lower
          << " " << upper << " " << status << "\n";
      continue;
    }
    out << line << "\n";
  }
  return out.str();
}

// The standard error of `name` in the run's results (NaN without them).
inline double standardErrorOf(const qelKestrum& k, const std::string& name) {
  const unsigned long i = indexOf(name);
  EXPECT_TRUE(k.estimationResult.isVarCovarAvailable);
  if (!k.estimationResult.varCovar) return NAN;
  return std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]);
}

// The indices of the parameters `names` (indexOf), in increasing order.
inline std::vector<unsigned long> indicesOf(
    const std::vector<std::string>& names) {
  std::vector<unsigned long> at;
  for (const std::string& n : names) at.push_back(indexOf(n));
  std::sort(at.begin(), at.end());
  return at;
}

// The run's figure of `name` to 1e-3 of the reference's, `want`.
inline void expectFigure(const qelKestrum& k, const std::string& name,
                         double want) {
  EXPECT_NEAR(want, standardErrorOf(k, name), 1e-3 * want) << name;
}

// A coefficient's standard error as an independent fit gives it.
struct Figure {
  const char* name;
  double standardError;
};

// Each figure to 1e-3 of itself in the run's results, and the coefficient
// `held` (unless null) at its bound with the standard error 0.
inline void expectFigures(const qelKestrum& k, const std::vector<Figure>& figures,
                          const char* held) {
  for (const Figure& f : figures) {
    EXPECT_NEAR(f.standardError, standardErrorOf(k, f.name),
                1e-3 * f.standardError)
        << f.name;
  }
  if (held != nullptr) {
    EXPECT_EQ(0.0, standardErrorOf(k, held)) << held;
  }
}

// Every estimated parameter without a standard error in the results of k
// (the reports' one answer, qelEstimationResult::figureOf) is named on the
// screen by a message that says its figure is not available (and holds
// `word`, when one is given), and so is it in the reports' Diagnostic
// line (which names it, and says what it withholds); where no matrix is
// available at all, a sentence that says so stands for every figure. A
// coefficient that keeps its classical figure and loses its robust one has
// a robust word in the Diagnostic line.
inline void expectAWordForEveryWithheldFigure(
    const qelKestrum& k, const RecordingScreen& screen,
    const std::string& word = std::string()) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelEstimationResult& r = k.estimationResult;
  using Figure = qelEstimationResult::Figure;
  const std::string whole = "variance-covariance matrix is not available";
  const std::string diagnostic = r.reportedDiagnostic();
  const auto saysNotAvailable = [](const std::string& line) {
    return line.find("not available") != std::string::npos ||
           line.find("withheld") != std::string::npos ||
           line.find("Withheld") != std::string::npos ||
           line.find("not a maximum along") != std::string::npos;
  };
  const bool diagnosticWithholds = saysNotAvailable(diagnostic);
  for (unsigned long i = 0; i < spec->getNbrNonFixedParameters(); ++i) {
    const std::string name = spec->getEstimatedParameterName(i);
    const bool classical = r.figureOf(i, false) == Figure::Withheld;
    if (!classical) {
      if (r.isRobustVarCovarAvailable &&
          r.figureOf(i, true) == Figure::Withheld) {
        const bool reported = diagnosticWithholds &&
                              diagnostic.find(name) != std::string::npos &&
                              diagnostic.find("robust") != std::string::npos;
        EXPECT_TRUE(reported)
            << name << " has no robust figure and no word in the Diagnostic: "
            << diagnostic;
      }
      continue;
    }
    bool said = false;
    for (const std::string& line : screen.lines) {
      if (line.find(word) == std::string::npos) continue;
      said = said || (!r.isVarCovarAvailable &&
                      line.find(whole) != std::string::npos) ||
             (line.find(name) != std::string::npos &&
              (line.find("not available") != std::string::npos ||
               line.find("var-covar matrix") != std::string::npos));
    }
    EXPECT_TRUE(said) << name << " has no figure and no word";
    const bool reported =
        (!r.isVarCovarAvailable && diagnostic.find(whole) != std::string::npos) ||
        (diagnosticWithholds && diagnostic.find(name) != std::string::npos);
    EXPECT_TRUE(reported) << name
                          << " has no figure and no word in the Diagnostic: "
                          << diagnostic;
  }
}

// The optimisers that the runs of the identification and units cases go
// through: every one that takes bounds, or two under the sanitizers.
inline std::vector<const char*> everyOptimiser() {
  return kestrumtest::sanitizedBuild
             ? std::vector<const char*>{"KES", "CFSQP"}
             : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2",
                                        "SOLVOPT"};
}

// A test with a recording screen and an error holder released at the end.
class DriverTest : public ::testing::Test {
 protected:
  void TearDown() override {
    delete err;
    err = NULL;
  }
  // Writes name.mod, name.dat and name.par from the texts given and loads
  // them into k; a failure is left in err.
  void writeAndLoad(qelKestrum& k, const std::string& name,
                    const std::string& mod, const std::string& dat,
                    const std::string& par) {
    kestrumtest::writeFile(name + ".mod", mod);
    kestrumtest::writeFile(name + ".dat", dat);
    kestrumtest::writeFile(name + ".par", par);
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile(name + ".dat");
    k.loadModelAndSample(err);
  }
  ScreenConnection connection;
  RecordingScreen& screen = connection.screen;
  qelError* err = NULL;
};

// The number that follows `before` in `text` (NaN where none does).
inline double numberAfter(const std::string& text, const std::string& before) {
  const std::string::size_type at = text.find(before);
  double x = NAN;
  if (at != std::string::npos) {
    std::istringstream(text.substr(at + before.size())) >> x;
  }
  return x;
}

// The point that a message names after `from` ("with " or ": "):
// "A at a, B at b and C at c (the class probabilities' sum kept), the other
// parameters held at their values", each value as written (a move that
// six digits do not show is followed by how far it lies from the point).
inline std::vector<std::pair<std::string, double> > namedPoint(
    const std::string& words, const std::string& from) {
  std::vector<std::pair<std::string, double> > named;
  std::string::size_type at = words.find(from);
  if (at == std::string::npos) return named;
  at += from.size();
  while (at < words.size()) {
    const std::string::size_type name = words.find(" at ", at);
    if (name == std::string::npos) break;
    std::istringstream in(words.substr(name + 4));
    double x = NAN;
    in >> x;
    named.emplace_back(words.substr(at, name - at), x);
    at = name + 4 + static_cast<std::string::size_type>(in.tellg());
    const std::string::size_type close = words.find(')', at);
    if (words.compare(at, 2, " (") == 0 && close != std::string::npos &&
        words.substr(at, close - at).find("from its value at the point") !=
            std::string::npos) {
      at = close + 1;
    }
    if (words.compare(at, 2, ", ") == 0 &&
        words.compare(at, 22, ", the other parameters") != 0) {
      at += 2;
    } else if (words.compare(at, 5, " and ") == 0) {
      at += 5;
    } else {
      break;
    }
  }
  return named;
}

// The point that the words of a latent class's rise name, "Not a maximum
// along M and W: with M at b, G at g and W at w (the class
// probabilities' sum kept), ...": `values` (the estimates by name) with
// each variable named at its value, and G, the class that gave the
// probability, taking what W gained, so that their sum is kept whatever
// the digits the words print.
inline std::map<std::string, double> classRisePoint(
    const std::string& words, const std::string& weight,
    std::map<std::string, double> values) {
  const std::map<std::string, double> at = values;
  std::string giver;
  for (const auto& n : namedPoint(words, ": with ")) {
    values[n.first] = n.second;
    if (n.first != weight && n.first.compare(0, 1, "W") == 0) giver = n.first;
  }
  if (!giver.empty() && at.count(giver) != 0 && at.count(weight) != 0) {
    values[giver] = at.at(giver) - (values[weight] - at.at(weight));
  }
  return values;
}

// Parameter values by name.
using Values = std::map<std::string, double>;

// The run's estimates by name, every estimated parameter.
inline Values estimatesByName() {
  qelModelSpec* spec = qelModelSpec::the();
  qelError* e = NULL;
  const qelVariables x = spec->getEstimatedCoefficients(e);
  EXPECT_EQ(nullptr, e);
  delete e;
  Values v;
  for (unsigned long i = 0; i < x.size(); ++i) {
    v[spec->getEstimatedParameterName(i)] = x[i];
  }
  return v;
}

// The end that the search from the run's point named
// (qelEstimationResult::searchedRise.at) by name, every estimated
// parameter; each checked to lie within its box.
inline Values searchedEnd(const qelKestrum& k) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelVariables& at = k.estimationResult.searchedRise.at;
  EXPECT_EQ(spec->getNbrNonFixedParameters(), at.size());
  qelError* e = NULL;
  const qelVariables lower = spec->getLowerBounds(e);
  const qelVariables upper = spec->getUpperBounds(e);
  EXPECT_EQ(nullptr, e);
  delete e;
  Values v;
  for (unsigned long i = 0; i < at.size(); ++i) {
    const std::string name = spec->getEstimatedParameterName(i);
    EXPECT_GE(at[i], lower[i]) << name;
    EXPECT_LE(at[i], upper[i]) << name;
    v[name] = at[i];
  }
  return v;
}

// The names of "A, B and C".
inline std::vector<std::string> namesIn(const std::string& list) {
  std::vector<std::string> names;
  std::string::size_type at = 0;
  while (at < list.size()) {
    std::string::size_type comma = list.find(", ", at);
    std::string::size_type andAt = list.find(" and ", at);
    std::string::size_type end = std::min(comma, andAt);
    names.push_back(list.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + (end == comma ? 2 : 5);
  }
  return names;
}

// The point that the search's rise names (searchedRise.point) is whole:
// the coefficients credited with the rise are among its own, each of them
// is at its value at the search's end `end` to the digits written, the
// advice sets exactly them, and as written, the others at the estimates
// `at`, its log-likelihood by `logLike` (evaluated apart from the program)
// is above theirs by the rise said, to what rounding the values to their
// digits and leaving out the others' moves within their rounding may cost
// or gain (each a ten-thousandth of the rise). The point as written.
inline Values expectWholeNamedPoint(
    const qelEstimationResult& r, const Values& at, const Values& end,
    const std::function<double(const Values&)>& logLike) {
  const auto named = namedPoint(r.searchedRise.point, "");
  EXPECT_FALSE(named.empty()) << r.searchedRise.point;
  Values written = at;
  std::vector<std::string> names;
  for (const auto& n : named) {
    EXPECT_EQ(1u, at.count(n.first)) << r.searchedRise.point;
    if (end.count(n.first) == 1) {
      EXPECT_NEAR(end.at(n.first), n.second, 5e-6 * std::fabs(end.at(n.first)))
          << n.first;
    }
    written[n.first] = n.second;
    names.push_back(n.first);
  }
  for (const std::string& c : namesIn(r.searchedRise.along)) {
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), c))
        << c << " in " << r.searchedRise.point;
  }
  std::string list;
  for (size_t k = 0; k < names.size(); ++k) {
    list += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  }
  EXPECT_EQ(list, r.searchedRise.named);
  const double rise = logLike(written) - logLike(at);
  EXPECT_GT(rise, r.searchedRise.rise * (1.0 - 3e-4)) << r.searchedRise.point;
  EXPECT_LT(rise, r.searchedRise.rise * (1.0 + 3e-4)) << r.searchedRise.point;
  return written;
}

// `b` with the parameters `free` taken to the maximum of f over them, the
// others held: Newton steps on central differences of f's values, each
// step halved until it rises (a log-likelihood concave in them, as a
// logit's is in its constants and linear coefficients).
inline Values reestimated(const std::function<double(const Values&)>& f,
                          Values b, const std::vector<std::string>& free,
                          int steps = 10) {
  const size_t n = free.size();
  const double h = 1e-5;
  for (int step = 0; step < steps && n > 0; ++step) {
    const double f0 = f(b);
    std::vector<double> g(n), up(n), down(n);
    std::vector<std::vector<double> > H(n, std::vector<double>(n + 1, 0.0));
    const auto moved = [&](size_t i, double by, size_t j, double also) {
      Values m = b;
      m[free[i]] += by;
      m[free[j]] += also;
      return f(m);
    };
    for (size_t i = 0; i < n; ++i) {
      up[i] = moved(i, h, i, 0.0);
      down[i] = moved(i, -h, i, 0.0);
      g[i] = (up[i] - down[i]) / (2.0 * h);
      H[i][i] = (up[i] - 2.0 * f0 + down[i]) / (h * h);
    }
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        H[i][j] = H[j][i] = (moved(i, h, j, h) - up[i] - up[j] + f0) / (h * h);
      }
    }
    // H d = -g by Gauss-Jordan on [H | -g].
    for (size_t i = 0; i < n; ++i) H[i][n] = -g[i];
    for (size_t c = 0; c < n; ++c) {
      for (size_t r = 0; r < n; ++r) {
        if (r == c) continue;
        const double m = H[r][c] / H[c][c];
        for (size_t k = c; k <= n; ++k) H[r][k] -= m * H[c][k];
      }
    }
    Values next = b;
    double t = 1.0;
    for (; t > 1e-3; t /= 2.0) {
      next = b;
      for (size_t i = 0; i < n; ++i) next[free[i]] += t * H[i][n] / H[i][i];
      if (f(next) > f0) break;
    }
    if (!(t > 1e-3) || f(next) - f0 < 1e-11) break;
    b = next;
  }
  return b;
}

// The standard errors of the parameters `free` at `b` from the curvature
// of f over them alone (the others held): the square roots of the
// diagonal of minus the inverse of its Hessian, by central differences of
// f's values with the step steps[i] along free[i]. NaN where that Hessian
// is not negative definite.
inline std::vector<double> curvatureErrors(
    const std::function<double(const Values&)>& f, const Values& b,
    const std::vector<std::string>& free, const std::vector<double>& steps) {
  const size_t n = free.size();
  const double f0 = f(b);
  const auto moved = [&](size_t i, double by, size_t j, double also) {
    Values m = b;
    m[free[i]] += by * steps[i];
    m[free[j]] += also * steps[j];
    return f(m);
  };
  // [-H | I], Gauss-Jordan to [I | -H^-1].
  std::vector<std::vector<double> > a(n, std::vector<double>(2 * n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    a[i][i] = -(moved(i, 1.0, i, 0.0) - 2.0 * f0 + moved(i, -1.0, i, 0.0)) /
              (steps[i] * steps[i]);
    for (size_t j = i + 1; j < n; ++j) {
      a[i][j] = a[j][i] = -(moved(i, 1.0, j, 1.0) - moved(i, 1.0, j, -1.0) -
                            moved(i, -1.0, j, 1.0) + moved(i, -1.0, j, -1.0)) /
                          (4.0 * steps[i] * steps[j]);
    }
    a[i][n + i] = 1.0;
  }
  std::vector<double> errors(n, NAN);
  for (size_t c = 0; c < n; ++c) {
    if (!(a[c][c] > 0.0)) return errors;
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double m = a[r][c] / a[c][c];
      for (size_t k = c; k < 2 * n; ++k) a[r][k] -= m * a[c][k];
    }
  }
  for (size_t i = 0; i < n; ++i) errors[i] = std::sqrt(a[i][n + i] / a[i][i]);
  return errors;
}

// The same with one step `h` along every parameter.
inline std::vector<double> curvatureErrors(
    const std::function<double(const Values&)>& f, const Values& b,
    const std::vector<std::string>& free, double h = 1e-3) {
  return curvatureErrors(f, b, free, std::vector<double>(free.size(), h));
}

// The standard errors of the parameters `free` at `b` from the BHHH matrix
// of the model with the others held: the sum over the rows of the outer
// products of each row's scores, by central differences of `row`'s
// log-likelihood (the step h), inverted.
inline std::vector<double> bhhhErrors(
    const std::function<double(const Values&, size_t)>& row, size_t rows,
    const Values& b, const std::vector<std::string>& free, double h = 1e-6) {
  const size_t n = free.size();
  std::vector<std::vector<double> > scores(n, std::vector<double>(rows));
  for (size_t i = 0; i < n; ++i) {
    Values up = b, down = b;
    up[free[i]] += h;
    down[free[i]] -= h;
    for (size_t r = 0; r < rows; ++r) {
      scores[i][r] = (row(up, r) - row(down, r)) / (2.0 * h);
    }
  }
  // [B | I], Gauss-Jordan to [I | B^-1].
  std::vector<std::vector<double> > a(n, std::vector<double>(2 * n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      for (size_t r = 0; r < rows; ++r) a[i][j] += scores[i][r] * scores[j][r];
    }
    a[i][n + i] = 1.0;
  }
  std::vector<double> errors(n, NAN);
  for (size_t c = 0; c < n; ++c) {
    if (!(a[c][c] > 0.0)) return errors;
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double m = a[r][c] / a[c][c];
      for (size_t k = c; k < 2 * n; ++k) a[r][k] -= m * a[c][k];
    }
  }
  for (size_t i = 0; i < n; ++i) errors[i] = std::sqrt(a[i][n + i] / a[i][i]);
  return errors;
}

// One row of a panel of three alternatives: the person, the choice (1 to
// 3), and each alternative's time and cost.
struct ClassRow {
  int person = 0;
  int choice = 1;
  double time[3] = {0.0, 0.0, 0.0};
  double cost[3] = {0.0, 0.0, 0.0};
};

// The log-likelihood at `b` (by name) of a latent-class logit on `rows`:
// class k (1 to `classes`) of probability Wk has the time coefficient
// `timePrefix`k, beside ASC2, ASC3 and the cost coefficient `cost`; each
// person's probability is the mixture over the classes of the product of
// the logits of their choices.
inline double latentClassLogLikelihood(const std::vector<ClassRow>& rows,
                                       const std::map<std::string, double>& b,
                                       int classes,
                                       const std::string& timePrefix,
                                       const std::string& cost) {
  std::map<int, std::vector<double> > logs;
  for (const ClassRow& r : rows) {
    std::vector<double>& l = logs[r.person];
    l.resize(classes, 0.0);
    for (int k = 0; k < classes; ++k) {
      const double bt = b.at(timePrefix + std::to_string(k + 1));
      double v[3], top = -1e300, sum = 0.0;
      for (int j = 0; j < 3; ++j) {
        v[j] = (j == 1 ? b.at("ASC2") : j == 2 ? b.at("ASC3") : 0.0) +
               bt * r.time[j] + b.at(cost) * r.cost[j];
        top = std::max(top, v[j]);
      }
      for (double u : v) sum += std::exp(u - top);
      l[k] += v[r.choice - 1] - top - std::log(sum);
    }
  }
  double total = 0.0;
  for (const auto& p : logs) {
    const double top = *std::max_element(p.second.begin(), p.second.end());
    double sum = 0.0;
    for (int k = 0; k < classes; ++k) {
      sum += b.at("W" + std::to_string(k + 1)) * std::exp(p.second[k] - top);
    }
    total += top + std::log(sum);
  }
  return total;
}

}  // namespace drivertest

#endif
