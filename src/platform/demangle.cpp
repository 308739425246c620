#include "platform/fatal_handler.h"

#include <cstdlib>
#include <memory>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUILLNEST_HAVE_CXXABI 1
#endif

namespace platform {

std::string demangle(const char *name) {
    if (name == nullptr) {
        return {};
    }
#ifdef QUILLNEST_HAVE_CXXABI
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    if (status == 0 && readable) {
        return readable.get();
    }
#endif
    return name;
}

}  // namespace platform
