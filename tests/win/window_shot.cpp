// Saves a picture of a top-level window, found by its exact title, as PNG: the end-to-end run's
// screenshots of the program under wine.   window_shot <title> <file.png>
#include "platform/win/win32.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: window_shot <title> <file.png>\n");
        return 2;
    }
    const std::wstring title = args.at(1).toStdWString();
    HWND window = FindWindowW(nullptr, title.c_str());
    if (window == nullptr) {
        std::fprintf(stderr, "no window with that title\n");
        return 1;
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    // The screen's pixels where the window is (it is in front): what the user sees, frame included.
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    return !picture.isNull() && picture.save(args.at(2), "PNG") ? 0 : 1;
}
