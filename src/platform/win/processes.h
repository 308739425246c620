#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The running processes of the system.
namespace platform::win {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string image_name;  // the executable's file name as the system lists it ("Notepad.exe")
};

// Every process the system lists; empty when the list cannot be taken.
std::vector<ProcessEntry> process_list();

}  // namespace platform::win
