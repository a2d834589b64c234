/*
 * Keeps a fixed-capacity block of quads in client memory and mirrors it into a GL vertex buffer,
 * with a static index buffer of two triangles per slot. initWithTexture allocates both blocks and
 * the buffer names. Each edit shifts or writes quads in memory, adjusts totalQuads_ and widens a
 * single dirty range through markDirty. drawNumberOfQuads uploads that one range with
 * glBufferSubData, clears it and then draws in runs. resizeCapacity reallocates both blocks and
 * reloads both buffers whole.
 */
#include "engine/graphics/CCTextureAtlas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/CCNode.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Assert.h"

namespace {

constexpr size_t kQuadSize = sizeof(ccV3F_C4B_T2F_Quad);  // 96
// Two triangles per quad share its second and third vertices: 0, 1, 2 and 3, 2, 1.
constexpr size_t kIndicesPerQuad = 6;
// 16-bit indices reach 65,536 vertices: 16,384 quads. Larger atlases draw in runs of at most this many quads, the
// vertex pointers moved to each run, and every run uses the same first indices.
constexpr uint64_t kQuadsPerRun = 16384;

}  // namespace

CCTextureAtlas* CCTextureAtlas::textureAtlasWithFile(const std::string& file, uint64_t capacity) {
  return os::create<CCTextureAtlas>([&](CCTextureAtlas* a) { return a->initWithFile(file, capacity); });
}

CCTextureAtlas* CCTextureAtlas::textureAtlasWithTexture(CCTexture2D* texture, uint64_t capacity) {
  return os::create<CCTextureAtlas>([&](CCTextureAtlas* a) { return a->initWithTexture(texture, capacity); });
}

bool CCTextureAtlas::initWithFile(const std::string& file, uint64_t capacity) {
  // The texture comes from the shared cache, so this atlas shares it with every other user of the
  // file.
  CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(file);
  if (!texture) return false;
  return initWithTexture(texture, capacity);
}

bool CCTextureAtlas::initWithTexture(CCTexture2D* texture, uint64_t capacity) {
  capacity_ = capacity;
  totalQuads_ = 0;
  texture_ = texture;
  // The fields are already set when this runs; the assertion fires when quads_ or indices_ still
  // hold memory from an earlier init.
  CCAssert(quads_ == nullptr && indices_ == nullptr, "CCTextureAtlas re-initialization is not allowed");

  // At least one slot's memory, so that an atlas of capacity 0 still owns (freeable) blocks.
  const size_t slots = static_cast<size_t>(std::max<uint64_t>(capacity_, 1));
  // calloc zeroes the slots, so quads never written upload as all-zero vertices.
  quads_ = static_cast<ccV3F_C4B_T2F_Quad*>(std::calloc(slots, kQuadSize));
  indices_ = static_cast<GLushort*>(std::calloc(slots * kIndicesPerQuad, sizeof(GLushort)));
  // Both blocks are released together so that neither is left half-owned; no GL buffer names exist
  // yet at this point.
  if (!quads_ || !indices_) {
    std::free(quads_);
    std::free(indices_);
    quads_ = nullptr;
    indices_ = nullptr;
    return false;
  }

  glGenBuffers(2, buffersVBO_);
  // Marking [0, capacity) makes the first draw send every slot again; with capacity 0 the range is
  // empty and nothing is sent.
  markDirty(0, capacity_);
  initIndices();
  return true;
}

CCTextureAtlas::~CCTextureAtlas() {
  std::free(quads_);
  std::free(indices_);
  // The names stay 0 when init stopped before glGenBuffers, and then nothing is deleted.
  if (buffersVBO_[0] || buffersVBO_[1]) glDeleteBuffers(2, buffersVBO_);
}

