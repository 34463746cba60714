// Data-file headers: the names of the first line of every data file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "testSupport.h"

namespace {

// Writes small data files, registers them with qelFileNames, lets readDataHeader read their first
// lines and checks both results: the list of names for each file and the merged list for all
// files. A file must be written and registered before the read, and its place in the registration
// order is the index used to ask for its own names. Failures come back through the error argument,
// which the test then deletes.
std::vector<qelString> fileHeaders(qelModelSpec* spec, unsigned short k) {
  std::vector<qelString>* h = spec->getHeaders(k);
  // A file without stored names gives NULL; turning it into an empty vector lets the tests compare
  // without a null check.
  return (h == NULL) ? std::vector<qelString>() : *h;
}

}  // namespace

TEST(StoreHeaders, TwoFilesWithOverlappingColumns) {
  kestrumtest::writeFile("a.dat", "id x y\n1 2 3\n");
  // Mixes a tab, a double blank and CR LF line ends; a run of separators must not yield an empty
  // name.
  kestrumtest::writeFile("b.dat", "id\tz  x\r\n1 2 3\r\n");
  qelFileNames::the()->addSamFile("a.dat");
  qelFileNames::the()->addSamFile("b.dat");
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  spec->readDataHeader(err);
  ASSERT_EQ(err, nullptr);

  EXPECT_EQ(spec->getHeaders(),
            std::vector<qelString>({"id", "x", "y", "z"}));
  EXPECT_EQ(fileHeaders(spec, 0), std::vector<qelString>({"id", "x", "y"}));
  // The CR of a CR LF line end is no part of the last name.
  EXPECT_EQ(fileHeaders(spec, 1), std::vector<qelString>({"id", "z", "x"}));
  // Counts the columns of the second file alone, shared ones included, while the merged list has
  // 4: id, x and y from the first file plus z.
  EXPECT_EQ(spec->getNbrDataPerRow(1), 3u);
  EXPECT_EQ(spec->getNbrAttributes(), 4u);
  EXPECT_EQ(spec->getAttributeId("id"), 0u);
  EXPECT_EQ(spec->getAttributeId("x"), 1u);
  EXPECT_EQ(spec->getAttributeId("y"), 2u);
  EXPECT_EQ(spec->getAttributeId("z"), 3u);
  EXPECT_TRUE(spec->isHeader("z"));
  EXPECT_FALSE(spec->isHeader("Z"));
}

TEST(StoreHeaders, VeryWideHeadersAreMergedNameByName) {
  // Hundreds of thousands of columns: each name is kept once, in the order
  // of its first appearance, the second file adding only its new names.
  const int width = 300000;
  // Each name is followed by a separator, the last one too, which must not add a name. The second
  // file starts at c150000, so half of its 300000 names repeat and the merged list has 450000.
  std::string first, second;
  for (int k = 0; k < width; ++k) {
    first += "c" + std::to_string(k) + " ";
    second += "c" + std::to_string(width / 2 + k) + "\t";
  }
  kestrumtest::writeFile("wide1.dat", first + "\n1\n");
  kestrumtest::writeFile("wide2.dat", second + "\n1\n");
  qelFileNames::the()->addSamFile("wide1.dat");
  qelFileNames::the()->addSamFile("wide2.dat");
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;
  spec->readDataHeader(err);
  ASSERT_EQ(err, nullptr);
  const std::vector<qelString> all = spec->getHeaders();
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(all.size(), static_cast<size_t>(width + width / 2));
  EXPECT_EQ(all[0], "c0");
  EXPECT_EQ(all[width - 1], "c" + std::to_string(width - 1));
  EXPECT_EQ(all[width], "c" + std::to_string(width));
  EXPECT_EQ(all.back(), "c" + std::to_string(width / 2 + width - 1));
  EXPECT_EQ(fileHeaders(spec, 1).size(), static_cast<size_t>(width));
  // c300000 is the first name found only in the second file, so its id follows directly on the
  // last one of the first file, 299999.
  EXPECT_EQ(spec->getAttributeId("c" + std::to_string(width)),
            static_cast<unsigned long>(width));
}

