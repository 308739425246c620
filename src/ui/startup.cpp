#include "ui/startup.h"

#include "app/platform_services.h"
#include "core/common/crash_log.h"
#include "core/common/single_instance.h"
#include "core/common/version.h"

#include <QApplication>
#include <QLocalServer>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace startup {

namespace {

constexpr int FIRST_OFFSCREEN_CHECK_MS = 1500;
constexpr int SECOND_OFFSCREEN_CHECK_MS = 4000;
constexpr int STARTED_BALLOON_MS = 5000;

int run_started(int argc, char *argv[], const WindowFactory &make_window) {
    crash_log::write(QStringLiteral("=== 程序启动 v%1 ===").arg(QLatin1String(version::VERSION)));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("笔巢 Quillnest"));
    QApplication::setApplicationVersion(QLatin1String(version::VERSION));
    // Closing the window only hides it in the tray; the tray's exit entry ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    // Finds a running copy that the lock test let through (test switched off, or failed).
    if (single_instance::try_wake_existing()) {
        crash_log::write(QStringLiteral("检测到已有实例，已请求其显示窗口，本实例退出"));
        return 0;
    }

    app::install_platform_services();
    std::unique_ptr<StartupWindow> window = make_window();
    crash_log::write(QStringLiteral("MainWindow 创建成功"));

    StartupWindow *shown = window.get();
    single_instance::start_instance_server([shown] { shown->show_from_tray(); }, &app);
    crash_log::write(QStringLiteral("单实例监听已启动"));

    window->widget()->show();
    window->show_from_tray();

    QTimer::singleShot(FIRST_OFFSCREEN_CHECK_MS, window->widget(),
                       [shown] { shown->ensure_visible_if_offscreen(); });
    QTimer::singleShot(SECOND_OFFSCREEN_CHECK_MS, window->widget(),
                       [shown] { shown->ensure_visible_if_offscreen(); });

    try {
        window->show_tray_message("tray_started_title", "tray_started_msg", STARTED_BALLOON_MS);
    } catch (...) {
    }

    crash_log::write(QStringLiteral("进入主事件循环"));
    const int code = QApplication::exec();
    crash_log::write(QStringLiteral("事件循环退出，返回码=") + QString::number(code));
    return code;
}

}  // namespace

int run(int argc, char *argv[], const WindowFactory &make_window) {
    single_instance::Check check = single_instance::check_singleton();
    if (!check.may_run) {
        app::activate_existing_window();
        return 0;
    }
    crash_log::install_failure_handler();
    try {
        return run_started(argc, argv, make_window);
    } catch (...) {
        crash_log::write(QStringLiteral("!!! 启动时发生异常 !!!"));
        crash_log::write(crash_log::describe(std::current_exception()));
        throw;  // the failure handler writes it once more and ends the process
    }
}

}  // namespace startup
