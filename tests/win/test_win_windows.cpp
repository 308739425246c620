// The window in front and its process, the keyboard focus and the password style, and bringing a window
// that was left off screen back.
#include "platform/win/wide.h"
#include "platform/win/window_ops.h"
#include "platform/win/windows_info.h"
#include "win_test.h"

namespace {

namespace win = platform::win;

// Turns a window handle into the integer id that the window_ops calls take, keeping its bits
// unchanged.
std::uintptr_t id(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace

int main() {
    wintest::section("a window of this program in front");
    // The non-ASCII title checks that the reported title equals win::narrow of the same wide
    // string.
    const std::wstring title = L"Quillnest \u7A97\u53E3 front";  // a title with Chinese in it
    HWND window = wintest::make_window(title.c_str());
    // The identity checks below need this window truly in front; bring_to_front waits up to five
    // seconds with messages pumped.
    CHECK(wintest::bring_to_front(window));
    const auto front = win::foreground_identity();
    CHECK(front.has_value());
    // Guarded so that a missing identity fails only the check above, without dereferencing an
    // empty optional.
    if (front) {
        CHECK(front->window == window);
        CHECK_EQ(front->pid, std::uint32_t{GetCurrentProcessId()});
        CHECK_EQ(front->process_name, std::string("test_win_windows.exe"));
        CHECK_EQ(front->title, win::narrow(title));
    }

    wintest::section("the focus and the password style");
    HWND plain = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, window,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND secret = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD, 10, 40,
                                  200, 24, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Both edits are children of this thread's window, so SetFocus takes effect at once and the
    // reported focus follows each call.
    SetFocus(secret);
    CHECK(win::keyboard_focus_window() == secret);
    CHECK(win::has_password_style(win::keyboard_focus_window()));
    SetFocus(plain);
    CHECK(win::keyboard_focus_window() == plain);
    CHECK(!win::has_password_style(win::keyboard_focus_window()));
    // A null window reads as having no password style.
    CHECK(!win::has_password_style(nullptr));

    wintest::section("wine's notepad in front");
    PROCESS_INFORMATION notepad = wintest::start(L"notepad.exe");
    CHECK(notepad.hProcess != nullptr);
    std::optional<win::WindowIdentity> other;
    // Each pass re-reads the foreground identity, so `other` keeps the last reading even if the
    // fifteen seconds run out; the checks below run only when some window was read.
    CHECK(wintest::wait_until(
        [&] {
            other = win::foreground_identity();
            return other && other->process_name == "notepad.exe";
        },
        15000));
    if (other) {
        CHECK_EQ(other->pid, std::uint32_t{notepad.dwProcessId});
        CHECK(other->title.find("Notepad") != std::string::npos);
        HWND focus = win::keyboard_focus_window();
        CHECK(focus != nullptr && focus != other->window);  // notepad's edit control, in another process
        CHECK(!win::has_password_style(focus));
    }
    CHECK(win::process_image_path(notepad.dwProcessId).find(L"notepad.exe") != std::wstring::npos);
    wintest::end(notepad);
    // Process id 0 and a very high id both give an empty name rather than an error.
    CHECK_EQ(win::process_image_name(0), std::string());
    CHECK_EQ(win::process_image_name(0x7FFFFFF0), std::string());

    wintest::section("a window left off screen comes back");
    // Starting at x = -700 with a width of 320, the whole window lies left of the screen's origin.
    HWND lost = wintest::make_window(L"Quillnest lost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, -700, 50, 320, 240);
    CHECK(win::pull_on_screen(id(lost)));
    auto rect = win::window_rect(id(lost));
    CHECK(rect && rect->left == win::ON_SCREEN_X && rect->top == win::ON_SCREEN_Y);
    CHECK(rect && rect->right - rect->left == 320 && rect->bottom - rect->top == 240);
    CHECK(IsWindowVisible(lost) != 0);

    // An x of 5200 is also treated as off screen and is pulled back to the same fixed spot.
    win::move_window(id(lost), 5200, 300);
    CHECK(win::pull_on_screen(id(lost)));
    rect = win::window_rect(id(lost));
    CHECK(rect && rect->left == win::ON_SCREEN_X && rect->top == win::ON_SCREEN_Y);

    win::move_window(id(lost), 300, 200);
    CHECK(!win::pull_on_screen(id(lost)));  // on screen: left where it is
    rect = win::window_rect(id(lost));
    CHECK(rect && rect->left == 300 && rect->top == 200);

    wintest::section("minimised off screen");
    // At (300, 200) and not minimised, the window does not count as minimised off screen.
    CHECK(!win::minimized_off_screen(id(lost)));
    ShowWindow(lost, SW_MINIMIZE);
    wintest::pump_for(100);
    CHECK(win::is_minimized(id(lost)));
    rect = win::window_rect(id(lost));
    CHECK(rect && rect->left == -32000 && rect->top == -32000);  // where the system parks minimised windows
    CHECK(win::minimized_off_screen(id(lost)));
    // The result of pull_on_screen is not checked here; the checks below only require the restored
    // window to end up with left between 0 and OFF_SCREEN_LIMIT and top at or above 0.
    win::restore_window(id(lost));
    win::pull_on_screen(id(lost));
    CHECK(!win::is_minimized(id(lost)));
    rect = win::window_rect(id(lost));
    CHECK(rect && rect->left >= 0 && rect->top >= 0 && rect->left <= win::OFF_SCREEN_LIMIT);
    CHECK(!win::minimized_off_screen(id(lost)));
    // Id 0 names no window: there is no rectangle, and moving it fails.
    CHECK(!win::window_rect(0).has_value());
    CHECK(!win::move_window(0, 1, 1));

    DestroyWindow(lost);
    DestroyWindow(window);
    return wintest::finish("test_win_windows");
}
