#pragma once
// Replacing a file whole without ever leaving it half written: the bytes go to "<name>.tmp" (never
// through a symbolic link of that name), which is synced, closed with its result checked, given the
// old file's permissions and renamed over the target; then the folder is synced. On failure the old
// file is as it was, and the caller learns which step failed and the system's error number, to word
// the failure for the operator.
#include <filesystem>
#include <string_view>

namespace tavonel {

struct ReplaceFailure {
  enum class Step { None, Open, Write, Rename };
  Step step = Step::None;
  int err = 0;
  explicit operator bool() const { return step != Step::None; }
};

// After a failed write the temporary file stays (the next replacement truncates and reuses it);
// `removeTempOnFailure` deletes it instead.
ReplaceFailure replaceFileBytes(const std::filesystem::path& path, std::string_view bytes,
                                bool removeTempOnFailure = false);

}  // namespace tavonel
