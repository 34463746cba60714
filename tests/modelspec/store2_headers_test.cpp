// Column names per data file and over all files, their queries and the
// reset of their values before a row is published.

#include <gtest/gtest.h>

#include <vector>

#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelValueVariables.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

class Headers : public FreshSpec {
 protected:
  void readTwoFiles() {
    kestrumtest::writeFile("first.dat", "a b c e\n1 2 3 4\n");
    // Tabs and a CRLF line end: looking up "d" later shows that no carriage return sticks to the
    // last name.
    kestrumtest::writeFile("second.dat", "a\tc d\r\n1 2 3\r\n");
    qelFileNames::the()->addSamFile("first.dat");
    qelFileNames::the()->addSamFile("second.dat");
    spec->readDataHeader(err);
    ASSERT_EQ(NULL, err);
  }
};

TEST_F(Headers, PerFileListsAndTheDistinctNames) {
  readTwoFiles();
  EXPECT_EQ(4ul, spec->getNbrDataPerRow(0));
  EXPECT_EQ(3ul, spec->getNbrDataPerRow(1));
  // a, b, c, e and d make five distinct names, and the answer is the same for both file numbers.
  EXPECT_EQ(5ul, spec->getNbrHeaders(0));
  EXPECT_EQ(5ul, spec->getNbrHeaders(1));
  ASSERT_NE(static_cast<std::vector<qelString>*>(NULL), spec->getHeaders(1));
  EXPECT_EQ((std::vector<qelString>{"a", "c", "d"}), *spec->getHeaders(1));
  EXPECT_TRUE(spec->isHeader("d"));
  EXPECT_FALSE(spec->isHeader("A"));
  EXPECT_EQ("c", spec->getHeaderName(0, 2, err));
  EXPECT_EQ(3ul, spec->getHeaderRank(0, "e", err));
  EXPECT_EQ(2ul, spec->getHeaderRank(1, "d", err));
  EXPECT_EQ(NULL, err);
  // d first appears in the second file, after a, b, c and e took ids 0 to 3.
  EXPECT_EQ(4ul, spec->getAttributeId("d"));
}

TEST_F(Headers, QueryErrors) {
  readTwoFiles();
  struct Case {
    int kind;  // 0 name, 1 rank
    unsigned short file;
    unsigned long rank;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {0, 2, 0, "", "Value 2 out of range [0,2]"},
      {0, 1, 3, "", "Value 3 out of range [0,3]"},
      {1, 5, 0, "a", "Value 5 out of range [0,2]"},
      {1, 1, 0, "b", "Error: Header b not defined in this file"},
  };
  for (const Case& c : cases) {
    LogWatch log;
    if (c.kind == 0) {
      EXPECT_EQ("", spec->getHeaderName(c.file, c.rank, err));
    } else {
      // Rank 0 is also a valid answer, so only err tells a refusal apart.
      EXPECT_EQ(0ul, spec->getHeaderRank(c.file, c.name, err));
    }
    EXPECT_EQ(0u, errorText().find(c.text)) << errorText();
    EXPECT_TRUE(log.has(c.text));
    clearError();
  }
  LogWatch log;
  EXPECT_EQ(NULL, spec->getHeaders(2));
  EXPECT_TRUE(log.has("No data file with ID 2"));
}

TEST_F(Headers, DataTableHeadersReplaceTheDistinctNamesOnly) {
  std::vector<qelString> names = {"x", "y", "x"};
  spec->setDataHeader(names);
  // The repeated x is counted, so the vector's three entries are not merged.
  EXPECT_EQ(3ul, spec->getNbrHeaders(0));
  EXPECT_TRUE(spec->isHeader("y"));
  EXPECT_EQ(0ul, spec->getNbrAttributes());
  EXPECT_EQ(0ul, spec->getNbrDataPerRow(0));
  spec->getHeaderName(0, 0, err);
  EXPECT_EQ(0u, errorText().find("Value 0 out of range [0,0]"));
}

TEST_F(Headers, ResetPublishesTheMissingValueUnderEveryName) {
  std::vector<qelString> names = {"p", "q"};
  spec->setDataHeader(names);
  qelParameters::the()->setgevMissingValue(-1.0f);
  // p starts with another value, to show that the reset overwrites it, while q gets its first
  // value from the reset.
  qelValueVariables::the()->setValue("p", 5.0);
  spec->resetHeadersValues();
  EXPECT_EQ(-1.0, qelValueVariables::the()->getValue("p", err));
  EXPECT_EQ(-1.0, qelValueVariables::the()->getValue("q", err));
  EXPECT_EQ(NULL, err);
}

}  // namespace
