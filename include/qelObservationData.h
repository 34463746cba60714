#ifndef qelObservationData_h
#define qelObservationData_h

#include <iosfwd>
#include <memory>
#include <vector>

#include "qelDrawLayout.h"
#include "qelMissingCode.h"
#include "qelNumbersOfCode.h"
#include "qelPanelDraws.h"
#include "qelTypes.h"
#include "qelValueBlock.h"
#include "qelVariables.h"

/**
 * One choice observation of the sample. The generated estimator reads
 * `choice`, `weight`, `group`, `attributes[id].value` and `availability`
 * by name, so these names are fixed; it reads the draws through getDraw
 * and isDrawAtZero, which resolve the panel draws of the individual too.
 */
class qelObservationData {

 public:
  /// One attribute of an observation: its value only (the names of the
  /// attributes belong to the specification, once for the whole sample).
  class qelAttributes {
   public:
    /// The missing-value code of the settings.
    qelAttributes();
    void writeAttrBinary(std::ostream& out) const;
    void readAttrBinary(std::istream& in);
    qelReal value;
  };
  /// The attributes of an observation, by id: a block of the record's own,
  /// or values lent by the sample's store.
  typedef qelValueBlock<qelAttributes> qelAttributeBlock;
  /// One availability flag per alternative, stored as the attributes are.
  typedef qelValueBlock<qelBoolean> qelAvailabilityBlock;

  /// Choice 0, both weights 1, isLast true, group 0, id 0, no vectors, no
  /// draw layout.
  qelObservationData();
  /// Sized record: nAlt availabilities (all false), nAttr default
  /// attributes, nDraws draws of nDrawAttr zeros, all held by the
  /// observation, with their mass-at-zero flags, and nSnp SNP values.
  qelObservationData(unsigned long nAlt, unsigned long nAttr,
                     unsigned long nDrawAttr, unsigned short nSnp,
                     unsigned long nDraws);
  /// Sized record with the draw blocks of `layout`: the observation's own
  /// block, and a block of zeros in place of its individual's panel draws.
  qelObservationData(unsigned long nAlt, unsigned long nAttr,
                     const std::shared_ptr<const qelDrawLayout>& layout);

  /// Draw `drawNumber` (from 1) of draw attribute `drawIndex` (from 0),
  /// read in place from the observation's block or, for a panel
  /// attribute, from its individual's. The caller guarantees both numbers
  /// are within the layout. Always inlined: the generated estimator reads
  /// it per item, draw and attribute in passes whose functions are large
  /// enough for the compiler to call it out of line otherwise.
  inline __attribute__((always_inline)) qelReal getDraw(
      unsigned long drawNumber, unsigned long drawIndex) const {
    const qelDrawLayout& l = *drawLayout;
    const unsigned long c = l.getColumn(drawIndex);
    return l.isPanel(drawIndex)
               ? panelDraws->values[(drawNumber - 1) *
                                        l.getIndividualWidth() + c]
               : draws[(drawNumber - 1) * l.getObservationWidth() + c];
  }
  /// True where that draw fell on the mass at zero of its attribute.
  qelBoolean isDrawAtZero(unsigned long drawNumber,
                          unsigned long drawIndex) const {
    const qelDrawLayout& l = *drawLayout;
    if (!l.keepsMassAtZero()) {
      return qelFALSE;
    }
    const unsigned long c = l.getColumn(drawIndex);
    return l.isPanel(drawIndex)
               ? panelDraws->massAtZero[(drawNumber - 1) *
                                            l.getIndividualWidth() + c]
               : massAtZero[(drawNumber - 1) * l.getObservationWidth() + c];
  }
  /// Value of SNP term `term` (from 0) for draw `drawNumber` (from 1).
  qelReal getSnpValue(unsigned long drawNumber, unsigned short term) const {
    return unifDrawsForSnpPolynomial[(drawNumber - 1) *
                                         drawLayout->getNbrSnpTerms() + term];
  }
  /// Writes a draw, and its flag, of an attribute that the observation
  /// holds itself (not a panel attribute).
  void setDraw(unsigned long drawNumber, unsigned long drawIndex,
               qelReal value, qelBoolean atZero = qelFALSE);
  /// The bytes the record holds, its blocks included.
  unsigned long computeMemorySize() const;
  /// The bytes of a record and of its attribute and availability blocks
  /// for that many attributes and alternatives (its draw blocks apart).
  static unsigned long recordMemorySize(unsigned long nAttributes,
                                        unsigned long nAlternatives);

