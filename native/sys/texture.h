#pragma once
// Shared textures: pictures that two of our processes draw and read without copying them through a pipe.
//
// A texture lives in a shared-memory object "/tavonel-<uid>-tex-<pid>-<serial>" made by its creator. Its
// handle is one unsigned 64-bit id (pid in the high half, serial in the low half), sent between processes
// as decimal text. Another process opens the texture by that id; the object is private to the user and
// openers check its owner. The creator unlinks the name when its own texture object dies; mappings taken
// by others stay valid until they let go.
//
// A handle a process holds (one it received, not yet consumed) is a counted entry in this process's handle
// table: holdSharedHandle takes one, closeSharedHandle drops one. Ids the table does not know, and 0, are
// no-ops, so a number taken from a command can never close anything else.
//
// A creator that hands pictures out and reuses their memory (the graphics renderer) needs to know when
// nobody wants a texture any more. Two words in the object's head tell it: the handles it lent and that no
// one took over yet (lendSharedTexture adds one; the first open by id in any process takes one over, and
// returnSharedHandle gives one back unopened), and the mappings other openers hold right now.
#include <cstdint>
#include <memory>
#include <string>

#include "sys/result.h"

namespace sys {

class Section;

struct SharedTextureInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;      // the pixel format code of the texture's owner (opaque here)
  uint32_t arraySize = 1;
  uint32_t rowPitch = 0;    // bytes per row of the first plane
  uint64_t bytes = 0;       // bytes of pixel data (all planes and slices)
};

class SharedTexture {
 public:
  ~SharedTexture();
  SharedTexture(const SharedTexture&) = delete;
  SharedTexture& operator=(const SharedTexture&) = delete;

  uint64_t id() const { return id_; }
  const SharedTextureInfo& info() const { return info_; }
  uint8_t* data() const { return data_; }
  bool creator() const { return creator_; }

 private:
  friend Result<std::shared_ptr<SharedTexture>> createSharedTexture(const SharedTextureInfo&);
  friend Result<std::shared_ptr<SharedTexture>> openSharedTexture(uint64_t);
  SharedTexture() = default;
  std::shared_ptr<Section> section_;
  SharedTextureInfo info_;
  uint64_t id_ = 0;
  uint8_t* data_ = nullptr;
  bool creator_ = false;
};

// The shared-memory object name (without the leading "/") of a handle id.
std::string sharedTextureName(uint64_t id);

// Makes a new zero-filled shared texture with a fresh id.
Result<std::shared_ptr<SharedTexture>> createSharedTexture(const SharedTextureInfo& info);
// Opens a texture by its handle id (in this or another process of the same user).
Result<std::shared_ptr<SharedTexture>> openSharedTexture(uint64_t id);

// Takes one counted handle on the texture named by id into this process (the receiving side of a
// handle duplication); fails when the texture cannot be opened.
Result<std::shared_ptr<SharedTexture>> holdSharedHandle(uint64_t id);
// Drops one handle of this process; unknown ids and 0 are left alone. True when one was dropped.
bool closeSharedHandle(uint64_t id);
// Handles this process holds for id (0 when none).
int sharedHandleCount(uint64_t id);

// Lends one handle of a texture this process made and gives its id for an event.
uint64_t lendSharedTexture(const SharedTexture& texture);
// True while a lent handle is neither taken over nor given back, or another opener still maps the texture.
bool sharedTextureInUse(const SharedTexture& texture);
// Lent handles not yet taken over or given back.
uint32_t sharedTextureLentHandles(const SharedTexture& texture);
// Gives one lent handle of the texture named by id back without keeping it open (the receiver did not
// want the picture). False when the texture is gone or had no lent handle.
bool returnSharedHandle(uint64_t id);

// What a texture's creator tells its readers of the picture it drew into it last, beside the pixels:
// the part of the texture the picture fills from its top left corner (0 x 0: all of it), a stamp that
// is the same, and not 0, only for pictures with the very same pixels at that size (0: nothing is known,
// a reader tells pictures apart by their pixels), and the pixel format code its pixels are in (0: the
// texture's own). A reader reads it once the creator has said the picture is done; a part that does not
// fit the texture reads as 0 x 0.
struct PictureNote {
  uint32_t width = 0, height = 0;
  uint64_t stamp = 0;
  uint32_t format = 0;
};
void notePicture(const SharedTexture& texture, const PictureNote& note);
PictureNote pictureNote(const SharedTexture& texture);
// The texture's info as its last picture fills it: the noted part's size and pixel format in place of
// the texture's own, for readers that take the picture as it is (its row pitch stays the texture's).
SharedTextureInfo pictureInfo(const SharedTexture& texture);

// Removes the texture objects of this user left behind by processes that no longer run (their names
// outlive a crash); returns how many were removed.
int sweepStaleSharedTextures();
// Removes the names of every texture this process made (mappings stay valid to the end): for a
// process that is about to go without the orderly release. Returns how many were removed.
int unlinkOwnSharedTextures();

}  // namespace sys
