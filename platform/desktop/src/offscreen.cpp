/*
 * Pairs an ARGB surface with a software renderer that writes into it, so a drawing can be read
 * back as pixels or saved as a PNG. Each clear and draw ends with a flush, because SDL may hold
 * commands back while savePng and pixel read the surface directly.
 */
#include "kh/platform/desktop/offscreen.h"

#include <SDL.h>
#include <SDL_image.h>

#include <stdexcept>

namespace kh {

OffscreenCanvas::OffscreenCanvas(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    throw std::runtime_error("offscreen canvas: bad size " + std::to_string(width) + "x" +
                             std::to_string(height));
  }
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface_ != nullptr) sdl_ = SDL_CreateSoftwareRenderer(surface_);
  // Also reached when the surface failed, as sdl_ is then still null. A throwing constructor runs
  // no destructor, so the surface is freed here, after the error text is copied.
  if (sdl_ == nullptr) {
    const std::string why = SDL_GetError();
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
    throw std::runtime_error("offscreen canvas: " + why);
  }
  renderer_ = std::make_unique<Renderer>(sdl_);
  clear();
}

OffscreenCanvas::~OffscreenCanvas() {
  renderer_.reset();  // its textures belong to the SDL renderer
  SDL_DestroyRenderer(sdl_);
  SDL_FreeSurface(surface_);
}

void OffscreenCanvas::clear(Color color) {
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, color.r, color.g, color.b, color.a);
  SDL_RenderClear(sdl_);
  SDL_RenderFlush(sdl_);
}

void OffscreenCanvas::draw(const Stage& stage) {
  renderer_->draw(stage);
  SDL_RenderFlush(sdl_);
}

void OffscreenCanvas::draw(const DisplayObject& object) {
  renderer_->draw(object);
  SDL_RenderFlush(sdl_);
}

void OffscreenCanvas::savePng(const std::string& path) const {
  if (IMG_SavePNG(surface_, path.c_str()) != 0) {
    throw std::runtime_error(path + ": cannot write PNG: " + IMG_GetError());
  }
}

Color OffscreenCanvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // The pitch is a row's length in bytes and may exceed width * 4, so the row is found in bytes
  // first.
  const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
  const Uint32 p = reinterpret_cast<const Uint32*>(row)[x];
  Color c;
  SDL_GetRGBA(p, surface_->format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

}  // namespace kh
