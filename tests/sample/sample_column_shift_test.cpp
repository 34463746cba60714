// The shift of the columns far from 0 beside their range never changes
// which cells are missing (a cell whose single-precision value is the
// missing-value code). A list of columns that holds the code where a
// utility reads it (an available alternative) is left as read; one whose
// code stands only where no utility reads it (an unavailable alternative)
// is shifted, and those cells keep the code. The shift is the smallest
// value, or, where the shifted values would meet the code, the double
// below it (the code 0, which the smallest value would become) or the
// largest. In every store, for aggregate members and for a panel's
// observations alike.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qelIndividualData.h"
#include "qelProbaMnlModel.h"
#include "sample_testHelpers.h"

namespace {

using sampletest::ReadSample;

const int nRows = 12;

// T_j of row r, before any cell is replaced: offset + step * k, k from 0
// to 30, and T1 of row 0 the smallest.
double regularTime(double offset, double step, int r, int j) {
  return offset + step * static_cast<double>((r * 7 + j * 13) % 31);
}

// One cell written in place of the regular one: its row, its alternative
// (0 to 2) and its text.
struct Cell {
  int row;
  int alt;
  const char* text;
};

// A cell of T3 in each row where alternative 3 is unavailable (AV3 is 0
// in rows 0, 4 and 8).
std::vector<Cell> unavailableCells(const char* text) {
  return {{0, 2, text}, {4, 2, text}, {8, 2, text}};
}

std::string model(const std::string& sections) {
  return "[Choice]\nCHOICE\n[Beta]\nASC2 0 -10 10 0\nASC3 0 -10 10 0\n"
         "B_T 0 -10 10 0\n[Utilities]\n"
         "1 A1 one B_T * T1\n"
         "2 A2 one ASC2 * one + B_T * T2\n"
         "3 A3 AV3 ASC3 * one + B_T * T3\n"
         "[Expressions]\none = 1\n" +
         sections + "[Model]\n$MNL\n";
}

// The rows and, in `written`, each row's T1, T2 and T3 as the text gives
// them. ID gives persons of three rows, L closes an aggregate every two.
std::string data(double offset, double step, const std::vector<Cell>& cells,
                 std::vector<std::vector<double> >* written) {
  std::ostringstream out;
  out.precision(17);
  out << "ID CHOICE AV3 L T1 T2 T3\n";
  written->assign(nRows, std::vector<double>(3, 0.0));
  for (int r = 0; r < nRows; ++r) {
    out << r / 3 + 1 << " 1 " << (r % 4 == 0 ? 0 : 1) << " " << r % 2;
    for (int j = 0; j < 3; ++j) {
      std::string text;
      for (const Cell& c : cells) {
        if (c.row == r && c.alt == j) text = c.text;
      }
      if (text.empty()) {
        std::ostringstream t;
        t.precision(17);
        t << regularTime(offset, step, r, j);
        text = t.str();
      }
      (*written)[r][j] = std::strtod(text.c_str(), NULL);
      out << " " << text;
    }
    out << "\n";
  }
  return out.str();
}

// What a list is shifted by, from the smallest and largest of the values
// as written that are not the code.
enum class By { none, smallest, belowSmallest, largest };

struct ShiftCase {
  const char* name;
  float code;
  double offset;
  double step;
  std::vector<Cell> cells;
  const char* sections;
  By by;
};

}  // namespace

