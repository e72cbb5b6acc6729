// The C++ runtime's failure paths, replaced for the builds that link the
// runtime in. The client's own errors are values and it never throws, so these
// builds are made without exceptions; what the standard library would throw
// instead ends the run with the fatal report: running out of memory reads
// "out of memory", a broken library precondition "internal error: <what>".
// Nothing here allocates, and none of the exception machinery (its emergency
// pool, the unwinder, the demangler of the verbose terminate handler) is
// linked in.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include "fatal.hpp"

namespace {

constexpr std::string_view kOutOfMemory = "out of memory";

// A block of size bytes, or null; a distinct block even for 0 bytes, as
// operator new must return.
void* allocateOrNull(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocate(std::size_t size) {
  if (void* p = allocateOrNull(size)) return p;
  gameclient::fatal(kOutOfMemory);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }

using gameclient::FatalText;
using gameclient::internalError;

// The library's out-of-line throw helpers: every one its headers declare
// (GCC 12's functexcept.h), since one left out would bring the library's own
// copy back, and with it the exception machinery. The throws its headers make
// inline (bad_variant_access, bad_optional_access, bad_any_cast) abort instead
// in a build without exceptions; the client never reaches them (Result checks
// before it reads), and a test reads the client's own object files to keep it
// so: none of them calls abort. They take the place of the library's
// definitions, so they carry its reserved names and signatures, in namespace std.
// NOLINTBEGIN(bugprone-reserved-identifier,bugprone-std-namespace-modification,modernize-avoid-variadic-functions)
namespace std {

void __throw_bad_alloc() { gameclient::fatal(kOutOfMemory); }
void __throw_bad_array_new_length() { gameclient::fatal(kOutOfMemory); }
void __throw_bad_cast() { internalError("bad cast"); }
void __throw_bad_typeid() { internalError("bad typeid"); }
void __throw_bad_exception() { internalError("bad exception"); }
void __throw_logic_error(const char* what) { internalError(what); }
void __throw_domain_error(const char* what) { internalError(what); }
void __throw_invalid_argument(const char* what) { internalError(what); }
void __throw_length_error(const char* what) { internalError(what); }
void __throw_out_of_range(const char* what) { internalError(what); }
void __throw_runtime_error(const char* what) { internalError(what); }
void __throw_range_error(const char* what) { internalError(what); }
void __throw_overflow_error(const char* what) { internalError(what); }
void __throw_underflow_error(const char* what) { internalError(what); }
// The format's arguments are left out: what failed is in its text.
void __throw_out_of_range_fmt(const char* format, ...) { internalError(format); }
void __throw_ios_failure(const char* what) { internalError(what); }
void __throw_ios_failure(const char* what, int /*err*/) { internalError(what); }
void __throw_system_error(int err) {
  (FatalText() << "internal error: system error " << err).report();
}
void __throw_future_error(int err) {
  (FatalText() << "internal error: future error " << err).report();
}
void __throw_bad_function_call() { internalError("bad function call"); }

// A failed bounds or precondition check of the library's (_GLIBCXX_ASSERTIONS):
// the run ends at once, as with any other failure, before anything else runs.
void __glibcxx_assert_fail(const char* file, int line, const char* function,
                           const char* condition) noexcept {
  (FatalText() << "internal error: " << file << ":" << line << ": " << function << ": assertion '"
               << condition << "' failed")
      .report();
}

}  // namespace std
// NOLINTEND(bugprone-reserved-identifier,bugprone-std-namespace-modification,modernize-avoid-variadic-functions)
