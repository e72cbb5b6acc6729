// Force-included first into the lean builds' objects (client/CMakeLists.txt):
// std::string's members are instantiated in the client's own objects, never
// taken from libstdc++'s explicit instantiations, whose archive member
// (string-inst.o) brings the exception runtime in with it: its personality
// routine, and the emergency pool allocated at every start. GCC 14's headers
// declare _M_replace_cold extern even for C++20, so a build without
// _GLIBCXX_ASSERTIONS (-DGAME_CLIENT_HARDENING=OFF) linked that member. The
// value -1 is the one _GLIBCXX_ASSERTIONS itself sets in <bits/c++config.h>,
// so the hardened build is unchanged.
#pragma once
#if __has_include(<bits/c++config.h>)
#include <bits/c++config.h>
// NOLINTBEGIN(bugprone-reserved-identifier): the library's own switch, set as it sets it.
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE (-1)
// NOLINTEND(bugprone-reserved-identifier)
#endif
