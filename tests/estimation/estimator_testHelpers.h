#ifndef KESTRUM_ESTIMATOR_TEST_HELPERS_H
#define KESTRUM_ESTIMATOR_TEST_HELPERS_H

// What the tests of the generated estimator's source share: the source
// without its main, compiled against the library and the front end with
// a probe main in its place, and the beginning of such a probe, which
// loads the model and the data as a run would.

#include <gtest/gtest.h>

#include <string>

#include "testSupport.h"

namespace estimatortest {

// The head of a probe main: it builds the estimator `function`, sets
// BTRExactHessian as the run driver sets it for a simple logit (the
// estimator then serves the analytic Hessian that its source sums), reads
// "model.mod" and the sample, and leaves in `x` the starting values of
// the coefficients, of the estimated scales and of mu when it is estimated
// (n of them); `err`, `spec`,
// `sample` and a gradient `g` of size n are in scope after it.
const char* const probeHead = R"(
#include <cstdio>
#include "qelModelSpec.h"
#include "qelSample.h"
#include "qelNormalWichura.h"
#include "qelCenteredUniform.h"
#include "qelParameters.h"
#include "qelUnixUniform.h"
#include "trHessian.h"
int main() {
  myKestrum function;
  qelError* err = NULL;
  qelParameters::the()->setBTRExactHessian(1);
  qelModelSpec* spec = qelModelSpec::the();
  spec->readDataHeader(err);
  spec->readFile("model.mod", err);
  qelUnixUniform uniform(9021967);
  qelNormalWichura normal;
  qelCenteredUniform rectangular;
  normal.setUniform(&uniform);
  rectangular.setUniform(&uniform);
  qelSample sample;
  sample.readDataFile(&normal, &rectangular, err);
  spec->copyParametersValue(err);
  if (err != NULL) return 1;
  function.setSample(&sample);
  const unsigned long n = function.getDimension(err);
  trVector x(n, 0.0), g(n, 0.0);
  qelIterator<qelBetaLikeParameter>* its[2] = {spec->createAllBetaIterator(),
                                               spec->createScaleIterator()};
  for (qelIterator<qelBetaLikeParameter>* it : its) {
    for (it->first(); !it->isDone(); it->next()) {
      qelBetaLikeParameter p = it->currentItem();
      if (!p.isFixed) x[p.index] = p.estimated;
    }
  }
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (!mu.isFixed) x[mu.index] = mu.estimated;
)";

// The generated source with its main left out.
inline std::string withoutMain(const std::string& text) {
  const std::size_t b = text.find("int main(int argc, char *argv[]) {\n");
  const std::size_t e = text.find("\n}\n", b);
  if (b == std::string::npos || e == std::string::npos) return text;
  return text.substr(0, b) + text.substr(e + 3);
}

// Writes the estimator's source as "estimator.cc" and the probe main
// `probe` after it as "probe.cc" in the current directory, and compiles
// them into "estimator" with `flags`; the compiler's messages go to
// "compile.log", which stays empty.
inline void compileWithProbe(const std::string& text, const std::string& probe,
                             const std::string& flags = "-pthread") {
  const std::string body = withoutMain(text);
  ASSERT_NE(text, body) << "the generated source has no main";
  kestrumtest::writeFile("estimator.cc", body);
  kestrumtest::writeFile("probe.cc",
                         std::string("#include \"estimator.cc\"\n") + probe);
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary("probe.cc", "estimator", flags,
                                                 "compile.log", true))
      << kestrumtest::readFile("compile.log");
  EXPECT_EQ("", kestrumtest::readFile("compile.log"));
}

}  // namespace estimatortest

#endif
