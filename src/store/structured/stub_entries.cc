// Placeholders until the structured values land.
#include "store/entries.h"
#include "store/structured/structured.h"

namespace dbv::store {
// Gives callers of the structured values something to link against and accepts no value: the
// checks answer with an error code, the stores return false and the loaders load nothing.
void v_loadarr(Core&, Frame& f) { f.return_nothing(); }
// -1 is also the answer for a pointer that names no stored array.
void v_arrstart(Core&, Frame& f) { f.return_integer(-1); }
bool store_array(Core&, ValuePointer*) { return false; }
int check_addressed_record(Core&, RecordBytes) { return err::kRecordSignature; }
bool store_addressed_record(Core&, ValuePointer*, RecordBytes) { return false; }
void load_addressed_record(Core&, std::int32_t, std::uint32_t) {}
int check_slot_table(Core&, std::string_view) { return err::kRecordOutsideMemory; }
bool store_slot_table(Core&, ValuePointer*, std::string_view) { return false; }
std::string load_slot_table(Core&, std::int32_t) { return ""; }
}  // namespace dbv::store
