/*
 * Builds the end-of-match layer in one pass. initWithGame reads the match from the host, records
 * it through MatchResultSettlement, and lays out the panel: result word, player boxes, centre
 * lines, result rows and buttons. It then settles the hint bet and commits, and that outcome
 * enables or dims the rematch button. The settlement made here drives the badge, the level-up
 * panel and the experience row, so recording must come before them. Afterwards the dialog swallows
 * touches while it is on stage, except when the parent holds the message board. The button
 * handlers hand control back to the host or to the menu scene.
 */
#include "Classes/Match/MultiplayerResultDialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerResultHost.h"
#include "Classes/Widgets/FittedName.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCLabelTTF.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCMenuItemImage.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/platform/CCTouchDispatcher.h"

namespace {

constexpr const char* kFont = "Helvetica-Bold";
constexpr ccColor3B kSolvedGreen = {65, 160, 20};
constexpr ccColor3B kNameColour = MultiplayerResultDialog::kNameColour;

std::string localized(const char* textId) { return AppGlobals::sharedAppGlobals()->getLocalizeString(textId); }

CCLabelTTF* label(const std::string& text, double size) { return CCLabelTTF::labelWithString(text, kFont, size); }

// A button of two images, with a disabled image when one is given; a missing image leaves an empty item.
CCMenuItemImage* button(const std::string& normal, const std::string& selected, const std::string& disabled,
                        os::Object* target, os::Selector selector) {
  // Only a non-empty disabled name tries the three-image item. If that item cannot be made, or no
  // disabled name is given, it falls back to the two-image menu_art item.
  if (!disabled.empty()) {
    if (CCMenuItemImage* item = CCMenuItemImage::itemFromNormalImage(normal, selected, disabled, target, selector))
      return item;
  }
  return menu_art::imageItem(normal, selected, target, selector);
}

}  // namespace

MultiplayerResultDialog* MultiplayerResultDialog::dialogWithGame(MultiplayerResultHost* game) {
  return dialogWithGame(game, nullptr);
}

MultiplayerResultDialog* MultiplayerResultDialog::dialogWithGame(MultiplayerResultHost* game, MatchManager* manager) {
  // The lambda runs inside os::create, so capturing game and manager by reference is enough. A
  // false from initWithGame yields nullptr.
  return os::create<MultiplayerResultDialog>(
      [&](MultiplayerResultDialog* dialog) { return dialog->initWithGame(game, manager); });
}

bool MultiplayerResultDialog::initWithGame(MultiplayerResultHost* game) { return initWithGame(game, nullptr); }

