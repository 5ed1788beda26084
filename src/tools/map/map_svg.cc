/*
 * Draws a file's regions as an SVG picture in which pixels run along rows and stand for a fixed
 * number of bytes. `map_layout` chooses the scale, the `SvgMap` constructor writes the head, `add`
 * takes the regions in file order, and `finish` writes the rest. `MapCells` turns regions into
 * pixels and joins like pixels into rectangles, written as soon as they end, so the map itself is
 * not held in memory. Meanwhile `SvgMap` collects small damage to be marked and the surroundings
 * of the largest damage, which a second `MapCells` draws enlarged.
 */
#include "tools/map/map_svg.h"

#include <algorithm>

#include "tools/common/codepage.h"
#include "tools/common/pointer_check.h"
#include "tools/common/type_codes.h"

namespace dbv::tools {

namespace {

constexpr std::uint32_t kLeft = 96;  // room for the row offsets
constexpr std::uint32_t kTop = 56;   // room for the title and the scale
constexpr std::uint32_t kLine = 15;
constexpr std::uint32_t kColumn = 380;
constexpr std::uint32_t kPanelHeight = 44 * kLine;
// The zoomed panel stands in the second column, under the values by type.
constexpr std::uint32_t kZoomTop = 30 * kLine + 5;
constexpr std::uint32_t kZoomLabels = 72;  // room for its row offsets
constexpr std::uint64_t kRowsTall = 64;    // up to this many rows get the taller pitch
constexpr std::size_t kFindingsListed = 10;
constexpr std::size_t kFindingText = 56;
constexpr std::size_t kTypesListed = 16;
// Bucket 3 starts at 8 bytes and so is the one that takes a 12-byte extent.
constexpr std::size_t kFirstBucket = 3;  // no extent is smaller than 12 bytes
constexpr std::uint32_t kBarWidth = 11;
constexpr std::uint32_t kChartHeight = 100;
constexpr std::uint64_t kGapWidth = 4;

// The order has to be that of `MapKind`: `index` uses a kind's number for its place here, for its
// CSS class and for its slot in the byte counts.
constexpr std::array<MapKindStyle, kMapKinds> kStyles = {{
    {"header", "#455a64"},
    {"tree node, leaf", "#64b5f6"},
    {"tree node, inner", "#1a237e"},
    {"node on the free-node list", "#b39ddb"},
    {"character", "#2e7d32"},
    {"number", "#ef6c00"},
    {"date", "#8e24aa"},
    {"logical", "#f9a825"},
    {"array", "#00838f"},
    {"structured record", "#6d4c41"},
    {"raw bytes", "#9e9d24"},
    {"free extent", "#e0e0e0"},
    {"unplaced bytes", "#ff00ff"},
}};

std::size_t index(MapKind kind) { return static_cast<std::size_t>(kind); }

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// The tooltip of a single region; `level` matters for tree nodes alone.
std::string region_title(const Region& r, int level) {
  std::string what;
  switch (r.kind) {
    case RegionKind::kHeader: what = "header"; break;
    case RegionKind::kNode: what = "tree node, level " + std::to_string(level) + (level == 0 ? " (leaf)" : ""); break;
    case RegionKind::kFreedNode: what = "node on the free-node list"; break;
    case RegionKind::kBlock:
      // The pointer is written as in the value export's key column, so a block on the map can be
      // looked up among the exported rows.
      what = std::string(type_name(r.type)) + ", type " + std::to_string(r.type) + " " + type_letter_text(r.type) +
             ", counter " + std::to_string(r.counter) + ", pointer " + hex(pointer_text(r.offset, r.counter));
      break;
    case RegionKind::kFreeExtent: what = "free extent, size " + std::to_string(r.value_length); break;
    case RegionKind::kUnknown: what = "bytes the walk could not place"; break;
  }
  return std::to_string(r.offset) + ", " + size_text(r.length) + ": " + what;
}

// "2K" for 2048: the lower bound of a size bucket.
std::string size_label(std::size_t bucket) {
  // Ten buckets share a unit, so bucket 11 is 1 << 1 with "K"; four units reach up to bucket 39.
  static constexpr const char* kUnits[] = {"", "K", "M", "G"};
  return std::to_string(std::uint64_t{1} << (bucket % 10)) + kUnits[bucket / 10];
}

// The dots count towards `room`, which must be at least 3: with 56, the first 53 bytes stay.
std::string cut(const std::string& text, std::size_t room) {
  return text.size() <= room ? text : text.substr(0, room - 3) + "...";
}

}  // namespace

const MapKindStyle& map_kind_style(MapKind kind) { return kStyles[index(kind)]; }

// A node with level 0 or below counts as a leaf; for other regions the level is ignored. A block
// is coloured by its type code, and codes without a case of their own are shown as raw bytes.
MapKind map_kind(const Region& r, int node_level) {
  switch (r.kind) {
    case RegionKind::kHeader: return MapKind::kHeader;
    case RegionKind::kNode: return node_level > 0 ? MapKind::kInner : MapKind::kLeaf;
    case RegionKind::kFreedNode: return MapKind::kFreedNode;
    case RegionKind::kFreeExtent: return MapKind::kFree;
    case RegionKind::kUnknown: return MapKind::kUnplaced;
    case RegionKind::kBlock: break;
  }
  switch (r.type) {
    case 3:
    case 6: return MapKind::kCharacter;
    case 14: return MapKind::kNumber;
    case 4: return MapKind::kDate;
    case 12: return MapKind::kLogical;
    case 7: return MapKind::kArray;
    case 16:
    case 19: return MapKind::kStructured;
    default: return MapKind::kRaw;
  }
}

// Gives the middle of the row in height. With `from` 0, 4 bytes a pixel and a width of 512, offset
// 4100 is cell 1025: column 1 of row 2, so x is 96 + 1 and, at pitch 16, y is 56 + 32 + 7.
// REQUIRES: `offset` is not below `from`.
std::pair<std::uint32_t, std::uint32_t> MapLayout::pixel(std::uint64_t offset) const {
  std::uint64_t cell = (offset - from) / bytes_per_pixel;
  return {left + static_cast<std::uint32_t>(cell % width),
          top + static_cast<std::uint32_t>(cell / width) * pitch + row_height / 2};
}

// REQUIRES: a width that is not zero, and `from` not past the end of the range, as the subtraction
// is unsigned.
MapLayout map_layout(std::uint64_t file_size, const MapOptions& options) {
  MapLayout l;
  l.from = options.from;
  l.to = std::min(options.to, file_size);
  l.width = options.width;
  std::uint64_t range = l.to - l.from;
  std::uint64_t most_rows = std::max<std::uint64_t>(1, kMapPixels / l.width);
  std::uint64_t per_row_bytes = l.width * most_rows;
  // Rounded up, so that the range fits the rows allowed. With a width of 1000, 100 rows and 250000
  // bytes, a pixel is 3 bytes and a row 3000, which makes 84 rows; that is over 64, so they get
  // the pitch of 8.
  l.bytes_per_pixel = std::max<std::uint64_t>(1, (range + per_row_bytes - 1) / per_row_bytes);
  std::uint64_t row_bytes = l.bytes_per_pixel * l.width;
  l.rows = static_cast<std::uint32_t>((range + row_bytes - 1) / row_bytes);
  l.pitch = l.rows <= kRowsTall ? 16 : 8;
  l.row_height = l.pitch - 2;
  l.left = kLeft;
  l.top = kTop;
  l.picture_width = kLeft + l.width + 32 + 2 * kColumn;
  // The panel beside the map sets the least height, so a small file does not cut off the legend
  // and figures.
  l.picture_height = kTop + std::max(l.rows * l.pitch + 24, kPanelHeight);
  return l;
}

// Escapes text for element content and attributes. Validity is judged for the text as a whole: one
// byte that is not UTF-8 turns the non-ASCII bytes into question marks. So do control characters,
// tab and line break included, since XML 1.0 forbids most of them.
std::string svg_text(std::string_view text) {
  bool utf8 = is_valid_utf8(text);
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8) ? '?' : c;
    }
  }
  return out;
}

