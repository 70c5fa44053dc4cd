/*
 * Tests a resizable bitmap with bits numbered from 1 by running the same operations on it and on a
 * plain vector of bools, then comparing the two. Random sequences with fixed seeds mix setting,
 * clearing, resizing, combining and copying, while fixed cases aim at storage that still holds old
 * bits. Most comparisons go through one helper that checks size, bits, counts and searches; the
 * tests for counts and for wordwise selection compute their expected answers themselves. A change
 * to the bitmap has to be mirrored in the vector before the next comparison.
 */
#include "engine/library/data_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace kura {
namespace {

TEST(DataBitmapTest, ShrinkClearsBitsAbove) {
  TDataBitmap bitmap;
  bitmap.SetSize(40);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountSetBits(), 40u);
  uint32_t n = 0;
  // A failed search returns false and leaves the position as it was, which the next check relies
  // on.
  EXPECT_FALSE(bitmap.FindNextClear(n));
  EXPECT_EQ(n, 0u);
  bitmap.SetSize(33);
  EXPECT_EQ(bitmap.CountSetBits(), 33u);
  // Bits 34 to 40 were set before the shrink to 33. Growing again must show them clear, so the old
  // ones may not come back.
  bitmap.SetSize(40);
  for (uint32_t bit = 34; bit <= 40; ++bit) EXPECT_FALSE(bitmap.GetBit(bit)) << bit;
  n = 0;
  EXPECT_TRUE(bitmap.FindNextClear(n));
  EXPECT_EQ(n, 34u);

  TDataBitmap hundred;
  hundred.SetSize(100);
  hundred.SetAll();
  n = 0;
  // The search starts after position 0, so the 70th set bit of a full bitmap is bit 70.
  EXPECT_TRUE(hundred.FindNextN(n, 70));
  EXPECT_EQ(n, 70u);
  n = 1;
  // The start position itself is not examined: before bit 1 there is nothing, although bit 1 is
  // set.
  EXPECT_FALSE(hundred.FindPrior(n));
  EXPECT_EQ(n, 1u);
  n = 500;  // far beyond the size
  EXPECT_TRUE(hundred.FindPrior(n));
  EXPECT_EQ(n, 100u);
}

// Every operation against std::vector<bool>, at sizes around word boundaries.
class Reference {
 public:
  // One extra element lets the vector be indexed by the bitmap's own bit numbers, 1 to size.
  explicit Reference(uint32_t size) : bits_(size + 1, false) {}
  uint32_t Size() const { return static_cast<uint32_t>(bits_.size() - 1); }
  // Elements gained by growth are false and those cut off are forgotten, which is the behaviour
  // expected of the bitmap.
  void SetSize(uint32_t n) { bits_.resize(n + 1, false); }
  std::vector<bool> bits_;  // index 0 unused

  // Walks from n, excluding n itself, in the direction of step until it has met count bits equal
  // to set. With bits 3 and 5 set, a search from 0 for two set bits ends at 5. Only success writes
  // n; a count of 0 is a failure.
  bool Find(uint32_t& n, uint32_t count, bool set, int step) const {
    // Signed and wider than n, so that a step back from 0 gives -1 and ends the search instead of
    // wrapping round to a huge position.
    int64_t at = n;
    uint32_t left = count;
    if (count == 0) return false;
    while (true) {
      at += step;
      if (at < 1 || at > Size()) return false;
      // The right side runs only when the bit matches, so left counts down matches and not
      // positions.
      if (bits_[at] == set && --left == 0) {
        n = static_cast<uint32_t>(at);
        return true;
      }
    }
  }
};

