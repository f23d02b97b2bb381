/*
 * Checks the list of notices, where the id decides whether posting replaces an entry or adds one,
 * and which entries a dismissal removes; an empty id matches nothing in either case.
 */
#include "app/shell/notice.h"

#include <gtest/gtest.h>

namespace tavonel {
namespace {

// Sets only what the tests vary; the other fields keep the defaults of Notice.
Notice notice(std::string id, std::string title, float seconds = 0) {
  Notice n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.seconds = seconds;
  return n;
}

TEST(Notices, SameIdReplacesInPlaceEmptyIdAppends) {
  Notices list;
  postNotice(list, notice("gpu", "The graphics driver reset", 12));
  postNotice(list, notice("", "first anonymous"));
  postNotice(list, notice("crash", "Tavonel closed unexpectedly", 20));
  list[0].shownAt = 42.5;  // on screen

  Notice again = notice("gpu", "The graphics driver reset again", 5);
  again.level = 3;
  again.body = "twice";
  again.button = "Details";
  postNotice(list, again);
  postNotice(list, notice("", "second anonymous"));

  // Five posts leave four entries: the second "gpu" takes over index 0, while the two with empty
  // ids stand side by side.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, "gpu");
  EXPECT_EQ(list[0].title, "The graphics driver reset again");
  EXPECT_EQ(list[0].level, 3);
  EXPECT_EQ(list[0].body, "twice");
  EXPECT_EQ(list[0].button, "Details");
  EXPECT_EQ(list[0].seconds, 5.0f);
  EXPECT_EQ(list[0].shownAt, -1.0) << "its display time starts again";
  EXPECT_EQ(list[1].title, "first anonymous");
  EXPECT_EQ(list[2].id, "crash");
  EXPECT_EQ(list[3].title, "second anonymous");
}

TEST(Notices, DismissRemovesEveryMatchAndRecordsTheId) {
  Notices list;
  postNotice(list, notice("a", "A"));
  postNotice(list, notice("", "anonymous"));
  postNotice(list, notice("b", "B"));
  // Goes in directly because postNotice would have replaced the "a" at index 0.
  list.push_back(notice("a", "A twice"));  // only possible by hand, still removed
  std::vector<std::string> dismissed;
  dismissNotice(list, dismissed, "a");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "anonymous");
  EXPECT_EQ(list[1].id, "b");
  // Two entries went, but the id is recorded once.
  EXPECT_EQ(dismissed, std::vector<std::string>{"a"});
  dismissNotice(list, dismissed, "");
  EXPECT_EQ(list.size(), 2u) << "an empty id matches nothing";
}

}  // namespace
}  // namespace tavonel
