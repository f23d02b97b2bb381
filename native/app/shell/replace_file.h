#pragma once
// Replacing a file whole without ever leaving it half written: the bytes go to "<name>.tmp" (never
// through a symbolic link of that name), which is synced, closed with its result checked, given its
// permissions and renamed over the target; then the folder is synced. On failure the old file is as it
// was, and the caller learns which step failed and the system's error number, to word the failure for
// the operator.
//
// Who may read it: the user's show, settings, logs and secrets are the owner's alone (0600, also when
// an earlier copy let others read it); a file written for others (an export the user hands on, a
// caption file beside a recording) keeps the old file's permissions, a new one taking the umask's.
// Folders made for the owner's files are 0700.
#include <filesystem>
#include <string_view>

namespace tavonel {

struct ReplaceFailure {
  enum class Step { None, Open, Write, Rename };
  Step step = Step::None;
  int err = 0;
  explicit operator bool() const { return step != Step::None; }
};

enum class FileAccess { OwnerOnly, AsBefore };

// After a failed write the temporary file stays (the next replacement truncates and reuses it);
// `removeTempOnFailure` deletes it instead.
ReplaceFailure replaceFileBytes(const std::filesystem::path& path, std::string_view bytes,
                                bool removeTempOnFailure = false, FileAccess access = FileAccess::OwnerOnly);

// Makes `folder` and every missing folder above it, each new one 0700. With `closeExisting`, a folder
// that was already there, is a folder of this user and let others in is closed to them (0700), unless it
// is a folder others share (sticky, as /tmp), the root or the home folder; folders above it are never
// changed. True when the folder is there afterwards.
bool makeOwnerOnlyFolder(const std::filesystem::path& folder, bool closeExisting = false);

}  // namespace tavonel
