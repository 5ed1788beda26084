// The extension module under the `dbv` package: a DBV file through the
// store's own library, and the inspection API's walk, check and figures of its bytes.
// Character values cross as bytes; the package applies the code page.
//
// Each File serialises its calls with a mutex of its own, taken only after the
// GIL is let go (a thread holding the mutex never waits for the GIL, so the
// two cannot deadlock) and held around every use of the store.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "dbv/errors.h"
#include "dbv/inspect.h"
#include "dbv/tables.h"
#include "open_file.h"

namespace py = pybind11;

namespace dbv::python {
namespace {

// Set by the package at import: its exception and the value of raw blocks.
py::object& error_class() {
  static py::object* c = new py::object();
  return *c;
}
py::object& raw_class() {
  static py::object* c = new py::object();
  return *c;
}

struct StoreError {
  int code;
  std::string sentence;
};

[[noreturn]] void raise(int code, std::string sentence = {}) {
  throw StoreError{code, sentence.empty() ? error_text(code) : std::move(sentence)};
}

struct EmptyDate {};

py::object to_python(const Item& item) {
  switch (item.type()) {
    case ItemType::kCharacter: return py::bytes(item.text());
    case ItemType::kNumeric:
      if (item.integer_form()) return py::int_(static_cast<long long>(item.number()));
      return py::float_(item.number());
    case ItemType::kLogical: return py::bool_(item.logical());
    case ItemType::kDate: {
      if (item.empty_date()) return py::none();
      std::string d = item.date();
      static py::object* date = new py::object(py::module_::import("datetime").attr("date"));
      return (*date)(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2)));
    }
    case ItemType::kArray: {
      py::list list;
      for (const Item& e : *item.array()) list.append(to_python(e));
      return list;
    }
    case ItemType::kNil: break;
  }
  return py::none();
}

py::object raw_value(std::uint8_t type, const std::string& bytes, const std::string& problem) {
  return raw_class()(type, py::bytes(bytes), problem);
}

py::object store_value(const StoredValue& v) {
  if (v.error != 0) raise(v.error);
  if (v.record) return raw_value(16, v.record_bytes, "");
  if (v.item.type() == ItemType::kCharacter && v.item.text().empty()) return py::none();  // a blank pointer
  return to_python(v.item);
}

Item character(py::handle value) {
  PyObject* b = PyBytes_FromObject(value.ptr());
  if (b == nullptr) throw py::error_already_set();
  std::string bytes(py::reinterpret_steal<py::bytes>(b));
  if (bytes.size() > kMaxStringLength) {
    throw py::value_error("a string of " + std::to_string(bytes.size()) + " bytes: the store holds at most 65535");
  }
  return Item::Character(std::move(bytes));
}

Item number(py::handle value) {
  if (py::isinstance<py::float_>(value)) return Item::Number(value.cast<double>());
  // Integers as the run time keeps them: exactly, in a double.
  py::int_ i = py::reinterpret_borrow<py::int_>(value);
  double d = PyLong_AsDouble(i.ptr());
  if (PyErr_Occurred() || py::int_(py::float_(d)).not_equal(i)) {
    PyErr_Clear();
    throw py::value_error("the integer " + std::string(py::str(value)) + " has no exact form as a stored number");
  }
  return Item::Number(d);
}

Item date(py::handle value) {
  if (py::isinstance(value, py::module_::import("datetime").attr("datetime"))) {
    throw py::type_error("a datetime would lose its time: store its date()");
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", value.attr("year").cast<int>(), value.attr("month").cast<int>(),
                value.attr("day").cast<int>());
  return Item::Date(text);
}

Item to_item(py::handle value, bool element);

Item array(py::handle value) {
  py::sequence seq = py::reinterpret_borrow<py::sequence>(value);
  if (seq.size() > kMaxArrayLength) {
    throw py::value_error("an array of " + std::to_string(seq.size()) + " elements: the store holds at most 4096");
  }
  Item a = Item::NewArray(seq.size());
  for (std::size_t i = 0; i < seq.size(); ++i) (*a.array())[i] = to_item(seq[i], true);
  return a;
}

// What the store can hold and read back as it was given; anything else is
// refused here rather than lost there (a nested array would come back NIL).
Item to_item(py::handle value, bool element) {
  if (py::isinstance<py::bool_>(value)) return Item::Logical(value.cast<bool>());
  if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) return number(value);
  if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value)) return character(value);
  if (py::isinstance<EmptyDate>(value)) return Item::EmptyDate();
  if (py::isinstance(value, py::module_::import("datetime").attr("date"))) return date(value);
  if (element && value.is_none()) return Item();
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    if (element) throw py::value_error("an array inside an array cannot be stored: it would come back as None");
    return array(value);
  }
  if (value.is_none()) throw py::type_error("None is no value to store (a blank pointer stands for no value)");
  throw py::type_error(std::string("a ") + std::string(py::str(value.get_type().attr("__name__"))) +
                       " cannot be stored");
}

