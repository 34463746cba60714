// Fuzz target of the whole loading: each input holds a model file and a
// data file, split at the first line "=== data ===" (an input without it
// is a model file with an empty data file). Both are loaded as `kestrum`
// loads them, then the log-likelihood and its gradient are computed at
// the start. Every refusal is an error object; only a model file that
// cannot be read (status 2) or whose uniform random coefficient holds a
// covariance (status -1, after the coefficient's warning) ends the
// process. A model whose draws times rows exceed the work budget
// (withinWorkBudget, fuzzLoad.h) is not run.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzHarness.h"
#include "fuzzLoad.h"

namespace {

const char separator[] = "\n=== data ===\n";

int run(const std::uint8_t* data, std::size_t size, bool record,
        std::string& outcome) {
  const std::size_t length = sizeof(separator) - 1;
  std::size_t split = size;
  for (std::size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(data + i, separator, length) == 0) {
      split = i;
      break;
    }
  }
  // The model keeps its last line end; the data start after the separator.
  const std::size_t modelSize = split < size ? split + 1 : size;
  const std::size_t dataStart = split < size ? split + length : size;
  kestrumfuzz::writeInputFile(std::string(kestrumfuzz::modelName) + ".mod",
                              data, modelSize);
  kestrumfuzz::writeInputFile(kestrumfuzz::dataFile, data + dataStart,
                              size - dataStart);
  std::size_t rows = 0;
  for (std::size_t i = dataStart; i < size; ++i) rows += (data[i] == '\n');
  if (!kestrumfuzz::withinWorkBudget(rows + 1)) return -1;
  kestrumfuzz::loadModelAndData(true, record, outcome);
  return 0;
}

void setup() {
  kestrumfuzz::writeFixedParameters();
}

}  // namespace

const kestrumfuzz::Target& kestrumfuzz::fuzzTarget() {
  static const kestrumfuzz::Target target{run, setup, {2},
                                          {kestrumfuzz::uniformCovarianceExit}};
  return target;
}