std::string CCTextureAtlas::description() const {
  return os::format("<%s = %08X | totalQuads =  %i>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(totalQuads_));
}

void CCTextureAtlas::initIndices() {
  for (uint64_t i = 0; i < capacity_; ++i) {
    GLushort* slot = indices_ + i * kIndicesPerQuad;
    // Indices restart every kQuadsPerRun quads because each run's vertex pointers start at its
    // first quad: slot 16,385 gets first = 4, the same as slot 1. The largest first is 16,383 × 4
    // = 65,532, so first + 3 still fits in 16 bits.
    const GLushort first = static_cast<GLushort>((i % kQuadsPerRun) * 4);
    slot[0] = first;
    slot[1] = static_cast<GLushort>(first + 1);
    slot[2] = static_cast<GLushort>(first + 2);
    slot[3] = static_cast<GLushort>(first + 3);
    slot[4] = static_cast<GLushort>(first + 2);
    slot[5] = static_cast<GLushort>(first + 1);
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffersVBO_[0]);
  // glBufferData re-specifies the vertex buffer at full capacity from quads_; the index buffer is
  // static because indices change only with capacity.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * kQuadSize), quads_, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffersVBO_[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * kIndicesPerQuad * sizeof(GLushort)),
               indices_, GL_STATIC_DRAW);
  // Unbinding makes later client-array calls read their pointers as addresses rather than as
  // buffer offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void CCTextureAtlas::markDirty(uint64_t begin, uint64_t end) {
  // Only the end is clamped, so a begin at or past capacity leaves an empty range.
  end = std::min(end, capacity_);
  // A new range replaces the old one when nothing is marked or the marked range is empty.
  // Otherwise a non-empty range merges into one span that covers any gap: [2, 5) then [8, 9) gives
  // [2, 9), so slots 5 to 7 are sent as well.
  if (!dirty_ || dirtyBegin_ >= dirtyEnd_) {
    dirtyBegin_ = begin;
    dirtyEnd_ = end;
  } else if (begin < end) {
    dirtyBegin_ = std::min(dirtyBegin_, begin);
    dirtyEnd_ = std::max(dirtyEnd_, end);
  }
  dirty_ = true;
  CCNode::noteSceneChange();
}

ccV3F_C4B_T2F_Quad* CCTextureAtlas::quads() {
  // The caller may write any slot through the pointer, so the whole capacity is marked.
  markDirty(0, capacity_);
  return quads_;
}

// ---- Editing

void CCTextureAtlas::updateQuad(const ccV3F_C4B_T2F_Quad* quad, uint64_t index) { *quadForRewrite(index) = *quad; }

ccV3F_C4B_T2F_Quad* CCTextureAtlas::quadForRewriteMarking(uint64_t index) {
  CCAssert(index < capacity_, "updateQuadWithTexture: Invalid index");
  // Writing past the counted quads extends the count: with 3 counted, rewriting slot 5 makes it 6,
  // and slots 3 and 4 count with whatever they hold.
  totalQuads_ = std::max(index + 1, totalQuads_);
  if (!(dirty_ && dirtyBegin_ <= index && index < dirtyEnd_)) markDirty(index, index + 1);
  return &quads_[index];
}

void CCTextureAtlas::insertQuad(const ccV3F_C4B_T2F_Quad* quad, uint64_t index) {
  CCAssert(index < capacity_, "insertQuadWithTexture: Invalid index");
  const uint64_t oldTotal = totalQuads_;
  totalQuads_++;
  CCAssert(totalQuads_ <= capacity_, "invalid totalQuads");
  // Slots [index, oldTotal) move up one; an index at or past the old count moves nothing.
  if (index < oldTotal) std::memmove(&quads_[index + 1], &quads_[index], (oldTotal - index) * kQuadSize);
  quads_[index] = *quad;
  // The range runs from index to the last counted quad; max keeps the written slot inside it when
  // index lies past the old count.
  markDirty(index, std::max(totalQuads_, index + 1));
}

void CCTextureAtlas::insertQuads(const ccV3F_C4B_T2F_Quad* quads, uint64_t index, uint64_t amount) {
  CCAssert(index + amount <= capacity_, "insertQuadWithTexture: Invalid index + amount");
  const uint64_t oldTotal = totalQuads_;
  totalQuads_ += amount;
  CCAssert(totalQuads_ <= capacity_, "invalid totalQuads");
  // The tail moves up by amount before the copy, which vacates [index, index + amount) for the new
  // quads.
  if (index < oldTotal) std::memmove(&quads_[index + amount], &quads_[index], (oldTotal - index) * kQuadSize);
  std::memcpy(&quads_[index], quads, amount * kQuadSize);
  markDirty(index, std::max(totalQuads_, index + amount));
}

