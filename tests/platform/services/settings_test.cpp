// Settings files: the shipped file, the format, user overrides, errors.

#include "kh/platform/services/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kh {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// file:///a/b%20c -> /a/b c
fs::path pathOfFileUrl(const std::string& url) {
  // The prefix test passes 0 as the last position to rfind, so only a match at the very start
  // counts. A wrong address is a non-fatal failure and decoding goes on, because gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  EXPECT_EQ(url.rfind("file:///", 0), 0U) << url;
  std::string out;
  for (std::size_t i = 7; i < url.size(); ++i) {
    // Two more characters must follow the percent sign, or it is copied as it stands. For "%20",
    // "20" read in base 16 is 32, a space; i then skips both digits and the loop's own step skips
    // the sign.
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

// Binary mode writes line endings exactly as given. The stream closes on return, so the text is on
// disk before a test calls loadSettings.
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out{file, std::ios::binary};
  out << text;
}

// Holds all eleven required keys in their dotted form, without section headers. The ids all
// differ, so a value stored in the wrong field shows up. A new required key has to be added here
// too, or the tests that load this text as the shipped file fail on a missing key.
const char* const kComplete =
    "ads.app_id = a\nads.banner_unit = b\nads.interstitial_unit = c\n"
    "video.app_id = d\nvideo.zone = e\npages.privacy = https://example.org/privacy\n"
    "pages.walkthrough_1 = https://example.org/1\npages.walkthrough_2 = https://example.org/2\n"
    "pages.walkthrough_3 = https://example.org/3\nnetwork.connection_check = auto\n"
    "play.hotspot_reveal = on\n";

TEST(Settings, ShippedFileIsCompleteAndItsPagesExist) {
  const fs::path assets{KH_SOURCE_ASSETS};
  const Settings s = loadSettings(assets / "settings.ini", {}, assets);
  EXPECT_EQ(s.bannerUnitId, "test-banner-unit");
  EXPECT_EQ(s.interstitialUnitId, "test-interstitial-unit");
  EXPECT_EQ(s.videoZoneId, "test-video-zone");
  EXPECT_FALSE(s.adAppId.empty());
  EXPECT_FALSE(s.videoAppId.empty());
  std::vector<std::string> pages{s.privacyPage};
  // Levels count from 1, so this gathers the three walkthrough pages after the privacy page.
  for (int level = 1; level <= 3; ++level) pages.push_back(s.walkthroughPage(level));
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    // The address has to be decoded first, since a space in the folder is stored as %20. As
    // pathOfFileUrl expects a file: address, a shipped page on the web would fail here as well.
    EXPECT_TRUE(fs::is_regular_file(pathOfFileUrl(page)));
  }
  EXPECT_EQ(pathOfFileUrl(s.walkthroughPage(2)).filename(), "walkthrough-2.html");
  // Levels outside 1 to 3 give an empty string rather than an error.
  EXPECT_EQ(s.walkthroughPage(0), "");
  EXPECT_EQ(s.walkthroughPage(4), "");
  EXPECT_EQ(s.connectionCheck, ConnectionCheck::Auto);
}

TEST(Settings, ParsesSectionsCommentsAndAddresses) {
  // The text mixes CRLF and LF endings and its last line has no newline. A dotted key is complete
  // in itself above the first header; below a header, the section name and a dot are put before
  // the key.
  const std::string text =
      "# comment\r\n"
      "\r\n"
      "ads.app_id = top-level key\r\n"
      "[ads]\n"
      "  banner_unit\t=   ca/123~x   \n"
      "interstitial_unit =\n"
      "[ video ]\n"
      "app_id=v#not-a-comment\n"
      "zone = z = 1\n"
      "[pages]\n"
      "privacy = https://example.org/p?q=1#top\n"
      "walkthrough_1 = file:pages/../pages/w 1.html\n"
      "walkthrough_2 = file:///opt/kh%20assets/w2.html\n"
      "walkthrough_3 = file:/opt/kh assets/pages/w3.html\n"
      "[network]\n"
      "connection_check = off\n"
      "[play]\n"
      "hotspot_reveal = off";
  Settings s;
  parseSettings(text, "test.ini", "/opt/kh assets", RequireAllKeys::Yes, s);
  EXPECT_EQ(s.adAppId, "top-level key");
  EXPECT_EQ(s.bannerUnitId, "ca/123~x");
  // An empty value still counts as present, so RequireAllKeys::Yes accepts it.
  EXPECT_EQ(s.interstitialUnitId, "");
  // A '#' inside a value is kept; it does not start a comment there.
  EXPECT_EQ(s.videoAppId, "v#not-a-comment");
  // Only the first '=' splits the line, so later ones belong to the value.
  EXPECT_EQ(s.videoZoneId, "z = 1");
  EXPECT_EQ(s.privacyPage, "https://example.org/p?q=1#top");
  // The relative address is joined to the assets folder, "pages/.." folds away, and the spaces in
  // both parts are encoded.
  EXPECT_EQ(s.walkthroughPage(1), "file:///opt/kh%20assets/pages/w%201.html");
  // An address that is already encoded is not encoded twice: %20 does not become %2520.
  EXPECT_EQ(s.walkthroughPage(2), "file:///opt/kh%20assets/w2.html");
  EXPECT_EQ(s.walkthroughPage(3), "file:///opt/kh%20assets/pages/w3.html");
  EXPECT_EQ(s.connectionCheck, ConnectionCheck::Off);
  EXPECT_FALSE(s.hotspotReveal);
}

