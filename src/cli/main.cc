#include <cstdio>

int main() {
  std::puts("dbv " DBV_VERSION);
  return 0;
}
