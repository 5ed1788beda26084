#include "script/calendar.h"

#include <cstdio>

namespace dbv::script {

namespace {

constexpr std::int64_t kFirstDay = 1721426;  // 0001-01-01

}  // namespace

std::int64_t day_number(const Item& date) {
  if (date.empty_date()) return 0;
  std::string d = date.date();
  std::int64_t year = std::stoi(d.substr(0, 4));
  std::int64_t month = std::stoi(d.substr(4, 2));
  std::int64_t day = std::stoi(d.substr(6, 2));
  // January and February become months 10 and 11 of the year before: 2000-01-01 gives a = 1, y =
  // 6799, m = 10 and day 2451545.
  std::int64_t a = (14 - month) / 12;
  std::int64_t y = year + 4800 - a;
  std::int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

Item date_of_day(std::int64_t day) {
  // xBase counts days before the year 1 too, but the store keeps no such
  // date: the year 0 and anything before it is the empty date.
  if (day < kFirstDay) return Item::EmptyDate();
  std::int64_t a = day + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  int dd = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  int mm = static_cast<int>(m + 3 - 12 * (m / 10));
  int yyyy = static_cast<int>(100 * b + d - 4800 + m / 10);
  char text[64];
  // Past the year 9999 a date keeps the last four digits of its year, as
  // xBase writes it.
  std::snprintf(text, sizeof text, "%04d%02d%02d", yyyy % 10000, mm, dd);
  return Item::Date(text);
}

}  // namespace dbv::script
