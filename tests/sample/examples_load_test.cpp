// Every example model of examples/ loads as a run loads it: the data
// header, the model file with its indexing and checks, then every row of
// the example data file into the sample.

#include <gtest/gtest.h>

#include <memory>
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

class ExampleLoad : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleLoad, ReadsModelAndSample) {
  const std::string model = GetParam();
  const std::string text = example(model + ".mod");
  ASSERT_FALSE(text.empty()) << model;
  kestrumtest::writeFile(model + ".mod", text);
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));

  qelFileNames::the()->addSamFile("swissmetro.dat");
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
  // Eight rows; the multinomial example excludes the one leisure trip.
  EXPECT_EQ(sample.getNumberOfObservations(), model == "mnl" ? 7u : 8u)
      << model;
  // The panel example groups the rows by traveller (ids 1 to 4); every
  // other example has one individual per row.
  EXPECT_EQ(sample.getNumberOfIndividuals(),
            model == "panel" ? 4u : sample.getNumberOfObservations())
      << model;
  EXPECT_GT(spec->getNbrNonFixedParameters(), 0u) << model;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleLoad,
                         ::testing::Values("mnl", "nested", "crossnested",
                                           "networkgev", "mixed", "panel"));

}  // namespace
