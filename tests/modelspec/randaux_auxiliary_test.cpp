// Auxiliary parts of the specification: the unused-parameter check, the
// parameter list file, the run-summary list, the backup, model-kind
// queries and discrete parameter values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexing_testHelpers.h"
#include "qelArithConstant.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "qelDiscreteParameterIterator.h"
#include "qelFileNames.h"
#include "qelParameters.h"
#include "store2_testHelpers.h"
#include "testSupport.h"

namespace {

// Writes short model texts to disk, reads them through `readFile` over one fixed set of data
// columns, then asks the resulting specification questions about itself. Most tests check both the
// returned answer and its trace: the error object, the log lines or the file left behind. The
// backup and Zheng-Fosgerau tests read no model and work on the specification as `SetUp` leaves
// it. Tests that need several models call `SetUp` again by hand, and an expected error has to be
// cleared before the next check that `err` is null.
const std::vector<std::string> kColumns = {"CHOICE", "AV1",   "AV2",
                                           "TIME1",  "TIME2", "COST1",
                                           "COST2",  "ID",    "X"};

// Adds to `IndexedSpec` the demand that reading succeeds, so a test that goes through `read`
// starts from a model without error. Tests that want the failing text in the message call
// `readModel` directly.
class Auxiliary : public indexingtest::IndexedSpec {
 protected:
  void read(const std::string& text) {
    readModel(text, kColumns);
    // A fatal assertion in a helper returns from the helper alone. The test body goes on after a
    // failed read, so later failures in the same test may just be its consequences.
    ASSERT_EQ(NULL, err) << errorText();
  }
  void readFixture(const std::string& file) {
    read(kestrumtest::readFile(kestrumtest::dataFile("randaux/" + file)));
  }
};

// ---------------------------------------------------------------------
// Unused parameters.

TEST_F(Auxiliary, EveryParameterOfTheMixedModelIsUsed) {
  // Random coefficients (expanded), a covariance, a discrete parameter
  // whose mass points and probabilities are used through it, and a fixed
  // parameter named nowhere.
  readFixture("mixed.mod");
  EXPECT_EQ(qelTRUE, spec->checkAllBetaUsed(err));
  EXPECT_EQ(NULL, err) << errorText();
}

// ZED is declared before AAA, so the expected "AAA,ZED" can't come from the order of the file. FIX
// is named in no utility either, but it is fixed and therefore not reported. In the second case
// AAA counts as used through its place in the brackets of a random coefficient, and ZED through
// the second alternative alone.
TEST_F(Auxiliary, UnusedParametersAreListedInByteOrder) {
  const std::string base =
      "[Choice] CHOICE\n[Beta]\nZED 0 -10 10 0\nUSED 0 -10 10 0\n"
      "AAA 0 -10 10 0\nFIX 0 -10 10 1\n";
  const std::string model = "[Model]\n$MNL\n";
  struct Case {
    std::string sections;
    std::string expected;  // empty: every parameter used
  } cases[] = {
      {"[Utilities]\n1 A AV1 USED * TIME1\n2 B AV2 USED * TIME2\n",
       "Unused parameter(s): AAA,ZED"},
      {"[Utilities]\n1 A AV1 USED [ AAA ] * TIME1\n2 B AV2 ZED * TIME2\n", ""},
  };
  for (const Case& c : cases) {
    // gtest runs `SetUp` once per test, not once per loop turn. Without this call a case would be
    // read on top of the parameters and utilities of the case before it.
    SetUp();
    clearError();
    readModel(base + c.sections + model, kColumns);
    ASSERT_EQ(NULL, err) << errorText();
    qelBoolean ok = spec->checkAllBetaUsed(err);
    if (c.expected.empty()) {
      EXPECT_EQ(qelTRUE, ok);
      EXPECT_EQ(NULL, err) << errorText();
    } else {
      EXPECT_EQ(qelFALSE, ok);
      EXPECT_EQ("Error: " + c.expected, errorText()) << c.sections;
    }
  }
}

// What counts as a use: ZED is named in one section only. A parameter
// that only an inequality (linear or not) or a linear equality names is
// bounded, not used.
TEST_F(Auxiliary, UsesOfAParameterBySection) {
  // The text stops after TIME2 without a newline. The first case can thus extend the utility of
  // alternative 2 with " + ZED * COST2", while the other cases begin with a newline to close that
  // utility and open a section of their own.
  const std::string head =
      "[Choice] CHOICE\n[Beta]\nUSED 0 -10 10 0\nZED 0 -10 10 0\n"
      "[Utilities]\n1 A AV1 USED * TIME1\n2 B AV2 USED * TIME2";
  struct Case {
    std::string section;
    bool used;
  } cases[] = {
      {" + ZED * COST2\n", true},
      {"\n[GeneralizedUtilities]\n1 ZED * TIME1\n", true},
      {"\n[GeneralizedUtilities]\n1 USED [ ZED ] * TIME1\n", true},
      {"\n[NonLinearEqualityConstraints]\nZED * USED - 1\n", true},
      {"\n[NonLinearInequalityConstraints]\nZED * USED - 1\n", false},
      {"\n[LinearConstraints]\nZED - USED <= 1\n", false},
      {"\n[LinearConstraints]\nZED >= 0.5\n", false},
      {"\n[LinearConstraints]\nZED - USED = 0\n", false},
  };
  for (const Case& c : cases) {
    SetUp();
    clearError();
    readModel(head + c.section + "[Model]\n$MNL\n", kColumns);
    ASSERT_EQ(NULL, err) << errorText() << c.section;
    // Created after the model is read, so that the count of 1 below concerns the check itself: one
    // log line in addition to the error, not one for each place that looks at ZED.
    store2test::LogWatch log;
    const qelBoolean ok = spec->checkAllBetaUsed(err);
    if (c.used) {
      EXPECT_EQ(qelTRUE, ok) << c.section;
      EXPECT_EQ(NULL, err) << errorText() << c.section;
    } else {
      EXPECT_EQ(qelFALSE, ok) << c.section;
      EXPECT_EQ("Error: Unused parameter(s): ZED", errorText()) << c.section;
      EXPECT_EQ(1, log.count("Unused parameter(s): ZED")) << c.section;
    }
  }
}

// SB, TH and SNP1 are free and appear in no utility, so the first check lists all three. Each is
// then named by one kind of entry, added directly to the specification without a new read, and the
// same check passes.
TEST_F(Auxiliary, SelectionBiasOrdinalAndSnpCoefficientsAreUses) {
  read(
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\nSB 0 -10 10 0\n"
      "TH 0 -10 10 0\nSNP1 0 -10 10 0\n"
      "[Utilities]\n1 A AV1 B * TIME1\n2 C AV2 B * TIME2\n[Model]\n$MNL\n");
  EXPECT_EQ(qelFALSE, spec->checkAllBetaUsed(err));
  EXPECT_EQ("Error: Unused parameter(s): SB,SNP1,TH", errorText());
  clearError();
  // The check reads the sections' names as they stand.
  spec->addSelectionBiasParameter(1, "SB");
  spec->addOrdinalLogitThreshold(2, "TH");
  spec->addSnpTerm(1, "SNP1");
  EXPECT_EQ(qelTRUE, spec->checkAllBetaUsed(err));
  EXPECT_EQ(NULL, err) << errorText();
}

// No utility names D, so its mass points D1 and D2 and its probability P1 are reported along with
// it, although the distribution names them. D is listed without being declared in the [Beta]
// section. P2 is missing from the list because it is fixed.
TEST_F(Auxiliary, DiscreteMassPointsCountOnlyThroughAUsedParameter) {
  read(
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\nD1 1 -10 10 0\nD2 2 -10 10 0\n"
      "P1 0.5 0 1 0\nP2 0.5 0 1 1\n"
      "[Utilities]\n1 A AV1 B * TIME1\n2 C AV2 B * TIME2\n"
      "[DiscreteDistributions]\nD < D1 ( P1 ) D2 ( P2 ) >\n[Model]\n$MNL\n");
  EXPECT_EQ(qelFALSE, spec->checkAllBetaUsed(err));
  EXPECT_EQ("Error: Unused parameter(s): D,D1,D2,P1", errorText());
}

// ---------------------------------------------------------------------
// Parameter list file and run-summary list.

TEST_F(Auxiliary, ParameterListFileHasNamesThenValues) {
  // B is declared before A to show the sorting, and C is fixed to show that fixed parameters are
  // written too. The values exercise the number format: 1.23456789 becomes 1.23457 and 0.0000001
  // becomes 1e-07.
  read(
      "[Choice] CHOICE\n[Beta]\nB 0.5 -10 10 0\nA 1.23456789 -10 10 0\n"
      "C 0.0000001 -10 10 1\n"
      "[Utilities]\n1 A AV1 A * TIME1 + B * COST1\n2 C AV2 C * TIME2\n"
      "[NLNests]\nN1 1 1 10 1 1\nN2 0.5 0.1 1 0 2\n[Model]\n$NL\n");
  // The file exists beforehand, so the exact comparison below also proves that its content is
  // replaced and not appended to.
  kestrumtest::writeFile("varek.out", "old content\n");
  spec->generateFileForVarek("varek.out", err);
  EXPECT_EQ(NULL, err) << errorText();
  // Betas in byte order, then the nests, then the (default) group scale;
  // six significant digits.
  EXPECT_EQ("A\tB\tC\tN1\tN2\tScale1\n1.23457\t0.5\t1e-07\t1\t0.5\t1\n",
            kestrumtest::readFile("varek.out"));
  // A write that fails (a full disk) is an error, not only a warning.
  spec->generateFileForVarek("/dev/full", err);
  // On Linux /dev/full opens normally and fails on writing, so the error has to come from checking
  // the stream after the output, not from checking that the file opened.
  EXPECT_EQ("Error: Error while writing the file /dev/full", errorText());
}

TEST_F(Auxiliary, SummaryParametersAreTheWordsOfTheFile) {
  spec->readSummaryParameters(err);  // no file: nothing, no error
  EXPECT_TRUE(spec->getSummaryParameters().empty());
  // Mixes tabs, trailing blanks, an empty line, a carriage return and a last word without newline.
  // None of them may end up in a name or make an empty one. B_TIME occurs twice and is kept twice,
  // in file order.
  kestrumtest::writeFile("summary.lis", "B_TIME\tASC  \n\n  B_TIME\r\nLAST");
  spec->readSummaryParameters(err);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ((std::vector<qelString>{"B_TIME", "ASC", "B_TIME", "LAST"}),
            spec->getSummaryParameters());
}

// ---------------------------------------------------------------------
// Backup.

TEST_F(Auxiliary, BackupIsOffByDefault) {
  store2test::LogWatch log;
  int calls = 0;
  // The writer holds a reference to a local counter, so it may be called only while this test body
  // runs.
  spec->setSpecFileWriter(
      [&calls](const qelString&, qelError*&) { ++calls; });
  spec->saveBackup();
  EXPECT_EQ(0, calls);
  EXPECT_FALSE(log.has("SAVE INTERMEDIATE RESULTS"));
}

TEST_F(Auxiliary, BackupGoesToOneNumberedFileThatNeverOverwritesAResult) {
  // The switch and the model name live in process-wide objects, not in `spec`. This test and the
  // one without a writer use 2 and 1, and both values turn the backup on.
  qelParameters::the()->setgevSaveIntermediateResults(2);
  qelFileNames::the()->setModelName("model");
  kestrumtest::writeFile("model.bck", "a result of an earlier run\n");
  std::vector<std::string> names;
  spec->setSpecFileWriter([&names](const qelString& f, qelError*&) {
    names.push_back(f);
    // The name is stored before the text is built, so the first save writes "backup 1" and the
    // second "backup 2". Finding "backup 2" in the file shows that the second save replaced the
    // first.
    kestrumtest::writeFile(f, "backup " + std::to_string(names.size()));
  });
  store2test::LogWatch log;
  spec->saveBackup();
  spec->saveBackup();
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ(names[0], names[1]);
  EXPECT_NE("model.bck", names[0]);
  EXPECT_EQ("a result of an earlier run\n", kestrumtest::readFile("model.bck"));
  EXPECT_EQ("backup 2", kestrumtest::readFile(names[0]));
  EXPECT_EQ(2, log.count("*** SAVE INTERMEDIATE RESULTS ON FILE " + names[0]));
}

// The announcement with the file name is logged even though nothing can be written. A missing
// writer adds a message and does not stop the run.
TEST_F(Auxiliary, BackupWithoutWriterIsReportedNotFatal) {
  qelParameters::the()->setgevSaveIntermediateResults(1);
  store2test::LogWatch log;
  spec->saveBackup();
  EXPECT_TRUE(log.has("not available yet"));
  EXPECT_TRUE(log.has("*** SAVE INTERMEDIATE RESULTS ON FILE "));
}

// ---------------------------------------------------------------------
// Model-kind queries.

TEST_F(Auxiliary, SimpleMnlModelAndItsFirstRefusal) {
  const std::string beta =
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\nS 1 -10 10 0\n";
  const std::string utils =
      "[Utilities]\n1 A AV1 B * TIME1\n2 C AV2 B * TIME2\n";
  // Some texts break several conditions, and the expected reason is the first one tested. The
  // model with B [ S ], panel data and a free Mu must answer "Mixed logit", neither of the other
  // two. A group scale fixed at 2 leaves the model simple, whereas a free one starting at 1 does
  // not.
  struct Case {
    std::string text;
    std::string reason;  // empty: simple
  } cases[] = {
      {beta + utils + "[Model]\n$MNL\n", ""},
      {beta + utils + "[Scale]\n1 2 1 2 1\n[Group]\n1\n[Model]\n$MNL\n", ""},
      {beta + utils + "[NLNests]\nN 1 1 10 1 1 2\n[Model]\n$NL\n",
       "Not a MNL model"},
      {beta +
           "[Utilities]\n1 A AV1 B [ S ] * TIME1\n2 C AV2 B * TIME2\n"
           "[PanelData]\nID\nB_S\n[Mu]\n1 0.5 1 0\n[Model]\n$MNL\n",
       "Mixed logit"},
      {beta + utils + "[PanelData]\nID\nB_S\n[Model]\n$MNL\n", "Panel data"},
      {beta + utils + "[Mu]\n1 0.5 1 0\n[Model]\n$MNL\n", "Mu is estimated"},
      // A [GeneralizedUtilities] entry makes the utility not linear, even
      // when its terms are linear in the coefficients.
      {beta + utils + "[GeneralizedUtilities]\n1 S * TIME1\n[Model]\n$MNL\n",
       "Utility is not linear"},
      {beta + utils +
           "[GeneralizedUtilities]\n1 S * TIME1 - B\n2 - S * ( TIME2 / 2 )\n"
           "[Model]\n$MNL\n",
       "Utility is not linear"},
      {beta + utils +
           "[GeneralizedUtilities]\n1 exp( S * TIME1 )\n[Model]\n$MNL\n",
       "Utility is not linear"},
      {beta + utils + "[GeneralizedUtilities]\n1 S * B * TIME1\n[Model]\n$MNL\n",
       "Utility is not linear"},
      {beta + utils + "[Scale]\n1 1 0.5 2 0\n[Group]\n1\n[Model]\n$MNL\n",
       "Scales are estimated"},
      {beta + "B2 1 -10 10 0\nP1 0.5 0 1 1\nP2 0.5 0 1 1\n" + utils +
           "[DiscreteDistributions]\nB < S ( P1 ) B2 ( P2 ) >\n"
           "[Model]\n$MNL\n",
       "Discrete parameters"},
      // The mixture's own refusal comes after the tests of every simple
      // logit; those keep their order.
      {beta + "B2 1 -10 10 0\nP1 0.5 0 1 1\nP2 0.5 0 1 1\n" + utils +
           "[DiscreteDistributions]\nB < S ( P1 ) B2 ( P2 ) >\n"
           "[Mu]\n1 0.5 1 0\n[Model]\n$MNL\n",
       "Mu is estimated"},
      {beta + "B2 1 -10 10 0\nP1 0.5 0 1 1\nP2 0.5 0 1 1\n" + utils +
           "[DiscreteDistributions]\nB < S ( P1 ) B2 ( P2 ) >\n"
           "[Scale]\n1 1 0.5 2 0\n[Group]\n1\n[Model]\n$MNL\n",
       "Scales are estimated"},
  };
  for (const Case& c : cases) {
    SetUp();
    clearError();
    readModel(c.text, kColumns);
    ASSERT_EQ(NULL, err) << errorText() << c.text;
    store2test::LogWatch log;
    EXPECT_EQ(c.reason.empty() ? qelTRUE : qelFALSE, spec->isSimpleMnlModel())
        << c.text;
    // Every known reason is counted, not just the expected one: it must be logged once and the
    // others not at all, so the query has to stop at its first refusal. For a simple model
    // `reason` is empty, matches no entry, and all counts must be 0. Three reasons, such as "SNP
    // transforms", are expected by no case and are checked for absence alone.
    for (const char* r :
         {"Not a MNL model", "Mixed logit", "Panel data", "SNP transforms",
          "Aggregate observations", "Mu is estimated",
          "Full utility is not available", "Utility is not linear",
          "Scales are estimated", "Discrete parameters"}) {
      EXPECT_EQ(c.reason == r ? 1 : 0, log.count(r)) << r << " in " << c.text;
    }
  }
}

TEST_F(Auxiliary, GroupScalesQueries) {
  const std::string head =
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\n"
      "[Utilities]\n1 A AV1 B * TIME1\n2 C AV2 B * TIME2\n[Group]\n1\n";
  // A scale line gives the group, value, lower bound, upper bound and fixed flag. The third case
  // starts at 1 but is free, so its scales do not count as all one: the value may move during
  // estimation.
  struct Case {
    std::string scale;
    qelBoolean estimated;
    qelBoolean allOne;
  } cases[] = {
      {"1 1 1 1 1", qelFALSE, qelTRUE},
      {"1 2 1 3 1", qelFALSE, qelFALSE},
      {"1 1 0.5 2 0", qelTRUE, qelFALSE},
  };
  for (const Case& c : cases) {
    SetUp();
    clearError();
    read(head + "[Scale]\n" + c.scale + "\n[Model]\n$MNL\n");
    EXPECT_EQ(c.estimated, spec->estimateGroupScales()) << c.scale;
    // Asked twice on purpose: the answer must not depend on whether the question was put before.
    EXPECT_EQ(c.estimated, spec->estimateGroupScales()) << c.scale;
    EXPECT_EQ(c.allOne, spec->groupScalesAreAllOne()) << c.scale;
    unsigned long group = qelBadId;
    spec->groupScalesAreAllOne(&group);
    // The optional argument receives the group whose scale is not one, here group 1. With all
    // scales at one it must still read `qelBadId`.
    EXPECT_EQ(c.allOne ? qelBadId : 1u, group) << c.scale;
  }
}

TEST_F(Auxiliary, SelectionBiasSimulationAndOrdinalQueries) {
  const std::string beta =
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\nS 1 -10 10 0\n";
  const std::string utils =
      "[Utilities]\n1 A AV1 B * TIME1\n2 C AV2 B * TIME2\n";
  read(beta + utils + "[Model]\n$MNL\n");
  EXPECT_EQ(qelTRUE, spec->includeUtilitiesInSimulation());
  EXPECT_EQ(1u, spec->getOrdinalLogitNumberOfIntervals());
  EXPECT_EQ(qelBadId, spec->getOrdinalLogitLeftAlternative());
  EXPECT_TRUE(spec->getMGEVParameter() == NULL);
  // The entry alone is not enough: under $MNL the correction stays off. The nested logit below
  // needs both the model kind and an entry, and is tested first without the entry.
  spec->addSelectionBiasParameter(1, "S");
  EXPECT_EQ(qelFALSE, spec->correctForSelectionBias());  // MNL

  // Starts from a new specification, otherwise the entry just added for S would spoil the "no
  // entry" check.
  SetUp();
  read(beta + utils + "[NLNests]\nN 1 1 10 1 1 2\n[Model]\n$NL\n");
  EXPECT_EQ(qelFALSE, spec->correctForSelectionBias());  // no entry
  spec->addSelectionBiasParameter(1, "S");
  EXPECT_EQ(qelTRUE, spec->correctForSelectionBias());

  SetUp();
  read(beta + "[Utilities]\n1 A AV1 B [ S ] * TIME1\n2 C AV2 B * TIME2\n"
              "[Model]\n$MNL\n");
  EXPECT_EQ(qelFALSE, spec->includeUtilitiesInSimulation());
}

// ---------------------------------------------------------------------
// Discrete parameters.

TEST_F(Auxiliary, DiscreteParameterTakesTheValuesOfAMassPoint) {
  readFixture("mixed.mod");
  EXPECT_EQ("D", spec->getDiscreteParamName(0, err));
  EXPECT_EQ(NULL, err);
  // D is the only discrete parameter, so index 1 is one past the end: the name comes back empty
  // and the error gives the valid range [0,0].
  EXPECT_EQ("", spec->getDiscreteParamName(1, err));
  ASSERT_TRUE(err != NULL);
  EXPECT_EQ("Value 1 out of range [0,0] ", errorText());
  clearError();

  qelBoolean found = qelFALSE;
  qelBetaLikeParameter d = spec->getBeta("D", &found);
  EXPECT_EQ(qelBadId, d.index);
  qelBetaLikeParameter* massPoint = NULL;
  qelDiscreteParameterIterator* it = spec->getDiscreteParametersIterator();
  ASSERT_TRUE(it != NULL);
  // The iterator is handed over to the caller, who has to delete it.
  delete it;
  // The second mass point, through the record the mixture holds.
  massPoint = spec->getCovarianceParameter("NONE", "OTHER");  // null
  // A null record is refused with an error that names the record type.
  spec->setDiscreteParameterValue("D", massPoint, err);
  ASSERT_TRUE(err != NULL);
  EXPECT_NE(std::string::npos, errorText().find("qelBetaLikeParameter"));
  clearError();

  qelBetaLikeParameter d2 = spec->getBeta("D2", &found);
  // `getBeta` returns a copy, so this sets the value in the record passed below and not in the
  // specification's own D2.
  d2.estimated = 2.0;
  spec->setDiscreteParameterValue("NOPE", &d2, err);
  EXPECT_EQ("Error: Beta parameter NOPE not found", errorText());
  clearError();
  spec->setDiscreteParameterValue("D", &d2, err);
  ASSERT_EQ(NULL, err) << errorText();
  d = spec->getBeta("D", &found);
  EXPECT_EQ(2.0, d.estimated);
  EXPECT_EQ(qelFALSE, d.isFixed);
  // The value vector is indexed by parameter id. Setting D must update its slot there as well as
  // its record, or the two would disagree.
  EXPECT_EQ((*spec->getPtrBetaParameters())[d2.id],
            (*spec->getPtrBetaParameters())[d.id]);
}

// ---------------------------------------------------------------------
// Zheng-Fosgerau test definitions.

TEST_F(Auxiliary, ZhengFosgerauExpressionTestsAreRankedWithoutGaps) {
  // Starts at 7 so that the 0 expected below shows the counter is overwritten even when there are
  // no tests.
  unsigned short nbrProba = 7;
  EXPECT_EQ(0, spec->numberOfZhengFosgerau(&nbrProba));
  EXPECT_EQ(0, nbrProba);
  // Points to the vector itself, not to an element, so it stays usable while the additions below
  // make the vector grow.
  std::vector<qelOneZhengFosgerau>* tests = spec->getZhengFosgerauVariables();

  qelArithConstant x(NULL), y(NULL);
  spec->addZhengFosgerau(qelOneZhengFosgerau(1.0, 0.0, 1.0, "onX", &x), err);
  spec->addZhengFosgerau(qelOneZhengFosgerau(0.5, 0.0, 1.0, "Car", "onCar"),
                         err);
  spec->addZhengFosgerau(qelOneZhengFosgerau(1.0, 0.0, 1.0, "onY", &y), err);
  EXPECT_EQ(NULL, err);

  // Counting only: nothing is numbered.
  EXPECT_EQ(3, spec->numberOfZhengFosgerau(NULL));
  EXPECT_EQ(qelBadId, (*tests)[0].expressionIndex);

  // Passing a counter also numbers the expression tests. Of the three, "onCar" is a probability
  // test and takes no rank, so "onX" gets 0 and "onY" gets 1 although it stands at position 2.
  EXPECT_EQ(3, spec->numberOfZhengFosgerau(&nbrProba));
  EXPECT_EQ(1, nbrProba);
  ASSERT_EQ(3u, tests->size());
  EXPECT_EQ(0u, (*tests)[0].expressionIndex);
  EXPECT_EQ(1u, (*tests)[2].expressionIndex);
  EXPECT_EQ(&x, (*tests)[0].expression);  // shared, not copied
  // A second count keeps the ranks.
  EXPECT_EQ(3, spec->numberOfZhengFosgerau(&nbrProba));
  EXPECT_EQ(1, nbrProba);
  EXPECT_EQ(1u, (*tests)[2].expressionIndex);
}

}  // namespace
