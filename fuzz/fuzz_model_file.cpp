// Fuzz target of the model-file reader: each input is a model file, read
// into the specification store and indexed (qelModelSpec::readFile), then
// written back as the debug copy, as a run does. Every refusal is an error
// object; the reader ends the process only when the file cannot be read
// (status 2), and the store when a uniform random coefficient holds a
// covariance (status -1, after the coefficient's warning).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "fuzzHarness.h"
#include "qelError.h"
#include "qelModelSpec.h"

namespace {

// The written specification without its comment lines (its header holds
// the time).
std::string specificationText(const std::string& file) {
  std::ifstream in(file);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 2, "//") != 0) text += line + '\n';
  }
  return text;
}

int run(const std::uint8_t* data, std::size_t size, bool record,
        std::string& outcome) {
  const std::string file = std::string(kestrumfuzz::modelName) + ".mod";
  kestrumfuzz::writeInputFile(file, data, size);
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  spec->readFile(file, err);
  if (err != NULL) {
    if (record) outcome += err->describe() + '\n';
    delete err;
    return 0;
  }
  const std::string written = "fuzz.debug";
  spec->writeSpecFile(written, err);
  if (err != NULL) {
    if (record) outcome += err->describe() + '\n';
    delete err;
    return 0;
  }
  if (record) outcome += specificationText(written);
  return 0;
}

}  // namespace

const kestrumfuzz::Target& kestrumfuzz::fuzzTarget() {
  static const kestrumfuzz::Target target{run, nullptr, {2},
                                          {kestrumfuzz::uniformCovarianceExit}};
  return target;
}
