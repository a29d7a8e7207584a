#pragma once
// The vector step of the UTF-8 check (x86-64 with SSSE3), beside the walk of
// one character at a time in CharsetConverter.cpp, which finds where a fault
// stands; the step only says how far there is none.

#include <cstddef>

namespace pochta {

// How many bytes from `p` on lie in whole blocks of 16 that hold no fault:
// every character that ends in them is well-formed, though the last one to
// three bytes may begin one that goes on past them. 0 on a processor without
// SSSE3 or when the step is turned off.
std::size_t CheckedUtf8Blocks(const unsigned char* p, std::size_t left);
// For tests and benchmarks of the walk alone.
void UseUtf8Vectors(bool use);

}  // namespace pochta