TEST(StoreHeaders, SeparatorsAndLineEnds) {
  struct Case {
    const char* content;
    std::vector<qelString> names;
  };
  // Vertical tab and form feed separate names as blanks do, quotes stay part of a name, and a
  // first line without a line end still counts. A CR inside the line ends the names: x is kept and
  // y is dropped.
  const Case cases[] = {
      {"a b  c\td\n", {"a", "b", "c", "d"}},
      {"  \t a b \t\n c d\n", {"a", "b"}},
      {"a.b \"q\"\r\n", {"a.b", "\"q\""}},
      {"A a\vB\fb\n", {"A", "a", "B", "b"}},
      {"last line without end", {"last", "line", "without", "end"}},
      {"x\ry\n", {"x"}},
  };
  int k = 0;
  for (const Case& c : cases) {
    qelModelSpec* spec = qelModelSpec::the(qelTRUE);
    // Drops the file registered by the previous case, so that index 0 is the file of this one.
    qelFileNames::the()->resetProcessState();
    std::string name = "case" + std::to_string(k++) + ".dat";
    kestrumtest::writeFile(name, c.content);
    qelFileNames::the()->addSamFile(name);
    qelError* err = NULL;
    spec->readDataHeader(err);
    ASSERT_EQ(err, nullptr) << c.content;
    EXPECT_EQ(fileHeaders(spec, 0), c.names) << c.content;
  }
}

TEST(StoreHeaders, UnreadableOrEmptyHeaderIsAnError) {
  // On some systems a directory can be opened for reading and fails only at the first read, so it
  // needs its own case beside the missing file.
  mkdir("adir.dat", 0755);
  kestrumtest::writeFile("empty.dat", "");
  // The second line has content: it must not be taken as the header when the first is blank.
  kestrumtest::writeFile("blank.dat", "  \t \n1 2\n");
  kestrumtest::writeFile("good.dat", "a b\n");
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"missing.dat", "Error: Cannot open data file missing.dat"},
      {"adir.dat", "Error: Cannot open data file adir.dat"},
      {"empty.dat",
       "Error: No column name in the first line of data file empty.dat"},
      {"blank.dat",
       "Error: No column name in the first line of data file blank.dat"},
  };
  for (const Case& c : cases) {
    qelModelSpec* spec = qelModelSpec::the(qelTRUE);
    qelFileNames::the()->resetProcessState();
    qelFileNames::the()->addSamFile("good.dat");
    qelFileNames::the()->addSamFile(c.file);
    qelError* err = NULL;
    spec->readDataHeader(err);
    ASSERT_NE(err, nullptr) << c.file;
    EXPECT_EQ(err->describe(), c.error);
    delete err;
    // The files before the failing one stay read.
    EXPECT_EQ(spec->getHeaders(), std::vector<qelString>({"a", "b"}));
    EXPECT_TRUE(fileHeaders(spec, 1).empty());
  }
}

TEST(StoreHeaders, PendingErrorStopsReading) {
  kestrumtest::writeFile("a.dat", "a b\n");
  qelFileNames::the()->addSamFile("a.dat");
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> previous = {"p"};
  // A known header makes a read visible: a.dat is readable and would bring in the names a and b.
  spec->setDataHeader(previous);
  qelError* pending = NULL;
  spec->getBetaId("unknown", pending);
  ASSERT_NE(pending, nullptr);
  qelError* err = pending;
  spec->readDataHeader(err);
  // The same pointer must come back, neither replaced nor released; err and pending are one
  // object, deleted once below.
  EXPECT_EQ(err, pending);
  EXPECT_EQ(spec->getHeaders(), previous);
  delete pending;
}
