#include "engine/storage/engine_object/engine_object_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace kura {
namespace {

// Records the order in which objects are freed.
struct Probe {
  std::vector<int>* freed;
  int id;
  ~Probe() { freed->push_back(id); }
};

TEST(EngineObjectList, OwnsAndFreesItsObjects) {
  std::vector<int> freed;
  {
    TEngineObjectList<Probe> list;
    Probe* one = list.Insert(std::make_unique<Probe>(&freed, 1));
    list.Insert(std::make_unique<Probe>(&freed, 2));
    list.Insert(std::make_unique<Probe>(&freed, 0), 0);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.At(0)->id, 0);
    EXPECT_EQ(list.IndexOf(one), 1);

    Probe stranger{&freed, 99};
    EXPECT_FALSE(list.Free(&stranger));  // not in the list: left alone
    EXPECT_TRUE(freed.empty());

    EXPECT_TRUE(list.Free(one));
    EXPECT_EQ(freed, std::vector<int>{1});
    list.Insert(std::make_unique<Probe>(&freed, 3));
    freed.clear();
    list.FreeAll();
    EXPECT_EQ(freed, (std::vector<int>{3, 2, 0}));  // last to first
    EXPECT_EQ(list.Count(), 0u);
    freed.clear();
  }
  EXPECT_EQ(freed, std::vector<int>{99});  // only the stranger, at its own end
}

}  // namespace
}  // namespace kura
