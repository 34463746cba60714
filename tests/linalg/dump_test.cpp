// Matrix dump file: the byte layout, the round trip, and the refusal of
// short or inconsistent files without touching the matrix.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>

#include "linalg_testHelpers.h"
#include "qelHybridMatrix.h"
#include "testSupport.h"

using namespace linalgtest;

namespace {

// Little-endian image of integers and doubles, built independently of the
// writer.
struct Image {
  std::string bytes;
  // Appends the low byte first, so 3 becomes 03 00 00 00 whatever the byte order of the host.
  // Returning the image lets fields be chained in file order.
  Image& u32(std::uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((v >> (8 * b)) & 0xFF);
    return *this;
  }
  Image& real(double v) {
    // Copying into an integer gives the bit pattern of the double without reading it through a
    // pointer of another type; the shifts then fix the byte order.
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int b = 0; b < 8; ++b) bytes += static_cast<char>((bits >> (8 * b)) & 0xFF);
    return *this;
  }
  // Shortens the image to n bytes. An n beyond the current length would pad with zero bytes
  // instead.
  Image& cut(size_t n) {
    bytes.resize(n);
    return *this;
  }
};

TEST(DumpFile, LayoutAndRoundTrip) {
  qelHybridMatrix m = packed({{1.25, 2, 4}, {2, 3, 5}, {4, 5, -6e-300}});
  qelError* err = nullptr;
  // The old file is longer than the dump, which takes 12 + 6 * 8 = 60 bytes. Without truncation 40
  // of the x characters would remain at the end.
  kestrumtest::writeFile("m.dump", std::string(100, 'x'));
  m.dumpOnFile("m.dump", err);
  ASSERT_EQ(nullptr, err);
  Image expected;
  // The header is type, dimension and count; a dimension of 3 stores 3 * 4 / 2 = 6 values.
  expected.u32(0).u32(3).u32(6);
  for (double v : {1.25, 2.0, 3.0, 4.0, 5.0, -6e-300}) expected.real(v);
  EXPECT_EQ(expected.bytes, kestrumtest::readFile("m.dump"));

  ScreenConnection c;
  qelHybridMatrix target(3);
  // The type is in the file and gets replaced, while the penalty is not in it and must keep its 7.
  target.type = qelHybridMatrix::qelDiagonal;
  target.singularPenalty = 7;
  target.loadFromDumpFile("m.dump", err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(qelHybridMatrix::qelSymmetric, target.type);
  EXPECT_EQ(m.data, target.data);
  EXPECT_EQ(7.0, target.singularPenalty);
  EXPECT_TRUE(c.screen.lines.empty());

  // A diagonal matrix writes every stored value; dimension 0 is 12 bytes.
  qelHybridMatrix d(qelVariables{1, 2}, err);
  // Position 1 is element (1,0), which a diagonal matrix reads as 0. The dump copies the store and
  // not the elements, so the 9 reaches the file.
  d.data[1] = 9;
  d.dumpOnFile("d.dump", err);
  EXPECT_EQ(Image().u32(3).u32(2).u32(3).real(1).real(9).real(2).bytes,
            kestrumtest::readFile("d.dump"));
  qelHybridMatrix(0).dumpOnFile("e.dump", err);
  EXPECT_EQ(Image().u32(0).u32(0).u32(0).bytes, kestrumtest::readFile("e.dump"));
  target.loadFromDumpFile("e.dump", err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(0u, target.dimension);
  EXPECT_TRUE(target.data.empty());
}

TEST(DumpFile, LoadingANewDimensionResizesThePivotOrder) {
  qelHybridMatrix big = packed({{4, 1, 0}, {1, 5, 2}, {0, 2, 6}});
  qelError* err = nullptr;
  big.dumpOnFile("big.dump", err);
  // Starts at dimension 1, so its pivot order is too short for the loaded matrix. Loading has to
  // rebuild it as 0, 1, 2 before cholesky can work on three rows.
  qelHybridMatrix small(1);
  small.loadFromDumpFile("big.dump", err);
  ASSERT_EQ(nullptr, err);
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), small.permutation);
  EXPECT_EQ(1, small.cholesky(err));
  EXPECT_EQ(3u, small.inversePermutation.size());
}