  /// Appends the record in the binary sample file layout; every field but
  /// `memorySize`, the layout and the panel draws (the individual's record
  /// holds those) is written.
  void writeBinary(std::ostream& out) const;
  /// Fills the record from the next binary record, reusing its storage;
  /// the layout and the panel draws stay as they were. On a short read the
  /// stream is left failed and the record must not be used.
  void readBinary(std::istream& in);

  /// User id of the chosen alternative (for an ordinal logit: the interval).
  unsigned long choice;
  qelReal aggWeight;
  qelReal weight;
  /// True when the observation closes its aggregate observation.
  qelBoolean isLast;
  /// Whether an attribute entry may hold the missing-value code: the
  /// sample reader, which tests every attribute that it computes
  /// (qelMissingCode), sets it where one is missing, a cell that holds
  /// the code or an expression that gives the code from one
  /// (qelExpressionCells); true in a record that the reader did not fill,
  /// whose entries are the code until set. The logit's pass leaves the
  /// observations where it is set to the general steps, which test each
  /// term's attribute (attributeIsMissing). Beside isLast, in the same
  /// word.
  qelBoolean holdsMissingCode;
  /// Bytes of memory that a stored copy of the record takes: the record
  /// itself, its attribute values and the heap blocks of its other lists
  /// (set by the sized constructor). In the same word as isLast.
  unsigned int memorySize;
  unsigned long group;
  /// Number of the data row the observation comes from, from 1.
  unsigned long id;

  /// One entry per attribute id.
  qelAttributeBlock attributes;
  /// One flag per alternative, internal order.
  qelAvailabilityBlock availability;
  /// Whether attribute `attrId` (within `attributes`) is missing: the
  /// observation may hold the code, the entry is the code `code`, and it
  /// is no number of the code's value (`numbers`, the table of the sample
  /// that holds the observation, which knows it by its `id`). The check of
  /// the cells when the data are read, the scaling and the centring ask
  /// here; after that check no pass tests a cell. The answer costs one test
  /// where the entry is not the code, and the table is looked at only
  /// where it is.
  bool attributeIsMissing(unsigned long attrId, float code,
                          const qelNumbersOfCode& numbers) const {
    return holdsMissingCode &&
           qelMissingCode::holds(attributes[attrId].value, code) &&
           !numbers.holds(id, attrId);
  }
  /// The draws of the attributes that the observation holds itself, flat
  /// and draw-major (see qelDrawLayout).
  qelValueBlock<qelReal> draws;
  /// Same shape as `draws`, or empty when no attribute has a mass at
  /// zero: true where that draw fell on the probability mass at zero of
  /// its draw attribute (the draw value is then not used).
  qelValueBlock<qelBoolean> massAtZero;
  /// R rows of S values: the SNP terms' polynomials at each draw.
  qelValueBlock<qelReal> unifDrawsForSnpPolynomial;
  /// Where the draws live, shared by the whole sample.
  std::shared_ptr<const qelDrawLayout> drawLayout;
  /// The panel draws of the observation's individual (shared, read-only).
  std::shared_ptr<const qelPanelDraws> panelDraws;
  /// C++ text, in the generated estimator, of draw attribute `drawIndex` of
  /// the current draw (`drawNumber`, from 1) of `observation`, and of its
  /// mass-at-zero flag. Every writer of generated code goes through these,
  /// so that the layout of the draws is known in one place.
  static qelString cppDrawText(unsigned long drawIndex);
  static qelString cppDrawAtZeroText(unsigned long drawIndex);
  /// C++ text of `code` guarded by the mass-at-zero flag of draw attribute
  /// `drawIndex`: 0.0 when the current draw fell on the mass at zero,
  /// `code` otherwise; `code` itself when `drawIndex` is qelBadId (no mass
  /// at zero).
  static qelString cppGuardedByDrawAtZero(unsigned long drawIndex,
                                          const qelString& code);
  /// The statement that copies the current draw of draw attribute
  /// `drawIndex` of `observation` into the work array `drawValue`, and the
  /// text of that copy: the blocks of one observation and draw copy every
  /// draw attribute once, before any text that reads the copies.
  static qelString cppDrawFetchText(unsigned long drawIndex);
  static qelString cppFetchedDrawText(unsigned long drawIndex);


  /// Bytes that the heap takes for a block of `bytes` bytes (its
  /// bookkeeping and rounding included); 0 for no block.
  static unsigned long heapBlockSize(unsigned long bytes);
};

std::ostream& operator<<(std::ostream& out,
                         const qelObservationData::qelAttributes& a);
std::ostream& operator<<(std::ostream& out, const qelObservationData& o);

#endif
