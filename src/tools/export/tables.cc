// dbv/tables.h over the table export's reading of a table's fields.
#include "dbv/tables.h"

#include "tools/export/dbf_export.h"

namespace dbv::tables {

bool pointer_fields(const std::string& path, const std::vector<std::string>& named, PointerFields* fields,
                    std::string* error) {
  tools::TableLayout layout;
  // `fields` is cleared after the layout has been read, so a failure here leaves the caller's
  // contents as they were.
  if (!tools::read_table_layout(path, named, &layout, error)) return false;
  *fields = PointerFields();
  // Undecided fields are passed on as finished text, separate from the names of the pointer
  // fields.
  for (const tools::UndecidedField& f : layout.undecided) fields->undecided.push_back(tools::undecided_text(path, f));
  for (const tools::TableField& f : layout.fields) {
    if (f.pointer) fields->names.push_back(f.name);
  }
  return true;
}

}  // namespace dbv::tables
