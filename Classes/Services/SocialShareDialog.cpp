#include "Classes/Services/SocialShareDialog.h"

bool SocialShareDialog::init() { return initMode(4); }

bool SocialShareDialog::initMode(int64_t row) {
  shareMode_ = row;
  return initSimpleWithTitle("Social Share!");
}

void SocialShareDialog::endDialog() {
  os::Ref<CCNode> former(parent());
  if (!former) return;
  if (auto* layer = dynamic_cast<CCLayer*>(former.get())) layer->setIsTouchEnabled(true);
  BaseDialog::endDialog();
}