// A file: address opens only an .html page inside the game's assets folder,
// however it is written; it comes out absolute and percent-encoded, so an
// install folder with a space in it works. Anything else is refused with the
// setting's name: the desktop's opener would run a program for some files.
TEST(Settings, LocalPagesAreHtmlPagesOfTheAssetsFolder) {
  // The refused paths include "assetsx", which begins with the folder's name but lies beside it,
  // so comparing plain text prefixes would not be enough. The .HTML row shows that the extension
  // matches in either case and keeps its spelling. A cut-off escape (%2) and an encoded line break
  // (%0a) get the general address error instead of the folder error.
  const struct {
    const char* value;
    const char* want;  // the address, or the start of the error after "f.ini:1: "
  } cases[] = {
      {"file:pages/x.html", "file:///opt/my%20game/assets/pages/x.html"},
      {"file:pages/./a/../x.HTML", "file:///opt/my%20game/assets/pages/x.HTML"},
      {"file:///opt/my%20game/assets/pages/x.html", "file:///opt/my%20game/assets/pages/x.html"},
      {"file:///opt/my game/assets/x.html", "file:///opt/my%20game/assets/x.html"},
      {"file:/opt/my game/assets/pages/x.html", "file:///opt/my%20game/assets/pages/x.html"},
      {"file:../x.html",
       "'pages.privacy' is a file: address of something other than an .html "
       "page in the game's assets folder /opt/my game/assets"},
      {"file:pages/../../../../etc/x.html", "'pages.privacy' is a file: address"},
      {"file:///opt/my%20game/assets/../x.html", "'pages.privacy' is a file: address"},
      {"file:///opt/my game/assetsx/x.html", "'pages.privacy' is a file: address"},
      {"file:///usr/share/applications/x.desktop", "'pages.privacy' is a file: address"},
      {"file:pages/launch.desktop", "'pages.privacy' is a file: address"},
      {"file:pages", "'pages.privacy' is a file: address"},
      {"file:.", "'pages.privacy' is a file: address"},
      {"file:pages/x%2", "'pages.privacy' must be an http:, https: or file: address"},
      {"file:pages/x%0a.html", "'pages.privacy' must be an http:, https: or file: address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Settings s;
    // One string serves both outcomes. If a row that should be refused is accepted, its address is
    // compared with the error text and fails; if a good row throws, the message does not begin
    // with the address and fails too.
    const std::string want = c.want;
    try {
      parseSettings(std::string{"pages.privacy = "} + c.value, "f.ini", "/opt/my game/assets",
                    RequireAllKeys::No, s);
      EXPECT_EQ(s.privacyPage, want);
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string{e.what()}.rfind("f.ini:1: " + want, 0), 0U) << e.what();
    }
  }
}

