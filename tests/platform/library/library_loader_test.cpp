// The clip library: keyframe interpolation, the text format's loader (on the
// fixture library and on a table of broken inputs), the shapes' SVG output,
// and the manifest of names the code needs.

#include "kh/platform/library/library_loader.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kh/platform/library/manifest.h"

namespace kh {
namespace {

const std::string kFixtureLib = std::string(KH_FIXTURES) + "/lib";

// The name "t.clips" becomes the start of error messages, such as "t.clips:2:", which the error
// table relies on. kFixtureLib is the folder where svg file= paths are looked up.
Library loadText(const std::string& text) {
  return loadLibraryString(text, "t.clips", kFixtureLib);
}

// The message a broken library text throws, or "" when it loads.
std::string errorOf(const std::string& text) {
  try {
    (void)loadText(text);
  } catch (const LibraryError& e) {
    return e.what();
  }
  return "";
}

// Returns the first placement of that name as a reference into the symbol, so the library has to
// outlive it. An unknown name throws, which fails the test with a message.
const Placement& placementNamed(const Symbol& s, const std::string& name) {
  for (const Placement& p : s.placements) {
    if (p.name == name) return p;
  }
  throw std::runtime_error("no placement " + name);
}

// --- interpolation ---------------------------------------------------------

TEST(PlacementProps, InterpolatesBetweenKeysWithTheEarlierKeysEase) {
  Placement p;
  p.first = 1;
  p.last = 30;
  PlaceKey a{1, {}, Ease::Linear};
  PlaceKey b{11, {}, Ease::Linear};
  // In order: x, y, scale x, scale y, rotation, alpha. Each differs from its default, so a
  // property left out of the blend would show. Key c copies them, so the second span has equal
  // ends.
  b.props = {100, -50, 3, 0, 90, 0};
  PlaceKey c{21, b.props, Ease::Linear};
  p.keys = {a, b, c};

  struct Case {
    Ease ease;
    double at6;  // fraction of the way from key a to key b at frame 6 (t = 0.5)
    double at3;  // ... at frame 3 (t = 0.2)
  };
  for (const Case& k : {Case{Ease::Linear, 0.5, 0.2}, Case{Ease::In, 0.25, 0.04},
                        Case{Ease::Out, 0.75, 0.36}, Case{Ease::InOut, 0.5, 0.08}}) {
    // Key a's ease changes while b stays Linear, which shows that a span takes its curve from the
    // key it starts at. p.keys holds copies, so the ease has to be set there and not on a.
    p.keys[0].ease = k.ease;
    const PlaceProps m = p.propsAt(6);
    // Start plus difference times fraction: scale x runs from 1 to 3, hence 1 + 2 * f, and scale y
    // and alpha run from 1 to 0, hence 1 - f. With Ease::In at frame 6, x is 100 * 0.25 = 25.
    EXPECT_DOUBLE_EQ(m.x, 100 * k.at6);
    EXPECT_DOUBLE_EQ(m.y, -50 * k.at6);
    EXPECT_DOUBLE_EQ(m.scaleX, 1 + 2 * k.at6);
    EXPECT_DOUBLE_EQ(m.scaleY, 1 - k.at6);
    EXPECT_DOUBLE_EQ(m.rotation, 90 * k.at6);
    EXPECT_DOUBLE_EQ(m.alpha, 1 - k.at6);
    EXPECT_DOUBLE_EQ(p.propsAt(3).x, 100 * k.at3);
  }
  EXPECT_DOUBLE_EQ(p.propsAt(11).x, 100);             // exactly on a key
  EXPECT_DOUBLE_EQ(p.propsAt(15).x, 100);             // between two equal keys
  EXPECT_DOUBLE_EQ(p.propsAt(30).rotation, 90);       // after the last key: held
  EXPECT_DOUBLE_EQ(p.propsAt(0).x, 0);                // before the first key: held
  EXPECT_DOUBLE_EQ(Placement{}.propsAt(1).alpha, 1);  // no keys: defaults
}

// --- the fixture library ---------------------------------------------------

class FixtureLibrary : public ::testing::Test {
 protected:
  // The folder is read once for the whole suite and the result shared, so the tests must not
  // change it.
  static void SetUpTestSuite() { lib_ = new Library(loadLibraryFolder(kFixtureLib)); }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }
  // Throws for an unknown name, so that a test does not go on with null. The reference stays good
  // after `s` is gone because the library keeps its symbols until the suite ends.
  static const Symbol& sym(const std::string& name) {
    const auto s = lib_->find(name);
    if (!s) throw std::runtime_error("no symbol " + name);
    return *s;
  }
  static Library* lib_;
};
Library* FixtureLibrary::lib_ = nullptr;

TEST_F(FixtureLibrary, ReadsSymbolsFromEveryFileWithLabelsAndLayerOrder) {
  EXPECT_EQ(lib_->symbols().size(), 4u);
  const Symbol& room = sym("Room");
  EXPECT_EQ(room.frames, 20);
  EXPECT_EQ(room.file, "room.clips");
  EXPECT_EQ(room.line, 3);
  ASSERT_EQ(room.labels.size(), 2u);
  EXPECT_EQ(room.labels[1].frame, 10);
  EXPECT_EQ(room.labels[1].name, "middle");
  // The file is given relative to the library folder and keeps its subfolder.
  EXPECT_EQ(sym("Door").file, "props/door.clips");

  // Layers bottom to top; the reopened "back" layer keeps its place.
  std::vector<std::string> order;
  // The empty name in this list, at index 3, is a placement written without one; the test of the
  // keys reaches it by that index.
  for (const Placement& p : room.placements) order.push_back(p.name);
  EXPECT_EQ(order, (std::vector<std::string>{"sky", "ground", "door", "", "caption", "star", "sign",
                                             "badge"}));
  const Placement& door = placementNamed(room, "door");
  EXPECT_EQ(door.kind, Placement::Kind::Clip);
  // Compared by identity: the loader has tied the placement to the very symbol that find()
  // returns, although Door stands in another file.
  EXPECT_EQ(door.symbol, lib_->find("Door"));
  EXPECT_EQ(door.first, 1);
  EXPECT_EQ(door.last, 20);
  EXPECT_EQ(door.line, 14);
  EXPECT_EQ(placementNamed(sym("Door"), "knob").symbol, lib_->find("Knob"));
}

TEST_F(FixtureLibrary, KeysCarryUnsetPropertiesOver) {
  // This placement has no name, so it is taken by its index in the order checked above.
  const Placement& key = sym("Room").placements[3];
  EXPECT_EQ(key.symbol, lib_->find("Key"));
  EXPECT_EQ(key.first, 5);
  EXPECT_EQ(key.last, 15);
  ASSERT_EQ(key.keys.size(), 3u);
  EXPECT_EQ(key.keys[0].frame, 5);
  EXPECT_EQ(key.keys[0].ease, Ease::Out);
  EXPECT_DOUBLE_EQ(key.keys[0].props.scaleY, 0.5);
  EXPECT_EQ(key.keys[1].frame, 10);
  EXPECT_EQ(key.keys[1].ease, Ease::InOut);
  EXPECT_DOUBLE_EQ(key.keys[1].props.x, 10);
  EXPECT_DOUBLE_EQ(key.keys[1].props.y, -30);
  EXPECT_DOUBLE_EQ(key.keys[1].props.scaleX, 0.5);
  // y is still the -30 of the key before, which is the carry-over. Ease is left out of it, so a
  // span is linear unless the key it starts at says otherwise.
  const PlaceProps last = key.keys[2].props;
  EXPECT_EQ(key.keys[2].ease, Ease::Linear);  // ease is per key, not carried over
  EXPECT_DOUBLE_EQ(last.y, -30);
  EXPECT_DOUBLE_EQ(last.rotation, 90);
  EXPECT_DOUBLE_EQ(last.alpha, 0.5);
  EXPECT_DOUBLE_EQ(last.scaleX, 2);
  EXPECT_DOUBLE_EQ(last.scaleY, 1);

  const Placement& badge = placementNamed(sym("Room"), "badge");  // inline key form
  // A key on the placement's own line gives the same list as keys on lines of their own: the
  // placement's start is the first and the key at frame 20 the second.
  ASSERT_EQ(badge.keys.size(), 2u);
  EXPECT_EQ(badge.keys[1].frame, 20);
  EXPECT_DOUBLE_EQ(badge.keys[1].props.x, 100);
}

TEST_F(FixtureLibrary, ReadsTextEmojiAndPictures) {
  const Symbol& room = sym("Room");
  const Placement& caption = placementNamed(room, "caption");
  EXPECT_EQ(caption.kind, Placement::Kind::Text);
  // The escapes in the file have become real quotes and a line break, and the last two bytes are
  // one UTF-8 character that has to come through unchanged.
  EXPECT_EQ(caption.text, "Room \"one\"\nnext line \xC3\xA9");
  EXPECT_EQ(caption.textStyle.face, FontFace::SansBold);
  EXPECT_EQ(caption.textStyle.align, TextAlign::Center);
  EXPECT_EQ(caption.textStyle.color, (Color{255, 255, 255, 255}));
  EXPECT_DOUBLE_EQ(caption.textStyle.size, 14);
  EXPECT_DOUBLE_EQ(caption.textStyle.width, 300);
  EXPECT_DOUBLE_EQ(caption.textStyle.height, 20);
  EXPECT_TRUE(caption.textStyle.wrap);

  const Placement& star = placementNamed(room, "star");
  ASSERT_TRUE(star.emoji);
  EXPECT_EQ(star.emoji->text, "\xE2\xAD\x90");
  EXPECT_DOUBLE_EQ(star.emoji->size, 24);

  const Placement& sign = placementNamed(room, "sign");
  ASSERT_TRUE(sign.svg);
  // For a picture read from a file, source is its path; for one written inline it is file and
  // line, like "room.clips:22" below. Error messages use the same text to say which picture is
  // bad.
  EXPECT_EQ(sign.svg->source, "pics/sign.svg");
  EXPECT_DOUBLE_EQ(sign.svg->width, 40);  // from the document's own size
  EXPECT_DOUBLE_EQ(sign.svg->height, 24);
  EXPECT_NE(sign.svg->svg.find("<polyline"), std::string::npos);

  const Placement& badge = placementNamed(room, "badge");
  ASSERT_TRUE(badge.svg);
  EXPECT_EQ(badge.svg->source, "room.clips:22");
  EXPECT_DOUBLE_EQ(badge.svg->width, 16);
  EXPECT_NE(badge.svg->svg.find("<circle cx=\"8\""), std::string::npos);
}

// A stroke lies half on each side of the outline, so bounds grow by half its width. The panel, 60
// by 100 at 0, 0, gets bounds of 62 by 102 from -1, -1, one unit more on each side. The shape's
// picture is made to this size, so without the growth the outer half of the stroke would be cut
// off.
TEST_F(FixtureLibrary, ShapePrimitivesGetBoundsWithStroke) {
  const Placement& panel = placementNamed(sym("Door"), "panel");
  ASSERT_TRUE(panel.shape);
  const auto& prims = panel.shape->prims;
  ASSERT_EQ(prims.size(), 4u);
  EXPECT_EQ(prims[0].kind, Primitive::Kind::Rect);
  EXPECT_EQ(prims[0].nums, (std::vector<double>{0, 0, 60, 100, 4}));
  EXPECT_EQ(prims[0].fill.from, (Color{0x99, 0x66, 0x33, 255}));
  EXPECT_EQ(prims[0].bounds, (Rect{-1, -1, 62, 102}));
  EXPECT_EQ(prims[1].kind, Primitive::Kind::Polyline);
  EXPECT_EQ(prims[1].fill.kind, Paint::Kind::None);  // lines are unfilled
  EXPECT_EQ(prims[1].bounds, (Rect{8.5, 48.5, 13, 3}));
  EXPECT_EQ(prims[2].kind, Primitive::Kind::Path);
  // The colour's own alpha of 128 and the opacity of 0.5 are kept apart, with neither multiplied
  // into the other.
  EXPECT_EQ(prims[2].fill.from, (Color{0, 0, 0, 128}));
  EXPECT_DOUBLE_EQ(prims[2].opacity, 0.5);
  EXPECT_EQ(prims[2].bounds, (Rect{0, 0, 20, 20}));
  EXPECT_EQ(prims[3].stroke.kind, Paint::Kind::Solid);
  EXPECT_DOUBLE_EQ(prims[3].strokeWidth, 1);  // a stroke without sw= is 1 wide
  // With a stroke 1 wide this is 20, 45, 20 by 10 grown by 0.5 on each side.
  EXPECT_EQ(prims[3].bounds, (Rect{19.5, 44.5, 21, 11}));
  // The shape's bounds enclose those of its primitives. The first one already contains the other
  // three, so the two are equal.
  EXPECT_EQ(panel.shape->bounds, (Rect{-1, -1, 62, 102}));

  const Placement& sky = placementNamed(sym("Room"), "sky");
  EXPECT_EQ(sky.shape->prims[0].fill.kind, Paint::Kind::Linear);
  EXPECT_EQ(sky.shape->prims[0].fill.p2, (Point{0, 200}));
  EXPECT_EQ(sky.shape->prims[1].fill.kind, Paint::Kind::Radial);
  EXPECT_DOUBLE_EQ(sky.shape->prims[1].fill.p2.x, 20);
}

// Reads one pixel of a decoded picture as RGBA.
Color pixel(SDL_Surface* s, int x, int y) {
  Uint32 v = 0;
  SDL_LockSurface(s);
  const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
  SDL_memcpy(&v, row + x * 4, 4);
  SDL_UnlockSurface(s);
  Color c;
  SDL_GetRGBA(v, s->format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

TEST_F(FixtureLibrary, ShapeSvgDecodesToTheDrawing) {
  // Gives null when the text cannot be decoded or converted. SDL_RWFromConstMem does not copy, so
  // `svg` has to live until the RWops is closed, and IMG_LoadSVG_RW leaves that closing to its
  // caller. The raw surface is freed here; the converted one belongs to the returned pointer.
  auto decode = [](const std::string& svg) {
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    SDL_Surface* raw = IMG_LoadSVG_RW(rw);
    SDL_RWclose(rw);
    if (!raw) return std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>(nullptr, SDL_FreeSurface);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    return std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>(rgba, SDL_FreeSurface);
  };
  // The panel covers -1,-1 62x102, so document pixels are shifted by one.
  const auto& panel = *placementNamed(sym("Door"), "panel").shape;
  // The viewBox starts at the corner of the bounds, which brings the stroke at negative
  // coordinates into the picture.
  EXPECT_NE(panel.svg.find("viewBox=\"-1 -1 62 102\""), std::string::npos);
  const auto door = decode(panel.svg);
  ASSERT_TRUE(door) << IMG_GetError() << "\n" << panel.svg;
  EXPECT_EQ(door->w, 62);
  EXPECT_EQ(door->h, 102);
  // Pixel 41, 81 is shape point 40, 80, well inside the panel. Column 0 covers shape x from -1 to
  // 0, the outer half of the stroke.
  EXPECT_EQ(pixel(door.get(), 41, 81), (Color{0x99, 0x66, 0x33, 255}));  // panel fill
  EXPECT_EQ(pixel(door.get(), 0, 50), (Color{0x33, 0x22, 0x11, 255}));   // its stroke

  const auto& sky = *placementNamed(sym("Room"), "sky").shape;
  EXPECT_NE(sky.svg.find("gradientUnits=\"userSpaceOnUse\""), std::string::npos);
  const auto img = decode(sky.svg);
  ASSERT_TRUE(img) << IMG_GetError() << "\n" << sky.svg;
  // Sampled close to both ends of the 200-high gradient and checked with loose limits, because a
  // pixel near an end is already slightly blended: red is 0x33 at the very top and 0xff at the
  // bottom.
  const Color top = pixel(img.get(), 100, 1);
  const Color bottom = pixel(img.get(), 100, 198);
  EXPECT_LT(top.r, 0x50);  // #3af at the top, fading to white at the bottom
  EXPECT_GT(bottom.r, 0xf0);
  EXPECT_EQ(pixel(img.get(), 260, 40).r, 255);  // the sun's yellow centre
  EXPECT_GT(pixel(img.get(), 260, 40).g, 0xe0);
}

// --- shapes written inline -------------------------------------------------

Rect pathBounds(const std::string& d) {
  const Library lib = loadText("symbol S\n shape *\n  path \"" + d + "\"\n end\nend\n");
  return lib.find("S")->placements[0].shape->prims[0].bounds;
}

// Bounds may be larger than the curve. Beziers count with their control points: the C case gives
// -10, while the curve itself turns at -7.5. Arcs count with their whole ellipse: the half circle
// above y 0 gives 20 by 20 and not 20 by 10.
TEST(LibraryLoader, PathBoundsFollowEveryCommand) {
  struct Case {
    const char* d;
    Rect bounds;
  };
  const Case cases[] = {
      {"M10 10 h 20 v 5 z", {10, 10, 20, 5}},
      {"m 0 0 l 10 10 -20 0", {-10, 0, 20, 10}},  // repeated pairs continue the line
      {"M0,0 A 10 10 0 0 1 20 0", {0, -10, 20, 20}},
      {"M0 0 A 1 1 0 0 1 20 0", {0, -10, 20, 20}},  // radii too small grow to fit
      {"M0 0C0 -10 10 -10 10 0", {0, -10, 10, 10}},
      {"M0 0 Q5 10 10 0 T20 0", {0, -10, 20, 20}},  // mirrored control point (15,-10)
      {"M1-2.5.5.5", {0.5, -2.5, 0.5, 3}},
      {"M 0 0 L 4e1 1E1", {0, 0, 40, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(pathBounds(c.d), c.bounds) << c.d;
}

TEST(LibraryLoader, ReadsTheWholeLibraryFromSeveralSources) {
  LibraryLoader loader(kFixtureLib);
  loader.addString("symbol A\n place B *\nend\n", "a.clips");
  loader.addString("symbol B\n frames 3\nend\n", "b.clips");
  // Names are resolved here and not while sources are added, so A may place B, which a later
  // source defines.
  const Library lib = loader.finish();
  EXPECT_EQ(lib.find("A")->placements[0].symbol, lib.find("B"));
  // B has 3 frames, but A has no frames line and therefore 1, and the placement ends with A.
  EXPECT_EQ(lib.find("A")->placements[0].last, 1);  // `*` is the placing symbol's frames

  LibraryLoader dup;
  dup.addString("\n\nsymbol A\nend\n", "a.clips");
  try {
    dup.addString("symbol A\nend\n", "b.clips");
    FAIL() << "duplicate accepted";
  } catch (const LibraryError& e) {
    EXPECT_STREQ(e.what(), "b.clips:1: duplicate symbol \"A\" (first defined at a.clips:3)");
    // File and line are fields as well, so a caller need not take the message apart.
    EXPECT_EQ(e.file, "b.clips");
    EXPECT_EQ(e.line, 1);
  }
}

TEST(LibraryLoader, ReportsFileLineAndProblem) {
  // One byte over the limit, the shortest line that must be refused.
  const std::string longLine(kMaxLibraryLineBytes + 1, 'x');
  // The text is a std::string because one input contains a NUL byte, which would end a C string.
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"frobnicate", "t.clips:1: unknown keyword \"frobnicate\""},
      {"symbol A\n wiggle 3\nend", "t.clips:2: unknown keyword \"wiggle\" in symbol"},
      {"end", "t.clips:1: \"end\" outside a symbol"},
      {"place A *", "t.clips:1: \"place\" outside a symbol"},
      {"symbol 9A\nend", "t.clips:1: bad symbol name \"9A\""},
      {"symbol A\n frames x\nend", "t.clips:2: bad frame count \"x\""},
      {"symbol A\n frames 100001\nend", "t.clips:2: frame count must be between 1 and 100000"},
      {"symbol A\n place B *\n frames 3\nend", "t.clips:3: frames must come before"},
      {"symbol A\n frames 10\n place B 1-30\nend", "t.clips:3: frame range 1-30 outside 1..10"},
      {"symbol A\n frames 10\n place B 5-2\nend", "t.clips:3: reversed frame range 5-2"},
      {"symbol A\n frames 10\n place B 0\nend", "t.clips:3: frame range 0 outside 1..10"},
      {"symbol A\n place B 1-x\nend", "t.clips:2: bad frame range \"x\""},
      {"symbol A\n frames 10\n place B 1-5\n  key 8 at 0,0\nend",
       "t.clips:4: key 8 outside the frame range 1-5"},
      {"symbol A\n frames 10\n place B 1-5\n  key 4\n  key 3\nend",
       "t.clips:5: key 3 out of order (previous key is at frame 4)"},
      {"symbol A\n frames 10\n place B 2-5 key 2\nend", "t.clips:3: key 2 out of order"},
      {"symbol A\n key 1\nend", "t.clips:2: key without a placement"},
      {"symbol A\n frames 10\n label 12 x\nend", "t.clips:3: label frame 12 outside 1..10"},
      {"symbol A\n place B * at 1,x\nend", "t.clips:2: bad number \"x\""},
      {"symbol A\n place B * at 1,2,3\nend", "t.clips:2: bad point \"1,2,3\""},
      {"symbol A\n place B * at 1e9,0\nend", "t.clips:2: number out of range"},
      {"symbol A\n place B * alpha 2\nend", "t.clips:2: alpha must be between 0 and 1"},
      {"symbol A\n place B * ease wobbly\nend", "t.clips:2: bad ease \"wobbly\""},
      {"symbol A\n place B * at\nend", "t.clips:2: \"at\" needs a value"},
      {"symbol A\n place B * size=3\nend", "t.clips:2: unknown property \"size\" for place"},
      {"symbol A\n place B *\nend", "t.clips:2: unknown symbol \"B\" in place"},
      {"symbol A\n place B *\nend\nsymbol B\n\n place a A *\nend",
       "t.clips:6: symbol cycle: A places B places A"},
      {"symbol A\n place A *\nend", "t.clips:2: symbol cycle: A places A"},
      {"symbol A\n frames 2\n", "t.clips:1: unterminated symbol \"A\" (missing end)"},
      {"symbol A\nsymbol B\nend", "t.clips:2: symbol starts inside symbol \"A\" (missing end?)"},
      {"symbol A\n shape *\n  rect 0 0 1 1\n", "t.clips:2: unterminated shape (missing end)"},
      {"symbol A\n shape *\n  rect 0 0 1 1\nend",
       "t.clips:1: unterminated symbol \"A\": the end on line 4 closes the shape from line 2"},
      {"symbol A\n shape *\n  place B *\n end\nend", "t.clips:3: unknown primitive \"place\""},
      {"symbol A\n shape *\n end\nend", "t.clips:2: shape has no primitives"},
      {"symbol A\n shape *\n  rect 0 0 0 0\n end\nend", "t.clips:2: shape covers no area"},
      {"symbol A\n shape *\n  rect 0 0 1\n end\nend", "t.clips:3: expected: rect X Y W H"},
      {"symbol A\n shape *\n  rect 0 0 1 1 fill=#12\n end\nend", "t.clips:3: bad colour \"#12\""},
      {"symbol A\n shape *\n  rect 0 0 1 1 fill=#ggg\n end\nend", "t.clips:3: bad colour \"#ggg\""},
      {"symbol A\n shape *\n  rect 0 0 1 1 fill=linear(0,0,#fff,#000)\n end\nend",
       "t.clips:3: bad gradient"},
      {"symbol A\n shape *\n  rect 0 0 1 1 stroke=radial(0,0,1,#fff,#000)\n end\nend",
       "t.clips:3: stroke must be a colour or none"},
      {"symbol A\n shape *\n  rect 0 0 1 1 glow=1\n end\nend",
       "t.clips:3: unknown attribute \"glow\" for rect"},
      {"symbol A\n shape *\n  poly 0,0 1,1\n end\nend", "t.clips:3: poly needs at least 3 points"},
      {"symbol A\n shape *\n  path \"L 1 1\"\n end\nend", "t.clips:3: path data must start with M"},
      {"symbol A\n shape *\n  path \"M 1 1 L 2\"\n end\nend", "t.clips:3: bad path data"},
      {"symbol A\n shape *\n  path \"M 0 0 A 1 1 0 2 1 3 3\"\n end\nend",
       "t.clips:3: bad path data"},
      {"symbol A\n svg * file=nope.svg\nend", "t.clips:2: cannot read svg file \"nope.svg\""},
      {"symbol A\n svg * file=/etc/passwd\nend",
       "t.clips:2: svg file path \"/etc/passwd\" must be relative"},
      {"symbol A\n svg * file=pics/../../x.svg\nend",
       "t.clips:2: svg file path \"pics/../../x.svg\" must not contain .."},
      {"symbol A\n svg * file=props/door.clips size=1,1\nend",
       "t.clips:2: props/door.clips is not an SVG document"},
      {"symbol A\n svg *\n  <svg>\n end\nend", "t.clips:2: svg needs size=W,H"},
      {"symbol A\n svg * size=4,4\n  <svg>\n", "t.clips:2: unterminated inline svg"},
      {"symbol A\n svg * size=4,4\n  <svgfoo/><svg width=\"4\n end\nend",
       "t.clips:2: t.clips:2 is not an SVG document"},
      {"symbol A\n text * font=comic\nend", "t.clips:2: bad font \"comic\""},
      {"symbol A\n text * \"a\" \"b\"\nend", "t.clips:2: more than one string for text"},
      {"symbol A\n text * \"abc\nend", "t.clips:2: unterminated string"},
      {"symbol A\n text * \"a\\qb\"\nend", "t.clips:2: unknown escape \\q in string"},
      {"symbol A\n text * \"a\xff\"\nend", "t.clips:2: string is not valid UTF-8"},
      {"symbol A\n text * \"a\"b\nend", "t.clips:2: expected a space after string"},
      {"symbol A\n emoji *\nend", "t.clips:2: emoji needs its glyphs in quotes"},
      {"symbol A\n place B *\n end extra\nend", "t.clips:3: \"end\" takes nothing after it"},
      {"symbol A\n layer l clip=1,2,3\nend", "t.clips:2: bad clip \"1,2,3\" (expected X,Y,W,H)"},
      {"symbol A\n layer l clip=1,2,3,4,5\nend", "t.clips:2: bad clip \"1,2,3,4,5\""},
      {"symbol A\n layer l clip=0,0,10,0\nend",
       "t.clips:2: clip \"0,0,10,0\" needs a positive width and height"},
      {"symbol A\n layer l clip=0,0,x,1\nend", "t.clips:2: bad number \"x\""},
      {"symbol A\n layer l mask=0,0,1,1\nend",
       "t.clips:2: unknown layer property \"mask=0,0,1,1\" (expected clip=X,Y,W,H)"},
      {"symbol A\n layer l clip=0,0,5,5\n layer m\n layer l clip=0,0,6,5\nend",
       "t.clips:4: layer \"l\" has another clip where it first appears (line 2)"},
      {"symbol A\n layer l a b\nend", "t.clips:2: expected: layer NAME [clip=X,Y,W,H]"},
      {"symbol A\n press\nend", "t.clips:2: press needs sound=NAME or swing=DEGREES"},
      {"symbol A\n press sound=Gong\nend",
       "t.clips:2: unknown sound \"Gong\" (the sounds are Button,"},
      {"symbol A\n press swing=120\nend", "t.clips:2: swing must be between 0 and 90"},
      {"symbol A\n press ring=1\nend", "t.clips:2: unknown press property \"ring=1\""},
      {"symbol A\n press swing=5\n press swing=6\nend", "t.clips:3: press given twice"},
      {std::string("symbol A\n\0\nend", 14), "t.clips:2: control character in line"},
      {"# long\n" + longLine, "t.clips:2: line is longer than 65536 bytes"},
      {std::string(kMaxLibraryFileBytes + 1, '#'), "t.clips:0: file is larger than 16 MB"},
  };
  for (const Case& c : cases) {
    const std::string got = errorOf(c.text);
    // Just the beginning is compared, so a table entry may leave off the end of a long message. A
    // text that loads gives an empty string and fails. The input is cut to 200 characters because
    // the largest one exceeds the file size limit.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << "input: " << c.text.substr(0, 200);
  }
}

TEST(LibraryLoader, ClippedLayersAndPressFeedbackReachTheSymbol) {
  // The layer "content" is opened three times: with a clip, then bare, then with the same clip
  // again. a, c and d belong to it and get the clip each time. "under" comes before the first
  // layer line and b lies in "top", so neither has one. The error table holds the opposite case, a
  // layer reopened with another clip.
  const Library lib = loadText(
      "symbol B\nend\n"
      "symbol A\n"
      " place under B *\n"
      " layer content clip=10,20,30.5,40\n"
      "  place a B *\n"
      " layer top\n"
      "  place b B *\n"
      " layer content\n"
      "  place c B *\n"
      " layer content clip=10,20,30.5,40\n"
      "  place d B *\n"
      "end\n");
  const Symbol& a = *lib.find("A");
  const Rect want{10, 20, 30.5, 40};
  for (const char* name : {"a", "c", "d"}) {
    ASSERT_TRUE(placementNamed(a, name).clip) << name;
    EXPECT_EQ(*placementNamed(a, name).clip, want) << name;
  }
  EXPECT_FALSE(placementNamed(a, "under").clip);
  EXPECT_FALSE(a.press);  // no press feedback unless asked for
  // Both properties are given here. The error table shows the limits: a press line needs at least
  // one of them, and swing must lie between 0 and 90.
  EXPECT_EQ(loadText("symbol Bell\n press sound=BigBell swing=9.5\nend\n").find("Bell")->press,
            (PressFeedback{"BigBell", 9.5}));
  EXPECT_FALSE(placementNamed(a, "b").clip);
}

// A picture's size comes from the root element the renderers resize: not an
// element whose name merely starts with svg, and with any quoting they accept.
TEST(LibraryLoader, PictureSizeIsReadFromTheRootElement) {
  // <svgfoo> comes first, with a size of 1 by 1, and must be passed over. The real root has a
  // width without quotes, and a height in single quotes with spaces around the "=" and a px unit;
  // they read as 12 and 8. The placement gives no size=, so the document has to supply it.
  const Library lib = loadText(
      "symbol A\n svg p *\n  <svgfoo width=\"1\" height=\"1\"/><svg width=12 height = '8px'/>\n"
      " end\nend\n");
  const Placement& p = placementNamed(*lib.find("A"), "p");
  ASSERT_TRUE(p.svg);
  EXPECT_DOUBLE_EQ(p.svg->width, 12);
  EXPECT_DOUBLE_EQ(p.svg->height, 8);
}

// Builds a chain in which S0 places S1, S1 places S2 and so on. With the limit at 100 the loop
// runs 101 times, and the symbol added after it, S101, places nothing. So no name is unknown and
// there is no cycle, and depth is the one thing left to refuse.
TEST(LibraryLoader, RejectsClipsNestedTooDeep) {
  std::string text;
  for (int i = 0; i <= kMaxClipNesting; ++i) {
    text += "symbol S" + std::to_string(i) + "\n place S" + std::to_string(i + 1) + " *\nend\n";
  }
  text += "symbol S" + std::to_string(kMaxClipNesting + 1) + "\nend\n";
  EXPECT_NE(errorOf(text).find("nests clips more than 100 deep"), std::string::npos);
}

// Random damage to a valid file must end in a load or a LibraryError, never
// a crash, a hang or another exception (run under the sanitizers too).
TEST(LibraryLoader, SurvivesDamagedInput) {
  // Mixes frames, layers, keys, shapes, path data, gradients, text with escapes, an emoji and
  // inline svg, so that damage can reach many branches of the parser.
  const std::string base =
      "symbol A\n frames 9\n label 2 x\n layer l\n place i B 1-9 at 1,2 scale 2,3 key 5 rot 9\n"
      "  key 9 alpha 0.5 ease inout\n shape s * at 0,0\n  rect 0 0 5 5 r=1 fill=#abc stroke=#def\n"
      "  path \"M0 0 q 1 2 3 4 t 5 6 a 1 2 30 1 0 7 8 z\" fill=linear(0,0,1,1,#fff,#0008)\n"
      "  line 0,0 5,5 sw=2\n end\n text t * at 1,1 size=9 w=9 wrap \"h\\\"i\\n\"\n"
      " emoji 1 size=9 \"\xF0\x9F\x94\x91\"\n svg * size=2,2\n<svg/>\n end\nend\nsymbol B\nend\n";
  // A fixed seed gives the same numbers in each run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  // Characters that mean something to the format, and 0xff, which does not occur in valid UTF-8.
  const std::string alphabet = "#\"\\ \n,.-=*()019aAzendkeyMm\xff";
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    // One to four edits, few enough to leave much of the text readable and let the loader get deep
    // into it. An erase takes at most 8 characters, so four of them cannot empty the text and
    // text.size() stays above zero as a divisor.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % text.size();
      // Overwrites one character, cuts out up to 8, or copies up to 30 characters of the text to
      // another place. The copies make repeated and misplaced keywords and blocks. erase() and
      // substr() stop at the end of the text by themselves.
      switch (rng() % 3) {
        case 0:
          text[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + rng() % 8);
          break;
        default:
          text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 30));
      }
    }
    try {
      (void)loadText(text);
      ++loaded;
    } catch (const LibraryError&) {
    }
  }
  // Guards the test itself: if the base text were refused as it stands, the rounds could all end
  // in an error and the damage would prove little.
  EXPECT_GT(loaded, 0);
}

