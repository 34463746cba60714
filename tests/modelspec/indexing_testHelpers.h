#ifndef KESTRUM_INDEXING_TEST_HELPERS_H
#define KESTRUM_INDEXING_TEST_HELPERS_H

// A specification read from a model file over given data columns and
// indexed, as reading does it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelModelSpec.h"
#include "qelSpecParser.h"
#include "store2_testHelpers.h"
#include "testSupport.h"

namespace indexingtest {

class IndexedSpec : public store2test::FreshSpec {
 protected:
  // The data columns come first, as the run driver reads the headers
  // before the model file.
  void setColumns(const std::vector<std::string>& columns) {
    std::vector<qelString> headers(columns.begin(), columns.end());
    spec->setDataHeader(headers);
    for (const qelString& h : headers) spec->addAttribute(h);
  }

  // Parses the fixture `rel` of tests/data (with `extra` appended),
  // completes it as readFile does and runs the index pass alone, whatever
  // later completion steps would say.
  void indexDataFile(const std::string& rel,
                     const std::vector<std::string>& columns,
                     const std::string& extra = "") {
    setColumns(columns);
    kestrumtest::writeFile(
        "model.mod",
        kestrumtest::readFile(kestrumtest::dataFile(rel)) + "\n" + extra);
    {
      qelSpecParser parser("model.mod");
      parser.parse(spec);
    }
    ASSERT_EQ(NULL, spec->syntaxError) << spec->syntaxError->describe();
    ASSERT_EQ("", spec->getRefusedEntry());
    spec->createExpressionForOne();
    if (spec->getGroupExpr(err) == NULL) spec->setDefaultGroup();
    spec->compute_altIdToInternalId();
    spec->computeIndex(err);
  }

  // A fixture of tests/data/indexing.
  void indexFile(const std::string& file,
                 const std::vector<std::string>& columns,
                 const std::string& extra = "") {
    indexDataFile("indexing/" + file, columns, extra);
  }

  // Reads `text` through readFile.
  void readModel(const std::string& text,
                 const std::vector<std::string>& columns) {
    setColumns(columns);
    kestrumtest::writeFile("model.mod", text);
    spec->readFile("model.mod", err);
  }

  void expectIds(const std::string& beta, unsigned long id,
                 unsigned long index) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getBeta(beta, &found);
    ASSERT_TRUE(found) << beta;
    EXPECT_EQ(id, p.id) << beta;
    EXPECT_EQ(index, p.index) << beta;
  }
};

}  // namespace indexingtest

#endif
