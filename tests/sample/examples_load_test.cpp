// Every example model of examples/, and every model that the guide
// docs/model-file.md quotes from tests/data/guide/, loads as a run loads
// it: the data header, the model file with its indexing and checks, then
// every row of its data file into the sample.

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

using kestrumtest::example;

// The rows of a data file below its header.
unsigned long dataRows(const std::string& text) {
  unsigned long rows = 0;
  for (char c : text) rows += (c == '\n');
  return rows - 1;
}

// Writes the model and the data into the scratch directory and loads
// them into the specification and `sample`; false after a failure, which
// the test has reported.
bool load(const std::string& model, const std::string& modelText,
          const std::string& dataName, const std::string& data,
          qelSample* sample) {
  EXPECT_FALSE(modelText.empty()) << model;
  EXPECT_FALSE(data.empty()) << dataName;
  kestrumtest::writeFile(model + ".mod", modelText);
  kestrumtest::writeFile(dataName, data);
  qelFileNames::the()->addSamFile(dataName);
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  spec->readDataHeader(err);
  EXPECT_EQ(err, nullptr) << err->describe();
  if (err != NULL) return false;
  spec->readFile(model + ".mod", err);
  EXPECT_EQ(err, nullptr) << err->describe();
  if (err != NULL) return false;
  static qelUnixUniform uniform(9021967);
  static qelNormalWichura normal;
  static qelCenteredUniform rectangular;
  normal.setUniform(&uniform);
  rectangular.setUniform(&uniform);
  sample->readDataFile(&normal, &rectangular, err);
  EXPECT_EQ(err, nullptr) << err->describe();
  EXPECT_GT(spec->getNbrNonFixedParameters(), 0u) << model;
  return err == NULL;
}

class ExampleLoad : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleLoad, ReadsModelAndSample) {
  const std::string model = GetParam();
  const std::string data = example(model + ".dat");
  qelSample sample;
  ASSERT_TRUE(load(model, example(model + ".mod"), model + ".dat", data,
                   &sample));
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
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleLoad,
                         ::testing::Values("mnl", "nested", "crossnested",
                                           "networkgev", "mixed", "panel",
                                           "latentclass", "boxcox", "logit"));

struct GuideModel {
  const char* name;
  // The data file that the model reads, in `folder` (below the source).
  const char* data;
  const char* folder = "examples";
};

void PrintTo(const GuideModel& m, std::ostream* out) { *out << m.name; }

class GuideModelLoad : public ::testing::TestWithParam<GuideModel> {};

TEST_P(GuideModelLoad, ReadsModelAndSample) {
  const GuideModel& m = GetParam();
  const std::string text = kestrumtest::readFile(
      std::string(KESTRUM_SOURCE_DIR) + "/tests/data/guide/" + m.name + ".mod");
  qelSample sample;
  ASSERT_TRUE(load(m.name, text, std::string(m.data) + ".dat",
                   kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                                         "/" + m.folder + "/" + m.data +
                                         ".dat"),
                   &sample));
  EXPECT_GT(sample.getSampleSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Guide, GuideModelLoad,
    ::testing::Values(GuideModel{"aggregate", "logit"},
                      GuideModel{"alphasum", "crossnested"},
                      GuideModel{"bound", "crossnested"},
                      GuideModel{"classes", "classes", "tests/data/guide"},
                      GuideModel{"constraint", "logit"},
                      GuideModel{"covariance", "mixed"},
                      GuideModel{"derivatives", "boxcox"},
                      GuideModel{"distributions", "mixed"},
                      GuideModel{"fourclasses", "fourclasses", "tests/data/guide"},
                      GuideModel{"fourpoints", "fourclasses", "tests/data/guide"},
                      GuideModel{"frequency", "logit"},
                      GuideModel{"inequality", "mnl"},
                      GuideModel{"loading", "loading", "tests/data/guide"},
                      GuideModel{"lognormal", "panel"},
                      GuideModel{"loop", "logit"},
                      GuideModel{"nestcoef", "crossnested"},
                      GuideModel{"nonlinear", "mnl"},
                      GuideModel{"ordinal", "mnl"},
                      GuideModel{"persons", "classes", "tests/data/guide"},
                      GuideModel{"probit", "mnl"},
                      GuideModel{"rating", "rating", "tests/data/guide"},
                      GuideModel{"seconds", "mixed"},
                      GuideModel{"selectionbias", "nested"},
                      GuideModel{"simulation", "mnl"},
                      GuideModel{"slow", "nested"},
                      GuideModel{"spread", "mixed"},
                      GuideModel{"submodels", "mixed"},
                      GuideModel{"twoclasses", "classes", "tests/data/guide"}),
    [](const ::testing::TestParamInfo<GuideModel>& info) {
      return std::string(info.param.name);
    });

}  // namespace
