// Linked into the fully static binary only. A static C library cannot safely
// load the machine's NSS modules (a module built against another C library, or
// one like myhostname, crashes inside getaddrinfo), so host lookups are limited
// to the services built into it: the hosts file, then DNS.
#include <cstddef>  // and with it, on glibc, <features.h> and __GLIBC__

// glibc's own call; a port to another C library needs its own way to keep a
// static binary away from loadable lookup modules, or no fully static build.
#ifndef __GLIBC__
#error "the fully static build needs glibc's __nss_configure_lookup"
#endif

#include <nss.h>

namespace {

[[gnu::constructor]] void useBuiltInHostLookup() {
  // Can only fail for an unknown database name; "hosts" is always known.
  (void)__nss_configure_lookup("hosts", "files dns");
}

}  // namespace
