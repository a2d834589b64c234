#pragma once
// The values that belong to a deployment of the game rather than to its code, kept in this one place: the key
// texts of the sealed files, the web host of the share icons, the store and review pages, the networks' share
// pages, the rating prompt's probe address and the support mail address.
//
// Stored sealed files open only with the key that wrote them, so the key texts never change. Never log or show
// them.

#include <string>

namespace Deployment {

// The 32-character text of the configuration seal ("*.scfg"); only its first 4 bytes enter the AES key.
const std::string& configurationKeyText();
// The 32-character text of the save seal (save files and the local player record), used whole.
const std::string& saveKeyText();

// The web host (scheme and host, no trailing slash) under which the share icons lie ("/share/...").
const std::string& shareIconHost();
// The address of the game's store page.
const std::string& storePageAddress();
// The maker's page on the social network: the address the network's own application opens, and the web address.
const std::string& makerPageAppAddress();
const std::string& makerPageWebAddress();

// The networks' web share pages: the text and link go in as query parameters ("text" and "url" for Twitter, "u"
// and "quote" for Facebook).
const std::string& twitterSharePage();
const std::string& facebookSharePage();
// The short link that Twitter posts carry.
const std::string& twitterPostLink();

// The maker's developer page in the application store ("More Games"), its web site, and the licence agreement and
// privacy policy pages the credits link to.
const std::string& developerStorePageAddress();
const std::string& makerWebAddress();
const std::string& eulaPageAddress();
const std::string& privacyPolicyPageAddress();

// The rating prompt: the address its network probe asks, the page where the game is reviewed, and the support
// mail address its feedback goes to.
const std::string& ratingProbeAddress();
const std::string& reviewPageAddress();
const std::string& supportMailAddress();

}  // namespace Deployment
