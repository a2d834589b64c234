#pragma once
// Frames paced by a thread of their own: it asks the main thread to draw each frame and waits until it is drawn;
// while paused it sleeps 0.25 s a pass. The thread never touches the scene. It ends when the animation stops.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/platform/CCDirectorIOS.h"

class CCDirectorFastThreaded : public CCDirectorIOS {
 public:
  // The director, made a CCDirectorFastThreaded when none exists yet.
  static CCDirector* sharedDirector();

  bool init() override;
  // Asserts "isRunning must be NO. Calling startAnimation twice?"; starts the pacing thread.
  void startAnimation() override;
  // Stops asking for frames and ends the pacing thread.
  void stopAnimation() override;
  // Not supported: logs and keeps the interval.
  void setAnimationInterval(double interval) override;
  // The pacing thread's loop (it runs on the thread startAnimation starts).
  void mainLoop();

  bool isRunning() const { return isRunning_.load(); }

 protected:
  ~CCDirectorFastThreaded() override;

  struct Pacing {
    std::mutex mutex;
    std::condition_variable changed;
    bool frameDone = false;
    bool cancelled = false;
  };

  void pace(const std::shared_ptr<Pacing>& pacing);

  std::atomic<bool> isRunning_{false};
  std::shared_ptr<Pacing> pacing_;
  std::thread thread_;
};
