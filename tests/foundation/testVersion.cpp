/*
 * Checks the version texts against each other and against fixed numbers. The build date and user
 * vary, so the date is tested by its shape and the user only for containing " on ".
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "qelVersion.h"

TEST(Version, TextsOfTheRecord) {
  qelVersion* v = qelVersion::the();
  EXPECT_EQ(v, qelVersion::the());
  EXPECT_EQ(v->getVersionMajor(), 1);
  EXPECT_EQ(v->getVersionMinor(), 8);
  EXPECT_EQ(v->getVersionInfo(), "KESTRUM Version 1.8");
  EXPECT_EQ(v->getVersionInfoDate(), "KESTRUM Version 1.8 [" + v->getDate() + "]");
  EXPECT_EQ(v->getVersionDate(), v->getDate());
  EXPECT_EQ(v->getVersionInfoCompiled(), "-- Compiled by " + v->getUser());
  EXPECT_EQ(v->getCopyright().find(v->getVersionInfoAuthor()), 0u);
  EXPECT_NE(v->getUser().find(" on "), std::string::npos);
  // Weekday, month, day without a leading zero, time, zone and year,
  // separated by single blanks.
  std::istringstream str(v->getDate());
  std::vector<std::string> fields;
  std::string field;
  while (str >> field) {
    fields.push_back(field);
  }
  // Stops the test here on a wrong count, since the checks below index up to fields[5].
  ASSERT_EQ(fields.size(), 6u) << v->getDate();
  EXPECT_EQ(fields[0].size(), 3u);
  EXPECT_EQ(fields[1].size(), 3u);
  EXPECT_NE(fields[2][0], '0');
  EXPECT_EQ(fields[3].size(), 8u);
  EXPECT_EQ(fields[3][2], ':');
  EXPECT_EQ(fields[5].size(), 4u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(fields[5][0])));
  // Extraction with >> skips runs of blanks, so doubled ones need this separate check.
  EXPECT_EQ(v->getDate().find("  "), std::string::npos);
}
