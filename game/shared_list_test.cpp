#include "game/shared_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vc::game {
namespace {

using ::testing::IsEmpty;

TEST(SharedList, CopiesShareUntilOneChanges) {
  SharedList<std::string> a{"one", "two"};
  SharedList<std::string> b = a;
  EXPECT_TRUE(b.shares_with(a));
  EXPECT_EQ(&a[0], &b[0]);  // no element was copied

  b.push_back("three");
  EXPECT_FALSE(b.shares_with(a));
  EXPECT_EQ(a.items(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(b.items(), (std::vector<std::string>{"one", "two", "three"}));

  // A list that shares with nobody changes in place.
  std::vector<std::string> &own = b.edit();
  EXPECT_EQ(&own, &b.edit());
  own.erase(own.begin());
  EXPECT_EQ(b.front(), "two");
  EXPECT_EQ(a.size(), 2u);

  // Equal by content, whether shared or not; empty lists in every form.
  EXPECT_EQ(SharedList<std::string>(std::vector<std::string>{"two", "three"}), b);
  EXPECT_NE(a, b);
  SharedList<std::string> moved = std::move(a);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_EQ(SharedList<std::string>{}, SharedList<std::string>(std::vector<std::string>{}));
  EXPECT_THAT(SharedList<int>{}, IsEmpty());
  EXPECT_EQ(SharedList<int>{}.begin(), SharedList<int>{}.end());
}

// One thread reads and drops its copy while another changes its own: the
// reader always sees the elements as they were when it copied them.
TEST(SharedList, CopiesOnOtherThreadsStayAsTheyWere) {
  SharedList<std::string> list{"a", "b", "c"};
  for (int round = 0; round < 200; ++round) {
    SharedList<std::string> copy = list;
    std::string expected;
    for (const std::string &s : list) expected += s;
    std::string seen;
    std::thread reader([&seen, c = std::move(copy)] {
      for (const std::string &s : c) seen += s;
    });
    list.edit().push_back(std::to_string(round));
    list.edit().erase(list.edit().begin());
    reader.join();
    EXPECT_EQ(seen, expected) << round;
  }
}

}  // namespace
}  // namespace vc::game
