#pragma once
// Plain value records for drawing: vertices, texture coordinates, colours, blend functions, grid sizes and the
// vertex and quad layouts uploaded to GL byte for byte.

#include <cstdint>

struct ccVertex2F {
  float x, y;
};
struct ccVertex3F {
  float x, y, z;
};
struct ccTex2F {
  float u, v;
};

struct ccColor3B {
  uint8_t r, g, b;
};
struct ccColor4B {
  uint8_t r, g, b, a;
};
struct ccColor4F {
  float r, g, b, a;
};

// GL blend factors (source, destination).
struct ccBlendFunc {
  uint32_t src, dst;
};

struct ccGridSize {
  int64_t x, y;
};

// The progress timer's vertex: 20 bytes.
struct ccV2F_C4B_T2F {
  ccVertex2F vertices;
  ccColor4B colors;
  ccTex2F texCoords;
};

// A quad corner as GL reads it with a stride of 24 bytes.
struct ccV3F_C4B_T2F {
  ccVertex3F vertices;  // bytes 0-11
  ccColor4B colors;     // bytes 12-15
  ccTex2F texCoords;    // bytes 16-23
};

// Corners top-left, bottom-left, top-right, bottom-right: 96 bytes.
struct ccV3F_C4B_T2F_Quad {
  ccV3F_C4B_T2F tl, bl, tr, br;
};

// The four corners' texture coordinates, same corner order.
struct ccT2F_Quad {
  ccTex2F tl, bl, tr, br;
};

// Grid cell corners.
struct ccQuad3 {
  ccVertex3F bl, br, tl, tr;
};

struct ccPointSprite {
  ccVertex2F pos;
  ccColor4B color;
  float size;
};

static_assert(sizeof(ccV2F_C4B_T2F) == 20);
static_assert(sizeof(ccV3F_C4B_T2F) == 24);
static_assert(sizeof(ccV3F_C4B_T2F_Quad) == 96);

inline constexpr ccColor3B ccc3(uint8_t r, uint8_t g, uint8_t b) { return ccColor3B{r, g, b}; }
inline constexpr ccColor4B ccc4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return ccColor4B{r, g, b, a}; }
inline constexpr ccColor4F ccc4f(float r, float g, float b, float a) { return ccColor4F{r, g, b, a}; }

inline bool operator==(ccColor3B x, ccColor3B y) { return x.r == y.r && x.g == y.g && x.b == y.b; }
inline bool operator==(ccColor4B x, ccColor4B y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
inline bool operator==(ccBlendFunc x, ccBlendFunc y) { return x.src == y.src && x.dst == y.dst; }

inline constexpr ccColor3B ccWHITE{255, 255, 255};
inline constexpr ccColor3B ccBLACK{0, 0, 0};

// The standing blend function for premultiplied alpha: GL_ONE, GL_ONE_MINUS_SRC_ALPHA.
inline constexpr uint32_t CC_BLEND_SRC = 1;
inline constexpr uint32_t CC_BLEND_DST = 0x0303;
