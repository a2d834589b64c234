#pragma once
// An array of textured quads that all sample one texture, drawn from two GL buffers: the quads (vertex buffer) and
// two triangles per quad (index buffer). The indices are 16-bit, so one indexed draw call covers at most 16,384
// quads; more are drawn in runs of that many, each with the vertex pointers moved to its first quad.
//
// Edits mark the slots they touch dirty; the next draw uploads every dirty slot, whether it is drawn or not, so a
// quad changed outside the drawn range never stays stale in the GPU's copy. moveQuadsFromIndex,
// fillWithEmptyQuadsFromIndex and increaseTotalQuadsWith leave the marks alone: their caller marks the atlas
// (through quads()) before it draws. Main thread only.

#include <GLES/gl.h>

#include <cstdint>
#include <string>

#include "engine/ccTypes.h"
#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Object.h"

class CCTextureAtlas : public os::Object {
 public:
  static CCTextureAtlas* textureAtlasWithFile(const std::string& file, uint64_t capacity);
  static CCTextureAtlas* textureAtlasWithTexture(CCTexture2D* texture, uint64_t capacity);

  // The texture cache's texture of the file; no texture fails.
  bool initWithFile(const std::string& file, uint64_t capacity);
  // Asserts "CCTextureAtlas re-initialization is not allowed" on a second call.
  bool initWithTexture(CCTexture2D* texture, uint64_t capacity);

  std::string description() const override;

  // Fills the index memory for every slot and loads both GL buffers at the capacity's size.
  void initIndices();

  // The quad memory, for editing in place; marks every slot dirty.
  ccV3F_C4B_T2F_Quad* quads();
  // Replaces the pointer (neither copied nor freed).
  void setQuads(ccV3F_C4B_T2F_Quad* quads);
  // The index memory: six indices a slot.
  const GLushort* indices() const { return indices_; }

  void updateQuad(const ccV3F_C4B_T2F_Quad* quad, uint64_t index);
  // Slot `index` for the caller to rewrite whole at once: counted and marked for the next upload as updateQuad
  // does, without the copy through a quad of the caller's.
  ccV3F_C4B_T2F_Quad* quadForRewrite(uint64_t index) {
    // Inline for a sprite batch, which rewrites its slots in order every frame: most fall inside the range
    // already marked.
    if (index < totalQuads_ && dirty_ && dirtyBegin_ <= index && index < dirtyEnd_) return &quads_[index];
    return quadForRewriteMarking(index);
  }
  void insertQuad(const ccV3F_C4B_T2F_Quad* quad, uint64_t index);
  void insertQuads(const ccV3F_C4B_T2F_Quad* quads, uint64_t index, uint64_t amount);
  void insertQuadFromIndex(uint64_t oldIndex, uint64_t newIndex);
  void insertQuadsFromIndex(uint64_t oldIndex, uint64_t amount, uint64_t newIndex);
  void removeQuadAtIndex(uint64_t index);
  void removeQuadsAtIndex(uint64_t index, uint64_t amount);
  // totalQuads becomes 0; memory and marks stay.
  void removeAllQuads();
  // Keeps the quads up to the new capacity; on failure the atlas is emptied and false answered.
  bool resizeCapacity(uint64_t newCapacity);
  void fillWithEmptyQuadsFromIndex(uint64_t index, uint64_t amount);
  void increaseTotalQuadsWith(uint64_t amount);
  void moveQuadsFromIndex(uint64_t oldIndex, uint64_t newIndex);

  void drawQuads();
  void drawNumberOfQuads(uint64_t n);
  // Draws n quads from index start (the caller enables the client arrays and texturing and sets blending).
  void drawNumberOfQuads(uint64_t n, uint64_t start);

  uint64_t totalQuads() const { return totalQuads_; }
  uint64_t capacity() const { return capacity_; }
  CCTexture2D* texture() const { return texture_; }
  void setTexture(CCTexture2D* texture);
  bool dirty() const { return dirty_; }

 protected:
  ~CCTextureAtlas() override;

  // quadForRewrite for a slot beyond the quads counted or outside the marked range.
  ccV3F_C4B_T2F_Quad* quadForRewriteMarking(uint64_t index);
  // Marks slots [begin, end) for the next upload.
  void markDirty(uint64_t begin, uint64_t end);

  uint64_t totalQuads_ = 0;
  uint64_t capacity_ = 0;
  ccV3F_C4B_T2F_Quad* quads_ = nullptr;
  GLushort* indices_ = nullptr;
  os::Ref<CCTexture2D> texture_;
  GLuint buffersVBO_[2] = {0, 0};
  bool dirty_ = false;
  uint64_t dirtyBegin_ = 0;  // the slots to upload: [dirtyBegin_, dirtyEnd_) while dirty_
  uint64_t dirtyEnd_ = 0;
};