// The head goes out at once and leaves the map's group open for the rectangles that `add` causes;
// `finish` closes it. The stream must outlive this object.
SvgMap::SvgMap(std::ostream& out, std::string_view name, std::uint64_t file_size, const MapLayout& layout)
    : out_(out), layout_(layout), cells_(out, layout) {
  write_head(name, file_size);
}

// Regions must come in rising order of offset: pixels, marks and the zoom's context are built in
// one pass that does not go back.
void SvgMap::add(const Region& region, int node_level) {
  cells_.add(region, node_level);
  // Damage counts if it overlaps the range shown. The sum is made in 64 bits, because offset plus
  // length may exceed 32.
  bool damage = region.kind == RegionKind::kUnknown && region.length != 0 && region.offset < layout_.to &&
                std::uint64_t{region.offset} + region.length > layout_.from;
  if (damage) note_damage(region);
  // Of equally long regions the first stays the worst.
  bool worst = damage && (!worst_found_ || region.length > worst_.length);
  if (worst) {
    worst_found_ = true;
    worst_ = region;
  }
  keep_for_zoom(region, node_level, worst);
}

// REQUIRES: the region overlaps the range shown, as `add` has checked; otherwise `e - 1 - l.from`
// could wrap.
void SvgMap::note_damage(const Region& region) {
  ++damaged_regions_;
  const MapLayout& l = layout_;
  std::uint64_t s = std::max<std::uint64_t>(region.offset, l.from);
  std::uint64_t e = std::min<std::uint64_t>(std::uint64_t{region.offset} + region.length, l.to);
  std::uint64_t first = (s - l.from) / l.bytes_per_pixel;
  // The last byte decides, not the end: at 4 bytes a pixel, bytes 8 to 11 lie in cell 2 alone,
  // while the end, 12, would already give cell 3.
  std::uint64_t last = (e - 1 - l.from) / l.bytes_per_pixel;
  // Damage of a few pixels and more shows in the map's own colours.
  if (last - first + 1 >= kMarkPixels) return;
  // Damage close behind the previous mark and starting in the same row joins it, as marks widened
  // to `kMarkPixels` would cover one another. Looking at the last mark is enough, because regions
  // come in order.
  if (!marks_.empty() && first <= marks_.back().last_cell + kMarkPixels &&
      first / l.width == marks_.back().first_cell / l.width) {
    Mark& m = marks_.back();
    m.last_cell = std::max(m.last_cell, last);
    m.bytes += e - s;
    ++m.regions;
    return;
  }
  marks_.push_back(Mark{first, last, s, e - s, 1});
}

