#pragma once
// What the tutorial dialogs ask of the tutorial screens that show them. A dialog finds its screen by casting its
// parent node to one of these; on any other parent it sends none of these messages.

// The solo tutorial's play layer (IngameTutorial).
class IngameTutorialHost {
 public:
  virtual ~IngameTutorialHost() = default;
  // The layer's button menu (pause, undo, reset) takes touches, or not.
  virtual void menuTouchenable(bool enabled) = 0;
  // The dimming layer over the scene, shown or taken away.
  virtual void setDimScreen(bool dim) = 0;
  // Leaves the tutorial; the layer removes every child and then itself.
  virtual void exitTutorial() = 0;
};

// The two-player tutorial's lobby page (TutorialMatchMenu).
class TutorialMatchMenuHost {
 public:
  virtual ~TutorialMatchMenuHost() = default;
  // Leaves the tutorial (the introduction's skip).
  virtual void exitTutorial() = 0;
};

// The two-player tutorial's match scene (TutorialMultiplayerGame).
class TutorialMultiplayerGameHost {
 public:
  virtual ~TutorialMultiplayerGameHost() = default;
  // Starts the tutorial over (the finale's retry).
  virtual void restartTutorial() = 0;
};
