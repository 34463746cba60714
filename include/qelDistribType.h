#ifndef qelDistribType_h
#define qelDistribType_h

/// Distribution of the draws of a random coefficient.
enum qelDistribType : int {
  NORMAL_DIST = 0,
  UNIF_DIST = 1
};

#endif