// Keeps what the zoom will need before it is known which damage is worst: `recent_` holds the
// regions that end within `kZoomContext` before the current one.
void SvgMap::keep_for_zoom(const Region& region, int level, bool worst) {
  recent_.push_back(Placed{region, level});
  // The loop ends at the region just added at the latest, as its own end plus the context lies
  // past its start.
  while (std::uint64_t{recent_.front().region.offset} + recent_.front().region.length + kZoomContext <= region.offset) {
    recent_.pop_front();
  }
  if (worst) {
    // A new worst region replaces the earlier choice: the zoom starts again with the context
    // before it and the region itself, and `zoom_end_` lets in those that follow closely.
    zoom_.assign(recent_.begin(), recent_.end());
    zoom_end_ = std::uint64_t{region.offset} + region.length + kZoomContext;
  } else if (region.offset < zoom_end_) {
    zoom_.push_back(Placed{region, level});
  }
}

// The damage with its context on both sides, held within the map's range. It stands in the second
// column, one line below its heading.
MapLayout zoom_layout(const MapLayout& map, std::uint64_t offset, std::uint64_t length) {
  MapLayout z;
  // Compared before subtracting, since near the start of the range the unsigned difference would
  // wrap.
  z.from = offset > map.from + kZoomContext ? offset - kZoomContext : map.from;
  z.to = std::min(offset + length + kZoomContext, map.to);
  z.width = kZoomWidth;
  std::uint64_t range = z.to - z.from;
  std::uint64_t cells = std::uint64_t{kZoomWidth} * kZoomRows;
  // Rounded up as in `map_layout`, so the rows do not exceed `kZoomRows`.
  z.bytes_per_pixel = std::max<std::uint64_t>(1, (range + cells - 1) / cells);
  std::uint64_t row_bytes = z.bytes_per_pixel * z.width;
  z.rows = static_cast<std::uint32_t>((range + row_bytes - 1) / row_bytes);
  z.pitch = 16;
  z.row_height = z.pitch - 2;
  z.left = map.left + map.width + 32 + kColumn + kZoomLabels;
  z.top = map.top + kZoomTop + kLine;
  z.picture_width = map.picture_width;
  z.picture_height = map.picture_height;
  return z;
}