TEST(Settings, UserFileOverridesSomeKeys) {
  TempDir tmp;
  writeText(tmp / "shipped.ini", kComplete);
  // These overrides use section headers while the shipped text uses dotted keys; both forms name
  // the same settings.
  writeText(tmp / "user.ini", "[video]\nzone = my-zone\n[pages]\nprivacy = file:mine.html\n");
  const Settings s = loadSettings(tmp / "shipped.ini", tmp / "user.ini", "/assets");
  EXPECT_EQ(s.videoZoneId, "my-zone");
  EXPECT_EQ(s.privacyPage, "file:///assets/mine.html");
  // Keys the user file leaves out keep the shipped values.
  EXPECT_EQ(s.bannerUnitId, "b");
  EXPECT_EQ(s.walkthroughPage(3), "https://example.org/3");

  // A user file that does not exist changes nothing.
  EXPECT_EQ(loadSettings(tmp / "shipped.ini", tmp / "absent.ini", "/assets").videoZoneId, "e");
}

TEST(Settings, ProblemsNameFileLineAndProblem) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases{
      {"ads.app_id a", "f.ini:1: expected 'key = value'"},
      {"# ok\n\n = x", "f.ini:3: missing key before '='"},
      {"ads.app_idd = x", "f.ini:1: unknown key 'ads.app_idd'"},
      {"[ads]\nbanner = x", "f.ini:2: unknown key 'ads.banner'"},
      {"[pages\n", "f.ini:1: malformed section header, expected '[name]'"},
      {"[pa.ges]\n", "f.ini:1: invalid section name 'pa.ges'"},
      {"[]\n", "f.ini:1: invalid section name ''"},
      {"ads app_id = x", "f.ini:1: invalid key 'ads app_id'"},
      {"ads..app_id = x", "f.ini:1: unknown key 'ads..app_id'"},
      {"video.zone = a\nvideo.zone = b",
       "f.ini:2: duplicate key 'video.zone' (first set on line 1)"},
      {"video.zone = a\x01", "f.ini:1: control character in line"},
      {"video.zone = \xff", "f.ini:1: text is not valid UTF-8"},
      {"pages.privacy = javascript:alert(1)",
       "f.ini:1: 'pages.privacy' must be an http:, https: or file: address, got "
       "'javascript:alert(1)'"},
      {"pages.privacy = https://", "f.ini:1: 'pages.privacy' must be"},
      {"pages.privacy = file://host/x", "f.ini:1: 'pages.privacy' must be"},
      {"pages.privacy = file:", "f.ini:1: 'pages.privacy' must be"},
      {"network.connection_check = maybe",
       "f.ini:1: 'network.connection_check' must be auto, on or off, got 'maybe'"},
      {"play.hotspot_reveal = maybe",
       "f.ini:1: 'play.hotspot_reveal' must be on or off, got 'maybe'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new object for each row keeps one case from leaving values behind for the next.
    Settings s;
    try {
      parseSettings(c.text, "f.ini", "/a", RequireAllKeys::No, s);
      // Without this, text that parses without an error would pass unnoticed, since the only check
      // sits in the handler.
      ADD_FAILURE() << "no error";
    } catch (const SettingsError& e) {
      // Only the start is compared, so a row may leave out the end of a long message.
      EXPECT_EQ(std::string{e.what()}.rfind(c.message, 0), 0U) << e.what();
    }
  }
}

TEST(Settings, FileProblems) {
  TempDir tmp;
  writeText(tmp / "partial.ini", "ads.app_id = a\n[video]\nzone = z\n");
  try {
    (void)loadSettings(tmp / "partial.ini", {}, "/a");
    ADD_FAILURE() << "no error";
  } catch (const SettingsError& e) {
    // The whole message is compared here. Two of the eleven keys are set, so the other nine are
    // listed together in one error, which names the file but no line.
    EXPECT_EQ(std::string{e.what()},
              (tmp / "partial.ini").string() +
                  ": missing keys: ads.banner_unit, ads.interstitial_unit, video.app_id, "
                  "pages.privacy, pages.walkthrough_1, pages.walkthrough_2, pages.walkthrough_3, "
                  "network.connection_check, play.hotspot_reveal");
  }
  // The shipped file must exist, whereas an absent user file is skipped.
  EXPECT_THROW((void)loadSettings(tmp / "absent.ini", {}, "/a"), SettingsError);
  // The user file's errors carry its own name.
  writeText(tmp / "shipped.ini", kComplete);
  writeText(tmp / "user.ini", "\nvideo.zon = x\n");
  try {
    (void)loadSettings(tmp / "shipped.ini", tmp / "user.ini", "/a");
    ADD_FAILURE() << "no error";
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string{e.what()}, (tmp / "user.ini").string() + ":2: unknown key 'video.zon'");
  }
}

}  // namespace
}  // namespace kh
