#include "qelVersion.h"

#include <cassert>
#include <sstream>

#include "qelBuildDate.h"

#ifndef KESTRUM_BUILD_USER
// Used only when the build does not define the macro itself, for example on the compiler's command
// line.
#define KESTRUM_BUILD_USER "kestrum on Linux"
#endif

namespace {
const char* const authorText = "Kestrum team, KDCM";
const char* const copyrightText =
    "Kestrum team, KDCM -- Copyright 2001-2026. All rights reserved.";
}  // namespace

qelVersion::qelVersion() : versionMajor(1), versionMinor(8) {
  // The date and the user must be set before the streams below, which copy them into the composed
  // texts.
  date = KESTRUM_BUILD_DATE;
  copyright = copyrightText;
  user = KESTRUM_BUILD_USER;

  std::ostringstream info;
  // With the numbers set above this gives "KESTRUM Version 1.8".
  info << "KESTRUM Version " << versionMajor << "." << versionMinor;
  versionInfo = info.str();

  std::ostringstream dateStr;
  dateStr << date;
  versionDate = dateStr.str();

  std::ostringstream author;
  author << authorText;
  versionInfoAuthor = author.str();

  std::ostringstream compiled;
  compiled << "-- Compiled by " << user;
  versionInfoCompiled = compiled.str();
}

qelVersion* qelVersion::the() {
  static qelVersion* singleInstance = nullptr;
  if (singleInstance == nullptr) {
    // The instance is never deleted, so the pointer handed out stays valid until the process ends.
    singleInstance = new qelVersion();
    assert(singleInstance != NULL);
  }
  return singleInstance;
}

short qelVersion::getVersionMajor() const { return versionMajor; }

short qelVersion::getVersionMinor() const { return versionMinor; }

qelString qelVersion::getDate() const { return date; }

qelString qelVersion::getVersionInfoDate() const {
  return versionInfo + " [" + versionDate + "]";
}

qelString qelVersion::getVersionInfo() const { return versionInfo; }

qelString qelVersion::getVersionDate() const { return versionDate; }

qelString qelVersion::getVersionInfoAuthor() const { return versionInfoAuthor; }

qelString qelVersion::getVersionInfoCompiled() const {
  return versionInfoCompiled;
}

qelString qelVersion::getCopyright() const { return copyright; }

qelString qelVersion::getUser() const { return user; }
