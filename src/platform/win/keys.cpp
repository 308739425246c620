#include "platform/win/keys.h"

#include "platform/win/ime.h"
#include "platform/win/wide.h"
#include "platform/win/win32.h"
#include "platform/win/windows_info.h"

#include <imm.h>

#include <array>
#include <optional>

namespace platform::win {

namespace {

constexpr std::uint32_t VK_PACKET_CODE = 0xE7;
// ToUnicodeEx flag bit 2: leave the keyboard state (a pending dead key) as it is.
constexpr UINT KEEP_KEYBOARD_STATE = 0x4;

bool is_modifier(std::uint32_t vk) {
    switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_CAPITAL:
            return true;
        default:
            return false;
    }
}

// The layout the user types with: the one of the thread that owns the window in front (layouts are
// per thread), else this thread's.
HKL layout_in_front() {
    if (HWND front = GetForegroundWindow()) {
        if (HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(front, nullptr))) {
            return layout;
        }
    }
    return GetKeyboardLayout(0);
}

bool held_now(int vk) {
    return (static_cast<unsigned short>(GetAsyncKeyState(vk)) & 0x8000U) != 0;
}

// The keyboard state for translation: the modifiers as the keyboard has them now (the asynchronous
// state; a thread that receives no keyboard input has a key state of its own that lags behind), Caps
// Lock as given. Nothing else in the state changes what a key types.
std::array<BYTE, 256> keyboard_state(bool caps_lock) {
    std::array<BYTE, 256> state{};
    for (const int vk : {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU,
                         VK_LMENU, VK_RMENU}) {
        if (held_now(vk)) {
            state[static_cast<std::size_t>(vk)] = 0x80;
        }
    }
    if (caps_lock) {
        state[VK_CAPITAL] = 0x01;
    }
    return state;
}

}  // namespace

std::string KeyTranslator::packet(std::uint32_t unit) {
    const auto u = static_cast<wchar_t>(unit & 0xFFFFU);
    if (u >= 0xD800 && u <= 0xDBFF) {
        pending_high_ = u;
        return {};
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
        const wchar_t high = pending_high_;
        pending_high_ = 0;
        if (high == 0) {
            return {};
        }
        const wchar_t pair[2] = {high, u};
        return narrow(pair, 2);
    }
    pending_high_ = 0;
    return narrow(&u, 1);
}

KeyTranslator::KeyTranslator(StateMode mode)
    : keep_state_(mode == StateMode::KeepState || (mode == StateMode::Automatic && system_keeps_state())) {}

bool KeyTranslator::system_keeps_state() {
    // GetVersionEx answers what the manifest claims; the kernel's own version call tells the truth.
    using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
    static const bool keeps = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) {
            return false;
        }
        const auto get_version = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        if (get_version == nullptr || get_version(&info) != 0) {
            return false;
        }
        return info.dwMajorVersion > 10 || (info.dwMajorVersion == 10 && info.dwBuildNumber >= 14393);
    }();
    return keeps;
}

std::string KeyTranslator::translate(std::uint32_t vk_code, std::uint32_t scan_code) {
    if (vk_code == VK_PACKET_CODE) {
        return packet(scan_code);
    }
    pending_high_ = 0;
    HKL layout = layout_in_front();
    if (!keep_state_) {
        if (is_modifier(vk_code)) {
            return {};  // Shift for a capital after an accent does not end the dead key
        }
        // MapVirtualKeyEx reads the layout's tables only; its high bit marks a dead key.
        const bool dead = (MapVirtualKeyExW(vk_code, MAPVK_VK_TO_CHAR, layout) & 0x80000000U) != 0;
        if (dead || after_dead_key_) {
            after_dead_key_ = dead;
            return {};
        }
    }
    const bool caps = caps_lock_ ? caps_lock_->on() : (GetKeyState(VK_CAPITAL) & 1) != 0;
    const std::array<BYTE, 256> state = keyboard_state(caps);
    std::array<wchar_t, 8> buffer{};
    const UINT flags = keep_state_ ? KEEP_KEYBOARD_STATE : 0;
    const int n = ToUnicodeEx(vk_code, scan_code, state.data(), buffer.data(),
                              static_cast<int>(buffer.size()), flags, layout);
    if (n <= 0) {
        return {};
    }
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(n) && length < buffer.size() && buffer[length] != L'\0') {
        ++length;
    }
    return narrow(buffer.data(), length);
}

bool ctrl_or_alt_held() {
    return held_now(VK_CONTROL) || held_now(VK_MENU);
}

HeldModifiers held_modifiers() {
    // The asynchronous state: the hook thread receives no keyboard input, so its own key state lags.
    HeldModifiers mods;
    mods.ctrl_or_alt = ctrl_or_alt_held();
    mods.altgr = held_now(VK_RMENU) && held_now(VK_CONTROL);
    mods.logo = held_now(VK_LWIN) || held_now(VK_RWIN);
    return mods;
}

bool is_east_asian_language(std::uint32_t language_id) {
    switch (language_id) {
        case 0x0804:  // Chinese (People's Republic of China)
        case 0x0404:  // Chinese (Taiwan)
        case 0x0C04:  // Chinese (Hong Kong SAR)
        case 0x1004:  // Chinese (Singapore)
        case 0x1404:  // Chinese (Macao SAR)
        case 0x0411:  // Japanese
        case 0x0412:  // Korean
            return true;
        default:
            return false;
    }
}

bool east_asian_layout_in_front() {
    HWND front = GetForegroundWindow();
    if (front == nullptr) {
        return false;
    }
    const DWORD thread = GetWindowThreadProcessId(front, nullptr);
    HKL layout = GetKeyboardLayout(thread);
    if (layout == nullptr) {
        return false;
    }
    const auto bits = reinterpret_cast<std::uintptr_t>(layout);
    return is_east_asian_language(static_cast<std::uint32_t>(bits & 0xFFFFU));
}

std::optional<ImeMode> ime_mode_where_typed() {
    HWND window = keyboard_focus_window();
    if (window == nullptr) {
        window = GetForegroundWindow();
    }
    return ime_mode(window);
}

bool letters_belong_to_ime(bool east_asian_layout, const std::optional<ImeMode> &mode) {
    return east_asian_layout && mode && mode->open && (mode->conversion & IME_CMODE_NATIVE) != 0;
}

bool letters_belong_to_ime() {
    return east_asian_layout_in_front() && letters_belong_to_ime(true, ime_mode_where_typed());
}

}  // namespace platform::win
