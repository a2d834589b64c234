/*
 * Builds a tutorial board whose only content beyond its title is one picture. The picture's name
 * is kept before the introduction's init runs, and the button hook then places the picture on the
 * board.
 */
#include "Classes/Play/BannerDialog.h"

#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCSprite.h"

BannerDialog* BannerDialog::dialogWithTitle(const std::string& title, const std::string& banner) {
  return os::create<BannerDialog>([&](BannerDialog* d) { return d->initWithTitle(title, banner); });
}

bool BannerDialog::initWithTitle(const std::string& title, const std::string& banner) {
  bannerFileName_ = banner;
  return IntroduceDialog::initWithTitle(title, std::nullopt, std::nullopt);
}

void BannerDialog::initButtonMenuDialog(CCSprite* board) {
  if (!board) return;
  CCSprite* picture = SpriteManager::sharedSpriteManager()->getSpriteFromName(bannerFileName_);
  if (!picture) return;
  // Tablets put the picture 24 points below the board's centre; other devices put it 12 points
  // below.
  double below = menu_art::isPad() ? 24 : 12;
  picture->setPosition(CGPointMake(board->contentSize().width / 2, board->contentSize().height / 2 - below));
  board->addChild(picture, 0);
}
