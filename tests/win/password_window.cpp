// A window with a focused password edit, for the end-to-end run under wine: what is typed into it must
// never reach the library. Closes itself after a minute if nobody closes it.
#include "platform/win/win32.h"

namespace {

LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW frame_class{};
    frame_class.lpfnWndProc = frame_proc;
    frame_class.hInstance = instance;
    frame_class.lpszClassName = L"QuillnestPasswordCheck";
    frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&frame_class);
    HWND frame = CreateWindowExW(0, L"QuillnestPasswordCheck", L"Quillnest password check",
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 120, nullptr, nullptr,
                                 instance, nullptr);
    HWND edit =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL,
                        10, 10, 360, 26, frame, nullptr, instance, nullptr);
    SetForegroundWindow(frame);
    SetFocus(edit);
    SetTimer(frame, 1, 60000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == frame) {
            DestroyWindow(frame);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
