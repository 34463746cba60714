// A number that a comparison reads is the number as written, the double
// nearest its text, and the comparison is a plain comparison of two
// doubles, whatever single precision would make of the number: in
// [Exclude], in a named expression, an availability, a weight and a panel
// id, at the number, just above and just below it, for numbers of 7 to 17
// digits and ids beyond 2^24, 2^31 and 2^32, a number computed from
// numbers alone included, and a name of [Expressions] that is such a
// number, defined before or after the comparison that reads it.
// Nothing is said of single precision. Numbers that arithmetic reads stay
// single precision. Where the cells are held in single precision (a
// caller's table), the number is rounded as they are.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sample_testHelpers.h"

using sampletest::ReadSample;
using sampletest::mnlModel;

namespace {

const char* const header = "CHOICE AV1 AV2 AV3 X Y DEP ID W BIG\n";
// Rows 1 to 5 (ids 1 to 5). X: 0.1, 0.3, then 0.30000001 (one float with
// 0.3) and 0.29999999 just below it. DEP: 61200.009 between 61200.008 (one
// float with it) and 61200.011, with 61200.0090001 just above it. ID:
// 20000000 and 20000001 (one float), 16777216 and 16777217 (one float),
// -16777217. W: 0.3 and 0.30000000001 (one float). BIG: 2^31 and 2^31 +
// 1, 2^32 + 1, 2^53 + 1 (which reads as the double 2^53) and a number of
// 17 digits.
const char* const rows[] = {
    "1 1 1 1 0.1 1 61200.008 20000000 0.3 2147483648\n",
    "1 1 1 1 0.3 1 61200.009 20000001 0.30000000001 2147483649\n",
    "1 1 1 1 0.30000001 1 61200.011 16777216 1.2345678 4294967297\n",
    "1 1 1 1 0.29999999 1 61200.0090001 16777217 1.23456789 "
    "9007199254740993\n",
    "1 1 1 1 -0.30000001 1 61200 -16777217 1 12345678901234567\n",
};

class ComparedNumbers : public ReadSample {
 protected:
  // Reads `model` with the five rows, from the data file or, with
  // `table`, from a caller's table of floats; the screen in *screen.
  void readRows(const std::string& model, bool table, std::string* screen) {
    SetUp();
    delete err;
    err = NULL;
    std::string data = header;
    for (const char* r : rows) data += r;
    testing::internal::CaptureStdout();
    qelError* e = NULL;
    if (!table) {
      e = read(model, data);
    } else {
      kestrumtest::writeFile("sample.dat", header);
      kestrumtest::writeFile("model.mod", model);
      qelModelSpec::the()->readDataHeader(err);
      if (err == NULL) qelModelSpec::the()->readFile("model.mod", err);
      if (err == NULL) {
        std::vector<std::vector<float> > cells;
        for (const char* r : rows) {
          std::istringstream in(r);
          cells.emplace_back();
          for (float v; in >> v;) cells.back().push_back(v);
        }
        std::vector<float*> pointers;
        for (std::vector<float>& row : cells) pointers.push_back(row.data());
        sample.reset(new qelSample());
        sample->externalDataStructure(pointers.data(), cells.size(), 10);
        sample->readDataFile(NULL, NULL, err);
      }
      e = err;
    }
    *screen = testing::internal::GetCapturedStdout();
    ASSERT_EQ(nullptr, e) << e->describe() << "\n" << *screen;
  }

  // The rows (from 1) that `exclude` leaves out, with the named
  // expressions `named` (lines) defined before [Exclude] or, `after`, after
  // it; nothing is said of single precision.
  std::set<int> excluded(const std::string& exclude, bool table = false,
                         const std::string& named = "", bool after = false) {
    const std::string expressions =
        "[Expressions]\nDEP_REL = DEP - 61200\n" + named + "\n\n";
    const std::string exclusion = "[Exclude]\n" + exclude + "\n\n";
    std::string screen;
    readRows(
        mnlModel(after ? exclusion + expressions : expressions + exclusion),
        table, &screen);
    EXPECT_EQ(std::string::npos, screen.find("single precision")) << screen;
    std::set<int> out = {1, 2, 3, 4, 5};
    if (sample == nullptr) return out;
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      out.erase(static_cast<int>(it->currentItem()->id));
    }
    return out;
  }

  // Per kept row, the value of `attribute` (a weight when empty).
  std::vector<double> values(const std::string& attribute) {
    std::vector<double> out;
    qelBoolean found = qelFALSE;
    const unsigned long id =
        attribute.empty()
            ? 0
            : qelModelSpec::the()->getUsedAttributeId(attribute, &found);
    EXPECT_TRUE(attribute.empty() || found) << attribute;
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelObservationData* o = it->currentItem();
      out.push_back(attribute.empty() ? o->weight : o->attributes[id].value);
    }
    return out;
  }
};

}  // namespace

