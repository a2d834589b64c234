#include <gtest/gtest.h>

#include <vector>

#include "engine/graphics/CCMenuItem.h"
#include "engine/graphics/CCMenuItemLabel.h"
#include "engine/graphics/CCMenuItemSprite.h"
#include "engine/graphics/CCMenuItemToggle.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/graphics/MenuTestSupport.h"

namespace {

using vardle::test::ColourNode;
using vardle::test::expectAssertion;
using vardle::test::Recorder;
using vardle::test::TextNode;

class MenuItem : public vardle::test::EngineTest {};

// A selector that takes a sender is called with the item, one without an argument is still called,
// a block gets the item as its sender, and an empty selector fires nothing.
TEST_F(MenuItem, ActionsReceiveTheItemWhenTheyTakeASender) {
  Recorder* target = Recorder::make();
  CCMenuItem* withSender = CCMenuItem::itemWithTarget(target, OS_SELECTOR(Recorder, pressed));
  CCMenuItem* withoutArgument = CCMenuItem::itemWithTarget(target, OS_SELECTOR(Recorder, tapped));
  os::Object* blockSender = nullptr;
  CCMenuItem* block = CCMenuItem::itemWithBlock([&](os::Object* sender) { blockSender = sender; });
  CCMenuItem* silent = CCMenuItem::itemWithTarget(target, os::Selector());

  withSender->activate();
  withoutArgument->activate();
  block->activate();
  silent->activate();
  // The Recorder's tapped pushes nullptr, so the second entry marks the no-argument call; the
  // silent item adds nothing.
  EXPECT_EQ(target->senders, (std::vector<CCMenuItem*>{withSender, nullptr}));
  EXPECT_EQ(blockSender, block);

  // A disabled item's activate calls nothing, so the list keeps its two entries.
  withSender->setIsEnabled(false);
  withSender->activate();
  EXPECT_EQ(target->senders.size(), 2u);

  EXPECT_TRUE(block->isEnabled());
  EXPECT_FALSE(block->isSelected());
  EXPECT_EQ(block->anchorPoint(), CGPointMake(0.5, 0.5));
  // Items must be built through a factory; the plain create path asserts.
  expectAssertion([] { os::create<CCMenuItem>(); }, "MenuItemInit: Init not supported.");
}

// The rect is the position less anchor times size, with the default anchor of 0.5: x = 10 - 0.5 *
// 100 = -40 and y = 20 - 0.5 * 40 = 0.
TEST_F(MenuItem, RectIsInTheParentsSpaceAroundTheAnchor) {
  CCMenuItem* item = CCMenuItem::itemWithTarget(nullptr, os::Selector());
  item->setContentSize(CGSizeMake(100, 40));
  item->setPosition(CGPointMake(10, 20));
  EXPECT_EQ(item->rect(), CGRectMake(-40, 0, 100, 40));
}

TEST_F(MenuItem, LabelItemGreysItsLabelWhileDisabled) {
  TextNode* label = TextNode::make("Play");
  label->setColor(ccc3(10, 20, 30));
  CCMenuItemLabel* item = CCMenuItemLabel::itemWithLabel(label);
  // "Play" is 4 characters, so the item takes the label's 40 x 20, and the label's anchor is moved
  // to the bottom left corner.
  EXPECT_EQ(item->contentSize(), CGSizeMake(40, 20));
  EXPECT_EQ(label->anchorPoint(), CGPointZero);

  item->setIsEnabled(false);
  // Disabling saves the label's colour and paints it grey.
  EXPECT_EQ(label->color(), ccc3(126, 126, 126));
  item->setIsEnabled(false);  // the saved colour stays the first one
  // Enabling puts back the colour saved by the first disable, not the grey.
  item->setIsEnabled(true);
  EXPECT_EQ(label->color(), ccc3(10, 20, 30));

  // Setting the text goes through to the label and resizes the item: 7 characters give 70 x 20.
  item->setString("Options");
  EXPECT_EQ(label->string(), "Options");
  EXPECT_EQ(item->contentSize(), CGSizeMake(70, 20));
}

// Pressing again while the release zoom still runs must not take the half-shrunk scale as the
// resting one.
TEST_F(MenuItem, LabelItemZoomsFromItsRestingScaleWhenPressedAgainQuickly) {
  CCMenuItemLabel* item = CCMenuItemLabel::itemWithLabel(TextNode::make("Go"));
  item->onEnter();  // actions run only on running nodes
  item->selected();
  tick(0.05f, 2);
  EXPECT_GT(item->scale(), 1.0f);
  item->unselected();
  tick(0.02f);
  item->selected();  // finds the release zoom running: the resting scale stays 1
  tick(0.05f, 4);
  EXPECT_FLOAT_EQ(item->originalScale(), 1.0f);
  // The press zoom ends at 1.2 times the resting scale; had the mid-release scale been kept as the
  // resting one, it would end above 1.2.
  EXPECT_FLOAT_EQ(item->scale(), 1.2f);

  item->activate();  // snaps back before the action
  EXPECT_FLOAT_EQ(item->scale(), 1.0f);
  // Activating also stops every running action on the item.
  EXPECT_EQ(item->numberOfRunningActions(), 0u);
  item->onExit();
}

// Once disabled, unselected and activate do nothing: the press zoom stays at 1.2, the item stays
// selected and the block never runs.
TEST_F(MenuItem, DisabledLabelItemIgnoresPressesAndKeepsItsZoom) {
  int fired = 0;
  CCMenuItemLabel* item = CCMenuItemLabel::itemWithLabel(TextNode::make("Go"), [&](os::Object*) { ++fired; });
  item->onEnter();
  item->selected();
  tick(0.05f, 4);
  item->setIsEnabled(false);
  item->unselected();
  item->activate();
  tick(0.05f, 4);
  EXPECT_FLOAT_EQ(item->scale(), 1.2f);
  EXPECT_TRUE(item->isSelected());
  EXPECT_EQ(fired, 0);

  // An item disabled before any press refuses selected entirely and starts no zoom.
  CCMenuItemLabel* other = CCMenuItemLabel::itemWithLabel(TextNode::make("No"));
  other->setIsEnabled(false);
  other->selected();
  EXPECT_FALSE(other->isSelected());
  EXPECT_EQ(other->numberOfRunningActions(), 0u);
  item->onExit();
}

TEST_F(MenuItem, SpriteItemShowsTheLookOfItsState) {
  // Normal, selected and disabled image: 1 shown, 0 hidden, x absent.
  struct Case {
    bool withSelected, withDisabled;
    const char* resting;
    const char* pressed;
    const char* disabled;
  };
  // With no selected image a press keeps showing the normal one; with no disabled image a disabled
  // item shows the normal one.
  const Case cases[] = {
      {true, true, "100", "010", "001"},
      {false, true, "1x0", "1x0", "0x1"},
      {true, false, "10x", "01x", "10x"},
      {false, false, "1xx", "1xx", "1xx"},
  };
  auto looks = [](CCMenuItemSprite* item) {
    std::string out;
    for (CCNode* n : {item->normalImage(), item->selectedImage(), item->disabledImage()}) {
      out += n ? (n->visible() ? '1' : '0') : 'x';
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "selected image " << c.withSelected << ", disabled " << c.withDisabled);
    CCMenuItemSprite* item = CCMenuItemSprite::itemFromNormalSprite(
        ColourNode::make(50, 30), c.withSelected ? ColourNode::make(60, 30) : nullptr,
        c.withDisabled ? ColourNode::make(70, 30) : nullptr, nullptr, os::Selector());
    // The size comes from the normal image, even where the other images are larger.
    EXPECT_EQ(item->contentSize(), CGSizeMake(50, 30));
    EXPECT_EQ(looks(item), c.resting);
    item->selected();
    EXPECT_EQ(looks(item), c.pressed);
    item->unselected();
    EXPECT_EQ(looks(item), c.resting);
    item->setIsEnabled(false);
    EXPECT_EQ(looks(item), c.disabled);
    item->setIsEnabled(true);
    EXPECT_EQ(looks(item), c.resting);
  }
}

// Opacity and colour reach the selected image as well as the normal one.
TEST_F(MenuItem, SpriteItemPassesColourToEveryImageAndKeepsTheNodeItShows) {
  ColourNode* normal = ColourNode::make(50, 30);
  ColourNode* pressed = ColourNode::make(50, 30);
  CCMenuItemSprite* item = CCMenuItemSprite::itemFromNormalSprite(normal, pressed);
  item->setOpacity(100);
  item->setColor(ccc3(1, 2, 3));
  EXPECT_EQ(pressed->opacity(), 100);
  EXPECT_EQ(pressed->color(), ccc3(1, 2, 3));
  EXPECT_EQ(item->opacity(), 100);

  uint64_t arrival = normal->orderOfArrival();
  // Setting the image it already shows leaves the node in place: its order of arrival is unchanged
  // and no second child is added.
  item->setNormalImage(normal);
  EXPECT_EQ(normal->orderOfArrival(), arrival);
  EXPECT_EQ(item->children()->count(), 2u);

  ColourNode* replacement = ColourNode::make(80, 30);
  // A new selected image replaces the old one as a child, starts hidden because the item is not
  // pressed, and is anchored at its bottom left corner.
  item->setSelectedImage(replacement);
  EXPECT_EQ(pressed->parent(), nullptr);
  EXPECT_EQ(replacement->parent(), item);
  EXPECT_FALSE(replacement->visible());
  EXPECT_EQ(replacement->anchorPoint(), CGPointZero);
}

// Each item is 10 points wider than the one before, so the shown item's size can be told from the
// toggle's size.
TEST_F(MenuItem, ToggleAdvancesBeforeItsActionAndFollowsTheShownItemsSize) {
  CCMenuItem* items[3];
  for (int i = 0; i < 3; ++i) {
    items[i] = CCMenuItemSprite::itemFromNormalSprite(ColourNode::make(10.0 * (i + 1), 20), nullptr);
  }
  std::vector<uint64_t> seen;
  CCMenuItemToggle* toggle = nullptr;
  toggle = CCMenuItemToggle::itemWithBlock([&](os::Object*) { seen.push_back(toggle->selectedIndex()); },
                                           {items[0], items[1], items[2]});
  EXPECT_EQ(toggle->selectedItem(), items[0]);
  EXPECT_EQ(toggle->getChildByTag(kCCCurrentItemTag), items[0]);
  // activate advances the index before the block runs, so four presses report 1, 2, 0 (wrapping
  // after the last item) and 1.
  for (int i = 0; i < 4; ++i) toggle->activate();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 0, 1}));
  // The toggle takes the size of the shown item (20 x 20) and centres that item in it at (10, 10);
  // only the shown item is a child.
  EXPECT_EQ(toggle->contentSize(), CGSizeMake(20, 20));
  EXPECT_EQ(items[1]->position(), CGPointMake(10, 10));
  EXPECT_EQ(toggle->children()->count(), 1u);

  // Disabling reaches every sub item, even ones not shown, and stops activate from advancing or
  // calling the block.
  toggle->setIsEnabled(false);
  EXPECT_FALSE(items[2]->isEnabled());
  toggle->activate();
  EXPECT_EQ(toggle->selectedIndex(), 1u);
  EXPECT_EQ(seen.size(), 4u);

  // A press goes to the shown item, while opacity is set on every sub item, including ones not
  // shown.
  toggle->selected();
  EXPECT_TRUE(items[1]->isSelected());
  toggle->setOpacity(7);
  EXPECT_EQ(toggle->opacity(), 7);
  EXPECT_EQ(static_cast<CCMenuItemSprite*>(items[0])->opacity(), 7);
}

// An empty list and a list holding only the ending nullptr both leave the toggle without items.
TEST_F(MenuItem, ToggleWithoutItemsShowsNothingAndNeverAdvances) {
  for (auto make : {+[] { return CCMenuItemToggle::itemWithTarget(nullptr, os::Selector(), {}); },
                    +[] { return CCMenuItemToggle::itemWithTarget(nullptr, os::Selector(), {nullptr}); }}) {
    Recorder* target = Recorder::make();
    CCMenuItemToggle* toggle = make();
    toggle->setSubItems(toggle->subItems());  // the accessor pair round-trips
    auto* fired = CCMenuItemToggle::itemWithTarget(target, OS_SELECTOR(Recorder, pressed), {});
    toggle->activate();
    fired->activate();
    toggle->selected();
    toggle->unselected();
    // An index past the end is ignored, so the index stays 0 and no item is shown.
    toggle->setSelectedIndex(3);
    EXPECT_EQ(toggle->selectedItem(), nullptr);
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(toggle->contentSize(), CGSizeZero);
    // Only the second toggle's target is called: a toggle without items still calls its target,
    // with itself as sender, when it is enabled.
    EXPECT_EQ(target->senders, (std::vector<CCMenuItem*>{fired}));
  }
}

}  // namespace