void CCTextureAtlas::insertQuadFromIndex(uint64_t oldIndex, uint64_t newIndex) {
  CCAssert(newIndex < totalQuads_, "insertQuadFromIndex:atIndex: Invalid index");
  CCAssert(oldIndex < totalQuads_, "insertQuadFromIndex:atIndex: Invalid index");
  if (oldIndex == newIndex) return;

  // The quad is copied out first because the memmove overwrites its slot.
  const ccV3F_C4B_T2F_Quad moved = quads_[oldIndex];
  // Example: oldIndex 5 and newIndex 2 move slots 2 to 4 into 3 to 5, put the quad at 2 and mark
  // [2, 6).
  if (oldIndex > newIndex) {
    std::memmove(&quads_[newIndex + 1], &quads_[newIndex], (oldIndex - newIndex) * kQuadSize);
  } else {
    std::memmove(&quads_[oldIndex], &quads_[oldIndex + 1], (newIndex - oldIndex) * kQuadSize);
  }
  quads_[newIndex] = moved;
  markDirty(std::min(oldIndex, newIndex), std::max(oldIndex, newIndex) + 1);
}

void CCTextureAtlas::insertQuadsFromIndex(uint64_t oldIndex, uint64_t amount, uint64_t newIndex) {
  CCAssert(newIndex + amount <= totalQuads_, "insertQuadFromIndex:atIndex: Invalid index");
  CCAssert(oldIndex < totalQuads_ && oldIndex + amount <= totalQuads_, "insertQuadFromIndex:atIndex: Invalid index");
  if (oldIndex == newIndex) return;

  // The run is copied out because either memmove may overwrite it.
  std::vector<ccV3F_C4B_T2F_Quad> run(quads_ + oldIndex, quads_ + oldIndex + amount);
  // Example: oldIndex 2, amount 3 and newIndex 6 move slots 5 to 8 down into 2 to 5, then place
  // the run in 6 to 8, marking [2, 9). When newIndex is below oldIndex, the slots [newIndex,
  // oldIndex) move up by amount instead.
  if (newIndex > oldIndex) {
    std::memmove(&quads_[oldIndex], &quads_[oldIndex + amount], (newIndex - oldIndex) * kQuadSize);
  } else {
    std::memmove(&quads_[newIndex + amount], &quads_[newIndex], (oldIndex - newIndex) * kQuadSize);
  }
  std::memcpy(&quads_[newIndex], run.data(), amount * kQuadSize);
  markDirty(std::min(oldIndex, newIndex), std::max(oldIndex, newIndex) + amount);
}

void CCTextureAtlas::removeQuadAtIndex(uint64_t index) {
  CCAssert(index < totalQuads_, "removeQuadAtIndex: Invalid index");
  const uint64_t remaining = totalQuads_ - 1 - index;
  if (remaining) std::memmove(&quads_[index], &quads_[index + 1], remaining * kQuadSize);
  totalQuads_--;
  // Only the shifted slots are marked; removing the last quad gives an empty range, and the
  // smaller count covers it.
  markDirty(index, totalQuads_);
}

void CCTextureAtlas::removeQuadsAtIndex(uint64_t index, uint64_t amount) {
  CCAssert(index + amount <= totalQuads_, "removeQuadAtIndex: index + amount out of bounds");
  // amount is cut to the quads after index, so the copy stays inside the count when the assertion
  // does not stop execution.
  if (index + amount > totalQuads_) amount = totalQuads_ - index;
  const uint64_t remaining = totalQuads_ - (index + amount);
  if (remaining) std::memmove(&quads_[index], &quads_[index + amount], remaining * kQuadSize);
  totalQuads_ -= amount;
  markDirty(index, totalQuads_);
}

void CCTextureAtlas::removeAllQuads() {
  totalQuads_ = 0;
  CCNode::noteSceneChange();
}

void CCTextureAtlas::setQuads(ccV3F_C4B_T2F_Quad* quads) {
  quads_ = quads;
  CCNode::noteSceneChange();
}

void CCTextureAtlas::setTexture(CCTexture2D* texture) {
  texture_ = texture;
  CCNode::noteSceneChange();
}

