/*
 * Checks the sources of random and quasi-random numbers: primes and Halton series, pseudo-random
 * and stratified uniforms, normal and centred draws, draws read from files, a weighted choice of
 * categories, and Legendre polynomials. A uniform source is lent to a draw generator by
 * setUniform, and the results are compared with closed formulas, tabulated values or statistical
 * bounds. FixedUniform replaces the source where a result must follow from known input, and
 * ErrorSlot receives the errors that the calls report. Parameters and file names are process-wide
 * objects, so the tests that need special values set them before they build or use a generator.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "qelCenteredUniform.h"
#include "qelDiscreteDistribution.h"
#include "qelDisplay.h"
#include "qelDrawsFromFile.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelHalton.h"
#include "qelHessTrain.h"
#include "qelLegendre.h"
#include "qelNormal.h"
#include "qelNormalWichura.h"
#include "qelParameters.h"
#include "qelPrimeNumbers.h"
#include "qelUnixUniform.h"
#include "testSupport.h"

namespace {

// A uniform source that hands out given numbers in turn.
class FixedUniform : public qelUniform {
 public:
  // The list must not be empty, since getUniform takes a remainder by its size.
  explicit FixedUniform(std::vector<qelReal> v) : values(v), next(0) {}
  using qelUniform::getUniform;
  // The using declaration above keeps any other overload of the base class visible, which this
  // override would hide. The error pointer is left alone, so this source cannot fail.
  qelReal getUniform(qelError*& /*err*/) override {
    // The list is read in a circle: with three values the fourth call gives the first one again.
    return values[next++ % values.size()];
  }

 private:
  std::vector<qelReal> values;
  std::size_t next;
};

// Owns the error that a call stores in err and deletes it at the end of the scope, so an ASSERT
// that leaves a test early leaks nothing. A slot must not be copied, or two destructors would
// delete the same error.
struct ErrorSlot {
  qelError* err = NULL;
  ~ErrorSlot() { delete err; }
  // Gives an empty text when there is no error, so a comparison with an expected message can be
  // made without a check for NULL.
  std::string text() { return err ? err->describe() : std::string(); }
  // Setting err to NULL after the delete keeps the destructor from deleting it again and lets the
  // next check see new errors only.
  void clear() {
    delete err;
    err = NULL;
  }
};

}  // namespace

TEST(PrimeNumbers, SieveUpToTheBound) {
  struct Case {
    unsigned long bound;
    std::vector<unsigned long> primes;
  };
  // The bound itself belongs to the range, so 2 gives {2}; 0 and 1 give an empty table, and 4 adds
  // nothing to {2, 3}.
  for (const Case& c : std::vector<Case>{{0, {}}, {1, {}}, {2, {2}},
                                         {4, {2, 3}}, {10, {2, 3, 5, 7}}}) {
    qelPrimeNumbers table(c.bound);
    // A wrong size ends the test here, before the loop asks for indexes the table may not have.
    ASSERT_EQ(c.primes.size(), table.getNumberOfPrimes()) << c.bound;
    ErrorSlot e;
    for (std::size_t i = 0; i < c.primes.size(); ++i) {
      EXPECT_EQ(c.primes[i], table.getPrime(i, e.err));
    }
    EXPECT_EQ(NULL, e.err);
  }
  qelPrimeNumbers table(1000);
  ErrorSlot e;
  // Indexes start at 0: of the 168 primes up to 1000 the last, 997, has index 167, and index 168
  // gives 0 together with an error.
  EXPECT_EQ(997UL, table.getPrime(167, e.err));
  EXPECT_EQ(0UL, table.getPrime(168, e.err));
  EXPECT_EQ("Error: There are only 168 primes available", e.text());
}

// The radical inverse of index n in base b, computed digit by digit.
static qelReal radicalInverse(unsigned int base, unsigned int n) {
  // Index 6 in base 2 is 110: its digits from the right are 0, 1, 1 with the scales 1/2, 1/4, 1/8,
  // which gives 0.375.
  qelReal value = 0.0, scale = 1.0 / base;
  for (; n > 0; n /= base, scale /= base) value += (n % base) * scale;
  return value;
}

