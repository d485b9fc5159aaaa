#pragma once

// The clip library's data model: symbols with timelines, as loaded from the
// text files in assets/. Everything here is immutable once loaded; display
// objects built from a symbol share it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kh/platform/runtime/geometry.h"

namespace kh {

struct Color {
  std::uint8_t r{0}, g{0}, b{0}, a{255};
  friend bool operator==(const Color&, const Color&) = default;
};

// How a shape primitive is filled or stroked.
struct Paint {
  enum class Kind { None, Solid, Linear, Radial };
  Kind kind{Kind::None};
  Color from{};  // Solid colour, or the gradient's first stop
  Color to{};    // the gradient's last stop
  Point p1{};    // Linear: start point; Radial: centre
  Point p2{};    // Linear: end point; Radial: p2.x is the radius
  friend bool operator==(const Paint&, const Paint&) = default;
};

struct Primitive {
  enum class Kind { Rect, Ellipse, Polygon, Polyline, Path };
  Kind kind{Kind::Rect};
  // Rect: x y w h [corner radius]; Ellipse: cx cy rx ry;
  // Polygon / Polyline: x1 y1 x2 y2 ...; Path: unused.
  std::vector<double> nums;
  std::string pathData;  // Path: SVG path data
  Paint fill;
  Paint stroke;  // Solid or None
  double strokeWidth{0};
  double opacity{1};
  Rect bounds;  // local bounds, stroke included
};

// A vector drawing: primitives in the placing clip's coordinates.
struct VectorShape {
  std::vector<Primitive> prims;
  Rect bounds;      // union of the primitives' bounds
  std::string svg;  // the same drawing as one SVG document covering `bounds`
};

// An SVG picture drawn into the rectangle 0,0,width,height of its placement.
struct SvgPicture {
  std::string svg;     // the document text
  std::string source;  // file it came from, for messages
  double width{0};
  double height{0};
};

enum class FontFace { Sans, SansBold, Serif, SerifBold, Mono };
enum class TextAlign { Left, Center, Right };

struct TextStyle {
  FontFace face{FontFace::Sans};
  double size{16};
  Color color{0, 0, 0, 255};
  TextAlign align{TextAlign::Left};
  double width{0};   // layout box; 0 means as wide as the text
  double height{0};  // 0 means one line high
  bool wrap{false};
};

// Colour emoji glyphs, `size` units high.
struct EmojiGlyphs {
  std::string text;
  double size{32};
};

// Per-keyframe properties of a placed object.
struct PlaceProps {
  double x{0}, y{0};
  double scaleX{1}, scaleY{1};
  double rotation{0};  // degrees, clockwise on screen
  double alpha{1};
};

enum class Ease { Linear, In, Out, InOut };

struct PlaceKey {
  int frame{1};
  PlaceProps props;
  Ease ease{Ease::Linear};  // easing from this key to the next
};

struct Symbol;

// One object placed on a frame range of a timeline. While the playhead stays
// inside [first, last] the same instance lives on; entering the range again
// builds a new one.
struct Placement {
  enum class Kind { Clip, Shape, Svg, Text, Emoji };
  Kind kind{Kind::Clip};
  std::string name;  // instance name, may be empty
  int first{1};
  int last{1};
  std::vector<PlaceKey> keys;                // sorted by frame, keys.front().frame == first
  std::shared_ptr<const Symbol> symbol;      // Kind::Clip
  std::shared_ptr<const VectorShape> shape;  // Kind::Shape
  std::shared_ptr<const SvgPicture> svg;     // Kind::Svg
  std::shared_ptr<const EmojiGlyphs> emoji;  // Kind::Emoji
  TextStyle textStyle;                       // Kind::Text
  std::string text;                          // Kind::Text: initial text
  // Nothing of the object is drawn outside this rectangle of the placing
  // symbol's coordinates (the placement's layer is clipped).
  std::optional<Rect> clip;
  int line{0};  // source line

  [[nodiscard]] bool covers(int frame) const { return frame >= first && frame <= last; }
  [[nodiscard]] bool moves() const { return keys.size() > 1; }
  // Interpolated properties at a frame inside the range.
  [[nodiscard]] PlaceProps propsAt(int frame) const;
};

struct FrameLabel {
  int frame{1};
  std::string name;
};

// What a press that an instance of a symbol takes plays and shows, besides
// whatever its handlers do: a sound, and a swing about the instance's origin
// that dies away and leaves its frame and place alone.
struct PressFeedback {
  std::string sound;  // a synthesised sound's name, or empty
  double swing{0};    // degrees either way at the start; 0 for none
  friend bool operator==(const PressFeedback&, const PressFeedback&) = default;
};

struct Symbol {
  std::string name;
  int frames{1};
  std::optional<PressFeedback> press;
  std::vector<FrameLabel> labels;     // in frame order
  std::vector<Placement> placements;  // bottom of the stack first
  std::string file;
  int line{0};
};

// All symbols of the clip library, by name.
class Library {
 public:
  void add(std::shared_ptr<const Symbol> symbol);
  [[nodiscard]] std::shared_ptr<const Symbol> find(const std::string& name) const;
  [[nodiscard]] const std::map<std::string, std::shared_ptr<const Symbol>>& symbols() const {
    return symbols_;
  }

 private:
  std::map<std::string, std::shared_ptr<const Symbol>> symbols_;
};

}  // namespace kh
