// The store's entry points as Harbour functions.
#include "dbv_harbour.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hbapiitm.h"
#include "hbset.h"
#include "hbstack.h"
#include "hbvm.h"

#include "dbv/clock.h"
#include "dbv/errors.h"
#include "dbv/files.h"
#include "dbv/frame.h"

namespace dbv::harbour {

namespace {

// Freeing a converted array frees the arrays inside it recursively; the same
// depth bounds the walk itself.
constexpr int kMaxNesting = 256;

struct CallFrame {
  Frame frame;
  // The values of the by-reference arguments of the call in progress.
  std::vector<Item> referenced;
};

struct Process {
  std::unique_ptr<Files> files = NewPosixFiles();
  std::unique_ptr<Clock> clock = NewSystemClock();
  Memory memory;
  // Kept from call to call, so that a call allocates nothing for arguments
  // that fit the storage of earlier calls.
  CallFrame kept;
  // While a call uses `kept`: a call made meanwhile (a destructor of a value
  // the first call releases in Harbour may call the store) gets its own.
  bool kept_in_use = false;
  std::unique_ptr<Store> store;  // last, so that it closes before the services go
};

Process* process = nullptr;
bool keep_without_decimals = false;

void close_store(void*) {
  delete process;  // the store's destructor writes everything and closes every file
  process = nullptr;
}

Process& the_process() {
  if (process == nullptr) {
    process = new Process;
    process->store = std::make_unique<Store>(*process->files, process->memory, *process->clock);
    hb_vmAtExit(close_store, nullptr);
  }
  return *process;
}

void put(PHB_ITEM target, const Item& value, int depth) {
  switch (value.type()) {
    case ItemType::kNil: hb_itemClear(target); return;
    case ItemType::kCharacter: hb_itemPutCL(target, value.text().data(), value.text().size()); return;
    case ItemType::kNumeric:
      if (value.integer_form()) {
        hb_itemPutNInt(target, static_cast<HB_MAXINT>(value.number()));
      } else if (value.decimals() != kNoDecimals) {
        hb_itemPutNDLen(target, value.number(), 0, value.decimals());
      } else if (keep_without_decimals) {
        hb_itemPutNDLen(target, value.number(), kWidthWithoutDecimals, -1);
      } else {
        hb_itemPutND(target, value.number());
      }
      return;
    case ItemType::kLogical: hb_itemPutL(target, value.logical() ? HB_TRUE : HB_FALSE); return;
    case ItemType::kDate: hb_itemPutDS(target, value.date().c_str()); return;
    case ItemType::kArray: {
      const Array& elements = *value.array();
      hb_arrayNew(target, depth >= kMaxNesting ? 0 : elements.size());
      if (depth >= kMaxNesting) return;
      for (std::size_t i = 0; i < elements.size(); ++i) {
        put(hb_arrayGetItemPtr(target, i + 1), elements[i], depth + 1);
      }
      return;
    }
  }
}

// The store keeps numbers as doubles: an integer beyond 2^53 that no double
// holds would come back as another number.
bool exact_in_double(std::int64_t n) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  auto d = static_cast<double>(n);
  return d < kTwoTo63 && static_cast<std::int64_t>(d) == n;
}

bool same(const Item& a, const Item& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case ItemType::kNil: return true;
    case ItemType::kCharacter: return a.text() == b.text() && a.memo() == b.memo();
    case ItemType::kNumeric:
      return a.number() == b.number() && a.integer_form() == b.integer_form() && a.decimals() == b.decimals() &&
             std::signbit(a.number()) == std::signbit(b.number());
    case ItemType::kLogical: return a.logical() == b.logical();
    case ItemType::kDate: return a.date() == b.date();
    case ItemType::kArray: return a.array() == b.array();
  }
  return false;
}

// A by-reference argument: the caller's variable, what it held before the
// call, and (for an array) its elements before the call.
struct Reference {
  int n = 0;
  PHB_ITEM variable = nullptr;
  Item before;
  Array elements_before;
};

