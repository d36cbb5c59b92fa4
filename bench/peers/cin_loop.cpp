// The program in its original form: read with std::cin, compare with the
// integer average, write with std::cout.
#include <iostream>

int main() {
  long long sum = 0;
  long long count = 0;
  int x;
  while (std::cin >> x) {
    if (count > 0) std::cout << (x > sum / count ? "A" : "B");
    if (x == -1) break;
    sum += x;
    ++count;
  }
}