TEST(Halton, EachDrawVariableKeepsItsPrime) {
  // One row for each of the bases 2, 3 and 5, with the indexes 1 to 5; index 0, whose value is 0,
  // is not part of the series. Index 5 in base 5 is written 10, hence 0/5 + 1/25 = 0.04.
  const std::vector<std::vector<qelReal> > expected = {
      {0.5, 0.25, 0.75, 0.125, 0.625},
      {1.0 / 3, 2.0 / 3, 1.0 / 9, 4.0 / 9, 7.0 / 9},
      {0.2, 0.4, 0.6, 0.8, 0.04}};
  for (unsigned int d = 0; d < 3; ++d) {
    for (unsigned int i = 0; i < 5; ++i) {
      // The helper and the table written by hand confirm each other before the generators are
      // measured against the table.
      EXPECT_NEAR(radicalInverse(d == 0 ? 2 : d == 1 ? 3 : 5, i + 1),
                  expected[d][i], 1e-15);
    }
  }
  ErrorSlot e;
  // Requested variable by variable, last variable first: every variable
  // still gets the sequence of its own prime.
  qelHalton halton(3, e.err);
  ASSERT_EQ(NULL, e.err);
  for (int d = 2; d >= 0; --d) {
    for (unsigned int i = 0; i < 5; ++i) {
      EXPECT_NEAR(expected[d][i], halton.getUniform(d, e.err), 1e-15);
    }
  }
  // Served in turn without a variable: dimension k mod D.
  qelHalton turns(3, e.err);
  std::vector<qelReal> first9;
  for (int k = 0; k < 9; ++k) first9.push_back(turns.getUniform(e.err));
  // Three calls make one round over the variables: 0.5, 1/3, 0.2 are index 1 in the bases 2, 3, 5;
  // the next three are index 2, the last three index 3.
  const std::vector<qelReal> interleaved = {0.5,  1.0 / 3, 0.2,  0.25, 2.0 / 3,
                                            0.4,  0.75,    1.0 / 9, 0.6};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(interleaved[k], first9[k], 1e-15);
  EXPECT_EQ(NULL, e.err);
  // Variables are numbered from 0, so 3 is one past the last of three.
  halton.getUniform(3, e.err);
  EXPECT_NE(nullptr, e.err);
}

// The sequences give, to the last bit, the radical inverse summed from the
// least significant digit with base^-(j + 1) from pow, over several digit
// carries of each base.
TEST(Halton, SequencesMatchThePowerFormulaBitForBit) {
  // Each smaller term is added to the sum of the larger ones: index 3 in base 2 gives 0.5, then
  // 0.25 + 0.5 = 0.75. The order of the additions decides the rounding, and the comparison below
  // is exact, so neither may be rearranged.
  auto powerFormula = [](unsigned int base, unsigned int index) {
    qelReal result = 0.0, exponent = -1.0;
    for (; index > 0; index /= base, exponent -= 1.0) {
      result = std::pow(static_cast<qelReal>(base), exponent) * (index % base) +
               result;
    }
    return result;
  };
  ErrorSlot e;
  qelHalton halton(4, e.err);
  const unsigned int primes[4] = {2, 3, 5, 7};
  // Up to 5000 an index has as many as 13 digits in base 2 and 5 digits in base 7.
  for (unsigned int i = 1; i <= 5000; ++i) {
    for (unsigned int d = 0; d < 4; ++d) {
      const qelReal expected = powerFormula(primes[d], i);
      // The generator moves on by one index per call and variable, so this must stay the only call
      // for d in each turn of i.
      ASSERT_EQ(expected, halton.getUniform(d, e.err)) << d << " " << i;
      ASSERT_EQ(expected, qelHalton::computeHalton(primes[d], i));
    }
  }
  EXPECT_EQ(NULL, e.err);
}

