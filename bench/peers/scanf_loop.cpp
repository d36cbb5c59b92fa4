// The same loop on scanf("%d") and putchar.
#include <cstdio>

int main() {
  long long sum = 0;
  long long count = 0;
  int x;
  while (std::scanf("%d", &x) == 1) {
    if (count > 0) std::putchar(x > sum / count ? 'A' : 'B');
    if (x == -1) break;
    sum += x;
    ++count;
  }
}
