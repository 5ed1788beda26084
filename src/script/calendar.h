// Dates as day numbers, for date arithmetic: the day number of a date is its
// Julian Day Number, and the empty date is day 0, as xBase counts them.
#pragma once

#include <cstdint>
#include <string>

#include "dbv/item.h"

namespace dbv::script {

// REQUIRES: `date` is a date item.
std::int64_t day_number(const Item& date);
// The date of a day number; the empty date for a day before 0001-01-01.
// Past 9999-12-31 the year keeps its last four digits.
Item date_of_day(std::int64_t day);

}  // namespace dbv::script
