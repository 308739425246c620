#include "platform/desktop.h"
#include "ui/main_shell.h"
#include "ui/startup.h"

#include <cstdio>
#include <memory>

int main(int argc, char *argv[]) {
    const char *why = nullptr;
    if (!platform::has_graphical_session(&why)) {
        std::fprintf(stderr, "%s\n", why);
        return 2;
    }
    return startup::run(argc, argv, [] { return std::make_unique<MainShell>(); });
}