std::string pointer_bytes(const py::bytes& pointer) { return std::string(pointer); }

class File {
 public:
  File(const std::string& path, int mode, int lock_wait) {
    int error = 0;
    {
      py::gil_scoped_release free;
      file_ = OpenFile::open(path, static_cast<Mode>(mode), lock_wait, &error);
    }
    if (!file_) raise(error);
  }

  py::object get(const py::bytes& pointer) {
    std::string p = pointer_bytes(pointer);
    StoredValue v;
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(mutex_);
      v = file_->get(p);
    }
    return store_value(v);
  }

  py::bytes put(py::handle value, const py::bytes& pointer) {
    Item item = to_item(value, false);
    std::string p = pointer_bytes(pointer);
    int error = 0;
    std::string result;
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(mutex_);
      result = file_->put(item, p, &error);
    }
    if (error != 0) raise(error);
    return py::bytes(result);
  }

  void remove(const py::bytes& pointer) {
    std::string p = pointer_bytes(pointer);
    int error = 0;
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(mutex_);
      error = file_->remove(p);
    }
    if (error != 0) raise(error);
  }

  // The findings, in file order, as (offset, sentence).
  std::vector<std::pair<std::uint32_t, std::string>> check(std::size_t max_findings) {
    inspect::Report report;
    pages([&](inspect::Snapshot& snapshot) {
      inspect::CheckOptions options;
      options.max_findings = max_findings;
      options.keep_regions = false;
      report = snapshot.check(options);
    });
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const inspect::Finding& f : inspect::ordered_findings(report)) out.emplace_back(f.offset, f.sentence);
    return out;
  }

  // Runs `use` on the file's pages under the file's mutex, the GIL let go;
  // raises when the file cannot be read or is no DBV file. `use` must not
  // touch Python.
  void pages(const std::function<void(inspect::Snapshot&)>& use) {
    if (closed()) throw py::value_error("I/O operation on a closed DBV file");
    std::string problem;
    bool dbv = true;
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(mutex_);
      file_->with_pages([&](inspect::Snapshot& snapshot) {
        if (!snapshot.problem().empty()) {
          problem = snapshot.problem();
          return;
        }
        dbv = snapshot.is_dbv();
        if (!dbv) return;
        use(snapshot);
        if (int e = snapshot.read_error()) problem = "cannot be read (DOS error " + std::to_string(e) + ")";
      });
    }
    if (!problem.empty()) raise(0, file_->path() + ": " + problem);
    if (!dbv) raise(err::kBadHeader);
  }

  // `dbv info --json`'s object, as JSON text.
  std::string info() {
    std::string text;
    pages([&](inspect::Snapshot& snapshot) { text = snapshot.info().json(file_->path()); });
    return text;
  }

  void set_switches(bool commit, bool journal) {
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(mutex_);
    file_->set_journal(journal);
    file_->set_commit(commit);
  }

  // Turns the commit of every operation off or back on; the setting before.
  bool set_commit(bool on) {
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(mutex_);
    bool was = file_->commit_on();
    file_->set_commit(on);
    return was;
  }

  void commit() {
    int error = 0;
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(mutex_);
      error = file_->commit();
    }
    if (error != 0) raise(error);
  }

  std::uint64_t file_commits() {
    py::gil_scoped_release free;
    std::lock_guard<std::mutex> hold(mutex_);
    return file_->file_commits();
  }

  void close() {
    int error = 0;
    {
      py::gil_scoped_release free;
      std::lock_guard<std::mutex> hold(mutex_);
      error = file_->close();
    }
    if (error != 0) raise(error);
  }
  bool closed() {
    py::gil_scoped_release free;  // another thread's long walk must not hold up every thread
    std::lock_guard<std::mutex> hold(mutex_);
    return file_->closed();
  }
  std::string path() const { return file_->path(); }

 private:
  std::mutex mutex_;
  std::unique_ptr<OpenFile> file_;
};

// The live values of the file, one at a time, in file order. One walk finds
// the value blocks and keeps eight bytes of each; their values are then read
// in batches, each batch a snapshot between two operations, so that memory
// grows with neither the values' bytes nor the walk's regions, and nothing is
// locked while the caller holds a value. A block replaced or released since
// the walk is left out: it is no longer live.
class Values {
 public:
  explicit Values(File& file) : file_(file) {
    file.pages([&](inspect::Snapshot& snapshot) {
      inspect::CheckOptions options;
      options.keep_regions = false;
      options.on_region = [&](const inspect::Region& r) {
        // What the store's check refuses is no live value.
        if (r.kind == inspect::RegionKind::kBlock && inspect::recognised_type(r.type) && r.type != 0) {
          blocks_.push_back(Block{r.offset, r.counter});
        }
      };
      inspect::Report report = snapshot.check(options);
      findings_ = report.finding_count();
      lock_busy_ = snapshot.lock_busy();
      journal_pending_ = snapshot.journal_pending();
    });
    blocks_.shrink_to_fit();
  }

