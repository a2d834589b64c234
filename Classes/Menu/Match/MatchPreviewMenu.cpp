/*
 * Builds and runs the versus page. initMenus builds the page once, from the top down: the local
 * panel, the versus row, the rival panel and the bet strip, then fills the panels' nodes through
 * match_panel. onEnter moves the visit counter on, asks for both photos, takes the manager's
 * delegate slot and starts the glove animation together with a tagged delayed action that calls
 * execPlay. onExit moves the counter on again, gives up the delegate slot only if this page still
 * holds it, and puts the placeholders back. The exit question and the lost-connection hooks each
 * stop the pending start before the page goes.
 */
#include "Classes/Menu/Match/MatchPreviewMenu.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/GameStateReport.h"
#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerGame.h"
#include "Classes/Menu/SelectModeMenuLayer.h"
#include "Classes/Services/AnalyticsEvents.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/MenuButton.h"
#include "Classes/Widgets/ShadowText.h"
#include "engine/CCActionInstant.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"
#include "engine/CCDirector.h"
#include "engine/graphics/CCMenu.h"
#include "engine/graphics/CCSprite.h"

namespace {

AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }

// The anchor of every text this page creates.
constexpr CGPoint kCentre = {0.5, 0.5};

using match_panel::fontSize;

// The gap under the navigation bar, which also parts the panels.
double panelGap() { return byDevice(60.0, 70.0, 40.0, 10.0); }

// For a bet of 3 this gives the localized "max_hint" string followed by " : 3".
std::string maxBetText(int32_t bet) { return globals()->getLocalizeString("max_hint") + " : " + std::to_string(bet); }

// A sprite added to the page, or nullptr.
CCSprite* addSprite(CCNode* page, const std::string& base) {
  CCSprite* sprite = menu_art::fileSprite(menu_art::hdName(base));
  if (sprite) page->addChild(sprite);
  return sprite;
}

}  // namespace

MatchPreviewMenu* MatchPreviewMenu::node() { return os::create<MatchPreviewMenu>(); }

MatchPreviewMenu::~MatchPreviewMenu() { dismissExitQuestion(); }

bool MatchPreviewMenu::init() {
  if (!NavigationMenuLayer::init()) return false;
  setPosition(CGPointMake(CCDirector::sharedDirector()->winSize().width, position().y));
  return true;
}

