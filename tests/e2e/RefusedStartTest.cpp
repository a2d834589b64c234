// A start refused before its window opens, told as every other refusal of the game is: the game's own alert over
// the launch screen, in the player's language (read from the data folder's settings, which may be another game's,
// or else the system's), wrapped within the screen, drawn by the game's own process; its button ends the start with
// status 2, and so does a quit (SIGTERM) while it is shown, leaving no process behind. The option that helps stays
// on the terminal's line. Screenshots land in build/e2e-refused-start for a look by eye.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/TwoGames.h"
#include "tests/support/FolderShapes.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using vardle::test::run;
using vardle::test::shellWord;

std::string game() { return os::executableDirectory() + "/vardle"; }

std::string shots() {
  const std::string folder = os::executableDirectory() + "/e2e-refused-start/";
  fs::create_directories(folder);
  return folder;
}

std::string text(const std::string& path) {
  std::string content;
  os::readFile(path, content);
  return content;
}

// Waits for `ready` while the process runs, at most kHungRunSeconds; answers whether it came.
bool waitFor(vardle::test::ChildProcess& process, const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (!ready() && process.running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// Any process still running whose command line holds `word`.
bool processHolding(const std::string& word) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string line;
    if (!os::readFile((entry.path() / "cmdline").string(), line)) continue;
    if (line.find(word) != std::string::npos) return true;
  }
  return false;
}

// The alert's panel, light on the launch screen, found down the middle column: whether a row of it has the screen's
// dark launch image at both edges, that is, lies within the screen with room to spare.
bool panelWithinTheScreen(const std::string& screenshot, int width, int height) {
  const vardle::test::Picture picture = vardle::test::loadPicture(screenshot);
  if (picture.width != width || picture.height != height) return false;
  auto light = [&](int x, int y) {
    const uint8_t* p = picture.rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return p[0] > 230 && p[1] > 230 && p[2] > 230;
  };
  int panelRows = 0;
  for (int y = 0; y < height; ++y) {
    if (!light(width / 2, y)) continue;
    ++panelRows;
    if (light(2, y) || light(width - 3, y)) return false;
  }
  return panelRows > height / 10;
}

struct Case {
  const char* device;
  int width, height;  // its screen in pixels
  int language;       // the game's language code
  const char* lang;
  std::string title, start, ok;  // the alert: its title, how its message starts, its button
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.lang << " on " << c.device; }

class RefusedStart : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(game())) << "build the game first";
    // A long path, as a data folder in a home folder of deep folders has: wrapped, never cut at the screen's edges.
    data_ = dir_.str() + "/the-saved-games-of-a-player/who-keeps-them-in-a-folder-whose-name/runs-long/Documents";
    std::ofstream(dir_.path() / "quit.txt") << "quit\n";
    std::ofstream(dir_.path() / "long.txt") << "wait 600\nquit\n";
    // The first start makes the folder; the next one takes the language and keeps it in the user defaults too.
    std::string output;
    ASSERT_EQ(run(command("quit.txt"), output), 0) << output;
    ASSERT_TRUE(vardle::test::sqlExec(data_ + "/users.db",
                                      "UPDATE config SET language=" + std::to_string(GetParam().language)));
    ASSERT_EQ(run(command("quit.txt"), output), 0) << output;
    // The first game, holding the folder: its process id in the lock, its database open.
    ASSERT_TRUE(first_.start({game(), "--headless", "--realtime", "--data-dir", data_, "--bundle", VARDLE_BUNDLE_DIR,
                              "--script", dir_.str() + "/long.txt"},
                             dir_.str() + "/first.log"));
    const std::string pid = std::to_string(first_.pid()) + "\n";
    ASSERT_TRUE(waitFor(first_, [&] { return text(data_ + "/" + os::kDataFolderLockName).starts_with(pid); }))
        << text(dir_.str() + "/first.log");
  }
  // The second game on the first one's folder, headless on the script named.
  std::string command(const std::string& script, const std::string& more = "") const {
    return shellWord(game()) + " --headless --device " + GetParam().device + " --data-dir " + shellWord(data_) +
           " --bundle " + shellWord(VARDLE_BUNDLE_DIR) + more + " --script " + shellWord(dir_.str() + "/" + script);
  }
  std::string shot(const std::string& what) const {
    return shots() + what + "-" + GetParam().lang + "-" + GetParam().device;
  }

  vardle::test::TempDir dir_;
  std::string data_;
  vardle::test::ChildProcess first_;
};