bool CCTextureAtlas::resizeCapacity(uint64_t newCapacity) {
  if (newCapacity == capacity_) return true;

  const uint64_t oldCapacity = capacity_;
  // When shrinking, quads at or past the new capacity drop out of the count.
  totalQuads_ = std::min(totalQuads_, newCapacity);
  capacity_ = newCapacity;

  const size_t slots = static_cast<size_t>(std::max<uint64_t>(capacity_, 1));
  auto* quads = static_cast<ccV3F_C4B_T2F_Quad*>(std::realloc(quads_, slots * kQuadSize));
  // Each pointer is kept as soon as its realloc succeeds, so the failure path frees live blocks
  // and never one that realloc has already released.
  if (quads) quads_ = quads;
  auto* indices = static_cast<GLushort*>(std::realloc(indices_, slots * kIndicesPerQuad * sizeof(GLushort)));
  if (indices) indices_ = indices;
  if (!quads || !indices) {
    std::free(quads_);
    std::free(indices_);
    quads_ = nullptr;
    indices_ = nullptr;
    totalQuads_ = 0;
    capacity_ = 0;
    return false;
  }
  // New slots start empty rather than with whatever the memory held, since the whole block goes to the GPU.
  if (capacity_ > oldCapacity) std::memset(&quads_[oldCapacity], 0, (capacity_ - oldCapacity) * kQuadSize);

  // initIndices rewrites the indices for every slot and re-specifies both GL buffers at the new
  // size; markDirty then sends all quads again on the next draw.
  initIndices();
  markDirty(0, capacity_);
  return true;
}

void CCTextureAtlas::fillWithEmptyQuadsFromIndex(uint64_t index, uint64_t amount) {
  // An index at or past capacity does nothing, and amount is cut to the slots that remain: with
  // capacity 10, index 8 and amount 5, slots 8 and 9 are cleared.
  if (index >= capacity_) return;
  amount = std::min(amount, capacity_ - index);
  std::memset(&quads_[index], 0, amount * kQuadSize);
  CCNode::noteSceneChange();
}

void CCTextureAtlas::increaseTotalQuadsWith(uint64_t amount) {
  // Only the count changes; the slots it now covers keep whatever they hold.
  totalQuads_ += amount;
  CCNode::noteSceneChange();
}

void CCTextureAtlas::moveQuadsFromIndex(uint64_t oldIndex, uint64_t newIndex) {
  // The tail [oldIndex, totalQuads_) moves to newIndex and the count stays the same: with 10
  // counted, oldIndex 4 and newIndex 6 copy slots 4 to 9 into 6 to 11, which needs capacity 12.
  CCAssert(oldIndex <= totalQuads_ && newIndex + (totalQuads_ - oldIndex) <= capacity_,
           "moveQuadsFromIndex move is out of bounds");
  std::memmove(&quads_[newIndex], &quads_[oldIndex], (totalQuads_ - oldIndex) * kQuadSize);
  CCNode::noteSceneChange();
}

// ---- Drawing

void CCTextureAtlas::drawQuads() { drawNumberOfQuads(totalQuads_, 0); }

void CCTextureAtlas::drawNumberOfQuads(uint64_t n) { drawNumberOfQuads(n, 0); }

void CCTextureAtlas::drawNumberOfQuads(uint64_t n, uint64_t start) {
  glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name() : 0);
  glBindBuffer(GL_ARRAY_BUFFER, buffersVBO_[0]);
  // The upload happens before the first run is drawn, while the vertex buffer is bound.
  if (dirty_) {
    // Every changed slot goes up, drawn now or not.
    if (dirtyBegin_ < dirtyEnd_) {
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(dirtyBegin_ * kQuadSize),
                      static_cast<GLsizeiptr>((dirtyEnd_ - dirtyBegin_) * kQuadSize), &quads_[dirtyBegin_]);
    }
    dirty_ = false;
    dirtyBegin_ = dirtyEnd_ = 0;
  }

  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffersVBO_[1]);
  // The stride is one vertex; four vertices make one quad of kQuadSize bytes.
  const size_t stride = sizeof(ccV3F_C4B_T2F);
  for (uint64_t done = 0; done < n;) {
    const uint64_t run = std::min(n - done, kQuadsPerRun);
    // With a buffer bound, the pointers are byte offsets into it. Drawing 20,000 quads from start
    // 0 draws 16,384 from offset 0, then 3,616 from 16,384 × 96 = 1,572,864.
    const size_t base = static_cast<size_t>(start + done) * kQuadSize;
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const GLvoid*>(base + offsetof(ccV3F_C4B_T2F, vertices)));
    glColorPointer(4, GL_UNSIGNED_BYTE, stride,
                   reinterpret_cast<const GLvoid*>(base + offsetof(ccV3F_C4B_T2F, colors)));
    glTexCoordPointer(2, GL_FLOAT, stride,
                      reinterpret_cast<const GLvoid*>(base + offsetof(ccV3F_C4B_T2F, texCoords)));
    // The index pointer is offset 0 every time, so each run reads the first run × 6 indices, which
    // count its quads from 0.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run * kIndicesPerQuad), GL_UNSIGNED_SHORT, nullptr);
    done += run;
  }

  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
