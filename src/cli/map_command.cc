/*
 * Draws a DBV file's regions as a picture while the file is being walked. The callback checks the
 * arguments and opens the file, then a local function passes each region to both the space figures
 * and the SVG writer. An SVG goes straight to the output; for a PNG it is collected in memory and
 * converted by an outside program first. Bad arguments give exit status 2, a failed read,
 * conversion or write 1.
 */
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "cli/output_guard.h"
#include "host/program.h"
#include "tools/map/map_svg.h"
#include "tools/verify/space_figures.h"

namespace dbv::cli {

namespace {

// Only ASCII letters are folded, whatever the locale: MAP.PNG counts as a PNG name, and so does a
// bare ".png".
bool png_name(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".png";
}

// The SVG drawn as a PNG by librsvg's rsvg-convert; empty, with the reason
// on standard error, when it cannot be.
std::string png_of(const std::string& svg) {
  host::ProgramRun run = host::run_program({"rsvg-convert", "--format=png"}, svg);
  if (!run.started) {
    std::cerr << "dbv map: a PNG is drawn by rsvg-convert (Debian package librsvg2-bin), which could not be run;"
                 " an SVG needs nothing (-o MAP.svg)\n";
    return {};
  }
  // Success without output is a failure too, because the caller knows a failure only by the empty
  // string.
  if (run.status != 0 || run.out.empty()) {
    // Only the first line of the program's complaint is shown; without a line end, find gives npos
    // and substr takes the whole text.
    std::string why = run.err.substr(0, run.err.find('\n'));
    std::cerr << "dbv map: rsvg-convert could not draw the PNG" << (why.empty() ? "" : ": " + why) << "\n";
    return {};
  }
  return std::move(run.out);
}

}  // namespace

void add_map_command(CLI::App& app) {
  struct Args {
    std::string path;
    std::string output;
    std::string format;
    std::uint32_t width = tools::MapOptions{}.width;
    std::uint64_t from = 0;
    std::uint64_t to = tools::MapOptions{}.to;
  };
  auto args = std::make_shared<Args>();
  CLI::App* map = app.add_subcommand(
      "map", "Draw a DBV file as one SVG or PNG picture: its regions coloured by kind, in file order,\n"
             "beside its space figures. Exit status 1 when the file cannot be read or the picture written");
  map->add_option("FILE", args->path, "the DBV file")->required();
  map->add_option("-o,--output", args->output,
                  "the picture to write (a name ending in .png: a PNG); - for standard output")
      ->required();
  map->add_option("--format", args->format, "svg or png; by default png for a name ending in .png, else svg")
      ->check(CLI::IsMember({"svg", "png"}));
  map->add_option("--width", args->width, "pixels in one row of the map")
      ->capture_default_str()
      ->check(CLI::Range(64, 4096));
  map->add_option("--from", args->from, "first offset to draw (0x for hexadecimal)");
  map->add_option("--to", args->to, "offset to stop before; the end of the file when left out");
  map->callback([args] {
    // Comes before the output is opened, since opening truncates it and would destroy a file that
    // is still to be read. Standard output has no path to compare.
    if (args->output != "-" && !output_apart("map", args->output, read_files(args->path), std::cerr)) {
      exit_status() = 2;
      return;
    }
    std::unique_ptr<StreamedFile> file = StreamedFile::open("map", args->path, std::cerr);
    if (!file || !file->require_dbv(std::cerr)) {
      exit_status() = 1;
      return;
    }
    std::uint64_t size = file->bytes().size();
    // An end past the file is cut back to its size: with 5000 bytes, --to 9000 stops at 5000 and
    // --from 5000 is refused. The message names whichever bound applied.
    std::uint64_t end = std::min(args->to, size);
    if (args->from >= end) {
      std::cerr << "dbv map: nothing to draw: --from " << args->from << " is not below " << end
                << (args->to < size ? " (--to)" : " (the end of the file)") << "\n";
      exit_status() = 2;
      return;
    }
    // The picture is drawn as the walk goes: neither the regions nor the file stay in memory.
    auto draw = [&](std::ostream& out) {
      tools::SvgMap svg(out, args->path, size, tools::map_layout(size, {args->width, args->from, args->to}));
      tools::SpaceFigures figures;
      figures.file_size = size;
      tools::VerifyOptions options;
      // The walk has taken what it read from the bytes before it hands a region
      // on, so reading a node's level here changes nothing under it.
      options.on_region = [&](const tools::Region& r) {
        // Only nodes have a level; the other kinds are passed on with -1.
        int level = r.kind == tools::RegionKind::kNode ? tools::node_level(file->bytes(), r) : -1;
        tools::add_region(figures, r, level);
        svg.add(r, level);
      };
      tools::Report report = file->walk(options);
      // Comes after the walk, as the figures, the height and the findings are complete only then.
      svg.finish(figures, {report.height, report.findings, report.finding_count()});
    };
    // A format given outright wins over the name: --format svg with -o a.png writes an SVG.
    bool png = args->format.empty() ? png_name(args->output) : args->format == "png";
    std::string picture;
    if (png) {
      // Its SVG, a few megabytes at most, is drawn first; the output is
      // touched only once the PNG is there.
      std::ostringstream svg;
      draw(svg);
      picture = png_of(svg.str());
      if (picture.empty()) {
        exit_status() = 1;
        return;
      }
    }
    std::ofstream file_out;
    std::ostream* out = &std::cout;
    if (args->output != "-") {
      // A failed open sets the stream's failbit, so the drawing is skipped and the check below
      // reports it.
      file_out.open(args->output, std::ios::binary | std::ios::trunc);
      out = &file_out;
    }
    if (*out) {
      if (png) {
        out->write(picture.data(), static_cast<std::streamsize>(picture.size()));
      } else {
        draw(*out);
      }
      out->flush();
      // Closing writes out what is left and records a failure in the stream, so it has to come
      // before the check. Standard output stays open for main, which closes it.
      if (args->output != "-") file_out.close();
    }
    if (!*out) {
      std::cerr << "dbv map: " << args->output << ": the output could not be written\n";
      exit_status() = 1;
      return;
    }
    // The file is read during the walk, so a failed read is known only now. The picture stays
    // where it was written, but the status tells that it may be incomplete.
    if (!file->read_whole(std::cerr)) exit_status() = 1;
  });
}

}  // namespace dbv::cli
