#ifndef qelObservationData_h
#define qelObservationData_h

#include <iosfwd>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

/**
 * One choice observation of the sample. The generated estimator reads
 * `choice`, `weight`, `group`, `attributes[id].value`, `availability`,
 * `draws` and `massAtZero` by name, so these names are fixed.
 */
class qelObservationData {

 public:
  /// One attribute of an observation.
  class qelAttributes {
   public:
    /// Name "__noname" and the missing-value code of the settings.
    qelAttributes();
    void writeAttrBinary(std::ostream& out) const;
    void readAttrBinary(std::istream& in);
    qelString name;
    qelReal value;
  };

  /// Choice 0, both weights 1, isLast true, group 0, id 0, no vectors.
  qelObservationData();
  /// Sized record: nAlt availabilities (all false), nAttr default
  /// attributes, nDraws draws of nDrawAttr zeros (with their mass-at-zero
  /// flags) and of nSnp SNP values.
  qelObservationData(unsigned long nAlt, unsigned long nAttr,
                     unsigned long nDrawAttr, unsigned short nSnp,
                     unsigned long nDraws);

  /// Appends the record in the binary sample file layout; every field but
  /// `memorySize` is written.
  void writeBinary(std::ostream& out) const;
  /// Fills the record from the next binary record. On a short read the
  /// stream is left failed and the record must not be used.
  void readBinary(std::istream& in);

  /// User id of the chosen alternative (for an ordinal logit: the interval).
  unsigned long choice;
  qelReal aggWeight;
  qelReal weight;
  /// True when the observation closes its aggregate observation.
  qelBoolean isLast;
  unsigned long group;
  /// Number of the data row the observation comes from, from 1.
  unsigned long id;

  /// One entry per attribute id.
  std::vector<qelAttributes> attributes;
  /// One flag per alternative, internal order.
  std::vector<qelBoolean> availability;
  /// One vector per draw: entry d - 1 holds, for draw number d, one value
  /// per draw attribute.
  std::vector<qelVariables> draws;
  /// Same shape as `draws`: true where that draw fell on the probability
  /// mass at zero of its draw attribute (the draw value is then not used).
  std::vector<std::vector<qelBoolean> > massAtZero;
  /// Per draw, the values of the SNP terms' polynomials.
  std::vector<qelVariables> unifDrawsForSnpPolynomial;
  /// C++ text, in the generated estimator, of draw attribute `drawIndex` of
  /// the current draw (`drawNumber`, from 1) of `observation`, and of its
  /// mass-at-zero flag. Every writer of generated code goes through these,
  /// so that the layout of the draws is known in one place.
  static qelString cppDrawText(unsigned long drawIndex);
  static qelString cppDrawAtZeroText(unsigned long drawIndex);

  /// Estimate in bytes of the memory held by the record.
  unsigned long memorySize;
};

std::ostream& operator<<(std::ostream& out,
                         const qelObservationData::qelAttributes& a);
std::ostream& operator<<(std::ostream& out, const qelObservationData& o);

#endif