TEST(Halton, TooFewPrimesIsAnError) {
  // The primes up to 10 are 2, 3, 5 and 7: four series can be made, a fifth cannot. The bound is
  // set first because the constructor already reports the shortage.
  qelParameters::the()->setgevMaxPrimeNumber(10);
  ErrorSlot e;
  qelHalton four(4, e.err);
  EXPECT_EQ(NULL, e.err);
  qelHalton five(5, e.err);
  EXPECT_EQ(
      "Error: 5 Halton series must be generated, but there are only 4 prime "
      "numbers available\nIncrease the value of gevMaxPrimeNumber in the "
      "parameters file",
      e.text());
}

// The bounds are strict because the normal quantile has no finite value at 0 or at 1.
TEST(UnixUniform, NumbersAreStrictlyInsideZeroOneAndRestartWithTheSeed) {
  qelUnixUniform u(42);
  ErrorSlot e;
  std::vector<qelReal> a;
  for (int i = 0; i < 1000; ++i) {
    qelReal x = u.getUniform(e.err);
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 1.0);
    a.push_back(x);
  }
  // No number is taken from this second object: building it with the seed 42 is enough to send u
  // back to its first number, so the two share one stream.
  qelUnixUniform again(42);
  EXPECT_EQ(a[0], u.getUniform(e.err));  // reseeding restarts the stream
  EXPECT_EQ(42UL, u.getSeed());
}

TEST(HessTrain, OneDrawInEachStratumWithOneShift) {
  qelUnixUniform shift(7);
  const unsigned long r = 10;
  qelHessTrain mlhs(r, &shift);
  ErrorSlot e;
  // Every run of r draws has to fill the r strata anew, so several blocks are taken without
  // rebuilding the generator.
  for (int block = 0; block < 3; ++block) {
    std::vector<qelReal> values;
    for (unsigned long i = 0; i < r; ++i) values.push_back(mlhs.getUniform(e.err));
    std::vector<qelReal> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    // The smallest value is a / r, which gives the common shift a. A smallest value of 0.037 with
    // r = 10 means a = 0.37, and the others must then be 0.137, 0.237 and so on.
    const qelReal a = sorted[0] * r;
    EXPECT_GT(a, 0.0);
    EXPECT_LT(a, 1.0);
    for (unsigned long i = 0; i < r; ++i) {
      EXPECT_EQ(i, static_cast<unsigned long>(std::floor(sorted[i] * r)));
      EXPECT_NEAR(sorted[i], (i + a) / r, 1e-14);
    }
  }
  EXPECT_EQ(NULL, e.err);
}

TEST(NormalWichura, KnownQuantilesAndInverseOfPhi) {
  qelNormalWichura normal;
  struct Case {
    qelReal p, x;
  };
  // The probabilities cover the centre, a symmetric pair (0.975 and 0.025) and the far lower tail.
  for (const Case& c : std::vector<Case>{{0.5, 0.0},
                                         {0.975, 1.959963984540054},
                                         {0.9, 1.2815515655446004},
                                         {0.025, -1.959963984540054},
                                         {1e-12, -7.034483825301131},
                                         {1.0 / 32768, -4.008772594168593}}) {
    EXPECT_NEAR(c.x, normal.quantile(c.p), 1e-14) << c.p;
  }
  // At 0 and 1 the true quantile is infinite; the function gives 0 there, the same value as at
  // 0.5.
  EXPECT_EQ(0.0, normal.quantile(0.0));
  EXPECT_EQ(0.0, normal.quantile(1.0));
  // Phi of the quantile gives p back, in the centre, the intermediate
  // region and the far tail.
  qelNormalCdf phi;
  ErrorSlot e;
  for (qelReal p : {1e-12, 1e-6, 1.0 / 32768, 0.01, 0.2, 0.5, 0.7, 0.99,
                    1 - 1e-6}) {
    qelReal x = normal.quantile(p);
    // The ratio is compared, not the difference: at p = 1e-12 a difference would stay within 1e-8
    // whatever the quantile was.
    EXPECT_NEAR(1.0, phi(x, e.err) / p, 1e-8) << p;
  }
}

