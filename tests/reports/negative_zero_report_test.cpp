// An estimate held at 0 from below (a class probability, an alpha at its
// bound) is the double -0: every report prints it as 0, as the value it
// is, never "-0".

#include <gtest/gtest.h>

#include <string>

#include "qelFileNames.h"
#include "reports_testHelpers.h"
#include "testSupport.h"

using namespace reporttest;

namespace {

class NegativeZeroReport : public ReportFixture {};

}  // namespace

TEST_F(NegativeZeroReport, EveryReportPrintsTheEstimateAsZero) {
  qelFileNames::the()->setModelName("m");
  loadAndEstimate(binaryModel(), binaryData(), {-0.0});
  qelModelSpec* spec = qelModelSpec::the();
  spec->writeReport(qelFileNames::the()->getRepFile(err), err);
  ASSERT_EQ(NULL, err);
  spec->writeHtml("m.html", err);
  ASSERT_EQ(NULL, err);
  spec->writeLatex("m.tex", err);
  ASSERT_EQ(NULL, err);
  spec->writeSpecFile("m.res", err);
  ASSERT_EQ(NULL, err);
  // Each file's line of ASC, from its name to its standard error.
  const struct {
    const char* file;
    const char* estimate;
  } reports[] = {
      {"m.rep", "\nASC   0.00 "},
      {"m.html", "\nASC </td><td>0.00</td>"},
      {"m.tex", "& ASC & 0&00 &"},
      {"m.res", "\nASC\t0\t-10\t10\t0\n"},
      {"m.F12", "\n0\tASC\tF\t0\t"},
  };
  for (const auto& r : reports) {
    SCOPED_TRACE(r.file);
    const std::string text = kestrumtest::readFile(r.file);
    EXPECT_NE(std::string::npos, text.find(r.estimate)) << text;
    EXPECT_EQ(std::string::npos, text.find("-0\t")) << text;
    EXPECT_EQ(std::string::npos, text.find("-0.00")) << text;
  }
}
