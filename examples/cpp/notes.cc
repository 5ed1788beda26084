// Keeps a note of every kind in NOTES.DBV and reads them back: a string, a
// number, a date, a logical and an array, one replaced and one removed; then
// checks the closed file and reads its strings from its bytes, as dbv check
// and dbv dump see them.
//
//   notes [FOLDER]
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dbv/inspect.h>
#include <dbv/values.h>

namespace {

// Takes any result as its Status and returns 1, so that main can report a failure and leave in one
// statement.
int fail(const char* what, const dbv::Status& status) {
  std::fprintf(stderr, "notes: %s: %s (%d)\n", what, status.text().c_str(), status.code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  std::unique_ptr<dbv::Files> files = dbv::NewPosixFiles();
  std::unique_ptr<dbv::Clock> clock = dbv::NewSystemClock();
  dbv::Memory memory;
  // Declared after the files, memory and clock it is built on, so it is destroyed before them.
  dbv::Store store(*files, memory, *clock);

  dbv::Result<dbv::ValueFile> opened = dbv::ValueFile::open(store, folder + "/NOTES", {.mode = dbv::OpenMode::kShared});
  if (!opened) return fail("open", opened);
  // A reference into opened, not a second file object: opened has to live as long as notes is
  // used.
  dbv::ValueFile& notes = opened.value;

  dbv::Item list = dbv::Item::NewArray(3);
  (*list.array())[0] = dbv::Item::Character("milk");
  (*list.array())[1] = dbv::Item::Integer(12);
  (*list.array())[2] = dbv::Item::Logical(true);

  // The order here fixes the indices used below: pointers[0] is the string, 1 the number, 2 the
  // date and 3 the logical.
  const dbv::Item kept[] = {dbv::Item::Character("a note of any length"), dbv::Item::Number(2.5),
                            dbv::Item::Date("20270103"), dbv::Item::Logical(false)};
  dbv::Pointer pointers[4];
  for (int i = 0; i < 4; ++i) {
    dbv::Result<dbv::Pointer> put = notes.put(kept[i]);
    if (!put) return fail("put", put);
    pointers[i] = put.value;
  }
  dbv::Result<dbv::Pointer> array = notes.put(list);
  if (!array) return fail("put the array", array);

  // A pointer is six characters: a program keeps them in its own records.
  std::printf("pointer of the string: %zu characters\n", pointers[0].text().size());

  dbv::Result<dbv::Item> text = notes.get(pointers[0]);
  dbv::Result<dbv::Item> number = notes.get(pointers[1]);
  dbv::Result<dbv::Item> date = notes.get(pointers[2]);
  dbv::Result<dbv::Item> logical = notes.get(pointers[3]);
  // The chain picks the first result that failed: if number and date both failed, number is
  // reported. The last one needs no test, since it is reached only when the other three succeeded.
  if (!text || !number || !date || !logical)
    return fail("get", !text ? text : !number ? number : !date ? date : logical);
  std::printf("string: %s\n", text.value.text().c_str());
  std::printf("number: %g\n", number.value.number());
  std::printf("date: %s\n", date.value.date().c_str());
  std::printf("logical: %s\n", logical.value.logical() ? "true" : "false");

  // The array is read back whole through its own pointer, and each element is printed by the kind
  // stored at that index: character, number, logical.
  dbv::Result<dbv::Array> elements = notes.get_array(array.value);
  if (!elements) return fail("get the array", elements);
  std::printf("array: %s, %g, %s\n", elements.value[0].text().c_str(), elements.value[1].number(),
              elements.value[2].logical() ? "true" : "false");

  // The new pointer is kept apart from pointers[0], which stays as it was so that the old one can
  // be tried afterwards.
  dbv::Result<dbv::Pointer> replaced = notes.replace(pointers[0], dbv::Item::Character("a longer note, replaced"));
  if (!replaced) return fail("replace", replaced);
  std::printf("replaced: %s\n", notes.get(replaced.value).value.text().c_str());
  // The old pointer designates nothing now.
  std::printf("the old pointer refused: %s\n", notes.get(pointers[0]).ok() ? "no" : "yes");

  if (dbv::Status removed = notes.remove(pointers[1]); !removed) return fail("remove", removed);
  std::printf("the removed one refused: %s\n", notes.get(pointers[1]).ok() ? "no" : "yes");

  // Closed before the snapshot is taken, so that the check reads the finished file. The snapshot
  // is given the full name with its extension, while the open above was given the name without it.
  if (dbv::Status closed = notes.close(); !closed) return fail("close", closed);

  dbv::inspect::Snapshot snapshot = dbv::inspect::Snapshot::open(*files, folder + "/NOTES.DBV");
  // A file that was read but is no DBV file leaves the problem text empty, so the message for that
  // case is supplied here.
  if (!snapshot.problem().empty() || !snapshot.is_dbv()) {
    std::fprintf(stderr, "notes: NOTES.DBV: %s\n",
                 snapshot.problem().empty() ? "no DBV file" : snapshot.problem().c_str());
    return 1;
  }
  std::vector<dbv::inspect::Region> blocks;
  dbv::inspect::CheckOptions options;
  options.keep_regions = false;
  // Runs during check and copies each block region into blocks, so check has to come before the
  // loop that reads them.
  options.on_region = [&](const dbv::inspect::Region& r) {
    if (r.kind == dbv::inspect::RegionKind::kBlock) blocks.push_back(r);
  };
  dbv::inspect::Report report = snapshot.check(options);
  std::printf("check: %s", dbv::inspect::check_text(report).c_str());
  std::printf("value blocks: %zu\n", report.value_blocks);
  for (const dbv::inspect::Region& r : blocks) {
    // The value may be absent or not decoded; both are tested before the item's type and text are
    // used.
    std::optional<dbv::inspect::BlockValue> v = snapshot.value_at(r.offset, r.counter);
    if (v && v->decoded && v->item.type() == dbv::ItemType::kCharacter) {
      std::printf("a string in the file: %s\n", v->item.text().c_str());
    }
  }
  return 0;
}
