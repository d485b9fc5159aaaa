// Browser openers: which addresses are accepted, recording, starting the
// desktop command without a shell and without leaving children behind.

#include "kh/platform/services/browser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace kh {
namespace {

struct UrlCase {
  std::string url;
  bool ok;
};

const std::vector<UrlCase>& urlCases() {
  static const std::vector<UrlCase> cases{
      {"https://example.org/walkthrough?level=1#t=30", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"file:///usr/share/keyhole/pages/privacy.html", true},
      {"file:/tmp/a%20b.html", true},
      {"FILE:///srv/pages/A.HTML", true},
      {"file:///usr/share/applications/launch.desktop", false},
      {"file:///srv/pages/", false},
      {"file:///srv/pages/walkthrough-1.html#step-14", true},  // the player's step
      {"file:///srv/pages/walkthrough-1.html#", false},
      {"file:///srv/pages/walkthrough-1.html#a/b", false},
      {"file:///srv/launch.desktop#x.html", false},
      {"https://example.org/a;b$(touch%20x)'q\"`", true},  // handed on as one argument
      {"", false},
      {"example.org", false},
      {"https:", false},
      {"https://", false},
      {"https:///path", false},
      {"http:example.org", false},
      {"file:relative.html", false},
      {"file:", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
      {"-https://example.org", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--flag", false},
      {"https://example.org/\t", false},
      {std::string{"https://example.org/\0x", 21}, false},
      {"https://example.org/\x7f", false},
      {"https://example.org/" + std::string(9000, 'a'), false},
  };
  return cases;
}

TEST(Browser, AcceptsOnlyWebAndFileAddresses) {
  for (const auto& c : urlCases()) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isOpenableUrl(c.url), c.ok);
  }
}

// What the browser build opens in a new tab for each address the game asks for.
TEST(Browser, ServedPageAddressMapsPackedPagesAndRefusesTheRest) {
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://example.org/privacy", "https://example.org/privacy"},
      {"HTTP://example.org/x", "HTTP://example.org/x"},
      {"file:///assets/pages/walkthrough-1.html", "pages/walkthrough-1.html"},
      {"file:///assets/pages/walkthrough-1.html#step-3", "pages/walkthrough-1.html#step-3"},
      {"file:///assets/pages/../../etc/passwd", ""},
      {"file:///assets//pages/x.html", ""},
      {"file:///assets/", ""},
      {"file:///assetsx/pages/x.html", ""},
      {"file:///home/someone/x.html", ""},
      {"file:///assets/javascript:alert(1)", ""},
      {"file:///assets/pages/launch.desktop", ""},
      {"javascript:alert(1)", ""},
      {"ftp://example.org/x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(servedPageAddress(c.url, "/assets"), c.want) << c.url;
  }
  // A folder with a space: the settings' percent-encoded address still maps.
  EXPECT_EQ(servedPageAddress("file:///my%20assets/pages/x.html", "/my assets"), "pages/x.html");
  EXPECT_EQ(fileUrl("/my assets/p/x.html"), "file:///my%20assets/p/x.html");
}

TEST(Browser, RecordingBrowserKeepsTheLastAcceptedAddress) {
  RecordingBrowser browser;
  EXPECT_EQ(browser.lastUrl(), "");
  int accepted = 0;
  std::string last;
  for (const auto& c : urlCases()) {
    EXPECT_EQ(browser.open(c.url), c.ok);
    if (c.ok) {
      ++accepted;
      last = c.url;
    }
    EXPECT_EQ(browser.lastUrl(), last);
  }
  EXPECT_EQ(browser.openCount(), accepted);
}

std::string waitForFile(const std::filesystem::path& file) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in{file};
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      if (!ss.str().empty()) return ss.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
  }
  return {};
}

TEST(Browser, DesktopBrowserPassesTheAddressAsOneArgumentAndLeavesNoChild) {
  test::TempDir tmp;
  const auto out = tmp / "opened";
  // The address becomes $0 of the script: printed as it is, never interpreted.
  DesktopBrowser browser{{"sh", "-c", "printf '%s' \"$0\" > '" + out.string() + "'"}};
  const std::string url = "https://example.org/a;b$(touch%20x)'q\"`";
  ASSERT_TRUE(browser.open(url));
  EXPECT_EQ(browser.lastUrl(), url);
  EXPECT_EQ(waitForFile(out), url);
  EXPECT_FALSE(std::filesystem::exists(tmp / "x"));
  // The intermediate child was reaped and the command is not our child.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  EXPECT_FALSE(browser.open("javascript:alert(1)"));
  EXPECT_EQ(browser.lastUrl(), url);

  DesktopBrowser missing{{"kh-no-such-opener-command"}};
  EXPECT_FALSE(missing.open("https://example.org/"));
  EXPECT_EQ(missing.lastUrl(), "https://example.org/");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// An opener that starts but gives up (no browser, or it refuses to run) fails
// its address once, a little later; one that succeeds or still runs fails none.
TEST(Browser, DesktopBrowserReportsAnOpenerThatEndsInFailure) {
  const auto settle = [](Browser& b) {
    // A deadline rather than a count of naps: on a loaded machine (the
    // sanitizer suite runs beside many others) a nap can last far longer
    // than asked, and the opener may need seconds to start and end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
    std::string failed = b.takeFailedUrl();
    while (failed.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds{5});
      failed = b.takeFailedUrl();
    }
    return failed;
  };
  DesktopBrowser refusing{{"sh", "-c", "exit 3"}};
  ASSERT_TRUE(refusing.open("https://example.org/a"));
  EXPECT_EQ(settle(refusing), "https://example.org/a");
  EXPECT_EQ(refusing.takeFailedUrl(), "");  // once

  DesktopBrowser working{{"true"}};
  ASSERT_TRUE(working.open("https://example.org/b"));
  std::this_thread::sleep_for(std::chrono::milliseconds{150});
  EXPECT_EQ(working.takeFailedUrl(), "");

  // Still running when asked: no verdict yet. (The address becomes the
  // shell's $0, so sleep sees only its own argument.)
  DesktopBrowser slow{{"sh", "-c", "sleep 5"}};
  ASSERT_TRUE(slow.open("https://example.org/c"));
  EXPECT_EQ(slow.takeFailedUrl(), "");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace kh