  py::object next() {
    while (at_ == batch_.size()) {
      if (next_block_ == blocks_.size()) throw py::stop_iteration();
      read_batch();
    }
    const auto& [pointer, v] = batch_[at_++];
    py::object value = v.decoded ? to_python(v.item) : raw_value(v.type, v.raw, v.problem);
    return py::make_tuple(py::bytes(pointer), value);
  }

  std::size_t findings() const { return findings_; }
  bool lock_busy() const { return lock_busy_; }
  bool journal_pending() const { return journal_pending_; }

 private:
  static constexpr std::size_t kBatchValues = 1024;
  static constexpr std::uint64_t kBatchBytes = 1u << 20;

  struct Block {
    std::uint32_t offset;
    std::uint8_t counter;
  };

  void read_batch() {
    batch_.clear();
    at_ = 0;
    file_.pages([&](inspect::Snapshot& snapshot) {
      std::uint64_t taken = 0;
      while (next_block_ < blocks_.size() && batch_.size() < kBatchValues && taken < kBatchBytes) {
        const Block& b = blocks_[next_block_++];
        std::uint64_t space = 0;
        std::optional<inspect::BlockValue> v = snapshot.value_at(b.offset, b.counter, &space);
        if (!v) continue;  // replaced or released since the walk
        taken += space;
        batch_.emplace_back(inspect::pointer_text(b.offset, b.counter), std::move(*v));
      }
    });
  }

  File& file_;
  std::vector<Block> blocks_;
  std::size_t next_block_ = 0;
  std::vector<std::pair<std::string, inspect::BlockValue>> batch_;
  std::size_t at_ = 0;
  std::size_t findings_ = 0;
  bool lock_busy_ = false;
  bool journal_pending_ = false;
};

}  // namespace
}  // namespace dbv::python

PYBIND11_MODULE(_dbv, m) {
  using namespace dbv::python;
  m.doc() = "DBV files through the store's own library (use the dbv package)";
  m.def("_register", [](py::object error, py::object raw) {
    error_class() = std::move(error);
    raw_class() = std::move(raw);
  });
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const StoreError& e) {
      py::object error = error_class()(e.code, e.sentence);
      PyErr_SetObject(error_class().ptr(), error.ptr());
    }
  });
  m.def(
      "pointer_fields",
      [](const std::string& table, const std::vector<std::string>& named) {
        dbv::tables::PointerFields fields;
        std::string error;
        if (!dbv::tables::pointer_fields(table, named, &fields, &error)) throw py::value_error(error);
        for (const std::string& undecided : fields.undecided) {
          std::string text = undecided + "; pointer_fields=[...] naming it takes it for one";
          if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 3) != 0) throw py::error_already_set();
        }
        std::vector<std::string>& names = fields.names;
        return names;
      },
      "The table's pointer fields as dbv export --table chooses them, given the names asked for (none: its own\n"
      "choice, with a UserWarning for a six-character field that holds pointers and other text).");
  py::class_<EmptyDate>(m, "EmptyDate").def("__repr__", [](const EmptyDate&) { return "dbv.EMPTY_DATE"; });
  m.attr("EMPTY_DATE") = EmptyDate{};
  m.attr("READ") = static_cast<int>(Mode::kRead);
  m.attr("READ_WRITE") = static_cast<int>(Mode::kReadWrite);
  m.attr("SHARED") = static_cast<int>(Mode::kShared);
  py::class_<File>(m, "File")
      .def(py::init<const std::string&, int, int>())
      .def("get", &File::get)
      .def("put", &File::put)
      .def("delete", &File::remove)
      .def("check", &File::check)
      .def("info", &File::info)
      .def("set_switches", &File::set_switches)
      .def("set_commit", &File::set_commit)
      .def("commit", &File::commit)
      .def_property_readonly("file_commits", &File::file_commits)
      .def("close", &File::close)
      .def_property_readonly("closed", &File::closed)
      .def_property_readonly("path", &File::path);
  py::class_<Values>(m, "Values")
      .def(py::init<File&>(), py::keep_alive<1, 2>())
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Values::next)
      .def_property_readonly("findings", &Values::findings)
      .def_property_readonly("lock_busy", &Values::lock_busy)
      .def_property_readonly("journal_pending", &Values::journal_pending);
}