// Compares everything the bitmap can be asked with the reference, for every start position. A
// failed ASSERT leaves only this function, so callers must test HasFatalFailure to stop.
void expectSame(const TDataBitmap& bitmap, const Reference& reference) {
  ASSERT_EQ(bitmap.Size(), reference.Size());
  uint32_t count = 0;
  ASSERT_EQ(bitmap.CountSetBitsThrough(0), 0u);
  for (uint32_t i = 1; i <= reference.Size(); ++i) {
    ASSERT_EQ(bitmap.GetBit(i), reference.bits_[i]) << "bit " << i;
    count += reference.bits_[i];
    ASSERT_EQ(bitmap.CountSetBitsThrough(i), count) << "through " << i;
  }
  ASSERT_EQ(bitmap.CountSetBits(), count);
  // A limit beyond the size counts all bits and must not pick up anything stored past the end.
  ASSERT_EQ(bitmap.CountSetBitsThrough(reference.Size() + 40), count);
  // The starts run past the end on purpose: Size() + 1 is the first from which a backward search
  // can reach the last bit, and Size() + 2 lies wholly outside.
  for (uint32_t start = 0; start <= reference.Size() + 2; ++start) {
    for (uint32_t wanted : {0u, 1u, 2u, 5u, 33u}) {
      uint32_t a = start, b = start;
      ASSERT_EQ(bitmap.FindNextN(a, wanted), reference.Find(b, wanted, true, 1)) << start;
      ASSERT_EQ(a, b) << "next " << start << " " << wanted;
      a = b = start;
      ASSERT_EQ(bitmap.FindNextClearN(a, wanted), reference.Find(b, wanted, false, 1)) << start;
      ASSERT_EQ(a, b) << "next clear " << start << " " << wanted;
      a = b = start;
      // A backward search from far outside must behave as if it began just past the last bit. The
      // reference would give up at once: with size 31 and start 33 its first step lands on 32, out
      // of range. Clamping to 32 makes bit 31 its first candidate.
      uint32_t clamped = std::min(start, reference.Size() + 1);
      uint32_t c = clamped;
      bool found = reference.Find(c, wanted, true, -1);
      ASSERT_EQ(bitmap.FindPriorN(a, wanted), found) << start;
      // After a failure the bitmap must still hold the original start, not the clamped one.
      ASSERT_EQ(a, found ? c : start) << "prior " << start << " " << wanted;
    }
    // The single steps (with their shortcut for a neighbouring bit) as the counted searches.
    uint32_t a = start, b = start;
    // The counted searches were checked against the reference above, so they can serve as the
    // expected answer here.
    ASSERT_EQ(bitmap.FindNext(a), bitmap.FindNextN(b, 1)) << start;
    ASSERT_EQ(a, b) << "next " << start;
    a = b = start;
    ASSERT_EQ(bitmap.FindPrior(a), bitmap.FindPriorN(b, 1)) << start;
    ASSERT_EQ(a, b) << "prior " << start;
  }
}

TEST(DataBitmapTest, AgreesWithVectorOfBool) {
  std::mt19937 random(7);
  for (uint32_t size : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 95u, 96u, 97u}) {
    SCOPED_TRACE(size);
    TDataBitmap bitmap;
    bitmap.SetSize(size);
    Reference reference(size);
    for (int step = 0; step < 60; ++step) {
      uint32_t n = reference.Size();
      int operation = std::uniform_int_distribution<int>(0, 9)(random);
      // Needs n > 0, since a range from 1 to 0 is not valid for the distribution; the branches
      // that call it test n first.
      auto anyBit = [&] { return std::uniform_int_distribution<uint32_t>(1, n)(random); };
      if (operation <= 2 && n > 0) {
        for (int k = 0; k < 8; ++k) {
          uint32_t bit = anyBit();
          bitmap.SetBit(bit);
          reference.bits_[bit] = true;
        }
      } else if (operation == 3 && n > 0) {
        uint32_t bit = anyBit();
        bitmap.ClearBit(bit);
        reference.bits_[bit] = false;
      } else if (operation == 4) {
        bitmap.InvertBits();
        for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = !reference.bits_[i];
      } else if (operation == 5) {
        bool set = random() % 2;
        set ? bitmap.SetAll() : bitmap.ClearAll();
        for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = set;
      } else if (operation == 6) {
        // Moves up to 33 positions either way from the starting size, so a resize can cross a
        // 32-bit boundary. Small starting sizes can drop to 0.
        uint32_t newSize =
            std::uniform_int_distribution<uint32_t>(size > 33 ? size - 33 : 0, size + 33)(random);
        bitmap.SetSize(newSize);
        reference.SetSize(newSize);
      } else if (operation <= 8) {
        // With n at 0, operations 0 to 3 fail their own tests and end up here as well, where they
        // OR in an empty bitmap and change nothing.
        TDataBitmap other;
        other.SetSize(n);
        Reference otherReference(n);
        for (uint32_t i = 1; i <= n; ++i) {
          if (random() % 3 == 0) {
            other.SetBit(i);
            otherReference.bits_[i] = true;
          }
        }
        if (operation == 7) {
          bitmap.AndBitmap(other);
          for (uint32_t i = 1; i <= n; ++i)
            reference.bits_[i] = reference.bits_[i] && otherReference.bits_[i];
        } else {
          bitmap.OrBitmap(other);
          for (uint32_t i = 1; i <= n; ++i)
            reference.bits_[i] = reference.bits_[i] || otherReference.bits_[i];
        }
      } else {
        // The copy starts larger and full, so Assign has to replace both its size and its bits.
        // Clearing the source before copying back shows that the copy kept bits of its own.
        TDataBitmap copy;
        copy.SetSize(200);
        copy.SetAll();
        copy.Assign(bitmap);
        bitmap.ClearAll();
        bitmap.Assign(copy);
      }
      expectSame(bitmap, reference);
      // Without this the loop would go on after a failed comparison and bury the first difference
      // under later ones.
      if (HasFatalFailure()) return;
    }
  }
}

