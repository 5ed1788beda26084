// Prints the name of every entry point of the store's table, one a line, for
// the test that the binding defines a Harbour function for each.
#include <iostream>

#include "dbv/store.h"

int main() {
  for (std::string_view name : dbv::Store::entry_names()) std::cout << name << '\n';
  return 0;
}
