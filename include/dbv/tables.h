// The application's tables as the dbv command's export reads them: which of
// a table's fields hold pointers into a DBV file.
#pragma once

#include <string>
#include <vector>

namespace dbv::tables {

struct PointerFields {
  std::vector<std::string> names;  // the table's pointer fields, in field order
  // One sentence for each six-character field that holds pointers and other
  // text, left out unless named.
  std::vector<std::string> undecided;
};

// The pointer fields of the table at `path` as `dbv export --table` chooses
// them: those `named` (none: its own choice). False, saying why in `error`,
// when the table cannot be read or a name is no field for pointers.
bool pointer_fields(const std::string& path, const std::vector<std::string>& named, PointerFields* fields,
                    std::string* error);

}  // namespace dbv::tables