// ClearAll, shrinking and AND leave words behind in the storage, and growth takes words that
// were never written: no later operation may show their bits. Each case starts from a bitmap
// whose storage holds ones everywhere while all its bits are clear.
TEST(DataBitmapTest, WordsLeftBehindStayHidden) {
  using TStep = std::function<void(TDataBitmap&, Reference&)>;
  // The two helpers change both forms together; a case that calls the bitmap directly has to
  // update the reference itself.
  auto set = [](TDataBitmap& bitmap, Reference& reference, uint32_t n) {
    bitmap.SetBit(n);
    reference.bits_[n] = true;
  };
  auto resize = [](TDataBitmap& bitmap, Reference& reference, uint32_t n) {
    bitmap.SetSize(n);
    reference.SetSize(n);
  };
  const std::vector<std::pair<const char*, TStep>> cases = {
      {"nothing", [](TDataBitmap&, Reference&) {}},
      {"bits far apart",
       [&](TDataBitmap& b, Reference& r) {
         set(b, r, 200);
         set(b, r, 3);
       }},
      {"growth",
       [&](TDataBitmap& b, Reference& r) {
         resize(b, r, 5000);
         set(b, r, 4500);
         set(b, r, 290);
       }},
      {"shrink and growth",
       [&](TDataBitmap& b, Reference& r) {
         set(b, r, 280);
         // Drops bit 280. After the growth back to 300 only bit 50 may be set, although position
         // 280 is inside the bitmap again.
         resize(b, r, 100);
         set(b, r, 50);
         resize(b, r, 300);
       }},
      {"invert",
       [&](TDataBitmap& b, Reference& r) {
         set(b, r, 64);
         b.InvertBits();
         // Only bit 64 was set, so the inversion must give ones everywhere else, including
         // stretches never written since ClearAll.
         for (uint32_t i = 1; i <= r.Size(); ++i) r.bits_[i] = !r.bits_[i];
       }},
      {"or with a cluster",
       [&](TDataBitmap& b, Reference& r) {
         set(b, r, 5);
         TDataBitmap other;
         other.SetSize(400);
         // Sets 100, 103 and so on up to 139, a run that lies apart from bit 5 already in the
         // target.
         for (uint32_t i = 100; i <= 140; i += 3) {
           other.SetBit(i);
           r.bits_[i] = true;
         }
         // The reference gets no bit 390: OR leaves this bitmap's size at 300, so the bit has
         // nowhere to go.
         other.SetBit(390);  // beyond this bitmap's size
         b.OrBitmap(other);
       }},
      {"and, then a bit in a word the and dropped",
       [&](TDataBitmap& b, Reference& r) {
         set(b, r, 10);
         set(b, r, 290);
         TDataBitmap other;
         other.SetSize(300);
         other.SetBit(290);
         // Keeps 290 and drops 10. Bit 40, set next, lies between the two and must appear without
         // any old neighbours.
         b.AndBitmap(other);
         r.bits_[10] = false;
         set(b, r, 40);
       }},
      {"assign, copy and move",
       [&](TDataBitmap& b, Reference& r) {
         TDataBitmap sparse;
         sparse.SetSize(300);
         sparse.SetBit(77);
         b.Assign(sparse);
         r.bits_[77] = true;
         TDataBitmap copy(b);
         // Set in the copy only, so bit 150 reaches b through the move; bit 77 must survive both
         // the copy and the move.
         copy.SetBit(150);
         r.bits_[150] = true;
         b = std::move(copy);
       }},
      {"clear of a bit never set",
       [&](TDataBitmap& b, Reference& r) {
         // Clearing must not bring the word's old ones into view, neither now nor when its
         // neighbour 151 is set next. Bit 151 has to end up as the only one.
         b.ClearBit(150);
         set(b, r, 151);
       }},
  };
  for (const auto& [what, step] : cases) {
    SCOPED_TRACE(what);
    TDataBitmap bitmap;
    bitmap.SetSize(300);
    bitmap.SetAll();
    bitmap.ClearAll();
    Reference reference(300);
    step(bitmap, reference);
    expectSame(bitmap, reference);
  }
}