// --- the manifest ----------------------------------------------------------

TEST(Manifest, TextRoundTrips) {
  Manifest m;
  m.need("Room", "", "", "");
  m.need("Room", "door.knob", "", "KNOB");
  m.need("Room", "", "start", "ROOM_START");
  // "label" is a keyword of the format but also a legal instance name. Here it is a path followed
  // by a label, so the word stands twice in the written line; the next call has it as a path
  // alone. Reading back must not take the name for the keyword.
  m.need("Room", "label", "open", "a path named label");
  m.need("Room", "label");
  const std::string text = m.toText();
  // The first 40 characters hold two whole lines and the start of a third. That is enough to pin
  // the layout, including the two spaces before the "#".
  EXPECT_EQ(text.substr(0, 40), "need Room\nneed Room door.knob  # KNOB\nne");
  EXPECT_EQ(Manifest::parse(text, "m.txt").requirements(), m.requirements());
}

TEST(Manifest, ParseReportsFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"\nwant Room", "m.txt:2: unknown keyword \"want\""},
      {"need", "m.txt:1: expected: need SYMBOL [PATH] [label LABEL]"},
      {"need Room a b c", "m.txt:1: expected: need SYMBOL [PATH] [label LABEL]"},
      {"need Room a..b", "m.txt:1: bad instance path \"a..b\""},
      {"need 1Room", "m.txt:1: bad symbol name \"1Room\""},
      {"need Room label 9", "m.txt:1: bad label name \"9\""},
  };
  for (const auto& [text, message] : cases) {
    try {
      (void)Manifest::parse(text, "m.txt");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const LibraryError& e) {
      // Compared in full, unlike the loader's table, which compares beginnings.
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST_F(FixtureLibrary, ManifestCheckNamesWhatIsMissing) {
  // A path may end on something that is not a clip: caption is a text, and it is enough that it
  // exists. door.knob leads through the symbol Door to the instance placed inside it.
  Manifest ok;
  ok.need("Room", "", "middle");
  ok.need("Room", "door", "open");
  ok.need("Room", "door.knob");
  ok.need("Room", "caption");
  ok.need("Key", "", "taken");
  EXPECT_TRUE(checkManifest(*lib_, ok).empty());

  // Each entry fails in its own way: a label Door lacks, an instance it lacks, a path that leads
  // on through a text, a label asked of a shape, and a symbol that does not exist.
  Manifest bad;
  bad.need("Room", "door", "opened", "DOOR_HOOK");
  bad.need("Room", "door.handle");
  bad.need("Room", "caption.x", "", "CAPTION");
  bad.need("Room", "sky", "start");
  bad.need("Cellar", "");
  // One message per unmet requirement, in the order they were added. It names the point where
  // following the path stopped: door.handle gets as far as Room.door, whose symbol is Door.
  // "needed by" appears where need() was given a note.
  EXPECT_EQ(
      checkManifest(*lib_, bad),
      (std::vector<std::string>{
          "missing label \"opened\" on Room.door (symbol Door), needed by DOOR_HOOK",
          "missing instance \"handle\" on Room.door (symbol Door)",
          "instance \"caption\" on Room (symbol Room) is a text, not a clip, needed by CAPTION",
          "instance \"sky\" on Room (symbol Room) is a shape, not a clip",
          "missing symbol \"Cellar\"",
      }));
}

}  // namespace
}  // namespace kh
