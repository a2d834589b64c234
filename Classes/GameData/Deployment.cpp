#include "Classes/GameData/Deployment.h"

namespace Deployment {

const std::string& configurationKeyText() {
  static const std::string text = "vK7rQ2mX9pL4tW8zN3bC6hJ1dF5gS0aE";
  return text;
}

const std::string& saveKeyText() {
  static const std::string text = "T4nB8wE1qY6uI3oP9sD2fG7hK5jL0zXc";
  return text;
}

const std::string& shareIconHost() {
  static const std::string host = "https://www.tessaly.com";
  return host;
}

const std::string& storePageAddress() {
  static const std::string address = "https://www.tessaly.com/vardle";
  return address;
}

const std::string& makerPageAppAddress() {
  static const std::string address = "fb://profile/vardle.example.org";
  return address;
}

const std::string& makerPageWebAddress() {
  static const std::string address = "https://www.example.org/vardle";
  return address;
}

const std::string& developerStorePageAddress() {
  static const std::string address = "https://apps.example.org/developer/tessaly";
  return address;
}

const std::string& makerWebAddress() {
  static const std::string address = "https://www.example.org";
  return address;
}

const std::string& eulaPageAddress() {
  static const std::string address = "https://www.example.org/vardle/eula";
  return address;
}

const std::string& privacyPolicyPageAddress() {
  static const std::string address = "https://www.example.org/vardle/privacy";
  return address;
}

const std::string& twitterSharePage() {
  static const std::string address = "https://twitter.com/intent/tweet";
  return address;
}

const std::string& facebookSharePage() {
  static const std::string address = "https://www.facebook.com/sharer/sharer.php";
  return address;
}

const std::string& twitterPostLink() {
  static const std::string address = "https://www.tessaly.com/v";
  return address;
}

const std::string& ratingProbeAddress() {
  static const std::string address = "https://www.tessaly.com/";
  return address;
}

const std::string& reviewPageAddress() {
  static const std::string address = "https://www.tessaly.com/vardle/review";
  return address;
}

const std::string& supportMailAddress() {
  static const std::string address = "support@tessaly.com";
  return address;
}

}  // namespace Deployment
