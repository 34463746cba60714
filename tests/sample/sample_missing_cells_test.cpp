// The missing-value code is a property of the data's cells: a value of the
// code that an expression of the rows computes from numbers is a number
// (a dummy under the code 0, a product that gives 99999), and a value is
// missing only where a cell it reads holds the code. The refusals of the
// rows whose choice, group, panel id or weight is missing name the code as
// the parameters give it and the column that holds it, also where the code
// is no whole number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_testHelpers.h"

using sampletest::ReadSample;

namespace {

// Alternative 2 reads NUM, the code's value times a dummy of Y, and
// alternative 3 reads XA, a copy of X, and is available where AVE, the
// same product as NUM, is not 0.
std::string cellsModel(const std::string& code, const std::string& sections) {
  return "[Choice]\nCHOICE\n\n"
         "[Beta]\nASC1 0 -10 10 0\nB_X 0 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A1 AV1 ASC1 * one + B_X * X\n"
         "2 A2 one B_X * NUM\n"
         "3 A3 AVE B_X * XA\n\n"
         "[Expressions]\none = 1\n"
         "NUM = ( Y > 0 ) * " + code + "\n"
         "AVE = ( Y > 0 ) * " + code + "\n"
         "XA = X * 1\n\n" +
         sections + "\n[Model]\n$MNL\n";
}

struct Code {
  const char* written;
  float value;
};
const Code codes[] = {{"0", 0.0f}, {"-1", -1.0f}, {"99999", 99999.0f},
                      {"-999.9", -999.9f}};

}  // namespace

// Row 1 holds no cell of the code: its observation holds no missing
// attribute, NUM is a number and AVE makes alternative 3 available unless
// the code is 0. Row 2 holds the code in X: XA is missing there and NUM,
// of the code's value, is still a number, which the observation tells
// apart. The statistics count NUM in both rows and XA in the first only.
TEST_F(ReadSample, AValueOfTheCodeIsMissingOnlyWhereACellHoldsIt) {
  for (const Code& c : codes) {
    SCOPED_TRACE(c.written);
    SetUp();
    sample.reset();
    qelParameters::the()->setgevMissingValue(c.value);
    const std::string data = std::string("CHOICE AV1 X Y\n") + "1 1 2 5\n" +
                             "1 1 " + c.written + " 5\n";
    ASSERT_EQ(NULL, read(cellsModel(c.written, ""), data)) << err->describe();
    qelModelSpec* spec = qelModelSpec::the();
    qelBoolean found = qelFALSE;
    const unsigned long num = spec->getUsedAttributeId("NUM", &found);
    const unsigned long xa = spec->getUsedAttributeId("XA", &found);
    ASSERT_TRUE(found);
    std::vector<qelObservationData> rows;
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      rows.push_back(*it->currentItem());
    }
    ASSERT_EQ(2u, rows.size());
    const bool available = c.value != 0.0f;
    for (const qelObservationData& o : rows) {
      EXPECT_TRUE(qelMissingCode::holds(o.attributes[num].value, c.value));
      EXPECT_FALSE(o.attributeIsMissing(num, c.value));
      EXPECT_EQ(available, o.availability[2] != 0);
    }
    EXPECT_FALSE(rows[0].holdsMissingCode);
    EXPECT_FALSE(rows[0].attributeIsMissing(xa, c.value));
    EXPECT_TRUE(rows[1].holdsMissingCode);
    EXPECT_TRUE(rows[1].attributeIsMissing(xa, c.value));
    const std::string sta = statistics();
    EXPECT_NE(std::string::npos, sta.find("\nNUM\t2\t")) << sta;
    EXPECT_NE(std::string::npos, sta.find("\nXA\t1\t2\t2\t2\t")) << sta;
    qelParameters::the()->setgevMissingValue(99999.0f);
  }
}

