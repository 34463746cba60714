// The sentence that says why the figures along a nearly flat combination
// that the data determine are printed: under the listing of the directions
// where the reports list them, and beside the smallest singular value where
// they list none (a combination above gevSingularValueThreshold, read
// because the rounding of the Hessian could move its figures), so that the
// reports say what the screen says.

#include <gtest/gtest.h>

#include <string>

#include "qelFileNames.h"
#include "reports_testHelpers.h"
#include "testSupport.h"

using namespace reporttest;

namespace {

const char* const said =
    "The smallest singular value of the equilibrated Hessian, 0.000108105, "
    "above gevSingularValueThreshold = 0.0001, is one whose figures the "
    "rounding of that Hessian could move: the log-likelihood is almost flat "
    "along ASC, which the data determine nonetheless";

class DeterminedFlatReport : public ReportFixture {};

}  // namespace

TEST_F(DeterminedFlatReport, WithoutAListingTheSentenceIsBesideTheSingularValue) {
  qelFileNames::the()->setModelName("m");
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  result.smallestSingularValue = 1.08105e-4;
  result.isSmallestSingularValueAvailable = qelTRUE;
  result.flatText = said;
  qelModelSpec* spec = qelModelSpec::the();
  spec->setEstimationResults(result);
  spec->writeReport(qelFileNames::the()->getRepFile(err), err);
  ASSERT_EQ(NULL, err);
  spec->writeHtml("m.html", err);
  ASSERT_EQ(NULL, err);
  const std::string rep = kestrumtest::readFile("m.rep");
  EXPECT_NE(std::string::npos,
            rep.find("Smallest singular value of the hessian: 0.000108105\n\n" +
                     std::string(said) + "\n"))
      << rep;
  EXPECT_EQ(std::string::npos, rep.find("Unidentifiable model")) << rep;
  const std::string html = kestrumtest::readFile("m.html");
  EXPECT_EQ("", htmlStructureFault(html)) << html;
  EXPECT_NE(std::string::npos,
            html.find("<p>Smallest singular value of the hessian: "
                      "0.000108105</p>\n<p>" +
                      std::string(said) + "</p>"))
      << html;
}

// Words of figures withheld end the Diagnostic line of every report and
// stand nowhere else: the .rep and the .html do not print them again
// beside the smallest singular value.
TEST_F(DeterminedFlatReport, WordsOfFiguresWithheldAreSaidOnceInTheDiagnostic) {
  const std::string withheld =
      "Not identified: ASC. The log-likelihood keeps rising along it";
  qelFileNames::the()->setModelName("m");
  loadAndEstimate(binaryModel(), binaryData(), {betaHat()});
  result.smallestSingularValue = 1.08105e-4;
  result.isSmallestSingularValueAvailable = qelTRUE;
  result.flatText = withheld;
  result.notIdentified = {0};
  qelModelSpec* spec = qelModelSpec::the();
  spec->setEstimationResults(result);
  const qelString repFile = qelFileNames::the()->getRepFile(err);
  ASSERT_EQ(NULL, err);
  spec->writeReport(repFile, err);
  ASSERT_EQ(NULL, err);
  spec->writeHtml("withheld.html", err);
  ASSERT_EQ(NULL, err);
  for (const std::string& file : {std::string(repFile), std::string("withheld.html")}) {
    const std::string text = kestrumtest::readFile(file);
    const std::string::size_type first = text.find(withheld);
    ASSERT_NE(std::string::npos, first) << file << "\n" << text;
    EXPECT_NE(std::string::npos, text.rfind("Diagnostic", first)) << file;
    EXPECT_EQ(std::string::npos, text.find(withheld, first + 1))
        << file << "\n" << text;
  }
}
