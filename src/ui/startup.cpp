#include "ui/startup.h"

#include "app/platform_services.h"
#include "core/common/crash_log.h"
#include "core/common/single_instance.h"
#include "core/common/version.h"
#include "core/library/database.h"
#include "core/settings/app_settings.h"
#include "core/settings/i18n.h"
#include "ui/presenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace startup {

namespace {

constexpr int FIRST_OFFSCREEN_CHECK_MS = 1500;
constexpr int SECOND_OFFSCREEN_CHECK_MS = 4000;
constexpr int STARTED_BALLOON_MS = 5000;
constexpr int EXIT_LIBRARY_UNAVAILABLE = 1;

int run_started(int argc, char *argv[], const WindowFactory &make_window) {
    crash_log::write(QStringLiteral("=== 程序启动 v%1 ===").arg(QLatin1String(version::VERSION)));

    app::prepare_process();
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
    std::unique_ptr<StartupWindow> window;
    try {
        window = make_window();
    } catch (const StorageError &error) {
        // A library that cannot be read is the user's data: say which file it is, never end in a
        // crash, and leave the file exactly as it is.
        const auto *unavailable = dynamic_cast<const LibraryUnavailable *>(&error);
        const QString path =
            unavailable != nullptr ? unavailable->path() : app_settings::AppSettings().db_path();
        crash_log::write(QStringLiteral("[startup] 无法打开提示词库: ") + path + QStringLiteral(": ") +
                         error.message());
        if (report_unavailable_library(path, error.message())) {
            app::open_folder(QFileInfo(path).absolutePath());
        }
        return EXIT_LIBRARY_UNAVAILABLE;
    }
    crash_log::write(QStringLiteral("MainWindow 创建成功"));

    StartupWindow *shown = window.get();
    follow_the_way_out(app, shown);
    single_instance::start_instance_server(
        [shown](const QByteArray &request) { shown->take_wake_request(request); }, &app);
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
    window->shut_down();  // already done on every way out; the lock must never outlast the loop
    crash_log::write(QStringLiteral("事件循环退出，返回码=") + QString::number(code));
    return code;
}

}  // namespace

void follow_the_way_out(QApplication &app, StartupWindow *window) {
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window->widget(),
                     [window](QSessionManager &) {
                         crash_log::write(QStringLiteral("会话即将结束，保存正在输入的内容"));
                         window->save_input_in_progress();
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window->widget(),
                     [window] { window->shut_down(); });
    const int fd = app::termination_request_fd();
    if (fd < 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, window->widget(), [window, notifier] {
        app::clear_termination_requests();
        notifier->setEnabled(false);
        crash_log::write(QStringLiteral("收到结束信号，正常退出"));
        window->shut_down();
        QCoreApplication::quit();
    });
}

bool report_unavailable_library(const QString &path, const QString &error) {
    const I18n i18n;
    return ui::presenter().ask(
        nullptr, i18n.tr("library_open_fail_title"),
        i18n.tr("library_open_fail", {{"path", QDir::toNativeSeparators(path)}, {"err", error}}));
}

int run(int argc, char *argv[], const WindowFactory &make_window) {
    single_instance::Check check = single_instance::check_singleton();
    if (!check.may_run) {
        // The running copy restores its own window (closed to the tray, minimised or behind others);
        // the desktop call then brings it to the front, which the copy itself may not be allowed to do.
        bool woken = false;
        {
            QCoreApplication probe(argc, argv);
            woken = single_instance::try_wake_existing();
        }
        if (!woken) {
            // Nobody answers: a copy on its way out, which stopped serving the channel first. It lets
            // the lock go within a second or two; then this start is the running copy.
            check = single_instance::wait_for_exiting_copy();
        }
        if (!check.may_run) {
            app::activate_existing_window();
            return 0;
        }
    }
    single_instance::hold(std::move(check.lock));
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