// Puts back what the entry point assigned: the elements it changed, or the
// whole variable when it was given another value.
void store_back(const Reference& ref, const Item& after) {
  if (after.type() == ItemType::kArray && ref.before.type() == ItemType::kArray &&
      after.array() == ref.before.array() && HB_IS_ARRAY(ref.variable)) {
    const Array& now = *after.array();
    for (std::size_t i = 0; i < now.size() && i < ref.elements_before.size(); ++i) {
      if (same(now[i], ref.elements_before[i])) continue;
      PHB_ITEM element = hb_itemNew(nullptr);
      put(element, now[i], 1);
      hb_arraySetForward(ref.variable, i + 1, element);
      hb_itemRelease(element);
    }
    return;
  }
  if (same(after, ref.before)) return;
  PHB_ITEM value = hb_itemNew(nullptr);
  put(value, after, 0);
  hb_itemParamStoreForward(static_cast<HB_USHORT>(ref.n), value);
  hb_itemRelease(value);
}

}  // namespace

Store& store() { return *the_process().store; }
Memory& memory() { return the_process().memory; }

void keep_numbers_without_decimals(bool on) { keep_without_decimals = on; }

Conversion::~Conversion() {
  for (auto& [id, array] : arrays_) array->clear();
}

Item Conversion::convert(PHB_ITEM item, int depth) {
  if (item == nullptr) return Item();
  if (HB_IS_STRING(item)) {
    HB_SIZE length = hb_itemGetCLen(item);
    if (length > kMaxStringLength) throw BeyondLimits("a string longer than 65535 bytes");
    return Item::Character(std::string(hb_itemGetCPtr(item), length), HB_IS_MEMO(item));
  }
  if (HB_IS_NUMINT(item)) {
    auto n = static_cast<std::int64_t>(hb_itemGetNInt(item));
    if (!exact_in_double(n)) throw BeyondLimits("an integer that no double holds exactly");
    return Item::Integer(n);
  }
  if (HB_IS_NUMERIC(item)) {
    int width = 0;
    int decimals = 0;
    hb_itemGetNLen(item, &width, &decimals);
    if (keep_without_decimals && width == kWidthWithoutDecimals) decimals = kNoDecimals;
    return Item::Number(hb_itemGetND(item), decimals);
  }
  if (HB_IS_LOGICAL(item)) return Item::Logical(hb_itemGetL(item) != 0);
  if (HB_IS_DATE(item)) {
    char yyyymmdd[9];
    hb_itemGetDS(item, yyyymmdd);
    return Item::Date(std::string_view(yyyymmdd, 8));
  }
  if (HB_IS_ARRAY(item)) return convert_array(item, depth);
  return Item();
}

Item Conversion::convert_array(PHB_ITEM item, int depth) {
  void* id = hb_arrayId(item);
  auto known = arrays_.find(id);
  if (known != arrays_.end()) return Item::FromArray(known->second);
  if (depth >= kMaxNesting) throw BeyondLimits("arrays nested more than 256 deep");
  HB_SIZE length = hb_arrayLen(item);
  if (length > kMaxArrayLength) throw BeyondLimits("an array of more than 4096 elements");
  auto array = std::make_shared<Array>(length);
  arrays_.emplace(id, array);
  for (HB_SIZE i = 1; i <= length; ++i) (*array)[i - 1] = convert(hb_arrayGetItemPtr(item, i), depth + 1);
  return Item::FromArray(array);
}

void put_item(PHB_ITEM target, const Item& value) { put(target, value, 0); }

