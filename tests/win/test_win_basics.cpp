// Text at the boundary of the backend, and the UI Automation client: its declarations against the
// documented vtable slots, and its fallback where the system has no UI Automation (wine).
#include "platform/win/uia.h"
#include "platform/win/uia_interfaces.h"
#include "platform/win/wide.h"
#include "win_test.h"

#include <cstring>

namespace {

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

#if defined(__GNUC__) && !defined(_MSC_VER)
// Under the Itanium C++ ABI (GCC, also for Windows targets) a pointer to a virtual member function holds
// 1 + the byte offset of its vtable slot.
template <class F>
long vtable_slot(F member) {
    std::ptrdiff_t raw[2];
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(raw, &member, sizeof(raw));
    return static_cast<long>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void *)));
}
#endif

}  // namespace

int main() {
    using namespace platform::win;

    wintest::section("UTF-8 and UTF-16");
    const std::string mixed =
        "\xE7\xAC\x94\xE5\xB7\xA2 Quillnest \xF0\x9F\x98\x80";  // 笔巢 Quillnest and an emoji
    const std::wstring wide = widen(mixed);
    CHECK_EQ(wide.size(), std::size_t{15});  // 2 + 11 + a surrogate pair
    CHECK(wide[0] == 0x7B14 && wide[13] == 0xD83D && wide[14] == 0xDE00);
    CHECK_EQ(narrow(wide), mixed);
    const wchar_t lone[] = {L'a', 0xD83D, L'b'};
    CHECK_EQ(narrow(lone, 3), std::string("a\xEF\xBF\xBD"
                                          "b"));
    CHECK_EQ(narrow(widen("caf\xC3")), std::string("caf\xEF\xBF\xBD"));  // a cut-off sequence

    wintest::section("code points, case and file names");
    CHECK(left_code_points(wide, 13) == wide.substr(0, 13));
    CHECK(left_code_points(wide, 14) == wide);  // the pair is one character and never split
    CHECK(left_code_points(wide, 0).empty());
    CHECK(left_code_points(L"abc", 10) == L"abc");
    CHECK(lower(L"NOTEPAD.EXE") == L"notepad.exe");
    CHECK(lower(L"\u00C4PFEL.EXE") == L"\u00E4pfel.exe");
    CHECK(file_name_of(L"C:\\Program Files\\App\\App.exe") == L"App.exe");
    CHECK(file_name_of(L"/usr/bin/wine") == L"wine");

#if defined(__GNUC__) && !defined(_MSC_VER)
    wintest::section("UI Automation declarations keep the documented slots");
    CHECK_EQ(vtable_slot(&uia::IUIAutomation::GetFocusedElement), long{uia::SLOT_GET_FOCUSED_ELEMENT});
    CHECK_EQ(vtable_slot(&uia::IUIAutomation2::put_TransactionTimeout),
             long{uia::SLOT_PUT_TRANSACTION_TIMEOUT});
    CHECK_EQ(vtable_slot(&uia::IUIAutomation::ElementFromIAccessibleBuildCache), 57L);
    CHECK_EQ(vtable_slot(&uia::IUIAutomationElement::GetCurrentPropertyValue), 10L);
    CHECK_EQ(vtable_slot(&uia::IUIAutomationElement::GetCurrentPatternAs), 14L);
    CHECK_EQ(vtable_slot(&uia::IUIAutomationTextPattern::get_DocumentRange), 7L);
    CHECK_EQ(vtable_slot(&uia::IUIAutomationTextRange::GetText), 12L);
#endif

    wintest::section("UI Automation client on this system");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (under_wine()) {
        // No UI Automation here: the client is absent and the callers fall back.
        CHECK(!uia::available());
        CHECK(!uia::focused_is_password().has_value());
        CHECK(uia::focused_text(8000).empty());
    } else {
        CHECK(uia::available());
    }
    uia::release();
    CoUninitialize();
    return wintest::finish("test_win_basics");
}