bool MultiplayerResultDialog::initWithGame(MultiplayerResultHost* game, MatchManager* manager) {
  // Without a host nothing can be read or recorded, so construction fails before any child is
  // added.
  if (!CCLayer::init() || !game) return false;
  game_ = game;
  // A null manager means the shared one. Tests pass their own, and all recording below goes to
  // whichever is kept here.
  manager_ = manager ? manager : MatchManager::sharedManager();
  const bool pad = menu_art::isPad();
  // Phone sizes are scaled by k. For example, the result word is 18 on a phone and 36 on a tablet,
  // while the row size is set apart as 14 or 25.
  const double k = pad ? 2 : 1;  // tablet sizes are twice the phone's, give or take
  // Names in the size of the centre lines (at half that they could not be read), or the least that reads here.
  const double resultSize = 18 * k, rowSize = pad ? 25 : 14, smallSize = 8 * k;
  const double contentScale = CC_CONTENT_SCALE_FACTOR();
  const double nameSize = fitted_name::drawnSize(smallSize, contentScale);
  const CGSize win = CCDirector::sharedDirector()->winSize();

  // Frame.
  addChild(CCLayerColor::layerWithColor(ccc4(0, 0, 0, 200)), 0);
  CCSprite* panel = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("dialog_result"));
  if (!panel) panel = CCSprite::node();  // missing art: the texts still stand where they belong
  panel->setPosition(CGPointMake(win.width / 2, win.height / 2));
  addChild(panel, 0, kPanelTag);
  // The panel's own width and height are the coordinate frame for every label added to it. Quarter
  // points P/4 and P - P/4 are the two player columns.
  const double P = panel->contentSize().width, ph = panel->contentSize().height;

  CCLabelTTF* resultWord = label("", resultSize);
  resultWord->setPosition(CGPointMake(P / 2, ph - 20 * k));
  panel->addChild(resultWord);

  const double Y = 135 * k;
  double frameHeight = 0;
  CCSprite* frames[2] = {nullptr, nullptr};
  // The local player comes first and the friend second. This order matches the left and right
  // boxes, the photos and the columns of the result rows.
  const std::string names[2] = {GameServiceClient::sharedClient()->localPlayerDisplayName(),
                                manager_->friendPlayerDisplayName()};
  for (int i = 0; i < 2; ++i) {
    CCSprite* box = SpriteManager::sharedSpriteManager()->getSpriteFromName("profile_image_dialogbg.png");
    if (!box) box = CCSprite::node();
    // With P = 280, the boxes stand at x 70 and 210. The same columns take each player's numbers
    // in the result rows.
    box->setPosition(CGPointMake(i == 0 ? P / 4 : P - P / 4, Y));
    panel->addChild(box);
    const CGSize bs = box->contentSize();
    if (CCSprite* frame = SpriteManager::sharedSpriteManager()->getSpriteFromName("profile_image_dialog.png")) {
      frame->setAnchorPoint(CGPointMake(0.5, 1));
      frame->setPosition(CGPointMake(bs.width / 2, bs.height - 2));
      box->addChild(frame);
      // The frame height of the last box that had one is kept. It positions the centre lines, the
      // result rows and the photo scaling below.
      frameHeight = frame->contentSize().height;
      frames[i] = frame;
    }
    // The name hangs just under the photo, clear of the first result row below the box, light on the dark box; a
    // long one is fitted as the lobby fits it, clear of the box's rounded sides.
    CCLabelTTF* name = label("", nameSize);
    name->setColor(kNameColour);
    // With a frame, the name hangs 2k under it. Without one, it sits 2 points above the box's
    // bottom edge.
    if (frames[i]) {
      name->setAnchorPoint(CGPointMake(0.5, 1));
      name->setPosition(CGPointMake(bs.width / 2, bs.height - 2 - frameHeight - 2 * k));
    } else {
      name->setAnchorPoint(CGPointMake(0.5, 0));
      name->setPosition(CGPointMake(bs.width / 2, 2));
    }
    // The room comes from nameRoom. A 90-point box gives 90 × 74 / 90 = 74 points for the name.
    fitted_name::fit(name, names[i], kFont, nameSize, nameRoom(bs.width), contentScale);
    box->addChild(name);
  }

  const int32_t bet = game_->currentBetHints();
  const int32_t result = game_->checkFightResult();
  // The centre lines start near the top of the frames and step down by smallSize + 2k. On a phone
  // that is 10 points per line.
  double lineY = Y + frameHeight / 2 - smallSize / 2;
  const double lineStep = smallSize + 2 * k;
  // Counts in the plural form each takes in the player's language ("1 Hint", "2 Hints").
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::vector<std::string> centre = {localized("vs"),
                                     globals->getPluralString("puzzle_count", game_->puzzleCountPerGame())};
  // No bet means no hint line. The "kept" line below is added only when there is a bet and the
  // result is a draw.
  if (bet >= 1) centre.push_back(globals->getPluralString("hint_count", bet));
  // A draw moves no hints: the stake shown is said to be kept.
  if (bet >= 1 && result == match_rules::kResultDraw) centre.push_back(localized("mp_stake_kept"));
  for (const std::string& text : centre) {
    CCLabelTTF* line = label(text, smallSize);
    line->setPosition(CGPointMake(P / 2, lineY));
    panel->addChild(line);
    lineY -= lineStep;
  }

  CCTexture2D* photos[2] = {game_->meProfileTex(), game_->friendProfileTex()};
  for (int i = 0; i < 2; ++i) {
    CCTexture2D* photo = photos[i];
    // A photo is applied only when both the texture and its frame exist. A zero height is skipped
    // so the scale never divides by zero.
    if (!photo || !frames[i]) continue;
    const CGSize size = photo->contentSize();
    if (size.height <= 0) continue;
    // The frame is scaled so the photo takes the frame's height. For example, a 120-point-high
    // photo in a 60-point frame gets scale 0.5.
    frames[i]->setScale(static_cast<float>(frames[i]->contentSize().height / size.height));
    frames[i]->setTexture(photo);
    frames[i]->setTextureRect(CGRectMake(0, 0, size.width, size.height));
  }

  // Recording the match.
  settlement_ = MatchResultSettlement::recordMatch(*manager_, result);
  const bool won = settlement_.won();
  // Code 1 reads as a draw. Any other code reads win or lose by the settlement, so an escaped
  // opponent shows whatever the settlement decided.
  resultWord->setString(localized(result == 1 ? "mp_draw" : won ? "mp_win" : "mp_lose"));
  if (won) {
    if (CCSprite* badge = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("badge"))) {
      badge->setAnchorPoint(CGPointMake(0, 1));
      badge->setPosition(CGPointMake(pad ? 0 : 5, ph));
      panel->addChild(badge, 0, kBadgeTag);
    }
  }
  // The panel was added under kPanelTag above, so onLevelUp can stack its panel over the panel's
  // top edge.
  if (settlement_.newLevel > 0) onLevelUp(settlement_.newLevel, settlement_.levelBonus);

  // Result rows.
  const bool escaped = result == MultiplayerResultHost::kFriendEscaped;
  const std::string dash = AppGlobals::sharedAppGlobals()->getMainBundleString("-");
  auto number = [](int32_t n) { return std::to_string(n); };
  const std::string rows[3][3] = {
      {localized("mp_solved"), number(game_->meSolvedPuzzleCount()),
       escaped ? dash : number(game_->friendSolvedPuzzleCount())},
      {localized("game_moves"), number(game_->meMove()), escaped ? dash : number(game_->friendMove())},
      {localized("mp_gain_exp"), "+" + number(settlement_.gain), "+" + number(settlement_.friendGain)},
  };
  double rowY = Y - (frameHeight / 2 + 16 * k);
  for (int row = 0; row < 3; ++row) {
    const double xs[3] = {P / 2, P / 4, P - P / 4};
    for (int column = 0; column < 3; ++column) {
      CCLabelTTF* text = label(rows[row][column], rowSize);
      text->setPosition(CGPointMake(xs[column], rowY));
      // The solved count of the side in green is the winner's when the local player won (left
      // column). Otherwise it is the friend's (right column), draws included.
      if (row == 0 && column == (won ? 1 : 2)) text->setColor(kSolvedGreen);
      panel->addChild(text);
    }
    rowY -= rowSize + (pad ? 12 : 8);
  }
  // Undoing the last step gives the centre of the experience row. Adding half a row gives the row
  // edge that the buttons must clear.
  const double lastRowBottom = rowY + (pad ? 12 : 8) + rowSize / 2;

  // Buttons.
  CCMenuItemImage* back =
      button("btn_back.png", "btn_back_selected.png", "", this, OS_SELECTOR(MultiplayerResultDialog, onBack));
  CCMenuItemImage* newOpponent = button("btn_new_opponent.png", "btn_new_opponent_selected.png", "", this,
                                        OS_SELECTOR(MultiplayerResultDialog, onNew));
  CCMenuItemImage* rematchButton = button("btn_rematch.png", "btn_rematch_selected.png", "", this,
                                          OS_SELECTOR(MultiplayerResultDialog, onRematch));
  // The disabled image reuses the rematch art, greyed and made translucent. A missing file leaves
  // the button with no disabled image.
  if (CCSprite* unavailable = CCSprite::spriteWithFile("btn_rematch.png")) {
    unavailable->setColor(kUnavailableColour);
    unavailable->setOpacity(kUnavailableOpacity);
    rematchButton->setDisabledImage(unavailable);
  }
  setBtnRematch(rematchButton);
  CCMenu* buttons = CCMenu::menuWithItems({back, newOpponent, rematchButton});
  buttons->setPosition(CGPointMake(win.width / 2, win.height / 2));
  const double margin = 25 * k;
  const CCMenuItemImage* items[3] = {back, newOpponent, rematchButton};
  double widths = 0;
  for (const CCMenuItemImage* item : items) widths += item->contentSize().width;
  // The margin is split half to each side and the rest is split into two gaps. With P = 280, three
  // 70-point buttons and margin 25: gap = (280 - 210 - 25) / 2 = 22.5.
  const double gap = (P - widths - margin) / 2;
  // Button x is relative to the menu, which stands at the window centre, the same as the panel
  // centre. So left starts half a margin inside the panel's left edge: 12.5 - 140 = -127.5.
  double left = margin / 2 - P / 2;
  // The row 72 (144) points under the centre would cover the experience row on the panel: the buttons stand at
  // most there, and lower when needed so that their tops clear the last row.
  const double buttonHeight = back->contentSize().height;
  // Subtracting ph/2 turns the panel-space row edge into menu space. std::min keeps the lower of
  // the two heights, so the buttons never rise above -72k.
  const double buttonY = std::min(-72 * k, lastRowBottom - 4 * k - buttonHeight / 2 - ph / 2);
  for (CCMenuItemImage* item : {back, newOpponent, rematchButton}) {
    const double w = item->contentSize().width;
    item->setPosition(CGPointMake(left + w / 2, buttonY));
    left += w + gap;
  }
  setMenu(buttons);
  addChild(buttons);

  // Settling the hints, then writing the match, record and hints together.
  PlayerProfile* profile = AppGlobals::sharedAppGlobals()->currentProfile();
  // Settling needs the player's current hint points. With no profile it is given 0, so any bet
  // meets an empty balance.
  MatchResultSettlement::settleHints(settlement_, bet, profile ? profile->hintPoint() : 0);
  MatchResultSettlement::commit(*manager_, settlement_, profile);
  // Enabling follows the settlement only after commit. lostConnect can later disable it again.
  rematchButton->setIsEnabled(settlement_.rematchEnabled);
  if (settlement_.notEnoughHints) game_->showNotEnoughHints();
  return true;
}

