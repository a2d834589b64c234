#pragma once
// The engine's single coordinator: owns the GL view, keeps the stack of scenes and decides which one is shown,
// measures the time between frames, ticks the scheduler, chooses the projection, draws the optional
// frames-per-second display and shuts the engine down. This is the platform-neutral part; CCDirectorIOS
// (engine/platform) draws the frame, sets the projections and the orientation, and its subclasses drive the frames.
//
// Scene changes only name the next scene: the switch, with its exit, cleanup and enter calls, happens in the next
// frame after the scheduler tick and before drawing (setNextScene).
//
// Time comes from the main clock (os/foundation/Clock.h), so a fake clock steps frames in tests and headless runs.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCNode;
class CCScene;
class CCArray;
class EAGLView;

// Kinds of projection.
inline constexpr int32_t kCCDirectorProjection2D = 0;
inline constexpr int32_t kCCDirectorProjection3D = 1;
inline constexpr int32_t kCCDirectorProjectionCustom = 2;
inline constexpr int32_t kCCDirectorProjectionDefault = kCCDirectorProjection3D;

// Kinds of frame loop for setDirectorType.
inline constexpr int32_t kCCDirectorTypeNSTimer = 0;
inline constexpr int32_t kCCDirectorTypeMainLoop = 1;
inline constexpr int32_t kCCDirectorTypeThreadMainLoop = 2;
inline constexpr int32_t kCCDirectorTypeDisplayLink = 3;
inline constexpr int32_t kCCDirectorTypeDefault = kCCDirectorTypeNSTimer;

// The provider of a custom projection.
class CCProjectionProtocol {
 public:
  virtual ~CCProjectionProtocol() = default;
  virtual void updateProjection() = 0;
};

class CCDirector : public os::Object {
 public:
  // A director class, by its class operation that makes (or answers) the director of that class.
  using DirectorClass = CCDirector* (*)();
  // The class made when nobody chose one: CCDirectorTimer.
  static DirectorClass defaultDirector();
  // The director, made on first use: a CCDirectorTimer unless setDirectorType (or a subclass's own
  // sharedDirector) made another kind first.
  static CCDirector* sharedDirector();
  // Stops the loop and releases the director; the next sharedDirector() makes a fresh one (tests).
  static void purgeSharedDirector();
  // Makes the director of the given loop type when none exists yet: 0 timer, 1 fast main loop, 2 threaded loop,
  // 3 display link (refused with false on systems older than 3.1). Asserts "Unknown director type" for others.
  static bool setDirectorType(int32_t type);
  // The director when one exists, else nullptr (never makes one).
  static CCDirector* existingDirector();

  // Registers the new object as the director; fails the singleton assertion when one exists.
  CCDirector();
  virtual bool init();

  // ---- Frame

  // Blending, depth test, projection and clear colour; asserts "openGLView_ must be initialized".
  void setGLDefaultValues();
  // One frame; the platform director draws it.
  virtual void drawScene() {}
  // Whether the paused director's timer may leave its frame undrawn: nothing in the scene changed since it was last
  // drawn (see CCNode::noteSceneChange), no scene waits to come in, and the GL view's window shows a copy of that
  // frame under its views. Running, or with no window holding the frame, the director draws as ever.
  bool pausedFrameStands() const;
  // The longest a paused frame stands: a frame that has stood about this long is drawn anew even though nothing
  // noted a change, so a change that a setter failed to note shows after at most a second.
  static constexpr double kLongestStandingFrame = 1.0;
  // Whether a frame that stands (pausedFrameStands) is due anyway: the paused frame closest to
  // kLongestStandingFrame after the last one drawn (within half a frame interval of it, or later).
  bool standingFrameDue() const;
  // The time since the previous frame from the main clock (0 after setNextDeltaTimeZero, never negative).
  void calculateDeltaTime();
  // Memory warnings: the bitmap-font configurations and the unused textures go.
  void purgeCachedData();

  int32_t projection() const { return projection_; }
  virtual void setProjection(int32_t projection) { (void)projection; }
  // Eye distance of the three-dimensional projection: the window's height in pixels over 1.1566.
  float getZEye() const;
  void setAlphaBlending(bool on);
  void setDepthTest(bool on);

  // ---- View and window

  EAGLView* openGLView() const { return openGLView_; }
  // Asserts "OpenGLView must be non-nil"; a new view gives the window sizes and the GL defaults.
  virtual void setOpenGLView(EAGLView* view);

  // UIKit and GL points; without a device to convert for, both answer (0, 0).
  virtual CGPoint convertToGL(CGPoint uiPoint) const;
  virtual CGPoint convertToUI(CGPoint glPoint) const;

  virtual CGSize winSize() const { return winSizeInPoints_; }
  virtual CGSize winSizeInPixels() const { return winSizeInPixels_; }
  // Never swapped for the orientation.
  CGSize displaySizeInPixels() const { return winSizeInPixels_; }
  // Both sizes become the given size and the projection is applied again.
  virtual void reshapeProjection(CGSize newWindowSize);

