// The map's drawing of regions far smaller than a pixel, and its size for the
// largest file the format allows.
#include "tools/map_svg.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/svg_picture.h"
#include "testing/temp_store.h"

namespace dbv::tools {
namespace {

using dbv::testing::Rgb;

constexpr std::uint64_t kLargest = std::uint64_t{1} << 31;

Region block(std::uint64_t at, std::uint64_t length, std::uint8_t type) {
  return Region{RegionKind::kBlock, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length),
                static_cast<std::int32_t>(length - 6), 0x2A, type};
}
Region free_extent(std::uint64_t at, std::uint64_t length) {
  return Region{RegionKind::kFreeExtent, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length),
                static_cast<std::int32_t>(length - 6), 0, 0};
}

// Draws `regions(add)` for a file of `size` bytes; the SVG.
template <typename Regions>
std::string draw(std::uint64_t size, const MapOptions& options, Regions regions) {
  std::ostringstream out;
  SvgMap map(out, "TEST.DBV", size, map_layout(size, options));
  SpaceFigures figures;
  figures.file_size = size;
  regions([&](const Region& r) {
    add_region(figures, r, 0);
    map.add(r, 0);
  });
  map.finish(figures, {1, {}, 0});
  return out.str();
}

// Header, root, then character blocks and free extents of `block` and `gap`
// bytes, in turn, to `size`.
template <typename Add>
void tiled(Add& add, std::uint64_t size, std::uint64_t block_bytes, std::uint64_t gap) {
  add(Region{RegionKind::kHeader, 0, 86, 0, 0, 0});
  add(Region{RegionKind::kNode, 86, 1022, 0, 0, 0});
  for (std::uint64_t at = 1108; at < size;) {
    std::uint64_t b = std::min(block_bytes, size - at);
    add(block(at, b, 3));
    at += b;
    if (at >= size) break;
    std::uint64_t g = std::min(gap, size - at);
    add(free_extent(at, g));
    at += g;
  }
}

TEST(SvgMap, ASmallUnplacedRegionColoursItsPixel) {
  const std::uint64_t size = kMapPixels * 1000;
  MapLayout layout = map_layout(size, {64, 0, size});
  ASSERT_EQ(layout.bytes_per_pixel, 1000u);
  const std::uint64_t damage = 7'654'321;
  std::string svg = draw(size, {64, 0, size}, [&](auto add) {
    auto split = [&](const Region& r) {
      // Six bytes of the block that holds `damage` are unplaced.
      if (r.offset > damage || r.offset + r.length <= damage) return add(r);
      add(block(r.offset, damage - r.offset, 3));
      add(Region{RegionKind::kUnknown, static_cast<std::uint32_t>(damage), 6, 0, 0, 0});
      add(block(damage + 6, r.offset + r.length - damage - 6, 3));
    };
    tiled(split, size, 500, 300);
  });
  dbv::testing::TempDir dir;
  dir.write("small.svg", svg);
  auto picture = dbv::testing::render_svg(dir.file("small.svg"), dir.file("small.png"));
  ASSERT_TRUE(picture) << "rsvg-convert and libpng are needed (scripts/setup): " << dir.read("small.png.txt");
  auto at = [&](std::uint64_t offset) {
    auto [x, y] = layout.pixel(offset);
    return picture->at(x, y);
  };
  EXPECT_EQ(at(damage), (Rgb{0xff, 0x00, 0xff}));
  // Around it, each pixel holds more of the blocks than of the free extents.
  EXPECT_EQ(at(damage - 3000), (Rgb{0x2e, 0x7d, 0x32}));
  EXPECT_EQ(at(damage + 3000), (Rgb{0x2e, 0x7d, 0x32}));
  EXPECT_NE(svg.find("regions, mostly character (6"), std::string::npos);
}

// The worst a file can do to the picture's size: every pixel another region,
// each with the longest title.
TEST(SvgMap, TheLargestFileStaysAFewMegabytes) {
  for (std::uint32_t width : {1024u, 64u, 4096u}) {
    MapLayout layout = map_layout(kLargest, {width, 0, kLargest});
    EXPECT_LE(std::uint64_t{layout.rows} * layout.width, kMapPixels);
    const std::uint64_t pixel = layout.bytes_per_pixel;
    for (auto [block_bytes_, gap_] : {std::pair{pixel, pixel}, std::pair{pixel / 2 + 7, pixel / 3}}) {
      // Plain copies: clang 14 cannot capture structured bindings.
      const std::uint64_t block_bytes = block_bytes_, gap = gap_;
      std::string svg = draw(kLargest, {width, 0, kLargest}, [&](auto add) { tiled(add, kLargest, block_bytes, gap); });
      EXPECT_LT(svg.size(), 4u << 20) << "width " << width << ", regions of " << block_bytes << " and " << gap;
      EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
    }
  }
}

TEST(SvgMap, TextIsEscaped) {
  EXPECT_EQ(svg_text("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;");
  EXPECT_EQ(svg_text("tab\there"), "tab?here");
  EXPECT_EQ(svg_text("\x9A" "ber"), "?ber") << "a byte that is no UTF-8";
  EXPECT_EQ(svg_text("\xC3\x9C" "ber"), "\xC3\x9C" "ber");
}

}  // namespace
}  // namespace dbv::tools