// Bitmaps of several words with a few set bits close together (the rows a key search found),
// combined with bitmaps of other sizes and other stretches: the stretch of words that may hold
// set bits must never hide a bit nor keep one that an operation removed.
TEST(DataBitmapTest, SparseBitmapsAgreeWithVectorOfBool) {
  std::mt19937 random(11);
  // Both ends are included: below(7) yields 0 to 7, eight different values.
  auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n)(random); };
  // Sets a few bits around one place of a bitmap of n bits, in both forms.
  auto cluster = [&](TDataBitmap& bitmap, Reference& reference) {
    const uint32_t n = reference.Size();
    // An empty bitmap has no bit to set, and n - 1 would wrap round to the largest unsigned value.
    if (n == 0) return;
    const uint32_t centre = 1 + below(n - 1);
    for (int k = 0, count = 1 + static_cast<int>(below(3)); k < count; ++k) {
      // Computed in 64 signed bits because the sum may fall below 1: centre 5 with a draw of 10
      // gives 5 + 10 - 40 = -25, clamped to 1. Clamped draws can hit the same bit twice, which is
      // harmless to the comparison.
      const uint32_t bit = std::clamp<int64_t>(int64_t{centre} + below(80) - 40, 1, n);
      bitmap.SetBit(bit);
      reference.bits_[bit] = true;
    }
  };
  for (uint32_t size : {129u, 230u}) {
    SCOPED_TRACE(size);
    TDataBitmap bitmap;
    bitmap.SetSize(size);
    Reference reference(size);
    for (int step = 0; step < 30; ++step) {
      const uint32_t n = reference.Size();
      const uint32_t operation = below(7);
      if (operation <= 1) {
        cluster(bitmap, reference);
      } else if (operation == 2 && n > 0) {
        const uint32_t bit = 1 + below(n - 1);
        bitmap.ClearBit(bit);
        reference.bits_[bit] = false;
      } else if (operation == 3) {
        bitmap.ClearAll();
        for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = false;
      } else if (operation == 4) {
        // For size 129 this gives 64 to 193, so the bitmap never becomes empty here and n - 1 and
        // below(n) stay valid.
        const uint32_t newSize = size / 2 + below(size);
        bitmap.SetSize(newSize);
        reference.SetSize(newSize);
      } else if (operation <= 6) {
        // Another size and another cluster: bits beyond the other's size count as clear.
        const uint32_t m = n / 2 + below(n);
        TDataBitmap other;
        other.SetSize(m);
        Reference otherReference(m);
        cluster(other, otherReference);
        if (operation == 5) {
          bitmap.AndBitmap(other);
          // The test of i against m comes before the read, as the other reference has no element
          // beyond m.
          for (uint32_t i = 1; i <= n; ++i)
            reference.bits_[i] = reference.bits_[i] && i <= m && otherReference.bits_[i];
        } else {
          bitmap.OrBitmap(other);
          // OR never enlarges the target, so bits of the other bitmap above n are lost.
          for (uint32_t i = 1; i <= std::min(n, m); ++i)
            reference.bits_[i] = reference.bits_[i] || otherReference.bits_[i];
        }
      } else {
        // Assign into a bitmap that held other bits, larger and smaller.
        TDataBitmap copy;
        copy.SetSize(below(2 * size));
        // Needed only because cluster writes to both forms; its bits are not compared with
        // anything.
        Reference ignored(copy.Size());
        cluster(copy, ignored);
        copy.Assign(bitmap);
        // Makes the target larger and full, so that Assign must bring the size back to n and
        // remove every one that the copy lacks. The reference stays as it is, since the round trip
        // should change nothing.
        bitmap.SetSize(n + 40);
        bitmap.SetAll();
        bitmap.Assign(copy);
      }
      expectSame(bitmap, reference);
      if (HasFatalFailure()) return;
    }
  }
}