// The second game's refusal in the language of the first one's settings, naming the folder, wrapped within the
// screen; its button ends the start with status 2, and nothing in the first game's folder changes, its lock neither.
TEST_P(RefusedStart, ASecondGameOnTheFolderIsToldInTheGamesAlertInThePlayersLanguage) {
  const Case& c = GetParam();
  const std::string views = shot("in-use") + ".json";
  std::ofstream(dir_.path() / "second.txt") << "wait 1\nviews " << views << "\nscreenshot " << shot("in-use")
                                            << ".png\nalert 0\nwait 1\nscreenshot " << shot("in-use-pressed")
                                            << ".png\n";
  fs::remove(views);
  fs::remove(shot("in-use-pressed") + ".png");
  // Held still, so that whatever changes in the folder is the second game's doing.
  first_.signal(SIGSTOP);
  const auto before = vardle::test::folderSnapshot(data_);
  std::string output;
  const int status = run(command("second.txt"), output);
  const auto after = vardle::test::folderSnapshot(data_);
  first_.signal(SIGCONT);
  EXPECT_EQ(status, 2) << output;
  const std::string shown = text(views);
  EXPECT_NE(shown.find("\"title\":\"" + c.title + "\",\"message\":\"" + c.start), std::string::npos)
      << shown << output;
  EXPECT_NE(shown.find(data_), std::string::npos) << "names the folder: " << shown;
  EXPECT_EQ(shown.find("--"), std::string::npos) << "no option in the alert: " << shown;
  EXPECT_NE(shown.find("\"buttons\":[\"" + c.ok + "\"]"), std::string::npos) << shown;
  EXPECT_TRUE(panelWithinTheScreen(shot("in-use") + ".png", c.width, c.height));
  EXPECT_FALSE(fs::exists(shot("in-use-pressed") + ".png")) << "the button ended the start";
  // The terminal's line says what to do.
  EXPECT_NE(output.find("vardle: the data folder " + data_ + " is in use by another game (process " +
                        std::to_string(first_.pid()) + "); end that one first, or give this one its own --data-dir"),
            std::string::npos)
      << output;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(first_.running());
}

// A quit asked for while the alert is shown (SIGTERM) ends the refused game with its status, taking the alert with
// it: no process of it is left.
TEST_P(RefusedStart, ASignalToTheRefusedGameTakesItsAlertAlong) {
  const std::string views = dir_.str() + "/shown.json";
  const std::string script = dir_.str() + "/refused-and-waiting.txt";
  std::ofstream(script) << "wait 0.5\nviews " << views << "\nwait 600\n";
  vardle::test::ChildProcess second;
  ASSERT_TRUE(second.start({game(), "--headless", "--realtime", "--device", GetParam().device, "--data-dir", data_,
                            "--bundle", VARDLE_BUNDLE_DIR, "--script", script},
                           dir_.str() + "/second.log"));
  ASSERT_TRUE(waitFor(second, [&] { return text(views).find("\"alerts\":[{") != std::string::npos; }))
      << "no alert shown: " << text(dir_.str() + "/second.log");
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait(vardle::test::kHungRunSeconds), 2) << text(dir_.str() + "/second.log");
  EXPECT_FALSE(processHolding(script)) << "a process of the refused game outlived it";
  EXPECT_TRUE(first_.running());
}

INSTANTIATE_TEST_SUITE_P(
    PhoneAndTablet, RefusedStart,
    ::testing::Values(Case{"iphone5", 640, 1136, 8, "ru", "Сохранения", "Ваши сохранения (", "ОК"},
                      Case{"ipad", 768, 1024, 10, "ja", "セーブデータ", "保存データ（", "OK"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.lang) + "_" + info.param.device;
    });