TEST_F(ReadSample, AShiftNeverChangesWhichCellsAreMissing) {
  const char* const agg = "[AggregateLast]\nL\n";
  const char* const panel = "[PanelData]\nID\n";
  const ShiftCase cases[] = {
      {"far, the code nowhere near", 99999.0f, 61200.0, 2.0, {}, "",
       By::smallest},
      {"far, the code -1 below the shifted values", -1.0f, 61200.0, 2.0, {},
       "", By::smallest},
      {"the code 0, which the smallest value would become", 0.0f, 61200.0,
       2.0, {}, "", By::belowSmallest},
      {"the code 99999 within a width above it", 99999.0f, 1e8, 4000.0, {},
       "", By::largest},
      {"a code within the width", 30.0f, 61200.0, 2.0, {}, "", By::largest},
      {"a code within the range, only in unavailable cells", 61231.0f,
       61200.0, 2.0, unavailableCells("61231"), "", By::smallest},
      {"the code 99999 in an available cell", 99999.0f, 99950.0, 2.0,
       {{1, 1, "99999"}}, "", By::none},
      {"the code 0 in an available cell", 0.0f, 61200.0, 2.0, {{1, 1, "0"}},
       "", By::none},
      {"the code 99999 only in unavailable cells", 99999.0f, 61200.0, 2.0,
       unavailableCells("99999"), "", By::smallest},
      {"the code 0 only in unavailable cells", 0.0f, 61200.0, 2.0,
       unavailableCells("0"), "", By::belowSmallest},
      {"the code -1 only in unavailable cells", -1.0f, 61200.0, 2.0,
       unavailableCells("-1"), "", By::smallest},
      {"a cell that single precision rounds to the code", 99999.0f, 99950.0,
       2.0, {{2, 0, "99999.003"}}, "", By::none},
      {"a shifted value that single precision rounds to the code", 99999.0f,
       1e8, 2.0, {{3, 1, "100099998.999"}}, "", By::largest},
      {"a shifted value a float away from the code", 99999.0f, 1e8, 2.0,
       {{3, 1, "100099998.99"}}, "", By::smallest},
      {"an aggregate member holding the code in an available cell", 99999.0f,
       99950.0, 2.0, {{5, 1, "99999"}}, agg, By::none},
      {"aggregate members, the code only in unavailable cells", 99999.0f,
       61200.0, 2.0, unavailableCells("99999"), agg, By::smallest},
      {"a panel's observation holding the code in an available cell",
       99999.0f, 99950.0, 2.0, {{7, 0, "99999"}}, panel, By::none},
      {"a panel, the code only in unavailable cells", 99999.0f, 61200.0, 2.0,
       unavailableCells("99999"), panel, By::smallest},
  };
  for (const ShiftCase& c : cases) {
    for (long onFile : {0L, 1L}) {
      SCOPED_TRACE(std::string(c.name) + (onFile ? ", on file" : ""));
      SetUp();
      sample.reset();
      qelParameters::the()->setgevStoreDataOnFile(onFile);
      qelParameters::the()->setgevMissingValue(c.code);
      std::vector<std::vector<double> > written;
      ASSERT_EQ(NULL, read(model(c.sections),
                           data(c.offset, c.step, c.cells, &written)))
          << err->describe();
      const auto isCode = [&c](double v) {
        return static_cast<float>(v) == c.code;
      };
      double low = std::numeric_limits<double>::infinity();
      double high = -low;
      for (const std::vector<double>& row : written) {
        for (double v : row) {
          if (isCode(v)) continue;
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
      double expected = 0.0;
      if (c.by == By::smallest) expected = low;
      if (c.by == By::belowSmallest) expected = std::nextafter(low, 0.0);
      if (c.by == By::largest) expected = high;
      qelModelSpec* spec = qelModelSpec::the();
      std::vector<unsigned long> list;
      for (const char* name : {"T1", "T2", "T3"}) {
        qelBoolean found = qelFALSE;
        list.push_back(spec->getUsedAttributeId(name, &found));
        ASSERT_TRUE(found) << name;
      }
      EXPECT_EQ(c.by == By::none ? 0u : 1u,
                sample->centreColumns({list}, qelProbaMnlModel::farFromZero,
                                      true, err));
      ASSERT_EQ(NULL, err) << err->describe();
      const std::vector<qelReal>& shifts = sample->getAttributeShifts();
      for (unsigned long a : list) {
        EXPECT_EQ(expected, a < shifts.size() ? shifts[a] : 0.0);
      }
      // Each stored cell: the value as written less the shift, or as
      // written where it is a cell of the code; a cell is the code
      // exactly where it was.
      std::vector<std::vector<double> > stored;
      std::unique_ptr<qelIterator<qelIndividualData*> > it =
          sample->createIndIterator();
      for (it->first(); !it->isDone(); it->next()) {
        const qelIndividualData& ind = *it->currentItem();
        std::vector<const qelObservationData*> all;
        for (const qelObservationData& o : ind.theObservations) {
          all.push_back(&o);
        }
        for (const qelAggregateObservationData& a :
             ind.theAggregateObservations) {
          for (const qelObservationData& o : a.theMembers) all.push_back(&o);
        }
        for (const qelObservationData* o : all) {
          stored.push_back({});
          for (unsigned long a : list) {
            stored.back().push_back(o->attributes[a].value);
          }
        }
      }
      ASSERT_EQ(written.size(), stored.size());
      for (std::size_t r = 0; r < written.size(); ++r) {
        for (int j = 0; j < 3; ++j) {
          const double as = written[r][j];
          EXPECT_EQ(isCode(as) ? as : as - expected, stored[r][j])
              << "row " << r << ", T" << j + 1;
          EXPECT_EQ(isCode(as), isCode(stored[r][j]))
              << "row " << r << ", T" << j + 1;
        }
      }
    }
  }
}