void SvgMap::write_head(std::string_view name, std::uint64_t file_size) {
  const MapLayout& l = layout_;
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << l.picture_width << "\" height=\"" << l.picture_height
       << "\" viewBox=\"0 0 " << l.picture_width << " " << l.picture_height
       << "\" font-family=\"monospace\" font-size=\"11\">\n<style>";
  // One class for each kind; the rectangles, marks and legend take their colours from it by
  // number.
  for (std::size_t k = 0; k < kMapKinds; ++k) out_ << ".k" << k << "{fill:" << kStyles[k].colour << "}";
  out_ << "text{fill:#212121}.h{font-weight:bold}.s{fill:#757575}</style>\n"
       << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
       << "<text x=\"8\" y=\"18\" class=\"h\">" << svg_text(name) << ": bytes " << l.from << " to " << l.to - 1
       << " of " << file_size << "; a pixel is " << l.bytes_per_pixel << (l.bytes_per_pixel == 1 ? " byte" : " bytes")
       << ", a row " << l.bytes_per_pixel * l.width << " bytes</text>\n";
  // The scale: offsets within a row along the top, the offset of each row down the left.
  std::uint64_t row_bytes = l.bytes_per_pixel * l.width;
  for (int q = 0; q <= 4; ++q) {
    std::uint32_t x = l.left + l.width * q / 4;
    // The last tick is moved one pixel left, so that it stands over the row's last pixel and not
    // beside it.
    out_ << "<rect x=\"" << x - (q == 4 ? 1 : 0) << "\" y=\"" << l.top - 10
         << "\" width=\"1\" height=\"6\" class=\"s\"/>"
         << "<text x=\"" << x << "\" y=\"" << l.top - 14 << "\" text-anchor=\"middle\">+" << row_bytes * q / 4
         << "</text>\n";
  }
  // At a pitch of 8 the labels, 11 pixels high, would run into each other, so every second row has
  // one.
  std::uint32_t every = l.pitch >= 16 ? 1 : 2;
  for (std::uint32_t row = 0; row < l.rows; row += every) {
    out_ << "<text x=\"" << l.left - 6 << "\" y=\"" << l.top + row * l.pitch + l.row_height - 3
         << "\" text-anchor=\"end\">" << l.from + row * row_bytes << "</text>\n";
  }
  out_ << "<g id=\"map\" shape-rendering=\"crispEdges\">\n";
}

// Splits a region into whole pixels and shares of pixels. At 4 bytes a pixel, region A from 0 to
// 10 fills cells 0 and 1 and leaves 2 bytes in an open cell 2. Region B from 10 to 20 adds 2
// bytes, which closes cell 2, then fills cells 3 and 4. The open cell lasts from one call to the
// next.
void MapCells::add(const Region& region, int node_level) {
  // Counted for regions outside the range too; runs use the difference of two numbers, which the
  // starting point does not change.
  ++seq_;
  MapKind kind = map_kind(region, node_level);
  const MapLayout& l = layout_;
  std::uint64_t s = std::max<std::uint64_t>(region.offset, l.from);
  std::uint64_t e = std::min<std::uint64_t>(std::uint64_t{region.offset} + region.length, l.to);
  while (s < e) {
    std::uint64_t cell = (s - l.from) / l.bytes_per_pixel;
    // Reached when the regions leave a gap: the open pixel gets no more bytes and has to be drawn
    // before a later one.
    if (cell_open_ && cell != cell_) close_cell();
    std::uint64_t cell_start = l.from + cell * l.bytes_per_pixel;
    std::uint64_t cell_end = std::min(cell_start + l.bytes_per_pixel, l.to);
    if (!cell_open_ && s == cell_start && e >= cell_end) {
      // Whole pixels of this region alone: drawn without looking at each.
      std::uint64_t cells = std::max<std::uint64_t>(1, (e - s) / l.bytes_per_pixel);
      std::uint64_t bytes = std::min(cells * l.bytes_per_pixel, e - s);
      put(kind, cell, cells, bytes, true, region, node_level, seq_);
      s += bytes;
      continue;
    }
    if (!cell_open_) {
      cell_open_ = true;
      cell_ = cell;
      cell_first_seq_ = seq_;
    }
    std::uint64_t take = std::min(e, cell_end) - s;
    std::size_t k = index(kind);
    cell_bytes_[k] += take;
    ++cell_regions_[k];
    // The latest region of the kind overwrites the one before; `close_cell` names it in a tooltip
    // of its own when the count for the kind is 1.
    cell_region_[k] = region;
    cell_level_[k] = node_level;
    s += take;
    if (s == cell_end) close_cell();
  }
}