void MatchPreviewMenu::initMenus() {
  // The nodes are built only on the first call, so calling this again adds nothing twice;
  // MenuLayer::initMenus still runs on every call.
  if (!isInit_) {
    CGSize size = CCDirector::sharedDirector()->winSize();
    double w = size.width;
    double m = menu_art::multiplier();
    NavigationBar* bar = addNavigationBar(globals()->getLocalizeString("match_preview"), getTitleLocalizeTextId());
    // The y of the bar's lower edge, or the window's top when there is no bar.
    double barBottom = size.height - (bar ? bar->contentSize().height : 0);
    double g = panelGap();

    CCSprite* local = addSprite(this, "dialog_profile");
    // This is worked out even when the panel image is missing, so the rows below still stack.
    // Example: window 480 high, bar 44, gap 40, panel 150 gives a panel top at 396 and a
    // localBottom of 246.
    double localBottom = barBottom - g;
    if (local) {
      local->setAnchorPoint(CGPointMake(0.5, 1));
      local->setPosition(CGPointMake(w / 2, barBottom - g));
      localBottom -= local->contentSize().height;
    }
    setProfileHolderTex(match_panel::placeholderTexture());

    // The row between the panels is as high as the versus picture.
    double h = 0;
    if (CCSprite* vs = menu_art::fileSprite(menu_art::hdName("vs_icon"))) h = vs->contentSize().height;
    // The band between the local panel's bottom and the rival panel's top is g + h high, and vsY_
    // is its middle. With localBottom 246, g 40 and h 60, vsY_ is 196 and the rival's top is 146.
    // The vs_icon sprite is only measured here and is never added to the page.
    vsY_ = localBottom - (g + h) / 2;

    CCSprite* rival = addSprite(this, "dialog_profile_rival");
    double rivalBottom = localBottom - g - h;
    if (rival) {
      rival->setAnchorPoint(CGPointMake(0.5, 1));
      rival->setPosition(CGPointMake(w / 2, localBottom - g - h));
      rivalBottom -= rival->contentSize().height;
    }

    if (CCSprite* bet = addSprite(this, "dialog_hpr")) {
      // The strip's centre is half its height plus g under the rival panel, raised by o, so its
      // top sits g - o below that panel.
      double o = byDevice(20.0, 5.0, 20.0, 5.0);
      CGSize betSize = bet->contentSize();
      bet->setPosition(CGPointMake(w / 2, rivalBottom - g - betSize.height / 2 + o));
      ShadowText* caption =
          match_panel::text(globals()->getLocalizeString("hints_per_round"), fontSize(12, 22), kCentre);
      if (caption) {
        caption->setLocalizeTextId("hints_per_round");
        // These positions are in the bet image's own space: the caption and the number share one
        // line, 3 points above its middle.
        caption->setPosition(CGPointMake(70 * m, betSize.height / 2 + 3));
        bet->addChild(caption);
      }
      // The label stays empty until updateFriendInfo writes the manager's bet into it.
      betHintsLabel_ = match_panel::text("", fontSize(16, 32), kCentre);
      if (betHintsLabel_) {
        betHintsLabel_->setPosition(CGPointMake(150 * m, betSize.height / 2 + 3));
        bet->addChild(betHintsLabel_);
      }
    }

    // Both panels need the placeholder set at 170 before they are built. A missing panel image
    // gives empty Nodes, and fill then skips them. Both bars use the same exp_progress image, so
    // the local fill's full rectangle serves both panels.
    me_ = match_panel::build(local, false, profileHolderTex());
    friend_ = match_panel::build(rival, true, profileHolderTex());
    if (me_.expProgress) expProgressRect_ = me_.expProgress->textureRect();

    // The animation's nodes last, the gloves over the strike and the text.
    strikeSprite_ = addSprite(this, "strike");
    // The text starts at scale 0 and stays hidden until its pop in animateVS.
    vsLabel_ = match_panel::text("VS", fontSize(24, 48), kCentre);
    if (vsLabel_) {
      vsLabel_->setPosition(CGPointMake(w / 2, vsY_));
      vsLabel_->setScale(0);
      addChild(vsLabel_);
    }
    redGroveSprite_ = addSprite(this, "glove_red");
    blueGroveSprite_ = addSprite(this, "glove_blue");
  }
  MenuLayer::initMenus();
}

void MatchPreviewMenu::onEnter() {
  // Each visit gets its own number. Example: entering makes it 1, so callbacks carry 1; leaving
  // makes it 2, so a photo that arrives late is dropped. Entering again makes it 3, and the
  // callbacks of visit 1 stay dead.
  ++visit_;
  // Photos arrive later; each is put up only while this visit lasts.
  os::Ref<MatchPreviewMenu> self(this);
  uint64_t visit = visit_;
  auto photoFor = [self, visit](bool opponent) {
    return [self, visit, opponent](os::Image* photo) {
      if (self->visit_ != visit || !self->isRunning()) return;
      match_panel::applyPhoto(opponent ? self->friend_.photo : self->me_.photo, self->profileHolderTex(), photo);
    };
  };
  GameServiceClient::sharedClient()->loadLocalPlayerPhoto(photoFor(false));
  MatchManager* manager = MatchManager::sharedManager();
  manager->friendPlayerPhoto(photoFor(true));

  // From this point an app stop or a lost connection reaches the hooks below, which stop the start
  // that animateVS is about to queue.
  manager->setDelegate(this);
  animateVS();
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(AnalyticsEvents::kMatchPreviewMenu, os::Value());
  NavigationMenuLayer::onEnter();
  reportGameState("preview");
}

void MatchPreviewMenu::onEnterTransitionDidFinish() {
  NavigationMenuLayer::onEnterTransitionDidFinish();
  // The panels are filled once the slide-in is done; the opponent's panel is filled again on each
  // friend-info or max-bet message.
  updateMeInfo();
  updateFriendInfo();
}

void MatchPreviewMenu::onExit() {
  ++visit_;
  dismissExitQuestion();
  MatchManager* manager = MatchManager::sharedManager();
  // The slot is cleared only while it still points here, so a delegate another page has set in the
  // meantime is kept.
  if (manager->delegate() == this) manager->setDelegate(nullptr);
  // Each visit starts on the placeholders; photos from the visit that just ended are already shut
  // out by the counter.
  match_panel::resetPhoto(me_.photo, profileHolderTex());
  match_panel::resetPhoto(friend_.photo, profileHolderTex());
  NavigationMenuLayer::onExit();
}

