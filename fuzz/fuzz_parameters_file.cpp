// Fuzz target of the parameters-file reader: each input is a parameters
// file, read into the settings as a run reads "<model>.par". A syntax
// error (status 1) and a read failure (status 2) are the reader's
// specified ends; the outcome is then every setting's value.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzzHarness.h"
#include "qelParameters.h"

namespace {

// Every setting through its getter, in catalogue order.
void appendSettings(std::string& outcome) {
  qelParameters* p = qelParameters::the();
  std::ostringstream out;
#define FUZZ_SETTING_(section, key, def) out << #key " = " << p->get##key() << '\n';
  QEL_PARAMETER_CATALOGUE(FUZZ_SETTING_, FUZZ_SETTING_, FUZZ_SETTING_)
#undef FUZZ_SETTING_
  outcome += out.str();
}

int run(const std::uint8_t* data, std::size_t size, bool record,
        std::string& outcome) {
  const std::string file = std::string(kestrumfuzz::modelName) + ".par";
  kestrumfuzz::writeInputFile(file, data, size);
  qelParameters::the()->readParameterFile(file);
  if (record) appendSettings(outcome);
  return 0;
}

}  // namespace

const kestrumfuzz::Target& kestrumfuzz::fuzzTarget() {
  static const kestrumfuzz::Target target{run, nullptr, {1, 2}};
  return target;
}