// Every other refusal before the window opens takes the same form, its button ending the start with status 2:
// folders that overlap (a cloud folder inside the data folder), told in the language of the data folder's settings
// or else the system's, and a data folder that cannot be locked. A bundle that is not the game's holds no language
// tables: it is told in English. Nothing is made in the folders.
TEST(RefusedStartForms, EveryRefusalBeforeTheWindowIsTheGamesAlert) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  fs::create_directories(base + "/ru");
  ASSERT_TRUE(os::writePropertyList(os::Value::dictionary({{"interface_language", os::Value(int64_t{8})}}),
                                    base + "/ru/UserDefaults.plist"));
  std::ofstream(base + "/afile") << "a file";
  fs::create_directories(base + "/empty");
  const std::string bundle = " --bundle " + shellWord(VARDLE_BUNDLE_DIR);
  struct Form {
    const char* name;
    std::string options;
    const char* locale;  // LANG of the environment
    std::string title, message, ok;
    std::string untouched;  // a folder left as it was, "" for none
  };
  const Form forms[] = {
      {"cloud-ru", "--data-dir " + base + "/ru --cloud-dir " + base + "/ru/cloud --player-id ann" + bundle, "C",
       "Сохранения",
       "Облачная папка игры (" + base + "/ru/cloud) и папка с сохранениями (" + base + "/ru) пересекаются", "ОК",
       base + "/ru"},
      {"cloud-ja", "--data-dir " + base + "/new --cloud-dir " + base + "/new/c --player-id ann" + bundle,
       "ja_JP.UTF-8", "セーブデータ",
       "ゲームのクラウドフォルダー（" + base + "/new/c）と保存データのフォルダー（" + base + "/new）が重なっています",
       "OK", ""},
      {"no-lock", "--data-dir " + base + "/afile/Documents" + bundle, "C", "Saved Games",
       "The game cannot start with your saved games (" + base + "/afile/Documents)", "OK", ""},
      {"bundle", "--data-dir " + base + "/b --bundle " + base + "/empty", "ru_RU.UTF-8", "Vardle",
       "The game cannot start: " + base + "/empty does not hold the game's files", "OK", base + "/empty"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string views = shots() + form.name + ".json";
    const std::string screenshot = shots() + form.name + ".png";
    std::ofstream(base + "/script.txt") << "wait 1\nviews " << views << "\nscreenshot " << screenshot
                                         << "\nalert 0\nwait 1\nscreenshot " << base << "/pressed.png\n";
    fs::remove(views);
    const auto before = form.untouched.empty() ? std::map<std::string, std::string>()
                                               : vardle::test::folderSnapshot(form.untouched);
    std::string output;
    EXPECT_EQ(run("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + std::string(form.locale) + " " +
                      shellWord(game()) + " --headless " + form.options + " --script " + base + "/script.txt",
                  output),
              2)
        << output;
    const std::string shown = text(views);
    EXPECT_NE(shown.find("\"title\":\"" + form.title + "\",\"message\":\"" + form.message), std::string::npos)
        << shown << output;
    EXPECT_NE(shown.find("\"buttons\":[\"" + form.ok + "\"]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("--"), std::string::npos) << "no option in the alert: " << shown;
    EXPECT_TRUE(panelWithinTheScreen(screenshot, 640, 1136));
    EXPECT_FALSE(fs::exists(base + "/pressed.png")) << "the button ended the start";
    if (!form.untouched.empty()) {
      EXPECT_EQ(vardle::test::folderSnapshot(form.untouched), before);
    }
  }
  EXPECT_FALSE(fs::exists(base + "/ru/cloud") || fs::exists(base + "/new") || fs::exists(base + "/b"));
}

// A data folder of a path of about 1,400 characters (deep folders of long names), refused: on the phone the alert
// names it shortened in its middle ("…" in place of what is taken out, its start and its end kept), so that the
// sentence that says what to do is read whole; the tablet's taller alert has room for it whole. The terminal's line
// names it whole.
TEST(RefusedStartForms, APathTooLongForTheScreenIsShortenedInItsMiddle) {
  vardle::test::TempDir dir;
  const std::string base = fs::canonical(dir.path()).string();
  std::ofstream(base + "/afile") << "a file";
  std::string deep;
  for (int i = 0; i < 8; ++i) {
    deep += "/Ein_sehr_langer_Ordner_namens_0" + std::to_string(i) + "_" + std::string(140, 'x');
  }
  const std::string data = base + "/afile" + deep + "/Documents";
  ASSERT_GT(data.size(), 1300u);
  const std::string opening = "Das Spiel kann mit deinen Spielständen (" + base + "/afile/Ein_sehr_langer_Ordner";
  const std::string closing = "x/Documents) nicht starten: Es kann ihren Ordner nicht für sich allein sperren. An ihnen "
                              "wurde nichts geändert. Stelle sicher, dass das Spiel diesen Ordner lesen und schreiben "
                              "kann, und starte das Spiel dann erneut.";
  struct Device {
    const char* name;
    int width, height;
    bool shortened;
  };
  for (const Device& device : {Device{"iphone5", 640, 1136, true}, Device{"ipad", 768, 1024, false}}) {
    SCOPED_TRACE(device.name);
    const std::string views = shots() + "long-path-" + device.name + ".json";
    const std::string screenshot = shots() + "long-path-" + device.name + ".png";
    std::ofstream(base + "/script.txt") << "wait 1\nviews " << views << "\nscreenshot " << screenshot << "\n";
    fs::remove(views);
    std::string output;
    EXPECT_EQ(run("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 " + shellWord(game()) +
                      " --headless --device " + device.name + " --data-dir " + shellWord(data) + " --bundle " +
                      shellWord(VARDLE_BUNDLE_DIR) + " --script " + base + "/script.txt",
                  output),
              2)
        << output;
    const std::string shown = text(views);
    const size_t start = shown.find("\"message\":\"");
    ASSERT_NE(start, std::string::npos) << shown;
    const std::string message = shown.substr(start + 11, shown.find("\",\"buttons\"") - start - 11);
    EXPECT_TRUE(message.starts_with(opening)) << message;
    EXPECT_TRUE(message.ends_with(closing)) << message;
    EXPECT_EQ(message.find("x\u2026x") != std::string::npos, device.shortened) << message;
    EXPECT_EQ(message.find(data) == std::string::npos, device.shortened) << message;
    EXPECT_NE(shown.find("\"messageWhole\":true"), std::string::npos) << "the alert cut its message: " << shown;
    EXPECT_TRUE(panelWithinTheScreen(screenshot, device.width, device.height));
    EXPECT_NE(output.find(data), std::string::npos) << "the terminal's line names it whole";
  }
}

}  // namespace