// Builds the reward panel above the result panel: a level-up icon at its left and three lines of
// text (heading, unlocked level, hint bonus) to the icon's right. Missing reward art adds nothing.
void MultiplayerResultDialog::onLevelUp(int32_t level, int32_t hints) {
  const bool pad = menu_art::isPad();
  const double k = pad ? 2 : 1;
  const double heading = 20 * k, line = 11 * k, a = 4 * k, c = 2 * k;
  CCSprite* reward = SpriteManager::sharedSpriteManager()->getSpriteFromName("dialog_reward.png");
  if (!reward) return;
  const CGSize win = CCDirector::sharedDirector()->winSize();
  CCNode* resultPanel = getChildByTag(kPanelTag);
  const double resultHeight = resultPanel ? resultPanel->contentSize().height : 0;
  const CGSize rs = reward->contentSize();
  reward->setAnchorPoint(CGPointMake(0.5, 0.5));
  // The reward's centre is half its height plus a above the result panel's top. This leaves a 4k
  // gap. Without the panel, it is measured from the window centre.
  reward->setPosition(CGPointMake(win.width / 2, win.height / 2 + resultHeight / 2 + rs.height / 2 + a));
  addChild(reward, 0, kLevelUpTag);

  double x0 = 0;
  if (CCSprite* icon = SpriteManager::sharedSpriteManager()->getSpriteFromName(menu_art::hdName("icon_levelup"))) {
    const double w = icon->contentSize().width;
    icon->setAnchorPoint(CGPointMake(0.5, 0.5));
    icon->setPosition(CGPointMake(w, rs.height / 2));
    reward->addChild(icon);
    // Text starts two icon widths in, clear of the icon whose right edge is at 1.5 widths. Without
    // an icon, text starts at the left edge.
    x0 = std::trunc(w + w);
  }
  struct Line {
    std::string text;
    double size, y;
  };
  const Line lines[3] = {
      {localized("mp_level_up"), heading, rs.height / 2 + heading - a},
      {formatText("%@ %d", {localized("mp_unlock_level"), int64_t{level}}), line, rs.height / 2 - line + c},
      {formatText(localized("you_got_hint"), {int64_t{hints}}), line, rs.height / 2 - line + c - line},
  };
  for (const Line& l : lines) {
    // Each label is boxed to the reward width left of x0 and one heading tall. Its left edge is
    // anchored at x0, centred on its y.
    CCLabelTTF* text = CCLabelTTF::labelWithString(l.text, CGSizeMake(rs.width - x0, heading), 0, kFont, l.size);
    text->setAnchorPoint(CGPointMake(0, 0.5));
    text->setPosition(CGPointMake(x0, l.y));
    reward->addChild(text);
  }
}