namespace {

// A file name without a folder or drive lies in SET DEFAULT's folder, where
// Harbour's database drivers put a table of such a name.
std::string in_default_folder(std::string_view name) {
  const char* folder = hb_setGetDefault();
  if (folder == nullptr || *folder == '\0' || name.empty() || name.find_first_of("/\\:") != std::string_view::npos) {
    return std::string(name);
  }
  std::string path(folder);
  if (path.back() != '/' && path.back() != '\\' && path.back() != ':') path += '/';
  return path.append(name);
}

bool names_a_file(std::string_view entry) { return entry == "V_USE" || entry == "V_NEWFILE"; }

// An element of V_LOADARR's target as the store compares it: the elements it
// does not assign keep their values in Harbour, so one the store could not
// take (a nested array, a string beyond 65535 bytes) stands in as NIL.
Item target_element(Conversion& conversion, PHB_ITEM element) {
  if (HB_IS_ARRAY(element)) return Item();
  try {
    return conversion(element);
  } catch (const BeyondLimits&) {
    return Item();
  }
}

// V_LOADARR decodes as many records as the caller's array has elements. The
// store's arrays hold at most 4096, the run time's limit; a longer Harbour
// array is filled in runs of 4096, each continuing where the last stopped,
// as the store lets a long array be read, until a run fails (4001). False
// when parameter 1 is no array: the store's own rules apply.
bool load_array(Store& store, Frame& frame) {
  PHB_ITEM reference = hb_param(1, HB_IT_BYREF);
  PHB_ITEM array = reference != nullptr ? reference : hb_param(1, HB_IT_ANY);
  if (array == nullptr || !HB_IS_ARRAY(array)) return false;
  const HB_SIZE length = hb_arrayLen(array);
  const bool in_runs = length > kMaxArrayLength;
  bool failed = false;
  // A failed run is told by its code, which V_LOADARR does not clear: the
  // code before the call is put back when every run succeeded.
  Item earlier_error;
  if (in_runs) earlier_error = store.call("V_LASTERR", std::vector<Item>{Item::Integer(0)});
  Conversion conversion;
  HB_SIZE first = 0;
  do {
    const HB_SIZE run = std::min<HB_SIZE>(length - first, kMaxArrayLength);
    Item target = Item::NewArray(run);
    Array& elements = *target.array();
    for (HB_SIZE i = 0; i < run; ++i)
      elements[i] = target_element(conversion, hb_arrayGetItemPtr(array, first + i + 1));
    const Array before = elements;
    frame.clear();
    if (reference != nullptr) {
      frame.push_reference(&target);
    } else {
      frame.push(target);
    }
    store.call("V_LOADARR", frame);
    // Read before the elements go back: a destructor of a replaced element
    // may call the store, and most entry points clear the code.
    failed = in_runs && store.call("V_LASTERR", std::vector<Item>{}).number() != 0;
    for (HB_SIZE i = 0; reference != nullptr && i < run; ++i) {
      if (same(elements[i], before[i])) continue;
      PHB_ITEM element = hb_itemNew(nullptr);
      put(element, elements[i], 1);
      hb_arraySetForward(array, first + i + 1, element);
      hb_itemRelease(element);
    }
    first += run;
  } while (!failed && first < length);
  if (in_runs && !failed) store.call("V_LASTERR", std::vector<Item>{earlier_error});
  hb_itemClear(hb_stackReturnItem());
  return true;
}

void call_unguarded(const Store::Entry& entry) {
  const std::string_view name = entry.name();
  Process& p = the_process();
  const int count = hb_pcount();
  CallFrame own;
  CallFrame& call = p.kept_in_use ? own : p.kept;
  struct InUse {
    bool& flag;
    bool was;
    ~InUse() { flag = was; }
  } in_use{p.kept_in_use, p.kept_in_use};
  p.kept_in_use = true;
  Frame& frame = call.frame;
  if (name == "V_LOADARR" && load_array(*p.store, frame)) return;
  frame.clear();
  // A by-reference argument refers to its own item in call.referenced, whose
  // room for every argument is reserved first so that none of them moves.
  call.referenced.clear();
  call.referenced.reserve(static_cast<std::size_t>(count));
  std::vector<Reference> references;
  std::optional<Conversion> conversion;  // made only for the arguments that need it
  bool value_beyond_limits = false;
  for (int n = 1; n <= count; ++n) {
    PHB_ITEM variable = hb_param(n, HB_IT_BYREF);
    PHB_ITEM item = variable != nullptr ? variable : hb_param(n, HB_IT_ANY);
    Item value;
    try {
      if (variable == nullptr && item != nullptr && HB_IS_STRING(item) && hb_itemGetCLen(item) <= kMaxStringLength) {
        // The common argument goes straight into the frame's kept storage.
        std::string_view text(hb_itemGetCPtr(item), hb_itemGetCLen(item));
        if (n == 1 && names_a_file(name)) {
          frame.push_character(in_default_folder(text), HB_IS_MEMO(item));
        } else {
          frame.push_character(text, HB_IS_MEMO(item));
        }
        continue;
      }
      if (!conversion) conversion.emplace();
      value = (*conversion)(item);
    } catch (const BeyondLimits&) {
      // An argument the run time could not have passed counts as absent.
      if (n == 1) value_beyond_limits = true;
      variable = nullptr;
    }
    if (variable == nullptr) {
      frame.push(std::move(value));
      continue;
    }
    Item& referenced = call.referenced.emplace_back(std::move(value));
    Reference ref;
    ref.n = n;
    ref.variable = variable;
    ref.before = referenced;
    if (ref.before.type() == ItemType::kArray) ref.elements_before = *ref.before.array();
    references.push_back(std::move(ref));
    frame.push_reference(&referenced);
  }
  // Storing no value where a too long one was given would release the old
  // value; V_REP refuses it as a value of no storable type instead.
  if (value_beyond_limits && name == "V_REP") {
    p.store->call("V_LASTERR", std::vector<Item>{Item::Integer(err::kNoStorableType)});
    hb_retl(HB_FALSE);
    return;
  }
  p.store->call(entry, frame);
  for (const Reference& ref : references) store_back(ref, frame.argument(ref.n));
  put(hb_stackReturnItem(), frame.result(), 0);
}

}  // namespace