TEST(NormalWichura, PseudoRandomDrawsHaveMeanZeroAndVarianceOne) {
  // The fixed seed makes the sums repeatable, so the statistical bounds below do not fail by
  // chance from run to run.
  qelUnixUniform u(9021967);
  qelNormalWichura normal;
  normal.setUniform(&u);
  ErrorSlot e;
  const int n = 20000;
  qelReal sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    qelReal x = normal.getNextValue(e.err);
    sum += x;
    sum2 += x * x;
  }
  ASSERT_EQ(NULL, e.err);
  qelReal mean = sum / n;
  qelReal variance = sum2 / n - mean * mean;
  // Four standard errors: sd of the mean 1/sqrt(n), of the variance
  // sqrt(2/n).
  EXPECT_NEAR(0.0, mean, 4.0 / std::sqrt(n));
  // With n = 20000 the bounds are about 0.028 for the mean and 0.04 for the variance.
  EXPECT_NEAR(1.0, variance, 4.0 * std::sqrt(2.0 / n));
}

TEST(DrawGenerators, ZeroOneDrawIsTheNumberBehindTheDraw) {
  FixedUniform u({0.975, 0.25, 0.0});
  qelNormalWichura normal;
  qelCenteredUniform centred;
  ErrorSlot e;
  // Without a uniform source the draw is 0 and the error says why.
  EXPECT_EQ(0.0, centred.getNextValue(e.err));
  EXPECT_EQ("Error: No pseudo-random generator specified", e.text());
  e.clear();
  normal.setUniform(&u);
  centred.setUniform(&u);
  // Both generators read from the same u, so the order of the calls decides who gets which number:
  // this one takes 0.975.
  normal.getNextValue(e.err);
  EXPECT_EQ(0.975, normal.getZeroOneDraw(e.err));
  // Asking twice shows that the number is only remembered: a call that took a new one would move
  // the shared list on.
  EXPECT_EQ(0.975, normal.getZeroOneDraw(e.err));
  // The centred draw is 2u - 1, so 0.25 becomes -0.5 and the 0.0 that follows becomes -1.
  EXPECT_EQ(-0.5, centred.getNextValue(e.err));
  EXPECT_EQ(0.25, centred.getZeroOneDraw(e.err));
  EXPECT_EQ(-1.0, centred.getNextValue(e.err));
  EXPECT_EQ(NULL, e.err);
}

TEST(DrawGenerators, DumpsWriteEveryDrawWithSeventeenDigits) {
  qelFileNames::the()->resetProcessState();
  qelParameters::the()->setgevDumpDrawsOnFile(1);
  ErrorSlot e;
  std::string ndraws = qelFileNames::the()->getNormalDrawLogFile(e.err);
  std::string udraws = qelFileNames::the()->getUnifDrawLogFile(e.err);
  std::vector<qelReal> drawn;
  {
    // The inner block ends before the files are opened for reading, so the generators are
    // destroyed and their dumps closed by then.
    FixedUniform u({0.9, 0.0, 0.3});
    qelNormalWichura normal;
    qelCenteredUniform centred;
    normal.setUniform(&u);
    centred.setUniform(&u);
    drawn.push_back(normal.getNextValue(e.err));
    normal.getNextValue(e.err);  // p = 0: no dump line
    drawn.push_back(centred.getNextValue(e.err));
  }
  std::ifstream n(ndraws.c_str()), c(udraws.c_str());
  std::vector<qelReal> normalLines, centredLines;
  for (qelReal x; n >> x;) normalLines.push_back(x);
  for (qelReal x; c >> x;) centredLines.push_back(x);
  // The comparison is exact because seventeen significant digits bring a double back unchanged.
  EXPECT_EQ(std::vector<qelReal>{drawn[0]}, normalLines);
  EXPECT_EQ(std::vector<qelReal>{drawn[1]}, centredLines);
}