// Chooses the colour of a pixel shared by several regions. A single unplaced byte wins it, so
// damage is not hidden by larger neighbours; otherwise the kind with the most bytes wins, and at a
// tie the one first in `MapKind`.
void MapCells::close_cell() {
  if (!cell_open_) return;
  std::size_t winner = index(MapKind::kUnplaced);
  if (cell_bytes_[winner] == 0) {
    winner = static_cast<std::size_t>(std::max_element(cell_bytes_.begin(), cell_bytes_.end()) - cell_bytes_.begin());
  }
  // Passes 0 bytes, because the pixel's bytes may be of several kinds. They are added below, after
  // `put` has made the run that holds this pixel the current one; added earlier, they could land
  // in the previous run.
  put(static_cast<MapKind>(winner), cell_, 1, 0, cell_regions_[winner] == 1, cell_region_[winner], cell_level_[winner],
      cell_first_seq_);
  for (std::size_t k = 0; k < kMapKinds; ++k) run_.bytes[k] += cell_bytes_[k];
  cell_bytes_.fill(0);
  cell_regions_.fill(0);
  cell_open_ = false;
}

// Adds pixels to the current run or starts a new one. A run is one rectangle: one kind, adjacent
// pixels, one row, and either pixels of a single region or of mixed ones, since its tooltip has to
// be true of the whole.
void MapCells::put(MapKind kind, std::uint64_t cell, std::uint64_t cells, std::uint64_t bytes, bool single,
                   const Region& region, int level, std::uint64_t first_seq) {
  const std::uint64_t width = layout_.width;
  while (cells != 0) {
    // A rectangle cannot wrap, so pixels are split at the row's end: with a width of 512, 5 pixels
    // from cell 510 become 2 and 3.
    std::uint64_t in_row = std::min(cells, width - cell % width);
    bool extends = run_.open && run_.kind == kind && run_.first_cell + run_.cells == cell &&
                   run_.first_cell / width == cell / width && run_.single == single &&
                   (!single || run_.region.offset == region.offset);
    if (!extends) {
      // The old run is written out before its fields are overwritten.
      flush_run();
      run_ = Run{};
      run_.open = true;
      run_.kind = kind;
      run_.first_cell = cell;
      run_.single = single;
      run_.region = region;
      run_.level = level;
      run_.first_seq = first_seq;
    }
    // The last piece may get fewer bytes than its pixels stand for; from `close_cell` it gets
    // none.
    std::uint64_t piece = std::min(bytes, in_row * layout_.bytes_per_pixel);
    run_.bytes[index(kind)] += piece;
    bytes -= piece;
    run_.cells += in_row;
    run_.last_seq = seq_;
    cell += in_row;
    cells -= in_row;
  }
}

