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

void dismissNotice(Notices& notices, std::vector<std::string>& dismissed, const std::string& id) {
  dismissed.push_back(id);
  if (id.empty()) return;  // an empty id matches nothing
  notices.erase(std::remove_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.id == id; }),
                notices.end());
}

}  // namespace tavonel