// A dump that was asked for and cannot be created is an error of the
// draws, not a warning after which the draws go on unrecorded.
TEST(DrawGenerators, DumpThatCannotBeCreatedIsAnError) {
  qelFileNames::the()->resetProcessState();
  qelFileNames::the()->setModelName("no_such_directory/m");
  qelParameters::the()->setgevDumpDrawsOnFile(1);
  FixedUniform u({0.9});
  qelNormalWichura normal;
  qelCenteredUniform centred;
  normal.setUniform(&u);
  centred.setUniform(&u);
  for (qelUniformDrawGenerator* g :
       {static_cast<qelUniformDrawGenerator*>(&normal),
        static_cast<qelUniformDrawGenerator*>(&centred)}) {
    // The second call must fail like the first; a fresh slot in each turn keeps the first error
    // from hiding a missing second one.
    for (int i = 0; i < 2; ++i) {
      ErrorSlot e;
      EXPECT_EQ(0.0, g->getNextValue(e.err));
      EXPECT_EQ(0U, e.text().find("Error: Cannot create the draws dump "
                                  "no_such_directory/m."))
          << e.text();
    }
  }
}

namespace {

// In a child process that may write nothing to a file (a full disk): the
// draws go into the dump's buffer without error, and closing the dump once
// the draws are made says that it could not be written. Ends with status 0
// when it does.
void dumpOnAFullDisk() {
  // By default this signal ends the process at the first write beyond the limit. Ignored, it
  // leaves a failed write that the dump can report.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  // Lowering the hard limit too cannot normally be undone, which is one more reason to do this in
  // a child process.
  limit.rlim_cur = limit.rlim_max = 0;
  setrlimit(RLIMIT_FSIZE, &limit);
  qelFileNames::the()->setModelName("m");
  qelParameters::the()->setgevDumpDrawsOnFile(1);
  FixedUniform u({0.9, 0.3});
  qelNormalWichura normal;
  normal.setUniform(&u);
  ErrorSlot e;
  normal.getNextValue(e.err);
  normal.getNextValue(e.err);
  // Status 1 means that the draws themselves already failed, status 2 that closing gave another
  // message or none. _Exit leaves at once, without destructors.
  if (e.err != NULL) std::_Exit(1);
  normal.closeDump(e.err);
  std::_Exit(e.text() == "Error: Error while writing the file m.ndraws" ? 0
                                                                        : 2);
}

}  // namespace

TEST(DrawGenerators, DumpThatCannotBeWrittenWholeIsAnErrorWhenClosed) {
  // Called before the child starts, so that the display is not first asked for under the write
  // limit.
  qelDisplay::the();
  EXPECT_EXIT(dumpOnAFullDisk(), testing::ExitedWithCode(0), "");
}

TEST(DrawsFromFile, ValuesInOrderThenEndOfFile) {
  // The same two numbers with a final line end, without one, and among stray blanks, tabs and
  // empty lines.
  for (const char* text : {"1.5\n-0.25\n", "1.5\n-0.25", " 1.5 \t\n\n-0.25 "}) {
    kestrumtest::writeFile("draws.dat", text);
    ErrorSlot e;
    qelDrawsFromFile draws("draws.dat", NORMAL_DIST, e.err);
    ASSERT_EQ(NULL, e.err);
    EXPECT_EQ(1.5, draws.getNextValue(e.err));
    qelNormalCdf phi;
    qelError* phiErr = NULL;
    // For normal draws the number behind 1.5 is worked out backwards as Phi(1.5), about 0.933.
    EXPECT_EQ(phi(1.5, phiErr), draws.getZeroOneDraw(e.err));
    EXPECT_EQ(-0.25, draws.getNextValue(e.err));
    EXPECT_EQ(NULL, e.err);
    EXPECT_EQ(0.0, draws.getNextValue(e.err));
    EXPECT_EQ("Error: End of file detected in draws.dat", e.text());
  }
  kestrumtest::writeFile("draws.dat", "0.5 x 1\n");
  ErrorSlot e;
  qelDrawsFromFile centred("draws.dat", UNIF_DIST, e.err);
  EXPECT_EQ(0.5, centred.getNextValue(e.err));
  // For uniform draws the way back is (x + 1) / 2, so 0.5 gives 0.75.
  EXPECT_EQ(0.75, centred.getZeroOneDraw(e.err));
  EXPECT_EQ(0.0, centred.getNextValue(e.err));
  EXPECT_NE(std::string::npos, e.text().find("\"x\", is not a number"));
  e.clear();
  qelDrawsFromFile missing("normalDraws.dat", NORMAL_DIST, e.err);
  EXPECT_EQ("Error: Error in opening normalDraws.dat", e.text());
}

