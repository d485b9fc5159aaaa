#pragma once

// The game's settings: the ad services' identifiers, the addresses of the
// privacy page and of the three walkthrough pages (file: ones only for .html
// pages inside the assets folder), and whether a level checks the network. They come from the
// settings file shipped in the assets folder (assets/settings.ini, whose top
// comment describes the format), optionally overridden key by key by a
// user's file of the same format.

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kh {

// A problem in a settings file; the message reads "FILE:LINE: PROBLEM" (or
// "FILE: PROBLEM" when it concerns the file as a whole).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a level needs a network connection to be played: `Auto` where
// the ad services are present (the connection is there for the adverts),
// `On` always, `Off` never.
enum class ConnectionCheck { Auto, On, Off };

struct Settings {
  // Banner-and-interstitial ad service.
  std::string adAppId;             // ads.app_id
  std::string bannerUnitId;        // ads.banner_unit
  std::string interstitialUnitId;  // ads.interstitial_unit
  // Video ad service.
  std::string videoAppId;   // video.app_id
  std::string videoZoneId;  // video.zone
  // Web pages, as absolute addresses (http:, https: or file://).
  std::string privacyPage;                      // pages.privacy
  std::array<std::string, 3> walkthroughPages;  // pages.walkthrough_1 .. _3
  // network.connection_check: auto, on or off.
  ConnectionCheck connectionCheck{ConnectionCheck::Auto};
  // play.hotspot_reveal: on or off, whether H, a controller's Y or a
  // two-finger press shows where the spots that can be pressed are.
  bool hotspotReveal{true};

  // The walkthrough page of level 1..3; empty for any other level.
  [[nodiscard]] const std::string& walkthroughPage(int level) const;
};

// Reads `shipped`, which must set every key, then `user` when that path is
// not empty and the file exists, whose keys replace the shipped ones. A page
// address of the form `file:relative/path` is resolved against `assetsDir`
// to an absolute file:// address. Throws SettingsError.
Settings loadSettings(const std::filesystem::path& shipped, const std::filesystem::path& user,
                      const std::filesystem::path& assetsDir);

// Parses the text of one settings file into `settings`, overriding what it
// sets; `fileName` is used in messages. With `requireAll`, every key must be
// present. Exposed for tests and tools; loadSettings uses it.
enum class RequireAllKeys { No, Yes };
void parseSettings(std::string_view text, const std::string& fileName,
                   const std::filesystem::path& assetsDir, RequireAllKeys requireAll,
                   Settings& settings);

}  // namespace kh
