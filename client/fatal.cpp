#include "fatal.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "process.hpp"

namespace gameclient {

namespace {

// Memory the C library's first reading of the local time can take (the zone
// file's stream, its buffer and its data: under 10 KiB for the largest zones,
// about 20 KiB where each block is mapped on its own), held from before main
// and given back just before the stamp is made. Should even this block be
// refused, memory has run out before the client began.
constexpr std::size_t kTimeZoneReserve = std::size_t{32} * 1024;

void* takeReserve() {
  void* block = std::malloc(kTimeZoneReserve);
  if (block == nullptr) fatal("out of memory");
  return block;
}

void* timeZoneReserve = takeReserve();

// Writes value as exactly width decimal digits, zero-padded. (strftime would
// pull the locale machinery into the binary for six fields.)
char* putDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return out + width;
}

}  // namespace

void fatal(std::string_view text) {
  std::free(timeZoneReserve);
  timeZoneReserve = nullptr;
  const LocalTime t = localTimeNow();
  struct Field {
    int value;
    int width;
    char after;
  };
  const Field stamp[] = {{t.year, 4, '/'}, {t.month, 2, '/'},  {t.day, 2, ' '},
                         {t.hour, 2, ':'}, {t.minute, 2, ':'}, {t.second, 2, ' '}};
  // Every text the client produces fits; a longer one still goes out whole,
  // in more than one write.
  char line[1024];
  char* end = line;
  for (const Field& f : stamp) {
    end = putDigits(end, f.value, f.width);
    *end++ = f.after;
  }
  const bool addNewline = text.empty() || text.back() != '\n';
  const std::size_t room = sizeof line - static_cast<std::size_t>(end - line) - 1;
  const std::size_t head = text.size() < room ? text.size() : room;
  std::memcpy(end, text.data(), head);
  end += head;
  text.remove_prefix(head);
  if (text.empty()) {
    if (addNewline) *end++ = '\n';
    writeStandardError({line, static_cast<std::size_t>(end - line)});
  } else {
    writeStandardError({line, static_cast<std::size_t>(end - line)});
    writeStandardError(text);
    if (addNewline) writeStandardError("\n");
  }
  std::_Exit(1);
}

FatalText& FatalText::operator<<(std::string_view s) {
  for (char c : s) {
    if (size_ == sizeof text_) break;
    text_[size_++] = c;
  }
  return *this;
}

FatalText& FatalText::operator<<(int n) {
  char digits[12];
  char* start = digits + sizeof digits;
  unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--start = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--start = '-';
  return *this << std::string_view(start, static_cast<std::size_t>(digits + sizeof digits - start));
}

void FatalText::report() const { fatal({text_, size_}); }

void internalError(std::string_view what) { (FatalText() << "internal error: " << what).report(); }

}  // namespace gameclient
