#pragma once

// SVG path data read for the clip-library loader: its syntax checked and the
// points that bound the drawn outline collected.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "kh/platform/runtime/geometry.h"
#include "kh/platform/runtime/number_text.h"
#include "loader_lexer.h"
#include "loader_limits.h"

namespace kh::detail {

struct BoundsAcc {
  double l{0}, t{0}, r{0}, b{0};
  bool any{false};
  void add(double x, double y) {
    if (!any) {
      l = r = x;
      t = b = y;
      any = true;
      return;
    }
    l = std::min(l, x);
    r = std::max(r, x);
    t = std::min(t, y);
    b = std::max(b, y);
  }
  [[nodiscard]] Rect rect(double grow) const {
    if (!any) return {};
    return {l - grow, t - grow, r - l + 2 * grow, b - t + 2 * grow};
  }
};

// Reads SVG path data, checking its syntax and collecting every end and
// control point (and, for arcs, the box of the whole ellipse), which bounds
// the drawn outline. Returns an error text, or empty on success.
class PathScanner {
 public:
  explicit PathScanner(std::string_view d) : d_{d} {}

  std::string scan(BoundsAcc& acc) {
    skipSeparators();
    if (pos_ >= d_.size()) return "empty path data";
    if (d_[pos_] != 'M' && d_[pos_] != 'm') return "path data must start with M";
    char cmd = 0;
    char prev = 0;          // the previous segment's command, in upper case
    double cx = 0, cy = 0;  // current point
    double sx = 0, sy = 0;  // start of the current subpath
    double kx = 0, ky = 0;  // the previous curve's last control point
    while (true) {
      skipSeparators();
      if (pos_ >= d_.size()) break;
      const char c = d_[pos_];
      if (std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos) {
        cmd = c;
        ++pos_;
        if (cmd == 'Z' || cmd == 'z') {
          cx = sx;
          cy = sy;
          prev = 'Z';
          continue;
        }
      } else if (cmd == 0 || cmd == 'Z' || cmd == 'z' || !startsNumber(c)) {
        return "bad path data near " + shown(d_.substr(pos_, 12));
      }
      const bool rel = cmd >= 'a' && cmd <= 'z';
      const char up = static_cast<char>(rel ? cmd - 'a' + 'A' : cmd);
      const int count = paramCount(up);
      double p[7];
      for (int i = 0; i < count; ++i) {
        skipSeparators();
        const bool flag = up == 'A' && (i == 3 || i == 4);
        if (!(flag ? readFlag(p[i]) : readNumber(p[i]))) {
          return "bad path data near " + shown(d_.substr(pos_, 12));
        }
      }
      const double ox = rel ? cx : 0, oy = rel ? cy : 0;
      // Smooth curves start with the previous control point mirrored.
      const bool smooth = (up == 'S' && (prev == 'C' || prev == 'S')) ||
                          (up == 'T' && (prev == 'Q' || prev == 'T'));
      const double mx = smooth ? 2 * cx - kx : cx, my = smooth ? 2 * cy - ky : cy;
      switch (up) {
        case 'M':
        case 'L':
          cx = ox + p[0];
          cy = oy + p[1];
          break;
        case 'T':
          acc.add(mx, my);
          kx = mx;
          ky = my;
          cx = ox + p[0];
          cy = oy + p[1];
          break;
        case 'H':
          cx = ox + p[0];
          break;
        case 'V':
          cy = oy + p[0];
          break;
        case 'C':
          acc.add(ox + p[0], oy + p[1]);
          acc.add(ox + p[2], oy + p[3]);
          kx = ox + p[2];
          ky = oy + p[3];
          cx = ox + p[4];
          cy = oy + p[5];
          break;
        case 'S':
        case 'Q':
          if (up == 'S') acc.add(mx, my);
          acc.add(ox + p[0], oy + p[1]);
          kx = ox + p[0];
          ky = oy + p[1];
          cx = ox + p[2];
          cy = oy + p[3];
          break;
        case 'A': {
          const double ex = ox + p[5], ey = oy + p[6];
          addArc(acc, cx, cy, ex, ey, p[0], p[1], p[2], p[3] != 0, p[4] != 0);
          cx = ex;
          cy = ey;
          break;
        }
        default:
          break;
      }
      acc.add(cx, cy);
      prev = up;
      if (up == 'M') {
        sx = cx;
        sy = cy;
        cmd = rel ? 'l' : 'L';  // further pairs after a move are lines
      }
    }
    return {};
  }

 private:
  static int paramCount(char up) {
    switch (up) {
      case 'H':
      case 'V':
        return 1;
      case 'C':
        return 6;
      case 'S':
      case 'Q':
        return 4;
      case 'A':
        return 7;
      default:
        return 2;
    }
  }
  static bool startsNumber(char c) { return isDigit(c) || c == '.' || c == '-' || c == '+'; }

  void skipSeparators() {
    while (pos_ < d_.size() &&
           (d_[pos_] == ' ' || d_[pos_] == ',' || d_[pos_] == '\t' || d_[pos_] == '\n')) {
      ++pos_;
    }
  }
  bool readNumber(double& out) {
    std::size_t i = pos_;
    if (i < d_.size() && d_[i] == '+') ++i;  // from_chars takes no plus sign
    if (i >= d_.size() || !(isDigit(d_[i]) || d_[i] == '.' || d_[i] == '-')) return false;
    const auto r = readDouble(d_.data() + i, d_.data() + d_.size(), out);
    if (r.ec != std::errc{} || !std::isfinite(out) || std::fabs(out) > kMaxCoordinate) {
      return false;
    }
    pos_ = static_cast<std::size_t>(r.ptr - d_.data());
    return true;
  }
  bool readFlag(double& out) {
    if (pos_ >= d_.size() || (d_[pos_] != '0' && d_[pos_] != '1')) return false;
    out = d_[pos_] == '1' ? 1 : 0;
    ++pos_;
    return true;
  }
  // Adds the box of the ellipse an arc lies on (or just its end points when
  // it degenerates to a line), following the SVG rules for out-of-range radii.
  static void addArc(BoundsAcc& acc, double x1, double y1, double x2, double y2, double rx,
                     double ry, double angleDeg, bool large, bool sweep) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    acc.add(x2, y2);
    if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) return;
    const double phi = angleDeg * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double px = cs * dx + sn * dy, py = -sn * dx + cs * dy;
    const double lambda = px * px / (rx * rx) + py * py / (ry * ry);
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num2 = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
    const double den = rx * rx * py * py + ry * ry * px * px;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num2 / den)) : 0;
    if (large == sweep) coef = -coef;
    const double qx = coef * rx * py / ry, qy = -coef * ry * px / rx;
    const double ccx = cs * qx - sn * qy + (x1 + x2) / 2;
    const double ccy = sn * qx + cs * qy + (y1 + y2) / 2;
    const double hx = std::sqrt(rx * rx * cs * cs + ry * ry * sn * sn);
    const double hy = std::sqrt(rx * rx * sn * sn + ry * ry * cs * cs);
    acc.add(ccx - hx, ccy - hy);
    acc.add(ccx + hx, ccy + hy);
  }

  std::string_view d_;
  std::size_t pos_{0};
};

}  // namespace kh::detail
