#include "app/shell/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "sys/lines.h"

namespace tavonel {

namespace {

void syncFolder(const std::filesystem::path& folder) {
  // The rename is only durable once the folder's entry is on disk. The target has already been
  // replaced by now, so a folder that refuses the sync does not make the write a failure.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplaceFailure replaceFileBytes(const std::filesystem::path& path, std::string_view bytes, bool removeTempOnFailure,
                                FileAccess access) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  // A ".tmp" that is a symbolic link is refused: following it would truncate whatever file it
  // points at, and files may be saved in folders that others can write to.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (fd < 0) return {ReplaceFailure::Step::Open, errno};
  if (ownerOnly) {
    // Also for a ".tmp" left by an earlier try, before a single byte goes in.
    ::fchmod(fd, 0600);
  } else if (struct stat old {}; ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);  // a replaced file keeps who may read it
  }
  int err = 0;
  if (!sys::writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) err = errno;
  // Buffered data may only be refused at the close (a full disk over a network share, say).
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    if (removeTempOnFailure) ::unlink(tmp.c_str());
    return {ReplaceFailure::Step::Write, err};
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return {ReplaceFailure::Step::Rename, err};
  }
  syncFolder(path.parent_path());
  return {};
}

bool makeOwnerOnlyFolder(const std::filesystem::path& folder, bool closeExisting) {
  if (folder.empty()) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return false;
    // A folder everybody shares (the sticky bit: /tmp) or the home folder itself is not the program's to
    // close, even when a data or log folder was set to it: others' files there would be locked away.
    const char* home = std::getenv("HOME");
    std::error_code ec;
    const bool shared = (st.st_mode & S_ISVTX) != 0 || folder == folder.root_path() ||
                        (home && *home && std::filesystem::equivalent(folder, home, ec));
    if (closeExisting && !shared && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
      ::chmod(folder.c_str(), st.st_mode & 07700);
    return true;
  }
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !makeOwnerOnlyFolder(parent)) return false;
  if (::mkdir(folder.c_str(), 0700) == 0) return true;  // a umask only ever takes bits away
  return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tavonel
