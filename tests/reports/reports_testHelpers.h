#ifndef KESTRUM_REPORTS_TEST_HELPERS_H
#define KESTRUM_REPORTS_TEST_HELPERS_H

// The fixture of the result-writer tests: a specification and a sample
// read from texts, and an estimation result filled from the closed form of
// a one-constant binary logit (n observations, m of which choose the
// first alternative): beta = log(m / (n - m)), variance 1 / (n p (1 - p)).
// Also a structural check of an HTML document.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../sample/sample_testHelpers.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"

namespace reporttest {

const unsigned nObs = 100;
const unsigned nFirst = 30;
const double pFirst = 0.3;

inline double betaHat() { return std::log(pFirst / (1.0 - pFirst)); }
inline double seHat() { return std::sqrt(1.0 / (nObs * pFirst * (1.0 - pFirst))); }
inline double nullLL() { return nObs * std::log(0.5); }
inline double finalLL() {
  return nFirst * std::log(pFirst) + (nObs - nFirst) * std::log(1.0 - pFirst);
}
// Two-sided p-value by the complementary error function.
inline double pValueOf(double t) { return std::erfc(std::fabs(t) / std::sqrt(2.0)); }

// Columns ONE ZERO CHOICE TIME; 30 rows choose 1, 70 choose 2, and two
// rows that the exclusion TIME >= 30 removes.
inline std::string binaryData() {
  std::ostringstream d;
  d << "ONE ZERO CHOICE TIME\n";
  for (unsigned i = 0; i < nObs; ++i) {
    d << "1 0 " << (i < nFirst ? 1 : 2) << " " << (i % 20) << "\n";
  }
  d << "1 0 1 45\n1 0 2 31\n";
  return d.str();
}

// ASC estimated on alternative 1, B_FIX fixed; `extra` adds sections.
inline std::string binaryModel(const std::string& extra = "",
                               const std::string& type = "$MNL") {
  return "[ModelDescription]\n\"One constant & <b>binary</b> logit\"\n"
         "\"Excluded: TIME >= 30, 100% of_the rest\"\n\n"
         "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC 0 -10 10 0\nB_FIX 0.5 -10 10 1\n\n"
         "[Utilities]\n1 Car ONE ASC * ONE\n2 Bus ONE B_FIX * ZERO\n\n"
         "[Exclude]\nTIME >= 30\n\n" +
         extra + "\n[Model]\n" + type + "\n";
}

class ReportFixture : public sampletest::ReadSample {
 protected:
  // Reads the model and the data, writes `x` as the estimates and keeps
  // a closed-form result in the specification.
  void loadAndEstimate(const std::string& model, const std::string& data,
                       const std::vector<double>& x, bool withVarCovar = true,
                       bool withRobust = true) {
    ASSERT_EQ(NULL, read(model, data)) << err->describe();
    qelModelSpec* spec = qelModelSpec::the();
    qelVariables point(x.begin(), x.end());
    spec->setEstimatedCoefficients(&point, err);
    ASSERT_EQ(NULL, err) << err->describe();
    result = qelEstimationResult();
    result.nullLoglikelihood = nullLL();
    result.initLoglikelihood = nullLL();
    result.cteLoglikelihood = finalLL();
    result.loglikelihood = finalLL();
    result.gradientNorm = 1.25e-7;
    result.iterations = 4;
    result.diagnostic = "Convergence reached & <done>";
    result.runTime = "00:01";
    result.numberOfObservations = nObs;
    result.numberOfIndividuals = nObs;
    const unsigned long n = x.size();
    if (withVarCovar) {
      qelMyMatrix v(n, n, 0.0);
      for (unsigned long i = 0; i < n; ++i) v.rowPtr[i][i] = variance(i);
      result.setVarCovar(&v, qelTRUE);
    }
    if (withRobust) {
      qelMyMatrix v(n, n, 0.0);
      for (unsigned long i = 0; i < n; ++i) v.rowPtr[i][i] = 1.21 * variance(i);
      result.setRobustVarCovar(&v, qelTRUE);
    }
    spec->setEstimationResults(result);
  }

  // The closed-form variance for the constant, a made-up one for others.
  double variance(unsigned long i) const {
    return (i == 0) ? seHat() * seHat() : 0.01 * double(i + 1);
  }

  qelEstimationResult result;
};

// Checks that an HTML 4 document nests properly, with the end tags that
// HTML 4 lets a document leave out (tr, td, th, p, body) closed where the
// next element implies them; that every "<" starts a tag and every "&" a
// character reference; and that it ends with "</html>". Returns the first
// fault, empty when none.
inline std::string htmlStructureFault(const std::string& doc) {
  std::vector<std::string> open;
  auto popWhile = [&open](std::initializer_list<const char*> names) {
    while (!open.empty()) {
      bool match = false;
      for (const char* n : names) match = match || open.back() == n;
      if (!match) break;
      open.pop_back();
    }
  };
  std::size_t pos = 0;
  while (pos < doc.size()) {
    const char c = doc[pos];
    if (c == '&') {
      const std::size_t end = doc.find(';', pos);
      const std::string ref =
          (end == std::string::npos) ? "" : doc.substr(pos, end - pos + 1);
      if (ref != "&lt;" && ref != "&gt;" && ref != "&amp;" && ref != "&quot;") {
        return "stray & at " + std::to_string(pos);
      }
      pos = end + 1;
      continue;
    }
    if (c != '<') {
      ++pos;
      continue;
    }
    const std::size_t end = doc.find('>', pos);
    if (end == std::string::npos) return "unterminated tag";
    std::string tag = doc.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (!tag.empty() && tag[0] == '!') continue;  // DOCTYPE
    const bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag = tag.substr(1);
    if (tag.empty() || !std::isalpha(static_cast<unsigned char>(tag[0]))) {
      return "stray < before " + tag;
    }
    std::string name;
    for (char ch : tag) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) break;
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (name == "meta") continue;
    if (name == "style" && !closing) {
      const std::size_t stop = doc.find("</style>", pos);
      if (stop == std::string::npos) return "unterminated style";
      pos = stop + 8;
      continue;
    }
    if (!closing) {
      if (name == "tr") popWhile({"td", "th", "tr", "p"});
      if (name == "td" || name == "th") popWhile({"td", "th"});
      if (name == "table" || name == "h1" || name == "h2" || name == "p") {
        popWhile({"p"});
      }
      open.push_back(name);
      continue;
    }
    if (name == "table") popWhile({"td", "th", "tr", "p"});
    if (name == "tr") popWhile({"td", "th"});
    if (name == "html") popWhile({"body", "p"});
    if (open.empty() || open.back() != name) {
      return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
    }
    open.pop_back();
  }
  if (!open.empty()) return "unclosed " + open.back();
  const std::string last = "</html>\n";
  if (doc.size() < last.size() || doc.compare(doc.size() - last.size(), last.size(), last) != 0) {
    return "does not end with </html>";
  }
  return "";
}

inline unsigned count(const std::string& text, const std::string& what) {
  unsigned n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos;
       p = text.find(what, p + what.size())) {
    ++n;
  }
  return n;
}

}  // namespace reporttest

#endif
