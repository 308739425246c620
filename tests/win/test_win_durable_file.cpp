// The crash-safe file primitives on Windows: a new file is made only where nothing stands, a stale
// temporary name is replaced, and a reader opens regular files only, telling a folder from a missing name.
#include "platform/durable_file.h"
#include "win_test.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int main() {
    using durable_file::Refusal;
    std::error_code ec;
    const fs::path dir =
        fs::temp_directory_path(ec) / ("quillnest-durable-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    const fs::path file = dir / "a.json";

    const durable_file::Handle created = durable_file::create_new(file);
    CHECK(created != durable_file::NO_HANDLE);
    CHECK(durable_file::write_all(created, "first"));
    CHECK(durable_file::close(created));
    CHECK(durable_file::create_new(file) == durable_file::NO_HANDLE);  // never over an existing name

    // A stale temporary file is replaced whole, with the time asked for.
    const durable_file::Opened opened = durable_file::open_regular(file);
    CHECK_EQ(int(opened.refusal), int(Refusal::none));
    CHECK_EQ(opened.size, 5LL);
    const fs::path tmp = dir / "a.json.tmp";
    {
        std::ofstream stale(tmp, std::ios::binary);
        stale << "a much longer stale content";
    }
    CHECK(durable_file::write_synced(tmp, "second", &opened.modified));
    CHECK(durable_file::close(opened.handle));
    CHECK_EQ(read_all(tmp), std::string("second"));
    const durable_file::Opened again = durable_file::open_regular(tmp);
    CHECK_EQ(int(again.refusal), int(Refusal::none));
    CHECK(CompareFileTime(&again.modified, &opened.modified) == 0);
    const int fd = durable_file::to_descriptor(again.handle);
    CHECK(fd >= 0);
    if (fd >= 0) {
        _close(fd);
    }

    CHECK_EQ(int(durable_file::open_regular(dir / "missing.json").refusal), int(Refusal::missing));
    CHECK(durable_file::create_folder(dir / "sub.json"));
    CHECK(!durable_file::create_folder(dir / "sub.json"));
    CHECK_EQ(int(durable_file::open_regular(dir / "sub.json").refusal), int(Refusal::folder));

    CHECK(durable_file::write_replacing(file, "third"));
    CHECK_EQ(read_all(file), std::string("third"));
    CHECK(durable_file::remove_name(tmp));
    CHECK(durable_file::remove_name(tmp));  // already gone is fine
    CHECK(!fs::exists(tmp));

    fs::remove_all(dir, ec);
    return wintest::finish("test_win_durable_file");
}