// Writes the run as a rectangle with its tooltip: the region itself, or for mixed pixels the
// range, the number of regions and the share of the leading kind.
void MapCells::flush_run() {
  if (!run_.open) return;
  const MapLayout& l = layout_;
  std::string title;
  if (run_.single) {
    title = region_title(run_.region, run_.level);
  } else {
    std::uint64_t first = l.from + run_.first_cell * l.bytes_per_pixel;
    // The last pixel may reach past the range, so the end is cut to it.
    std::uint64_t end = std::min(l.from + (run_.first_cell + run_.cells) * l.bytes_per_pixel, l.to);
    std::uint64_t all = 0;
    for (std::uint64_t b : run_.bytes) all += b;
    title = std::to_string(first) + " to " + std::to_string(end - 1) + ", " + size_text(end - first) + ": " +
            std::to_string(run_.last_seq - run_.first_seq + 1) + " regions, mostly " +
            std::string(kStyles[index(run_.kind)].name) + " (" + percent(share(run_.bytes[index(run_.kind)], all)) +
            ")";
  }
  // A gap of one pixel where a wide region ends tells neighbours of one kind apart.
  std::uint64_t run_end = l.from + (run_.first_cell + run_.cells) * l.bytes_per_pixel;
  // The gap comes where the region really ends; where it goes on in the next row, the rectangle
  // runs to the edge. Runs under 4 pixels keep their full width.
  bool gap =
      run_.single && run_.cells >= kGapWidth && run_end >= std::uint64_t{run_.region.offset} + run_.region.length;
  out_ << "<rect x=\"" << l.left + run_.first_cell % l.width << "\" y=\"" << l.top + run_.first_cell / l.width * l.pitch
       << "\" width=\"" << run_.cells - (gap ? 1 : 0) << "\" height=\"" << l.row_height << "\" class=\"k"
       << index(run_.kind) << "\"><title>" << svg_text(title) << "</title></rect>\n";
  run_.open = false;
}

void MapCells::finish() {
  // The open pixel goes first, as it may still lengthen the run that is then written.
  close_cell();
  flush_run();
}

// To be called once, after the last `add`. SVG paints in document order, so the marks written
// after the map lie on top of it.
void SvgMap::finish(const SpaceFigures& figures, const WalkSummary& walk) {
  cells_.finish();
  out_ << "</g>\n";
  write_marks();
  write_panel(figures, walk);
  write_zoom();
  out_ << "</svg>\n";
}

void SvgMap::write_marks() {
  if (marks_.empty()) return;
  const MapLayout& l = layout_;
  out_ << "<g id=\"damage\" shape-rendering=\"crispEdges\">\n";
  for (const Mark& m : marks_) {
    // Centred on the damage, within its row, a pixel taller than the row each way.
    std::uint64_t cells = m.last_cell - m.first_cell + 1;
    // Widened to `kMarkPixels`, so that damage of one pixel can be seen.
    std::uint64_t wide = std::max<std::uint64_t>(cells, kMarkPixels);
    std::uint64_t row_start = m.first_cell / l.width * l.width;
    // Half the extra width goes to the left, but not past the row's start. For a mark 7 wide,
    // damage in cell 100 starts at 97; in cell 0 it stays at 0.
    std::uint64_t first = m.first_cell - std::min(m.first_cell - row_start, (wide - cells) / 2);
    // Near the right edge the mark moves left to fit: in a row of 512, cell 511 gives 508 and then
    // 505, so it covers 505 to 511.
    first = std::min(first, row_start + l.width - std::min<std::uint64_t>(wide, l.width));
    // Joined damage may run on into the next row; the mark stops at the end of its first one.
    wide = std::min(wide, row_start + l.width - first);
    std::string title = std::to_string(m.offset) + ": " + size_text(m.bytes) + " the walk could not place" +
                        (m.regions == 1 ? std::string() : ", in " + std::to_string(m.regions) + " regions");
    out_ << "<rect x=\"" << l.left + first % l.width << "\" y=\"" << l.top + first / l.width * l.pitch - 1
         << "\" width=\"" << wide << "\" height=\"" << l.row_height + 2 << "\" class=\"k" << index(MapKind::kUnplaced)
         << "\"><title>" << svg_text(title) << "</title></rect>\n";
  }
  out_ << "</g>\n";
}