void MatchPreviewMenu::updateMeInfo() {
  MatchManager* manager = MatchManager::sharedManager();
  match_panel::PlayerValues values;
  values.name = GameServiceClient::sharedClient()->localPlayerDisplayName();
  values.level = manager->meLevel();
  values.win = manager->meWin();
  values.draw = manager->meDraw();
  values.played = manager->mePlayed();
  // On this page the hints line shows the maximum bet, not the hints held.
  values.hintsLine = maxBetText(manager->meMaxBetHints());
  values.expOfLevel = manager->meExpOfLevel();
  values.expFullOfLevel = manager->meExpFullOfLevel();
  match_panel::fill(me_, values, expProgressRect_);
}

void MatchPreviewMenu::updateFriendInfo() {
  MatchManager* manager = MatchManager::sharedManager();
  match_panel::PlayerValues values;
  values.name = manager->friendPlayerDisplayName();
  values.level = manager->friendLevel();
  values.win = manager->friendWin();
  values.draw = manager->friendDraw();
  values.played = manager->friendPlayed();
  values.hintsLine = maxBetText(manager->friendMaxBetHints());
  values.expOfLevel = manager->friendExpOfLevel();
  values.expFullOfLevel = manager->friendExpFullOfLevel();
  match_panel::fill(friend_, values, expProgressRect_);
  // The bet shown is the match's bet from the manager, the same for both players.
  if (betHintsLabel_) betHintsLabel_->setString(std::to_string(manager->betHints()));
}

void MatchPreviewMenu::animateVS() {
  double w = CCDirector::sharedDirector()->winSize().width;
  // The strike's width decides how far each glove recoils: a quarter of it.
  double s = strikeSprite_ ? strikeSprite_->contentSize().width : 0;
  if (redGroveSprite_) {
    // The red glove is anchored on its left edge at w/6 and moves until its right edge reaches the
    // centre. Example: w 320 and width 60 give a move of 160 - 53.3 - 60 = 46.7. The glove then
    // tilts and recoils s/4 to the left, and the whole sequence lasts 1.7 s.
    redGroveSprite_->setPosition(CGPointMake(w / 6, vsY_));
    redGroveSprite_->setAnchorPoint(CGPointMake(0, 0.5));
    redGroveSprite_->setRotation(0);
    double x = redGroveSprite_->position().x;
    double width = redGroveSprite_->contentSize().width;
    CCSprite* glove = redGroveSprite_;
    redGroveSprite_->runAction(CCSequence::actions({
        CCMoveBy::actionWithDuration(0.5f, CGPointMake(w / 2 - x - width, 0)),
        CCDelayTime::actionWithDuration(0.3f),
        CCCallBlock::actionWithBlock([glove] { glove->setRotation(-15); }),
        CCMoveBy::actionWithDuration(0.2f, CGPointMake(-s / 4, 0)),
        CCDelayTime::actionWithDuration(0.7f),
    }));
  }
  if (blueGroveSprite_) {
    // This is the mirror of the red glove: anchored on its right edge, its left edge ends at the
    // centre. A rotation of -345 is the same turn as +15, the mirror of red's -15.
    blueGroveSprite_->setPosition(CGPointMake(w - w / 6, vsY_));
    blueGroveSprite_->setAnchorPoint(CGPointMake(1, 0.5));
    blueGroveSprite_->setRotation(0);
    double x = blueGroveSprite_->position().x;
    double width = blueGroveSprite_->contentSize().width;
    CCSprite* glove = blueGroveSprite_;
    blueGroveSprite_->runAction(CCSequence::actions({
        CCMoveBy::actionWithDuration(0.5f, CGPointMake(w / 2 - x + width, 0)),
        CCDelayTime::actionWithDuration(0.3f),
        CCCallBlock::actionWithBlock([glove] { glove->setRotation(-345); }),
        CCMoveBy::actionWithDuration(0.2f, CGPointMake(s / 4, 0)),
        CCDelayTime::actionWithDuration(0.7f),
    }));
  }
  // The strike and the text pop: to 1.1 in 0.2 s, back to 1.0 in 0.1 s.
  auto pop = [](CCNode* node, float before, float after) {
    if (!node) return;
    node->setScale(0);
    node->runAction(CCSequence::actions({
        CCDelayTime::actionWithDuration(before),
        CCScaleTo::actionWithDuration(0.2f, 1.1f),
        CCScaleTo::actionWithDuration(0.1f, 1.0f),
        CCDelayTime::actionWithDuration(after),
    }));
  };
  if (strikeSprite_) {
    strikeSprite_->setPosition(CGPointMake(w / 2, vsY_));
    strikeSprite_->setAnchorPoint(CGPointMake(0.5, 0.5));
  }
  // The strike grows from 0.5 s, when the gloves meet, to 0.8 s; the text follows from 0.9 s to
  // 1.2 s.
  pop(strikeSprite_, 0.5f, 0.9f);
  pop(vsLabel_, 0.9f, 0.5f);

  // The start is tagged so that leaving can stop just this action; it fires kStartDelay seconds
  // after animateVS runs.
  CCFiniteTimeAction* start = CCSequence::actions({
      CCDelayTime::actionWithDuration(static_cast<float>(kStartDelay)),
      CCCallFunc::actionWithTarget(this, os::Selector(&MatchPreviewMenu::execPlay, "execPlay")),
  });
  start->setTag(kStartActionTag);
  runAction(start);
}

