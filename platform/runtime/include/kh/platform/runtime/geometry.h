#pragma once

#include <algorithm>
#include <cmath>

namespace kh {

struct Point {
  double x{0};
  double y{0};
  friend bool operator==(const Point&, const Point&) = default;
};

// Axis-aligned rectangle; empty when w or h is not positive.
struct Rect {
  double x{0};
  double y{0};
  double w{0};
  double h{0};

  [[nodiscard]] bool empty() const { return w <= 0 || h <= 0; }
  [[nodiscard]] double right() const { return x + w; }
  [[nodiscard]] double bottom() const { return y + h; }
  [[nodiscard]] Point center() const { return {x + w / 2, y + h / 2}; }
  [[nodiscard]] bool contains(Point p) const {
    return !empty() && p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
  }
  [[nodiscard]] bool intersects(const Rect& o) const {
    return !empty() && !o.empty() && x < o.right() && o.x < right() && y < o.bottom() &&
           o.y < bottom();
  }
  // Smallest rectangle holding both; an empty side is ignored.
  [[nodiscard]] Rect united(const Rect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const double l = std::min(x, o.x);
    const double t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  // The overlap of both; empty (w or h not positive) when they do not meet.
  [[nodiscard]] Rect intersected(const Rect& o) const {
    const double l = std::max(x, o.x);
    const double t = std::max(y, o.y);
    return {l, t, std::min(right(), o.right()) - l, std::min(bottom(), o.bottom()) - t};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// 2D affine matrix: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix {
  double a{1}, b{0}, c{0}, d{1}, tx{0}, ty{0};

  // Translation * rotation (degrees) * scale, the order a display object uses.
  static Matrix compose(double x, double y, double scaleX, double scaleY, double rotationDeg) {
    // Most objects are upright: the cosine of 0 is 1 and its sine 0 (of the
    // angle's own sign), the same numbers without computing them.
    if (rotationDeg == 0) {
      const double sn = rotationDeg;
      return {scaleX, sn * scaleX, -sn * scaleY, scaleY, x, y};
    }
    const double r = rotationDeg * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(r);
    const double sn = std::sin(r);
    return {cs * scaleX, sn * scaleX, -sn * scaleY, cs * scaleY, x, y};
  }
  [[nodiscard]] Point apply(Point p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
  }
  // this * o: apply o first, then this.
  [[nodiscard]] Matrix operator*(const Matrix& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  [[nodiscard]] Matrix inverted() const {
    const double det = a * d - b * c;
    if (det == 0) return {0, 0, 0, 0, 0, 0};
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
  }
  // Bounds of a transformed rectangle.
  [[nodiscard]] Rect apply(const Rect& r) const {
    if (r.empty()) return {};
    const Point p[4] = {apply(Point{r.x, r.y}), apply(Point{r.right(), r.y}),
                        apply(Point{r.x, r.bottom()}), apply(Point{r.right(), r.bottom()})};
    double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
    for (const auto& q : p) {
      l = std::min(l, q.x);
      t = std::min(t, q.y);
      rr = std::max(rr, q.x);
      bb = std::max(bb, q.y);
    }
    return {l, t, rr - l, bb - t};
  }
};

}  // namespace kh