// Counts kept between operations over bitmaps of several count blocks: single bits set and
// cleared twice, growth by one bit at a time (a table gaining rows), shrinking and whole-word
// operations in between, each followed by counts, must answer as a count of the bits would.
TEST(DataBitmapTest, KeptCountsFollowEveryChange) {
  std::mt19937 random(3);
  auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n)(random); };
  TDataBitmap bitmap;
  bitmap.SetSize(5000);
  Reference reference(5000);
  for (int step = 0; step < 400; ++step) {
    const uint32_t n = reference.Size();
    // Of the values 0 to 19, the first six set a bit, the next four clear one and the next four
    // grow the bitmap by one. 19 changes nothing and only repeats the counts. An empty bitmap
    // turns 0 to 9 into growth.
    const uint32_t operation = below(19);
    if (operation <= 9 && n > 0) {
      const uint32_t bit = 1 + below(n - 1);
      const bool set = operation <= 5;
      // The second call finds the bit already as wanted and must leave the count alone; adjusting
      // it blindly would be off by one.
      for (int again = 0; again < 2; ++again) set ? bitmap.SetBit(bit) : bitmap.ClearBit(bit);
      reference.bits_[bit] = set;
    } else if (operation <= 13) {
      bitmap.SetSize(n + 1);
      reference.SetSize(n + 1);
      // Three growths in four leave the new bit clear, so the total must stay the same; this one
      // adds exactly one.
      if (operation == 13) {
        bitmap.SetBit(n + 1);
        reference.bits_[n + 1] = true;
      }
    } else if (operation == 14) {
      const uint32_t newSize = n / 2 + below(n);
      bitmap.SetSize(newSize);
      reference.SetSize(newSize);
    } else if (operation == 15) {
      bitmap.InvertBits();
      for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = !reference.bits_[i];
    } else if (operation == 16) {
      TDataBitmap other;
      other.SetSize(n);
      Reference otherReference(n);
      // The stride is drawn anew at each turn, from 1 to 41, so the set bits are spread unevenly
      // over the whole size.
      for (uint32_t i = 1; i <= n; i += 1 + below(40)) {
        other.SetBit(i);
        otherReference.bits_[i] = true;
      }
      bitmap.ClearBitsOf(other);
      for (uint32_t i = 1; i <= n; ++i) {
        reference.bits_[i] = reference.bits_[i] && !otherReference.bits_[i];
      }
    } else if (operation == 17) {
      TDataBitmap copy(bitmap);
      bitmap.ClearAll();
      bitmap.Assign(copy);
    } else if (operation == 18) {
      bitmap.ClearAll();
      for (uint32_t i = 1; i <= n; ++i) reference.bits_[i] = false;
    }
    // Running totals give the expected answer for any limit: with bits 2 and 3 set among three,
    // they are 0, 0, 1, 2.
    std::vector<uint32_t> through(reference.Size() + 1, 0);  // set bits among 1..i
    for (uint32_t i = 1; i <= reference.Size(); ++i) {
      through[i] = through[i - 1] + (reference.bits_[i] ? 1 : 0);
    }
    ASSERT_EQ(bitmap.CountSetBits(), through.back()) << "step " << step;
    for (int probe = 0; probe < 4; ++probe) {
      // Reaches up to 100 past the end, where the answer is the total. Several probes follow one
      // change, so later ones may meet counts that earlier ones left behind.
      const uint32_t n = below(reference.Size() + 100);
      ASSERT_EQ(bitmap.CountSetBitsThrough(n), through[std::min(n, reference.Size())])
          << "step " << step << " through " << n;
    }
  }
}

