// Fuzz target of the data-file reader: each input is a data file, loaded
// as `kestrum` loads it for a fixed small logit whose columns, choice,
// availability, exclusion and weight the header and the rows must serve.
// Every bad header, row or cell is an error object; the reader never ends
// the process.

#include <cstddef>
#include <cstdint>

#include "fuzzHarness.h"
#include "fuzzLoad.h"

namespace {

const char* const fixedModel =
    "[ModelDescription]\n"
    "\"The fixed model of the data-file fuzz target\"\n"
    "[Choice]\n"
    "CHOICE\n"
    "[Weight]\n"
    "1 + ( ID % 3 ) * 0.5\n"
    "[Beta]\n"
    "ASC_CAR    0 -10 10 1\n"
    "ASC_BUS    0 -10 10 0\n"
    "ASC_TRAIN  0 -10 10 0\n"
    "B_TIME     0 -10 10 0\n"
    "B_COST     0 -10 10 0\n"
    "[Utilities]\n"
    "1 Car   one    ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
    "2 Bus   BUS_AV ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
    "3 Train one    ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n"
    "[Expressions]\n"
    "one = 1\n"
    "BUS_AV = TIME_2 < 1000\n"
    "[Exclude]\n"
    "ID == 0\n"
    "[Model]\n"
    "$MNL\n";

int run(const std::uint8_t* data, std::size_t size, bool record,
        std::string& outcome) {
  kestrumfuzz::writeInputFile(kestrumfuzz::dataFile, data, size);
  kestrumfuzz::loadModelAndData(false, record, outcome);
  return 0;
}

void setup() {
  kestrumfuzz::writeFixedParameters();
  kestrumfuzz::writeFixedFile(std::string(kestrumfuzz::modelName) + ".mod",
                              fixedModel);
}

}  // namespace

const kestrumfuzz::Target& kestrumfuzz::fuzzTarget() {
  static const kestrumfuzz::Target target{run, setup, {}};
  return target;
}