TEST(DumpFile, BadFilesAreRefusedAndTheMatrixKept) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
    const char* gcount;  // debug line expected, or null
  };
  // Cut at 35 bytes, the last case has a header of 12 and two values of 16, leaving 7 bytes of the
  // third. The huge count is consistent, 92681 * 92682 / 2 = 4294930221, so it passes the
  // comparison with the dimension and the file must fail at its first value.
  const Case cases[] = {
      {"six bytes", Image().u32(0).cut(6).bytes,
       "Error: Error in reading dimension from dump file", nullptr},
      {"two bytes", Image().u32(0).cut(2).bytes,
       "Error: Error in reading type from dump file", "gcount = 2"},
      {"no count", Image().u32(0).u32(2).bytes,
       "Error: Error in reading count from dump file", nullptr},
      {"count for another dimension", Image().u32(0).u32(3).u32(3).real(1).real(2).real(3).bytes,
       "Error: Count 3 in dump file bad.dump does not match dimension 3", nullptr},
      {"huge count in a short file", Image().u32(0).u32(92681).u32(4294930221u).bytes,
       "Error: Error in reading entry 0 from dump file", "gcount = 0"},
      {"unknown type", Image().u32(4).u32(1).u32(1).real(1).bytes,
       "Error: Type 4 in dump file bad.dump is not a matrix type", nullptr},
      {"missing value", Image().u32(0).u32(2).u32(3).real(1).bytes,
       "Error: Error in reading entry 1 from dump file", "gcount = 0"},
      {"partial value", Image().u32(0).u32(2).u32(3).real(1).real(2).real(3).cut(35).bytes,
       "Error: Error in reading entry 2 from dump file", "gcount = 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestrumtest::writeFile("bad.dump", c.bytes);
    qelHybridMatrix m = packed({{1, 2}, {2, 3}});
    // The files with a valid type say 0, symmetric. Starting from another type reveals a load that
    // stores header fields before the whole file has been read.
    m.type = qelHybridMatrix::qelLowerTriangular;
    ScreenConnection screen;
    qelError* err = nullptr;
    m.loadFromDumpFile("bad.dump", err);
    EXPECT_EQ(c.error, takeError(err));
    EXPECT_EQ((std::vector<qelReal>{1, 2, 3}), m.data);
    EXPECT_EQ(2u, m.dimension);
    EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, m.type);
    // Cases with a null gcount make no claim about the debug lines.
    if (c.gcount != nullptr) {
      EXPECT_EQ(1, screen.screen.count(c.gcount));
      EXPECT_EQ(1, screen.screen.count("size   = "));
    }
  }
}

TEST(DumpFile, MissingFilesAndTrailingBytes) {
  ScreenConnection c;
  qelHybridMatrix m(2);
  qelError* err = nullptr;
  // A file that does not exist is reported like an empty one: the first read, of the 4-byte type,
  // gets 0 bytes. Writing below has an error of its own for a failed open.
  m.loadFromDumpFile("no-such.dump", err);
  EXPECT_EQ("Error: Error in reading type from dump file", takeError(err));
  EXPECT_EQ(1, c.screen.count("gcount = 0"));
  EXPECT_EQ(1, c.screen.count("size   = 4"));

  m.dumpOnFile("no-such-dir/m.dump", err);
  EXPECT_EQ("Error: Cannot open dump file no-such-dir/m.dump for writing",
            takeError(err));
  EXPECT_FALSE(kestrumtest::fileExists("no-such-dir/m.dump"));

  // A device that accepts the open and refuses every write.
  if (std::ifstream("/dev/full")) {
    // The 60 bytes can sit in a stream buffer, so the refusal may appear no earlier than the flush
    // or close, and the dump has to notice it there.
    qelHybridMatrix(3).dumpOnFile("/dev/full", err);
    EXPECT_EQ("Error: Error in writing dump file /dev/full", takeError(err));
  }

  kestrumtest::writeFile(
      "extra.dump", Image().u32(1).u32(1).u32(1).real(2.5).real(9).bytes + "tail");
  // The count of 1 ends the reading, so the extra value and the text after it are ignored. The
  // matrix also shrinks from dimension 2 to 1.
  m.loadFromDumpFile("extra.dump", err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(qelHybridMatrix::qelLowerTriangular, m.type);
  EXPECT_EQ(std::vector<qelReal>{2.5}, m.data);
}

}  // namespace
