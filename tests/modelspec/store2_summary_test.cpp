// Text forms: parameter and random-coefficient records, their order, the
// utility list and the model summary.

#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>

#include "qelArithConstant.h"
#include "qelArithVariable.h"
#include "qelBetaLikeParameter.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelRandomParameter.h"
#include "qelUtilTerm.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

// Checks the text that the stream operators produce. The Records tests fill single objects by hand
// and compare their whole text, while the Summary tests fill a specification through its own calls
// and search the printed result for fragments. Both go through one helper that streams an item
// into a string. The specification tests run before any indexing, so their parameters print
// qelBadId as index and id.
template <class T>
std::string text(const T& item) {
  std::ostringstream str;
  str << item;
  return str.str();
}

const std::string bad = std::to_string(qelBadId);

TEST(Records, DefaultParameterRecord) {
  qelBetaLikeParameter p;
  std::ostringstream big;
  // The limit is streamed with the same default formatting as the record, so both sides round it
  // alike; std::to_string would give other digits.
  big << qelMaxReal;
  EXPECT_EQ("x[" + bad + "]=??? (" + big.str() + "," + big.str() + ") [-" +
                big.str() + "," + big.str() + "] FIXED ID=" + bad,
            text(p));
  p.isFixed = 0;
  p.index = 3;
  p.id = 4;
  p.name = "B";
  p.defaultValue = 0.5;
  p.estimated = 1.25;
  p.lowerBound = -1;
  p.upperBound = 2;
  // Index 3 and id 4 differ on purpose of the check: swapping the two fields in the output would
  // fail here. The first pair is default then estimated value, the second the bounds.
  EXPECT_EQ("x[3]=B (0.5,1.25) [-1,2] FREE ID=4", text(p));
}

TEST(Records, RandomCoefficientTextAndOrder) {
  qelBetaLikeParameter mean1, spread1, mean2, spread2;
  mean1.id = 1;
  spread1.id = 5;
  mean2.id = 1;
  spread2.id = 7;
  qelRandomParameter a, b, unlinked;
  a.name = "M_S1";
  a.locationParameter = &mean1;
  a.scaleParameter = &spread1;
  b.name = "M_S2";
  b.locationParameter = &mean2;
  b.scaleParameter = &spread2;
  EXPECT_EQ("M_S1 Location {" + text(mean1) + "} StdDev {" + text(spread1) +
                "}",
            text(a));
  a.correlatedParameters.push_back(&b);
  a.correlatedParameters.push_back(&unlinked);
  EXPECT_NE(std::string::npos, text(a).find("} [M_S2,???]"));
  // Same mean: the larger spread id comes first.
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a < a);
  // The objects hold pointers, so changing mean2 changes b at once. Mean ids are now 1 against 0
  // and put a first, although the spread ids 5 and 7 would still put b first: the mean decides
  // before the spread.
  mean2.id = 0;  // now a has the larger mean id
  EXPECT_TRUE(a < b);
  // Created only now, so that the count below covers just the two comparisons with the unlinked
  // coefficient, one message for each.
  LogWatch log;
  EXPECT_FALSE(unlinked < a);
  EXPECT_FALSE(a < unlinked);
  EXPECT_EQ(2, log.count("Null pointer...."));
  EXPECT_EQ("???", text(unlinked));
}

TEST(Records, UtilityList) {
  std::list<qelUtilTerm> l;
  EXPECT_EQ("", text(l));
  qelUtilTerm t;
  t.beta = "B1";
  t.x = "X1";
  l.push_back(t);
  // The list holds a copy of the first term, so t can be reused for the second.
  t.beta = "B2";
  t.x = "X2";
  l.push_back(t);
  EXPECT_EQ("B1*X1 + B2*X2", text(l));
  EXPECT_EQ(qelBadId, t.betaId);
  EXPECT_EQ(0.0, t.massAtZero);
}

class Summary : public FreshSpec {};

TEST_F(Summary, EmptyMultinomialSpecification) {
  spec->setModelType(qelModelSpec::MNL);
  std::string s = text(*spec);
  qelFileNames* f = qelFileNames::the();
  const std::string head =
      "Spec File            : " + f->getModFile() + "\n" +
      "Data Files           : sample.dat\n" +
      "Parameter file       : " + f->getParFile() + "\n" +
      "Choice               : $NONE\n"
      "Weight               : $NONE\n"
      "Panel                : $NONE\n"
      "Exclude              : $NONE\n"
      "Group                : $NONE\n"
      "Model                : Multinomial Logit\n"
      "Aggregate last      : $NONE\n"
      "Aggregate weight     : $NONE\n"
      "Headers\n~~~~~~~\n";
  // Position 0 is required, not just presence: nothing may be printed before the file names.
  EXPECT_EQ(0u, s.find(head)) << s;
  EXPECT_NE(std::string::npos,
            s.find("Sample enumeration: 0\n\n~~~~~~~~~~~~~\nUtility functions\n"));
  // No cross-nested block: the free parameters follow the NL nests.
  EXPECT_NE(std::string::npos, s.find("NL Nests\n~~~~~~~~\nFree parameters\n"));
  EXPECT_EQ(std::string::npos, s.find("cross-nested"));
  EXPECT_NE(std::string::npos,
            s.find("Network GEV nodes\n*****************\n\n"
                   "Network GEV nodes\n*****************\n\n"
                   "RandomParameters\n~~~~~~~~~~~~~~~~\n"
                   "RandomExpressions\n~~~~~~~~~~~~~~~~~\n"
                   "CovarParameters\n~~~~~~~~~~~~~~~\n"));
  EXPECT_EQ('\n', s.back());
  // Together with the line above: the summary ends with exactly one line end, not with a blank
  // line.
  EXPECT_NE('\n', s[s.size() - 2]);
}

