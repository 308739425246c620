#pragma once

#include "ui/main_window.h"
#include "ui/record_actions.h"
#include "ui/startup.h"
#include "ui/tray_controller.h"

class QPushButton;

// The library window with the helpers that act on it: the tray and its lifecycle, the record actions,
// the settings and the small dialogs. The program runs one; the picture tool makes its own.
class MainShell final : public StartupWindow {
public:
    explicit MainShell(MainWindow::Options options = {});

    MainWindow &window() { return window_; }
    TrayController &tray() { return tray_; }
    RecordActions &actions() { return actions_; }

    QWidget *widget() override { return &window_; }
    void show_from_tray() override { tray_.show_from_tray(); }
    void ensure_visible_if_offscreen() override { tray_.ensure_visible_if_offscreen(); }
    void show_tray_message(const char *title_key, const char *text_key, int ms) override;

    // The AI analysis dialog, modal, over the chosen records (the first is the current one).
    void show_analysis(const std::vector<PromptRecord> &records);

private:
    // Turns on a button that waited for its action, and connects it.
    template <typename Fn>
    void enable(QPushButton *button, Fn fn);

    MainWindow window_;
    TrayController tray_;
    RecordActions actions_;
};
