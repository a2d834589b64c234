/*
 * Tests CCTextureAtlas: the index buffer built for a capacity, inserting, moving, removing and
 * resizing quads, the assertions on out-of-range edits, and drawing through GL checked by reading
 * pixels back. Quads are tagged by storing a letter's code in the top-left vertex x, so an atlas's
 * content reads as a string in which '0' marks a zeroed slot. The fixture creates a white 2 x 2
 * texture so drawn quads show their vertex colours, and does so only when the GL base has not
 * skipped the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureAtlas.h"
#include "os/foundation/Assert.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;
using Bytes = std::vector<uint8_t>;

// A quad recognised by a letter in its top-left x.
ccV3F_C4B_T2F_Quad quadNamed(char name) {
  ccV3F_C4B_T2F_Quad q;
  // Zeroing every field makes any slot not given a letter read as '0' in lettersOf.
  std::memset(&q, 0, sizeof q);
  q.tl.vertices.x = static_cast<float>(name);
  return q;
}

class AtlasTest : public vardle::test::TextureGLTest {
 protected:
  void SetUp() override {
    TextureGLTest::SetUp();
    if (IsSkipped()) return;
    // A white 2 x 2 texture: quads show their vertex colours.
    const Bytes white(2 * 2 * 4, 255);
    texture = os::create<CCTexture2D>([&](CCTexture2D* t) {
      return t->initWithData(white.data(), kCCTexture2DPixelFormat_RGBA8888, 2, 2, CGSizeMake(2, 2));
    });
  }

  // An atlas holding quads named by the letters, with room for `capacity`.
  CCTextureAtlas* atlasOf(const std::string& letters, uint64_t capacity) {
    CCTextureAtlas* atlas = CCTextureAtlas::textureAtlasWithTexture(texture, capacity);
    for (size_t i = 0; i < letters.size(); ++i) {
      ccV3F_C4B_T2F_Quad q = quadNamed(letters[i]);
      // Quads are written at indices 0, 1, ... with updateQuad, which is expected to raise
      // totalQuads to cover the index, as the "update beyond the end" case shows.
      atlas->updateQuad(&q, i);
    }
    return atlas;
  }
  static std::string lettersOf(CCTextureAtlas* atlas) {
    std::string out;
    // Only slots below totalQuads are read; an x of 0 becomes '0', so letter strings must not
    // contain a NUL.
    for (uint64_t i = 0; i < atlas->totalQuads(); ++i) {
      float x = atlas->quads()[i].tl.vertices.x;
      out += x == 0 ? '0' : static_cast<char>(x);
    }
    return out;
  }

  // A quad covering the pixel rectangle in a solid colour.
  static ccV3F_C4B_T2F_Quad solid(float x, float y, float w, float h, ccColor4B colour) {
    ccV3F_C4B_T2F_Quad q;
    // All four corners sample the texture at (0.5, 0.5), so with the white texture every pixel
    // takes the quad's colour; tl and tr sit at y + h, bl and br at y.
    q.tl = {{x, y + h, 0}, colour, {0.5f, 0.5f}};
    q.bl = {{x, y, 0}, colour, {0.5f, 0.5f}};
    q.tr = {{x + w, y + h, 0}, colour, {0.5f, 0.5f}};
    q.br = {{x + w, y, 0}, colour, {0.5f, 0.5f}};
    return q;
  }
  static Bytes rgbAt(const vardle::test::GLPixels& pixels, int x, int y) {
    const uint8_t* p = pixels.at(x, y);
    return Bytes(p, p + 3);
  }

  CCTexture2D* texture = nullptr;
};

TEST_F(AtlasTest, NewAtlasHasTwoTrianglesPerSlot) {
  CCTextureAtlas* atlas = CCTextureAtlas::textureAtlasWithTexture(texture, 3);
  ASSERT_NE(atlas, nullptr);
  // Slot i uses vertices 4i to 4i + 3 as the triangles (4i, 4i + 1, 4i + 2) and (4i + 3, 4i + 2,
  // 4i + 1), six indices per slot, so three slots give 18.
  const std::vector<GLushort> expected = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 8, 9, 10, 11, 10, 9};
  EXPECT_EQ(std::vector<GLushort>(atlas->indices(), atlas->indices() + 18), expected);
  EXPECT_EQ(atlas->capacity(), 3u);
  EXPECT_EQ(atlas->totalQuads(), 0u);
  EXPECT_EQ(atlas->texture(), texture);
  // The address appears as eight hex digits of its low 32 bits, and the count is padded to width
  // 2.
  EXPECT_EQ(atlas->description(), os::format("<CCTextureAtlas = %08X | totalQuads =  0>",
                                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(atlas))));
  // A second init of a live atlas is expected to assert.
  expectAssertion([&] { atlas->initWithTexture(texture, 3); }, "CCTextureAtlas re-initialization is not allowed");
}

TEST_F(AtlasTest, QuadEditsMoveBlocksAsDescribed) {
  struct Case {
    const char* what;
    std::string before;
    std::function<void(CCTextureAtlas*)> edit;
    std::string after;
  };
  const ccV3F_C4B_T2F_Quad Q = quadNamed('Q');
  const ccV3F_C4B_T2F_Quad XY[] = {quadNamed('X'), quadNamed('Y')};
  // insertQuadFromIndex(from, to) moves one quad: 0 to 2 on ABCD lifts A and shifts B and C down,
  // giving BCAD. insertQuadsFromIndex(from, amount, to) moves a run the same way.
  // moveQuadsFromIndex(1, 4) copies the tail to index 4 but keeps totalQuads at 3, so the string
  // still reads ABC.
  const Case cases[] = {
      {"update beyond the end", "", [&](CCTextureAtlas* a) { a->updateQuad(&Q, 5); }, "00000Q"},
      {"insert at 0", "AB", [&](CCTextureAtlas* a) { a->insertQuad(&Q, 0); }, "QAB"},
      {"insert at the end", "AB", [&](CCTextureAtlas* a) { a->insertQuad(&Q, 2); }, "ABQ"},
      {"insert two at 1", "ABC", [&](CCTextureAtlas* a) { a->insertQuads(XY, 1, 2); }, "AXYBC"},
      {"move 0 to 2", "ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(0, 2); }, "BCAD"},
      {"move 3 to 1", "ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(3, 1); }, "ADBC"},
      {"move to itself", "ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(2, 2); }, "ABCD"},
      {"move run 0+2 to 2", "ABCDE", [](CCTextureAtlas* a) { a->insertQuadsFromIndex(0, 2, 2); }, "CDABE"},
      {"move run 3+2 to 0", "ABCDE", [](CCTextureAtlas* a) { a->insertQuadsFromIndex(3, 2, 0); }, "DEABC"},
      {"remove 1", "ABCD", [](CCTextureAtlas* a) { a->removeQuadAtIndex(1); }, "ACD"},
      {"remove 1+2", "ABCD", [](CCTextureAtlas* a) { a->removeQuadsAtIndex(1, 2); }, "AD"},
      {"remove all", "ABCD", [](CCTextureAtlas* a) { a->removeAllQuads(); }, ""},
      {"shrink to 2", "ABCDE", [](CCTextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(2)); }, "AB"},
      {"grow to 20", "ABC", [](CCTextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(20)); }, "ABC"},
      {"move the tail to 4", "ABC", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(1, 4); }, "ABC"},
      {"empty slots", "ABC", [](CCTextureAtlas* a) { a->fillWithEmptyQuadsFromIndex(1, 1); }, "A0C"},
      {"more quads in use", "AB", [](CCTextureAtlas* a) { a->increaseTotalQuadsWith(2); }, "AB00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh atlas with room for 10.
    CCTextureAtlas* atlas = atlasOf(c.before, 10);
    c.edit(atlas);
    EXPECT_EQ(lettersOf(atlas), c.after);
  }

  // The tail moved by moveQuadsFromIndex lands from the new index on.
  CCTextureAtlas* moved = atlasOf("ABC", 10);
  moved->moveQuadsFromIndex(1, 4);
  EXPECT_EQ(moved->quads()[4].tl.vertices.x, 'B');
  EXPECT_EQ(moved->quads()[5].tl.vertices.x, 'C');

  CCTextureAtlas* grown = atlasOf("AB", 2);
  ASSERT_TRUE(grown->resizeCapacity(6));
  EXPECT_EQ(grown->capacity(), 6u);
  // Slot 5's fourth index is 4 x 5 + 3 = 23: growing fills in the index pattern for the new slots.
  EXPECT_EQ(grown->indices()[5 * 6 + 3], 23);
}

TEST_F(AtlasTest, OutOfRangeEditsFailTheirAssertions) {
  const ccV3F_C4B_T2F_Quad Q = quadNamed('Q');
  // Three quads in use with room for four. Index 4 is past the capacity, insertQuads(3, 2) needs
  // slot 4, and index 3 is past the quads in use. removeQuadsAtIndex(2, 2) reaches index 3, and
  // moveQuadsFromIndex(0, 2) would move three quads to end at index 4.
  CCTextureAtlas* atlas = atlasOf("ABC", 4);
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  const Case cases[] = {
      {[&] { atlas->updateQuad(&Q, 4); }, "updateQuadWithTexture: Invalid index"},
      {[&] { atlas->insertQuad(&Q, 4); }, "insertQuadWithTexture: Invalid index"},
      {[&] { atlas->insertQuads(&Q, 3, 2); }, "insertQuadWithTexture: Invalid index + amount"},
      {[&] { atlas->insertQuadFromIndex(3, 0); }, "insertQuadFromIndex:atIndex: Invalid index"},
      {[&] { atlas->insertQuadsFromIndex(0, 2, 2); }, "insertQuadFromIndex:atIndex: Invalid index"},
      {[&] { atlas->removeQuadAtIndex(3); }, "removeQuadAtIndex: Invalid index"},
      {[&] { atlas->removeQuadsAtIndex(2, 2); }, "removeQuadAtIndex: index + amount out of bounds"},
      {[&] { atlas->moveQuadsFromIndex(0, 2); }, "moveQuadsFromIndex move is out of bounds"},
  };
  for (const Case& c : cases) expectAssertion(c.call, c.text);
  // Full: one more quad is too many.
  CCTextureAtlas* full = atlasOf("ABCD", 4);
  expectAssertion([&] { full->insertQuad(&Q, 0); }, "invalid totalQuads");
}

TEST_F(AtlasTest, DrawnQuadsReadBackAndNoEditStaysStaleOnTheGPU) {
  CCTextureAtlas* atlas = CCTextureAtlas::textureAtlasWithTexture(texture, 4);
  // Left half red and right half green in a 32 x 32 pixel area.
  const ccV3F_C4B_T2F_Quad left = solid(0, 0, 16, 32, ccc4(255, 0, 0, 255));
  const ccV3F_C4B_T2F_Quad right = solid(16, 0, 16, 32, ccc4(0, 255, 0, 255));
  atlas->updateQuad(&left, 0);
  atlas->updateQuad(&right, 1);

  vardle::test::beginGLFrame(0, 0, 0, 1);
  atlas->drawQuads();
  vardle::test::GLPixels frame = vardle::test::readGLPixels(0, 0, 32, 32);
  EXPECT_EQ(rgbAt(frame, 4, 16), (Bytes{255, 0, 0}));
  EXPECT_EQ(rgbAt(frame, 28, 16), (Bytes{0, 255, 0}));
  // Drawing is expected to upload the edited quads and clear the dirty flag.
  EXPECT_FALSE(atlas->dirty());

  // Quad 0 turns blue while only quad 1 is drawn; a later draw of quad 0 must show blue.
  const ccV3F_C4B_T2F_Quad blue = solid(0, 0, 16, 32, ccc4(0, 0, 255, 255));
  atlas->updateQuad(&blue, 0);
  vardle::test::beginGLFrame(0, 0, 0, 1);
  // One quad from index 1: only green is drawn, and the left half stays black.
  atlas->drawNumberOfQuads(1, 1);
  frame = vardle::test::readGLPixels(0, 0, 32, 32);
  EXPECT_EQ(rgbAt(frame, 4, 16), (Bytes{0, 0, 0}));
  EXPECT_EQ(rgbAt(frame, 28, 16), (Bytes{0, 255, 0}));
  vardle::test::beginGLFrame(0, 0, 0, 1);
  // Quad 0 changed before the previous draw, which covered only quad 1; this draw must still
  // upload and show it blue.
  atlas->drawNumberOfQuads(1, 0);
  frame = vardle::test::readGLPixels(0, 0, 32, 32);
  EXPECT_EQ(rgbAt(frame, 4, 16), (Bytes{0, 0, 255}));
  EXPECT_EQ(rgbAt(frame, 28, 16), (Bytes{0, 0, 0}));

  // Nothing in use: a draw of no indices.
  atlas->removeAllQuads();
  vardle::test::beginGLFrame(0, 0, 0, 1);
  atlas->drawQuads();
  frame = vardle::test::readGLPixels(0, 0, 32, 32);
  EXPECT_EQ(rgbAt(frame, 4, 16), (Bytes{0, 0, 0}));

  // Drawing leaves no buffer bound, so that client-side arrays work afterwards.
  GLint bound = -1;
  // Both the vertex and index buffer bindings must be zero after drawing, with no GL error
  // pending.
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(AtlasTest, AtlasOfAMissingFileIsNil) {
  vardle::test::LogCapture log;
  // A missing image yields nullptr and logs at least one line.
  EXPECT_EQ(CCTextureAtlas::textureAtlasWithFile("no-such-image.png", 4), nullptr);
  EXPECT_FALSE(log.lines().empty());
}

}  // namespace