// ClearBitsOf and AppendSetBits work a word at a time on bitmaps of different sizes and stretches
// (a whole range set, a cluster, nothing, one bit past another's size): each must agree with the
// bit-by-bit answer, bits beyond a bitmap's size counting as clear.
TEST(DataBitmapTest, WordwiseSelectionAgreesWithBitByBit) {
  std::mt19937 random(5);
  auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n)(random); };
  // Fills a bitmap of size n: 0 empty, 1 all set, 2 a cluster, 3 random bits, 4 the last bit only.
  auto filled = [&](uint32_t n, int kind) {
    TDataBitmap bitmap;
    bitmap.SetSize(n);
    // Returns before the draw below, because n - 1 would wrap round for an empty bitmap.
    if (n == 0 || kind == 0) return bitmap;
    if (kind == 1) bitmap.SetAll();
    if (kind == 4) bitmap.SetBit(n);
    const uint32_t centre = 1 + below(n - 1);
    for (uint32_t i = 1; i <= n; ++i) {
      // Written as additions because centre - 40 would wrap round for a centre below 40 and leave
      // no bit near it.
      const bool near = i + 40 >= centre && i <= centre + 40;
      // The draws include their upper end, so kind 2 sets about one in three of the nearby bits
      // and kind 3 about one in four of all bits.
      if ((kind == 2 && near && below(2) == 0) || (kind == 3 && below(3) == 0)) bitmap.SetBit(i);
    }
    return bitmap;
  };
  // Tests the size first, so GetBit is not called for a position the bitmap does not have.
  auto bit = [](const TDataBitmap& bitmap, uint32_t i) {
    return i <= bitmap.Size() && bitmap.GetBit(i);
  };
  for (int round = 0; round < 300; ++round) {
    const uint32_t sizes[3] = {below(200), below(200), below(200)};
    const TDataBitmap base = filled(sizes[0], static_cast<int>(below(4)));
    const TDataBitmap within = filled(sizes[1], static_cast<int>(below(4)));
    const TDataBitmap except = filled(sizes[2], static_cast<int>(below(4)));
    SCOPED_TRACE(testing::Message()
                 << round << ": sizes " << sizes[0] << ", " << sizes[1] << ", " << sizes[2]);
    // The two low bits of form choose which filters are passed: 0 neither, 1 only in, 2 only out,
    // 3 both. A null pointer means no filter.
    for (int form = 0; form < 4; ++form) {
      const TDataBitmap* in = form & 1 ? &within : nullptr;
      const TDataBitmap* out = form & 2 ? &except : nullptr;
      std::vector<uint32_t> expected{7};  // what was in the vector stays in front
      for (uint32_t i = 1; i <= base.Size(); ++i) {
        if (bit(base, i) && (in == nullptr || bit(*in, i)) && (out == nullptr || !bit(*out, i))) {
          expected.push_back(i);
        }
      }
      std::vector<uint32_t> got{7};
      base.AppendSetBits(got, in, out);
      ASSERT_EQ(got, expected) << "form " << form;
    }
    // Works on a copy because base is const and still serves as the expected side below.
    TDataBitmap cleared;
    cleared.Assign(base);
    cleared.ClearBitsOf(except);
    ASSERT_EQ(cleared.Size(), base.Size());
    for (uint32_t i = 1; i <= base.Size(); ++i) {
      ASSERT_EQ(cleared.GetBit(i), bit(base, i) && !bit(except, i)) << i;
    }
    // Position 0 lies before the first bit, so the walk visits each set bit once and its tally
    // must match the count.
    uint32_t n = 0;
    uint32_t count = 0;
    while (cleared.FindNext(n)) ++count;
    ASSERT_EQ(count, cleared.CountSetBits());
    // The argument is the bitmap being changed, so each word is both source and target; the result
    // must be empty.
    cleared.ClearBitsOf(cleared);
    ASSERT_EQ(cleared.CountSetBits(), 0u);
  }
}

}  // namespace
}  // namespace kura