void MultiplayerResultDialog::onBack(os::Object*) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  // The manager is taken into a local first. The disconnect then runs after the menu scene has
  // been put in place, without reading this dialog's member again.
  MatchManager* manager = manager_;
  menu_art::replaceWithMenuScene(12);
  if (manager) manager->disconnect();
}

void MultiplayerResultDialog::onNew(os::Object*) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  if (game_) game_->newMatch();
}

void MultiplayerResultDialog::onRematch(os::Object*) {
  AppGlobals::sharedAppGlobals()->playSound("click.wav");
  if (game_) game_->rematch();
}

void MultiplayerResultDialog::lostConnect() {
  // The button stays in the menu but no longer responds. It shows the dimmed disabled image set at
  // construction.
  if (btnRematch_) btnRematch_->setIsEnabled(false);
}

void MultiplayerResultDialog::setMenu(CCMenu* menu) { menu_ = menu; }

void MultiplayerResultDialog::setBtnRematch(CCMenuItemImage* button) { btnRematch_ = button; }

void MultiplayerResultDialog::onEnter() {
  CCLayer::onEnter();
  // The flag keeps a repeated onEnter from registering twice. It also lets onExit remove only a
  // registration that was made.
  if (!touchRegistered_) {
    // A priority of -1 with swallowing on means this layer takes every touch that reaches it
    // before lower layers. ccTouchBegan decides which ones.
    CCTouchDispatcher::sharedDispatcher()->addTargetedDelegate(this, kTouchPriority, true);
    touchRegistered_ = true;
  }
}

void MultiplayerResultDialog::onExit() {
  CCLayer::onExit();
  if (touchRegistered_) {
    CCTouchDispatcher::sharedDispatcher()->removeDelegate(this);
    touchRegistered_ = false;
  }
}

bool MultiplayerResultDialog::ccTouchBegan(UITouch*, UIEvent*) {
  // The play scene's message board lies above and takes the touch itself.
  CCNode* holder = parent();
  // Returning false, and so not claiming the touch, leaves it free for the message board whenever
  // the parent holds a child tagged 10001.
  return !(holder && holder->getChildByTag(kMessageDialogTag));
}