TEST(DiscreteDistribution, IndexByCumulatedWeights) {
  struct Case {
    std::vector<qelReal> weights;
    qelReal u;
    unsigned long expected;
  };
  // The number u is held against the cumulated shares, and a boundary belongs to the next
  // category: for {2, 6} the first share is 0.25, so 0.2499 gives 0 and 0.25 gives 1. A category
  // of weight 0 is passed over even at u = 0. An empty list gives 0.
  for (const Case& c : std::vector<Case>{{{1, 1}, 0.5, 1},
                                         {{1, 1}, 0.4999, 0},
                                         {{0, 3, 1}, 0.0, 1},
                                         {{0, 3, 1}, 0.75, 2},
                                         {{2, 6}, 0.2499, 0},
                                         {{2, 6}, 0.25, 1},
                                         {{}, 0.3, 0},
                                         // Above the sum of the weights:
                                         // the last category that can be
                                         // drawn, never one past the end.
                                         {{2, 6}, 1.0, 1},
                                         {{2, 6, 0}, 1.0, 1}}) {
    FixedUniform u({c.u});
    qelDiscreteDistribution draw(&c.weights, &u);
    EXPECT_EQ(c.expected, draw()) << c.u;
  }
  qelVariables w(2, 1.0);
  // A missing source or missing weights give qelBadId, unlike the empty list above.
  EXPECT_EQ(qelBadId, qelDiscreteDistribution(&w, NULL)());
  FixedUniform u({0.5});
  EXPECT_EQ(qelBadId, qelDiscreteDistribution(NULL, &u)());
}

TEST(Legendre, ValuesAndOrthonormality) {
  qelLegendre l;
  // The polynomials are shifted to [0, 1] and normed: degree 1 is sqrt(3) * (2x - 1), which is
  // -0.866 at 0.25.
  const qelReal at025[] = {1.0,
                           -0.866025403784439,
                           -0.279508497187474,
                           1.15751619859076,
                           -0.8671875,
                           -0.297978008508493,
                           1.1654662814244};
  for (unsigned short n = 0; n <= 6; ++n) {
    EXPECT_NEAR(at025[n], l.evaluate(n, 0.25), 1e-12) << n;
    // At 1 a plain Legendre polynomial is 1, so what remains is the norming factor sqrt(2n + 1).
    EXPECT_NEAR(std::sqrt(2.0 * n + 1), l.evaluate(n, 1.0), 1e-12) << n;
  }
  // Odd degrees change sign around the middle of [0, 1] and are therefore 0 at 0.5.
  EXPECT_NEAR(0.0, l.evaluate(5, 0.5), 1e-15);
  EXPECT_EQ(1.0, l.evaluate(0, 7.0));
  // Orthonormal on [0, 1]: Simpson's rule on a fine grid.
  const int m = 2000;
  for (unsigned short a = 0; a <= 7; ++a) {
    for (unsigned short b = a; b <= 7; ++b) {
      qelReal integral = 0.0;
      for (int i = 0; i <= m; ++i) {
        qelReal x = static_cast<qelReal>(i) / m;
        // Simpson's weights run 1, 4, 2, 4, ..., 4, 1, which needs an even number of intervals; m
        // must stay even.
        qelReal w = (i == 0 || i == m) ? 1 : (i % 2 ? 4 : 2);
        integral += w * l.evaluate(a, x) * l.evaluate(b, x);
      }
      integral /= 3.0 * m;
      EXPECT_NEAR(a == b ? 1.0 : 0.0, integral, 1e-7) << a << "," << b;
    }
  }
}
