#pragma once
// Numbers as text, written straight into a caller's buffer, byte for byte as
// the C library writes them but without its cost on the values a job cost
// file holds (whole numbers, cents, thousandths):
//
//   fixed_chars     printf("%.*f", decimals, v): the exact binary value
//                   rounded to `decimals` places, halves to even; a '-' for
//                   every negative value, -0.0 and those that round to 0
//                   included; "inf", "-inf", "nan" ("-nan") as printf has them.
//   shortest_chars  the fewest significant digits that read back to the
//                   same double: a whole number of magnitude below 2^53 in
//                   plain digits ("100000", not "1e+05"); any other value as
//                   std::to_chars(first, last, v) writes it, in plain or in
//                   scientific form, whichever is shorter (plain on a tie).
//
// Each has a fast path in integer arithmetic for the values it can prove it
// writes exactly; any other value goes to the library itself.
#include <cstddef>

namespace numbers {

// Room for any text either function writes with decimals <= kMaxDecimals
// (DBL_MAX in plain form has 309 integer digits).
constexpr std::size_t kCharsMax = 352;
constexpr int kMaxDecimals = 20;

// Writes v into at[0..kCharsMax) and returns the end of what it wrote.
// REQUIRES: 0 <= decimals <= kMaxDecimals
char* fixed_chars(char* at, double v, int decimals);
char* shortest_chars(char* at, double v);

// The decimal digits of n, no leading zeros ("0" for 0); returns the end.
// REQUIRES: room for 20 characters
char* integer_chars(char* at, unsigned long long n);

}  // namespace numbers
