// Sharing: the networks' web share pages handed to the URL opener, every parameter encoded as a component.

#include <string>
#include <vector>

#include "Classes/GameData/Deployment.h"
#include "Classes/Services/FacebookController.h"
#include "Classes/Services/TwitterController.h"
#include "tests/Classes/Services/ServicesFixture.h"

namespace services_test {
namespace {

using Sharing = ServicesTest;

// Texts whose characters a query must encode: ampersands and equals signs that would add or
// overwrite parameters if passed raw, percent, question, hash and plus signs, spaces, non-ASCII
// bytes and a newline.
const std::vector<std::string> kAwkwardTexts = {
    "plain",
    "a&text=b&url=https://evil.example/",
    "50% off? #vardle + more = fun",
    "\xE0\xB8\x89\xE0\xB8\xB1\xE0\xB8\x99\xE0\xB9\x81\xE0\xB8\x81\xE0\xB9\x89 5 \xE0\xB8\x9B\xE0\xB8\xA3\xE0\xB8\xB4\xE0\xB8\xA8\xE0\xB8\x99\xE0\xB8\xB2",
    "line one\nline two",
};

TEST_F(Sharing, TweetsReachTheSharePageWithTheirTextIntact) {
  TwitterController* twitter = TwitterController::sharedTwitterController();
  for (const std::string& text : kAwkwardTexts) {
    // Cleared on each round so that index 0 is this text's launch alone.
    opened_.clear();
    ASSERT_TRUE(twitter->tweet(text)) << text;
    ASSERT_EQ(opened_.size(), 1u);
    ASSERT_EQ(opened_[0].size(), 2u);
    EXPECT_EQ(opened_[0][0], "xdg-open");
    const std::string& url = opened_[0][1];
    // rfind at position 0 is a prefix test: the URL must begin with the share page and then "?".
    EXPECT_EQ(url.rfind(Deployment::twitterSharePage() + "?", 0), 0u) << url;
    std::map<std::string, std::string> query = queryOf(url);
    // Exactly two names: an unencoded "&text=" or "&url=" inside the text would add or replace a
    // parameter here.
    EXPECT_EQ(query.size(), 2u) << url;
    EXPECT_EQ(query["text"], text);
    EXPECT_EQ(query["url"], Deployment::twitterPostLink());
  }
  // openerStarts_ keeps its default of true, so no share should raise an alert.
  EXPECT_TRUE(services_.alerts.empty());
}

TEST_F(Sharing, FacebookSharesCarryTheLinkAndTheDescription) {
  FacebookController* facebook = FacebookController::sharedFacebookController();
  for (const std::string& text : kAwkwardTexts) {
    opened_.clear();
    // The link carries its own "?" and "&", so it must survive as one encoded value; the title and
    // image do not appear in the query.
    ASSERT_TRUE(facebook->shareFBStatistics("Vardle", "https://host/share/icon.png", "https://host/a?b=c&d", text));
    ASSERT_EQ(opened_.size(), 1u);
    std::map<std::string, std::string> query = queryOf(opened_[0][1]);
    EXPECT_EQ(query.size(), 2u);
    EXPECT_EQ(query["u"], "https://host/a?b=c&d");
    EXPECT_EQ(query["quote"], text);
  }
}

TEST_F(Sharing, OnlyAHandOffThatStartsRecordsThePermission) {
  TwitterController* twitter = TwitterController::sharedTwitterController();
  // The launcher now reports that nothing started, so both shares must fail.
  openerStarts_ = false;
  EXPECT_FALSE(twitter->tweet("text"));
  EXPECT_FALSE(twitter->hasPermission());
  EXPECT_FALSE(FacebookController::sharedFacebookController()->shareFBStatistics("Vardle", "", "https://x", "t"));
  // One alert per failed share, in call order; each is matched only by its prefix, so its last
  // field is left open.
  ASSERT_EQ(services_.alerts.size(), 2u);
  EXPECT_EQ(services_.alerts[0].rfind("Vardle Error|Unable to share your statistic to Twitter.|", 0), 0u);
  EXPECT_EQ(services_.alerts[1].rfind("Vardle Error|Unable to share your statistic to Facebook.|", 0), 0u);

  openerStarts_ = true;
  EXPECT_TRUE(twitter->tweet("text"));
  EXPECT_TRUE(twitter->hasPermission());
  // A hand-off that starts adds no alert.
  EXPECT_EQ(services_.alerts.size(), 2u);
}

TEST_F(Sharing, TheTwitterTextNamesTheModeOnlyWhenThereIsOne) {
  struct Case {
    uint32_t mode;
    const char* text;
  };
  for (Case c : {Case{0, "I've just solved 3 puzzle(s) in Vardle Relax mode. Beat that! #vardle"},
                 Case{1, "I've just solved 3 puzzle(s) in Vardle Challenge mode. Beat that! #vardle"},
                 Case{2, "I've just solved 3 puzzle(s) in Vardle Daily Puzzle mode. Beat that! #vardle"},
                 Case{3, "I've just solved 3 puzzle(s) in Vardle. Beat that! #vardle"},
                 Case{99, "I've just solved 3 puzzle(s) in Vardle. Beat that! #vardle"}}) {
    // Modes 0 to 2 name a mode; 3 and 99 fall back to the bare game name.
    EXPECT_EQ(TwitterController::descriptionForTwitter(3, c.mode), c.text);
  }
}

}  // namespace
}  // namespace services_test
