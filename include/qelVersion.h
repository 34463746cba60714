#ifndef qelVersion_h
#define qelVersion_h

#include "qelTypes.h"

/// Identification of this build: release numbers, build date and the texts
/// derived from them.
class qelVersion {
 public:
  static qelVersion* the();
  short getVersionMajor() const;
  short getVersionMinor() const;
  qelString getDate() const;
  /// Version text, " [", the build date and "]".
  qelString getVersionInfoDate() const;
  /// "KESTRUM Version 1.8".
  qelString getVersionInfo() const;
  qelString getVersionDate() const;
  qelString getVersionInfoAuthor() const;
  /// "-- Compiled by " and the build user text.
  qelString getVersionInfoCompiled() const;
  qelString getCopyright() const;
  qelString getUser() const;

 private:
  qelVersion();
  qelVersion(const qelVersion&) = delete;
  qelVersion& operator=(const qelVersion&) = delete;

  short versionMajor;
  short versionMinor;
  qelString date;
  qelString versionInfo;
  qelString versionDate;
  qelString versionInfoAuthor;
  qelString versionInfoCompiled;
  qelString user;
  qelString copyright;
};

#endif
