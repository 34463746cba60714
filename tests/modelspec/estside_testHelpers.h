#ifndef KESTRUM_ESTSIDE_TEST_HELPERS_H
#define KESTRUM_ESTSIDE_TEST_HELPERS_H

// A specification read from a fixture of tests/data/estside and completed
// as readFile completes it, up to and including the index pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexing_testHelpers.h"
#include "qelModelSpec.h"

namespace estsidetest {

class EstSpec : public indexingtest::IndexedSpec {
 protected:
  // Parses the fixture `file` of tests/data/estside over the data columns
  // `columns` and indexes it, as reading does.
  void indexFile(const std::string& file,
                 const std::vector<std::string>& columns) {
    indexDataFile("estside/" + file, columns);
    ASSERT_EQ(NULL, err) << errorText();
  }

  qelBetaLikeParameter beta(const std::string& name) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getBeta(name, &found);
    EXPECT_TRUE(found) << name;
    return p;
  }
};

// Columns of the fixtures.
const std::vector<std::string> mnlColumns = {
    "TRAIN_TT", "TRAIN_CO", "CAR_TT", "CAR_CO",
    "CHOICE",   "GROUP",    "TRAIN_AV", "CAR_AV"};
const std::vector<std::string> gevColumns = {"X", "CHOICE", "AV1", "AV2",
                                             "AV3"};

}  // namespace estsidetest

#endif
