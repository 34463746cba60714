#ifndef qelParameterDescriptor_h
#define qelParameterDescriptor_h

#include "qelTypes.h"

class qelParameters;

// One entry of the settings catalogue as the parameters-file reader sees it:
// the key, the section in which the key is accepted, the kind of value it
// takes and the setter that receives the value. Exactly one of the three
// setters is set, the one of the entry's kind.
class qelParameterDescriptor {
public:
  enum kind { qelLONG, qelFLOAT, qelSTRING };

  const char* key;
  // Section name with its brackets, as written in the file ("[GEV]").
  const char* section;
  kind valueKind;
  void (qelParameters::*setLong)(const long&);
  void (qelParameters::*setFloat)(const float&);
  void (qelParameters::*setString)(const qelString&);
};

#endif
