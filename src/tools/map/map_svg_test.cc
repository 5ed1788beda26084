// The map's drawing of regions far smaller than a pixel, and its size for the
// largest file the format allows.
#include "tools/map/map_svg.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

#include "testing/svg_picture.h"
#include "testing/temp_store.h"

namespace dbv::tools {
namespace {

using dbv::testing::Rgb;

constexpr std::uint64_t kLargest = std::uint64_t{1} << 31;

Region block(std::uint64_t at, std::uint64_t length, std::uint8_t type) {
  return Region{RegionKind::kBlock,
                static_cast<std::uint32_t>(at),
                static_cast<std::uint32_t>(length),
                static_cast<std::int32_t>(length - 6),
                0x2A,
                type};
}
Region free_extent(std::uint64_t at, std::uint64_t length) {
  return Region{RegionKind::kFreeExtent,
                static_cast<std::uint32_t>(at),
                static_cast<std::uint32_t>(length),
                static_cast<std::int32_t>(length - 6),
                0,
                0};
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

// `tiled` with bytes the walk could not place at each of `damage` (offset,
// length, in order): the region that holds one is cut around it.
template <typename Add>
void tiled_with_damage(Add& add, std::uint64_t size,
                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& damage) {
  std::size_t next = 0;
  auto split = [&](const Region& r) {
    auto piece = [&](std::uint64_t at, std::uint64_t length) {
      add(r.kind == RegionKind::kBlock ? block(at, length, 3) : free_extent(at, length));
    };
    std::uint64_t at = r.offset;
    const std::uint64_t end = std::uint64_t{r.offset} + r.length;
    while (next < damage.size() && damage[next].first < at) ++next;  // across two regions: left out
    for (; next < damage.size() && damage[next].first + damage[next].second <= end; ++next) {
      auto [offset, length] = damage[next];
      if (offset > at) piece(at, offset - at);
      add(Region{RegionKind::kUnknown, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), 0, 0,
                 0});
      at = offset + length;
    }
    if (at == r.offset) return add(r);
    if (at < end) piece(at, end - at);
  };
  tiled(split, size, 4000, 300);
}

std::optional<dbv::testing::Picture> render(const std::string& svg) {
  static dbv::testing::TempDir dir;
  dir.write("map.svg", svg);
  return dbv::testing::render_svg(dir.file("map.svg"), dir.file("map.png"));
}

constexpr Rgb kUnplaced{0xff, 0x00, 0xff};
constexpr Rgb kCharacter{0x2e, 0x7d, 0x32};

// At 1,758 bytes a pixel, a few bytes of damage anywhere in a row (its ends
// too) take a few pixels, not one, and each damage its own mark.
TEST(SvgMap, EveryDamageIsMarkedWithAFewPixels) {
  const std::uint64_t size = kMapPixels * 1758;
  const MapOptions options{1024, 0, size};
  MapLayout layout = map_layout(size, options);
  ASSERT_EQ(layout.bytes_per_pixel, 1758u);
  const std::uint64_t row = layout.bytes_per_pixel * layout.width;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> damage = {{5 * row + 20, 1},
                                                                       {9 * row - 30, 6},
                                                                       {12 * row + 500 * 1758 + 100, 14},
                                                                       {12 * row + 503 * 1758 + 7, 3},
                                                                       {20 * row + 900, 6}};
  std::string svg = draw(size, options, [&](auto add) { tiled_with_damage(add, size, damage); });
  auto picture = render(svg);
  ASSERT_TRUE(picture) << "rsvg-convert and libpng are needed (scripts/setup)";
  for (auto [offset, length] : damage) {
    auto [x, y] = layout.pixel(offset);
    std::uint32_t magenta = 0;
    for (std::uint32_t dx = x - std::min(x - layout.left, 4u); dx <= std::min(x + 4, layout.left + layout.width - 1);
         ++dx) {
      magenta += picture->at(dx, y) == kUnplaced;
    }
    EXPECT_GE(magenta, kMarkPixels) << "damage at " << offset;
    EXPECT_EQ(picture->at(x, y + layout.row_height / 2), kUnplaced) << "the mark stands out of its row too";
  }
  auto [x, y] = layout.pixel(15 * row + 1108);
  EXPECT_EQ(picture->at(x, y), kCharacter) << "away from damage the map is as before";
  EXPECT_NE(svg.find(std::to_string(12 * row + 500 * 1758 + 100) + ": 17 bytes the walk could not place, in 2 regions"),
            std::string::npos)
      << "damage a few pixels apart shares a mark";
}

TEST(SvgMap, TheWorstDamageIsDrawnZoomedIn) {
  const std::uint64_t size = kMapPixels * 1758;
  const MapOptions options{1024, 0, size};
  MapLayout layout = map_layout(size, options);
  const std::uint64_t worst = 7'777'777;
  std::string svg = draw(size, options, [&](auto add) {
    tiled_with_damage(add, size, {{3'000'000, 6}, {worst, 40}, {9'000'000, 39}});
  });
  EXPECT_NE(svg.find("The worst damage: 40 bytes at 7777777 (of 3 regions)"), std::string::npos);
  auto picture = render(svg);
  ASSERT_TRUE(picture);
  MapLayout zoom = zoom_layout(layout, worst, 40);
  EXPECT_EQ(zoom.bytes_per_pixel, 1u);
  EXPECT_EQ(zoom.from, worst - kZoomContext);
  EXPECT_EQ(zoom.to, worst + 40 + kZoomContext);
  for (std::uint64_t at : {worst, worst + 20, worst + 38}) {  // its last pixel ends it in white
    auto [x, y] = zoom.pixel(at);
    EXPECT_EQ(picture->at(x, y), kUnplaced) << "offset " << at;
  }
  for (std::uint64_t at : {worst - 10, worst + 45}) {
    auto [x, y] = zoom.pixel(at);
    EXPECT_EQ(picture->at(x, y), kCharacter) << "offset " << at;
  }
  // A zoom near the start of the range begins there; a sound file has none.
  EXPECT_EQ(zoom_layout(layout, 300, 6).from, 0u);
  std::string sound = draw(size, options, [&](auto add) { tiled(add, size, 4000, 300); });
  EXPECT_NE(sound.find("Unplaced bytes: none"), std::string::npos);
  EXPECT_EQ(sound.find("id=\"zoom\""), std::string::npos);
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
    // Damage every few pixels: each gets its mark, and the marks stay few.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> damage;
    for (std::uint64_t at = 1108 + 4000 + 300 + 100; at + 6 < kLargest; at += 6 * pixel + 4300)
      damage.emplace_back(at, 6);
    std::string svg = draw(kLargest, {width, 0, kLargest}, [&](auto add) { tiled_with_damage(add, kLargest, damage); });
    EXPECT_LT(svg.size(), 4u << 20) << "width " << width << ", damage every " << 6 * pixel + 4300 << " bytes";
    std::size_t marks = 0;
    for (std::size_t at = svg.find("could not place"); at != std::string::npos;
         at = svg.find("could not place", at + 1)) {
      ++marks;
    }
    EXPECT_GT(marks, damage.size() / 2);
  }
}

TEST(SvgMap, TextIsEscaped) {
  EXPECT_EQ(svg_text("a<b & \"c\">"), "a&lt;b &amp; &quot;c&quot;&gt;");
  EXPECT_EQ(svg_text("tab\there"), "tab?here");
  EXPECT_EQ(svg_text("\x9A"
                     "ber"),
            "?ber")
      << "a byte that is no UTF-8";
  EXPECT_EQ(svg_text("\xC3\x9C"
                     "ber"),
            "\xC3\x9C"
            "ber");
}

}  // namespace
}  // namespace dbv::tools
