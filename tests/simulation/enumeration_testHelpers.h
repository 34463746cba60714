/*
 * Turns a model text and a data text into the objects an enumeration needs, runs it, and splits
 * its output into fields that tests can compare. loadLogit has to come first: it fills the
 * utility, probability model and index map that enumerate then passes on as raw pointers. A test
 * can also hand enumerate a FloatTable and afterwards look for cells that still hold the mark.
 */
#ifndef KESTRUM_ENUMERATION_TEST_HELPERS_H
#define KESTRUM_ENUMERATION_TEST_HELPERS_H

// The fixture of the sample-enumeration tests: a logit read from a model
// text over a data text, its probability model over the specification's
// own utility, a seeded uniform source, and the ".enu" file read back as
// fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../estimation/estimation_testHelpers.h"
#include "../models/proba_testHelpers.h"
#include "qelCNL.h"
#include "qelNL.h"
#include "qelProbaGevModel.h"
#include "qelProbaMnlModel.h"
#include "qelSampleEnuGetIndices.h"
#include "qelSampleEnumeration.h"
#include "qelUnixUniform.h"

namespace enutest {

typedef std::vector<std::vector<std::string> > Lines;

inline std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type tab = line.find('\t', start);
    // At the last field tab is npos, so the count is huge and substr stops at the end of the line.
    // Empty fields are kept: "a\t\tb" gives "a", "", "b", and an empty line gives one empty field.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

inline Lines readFields(const std::string& file) {
  std::istringstream in(kestrumtest::readFile(file));
  Lines lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(split(line));
  return lines;
}

// The names in the current folder that hold ".enu" (the enumeration
// files and their temporary files), sorted.
inline std::vector<std::string> enumerationFilesInFolder() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".enu") != std::string::npos) names.push_back(name);
  }
  // directory_iterator promises no order, so comparisons need the sort.
  std::sort(names.begin(), names.end());
  return names;
}

// A caller's table of floats, every cell preset to a mark.
class FloatTable {
 public:
  FloatTable(unsigned long rows, unsigned long columns, float mark = -1.0f)
      : nbrColumns(columns),
        cells(rows * columns, mark),
        rowPointers(rows) {
    for (unsigned long r = 0; r < rows; ++r) {
      // Each pointer addresses the buffer of cells, which must therefore never be resized. With 2
      // rows of 3 columns, row 1 starts at cells[3].
      rowPointers[r] = cells.data() + r * columns;
    }
  }
  float** data() { return rowPointers.empty() ? NULL : rowPointers.data(); }
  float at(unsigned long r, unsigned long c) const {
    return cells[r * nbrColumns + c];
  }
  unsigned long nbrColumns;
  std::vector<float> cells;
  std::vector<float*> rowPointers;
};

class EnumerationFixture : public probatest::ProbaFixture {
 protected:
  void loadLogit(const std::string& model, const std::string& data) {
    load(model, data);
    // A fatal assertion inside load only leaves load, so the failure has to be checked here.
    if (::testing::Test::HasFatalFailure()) return;
    qelModelSpec* spec = qelModelSpec::the();
    utility.reset(spec->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
    if (spec->isNL()) {
      gev.reset(new qelNL(err));
    } else if (spec->isCNL()) {
      gev.reset(new qelCNL());
    }
    if (gev) {
      proba.reset(new qelProbaGevModel(gev.get(), utility.get()));
    } else if (spec->isNetworkGEV()) {
      // This GEV model comes from the specification and stays out of gev, which would delete it.
      proba.reset(
          new qelProbaGevModel(spec->getNetworkGevModel(), utility.get()));
    } else {
      proba.reset(new qelProbaMnlModel(utility.get()));
    }
    unsigned short nbrProba = 0;
    const unsigned short nbrTests = spec->numberOfZhengFosgerau(&nbrProba);
    // The guard keeps a negative difference from becoming a huge unsigned count: 5 tests with 2
    // probabilities give 3, 2 with 2 give 0.
    map.reset(new qelSampleEnuGetIndices(
        spec->includeUtilitiesInSimulation(), spec->getNbrAlternatives(),
        (nbrTests > nbrProba) ? nbrTests - nbrProba : 0));
  }

  // One enumeration into `file`; the error's text, or "".
  std::string enumerate(const std::string& file, unsigned long seed = 7,
                        FloatTable* table = NULL, unsigned long rows = 0,
                        unsigned long columns = 0) {
    // A new source for each call, so no call continues the draws of an earlier one.
    qelUnixUniform source(seed);
    qelSampleEnumeration enumeration(
        file, table ? table->data() : NULL, rows, columns, sample.get(),
        proba.get(), map.get(), &source);
    qelError* e = NULL;
    enumeration.enumerate(e);
    std::string text = e ? e->describe() : "";
    delete e;
    return text;
  }

  // Members are destroyed in reverse order, so proba goes before the gev and utility it was given.
  std::unique_ptr<qelUtility> utility;
  std::unique_ptr<qelGEV> gev;
  std::unique_ptr<qelProbaModel> proba;
  std::unique_ptr<qelSampleEnuGetIndices> map;
};

}  // namespace enutest

#endif
