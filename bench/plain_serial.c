/* The serial count written as plain C, the yardstick for tally_serial's overhead. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

/* Counts the primes in a fixed range by trial division and times the loop alone, between two
   millisecond readings of the monotonic clock. */
static int32_t ticks(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int main(void) {
  int32_t range_start = 1000000;
  int32_t range_end = 4000000;
  int32_t prime_count = 0;
  /* The loop steps by 2 and so keeps its start's parity: 1000000 becomes 1000001, because the
     divisors, odd from 3, would never find a factor of 2. */
  if (range_start % 2 == 0) range_start += 1;
  printf("Range to check for Primes: %d - %d\n\n", range_start, range_end);
  int32_t count_start_ticks = ticks();
  for (int32_t candidate = range_start; candidate <= range_end; candidate += 2) {
    int32_t divisor_limit = (int32_t)sqrt((double)candidate) + 1;
    int32_t prime_flag = 1;
    int32_t divisor = 3;
    while (prime_flag == 1 && divisor <= divisor_limit) {
      if (candidate % divisor == 0) prime_flag = 0;
      divisor += 2;
    }
    if (prime_flag == 1) prime_count += 1;
  }
  int32_t count_end_ticks = ticks();
  printf("\nFound %d primes in %5.3f seconds\n", prime_count,
         (double)(count_end_ticks - count_start_ticks) / 1000.0);
  return 0;
}