// A weight that the numbers of a row make 0 under the code 0 is the
// weight 0: the row is kept and adds nothing.
TEST_F(ReadSample, AWeightOfTheCodesValueFromNumbersIsAWeight) {
  qelParameters::the()->setgevMissingValue(0.0f);
  ASSERT_EQ(NULL, read(cellsModel("0", "[Weight]\nID % 2\n"),
                       "ID CHOICE AV1 X Y\n1 1 1 2 5\n2 1 1 3 5\n"))
      << err->describe();
  std::vector<double> weights;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next()) {
    weights.push_back(it->currentItem()->weight);
  }
  EXPECT_EQ((std::vector<double>{1.0, 0.0}), weights);
  qelParameters::the()->setgevMissingValue(99999.0f);
}

// A cell of the code where a row reads an identifier or a weight refuses
// the row, naming the code before anything else that the value is not
// (-999.9 is no whole number, -1 no non-negative one), and the column; an
// expression that reads the cell and gives the code is refused alike.
TEST_F(ReadSample, ACellOfTheCodeInAnIdentifierOrAWeightIsNamedAsTheCode) {
  const struct {
    const char* what;
    const char* sections;
    // The column that holds the code, from 1.
    int column;
    const char* name;
  } cases[] = {
      {"Choice", "", 2, "CHOICE"},
      {"Group", "[Group]\nGRP\n\n[Scale]\n1 1 1 1 1\n", 6, "GRP"},
      {"Panel id", "[PanelData]\nID\n", 1, "ID"},
      {"Weight", "[Weight]\nW\n", 7, "W"},
      {"Weight", "[Weight]\nW * 1\n", 7, "W"},
  };
  for (const Code& code : codes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(code.written) + " " + c.what + " " + c.sections);
      SetUp();
      sample.reset();
      qelParameters::the()->setgevMissingValue(code.value);
      std::vector<std::string> row = {"1", "1", "1", "2", "5", "1", "1"};
      row[c.column - 1] = code.written;
      std::string line;
      for (const std::string& cell : row) line += cell + " ";
      qelError* e = read(cellsModel("1", c.sections),
                         "ID CHOICE AV1 X Y GRP W\n1 1 1 2 5 1 1\n" + line +
                             "\n");
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(std::string("Error: ") + c.what +
                    " is defined by the missing data value: " + code.written +
                    " in column " + std::to_string(c.column) + " (" + c.name +
                    ") (file sample.dat, line 3)",
                e->describe());
      delete err;
      err = NULL;
      qelParameters::the()->setgevMissingValue(99999.0f);
    }
  }
}

// The scaling divides a number of the code's value as every number, and
// leaves the missing cells with the code, also in one observation.
TEST_F(ReadSample, TheScalingDividesANumberOfTheCodesValue) {
  ASSERT_EQ(NULL, read(cellsModel("99999", ""),
                       "CHOICE AV1 X Y\n1 1 2 5\n1 1 99999 5\n"))
      << err->describe();
  qelModelSpec* spec = qelModelSpec::the();
  qelBoolean found = qelFALSE;
  const unsigned long num = spec->getUsedAttributeId("NUM", &found);
  const unsigned long xa = spec->getUsedAttributeId("XA", &found);
  ASSERT_TRUE(found);
  qelVariables factors(spec->getNbrUsedAttributes(), 10.0);
  sample->scaleAttributes(&factors, err);
  ASSERT_EQ(NULL, err) << err->describe();
  std::vector<qelObservationData> rows;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next()) rows.push_back(*it->currentItem());
  ASSERT_EQ(2u, rows.size());
  EXPECT_DOUBLE_EQ(9999.9, rows[0].attributes[num].value);
  EXPECT_DOUBLE_EQ(9999.9, rows[1].attributes[num].value);
  EXPECT_DOUBLE_EQ(0.2, rows[0].attributes[xa].value);
  EXPECT_EQ(99999.0, rows[1].attributes[xa].value);
}