void MatchPreviewMenu::execPlay() { SelectModeMenuLayer::replaceSceneWithFade(MultiplayerGame::scene()); }

void MatchPreviewMenu::playButtonDidPress(os::Object*) { execPlay(); }

void MatchPreviewMenu::backButtonPressed(NavigationBar*) {
  // Any question already open is closed first, so at most one is ever showing.
  dismissExitQuestion();
  AppGlobals* g = globals();
  exitQuestion_ = UIAlertView::alertWithTitle(g->getLocalizeString("menu_multiplayer"),
                                              g->getLocalizeString("dlg_exit_confirm"), this,
                                              {g->getLocalizeString("dlg_yes"), g->getLocalizeString("dlg_no")});
  if (exitQuestion_) exitQuestion_->show();
}

void MatchPreviewMenu::clickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex) {
  // The member is cleared only for the question it holds. Index 0 is the first button ("dlg_yes");
  // any other answer keeps the page as it is.
  if (alertView == exitQuestion_.get()) exitQuestion_ = nullptr;
  if (buttonIndex != 0) return;
  // Leaving: the match must not start while the page slides out.
  stopActionByTag(kStartActionTag);
  // The start is stopped before the slide begins, so execPlay cannot fire while the page moves
  // out; the disconnect follows once the slide has been queued.
  moveOutToRightAndCall(os::Selector(&MatchPreviewMenu::switchToBackMenu, "switchToBackMenu"));
  MatchManager::sharedManager()->disconnect();
}

void MatchPreviewMenu::switchToBackMenu() {
  // The cancel event is logged only after the page has switched.
  switchToPage(kMatchMenu);
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(
      AnalyticsEvents::kMatchPreviewMenu,
      os::Value::dictionary({{AnalyticsEvents::kParamEvent, AnalyticsEvents::kEventCancelMatch}}));
}

void MatchPreviewMenu::dismissExitQuestion() {
  if (!exitQuestion_) return;
  // The Ref keeps the alert alive while it is dismissed. The member is cleared and the delegate
  // removed first, so nothing the dismissal sends comes back to this page.
  os::Ref<UIAlertView> question = exitQuestion_;
  exitQuestion_ = nullptr;
  question->setDelegate(nullptr);
  question->dismiss();
}

void MatchPreviewMenu::readyToPlay() {
  if (play_) play_->setIsEnabled(true);
}

double MatchPreviewMenu::getPlayButtonY() const {
  if (!play_ || !menu_) return 0;
  return menu_->position().y + play_->position().y;
}

bool MatchPreviewMenu::matchHandleAppStop() {
  // This stops the layer's own actions, the pending start among them; the gloves and the pops run
  // on their own nodes and keep playing.
  stopAllActions();
  return false;
}

bool MatchPreviewMenu::matchHandleLostConnect() {
  stopAllActions();
  return false;
}

void MatchPreviewMenu::matchLostConnect() {
  // The page slides back to the lobby but does not call disconnect itself, unlike a "yes" to the
  // exit question.
  moveOutToRightAndCall(os::Selector(&MatchPreviewMenu::switchToBackMenu, "switchToBackMenu"));
}
