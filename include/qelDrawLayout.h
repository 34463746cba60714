#ifndef qelDrawLayout_h
#define qelDrawLayout_h

#include <iosfwd>
#include <vector>

#include "qelTypes.h"

/**
 * Where the draws of a sample live, shared by all its observations. Each
 * observation holds the draws of the draw attributes that are drawn anew
 * for every observation; the draws of panel attributes (drawn once per
 * individual) are held once by the individual. Both blocks are flat and
 * draw-major: draw r (from 0) of the attribute in column c of a block of
 * width W is element r * W + c. The mass-at-zero flags, when some
 * attribute has a mass at zero, have the same shape; the SNP values of an
 * observation are R rows of S values.
 */
class qelDrawLayout {
 public:
  /// No draws.
  qelDrawLayout();
  /// nDraws draws of one value per draw attribute; attribute k belongs to
  /// the individual when panel[k] is true. massAtZero: whether the flags
  /// are kept. nSnp: the number of SNP values per draw.
  qelDrawLayout(unsigned long nDraws, const std::vector<qelBoolean>& panel,
                qelBoolean massAtZero, unsigned short nSnp);

  unsigned long getNumberOfDraws() const { return nDraws; }
  unsigned long getNbrDrawAttributes() const { return panelFlags.size(); }
  qelBoolean isPanel(unsigned long k) const { return panelFlags[k]; }
  /// Column of attribute k in its block (the observation's or the
  /// individual's).
  unsigned long getColumn(unsigned long k) const { return columns[k]; }
  /// Values per draw in an observation's block and in an individual's.
  unsigned long getObservationWidth() const { return observationWidth; }
  unsigned long getIndividualWidth() const { return individualWidth; }
  qelBoolean keepsMassAtZero() const { return massAtZeroFlags; }
  unsigned short getNbrSnpTerms() const { return nSnp; }

  /// Element counts of the blocks, computed without wrapping: a size that
  /// does not fit is returned as the largest value.
  unsigned long observationDrawCount() const;
  unsigned long individualDrawCount() const;
  unsigned long snpValueCount() const;
  /// Bytes of the draw blocks of one observation (draws, flags, SNP
  /// values) and of one individual (panel draws and flags), as reals so
  /// that no size wraps.
  qelReal observationBytes() const;
  qelReal individualBytes() const;

  bool operator==(const qelDrawLayout& other) const;
  bool operator!=(const qelDrawLayout& other) const {
    return !(*this == other);
  }

  void writeBinary(std::ostream& out) const;
  /// Fills the layout from what writeBinary wrote; a short or damaged
  /// record leaves the stream failed.
  void readBinary(std::istream& in);

 private:
  void computeColumns();
  unsigned long nDraws;
  std::vector<qelBoolean> panelFlags;
  std::vector<unsigned long> columns;
  unsigned long observationWidth;
  unsigned long individualWidth;
  qelBoolean massAtZeroFlags;
  unsigned short nSnp;
};

#endif
