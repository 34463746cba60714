/*
 * Checks the iterators over vectors, the chain of iterators, the combination generator, the
 * shuffle and the uniform generator against small results worked out by hand or replayed in the
 * test. The helpers drive an iterator through first(), isDone(), next() and currentItem() and
 * collect the items, so that a whole walk compares with one vector. A walk starts with first(),
 * which also makes an iterator usable again after it is done. Tests that expect a message create a
 * ScreenConnection before the call that causes it and count the recorded text afterwards. The
 * shuffle and uniform tests depend on the state of std::rand, so they set the seed themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qelGenerateCombinations.h"
#include "qelSequenceIterator.h"
#include "qelShuffleVector.h"
#include "qelStlVectorIterator.h"
#include "qelSubvectorIterator.h"
#include "qelSubvectorPtrIterator.h"
#include "qelUnixUniform.h"
#include "qelVectorIterator.h"
#include "qelVectorPtrIterator.h"
#include "recordingScreen.h"

namespace {

// Every item of a walk, dereferenced.
template <class T>
std::vector<T> walkPointers(qelIterator<T*>& it) {
  std::vector<T> items;
  for (it.first(); !it.isDone(); it.next()) {
    items.push_back(*it.currentItem());
  }
  return items;
}

// For iterators whose currentItem() gives the item itself; nothing is dereferenced here.
template <class T>
std::vector<T> walk(qelIterator<T>& it) {
  std::vector<T> items;
  for (it.first(); !it.isDone(); it.next()) {
    items.push_back(it.currentItem());
  }
  return items;
}

typedef std::vector<int> Ints;

}  // namespace

TEST(VectorIterators, WholeVectorForms) {
  Ints v = {1, 2, 3};
  qelVectorIterator<int> it(&v);
  EXPECT_EQ(walkPointers(it), Ints({1, 2, 3}));
  it.first();
  *it.currentItem() = 10;  // the item is the element itself
  EXPECT_EQ(v[0], 10);
  v.push_back(4);  // appended before first(): walked too
  EXPECT_EQ(walkPointers(it), Ints({10, 2, 3, 4}));

  int a = 5, b = 6;
  std::vector<int*> p = {&a, &b};
  qelVectorPtrIterator<int> pit(&p);
  EXPECT_EQ(walkPointers(pit), Ints({5, 6}));
  pit.first();
  EXPECT_EQ(pit.currentItem(), &a);
}

TEST(VectorIterators, EmptyAndNullVectorsAreDoneAtOnce) {
  Ints empty;
  std::vector<int*> emptyPtrs;
  qelVectorIterator<int> a(&empty);
  qelVectorPtrIterator<int> b(&emptyPtrs);
  qelSubvectorIterator<int> c(&empty, 0, 3);
  qelSubvectorPtrIterator<int> d(&emptyPtrs, 0, 3);
  // This form takes the vector by reference and has int items, not int* ones, so it cannot join
  // the array of walkers below and is checked on its own.
  qelStlVectorIterator<int> e(empty);
  qelVectorIterator<int> f(nullptr);
  qelVectorPtrIterator<int> g(nullptr);
  qelSubvectorIterator<int> h(nullptr, 0, 3);
  qelSubvectorPtrIterator<int> i(nullptr, 0, 3);
  qelIterator<int*>* walkers[] = {&a, &b, &c, &d, &f, &g, &h, &i};
  for (qelIterator<int*>* w : walkers) {
    w->first();
    EXPECT_EQ(w->isDone(), qelTRUE);
  }
  e.first();
  EXPECT_EQ(e.isDone(), qelTRUE);
}

TEST(VectorIterators, SubvectorStopsAtLastOrAtTheSize) {
  Ints v = {0, 1, 2, 3, 4};
  struct Case {
    unsigned long first, last;
    Ints items;
  };
  // The range is half open: 1..4 gives the elements 1, 2 and 3. An end beyond the five elements is
  // cut to the size, so 3..9 gives 3 and 4, and qelBadId as the end means the whole rest of the
  // vector.
  const Case cases[] = {
      {1, 4, {1, 2, 3}},
      {2, 2, {}},
      {3, 9, {3, 4}},      // ends beyond the size
      {4, 1, {}},          // reversed
      {7, 9, {}},          // begins beyond the size
      {0, qelBadId, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    qelSubvectorIterator<int> it(&v, c.first, c.last);
    EXPECT_EQ(walkPointers(it), c.items) << c.first << ".." << c.last;
    // The pointer form walks addresses of the same elements, so one expected list serves both
    // iterators.
    std::vector<int*> p;
    for (int& x : v) {
      p.push_back(&x);
    }
    qelSubvectorPtrIterator<int> pit(&p, c.first, c.last);
    EXPECT_EQ(walkPointers(pit), c.items) << c.first << ".." << c.last;
  }
}

// The size is looked at during the walk, not fixed by first(). The vector starts with 2 elements
// and gains one at each step: 2, 3, then 4 is appended. The walk reaches the new element at index
// 2 and stops at index 3, its own end, although 5 elements exist by then.
TEST(VectorIterators, SubvectorSeesGrowthDuringAWalk) {
  Ints v = {0, 1};
  qelSubvectorIterator<int> it(&v, 0, 3);
  Ints items;
  for (it.first(); !it.isDone(); it.next()) {
    // The value is copied before push_back, which may move the elements and leave a pointer to one
    // of them dangling.
    items.push_back(*it.currentItem());
    if (v.size() < 6) {
      v.push_back(static_cast<int>(v.size()));
    }
  }
  EXPECT_EQ(items, Ints({0, 1, 2}));
}

TEST(VectorIterators, PerThreadSlicesCoverEveryIndexOnce) {
  Ints v(7);
  for (int k = 0; k < 7; ++k) {
    v[k] = k;
  }
  for (unsigned long n : {1UL, 3UL, 7UL, 10UL}) {
    Ints all;
    for (unsigned long i = 0; i < n; ++i) {
      // Multiplying before dividing makes the end of one slice the start of the next, so there is
      // neither gap nor overlap. For n = 3 the slices are 0..2, 2..4 and 4..7; for n = 10 some are
      // empty, such as 0..0 and 2..2.
      qelSubvectorIterator<int> slice(&v, i * 7 / n, (i + 1) * 7 / n);
      Ints part = walkPointers(slice);
      all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all, v) << n << " threads";
  }
}

// The copy is made at construction, so neither the appended 3 nor the changed first element shows
// up in the walks.
TEST(VectorIterators, StlFormWalksItsOwnCopy) {
  Ints v = {1, 2};
  qelStlVectorIterator<int> it(v);
  v.push_back(3);
  v[0] = 9;
  EXPECT_EQ(walk(it), Ints({1, 2}));
  EXPECT_EQ(walk(it), Ints({1, 2}));  // a second walk gives the same items
}

TEST(SequenceIterator, ChainsItsSubIteratorsSkippingEmptyOnes) {
  Ints a = {1, 2}, b, c = {3};
  qelStlVectorIterator<int> ia(a), ib(b), ic(c);
  qelSequenceIterator<int> empty(nullptr);
  // A chain may start with no sub-iterator; null pointers and empty chains added later contribute
  // no items.
  qelSequenceIterator<int> chain(nullptr);
  chain.addIterator(&ib);
  chain.addIterator(nullptr);
  chain.addIterator(&empty);
  chain.addIterator(&ia);
  chain.addIterator(&ib);
  chain.addIterator(&ic);
  EXPECT_EQ(walk(chain), Ints({1, 2, 3}));

  // After next() the chain stands on 2, inside ia. Unless first() also rewinds ia, the item would
  // still be 2.
  chain.first();
  chain.next();
  chain.first();  // restarts every sub-iterator
  EXPECT_EQ(chain.currentItem(), 1);

  qelStlVectorIterator<int> other(c);
  // A chain is itself an iterator and can be nested. The constructor argument is walked before
  // those added later, so the inner 1, 2, 3 come before the 3 of the other iterator.
  qelSequenceIterator<int> outer(&chain);
  outer.addIterator(&other);
  EXPECT_EQ(walk(outer), Ints({1, 2, 3, 3}));
}

TEST(SequenceIterator, DoneChainGivesAWarningAndADefaultItem) {
  ScreenConnection connection;
  qelSequenceIterator<std::string> chain(nullptr);
  EXPECT_EQ(chain.isDone(), qelTRUE);  // before the first walk
  chain.first();
  EXPECT_EQ(chain.isDone(), qelTRUE);
  // With nothing to return, the item is a default-constructed string, and asking for it gives the
  // one warning counted below; isDone() adds none.
  EXPECT_EQ(chain.currentItem(), "");
  EXPECT_EQ(connection.screen.count("Should not call currentItem when iterator is done"), 1);
}

TEST(SequenceIterator, DestructionFreesNoSubIterator) {
  ScreenConnection connection;
  Ints a = {4};
  // Allocated here so that it can outlive the chain in the inner block. It must still walk after
  // the chain is destroyed, and the test deletes it.
  qelStlVectorIterator<int>* sub = new qelStlVectorIterator<int>(a);
  {
    qelSequenceIterator<int> chain(sub);
    EXPECT_EQ(walk(chain), Ints({4}));
  }
  EXPECT_EQ(connection.screen.count("---> not in charge anymore of releasing the memory"), 1);
  EXPECT_EQ(walk(*sub), Ints({4}));
  delete sub;
}

namespace {

typedef std::vector<std::string> Names;
typedef qelGenerateCombinations<Names::iterator, std::string> Combinations;

// Every combination of a walk, as the joined names of its elements.
std::vector<std::string> combinations(Combinations& g) {
  std::vector<std::string> result;
  for (g.first(); !g.isDone(); g.next()) {
    std::string text;
    // The current item points to one iterator per range, in the order of the ranges; the names are
    // reached through them.
    for (Names::iterator it : *g.currentItem()) {
      text += *it;
    }
    result.push_back(text);
  }
  return result;
}

// The iterators point into the caller's ranges, which must therefore outlive the generator and
// keep their size. The caller deletes the result.
Combinations* generator(std::vector<Names>& ranges, qelError*& err) {
  std::vector<Names::iterator> begins, ends;
  for (Names& r : ranges) {
    begins.push_back(r.begin());
    ends.push_back(r.end());
  }
  return new Combinations(begins, ends, err);
}

}  // namespace

TEST(GenerateCombinations, OdometerOrderLastRangeFastest) {
  struct Case {
    std::vector<Names> ranges;
    std::vector<std::string> expected;
  };
  // Combinations go by position, not by value: two equal "s" give "st" twice. One empty range
  // leaves no combination at all, and having no ranges also gives none rather than a single empty
  // one.
  std::vector<Case> cases = {
      {{{"a1", "a2"}, {"b1", "b2", "b3"}},
       {"a1b1", "a1b2", "a1b3", "a2b1", "a2b2", "a2b3"}},
      {{{"a", "b"}, {"m"}, {"x", "y"}}, {"amx", "amy", "bmx", "bmy"}},
      {{{"p", "q", "r"}}, {"p", "q", "r"}},
      {{{"s", "s"}, {"t"}}, {"st", "st"}},
      {{}, {}},
      {{{}, {"x"}}, {}},
      {{{"x"}, {}}, {}},
  };
  for (Case& c : cases) {
    qelError* err = nullptr;
    Combinations* g = generator(c.ranges, err);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(combinations(*g), c.expected);
    EXPECT_EQ(combinations(*g), c.expected);  // walks again after first()
    delete g;
  }
}

TEST(GenerateCombinations, EndStateAndRestartInTheMiddle) {
  std::vector<Names> ranges = {{"a1", "a2"}, {"b1", "b2", "b3"}};
  qelError* err = nullptr;
  Combinations* g = generator(ranges, err);
  EXPECT_EQ(g->isDone(), qelFALSE);  // stands on the first combination
  // Two times three combinations: six steps lead from the first one to just past the last.
  for (int k = 0; k < 6; ++k) {
    g->next();
  }
  EXPECT_EQ(g->isDone(), qelTRUE);
  // At the end the first range stays at its end while the second has wrapped to its beginning, as
  // when an odometer overflows.
  EXPECT_EQ((*g->currentItem())[0], ranges[0].end());
  EXPECT_EQ((*g->currentItem())[1], ranges[1].begin());
  // Three steps from a1b1 lead over a1b2 and a1b3 to a2b1, so first() has to rewind the slowest
  // range too.
  g->first();
  g->next();
  g->next();
  g->next();
  g->first();
  EXPECT_EQ(*(*g->currentItem())[0], "a1");
  EXPECT_EQ(*(*g->currentItem())[1], "b1");
  delete g;
}

TEST(GenerateCombinations, DifferentNumbersOfBeginsAndEndsAreAnError) {
  ScreenConnection connection;
  Names r = {"a"};
  std::vector<Names::iterator> begins = {r.begin(), r.begin(), r.begin()};
  std::vector<Names::iterator> ends = {r.end(), r.end()};
  qelError* err = nullptr;
  Combinations g(begins, ends, err);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->describe(), "Error: Incompatible sizes");
  EXPECT_EQ(connection.screen.count("Error: Incompatible sizes"), 1);
  // The object remains usable after the failed construction: it has nothing to walk and is done at
  // once.
  g.first();
  EXPECT_EQ(g.isDone(), qelTRUE);
  delete err;
}

TEST(ShuffleVector, EachPositionTakesOneValueAndExchanges) {
  // Replays the generator to compute the expected order independently:
  // position i is exchanged with position r_i mod n.
  for (unsigned int seed : {1u, 7u, 12345u}) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 8u, 50u}) {
      std::vector<int> v(n);
      for (std::size_t k = 0; k < n; ++k) {
        v[k] = static_cast<int>(k);
      }
      std::srand(seed);
      std::vector<int> expected = v;
      for (std::size_t i = 0; i < n; ++i) {
        // With n = 0 the loop body does not run, so there is no division by zero. With n = 1 a
        // value is still taken although nothing can move.
        std::size_t j = static_cast<unsigned int>(std::rand()) % n;
        std::swap(expected[i], expected[j]);
      }
      // The value after the n used ones. If the shuffle took more or fewer, the next std::rand()
      // below would differ from it.
      int following = std::rand();

      std::srand(seed);
      qelShuffleVector<int>()(&v);
      EXPECT_EQ(v, expected) << "seed " << seed << ", " << n << " elements";
      EXPECT_EQ(std::rand(), following) << "exactly n values are taken";
    }
  }
}

TEST(ShuffleVector, RecordsMoveWhole) {
  std::vector<Names> v = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  std::srand(3);
  qelShuffleVector<Names>()(&v);
  std::vector<std::string> seen;
  for (const Names& r : v) {
    ASSERT_EQ(r.size(), 2u);
    // Letter and digit were paired at the start, "a" with "1" up to "d" with "4", so equal offsets
    // show that no record was split.
    EXPECT_EQ(r[1][0] - '1', r[0][0] - 'a');
    seen.push_back(r[0]);
  }
  // The order depends on the platform's std::rand, so only the set of records is compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, Names({"a", "b", "c", "d"}));
}

TEST(ShuffleVectorDeathTest, NullVectorFailsTheAssertion) {
  // Also in release builds, where assert() is compiled out.
  EXPECT_DEATH(qelShuffleVector<int>()(nullptr), "theVector != NULL");
}

TEST(UnixUniform, ValuesLieStrictlyInsideTheUnitInterval) {
  qelUnixUniform u(42);
  EXPECT_EQ(u.getSeed(), 42UL);
  qelError* err = nullptr;
  const int n = 200000;
  double sum = 0.0, sumSquares = 0.0;
  for (int k = 0; k < n; ++k) {
    double x = u.getUniform(err);
    // An assertion that stops the test, as a broken generator could otherwise report up to 200000
    // failures.
    ASSERT_GT(x, 0.0);
    ASSERT_LT(x, 1.0);
    sum += x;
    sumSquares += x * x;
  }
  EXPECT_EQ(err, nullptr);
  double mean = sum / n;
  double variance = sumSquares / n - mean * mean;
  // Mean 1/2 and variance 1/12, within about five standard errors.
  EXPECT_NEAR(mean, 0.5, 5.0 * std::sqrt(1.0 / 12.0 / n));
  EXPECT_NEAR(variance, 1.0 / 12.0, 0.002);
}

TEST(UnixUniform, SameSeedGivesTheSameSequence) {
  qelError* err = nullptr;
  qelUnixUniform u(9);
  double first = u.getUniform(err);
  double second = u.getUniform(err);
  // Setting the seed again restarts the sequence, even after values have been taken.
  u.setSeed(9);
  EXPECT_EQ(u.getUniform(err), first);
  EXPECT_EQ(u.getUniform(err), second);
  std::srand(9);
  // The half keeps both ends out: a draw of 0 gives a little more than 0, and RAND_MAX a little
  // less than 1. Adding 1.0 makes the sum a double, where an int could overflow.
  EXPECT_EQ(first, (std::rand() + 0.5) / (RAND_MAX + 1.0));
}