// The rows that [Exclude] leaves out are those that the comparison of the
// doubles as written selects (worked in double precision: 61200.009 -
// 61200 is 0.008999999998, below 0.009; 0.1 + 0.2 is 0.30000000000000004,
// no cell).
TEST_F(ComparedNumbers, ExcludeLeavesOutTheRowsWrittenSo) {
  const struct {
    const char* exclude;
    std::set<int> rows;
  } cases[] = {
      {"X == 0.1", {1}},
      {"X == 0.10", {1}},
      {"X * 1 == 0.1", {1}},
      {"X / 1 != 0.1", {2, 3, 4, 5}},
      {"X == 0.3", {2}},
      {"X + 0 == 0.3", {2}},
      {"X == 0.30000001", {3}},
      {"X * 1 == 0.30000001", {3}},
      {"0.30000001 <= X", {3}},
      {"0.30000001 < X", {}},
      {"X == -0.30000001", {5}},
      {"X != -0.30000001", {1, 2, 3, 4}},
      {"X == 0.6 / 2", {2}},
      {"X == 0.1 + 0.2", {}},
      {"DEP < 61200.009", {1, 5}},
      {"DEP <= 61200.009", {1, 2, 5}},
      {"DEP == 61200.009", {2}},
      {"DEP != 61200.009", {1, 3, 4, 5}},
      {"DEP >= 61200.009", {2, 3, 4}},
      {"DEP > 61200.009", {3, 4}},
      {"DEP > 61200.008", {2, 3, 4}},
      {"DEP - 1 > 61200.009", {}},
      {"DEP - 61200 == 0.009", {}},
      {"DEP_REL < 0.009", {1, 2, 5}},
      {"DEP_REL <= 0.009", {1, 2, 5}},
      {"DEP_REL > 0.009", {3, 4}},
      {"DEP_REL >= 0.009", {3, 4}},
      {"0.009 < DEP_REL", {3, 4}},
      {"ID == 20000001", {2}},
      {"20000001 <= ID", {2}},
      {"ID - 20000000 == 1", {2}},
      {"ID == 20000000", {1}},
      {"ID == 16777217", {4}},
      {"ID >= 16777217", {1, 2, 4}},
      {"ID == -16777217", {5}},
      {"ID == 12345678 || ID == 0.1", {}},
      {"1 == 20000001", {}},
      {"W == 0.30000000001", {2}},
      {"W == 1.2345678", {3}},
      {"BIG == 2147483649", {2}},
      {"BIG > 2147483648", {2, 3, 4, 5}},
      {"BIG <= 4294967297", {1, 2, 3}},
      {"BIG == 9007199254740992", {4}},
      {"BIG == 12345678901234567", {5}},
      {"BIG / 2 == 1073741824.5", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclude);
    EXPECT_EQ(c.rows, excluded(c.exclude));
  }
}

// A name of [Expressions] whose expression is made of numbers alone, read
// by a comparison, is the number as written, whether it is defined before
// the comparison or after it (each case is read both ways), through
// another name, or within a named expression that the exclusion names;
// a name that only arithmetic reads stays single precision (CP below is
// 20000000 there, one float with 20000001).
TEST_F(ComparedNumbers, NamesOfNumbersAreComparedAsWritten) {
  const struct {
    const char* expressions;
    const char* exclude;
    std::set<int> rows;
  } cases[] = {
      {"CP = 20000001", "ID == CP", {2}},
      {"CP = 20000001", "CP <= ID", {2}},
      {"C3 = 0.3", "X == C3", {2}},
      {"C3 = 0.30000001", "X == C3", {3}},
      {"D9 = 61200.009", "DEP == D9", {2}},
      {"D9 = 61200.009", "DEP > D9", {3, 4}},
      {"H = 0.6 / 2", "X == H", {2}},
      {"H = 0.15", "X == H * 2", {2}},
      {"A = 0.3\nB = A", "X == B", {2}},
      {"A = 20000001\nB = A - 1", "ID == B", {1}},
      {"D = ( X == C3 )\nC3 = 0.3", "D", {2}},
      {"XC = X\nC3 = 0.3", "XC == C3", {2}},
      {"WN = 0.30000000001", "W == WN", {2}},
      {"BN = 2147483649", "BIG == BN", {2}},
      // Read by arithmetic alone: 20000000, and ID - CP is 0 on row 1.
      {"CP = 20000001\nIDC = ID - CP", "IDC == 0", {1}},
      // X - C3 reads a cell: C3 is 0.300000012 there, which no cell is.
      {"C3 = 0.3", "X - C3 == 0", {}},
  };
  for (const auto& c : cases) {
    for (bool after : {false, true}) {
      SCOPED_TRACE(std::string(c.exclude) + (after ? ", defined after" : ""));
      EXPECT_EQ(c.rows, excluded(c.exclude, false, c.expressions, after));
    }
  }
}

