// The area table and the DBV header operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/core.h"

namespace dbv::store {

// New files and headers.
int create_dbv_file(Core& core, std::string_view path);
void write_header(Core& core, int area);
std::string default_extension(std::string_view name);
std::string derive_name(std::string_view path, char stop);
// The 1108-byte image of a new DBV file created through `handle`, for the path.
std::string new_file_image(std::string_view path, std::int16_t handle);

// Areas (indexes from 0).
// False when the host has no memory for the tables.
bool allocate_tables(Core& core);
void release_tables(Core& core);
// True when the tables' block for these counts fits one host block.
bool tables_fit(int areas, int buffers);
int find_free_area(const Core& core);
// The first open area, or -1.
int find_open_area(const Core& core);
int find_alias(const Core& core, std::string_view name);
int select_area(Core& core, int index);
bool close_area(Core& core, int index, bool release);
bool open_area(Core& core, std::string_view path, std::optional<std::string_view> alias, int target,
               std::int16_t share_mode, int access);

}  // namespace dbv::store
