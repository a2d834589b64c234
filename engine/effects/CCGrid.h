#pragma once
// Grids: while a node carries an active grid, the node and its subtree are drawn into a window-sized texture
// (beforeDraw ... afterDraw), and that texture is drawn as a mesh of x columns by y rows of cells that the grid
// effects deform. CCGrid3D is one continuous surface whose cells share their corners; in CCTiledGrid3D every cell
// is a quad of its own. Vertices are in pixels; the rest mesh sits beside the current one so that effects compute
// each frame from rest positions.
//
// A grid of fewer than 1 x 1 cells, or with more vertices than 16-bit indices reach ((x+1)(y+1) for the continuous
// mesh, 4xy for tiles, at most 65,536), is refused when made, as is one whose capture texture or frame buffer
// cannot be made: the factories answer nullptr and say why in the log.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ccTypes.h"
#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCNode;
class CCTexture2D;
class CCGrabber;

// Makes the `gridWithSize` factories of a grid class.
#define CC_GRID_CREATE(Class)                                                                           \
  static Class* gridWithSize(ccGridSize gridSize, CCTexture2D* texture, bool flipped) {                \
    return os::create<Class>([&](Class* g) { return g->initWithSize(gridSize, texture, flipped); }); \
  }                                                                                                    \
  static Class* gridWithSize(ccGridSize gridSize) {                                                    \
    return os::create<Class>([&](Class* g) { return g->initWithSize(gridSize); });                   \
  }

class CCGridBase : public os::Object {
 public:
  CCGridBase();
  // Inactive, no reuse; the texture is retained and the step is its size in pixels over the grid size; the
  // grabber is attached to the texture and the mesh built.
  virtual bool initWithSize(ccGridSize gridSize, CCTexture2D* texture, bool flipped);
  // The same over a fresh capture texture for the window: power-of-two sides of the window's size in pixels,
  // RGB565 when the GL view is, else RGBA8888.
  virtual bool initWithSize(ccGridSize gridSize);

  std::string description() const override;

  virtual bool active() const { return active_; }
  // Switching off also re-applies the director's projection (whatever the flag was before).
  virtual void setActive(bool active);

  bool isTextureFlipped() const { return isTextureFlipped_; }
  // A change rebuilds the mesh; the same value does nothing.
  void setIsTextureFlipped(bool flipped);

  // The setters below mark the scene changed (CCNode::noteSceneChange), also where the value shows only when the
  // mesh is next built or taken over by an effect.
  int32_t reuseGrid() const { return reuseGrid_; }
  void setReuseGrid(int32_t reuseGrid);
  ccGridSize gridSize() const { return gridSize_; }
  CCTexture2D* texture() const { return texture_; }
  void setTexture(CCTexture2D* texture);
  CCGrabber* grabber() const { return grabber_; }
  void setGrabber(CCGrabber* grabber);
  CGPoint step() const { return step_; }
  void setStep(CGPoint step);

  // The drawing sequence around a node: 2D projection and capture before, then the 3D projection, the
  // orientation, the node's camera and the mesh.
  void applyLandscape();
  void set2DProjection();
  void set3DProjection();
  virtual void beforeDraw();
  virtual void afterDraw(CCNode* target);

  // The mesh: abstract here ("Abstract class needs implementation"). Building the mesh anew marks the scene
  // changed.
  virtual void blit();
  virtual void reuse();
  virtual void calculateVertexPoints();

 protected:
  ~CCGridBase() override;
  // Whether this kind of mesh can hold the size; logs the reason when it cannot.
  virtual bool acceptsSize(ccGridSize gridSize) const;

  bool active_ = false;
  int32_t reuseGrid_ = 0;
  ccGridSize gridSize_{0, 0};
  os::Ref<CCTexture2D> texture_;
  CGPoint step_ = CGPointZero;
  os::Ref<CCGrabber> grabber_;
  bool isTextureFlipped_ = false;
};

// One continuous mesh; vertex (i, j) is element i(y+1) + j.
class CCGrid3D : public CCGridBase {
 public:
  CC_GRID_CREATE(CCGrid3D)

  void blit() override;
  void reuse() override;
  void calculateVertexPoints() override;

  ccVertex3F vertex(ccGridSize pos) const;
  ccVertex3F originalVertex(ccGridSize pos) const;
  void setVertex(ccGridSize pos, ccVertex3F vertex);

  const std::vector<ccTex2F>& texCoordinates() const { return texCoordinates_; }
  const std::vector<ccVertex3F>& vertices() const { return vertices_; }
  const std::vector<ccVertex3F>& originalVertices() const { return originalVertices_; }
  const std::vector<uint16_t>& indices() const { return indices_; }

 protected:
  bool acceptsSize(ccGridSize gridSize) const override;
  size_t indexOf(ccGridSize pos) const { return static_cast<size_t>(pos.x * (gridSize_.y + 1) + pos.y); }

  std::vector<ccTex2F> texCoordinates_;
  std::vector<ccVertex3F> vertices_;
  std::vector<ccVertex3F> originalVertices_;
  std::vector<uint16_t> indices_;
};

// One quad per cell; tile (i, j) is element iy + j.
class CCTiledGrid3D : public CCGridBase {
 public:
  CC_GRID_CREATE(CCTiledGrid3D)

  void blit() override;
  void reuse() override;
  void calculateVertexPoints() override;

  ccQuad3 tile(ccGridSize pos) const;
  ccQuad3 originalTile(ccGridSize pos) const;
  void setTile(ccGridSize pos, ccQuad3 coords);

  // Four (s, t) pairs per tile, corners bottom-left, bottom-right, top-left, top-right.
  const std::vector<ccTex2F>& texCoordinates() const { return texCoordinates_; }
  const std::vector<ccQuad3>& vertices() const { return vertices_; }
  const std::vector<ccQuad3>& originalVertices() const { return originalVertices_; }
  const std::vector<uint16_t>& indices() const { return indices_; }

 protected:
  bool acceptsSize(ccGridSize gridSize) const override;
  size_t indexOf(ccGridSize pos) const { return static_cast<size_t>(pos.x * gridSize_.y + pos.y); }

  std::vector<ccTex2F> texCoordinates_;
  std::vector<ccQuad3> vertices_;
  std::vector<ccQuad3> originalVertices_;
  std::vector<uint16_t> indices_;
};
