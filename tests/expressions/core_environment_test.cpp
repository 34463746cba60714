/*
 * Checks the shared environment from which expression leaves take their values. the() hands out
 * one object, so whatever a test publishes stays visible to later code until it is withdrawn.
 * Variables, attributes and the current draw are published as pointers to the caller's data, and
 * the tests set them back to NULL, or reset, before their locals die. Named values are stored in
 * the environment itself, and data columns take precedence over them. Failed reads return 0.0 and
 * set the error pointer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core_testNodes.h"
#include "qelObservationData.h"
#include "qelValueVariables.h"

using namespace coretest;

TEST(CoreEnvironment, NamedValuesAreInsertedOrOverwritten) {
  qelValueVariables* env = qelValueVariables::the();
  EXPECT_EQ(env, qelValueVariables::the());
  env->setValue("B", 1.0);
  env->setValue("B", 2.0);
  qelError* err = NULL;
  // The second setValue replaced the first, so one name holds one value.
  EXPECT_EQ(2.0, env->getValue("B", err));
  EXPECT_EQ(NULL, err);

  // The screen registers itself for the rest of the test, so it must exist before the failing read
  // whose message is counted.
  CapturingScreen screen;
  EXPECT_EQ(0.0, env->getValue("C", err));
  EXPECT_EQ("Error: Unknown variable C", takeError(err));
  EXPECT_EQ(1, screen.count("Unknown variable C"));
  // Asking again fails again: the failed search inserted nothing.
  EXPECT_EQ(0.0, env->getValue("C", err));
  // takeError deletes the error and sets the pointer to NULL, so the preceding read started
  // without a pending error and this one is its own.
  EXPECT_EQ("Error: Unknown variable C", takeError(err));
}

TEST(CoreEnvironment, ReadsByIndexTestThePointerThenTheBounds) {
  qelValueVariables* env = qelValueVariables::the();
  // These first checks hold only if nothing was left published by earlier code in the same
  // process.
  EXPECT_FALSE(env->areVariablesAvailable());
  EXPECT_FALSE(env->areAttributesAvailable());
  qelError* err = NULL;
  EXPECT_EQ(0.0, env->getVariable(0, err));
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", takeError(err));
  EXPECT_EQ(0.0, env->getRandomDrawValue(0, err));
  EXPECT_EQ("Error: Pointer to qelObservationData is NULL. ", takeError(err));
  EXPECT_FALSE(env->isRandomDrawAtZero(0, err));  // no draw, none at zero
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(0.0, env->getAttributeValue(0, err));
  EXPECT_EQ(
      "Error: Pointer to vector<qelObservationData::qelAttributes> is NULL. ",
      takeError(err));

  qelVariables params = {1.5, 2.0};
  qelObservationData::qelAttributeBlock attrs(3);
  attrs[2].value = 7.0;
  env->setVariables(&params);
  env->setAttributes(&attrs);
  EXPECT_TRUE(env->areVariablesAvailable());
  EXPECT_TRUE(env->areAttributesAvailable());
  EXPECT_EQ(2.0, env->getVariable(1, err));
  EXPECT_EQ(7.0, env->getAttributeValue(2, err));
  EXPECT_EQ(NULL, err);

  // The index equals the size: two values allow 0 and 1, so 2 is the first one refused, and the
  // message gives the inclusive range.
  EXPECT_EQ(0.0, env->getVariable(2, err));
  EXPECT_EQ("Value 2 out of range [0,1] ", takeError(err));
  EXPECT_EQ(0.0, env->getAttributeValue(3, err));
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));

  // Reads go through the pointer: a change is seen without publishing again.
  params[1] = 9.0;
  EXPECT_EQ(9.0, env->getVariable(1, err));

  // params and attrs are locals; leaving them published would leave the shared environment with
  // dangling pointers.
  env->setVariables(NULL);
  EXPECT_FALSE(env->areVariablesAvailable());
  env->setAttributes(NULL);
}

// The current draw is an observation and a draw number: every read goes to
// that draw of the observation, panel draws of its individual included.
TEST(CoreEnvironment, CurrentDrawResolvesOwnAndPanelDraws) {
  // Three draws of three attributes; attribute 1 is a panel attribute.
  std::shared_ptr<const qelDrawLayout> layout =
      std::make_shared<const qelDrawLayout>(
          3, std::vector<qelBoolean>{qelFALSE, qelTRUE, qelFALSE}, qelTRUE,
          0);
  // Attribute 1 is flagged as panel in the layout, so the loop below gives the observation its own
  // draws for attributes 0 and 2 only.
  qelObservationData obs(0, 0, layout);
  std::shared_ptr<qelPanelDraws> panel = std::make_shared<qelPanelDraws>(*layout);
  for (unsigned long r = 1; r <= 3; ++r) {
    obs.setDraw(r, 0, 10.0 * r, r == 2);
    obs.setDraw(r, 2, 10.0 * r + 2);
    // Draw numbers start at 1 but the panel vectors at 0, hence r - 1. Each value encodes its
    // place as 10 * r + k: draw 2 of attribute 1 is 21, so a mixed-up index shows in the result.
    panel->values[r - 1] = 10.0 * r + 1;
    panel->massAtZero[r - 1] = (r == 3);
  }
  obs.panelDraws = panel;
  qelValueVariables* env = qelValueVariables::the();
  qelError* err = NULL;
  for (unsigned long r = 1; r <= 3; ++r) {
    env->setCurrentDraw(&obs, r);
    for (unsigned long k = 0; k < 3; ++k) {
      EXPECT_EQ(10.0 * r + k, env->getRandomDrawValue(k, err)) << r << k;
      // Just two zero flags were set: the observation's own for attribute 0 in draw 2, and the
      // panel's for attribute 1 in draw 3. Comparing with 0 turns the result into a bool for the
      // comparison.
      EXPECT_EQ((k == 0 && r == 2) || (k == 1 && r == 3),
                env->isRandomDrawAtZero(k, err) != 0)
          << r << k;
    }
  }
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(0.0, env->getRandomDrawValue(3, err));
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));
  EXPECT_FALSE(env->isRandomDrawAtZero(3, err));
  EXPECT_EQ("Value 3 out of range [0,2] ", takeError(err));
  // Draw 4 is accepted here and refused only at the read. Attribute 0 is valid, so the range in
  // the message is that of the draw numbers, which start at 1.
  env->setCurrentDraw(&obs, 4);
  EXPECT_EQ(0.0, env->getRandomDrawValue(0, err));
  EXPECT_EQ("Value 4 out of range [1,3] ", takeError(err));
  // obs is a local, so the environment must let go of it before the test ends.
  env->setCurrentDraw(NULL, 0);
}

TEST(CoreEnvironment, DefaultAttributeHoldsTheMissingValue) {
  qelObservationData::qelAttributes a;
  EXPECT_EQ(99999.0, a.value);
}

TEST(CoreEnvironment, DumpListsVectorThenNamedValuesInByteOrder) {
  qelValueVariables* env = qelValueVariables::the();
  qelVariables params = {1.5, 2.0};
  env->setVariables(&params);
  env->setValue("a", 1.0);
  env->setValue("B", 0.25);
  std::ostringstream str;
  str << *env;
  // B comes before a although it was set later, since upper-case letters have the smaller byte
  // values. Whole values print without a point, so 2.0 appears as 2.
  EXPECT_EQ("Variables\n  x[0]=1.5\n  x[1]=2\nValues\nB=0.25\na=1\n",
            str.str());
  env->setVariables(NULL);
  std::ostringstream empty;
  empty << *env;
  // Without a vector the heading stays and only its lines disappear.
  EXPECT_EQ("Variables\nValues\nB=0.25\na=1\n", empty.str());
}

TEST(CoreEnvironment, ResetForgetsValuesAndVectors) {
  qelValueVariables* env = qelValueVariables::the();
  qelVariables params = {1.0};
  qelObservationData::qelAttributeBlock attrs(1);
  env->setVariables(&params);
  env->setAttributes(&attrs);
  qelObservationData obs(0, 0, 1, 0, 1);
  env->setCurrentDraw(&obs, 1);
  env->setValue("X", 3.0);

  // This drops the variables, the attributes and the current draw but keeps the named values, as
  // the read of X below shows.
  env->clearPublishedVectors();
  EXPECT_FALSE(env->areVariablesAvailable());
  EXPECT_FALSE(env->areAttributesAvailable());
  qelError* err = NULL;
  env->getRandomDrawValue(0, err);
  EXPECT_EQ("Error: Pointer to qelObservationData is NULL. ", takeError(err));
  EXPECT_EQ(3.0, env->getValue("X", err));

  // The vector is published again so that reset has something to withdraw; reset also forgets X.
  env->setVariables(&params);
  env->reset();
  EXPECT_FALSE(env->areVariablesAvailable());
  env->getValue("X", err);
  EXPECT_EQ("Error: Unknown variable X", takeError(err));
}

// The sample reader publishes rows as data columns: leaves read the column
// of their name, find it again when another set of columns is published,
// and fall back to the named values where no column has their name.
TEST(CoreEnvironment, LeavesReadTheDataColumnsOfTheirName) {
  qelValueVariables* env = qelValueVariables::the();
  env->setValue("X", -1.0);
  env->setValue("P", 0.5);
  // Both leaves live through every change of columns below, so anything they remember about a
  // column's position must follow those changes.
  qelArithAttribute x(NULL);
  x.setName("X");
  qelArithVariable p(NULL);
  p.setName("P");
  qelError* err = NULL;

  // The second argument fills the new row, so X reads 99999 from its column at once and its named
  // value of -1 is hidden.
  env->setDataColumns({"A", "X"}, 99999.0);
  ASSERT_EQ(2UL, env->getNbrDataColumns());
  EXPECT_EQ(99999.0, x.getValue(err));
  env->getDataRow()[1] = 3.0;
  EXPECT_EQ(3.0, x.getValue(err));
  // P has no column, so its leaf takes the named value.
  EXPECT_EQ(0.5, p.getValue(err));
  // A named value of a column's name is that column.
  env->setValue("X", 4.0);
  EXPECT_EQ(4.0, env->getDataRow()[1]);
  EXPECT_EQ(4.0, env->getValue("X", err));

  // X moves from column 1 to column 0. A leaf that kept the old position would read A's 0.0
  // instead of 7.
  env->setDataColumns({"X", "A"}, 0.0);
  env->getDataRow()[0] = 7.0;
  EXPECT_EQ(7.0, x.getValue(err));
  // A missing column is answered with qelBadId and no error, unlike a read of an unknown name.
  EXPECT_EQ(qelBadId, env->getColumnIndex("P"));
  EXPECT_EQ(NULL, err);

  env->reset();
  EXPECT_EQ(0UL, env->getNbrDataColumns());
  // reset removed the columns and the named values, so the fallback has nothing to find either.
  EXPECT_EQ(0.0, x.getValue(err));
  EXPECT_EQ("Error: Unknown variable X", takeError(err));
}
