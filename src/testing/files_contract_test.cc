// The in-memory file services, alone, through the forwarding wrapper, through
// the cache layer and through the fault injector with nothing armed, answer
// as the POSIX ones do:
// each sequence of calls below runs against all of them, and every answer,
// position and byte read must agree.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/cached_files.h"
#include "testing/fault_files.h"
#include "testing/files_wrapper.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

constexpr int kRwAll = dos::kReadWrite | dos::kDenyAll;
constexpr int kRwNone = dos::kReadWrite | dos::kDenyNone;
constexpr int kRoNone = dos::kReadOnly | dos::kDenyNone;
constexpr std::uint32_t kLastPosition = 0xFFFFFFFFu;

// Runs calls against one implementation and records every answer; names are
// relative to `root`.
class Calls {
 public:
  // The root goes into the names passed on but not into the recorded answers, so a run in a
  // temporary directory can be compared with one in memory.
  Calls(Files& files, std::string root) : files_(files), root_(std::move(root)) {}
  int create(const std::string& name) { return record(files_.create(root_ + name, &last_)); }
  int create_new(const std::string& name) { return record(files_.create_new(root_ + name, &last_)); }
  int open(const std::string& name, int mode) { return record(files_.open(root_ + name, mode, &last_)); }
  int handle() const { return last_; }
  // A new empty file, open twice read-write and shared: the two handles.
  std::pair<int, int> two_handles(const std::string& name) {
    // create() holds the new file deny-all, so it has to be closed before the shared opens can
    // succeed. The first handle is saved because the second open overwrites last_.
    create(name);
    close(handle());
    open(name, dos::kReadWrite | dos::kDenyNone);
    const int first = handle();
    open(name, dos::kReadWrite | dos::kDenyNone);
    return {first, handle()};
  }
  // Adds two answers to the list: the error with the count, then the position the write left
  // behind.
  int write(int handle, std::uint32_t at, const std::string& bytes) {
    std::uint32_t done = 0;
    int e = files_.write_at(handle, at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    return transfer(handle, e, done);
  }
  // A write at the handle's position.
  int put(int handle, const std::string& bytes) {
    std::uint32_t done = 0;
    int e = files_.write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    return transfer(handle, e, done);
  }
  int write2(int handle, std::uint32_t at, const std::string& a, const std::string& b) {
    std::uint32_t done = 0;
    int e = files_.write2_at(handle, at, a.data(), static_cast<std::uint32_t>(a.size()), b.data(),
                             static_cast<std::uint32_t>(b.size()), &done);
    return transfer(handle, e, done);
  }
  std::string read(int handle, std::uint32_t at = 0) {
    // Reads ask for 64 bytes at most, so a sequence has to keep its files shorter than that for
    // their whole contents to be compared.
    std::string bytes(64, '\0');
    std::uint32_t done = 0;
    transfer(handle, files_.read_at(handle, at, bytes.data(), 64, &done), done);
    bytes.resize(done);
    results_.push_back(bytes);
    return bytes;
  }
  // A read at the handle's position.
  std::string get(int handle, std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t done = 0;
    transfer(handle, files_.read(handle, bytes.data(), count, &done), done);
    bytes.resize(done);
    results_.push_back(bytes);
    return bytes;
  }
  int seek(int handle, std::int64_t offset, int origin) {
    std::uint32_t position = 7;  // what a failed seek leaves in it is no answer
    int e = files_.seek(handle, offset, origin, &position);
    // Errors are recorded as negative numbers to keep them apart from positions: a refusal with
    // error 5 gives -5, a move to offset 5 gives 5.
    return record(e == dos::kOk ? static_cast<std::int64_t>(position) : -e);
  }
  int size(int handle) {
    std::uint32_t bytes = 0;
    int e = files_.size(handle, &bytes);
    // The position is recorded ahead of the size, which shows whether asking for the size moved
    // it.
    position(handle);
    return record(e * 100000 + static_cast<int>(bytes));
  }
  int exists(const std::string& name) {
    bool found = false;
    int e = files_.exists(root_ + name, &found);
    // Packs both answers into one number: 1 for a file found, 0 for none, and ten times the error
    // when the call failed.
    return record(e * 10 + (found ? 1 : 0));
  }
  int lock(int handle, std::uint32_t at, std::uint32_t length) { return record(files_.lock(handle, at, length)); }
  int unlock(int handle, std::uint32_t at, std::uint32_t length) { return record(files_.unlock(handle, at, length)); }
  int commit(int handle) { return record(files_.commit(handle)); }
  int commit_directory(const std::string& name) { return record(files_.commit_directory(root_ + name)); }
  int remove(const std::string& name) { return record(files_.remove(root_ + name)); }
  int same(int a, int b) {
    bool same = false;
    int e = files_.same_file(a, b, &same);
    return record(e * 10 + (same ? 1 : 0));
  }
  int close(int handle) { return record(files_.close(handle)); }
  const std::vector<std::string>& results() const { return results_; }

 private:
  // Numbers are stored as text so that they share one list with the bytes read. The list keeps the
  // full 64-bit value, while the returned int can't hold the highest positions.
  int record(std::int64_t result) {
    results_.push_back(std::to_string(result));
    return static_cast<int>(result);
  }
  // The answer, the count and the position the transfer left.
  int transfer(int handle, int error, std::uint32_t done) {
    // An error of 5 with 3 bytes done is recorded as 500003, so a wrong count shows even when the
    // errors agree.
    record(error * 100000 + static_cast<std::int64_t>(done));
    position(handle);
    return error;
  }
  void position(int handle) {
    std::uint32_t here = 0;
    // A handle without a position adds no answer. If only one implementation has one, the lists go
    // out of step, and departure() reports that as a difference.
    if (files_.seek(handle, 0, dos::kFromCurrent, &here) == dos::kOk) record(here);
  }
  Files& files_;
  std::string root_;
  int last_ = 0;
  std::vector<std::string> results_;
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Sequence {
  const char* name;
  std::function<void(Calls&)> run;
};

// Each sequence starts with no files and no open handles, because the test builds new file
// services for every one. It may therefore leave files open or in place at its end.
const Sequence kSequences[] = {
    {"CreateLeavesAnOpenFileWhole",
     [](Calls& c) {
       c.create("A.DBV");
       // The handle is saved before the second create, which passes the same variable to the files
       // again.
       int a = c.handle();
       c.write(a, 0, "abc");
       c.create("A.DBV");  // refused: another handle holds it
       c.read(a);
       c.close(a);
       c.create("A.DBV");  // held by nobody now: emptied
       c.read(c.handle());
       c.close(c.handle());
     }},
    {"CreateNewNeverEmptiesAFile",
     [](Calls& c) {
       c.create_new("N.DBV");
       int n = c.handle();
       c.write(n, 0, "abc");
       c.close(n);
       c.create_new("N.DBV");  // refused: the name is taken
       c.create_new("n.dbv");  // in any letter case
       // Reading the file back shows that neither refused call touched its three bytes.
       c.open("N.DBV", kRwNone);
       c.read(c.handle());
       c.close(c.handle());
     }},
    {"CreateHoldsTheFileDenyAll",
     [](Calls& c) {
       c.create("B.DBV");
       int b = c.handle();
       // The plain open meets the deny-all hold of the creating handle; the next one asks to
       // bypass sharing, and what it writes has to be visible through b.
       c.open("B.DBV", kRwNone);
       c.open("B.DBV", kRwNone | dos::kBypassShare);
       int bypass = c.handle();
       c.write(bypass, 0, "xy");
       c.read(b);
       c.close(bypass);
       c.close(b);
     }},
    {"SameFileAndRemove",
     [](Calls& c) {
       auto [first, second] = c.two_handles("C.DBV");
       c.create("D.DBV");
       int other = c.handle();
       c.same(first, second);
       c.same(first, other);
       // 99 stands for a handle that was never given out, so the answer here is about the error.
       c.same(first, 99);
       c.remove("C.DBV");
       // The first removal takes the name away while two handles are open; the second finds out
       // whether the name is really gone. The write and read after that show whether both handles
       // still share the old bytes.
       c.remove("C.DBV");
       c.open("C.DBV", kRwAll);
       c.write(first, 0, "still");
       c.read(second);
       c.create("C.DBV");  // a new file of the old name
       c.same(first, c.handle());
     }},
    {"ABypassingWriteIsSeenAtOnce",
     [](Calls& c) {
       c.create("S.DBV");
       int sole = c.handle();
       c.write(sole, 0, "kept bytes");
       c.commit(sole);
       c.commit_directory("S.DBV");
       // This read and the size after it give a caching layer the chance to keep what it saw. The
       // bypassing writes then turn "kept bytes" into "KEPT bytes and more", 19 bytes long, so an
       // answer from stale memory would differ in contents and in size.
       c.read(sole);
       c.size(sole);
       c.open("S.DBV", kRwNone | dos::kBypassShare);
       int patch = c.handle();
       c.write(patch, 0, "KEPT");
       c.write(patch, 10, " and more");
       c.read(sole);  // the sole handle forgot what it kept
       c.size(sole);
       c.close(patch);
       c.read(sole);
     }},
    {"OpenModesAndShares",
     [](Calls& c) {
       c.create("M.DBV");
       c.close(c.handle());
       for (int mode : {1, 3, dos::kReadWrite | 0x20, dos::kReadWrite | 0x30, dos::kReadWrite, kRwNone | 0x80, kRoNone,
                        kRwAll, dos::kReadOnly | dos::kDenyAll}) {
         c.open("M.DBV", mode);  // the first four are no mode; the two deny-all ones are refused
       }
       // Several opens of the loop can succeed while last_ holds one handle, so they are closed by
       // number. A number that names no open handle adds its error to the answers, which also ties
       // the implementations to the same numbering.
       for (int h = 5; h < 9; ++h) c.close(h);
       c.open("M.DBV", dos::kReadOnly | dos::kDenyAll);
       c.open("M.DBV", kRoNone);
       c.open("M.DBV", kRoNone | dos::kBypassShare);
     }},
    {"MissingFiles",
     [](Calls& c) {
       c.exists("NONE.DBV");
       c.open("NONE.DBV", kRwNone);
       c.remove("NONE.DBV");
       c.create("HERE.DBV");
       c.exists("HERE.DBV");
       c.exists("here.dbv");
     }},
    {"NamesDifferingInLetterCaseNameOneFile",
     [](Calls& c) {
       c.create("mixed.Dbv");
       c.write(c.handle(), 0, "lower");
       c.close(c.handle());
       c.open("MIXED.DBV", kRwNone);
       c.read(c.handle());
       c.close(c.handle());
       c.create("Mixed.dbv");  // empties the file there rather than adding a name
       c.close(c.handle());
       c.open("mixed.Dbv", kRwNone);
       c.read(c.handle());
       c.close(c.handle());
       c.remove("MIXED.dbv");
       c.exists("mixed.Dbv");
       // The length is given because a string built from the literal alone would stop at the NUL:
       // 7 characters, the NUL and 8 more make 16.
       c.open(std::string("NUL.DBV\0trailing", 16), kRwAll);  // the name ends at its NUL
       c.create(std::string("NUL.DBV\0trailing", 16));
       c.close(c.handle());
       c.exists("NUL.DBV");
     }},
    {"PositionsAndSeeks",
     [](Calls& c) {
       c.create("P.DBV");
       int h = c.handle();
       c.put(h, "abcdef");
       // From 2, three bytes give "cde" and leave the position at 5; one back is 4. The refused
       // seek must leave it there, which the seek by 0 records.
       c.seek(h, 2, dos::kFromStart);
       c.get(h, 3);
       c.seek(h, -1, dos::kFromCurrent);
       c.seek(h, -10, dos::kFromCurrent);  // before the start: refused, the position kept
       c.seek(h, 0, dos::kFromCurrent);
       c.seek(h, -2, dos::kFromEnd);
       c.seek(h, 1, 3);  // no origin
       // One more than the highest 32-bit offset, so an implementation that merely cut the value
       // down would land on 0.
       c.seek(h, std::int64_t{1} << 32, dos::kFromStart);
       c.seek(h, std::int64_t{1} << 34, dos::kFromCurrent);
       c.seek(h, 0, dos::kFromCurrent);
       c.seek(h, 10, dos::kFromStart);  // past the end
       c.get(h, 4);
       c.read(h, 4);
       c.read(h, 100);
       // Turns "abcdef" into "aXYZef". The empty pair at 4 is then a write of nothing, and the
       // size shows whether it cut the file to "aXYZ".
       c.write2(h, 1, "XY", "Z");
       c.write2(h, 4, "", "");
       c.size(h);
       c.write(h, 0, "");
       c.write(h, kLastPosition, "beyond");  // nothing fits behind the last position
       c.read(h, kLastPosition);
       c.size(h);
     }},
    {"AWriteOfNothingSetsTheSize",
     [](Calls& c) {
       c.create("Z.DBV");
       int h = c.handle();
       c.put(h, "abcdef");
       // The empty write happens at position 3, so it leaves "abc"; the one at 8 then adds five
       // zeros.
       c.seek(h, 3, dos::kFromStart);
       c.put(h, "");
       c.size(h);
       c.read(h);
       c.write(h, 8, "");  // extends with zeros
       c.read(h);
       c.size(h);
     }},
    {"RegionLocks",
     [](Calls& c) {
       auto [a, b] = c.two_handles("L.DBV");
       // The handle a holds offsets 0 to 9. A region from 8 to 11 overlaps it, while one from 10
       // to 14 only touches it and is free for b.
       c.lock(a, 0, 10);
       c.lock(a, 5, 2);  // held by the handle itself
       c.lock(b, 8, 4);  // held by another handle
       c.lock(b, 10, 5);
       c.lock(a, 3, 0);  // an empty region locks nothing
       c.lock(b, 3, 0);
       c.unlock(b, 3, 0);
       c.unlock(a, 0, 5);  // not a region as locked
       c.unlock(b, 0, 10);
       c.unlock(a, 0, 10);
       c.lock(b, 0, 10);
       // Start and length add up to 2 to the power of 32, which wraps to 0 in 32 bits, so an
       // overlap test done in that width would go wrong here.
       c.lock(a, 0xFFFFFFF0u, 0x10);  // up to the last offset
       c.close(b);                    // its regions go with it
       // Covers both regions b held, 0 to 9 and 10 to 14, so it would be refused if closing b had
       // left either behind.
       c.lock(a, 0, 15);
       c.lock(99, 0, 1);
       c.unlock(99, 0, 1);
       c.unlock(a, 0, 15);
     }},
    {"AReadOnlyHandleWritesNothing",
     [](Calls& c) {
       c.create("R.DBV");
       c.write(c.handle(), 0, "abc");
       c.close(c.handle());
       c.open("R.DBV", kRoNone);
       int r = c.handle();
       // Moves off 0 so that the positions recorded after the refused writes show whether those
       // moved it.
       c.seek(r, 1, dos::kFromStart);
       c.write(r, 2, "x");
       c.put(r, "x");
       // On a writable handle this would empty the file; the size and the read after it show that
       // the three bytes are still there.
       c.write(r, 0, "");
       c.size(r);
       c.read(r);
       c.commit(r);
     }},
    {"ClosedAndUnknownHandles",
     [](Calls& c) {
       c.create("H.DBV");
       int h = c.handle();
       c.close(h);
       // Besides the handle just closed, the numbers 0, 4 and 99 are tried, none of which this
       // sequence was given.
       for (int bad : {h, 0, 4, 99}) {
         c.close(bad);
         c.write(bad, 0, "x");
         c.put(bad, "x");
         c.read(bad);
         c.get(bad, 1);
         c.seek(bad, 0, dos::kFromStart);
         c.size(bad);
         c.commit(bad);
         c.same(bad, bad);
       }
     }},
};

// The first answer where `fake` departs from `real`, with those behind it
// ("" when they agree).
std::string departure(const std::vector<std::string>& fake, const std::vector<std::string>& real) {
  std::size_t i = 0;
  while (i < fake.size() && i < real.size() && fake[i] == real[i]) ++i;
  // Both lists must end together: one that stops early departs at its end, even if all its answers
  // agreed.
  if (i == fake.size() && i == real.size()) return "";
  auto from = [&](const std::vector<std::string>& answers) {
    std::string out;
    // Shows up to six answers before the departure and seven after it; for a departure at 10 that
    // is 4 to 17. The test against 6 keeps the unsigned subtraction from wrapping near the start.
    for (std::size_t k = i > 6 ? i - 6 : 0; k < answers.size() && k < i + 8; ++k) out += "'" + answers[k] + "' ";
    return out;
  };
  return "answer " + std::to_string(i) + ": " + from(fake) + "where the real files gave " + from(real);
}

class FilesContract : public ::testing::TestWithParam<Sequence> {};

// The POSIX run comes first and its answers are the reference for all four doubles, so what the
// right answer is doesn't have to be written down anywhere.
TEST_P(FilesContract, TheDoublesAnswerAsTheRealFilesDo) {
  TempDir dir;
  std::unique_ptr<Files> posix = NewPosixFiles();
  Calls real(*posix, dir.path() + "/");
  GetParam().run(real);
  // Each double gets a memory store of its own, or a file left by one run would change the answers
  // of the next. The stores are declared before the layers over them and so outlive them.
  MemoryFiles alone, wrapped, faulted, kept;
  FilesWrapper wrapper(wrapped);
  FaultFiles unarmed(faulted);
  host::CachedFiles cached(kept, kept);
  const std::pair<const char*, Files*> doubles[] = {{"MemoryFiles", &alone},
                                                    {"FilesWrapper over MemoryFiles", &wrapper},
                                                    {"FaultFiles over MemoryFiles", &unarmed},
                                                    {"CachedFiles over MemoryFiles", &cached}};
  for (const auto& [name, files] : doubles) {
    Calls fake(*files, "");
    GetParam().run(fake);
    // Comparing with "" makes a failure print the text of the departure. As an EXPECT it lets the
    // remaining doubles run too.
    EXPECT_EQ(departure(fake.results(), real.results()), "") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, FilesContract, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbv::testing
