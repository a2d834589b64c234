/*
 * Builds the daily-reward alert: an AlertView with a title and a claim hint, to whose panel, found
 * by kAlertPanelTag, it adds a text of days left and a row of hint icons. The row has one icon for
 * each day with a reward; days after `day` are dimmed and the current one gets a rotating ray
 * behind it. Both builders return without adding anything when the panel is missing. Dismissing
 * plays a sound after the alert's own dismissal.
 */
#include "Classes/Services/DailyRewardDialog.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Widgets/LocalizeLabelTTF.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCSprite.h"
#include "engine/support/CCArray.h"

DailyRewardDialog* DailyRewardDialog::dialogWithDay(int32_t day) {
  return os::create<DailyRewardDialog>([day](DailyRewardDialog* d) { return d->initWithDay(day); });
}

bool DailyRewardDialog::initWithDay(int32_t day) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  if (!AlertView::init(nullptr, 0, globals->getLocalizeString("menu_daily_reward"), std::nullopt,
                       globals->getLocalizeString("menu_daily_reward_claim_hint"), std::nullopt, std::nullopt)) {
    return false;
  }
  createInfoText(day);
  createHintDailyWithDay(day);
  return true;
}

void DailyRewardDialog::createInfoText(int32_t day) {
  CCNode* background = getChildByTag(kAlertPanelTag);
  if (!background) return;
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // Day 4 gives the completion text; day 1 formats 3 into "menu_daily_reward_des".
  int64_t left = 4 - static_cast<int64_t>(day);
  std::string text = left == 0 ? globals->getLocalizeString("menu_daily_reward_des_complete")
                               : formatText(globals->getLocalizeString("menu_daily_reward_des"), {left});
  CGSize size = background->contentSize();
  LocalizeLabelTTF* label = LocalizeLabelTTF::labelWithString(
      text, CGSizeMake(size.width - 20, size.height / 6), 1, "Helvetica-Bold", menu_art::isPad() ? 20 : 10);
  label->setPosition(CGPointMake(size.width / 2, size.height * 2 / 3));
  background->addChild(label);
}

void DailyRewardDialog::createHintDailyWithDay(int32_t day) {
  CCNode* background = getChildByTag(kAlertPanelTag);
  if (!background) return;
  const bool pad = menu_art::isPad();
  CCNode* row = CCNode::node();
  CGSize size = background->contentSize();
  row->setPosition(CGPointMake(size.width / 2, size.height / 2));
  background->addChild(row);
  // Days 0 to 4 are checked. A day with reward 0 or no icon sprite is skipped, so the row may hold
  // fewer than five icons; labels count from 1, so day 0 reads "Day 1".
  for (int32_t i = 0; i <= 4; ++i) {
    int32_t reward = RetentionManager::getDailyHintReward(i);
    if (reward == 0) continue;
    CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName("icon_hint.png");
    if (!icon) continue;
    icon->setPosition(CGPointMake(0, 20));
    double width = icon->contentSize().width;
    CCLabelTTF* dayLabel = CCLabelTTF::labelWithString(formatText("Day %d", {int64_t{i + 1}}), "Helvetica-Bold",
                                                       pad ? 20 : 10);
    dayLabel->setPosition(CGPointMake(width / 2, -8));
    icon->addChild(dayLabel);
    CCLabelTTF* hintLabel =
        CCLabelTTF::labelWithString(formatText("+%d Hint", {int64_t{reward}}), "Helvetica-Bold", pad ? 16 : 8);
    hintLabel->setColor(ccc3(0, 255, 0));
    hintLabel->setPosition(CGPointMake(width / 2, pad ? -30 : -20));
    icon->addChild(hintLabel);
    row->addChild(icon);
    // Later days are dimmed to opacity 60, the current day is animated, and earlier days stay
    // fully opaque.
    if (i > day) {
      icon->setOpacity(60);
      dayLabel->setOpacity(60);
      hintLabel->setOpacity(60);
    } else if (i == day) {
      addAnimationForObject(icon);
    }
  }
  alignItemsHorizontallyWithPadding(row, 30);
}

void DailyRewardDialog::addAnimationForObject(CCNode* node) {
  // The ray sits behind the icon (z -1), centred on it. It turns once every 25 s forever, and
  // fades to 50 and back to 150 over 24 s, only once.
  CCSprite* ray = SpriteManager::sharedSpriteManager()->getSpriteFromName("fx_ray.png");
  if (!ray) return;
  ray->setOpacity(150);
  CGSize size = node->contentSize();
  ray->setPosition(CGPointMake(size.width / 2, size.height / 2));
  node->addChild(ray, -1);
  ray->runAction(CCRepeatForever::actionWithAction(CCRotateBy::actionWithDuration(25, 360)));
  ray->runAction(CCSequence::actions({CCFadeTo::actionWithDuration(12, 50), CCFadeTo::actionWithDuration(12, 150)}));
}

// Centres the children on x 0 using their scaled widths plus `pad` between them. Three icons 40
// wide with pad 30 give a total width of 180, placed at -70, 0 and 70.
void DailyRewardDialog::alignItemsHorizontallyWithPadding(CCNode* node, float pad) {
  std::vector<CCNode*> items;
  double width = -pad;
  // A node without children is left as it is.
  if (!node->children()) return;
  for (os::Object* child : *node->children()) {
    auto* item = static_cast<CCNode*>(child);
    items.push_back(item);
    width += item->contentSize().width * item->scaleX() + pad;
  }
  double x = -width / 2;
  for (CCNode* item : items) {
    double share = item->contentSize().width * item->scaleX();
    item->setPosition(CGPointMake(x + share / 2, 0));
    x += share + pad;
  }
}

void DailyRewardDialog::dismissDialog() {
  // Holds a reference to the dialog for the rest of the method, so it stays alive through the
  // alert's dismissal and the sound call that follows.
  os::Ref<DailyRewardDialog> keep(this);
  AlertView::dismissDialog();
  AppGlobals::sharedAppGlobals()->playSound("solved.wav");
}
