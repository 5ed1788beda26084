/*
 * Turns a DOS path into a POSIX one by rewriting its text, then matches it against the file
 * system. A path that exists as written is returned after one stat; otherwise it is rebuilt from
 * left to right, and a directory is scanned only for a component whose exact name is absent.
 * System calls go through the Syscalls object the caller passes, or a temporary one.
 */
#include "host/dos_path.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "host/syscalls.h"

namespace dbv::host {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool present(Syscalls& sys, const std::string& path) {
  struct stat info;
  return sys.stat_path(path.c_str(), &info) == 0;
}

// The entry of `dir` that equals `name` but for letter case, if any.
std::optional<std::string> find_folded(Syscalls& sys, const std::string& dir, std::string_view name) {
  DIR* d = sys.opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = sys.readdir(d)) {
    std::string_view candidate(entry->d_name);
    if (!same_folded(candidate, name)) continue;
    // Scans on after a match, since a later entry may sort lower: TWIN.DBV beats twin.dbv in
    // either order.
    if (!best || candidate < *best) best = std::string(candidate);
  }
  sys.closedir(d);
  return best;
}

}  // namespace

std::string dos_to_posix(std::string_view dos_path) {
  std::string_view path = dos_path.substr(0, dos_path.find('\0'));
  bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) path.remove_prefix(2);
  std::string posix(path);
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  return posix;
}

std::string resolve_dos_path(std::string_view dos_path) {
  Syscalls sys;
  return resolve_dos_path(dos_path, sys);
}

std::string resolve_dos_path(std::string_view dos_path, Syscalls& sys) {
  std::string path = dos_to_posix(dos_path);
  if (path.empty() || present(sys, path)) return path;
  // Walk the components; once one matches nothing, the rest is new and kept
  // as given.
  std::string resolved;
  std::size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  bool matching = true;
  // Equality lets a trailing slash through: for "/Data/" the last pass starts at 6, the path's
  // size, and its empty name leaves just the slash.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view name(path.data() + start, end - start);
    // Taken before the slash is added; empty for a relative path's first component, which
    // find_folded reads as ".".
    std::string dir = resolved;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    // Once matching is false the test stops here, so no further stat or scan is made.
    bool as_given =
        !matching || name.empty() || name == "." || name == ".." || present(sys, resolved + std::string(name));
    if (as_given) {
      resolved += name;
    } else if (auto found = find_folded(sys, dir, name)) {
      resolved += *found;
    } else {
      resolved += name;
      matching = false;
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  return resolved;
}

}  // namespace dbv::host
