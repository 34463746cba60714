// Every example model of examples/ loads as a run loads it: the data
// header, the model file with its indexing and checks, then every row of
// the example's own data file into the sample.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "qelCenteredUniform.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelNormalWichura.h"
#include "qelSample.h"
#include "qelUnixUniform.h"
#include "testSupport.h"

namespace {

std::string example(const std::string& name) {
  return kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) + "/examples/" + name);
}

// The rows of a data file below its header.
unsigned long dataRows(const std::string& text) {
  unsigned long rows = 0;
  for (char c : text) rows += (c == '\n');
  return rows - 1;
}

class ExampleLoad : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleLoad, ReadsModelAndSample) {
  const std::string model = GetParam();
  const std::string text = example(model + ".mod");
  ASSERT_FALSE(text.empty()) << model;
  const std::string data = example(model + ".dat");
  ASSERT_FALSE(data.empty()) << model;
  kestrumtest::writeFile(model + ".mod", text);
  kestrumtest::writeFile(model + ".dat", data);

  qelFileNames::the()->addSamFile(model + ".dat");
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  spec->readDataHeader(err);
  ASSERT_EQ(err, nullptr) << err->describe();
  spec->readFile(model + ".mod", err);
  ASSERT_EQ(err, nullptr) << err->describe();

  qelUnixUniform uniform(9021967);
  qelNormalWichura normal;
  qelCenteredUniform rectangular;
  normal.setUniform(&uniform);
  rectangular.setUniform(&uniform);
  qelSample sample;
  sample.readDataFile(&normal, &rectangular, err);
  ASSERT_EQ(err, nullptr) << err->describe();
  // Every row is an observation, but in the multinomial example, which
  // keeps only the commuting and business trips (purposes 1 and 3).
  unsigned long kept = 0;
  std::istringstream rows(data);
  std::string line;
  std::getline(rows, line);
  while (std::getline(rows, line)) {
    std::istringstream cells(line);
    int id = 0, choice = 0, purpose = 0;
    cells >> id >> choice >> purpose;
    kept += (purpose == 1 || purpose == 3);
  }
  EXPECT_EQ(sample.getNumberOfObservations(),
            model == "mnl" ? kept : dataRows(data))
      << model;
  // The panel example groups the rows by traveller, five choices each;
  // every other example has one individual per row.
  EXPECT_EQ(sample.getNumberOfIndividuals(),
            model == "panel" ? dataRows(data) / 5
                             : sample.getNumberOfObservations())
      << model;
  EXPECT_GT(spec->getNbrNonFixedParameters(), 0u) << model;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleLoad,
                         ::testing::Values("mnl", "nested", "crossnested",
                                           "networkgev", "mixed", "panel",
                                           "latentclass", "boxcox", "logit"));

}  // namespace
