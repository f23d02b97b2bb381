/*
 * Keeps the notice list, in which a non-empty id is meant to occur once: posting overwrites the
 * entry with that id or appends a new one, and dismissing removes it and records the id.
 */
#include "app/shell/notice.h"

#include <algorithm>

namespace tavonel {

void postNotice(Notices& notices, Notice notice) {
  if (!notice.id.empty()) {
    for (Notice& n : notices) {
      if (n.id == notice.id) {
        n = std::move(notice);
        return;
      }
    }
  }
  notices.push_back(std::move(notice));
}

void postNotice(Notices& notices, std::string id, int32_t level, std::string title, std::string body, float seconds,
                std::string button) {
  Notice n;
  n.id = std::move(id);
  n.level = level;
  n.title = std::move(title);
  n.body = std::move(body);
  n.seconds = seconds;
  n.button = std::move(button);
  // shownAt still has its default of -1 here, so the notice counts as not yet drawn.
  postNotice(notices, std::move(n));
}

void dismissNotice(Notices& notices, std::vector<std::string>& dismissed, const std::string& id) {
  // Recorded even when no notice in the list has this id.
  dismissed.push_back(id);
  if (id.empty()) return;  // an empty id matches nothing
  notices.erase(std::remove_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.id == id; }),
                notices.end());
}

}  // namespace tavonel