// A named expression, an availability and a weight compare alike; a
// number that arithmetic reads stays single precision (20000001 is
// 20000000 there).
TEST_F(ComparedNumbers, ExpressionsAndWeightsCompareAsWritten) {
  std::string screen;
  readRows("[Choice]\nCHOICE\n\n[Beta]\nB_X 0 -10 10 0\n\n[Utilities]\n"
           "1 A1 AV1 B_X * XS\n2 A2 AV2 B_X * XP\n3 A3 AVL B_X * Y\n\n"
           "[Expressions]\nXS = ( ID != -16777217 ) * ID\n"
           "AVL = ( ID >= 20000001 )\n"
           "XP = 20000001 * ID\n\n[Weight]\n1 + ( W == 0.30000000001 )\n\n"
           "[Model]\n$MNL\n",
           false, &screen);
  EXPECT_EQ(std::string::npos, screen.find("single precision")) << screen;
  EXPECT_EQ((std::vector<double>{20000000, 20000001, 16777216, 16777217, 0}),
            values("XS"));
  EXPECT_EQ((std::vector<double>{20000000.0 * 20000000, 20000000.0 * 20000001,
                                 20000000.0 * 16777216, 20000000.0 * 16777217,
                                 20000000.0 * -16777217}),
            values("XP"));
  EXPECT_EQ((std::vector<double>{1, 2, 1, 1, 1}), values(""));
  // Alternative 3 is available where ID is written 20000001 alone.
  std::vector<bool> available;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next()) {
    available.push_back(it->currentItem()->availability[2] != 0);
  }
  EXPECT_EQ((std::vector<bool>{false, true, false, false, false}), available);
}

// A weight, an availability and a panel id read names of numbers as
// written too, the names defined after them: W < WN holds on row 1 alone
// (0.3 below 0.30000000001, one float with it), ID >= CP on row 2 alone
// (20000001), and BIG >= CB (2147483649) from row 2 on, so that row 1 is a
// person of its own.
TEST_F(ComparedNumbers, WeightsAvailabilitiesAndPanelIdsReadNamesAsWritten) {
  std::string screen;
  readRows("[Choice]\nCHOICE\n\n[Beta]\nB_X 0 -10 10 0\n\n[Utilities]\n"
           "1 A1 AV1 B_X * X\n2 A2 AV2 B_X * X\n3 A3 AVL B_X * Y\n\n"
           "[Weight]\n1 + ( W < WN )\n\n[PanelData]\n1 + ( BIG >= CB )\n\n"
           "[Expressions]\nAVL = ( ID >= CP )\nCP = 20000001\n"
           "WN = 0.30000000001\nCB = 2147483649\n\n[Model]\n$MNL\n",
           false, &screen);
  ASSERT_NE(nullptr, sample);
  EXPECT_EQ(std::string::npos, screen.find("single precision")) << screen;
  EXPECT_EQ((std::vector<double>{2, 1, 1, 1, 1}), values(""));
  std::vector<bool> available;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next()) {
    available.push_back(it->currentItem()->availability[2] != 0);
  }
  EXPECT_EQ((std::vector<bool>{false, true, false, false, false}), available);
  std::vector<std::size_t> persons;
  std::unique_ptr<qelIterator<qelIndividualData*> > people =
      sample->createIndIterator();
  for (people->first(); !people->isDone(); people->next()) {
    persons.push_back(people->currentItem()->theObservations.size());
  }
  EXPECT_EQ((std::vector<std::size_t>{1, 4}), persons);
}

// A caller's table holds its cells in single precision: the number is
// rounded as they are, so that the cells of 0.3 (0.300000012) are those of
// X == 0.3 and of X == 0.30000001 alike, and the ids 20000000 and
// 20000001, one float, are both 20000001; a name of a number alike.
TEST_F(ComparedNumbers, ATableOfSinglePrecisionComparesTheNumberRounded) {
  const struct {
    const char* exclude;
    std::set<int> rows;
  } cases[] = {
      {"X == 0.3", {2, 3}},
      {"X == 0.30000001", {2, 3}},
      {"X * 1 == 0.1", {1}},
      {"X == 0.6 / 2", {2, 3}},
      {"0.3 > X", {1, 4, 5}},
      {"DEP == 61200.009", {1, 2, 4}},
      {"ID == 20000001", {1, 2}},
      {"X == C3", {2, 3}},
      {"ID == CP", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclude);
    EXPECT_EQ(c.rows, excluded(c.exclude, true, "C3 = 0.3\nCP = 20000001"));
  }
}
