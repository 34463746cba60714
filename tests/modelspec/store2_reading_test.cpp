// Reading a model specification file into the store.

#include <gtest/gtest.h>

#include <string>

#include "qelArithNode.h"
#include "qelModelSpec.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

const char* const body =
    "[Choice]\nCHOICE \n\n"
    "[Beta]\nASC 0 -10 10 0\nB 0 -10 10 0\n\n"
    "[Utilities]\n1 A AV ASC * ONE \n2 B AV B * X \n\n";

class Reading : public FreshSpec {};

TEST_F(Reading, SyntaxErrorIsHandedToTheCaller) {
  kestrumtest::writeFile("bad.mod", std::string(body) + "[Model]\n$MNL\n[Beta]\n( ");
  LogWatch log;
  spec->readFile("bad.mod", err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  // The caller owns the error: the store no longer points to it.
  EXPECT_EQ(NULL, spec->syntaxError);
  EXPECT_TRUE(log.has(err->describe()));
  // Declarations before the error stay.
  EXPECT_EQ(2ul, spec->getNbrOrigBeta());
  // The caller releases its error; a later reading on the same store does
  // not hand the released object out again.
  clearError();
  kestrumtest::writeFile("nomodel.mod", body);
  spec->readFile("nomodel.mod", err);
  EXPECT_EQ(std::string::npos, errorText().find("Syntax error")) << errorText();
}

TEST_F(Reading, FileWithoutModelTypeIsRefused) {
  kestrumtest::writeFile("nomodel.mod", body);
  spec->readFile("nomodel.mod", err);
  EXPECT_EQ(
      "Error: No model type defined in nomodel.mod: section [Model] must give "
      "one of $OL, $BP, $MNL, $NL, $CNL, $NGEV",
      errorText());
}

TEST_F(Reading, RefusedEntryFailsTheReading) {
  kestrumtest::writeFile("dup.mod", std::string(body) +
                                        "[Model]\n$MNL\n[Utilities]\n1 C AV B * X \n");
  spec->readFile("dup.mod", err);
  ASSERT_NE(static_cast<qelError*>(NULL), err);
  EXPECT_NE(std::string::npos,
            errorText().find("Alternatives A and C have the same id 1"))
      << errorText();
}

TEST_F(Reading, CompletionGivesTheDefaultGroupAndNumbersTheAlternatives) {
  // Whatever the later completion steps answer, the default group and the
  // numbering of the alternatives come before them.
  kestrumtest::writeFile("plain.mod", std::string(body) + "[Model]\n$MNL\n");
  spec->readFile("plain.mod", err);
  clearError();
  qelArithNode* group = spec->getGroupExpr(err);
  ASSERT_NE(static_cast<qelArithNode*>(NULL), group);
  EXPECT_EQ(1.0, group->getValue(err));
  EXPECT_EQ(1.0, spec->getScale(1, err).defaultValue);
  EXPECT_EQ("A", spec->getAltName(1, err));
  EXPECT_EQ("B", spec->getAltName(2, err));
  EXPECT_EQ(NULL, err);
}

TEST_F(Reading, GroupGivenByTheFileIsKept) {
  kestrumtest::writeFile("group.mod", std::string(body) +
                                          "[Model]\n$MNL\n[Group]\nGRP \n"
                                          "[Scale]\n2 1 1 1 1\n");
  spec->readFile("group.mod", err);
  clearError();
  qelArithNode* group = spec->getGroupExpr(err);
  ASSERT_NE(static_cast<qelArithNode*>(NULL), group);
  EXPECT_NE(qelArithNode::CONSTANT_OP, group->getOperatorType());
  spec->getScale(1, err);
  EXPECT_NE(static_cast<qelError*>(NULL), err);  // no default group scale
}

}  // namespace
