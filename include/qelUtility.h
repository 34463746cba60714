#ifndef qelUtility_h
#define qelUtility_h

/**
 * The utility function of all alternatives of a run. Only what the model
 * specification needs to assemble it is declared here; the utility
 * functions themselves complete the interface.
 */
class qelUtility {
 public:
  virtual ~qelUtility() {}
};

#endif