void call_entry(const Store::Entry& entry) {
  // No exception may cross Harbour's C frames; a call that fails so (out of
  // memory, say) returns NIL, as a call script's does.
  try {
    call_unguarded(entry);
  } catch (const std::exception&) {
    hb_itemClear(hb_stackReturnItem());
  }
}

}  // namespace dbv::harbour

#define DBV_ENTRY(NAME)                                              \
  HB_FUNC(NAME) {                                                    \
    static const dbv::Store::Entry entry = dbv::Store::entry(#NAME); \
    dbv::harbour::call_entry(entry);                                 \
  }

DBV_ENTRY(V_LASTERR)
DBV_ENTRY(V_SETSPARE)
DBV_ENTRY(V_RANDOM)
DBV_ENTRY(V_NEWFILE)
DBV_ENTRY(V_USE)
DBV_ENTRY(V_SELECT)
DBV_ENTRY(V_CLOSE)
DBV_ENTRY(V_CLOSEALL)
DBV_ENTRY(V_FILES)
DBV_ENTRY(V_BUFFERS)
DBV_ENTRY(V_LOCKWAIT)
DBV_ENTRY(V_COMMIT)
DBV_ENTRY(V_FLOCK)
DBV_ENTRY(V_FUNLOCK)
DBV_ENTRY(V_NEXTCNT)
DBV_ENTRY(V_REP)
DBV_ENTRY(V_RETRIEVE)
DBV_ENTRY(V_RET)
DBV_ENTRY(V_READELEM)
DBV_ENTRY(V_DELETE)
DBV_ENTRY(V_LOADARR)
DBV_ENTRY(V_ARRSTART)
DBV_ENTRY(V_JOURNAL)
DBV_ENTRY(V_JCOMMIT)