// Draws the worst damage enlarged, from the regions `keep_for_zoom` has stored, or says that there
// is none in the range shown.
void SvgMap::write_zoom() {
  const MapLayout& l = layout_;
  std::uint32_t x = l.left + l.width + 32 + kColumn;
  std::uint32_t y = l.top + kZoomTop;
  auto line = [&](const std::string& text, const char* cls) {
    out_ << "<text x=\"" << x << "\" y=\"" << y << "\" class=\"" << cls << "\">" << svg_text(text) << "</text>\n";
    y += kLine;
  };
  if (!worst_found_) {
    line("Unplaced bytes: none", "h");
    return;
  }
  MapLayout z = zoom_layout(l, worst_.offset, worst_.length);
  line("The worst damage: " + size_text(worst_.length) + " at " + std::to_string(worst_.offset) + " (of " +
           std::to_string(damaged_regions_) + (damaged_regions_ == 1 ? " region)" : " regions)"),
       "h");
  for (std::uint32_t row = 0; row < z.rows; row += 2) {
    out_ << "<text x=\"" << z.left - 6 << "\" y=\"" << z.top + row * z.pitch + z.row_height - 3
         << "\" text-anchor=\"end\">" << z.from + std::uint64_t{row} * z.bytes_per_pixel * z.width << "</text>\n";
  }
  out_ << "<g id=\"zoom\" shape-rendering=\"crispEdges\">\n";
  // A second `MapCells` with its own layout gives the zoom the map's colours and tooltips; it
  // clips regions that reach beyond the zoomed range.
  MapCells zoom(out_, z);
  for (const Placed& p : zoom_) zoom.add(p.region, p.level);
  zoom.finish();
  out_ << "</g>\n";
  y = z.top + z.rows * z.pitch + kLine - 2;
  line("bytes " + std::to_string(z.from) + " to " + std::to_string(z.to - 1) + "; a pixel is " +
           size_text(z.bytes_per_pixel),
       "s");
}

