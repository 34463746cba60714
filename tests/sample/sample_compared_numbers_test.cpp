// [Exclude] compares a number of the model file with a value of the rows
// as a cell is compared, both rounded to single precision, whether the
// value is a column or an expression of columns: X * 1 == 0.1 leaves out
// the rows that X == 0.1 leaves out. And the rewriting that the load's
// warning offers for a number that single precision changes or merges
// with a shorter one leaves out exactly the rows written as that number.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "sample_testHelpers.h"

using sampletest::ReadSample;
using sampletest::mnlModel;

namespace {

// Rows 1 to 3 (ids 1 to 3) hold the numbers as written.
const std::string data =
    "CHOICE AV1 AV2 AV3 X Y DEP ID\n"
    "1 1 1 1 0.1 1 61200.008 20000000\n"
    "1 1 1 1 0.3 1 61200.009 20000001\n"
    "1 1 1 1 0.30000001 1 61200.011 2\n";

class ComparedNumbers : public ReadSample {
 protected:
  // The rows (from 1) that `exclude` leaves out, and the screen in
  // *screen.
  std::set<int> excluded(const std::string& exclude, std::string* screen) {
    SetUp();
    testing::internal::CaptureStdout();
    qelError* e = read(mnlModel("[Expressions]\nDEP_REL = DEP - 61200\n\n"
                                "[Exclude]\n" + exclude + "\n"),
                       data);
    *screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, e) << e->describe();
    std::set<int> out = {1, 2, 3};
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      out.erase(static_cast<int>(it->currentItem()->id));
    }
    return out;
  }
};

}  // namespace

TEST_F(ComparedNumbers, AnExpressionOfColumnsIsComparedAsItsColumn) {
  const struct {
    const char* exclude;
    std::set<int> rows;
  } cases[] = {
      {"X == 0.1", {1}},
      {"X * 1 == 0.1", {1}},
      // 0.3 and 0.30000001 are one float.
      {"X == 0.3", {2, 3}},
      {"X + 0 == 0.3", {2, 3}},
      {"X * 1 == 0.30000001", {2, 3}},
      {"X / 1 != 0.1", {2, 3}},
      // 61200.008 and 61200.009 are both 61200.0078; their differences
      // with 61200, 0.008 and 0.009, are two floats.
      {"DEP == 61200.009", {1, 2}},
      {"DEP - 61200 == 0.009", {2}},
      {"DEP_REL == 0.009", {2}},
      {"DEP_REL < 0.009", {1}},
      {"DEP_REL <= 0.009", {1, 2}},
      {"DEP_REL > 0.009", {3}},
      {"DEP_REL >= 0.009", {2, 3}},
      {"DEP_REL != 0.009", {1, 3}},
      {"0.009 < DEP_REL", {3}},
      // 20000000 and 20000001 are one float; ID - 20000000 is 0 or 1.
      {"ID == 20000001", {1, 2}},
      {"ID - 20000000 == 1", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclude);
    std::string screen;
    EXPECT_EQ(c.rows, excluded(c.exclude, &screen));
  }
}

// The warning's rewriting, read from the screen, as the user would copy
// it into [Exclude].
TEST_F(ComparedNumbers, TheWarningsRewritingExcludesTheRowsWrittenSo) {
  const struct {
    const char* exclude;
    std::set<int> rows;  // of the rewriting
  } cases[] = {
      {"DEP == 61200.009", {2}},
      {"X == 0.30000001", {3}},
      {"ID == 20000001", {2}},
      {"0.30000001 <= X", {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclude);
    std::string screen;
    excluded(c.exclude, &screen);
    const std::size_t from = screen.find("(here ");
    ASSERT_NE(std::string::npos, from) << screen;
    const std::size_t to = screen.find(")\n", from);
    ASSERT_NE(std::string::npos, to) << screen;
    const std::string rewritten = screen.substr(from + 6, to - from - 6);
    SCOPED_TRACE(rewritten);
    EXPECT_EQ(c.rows, excluded(rewritten, &screen));
    EXPECT_EQ(std::string::npos, screen.find("single precision")) << screen;
  }
}
