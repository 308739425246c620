// One running copy: the named instance mutex seen from a second process, the second process bringing
// the first one's window forward, and the process list it searches.
#include "platform/win/instance.h"
#include "platform/win/processes.h"
#include "platform/win/wide.h"
#include "platform/win/windows_info.h"
#include "win_test.h"

#include <algorithm>
#include <cstring>

namespace {

namespace win = platform::win;

const char *const MUTEX = "Quillnest_Singleton_Mutex_v1";
const std::vector<std::string> MARKS = {"\xE7\xAC\x94\xE5\xB7\xA2", "quillnest"};  // 笔巢, quillnest

// The second start: sees the mutex taken and activates the first copy's window.
int second_start() {
    const win::InstanceMutex mutex = win::create_instance_mutex(MUTEX);
    if (mutex.state != win::MutexState::already_exists || mutex.error != ERROR_ALREADY_EXISTS) {
        return 10;
    }
    return win::activate_other_instance_window(MARKS) ? 0 : 12;
}

int launch(const std::wstring &arguments) {
    return wintest::run(L"\"" + win::own_image_path() + L"\" " + arguments);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--second") == 0) {
        return second_start();
    }
    if (argc >= 3 && std::strcmp(argv[1], "--take") == 0) {
        return win::create_instance_mutex(argv[2]).state == win::MutexState::created ? 0 : 1;
    }

    wintest::section("the first copy takes the mutex; the process list knows it");
    const win::InstanceMutex first = win::create_instance_mutex(MUTEX);
    CHECK(first.state == win::MutexState::created);
    const auto processes = win::process_list();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const win::ProcessEntry &p) { return p.pid == GetCurrentProcessId(); });
    CHECK(self != processes.end());
    if (self != processes.end()) {
        CHECK_EQ(win::narrow(win::lower(win::widen(self->image_name))), std::string("test_win_instance.exe"));
    }

    wintest::section("a second copy sees ERROR_ALREADY_EXISTS and brings the marked window forward");
    HWND other = wintest::make_window(L"Some other window");
    HWND helper = wintest::make_window(L"Quillnest helper", WS_OVERLAPPEDWINDOW);  // hidden
    HWND main_window = wintest::make_window(L"\u7B14\u5DE2 Quillnest");
    ShowWindow(main_window, SW_MINIMIZE);
    CHECK(wintest::bring_to_front(other));
    CHECK_EQ(launch(L"--second"), 0);
    CHECK(wintest::wait_until([&] { return GetForegroundWindow() == main_window; }, 5000));
    CHECK(IsIconic(main_window) == 0);
    CHECK(IsWindowVisible(helper) == 0);

    wintest::section("with only a hidden window left, that one is restored");
    DestroyWindow(main_window);
    DestroyWindow(other);
    wintest::pump_for(100);
    CHECK_EQ(launch(L"--second"), 0);
    CHECK(wintest::wait_until([&] { return IsWindowVisible(helper) != 0; }, 5000));

    wintest::section("without a window of the first copy, the second one finds nothing");
    DestroyWindow(helper);
    wintest::pump_for(100);
    CHECK_EQ(launch(L"--second"), 12);

    wintest::section("the name is free again once the process holding it has ended");
    CHECK_EQ(launch(L"--take Quillnest_Test_Mutex"), 0);
    CHECK(win::create_instance_mutex("Quillnest_Test_Mutex").state == win::MutexState::created);

    wintest::section("closing the handed-over handle frees the name at once (quit releases it first)");
    const win::InstanceMutex held = win::create_instance_mutex("Quillnest_Test_Release");
    CHECK(held.state == win::MutexState::created && held.handle != nullptr);
    CHECK(win::create_instance_mutex("Quillnest_Test_Release").state == win::MutexState::already_exists);
    CloseHandle(held.handle);
    const win::InstanceMutex again = win::create_instance_mutex("Quillnest_Test_Release");
    CHECK(again.state == win::MutexState::created);  // the waiting start's own handle was closed too

    wintest::section("the mutex lets only its user in, in the session's own namespace");
    const win::InstanceMutex local = win::create_instance_mutex("Local\\Quillnest_Test_Owner_Only");
    CHECK(local.state == win::MutexState::created);
    HANDLE reopened = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\Quillnest_Test_Owner_Only");
    CHECK(reopened != nullptr);  // the same user opens it
    if (reopened != nullptr) {
        CloseHandle(reopened);
    }
    CHECK(win::create_instance_mutex("Local\\Quillnest_Test_Owner_Only").state ==
          win::MutexState::already_exists);

    wintest::section("the wake channel's peer: a pipe served by this user is ours");
    const std::string sid = win::current_user_sid();
    CHECK(sid.rfind("S-1-", 0) == 0);
    const std::wstring pipe_name =
        L"\\\\.\\pipe\\Quillnest_Test_Peer_" + std::to_wstring(GetCurrentProcessId());
    HANDLE server =
        CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    CHECK(server != INVALID_HANDLE_VALUE);
    HANDLE client =
        CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(client != INVALID_HANDLE_VALUE);
    CHECK(win::pipe_server_is_same_user(client));
    CHECK(!win::pipe_server_is_same_user(INVALID_HANDLE_VALUE));
    CloseHandle(client);
    CloseHandle(server);

    return wintest::finish("test_win_instance");
}