// Writes two columns of text beside the map. The figures are those passed to `finish` and cover
// the whole file, even when the map shows a part of it.
void SvgMap::write_panel(const SpaceFigures& f, const WalkSummary& walk) {
  const MapLayout& l = layout_;
  std::uint32_t x = l.left + l.width + 32;
  std::uint32_t y = l.top;
  // `y` is the baseline of the next line; the helpers share it, so the order of the calls is the
  // order on the page.
  auto line = [&](const std::string& text, const char* cls = nullptr) {
    out_ << "<text x=\"" << x << "\" y=\"" << y << "\"" << (cls ? std::string(" class=\"") + cls + "\"" : "") << ">"
         << svg_text(text) << "</text>\n";
    y += kLine;
  };
  auto swatch = [&](std::size_t kind, std::uint32_t at_x) {
    // Starts 10 above the baseline, to stand level with the text beside it.
    out_ << "<rect x=\"" << at_x << "\" y=\"" << y - 10 << "\" width=\"18\" height=\"11\" class=\"k" << kind << "\"/>";
  };

  line("Legend", "h");
  for (std::size_t k = 0; k < kMapKinds; ++k) {
    swatch(k, x);
    out_ << "<text x=\"" << x + 26 << "\" y=\"" << y << "\">" << kStyles[k].name << "</text>\n";
    y += kLine;
  }
  y += kLine / 2;
  line("The whole file", "h");
  auto figure = [&](const std::string& label, const std::string& value) {
    std::string padded = label;
    padded.resize(17, ' ');
    line(padded + value);
  };
  figure("size", std::to_string(f.file_size) + " bytes");
  figure("live", std::to_string(f.live_bytes()) + " bytes (" + percent(share(f.live_bytes(), f.file_size)) + ")");
  figure("free", std::to_string(f.free_bytes) + " bytes (" + percent(f.free_share()) + ") in " +
                     std::to_string(f.free_extents) + " extents");
  figure("largest free", f.free_extents == 0 ? std::string("none")
                                             : std::to_string(f.largest_free_bytes) + " bytes at " +
                                                   std::to_string(f.largest_free_offset));
  figure("pack gives back", std::to_string(f.pack_gives_back()) + " bytes");
  figure("tree", "height " + std::to_string(walk.height) + ", " + std::to_string(f.leaf_nodes) + " leaves, " +
                     std::to_string(f.inner_nodes) + " inner nodes");
  figure("free-node list", std::to_string(f.freed_nodes) + " nodes, " + std::to_string(f.freed_node_bytes) + " bytes");
  figure("values", std::to_string(f.value_blocks) + " blocks, " + std::to_string(f.block_bytes) + " bytes");
  figure("unplaced", std::to_string(f.unplaced_bytes) + " bytes");
  y += kLine / 2;
  line("Findings of the walk: " + (walk.finding_count == 0 ? std::string("none") : std::to_string(walk.finding_count)),
       "h");
  std::size_t listed = 0;
  for (const Finding& finding : walk.findings) {
    if (listed == kFindingsListed) break;
    std::string text = std::to_string(finding.offset) + ": " + finding.sentence;
    // The tooltip has the whole sentence, the visible text at most 56 bytes of it.
    out_ << "<text x=\"" << x << "\" y=\"" << y << "\"><title>" << svg_text(text) << "</title>"
         << svg_text(cut(text, kFindingText)) << "</text>\n";
    y += kLine;
    ++listed;
  }
  // Counts from `finding_count`, which also covers findings that are not in the list.
  if (walk.finding_count > listed) line(std::to_string(walk.finding_count - listed) + " more: dbv check lists them");

  // The second column: free extents by size, then values by type.
  x += kColumn;
  y = l.top;
  line("Free extents by size (bytes, tags included)", "h");
  // Starts at 1 so that the bar heights do not divide by zero when there is no free extent; the
  // line under the chart then prints 0.
  std::size_t most = 1;
  for (const SizeBucket& b : f.free_sizes) most = std::max(most, b.count);
  std::uint32_t base = y + kChartHeight;
  for (std::size_t k = kFirstBucket; k < kSizeBuckets; ++k) {
    const SizeBucket& b = f.free_sizes[k];
    std::uint32_t bx = x + static_cast<std::uint32_t>(k - kFirstBucket) * kBarWidth;
    if (b.count != 0) {
      // Scaled to the fullest bucket, with at least one pixel for a bucket in use: if that one has
      // 200 extents, 50 give a height of 25, and 1 gives 1 rather than 0.
      auto h = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, b.count * kChartHeight / most));
      out_ << "<rect x=\"" << bx << "\" y=\"" << base - h << "\" width=\"" << kBarWidth - 2 << "\" height=\"" << h
           << "\" fill=\"#757575\"><title>" << bucket_range(k) << " bytes: " << b.count
           << (b.count == 1 ? " extent, " : " extents, ") << b.bytes << " bytes</title></rect>\n";
    }
    // Labels stand under buckets 3, 7, 11 and so on, as "8", "128" and "2K"; at 11 pixels a bar,
    // closer ones would collide.
    if ((k - kFirstBucket) % 4 == 0) {
      out_ << "<text x=\"" << bx << "\" y=\"" << base + 13 << "\" class=\"s\">" << size_label(k) << "</text>\n";
    }
  }
  out_ << "<rect x=\"" << x << "\" y=\"" << base << "\" width=\"" << (kSizeBuckets - kFirstBucket) * kBarWidth
       << "\" height=\"1\" class=\"s\"/>\n";
  y = base + 13 + kLine;
  line("most in one size: " + std::to_string(most == 1 && f.free_extents == 0 ? 0 : most) + " extents", "s");
  y += kLine / 2;
  line("Values by type", "h");
  std::size_t types = 0;
  for (const auto& [code, t] : f.values) {
    if (types == kTypesListed) break;
    // A made-up block with the type code alone, enough for `map_kind` to give the swatch the
    // colour this type has on the map.
    Region as_block{RegionKind::kBlock, 0, 0, 0, 0, code};
    swatch(index(map_kind(as_block, -1)), x);
    std::string text = std::to_string(code) + " " + type_letter_text(code) + " " + std::string(type_name(code));
    text.resize(std::max<std::size_t>(text.size() + 1, 24), ' ');
    out_ << "<text x=\"" << x + 26 << "\" y=\"" << y << "\">" << svg_text(text) << t.count
         << (t.count == 1 ? " value, " : " values, ") << t.bytes << " bytes</text>\n";
    y += kLine;
    ++types;
  }
  if (f.values.size() > types) line(std::to_string(f.values.size() - types) + " more types");
}

}  // namespace dbv::tools
