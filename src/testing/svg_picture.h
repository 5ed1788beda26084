// Test support: an SVG drawn by a real renderer (rsvg-convert) and read back
// pixel by pixel (libpng), so that tests look at what a person would see.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifdef DBV_HAVE_LIBPNG
#include <png.h>
#endif

namespace dbv::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return out << text;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The pixels of a PNG file; nullopt when it is none (or libpng is missing).
inline std::optional<Picture> read_png(const std::string& png_path) {
#ifdef DBV_HAVE_LIBPNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return std::nullopt;
  return p;
#else
  (void)png_path;
  return std::nullopt;
#endif
}

// Draws `svg_path` into `png_path` and reads it back; nullopt when either
// tool is missing or fails (what rsvg-convert said is in `png_path`.txt).
inline std::optional<Picture> render_svg(const std::string& svg_path, const std::string& png_path) {
  std::string command = "rsvg-convert -o '" + png_path + "' '" + svg_path + "' 2>'" + png_path + ".txt'";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return read_png(png_path);
}

}  // namespace dbv::testing
