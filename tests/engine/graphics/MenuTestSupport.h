#pragma once
// Small stand-ins for the menu tests: a colourable node (a sprite's look without a texture), a label that takes
// the size of its text (10 points a character, 20 high), and a target that records its action calls.

#include <string>
#include <vector>

#include "engine/CCNode.h"
#include "engine/CCProtocols.h"
#include "engine/graphics/CCLabelProtocol.h"
#include "engine/graphics/CCMenuItem.h"

namespace vardle::test {

struct ColourNode : CCNode, CCRGBAProtocol {
  static ColourNode* make(double w, double h) {
    return os::create<ColourNode>([&](ColourNode* n) {
      if (!n->init()) return false;
      n->setContentSize(CGSizeMake(w, h));
      return true;
    });
  }
  void setColor(ccColor3B c) override { colour = c; }
  ccColor3B color() const override { return colour; }
  uint8_t opacity() const override { return alpha; }
  void setOpacity(uint8_t o) override { alpha = o; }
  ccColor3B colour = ccWHITE;
  uint8_t alpha = 255;
};

struct TextNode : ColourNode, CCLabelProtocol {
  static TextNode* make(const std::string& text) {
    return os::create<TextNode>([&](TextNode* n) {
      if (!n->init()) return false;
      n->setString(text);
      return true;
    });
  }
  void setString(const std::string& s) override {
    text = s;
    setContentSize(CGSizeMake(10.0 * s.size(), 20));
  }
  std::string string() const override { return text; }
  std::string text;
};

struct Recorder : os::Object {
  static Recorder* make() { return os::create<Recorder>([](Recorder*) { return true; }); }
  void pressed(CCMenuItem* sender) { senders.push_back(sender); }
  void tapped() { senders.push_back(nullptr); }
  std::vector<CCMenuItem*> senders;
};

}  // namespace vardle::test
