// `dbv map`: a DBV file drawn as one SVG picture. The file runs from its first
// byte to its last as rows of pixels in reading order, each region coloured by
// its kind; beside it stand a legend and the file's space figures. Regions
// arrive one at a time in file order and the picture is written as they come,
// so that a file of any size is drawn in little memory (the marks of damage
// and the regions around the worst of it are all it keeps). A large file
// gives each pixel many bytes: a pixel then takes the kind that covers most
// of it, except that any unplaced byte makes it unplaced, and damage smaller
// than a few pixels gets a mark of a few pixels over it, so that it is never
// hidden; the worst damage is drawn again beside, zoomed in.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/verify/space_figures.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

enum class MapKind : std::uint8_t {
  kHeader,
  kLeaf,
  kInner,
  kFreedNode,
  kCharacter,
  kNumber,
  kDate,
  kLogical,
  kArray,
  kStructured,
  kRaw,
  kFree,
  kUnplaced,
};
inline constexpr std::size_t kMapKinds = 13;

struct MapKindStyle {
  std::string_view name;
  std::string_view colour;  // "#rrggbb"
};
const MapKindStyle& map_kind_style(MapKind kind);
MapKind map_kind(const Region& region, int node_level);

struct MapOptions {
  std::uint32_t width = 1024;  // pixels of one row
  std::uint64_t from = 0;
  std::uint64_t to = std::numeric_limits<std::uint64_t>::max();  // past the end: the file's end
};

// Where the bytes of the mapped range lie in the picture.
struct MapLayout {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t bytes_per_pixel = 1;
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
  std::uint32_t left = 0;  // the map's top left corner
  std::uint32_t top = 0;
  std::uint32_t pitch = 0;  // from one row to the next
  std::uint32_t row_height = 0;
  std::uint32_t picture_width = 0;
  std::uint32_t picture_height = 0;

  // The picture's pixel (column, row) that shows the byte at `offset`, in the
  // middle of its row. REQUIRES: from <= offset < to.
  std::pair<std::uint32_t, std::uint32_t> pixel(std::uint64_t offset) const;
};

// Pixels of the map at most, whatever the file's size: what keeps the picture
// of a 2 GiB file to a few megabytes.
inline constexpr std::uint64_t kMapPixels = 24576;

// REQUIRES: options.from < min(options.to, file_size), options.width >= 1.
MapLayout map_layout(std::uint64_t file_size, const MapOptions& options);

// What the walk found besides the regions.
struct WalkSummary {
  int height = 0;
  std::span<const Finding> findings;
  std::size_t finding_count = 0;  // all of them, also those not listed
};

// Regions drawn as rectangles of one layout's pixels, runs of one kind joined.
class MapCells {
 public:
  MapCells(std::ostream& out, const MapLayout& layout) : out_(out), layout_(layout) {}
  MapCells(const MapCells&) = delete;
  MapCells& operator=(const MapCells&) = delete;

  // REQUIRES: regions come in file order.
  void add(const Region& region, int node_level);
  // Draws what is pending.
  void finish();

 private:
  struct Run {
    bool open = false;
    MapKind kind = MapKind::kHeader;
    std::uint64_t first_cell = 0;
    std::uint64_t cells = 0;
    bool single = false;  // one region covers the run: its title is the region's
    Region region;
    int level = -1;
    std::array<std::uint64_t, kMapKinds> bytes{};
    std::uint64_t first_seq = 0;
    std::uint64_t last_seq = 0;
  };

  void close_cell();
  void put(MapKind kind, std::uint64_t cell, std::uint64_t cells, std::uint64_t bytes, bool single,
           const Region& region, int level, std::uint64_t first_seq);
  void flush_run();

  std::ostream& out_;
  MapLayout layout_;
  std::uint64_t seq_ = 0;  // regions seen
  // The pixel being filled by regions smaller than it.
  bool cell_open_ = false;
  std::uint64_t cell_ = 0;
  std::uint64_t cell_first_seq_ = 0;
  std::array<std::uint64_t, kMapKinds> cell_bytes_{};
  std::array<std::uint32_t, kMapKinds> cell_regions_{};
  std::array<Region, kMapKinds> cell_region_{};
  std::array<int, kMapKinds> cell_level_{};
  Run run_;
};

// Damage however small stands out: bytes the walk could not place that
// cover fewer pixels than this get a mark this wide over them.
inline constexpr std::uint32_t kMarkPixels = 5;
// The zoomed panel of the worst damage (the longest run of unplaced bytes):
// it with this many bytes around it on either side, in at most
// kZoomWidth * kZoomRows pixels.
inline constexpr std::uint64_t kZoomContext = 512;
inline constexpr std::uint32_t kZoomWidth = 256;
inline constexpr std::uint32_t kZoomRows = 8;

// Where the zoomed panel of damage at [offset, offset + length) draws its
// bytes, in a picture whose map is `map`.
MapLayout zoom_layout(const MapLayout& map, std::uint64_t offset, std::uint64_t length);

class SvgMap {
 public:
  // Writes the picture's head, scale and legend at once.
  SvgMap(std::ostream& out, std::string_view name, std::uint64_t file_size, const MapLayout& layout);
  SvgMap(const SvgMap&) = delete;
  SvgMap& operator=(const SvgMap&) = delete;

  // REQUIRES: regions come in file order.
  void add(const Region& region, int node_level);
  // Draws what is pending, the marks of damage, the figures beside the map
  // and the zoomed panel, and ends the picture.
  void finish(const SpaceFigures& figures, const WalkSummary& walk);

 private:
  struct Mark {
    std::uint64_t first_cell = 0;
    std::uint64_t last_cell = 0;
    std::uint64_t offset = 0;  // of the first damage under it
    std::uint64_t bytes = 0;
    std::uint32_t regions = 0;
  };
  struct Placed {
    Region region;
    int level = -1;
  };

  void note_damage(const Region& region);
  void keep_for_zoom(const Region& region, int level, bool worst);
  void write_head(std::string_view name, std::uint64_t file_size);
  void write_marks();
  void write_panel(const SpaceFigures& figures, const WalkSummary& walk);
  void write_zoom();

  std::ostream& out_;
  MapLayout layout_;
  MapCells cells_;
  // At most one mark for every kMarkPixels pixels of the map.
  std::vector<Mark> marks_;
  std::uint64_t damaged_regions_ = 0;
  bool worst_found_ = false;
  Region worst_;
  // The regions that end less than kZoomContext bytes before the last one
  // began, and those of the worst damage's panel so far.
  std::deque<Placed> recent_;
  std::vector<Placed> zoom_;
  std::uint64_t zoom_end_ = 0;
};

// Text that may stand in an SVG document: markup characters escaped, control
// characters and bytes that are not UTF-8 shown as '?'.
std::string svg_text(std::string_view text);

}  // namespace dbv::tools