  // Pixels per point (ccContentScaleFactor). Setting it rescales the window's size in pixels.
  virtual double contentScaleFactor() const;
  virtual void setContentScaleFactor(double scaleFactor);

  // ---- Scenes

  // The first scene. Asserts "Argument must be non-nil" and "You can't run an scene if another Scene is running.
  // Use replaceScene or pushScene instead".
  void runWithScene(CCScene* scene);
  // Replaces the top of the stack; the outgoing scene gets cleanup. Asserts "Argument must be non-nil", and
  // "A scene must be running or pushed before replaceScene" when the stack is empty.
  void replaceScene(CCScene* scene);
  // Puts the scene over the stack; the outgoing scene is kept without cleanup.
  void pushScene(CCScene* scene);
  // Back to the scene below; ends the director when none is left. Asserts "A running Scene is needed".
  void popScene();
  // Shuts the engine down: the running scene exits and cleans up, the loop stops, the shared caches go.
  virtual void end();
  // The switch to the next scene, run by the frame.
  void setNextScene();

  // Frames go on at 0.25 s intervals and the scheduler stands still until resume; a frame in which nothing would
  // change is left undrawn while the window shows the last one (pausedFrameStands).
  void pause();
  // The saved interval returns and the next frame's delta time is 0.
  void resume();

  virtual void startAnimation() {}
  virtual void stopAnimation() {}
  virtual void setAnimationInterval(double interval) { animationInterval_ = interval; }

  // Counts the frame and draws the frames-per-second display.
  void showFPS();
  void showProfilers() {}

  // ---- Accessors

  double animationInterval() const { return animationInterval_; }
  CCScene* runningScene() const { return runningScene_; }
  CCScene* nextScene() const { return nextScene_; }
  bool displayFPS() const { return displayFPS_; }
  void setDisplayFPS(bool display);
  bool nextDeltaTimeZero() const { return nextDeltaTimeZero_; }
  void setNextDeltaTimeZero(bool zero) { nextDeltaTimeZero_ = zero; }
  bool isPaused() const { return isPaused_.load(); }
  bool sendCleanupToScene() const { return sendCleanupToScene_; }
  std::thread::id runningThread() const { return runningThread_; }
  CCNode* notificationNode() const { return notificationNode_; }
  void setNotificationNode(CCNode* node);
  CCProjectionProtocol* projectionDelegate() const { return projectionDelegate_; }
  // The delegate is kept (retained when it is a reference-counted object) until replaced or the director ends.
  void setProjectionDelegate(CCProjectionProtocol* delegate);
  uint64_t totalFrames() const { return totalFrames_; }
  // The delta time of the current frame, in seconds.
  float deltaTime() const { return dt; }
  // The scenes on the stack, bottom first.
  CCArray* scenesStack() const { return scenesStack_; }

 protected:
  ~CCDirector() override;

  // The director when one exists, else a new T made the director.
  template <class T>
  static CCDirector* makeSharedDirector() {
    if (CCDirector* director = existingDirector()) return director;
    T* director = new T();
    director->init();
    return director;
  }

  // The frames-per-second label: made by setGLDefaultValues (with the texture format set to RGBA4444 meanwhile),
  // given its text about ten times a second, drawn every frame. The character-map label fills these in; until then
  // there is no label and the count runs without one.
  virtual CCNode* createFPSLabel();
  virtual void setFPSLabelString(const std::string& text);

  os::Ref<EAGLView> openGLView_;
  double animationInterval_ = 1.0 / 60;
  double oldAnimationInterval_ = 1.0 / 60;
  bool displayFPS_ = false;
  uint64_t frames_ = 0;
  uint64_t totalFrames_ = 0;
  float accumDt_ = 0;
  float frameRate_ = 0;
  os::Ref<CCNode> FPSLabel_;
  // Read by the threaded loop's pacing thread.
  std::atomic<bool> isPaused_{false};
  os::Ref<CCScene> runningScene_;
  os::Ref<CCNode> notificationNode_;
  CCScene* nextScene_ = nullptr;  // the stack holds it
  bool sendCleanupToScene_ = false;
  os::Ref<CCArray> scenesStack_;
  struct TimeValue {
    int64_t seconds = 0;
    int32_t microseconds = 0;
  };
  TimeValue lastUpdate_;
  // The main clock's time when drawScene last drew the scene (not a frame left standing).
  double lastDrawnTime_ = 0;
  float dt = 0;
  bool nextDeltaTimeZero_ = false;
  int32_t projection_ = kCCDirectorProjectionDefault;
  CCProjectionProtocol* projectionDelegate_ = nullptr;
  os::Ref<os::Object> projectionDelegateObject_;  // keeps a reference-counted delegate alive
  CGSize winSizeInPoints_ = CGSizeZero;
  CGSize winSizeInPixels_ = CGSizeZero;
  std::thread::id runningThread_;

  // The main clock's time as seconds and microseconds; false when it cannot be read.
  static bool currentTime(TimeValue& time);
};