TEST_F(Summary, DeclaredSectionsAreListed) {
  kestrumtest::writeFile("d1.dat", "CHOICE AV\n");
  kestrumtest::writeFile("d2.dat", "CHOICE\n");
  kestrumtest::writeFile("d3.dat", "CHOICE\n");
  for (const char* n : {"d1.dat", "d2.dat", "d3.dat"}) {
    qelFileNames::the()->addSamFile(n);
  }
  spec->readDataHeader(err);
  ASSERT_EQ(NULL, err);
  spec->setModelType(qelModelSpec::NL);
  spec->addBeta("ASC", 0, -1, 1, 0);
  std::list<qelUtilTerm> u;
  qelUtilTerm t;
  t.beta = "ASC";
  t.x = "ONE";
  u.push_back(t);
  // Alternative 2 is added before 1, yet the sections below expect them by ascending id: 1 gets
  // internal id 0 and 2 gets 1.
  spec->addUtil(2, "Car", "AV", &u);
  std::list<qelUtilTerm> none;
  spec->addUtil(1, "Bus", "AV", &none);
  std::list<long> ids = {2, 1};
  spec->addNest("N", 1, 1, 1, 1, &ids);
  std::list<long> noIds;
  spec->addNest("EMPTY", 1, 1, 1, 1, &noIds);
  // Builds the external to internal table; it has to run before the text is made, as the Ext ->
  // Int rows are checked below.
  spec->compute_altIdToInternalId();
  std::string s = text(*spec);
  // The 23 blanks are the width of the label with its colon and space, so further file names line
  // up under the first.
  EXPECT_NE(std::string::npos,
            s.find("Data Files           : d1.dat\n" + std::string(23, ' ') +
                   "d2.dat\n" + std::string(23, ' ') + "d3.dat\n"));
  EXPECT_NE(std::string::npos, s.find("Headers\n~~~~~~~\n   0 CHOICE\n   1 AV\n"));
  EXPECT_NE(std::string::npos,
            s.find("Beta\n~~~~\nASC\tx[" + bad + "]=ASC (0,0) [-1,1] FREE ID=" +
                   bad + "\n"));
  EXPECT_NE(std::string::npos,
            s.find("Attributes names\n~~~~~~~~~~~~~~~~\n0 CHOICE\n1 AV\n"));
  EXPECT_NE(std::string::npos,
            s.find("Alternatives external/internal ID\n"
                   "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\nExt -> Int\n1 -> 0\n"
                   "2 -> 1\n"));
  EXPECT_NE(std::string::npos, s.find("Utility functions\n~~~~~~~~~~~~~~~~~\n"
                                      "Bus [1] \nCar [2] ASC*ONE\n"));
  EXPECT_NE(std::string::npos,
            s.find("Availability\n~~~~~~~~~~~~\n1->AV\n2->AV\n"));
  // EMPTY comes before N although it was added second, and a nest without alternatives still gets
  // its line, with nothing after the label.
  EXPECT_NE(std::string::npos,
            s.find("EMPTY\tx[" + bad + "]=EMPTY (1,1) [1,1] FIXED ID=" + bad +
                   "\n\tAlternatives: \nN\t"));
  // Within a nest the alternatives keep the order of the list passed in, 2 then 1, unlike the
  // sorted tables above.
  EXPECT_NE(std::string::npos, s.find("\tAlternatives: 2,1\n"));
}

TEST_F(Summary, CrossNestedBlocksBeforeIndexing) {
  spec->setModelType(qelModelSpec::CNL);
  spec->addCNLNest("N1", 1, 1, 5, 0);
  spec->addCNLAlpha("CAR", "N1", 0.5, 0, 1, 0);
  std::string s = text(*spec);
  // The call takes the alternative first, but the name is nest_alternative, N1_CAR; the brackets
  // show the pair in call order. The 43 tildes match the length of the title.
  EXPECT_NE(std::string::npos,
            s.find("Alpha parameters for the cross-nested logit\n" +
                   std::string(43, '~') + "\nN1_CAR\t [CAR,N1]x[" + bad +
                   "]=N1_CAR (0.5,0.5)"));
  // Without indexing the index tables hold no values, but one line for nest 0 is still printed.
  EXPECT_NE(std::string::npos,
            s.find("non Zero alphas per nest\nNest 0:\nnon Zero alphas per alt\n"
                   "cumulative indices:\nNest 0 ---\n\nFree parameters\n"));
  // No rows follow the column titles; the next section starts at once.
  EXPECT_NE(std::string::npos,
            s.find("Alpha index for CNL\n*******************\nNest\tAlt\t"
                   "AlphaIndex\nNetwork GEV nodes\n"));
}

}  // namespace
