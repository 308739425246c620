// Pictures of the program for the documentation: fills a throw-away library with prompts in Chinese and
// English, then saves the main window and the dialogs, in one interface language, as PNG files.
//
//   quillnest-screenshots <zh|en> <output folder>
//
// Run it through scripts/screenshots.sh, which gives it a virtual display and a temporary APPDATA.
#include "app/analysis_services.h"
#include "core/capture/source_manager.h"
#include "core/settings/lang.h"
#include "manual_clock.h"
#include "platform/null/null_desktop.h"
#include "ui/detail_dialog.h"
#include "ui/help_dialog.h"
#include "ui/llm_dialog.h"
#include "ui/main_shell.h"
#include "ui/main_window.h"
#include "ui/prompt_list_view.h"
#include "ui/settings_dialog.h"
#include "ui/stats_view.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <numeric>

namespace {

// One prompt of the small library: how many days before the fixed clock time it is dated, the
// application it is credited to, and its UTF-8 text.
struct Sample {
    int days_ago;
    const char *source;
    const char *text;
};

// Realistic prompts, oldest first, as a user of both languages types them.
constexpr Sample SAMPLES[] = {
    {6, "ChatGPT",
     "Summarise the attached meeting notes in five bullet points and list the open questions at the end."},
    {6, "Claude", "帮我把这段产品介绍改写得更简洁一些，保留三个核心卖点，语气专业但不生硬。"},
    {5, "Cursor",
     "Refactor this function to remove the nested loops; keep the public signature and add unit tests for "
     "the edge cases."},
    {5, "DeepSeek", "用通俗的语言解释一下什么是向量数据库，再举一个在客服场景里的实际例子 📚"},
    {4, "ChatGPT",
     "Write a polite follow-up email to a client who has not answered our proposal for two weeks. Keep it "
     "short 🙂"},
    {3, "Kimi", "请阅读这份 30 页的行业报告，提炼出 2025 年最值得关注的五个趋势，并说明每个趋势的依据。"},
    {3, "Claude",
     "Review this SQL query for performance problems and suggest indexes:\nSELECT * FROM orders o JOIN "
     "customers c ON c.id = o.customer_id WHERE o.created_at > now() - interval '30 days';"},
    {2, "Doubao",
     "给我的周末亲子活动出几个主意：孩子 6 岁，喜欢画画和恐龙，预算 300 元以内 "
     "🦕🎨"},
    {2, "Cursor",
     "Explain why this React component re-renders on every keystroke and how to fix it with useMemo or "
     "useCallback."},
    {1, "ChatGPT",
     "Translate the following paragraph into natural Chinese, keeping the technical terms in English where "
     "that is usual."},
    {1, "Tongyi", "把下面的 Python 脚本改成异步版本，使用 asyncio 和 aiohttp，并加上超时和重试。"},
    {0, "Claude",
     "Draft a one-page design note for a local-first sync feature: goals, non-goals, data model, conflict "
     "rule and risks."},
    {0, "DeepSeek", "帮我写一段小红书风格的读书笔记开头，书名是《人类简史》，要有一个吸引人的问题 ✨"},
    {0, "ChatGPT",
     "Give me ten interview questions for a senior backend engineer, mixing system design and debugging "
     "stories."},
};

// Shows the widget and waits 150 ms in a local event loop before grabbing it, so the picture has
// its layout and first paint; it prints wrote or FAILED for each path and returns whether the PNG
// was saved.
bool save(QWidget *widget, const QString &path) {
    widget->show();
    QEventLoop settle;  // layouts, fonts and the first paint
    QTimer::singleShot(150, &settle, &QEventLoop::quit);
    settle.exec();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Stores every sample with the clock moved back to its age, so the list shows realistic times,
// then puts the clock back to where it started.
void fill_library(MainWindow &window, ManualClock &clock) {
    const QDateTime end = clock.time;
    for (const Sample &sample : SAMPLES) {
        // Each prompt is dated days_ago days earlier and also days_ago + 1 hours earlier, so
        // same-day prompts still differ: with the clock at 16:20, a 2-day-old sample lands two
        // days back at 13:20.
        clock.set(end.addDays(-sample.days_ago).addSecs(-3600 * (sample.days_ago + 1)));
        window.storage().save_prompt(QString::fromUtf8(sample.text), QString::fromUtf8(sample.source),
                                     QStringLiteral("%1 - Chat").arg(QString::fromUtf8(sample.source)),
                                     QString(), {}, true);
    }
    clock.set(end);
}

// A year of writing for the statistics: more on working days and in working hours, a few favourite
// applications, lengths from a line to a page, and some prompts typed again in another application.
void fill_history(PromptStorage &storage, ManualClock &clock) {
    // Kept so that the clock can be set back to it once the year has been written.
    const QDateTime end = clock.time;
    // A fixed seed gives the same year of history, and so the same statistics picture, on every
    // run.
    QRandomGenerator random(36);
    const char *const sources[] = {"ChatGPT", "Claude", "Cursor", "DeepSeek", "Kimi",
                                   "Doubao",  "Tongyi", "Gemini", "Copilot",  "Poe"};
    // These weights add up to 100, matching random.bounded(100) below, so each source is chosen
    // with its weight as a percentage.
    const int weights[] = {30, 22, 18, 10, 7, 5, 3, 2, 2, 1};
    // Relative weights for the hour of each prompt; the zero hours at night are never picked.
    constexpr int HOUR_WEIGHTS[24] = {0, 0, 0, 0,  0, 0, 1, 2, 5, 9, 10, 8,
                                      4, 6, 9, 10, 9, 7, 4, 4, 6, 5, 3,  1};
    int serial = 0;
    // Covers the days from 365 to 8 days back, which leaves the last week to the small library.
    for (int days_ago = 365; days_ago > 7; --days_ago) {
        const QDate day = end.date().addDays(-days_ago);
        const bool weekend = day.dayOfWeek() >= 6;
        // Quiet spells (a holiday, a busy week elsewhere) break the streaks.
        if (random.bounded(100) < (weekend ? 55 : 12)) {
            continue;
        }
        // Up to 3 prompts on a weekend day and up to 10 on a working day; zero is possible.
        const int count = int(random.bounded(weekend ? 4 : 11));
        for (int i = 0; i < count; ++i) {
            // Weighted pick by subtraction: with pick 55, ChatGPT's 30 leaves 25, Claude's 22
            // leaves 3, and 3 is below Cursor's 18, so source 2 (Cursor) is chosen.
            int pick = int(random.bounded(100));
            int source = 0;
            while (pick >= weights[source]) {
                pick -= weights[source];
                ++source;
            }
            // The hour weights add up to 103. The walk below skips every zero-weight hour, because
            // pick >= 0 always passes them, so a draw of 0 lands on hour 6.
            int hour_pick =
                int(random.bounded(std::accumulate(std::begin(HOUR_WEIGHTS), std::end(HOUR_WEIGHTS), 0)));
            int hour = 0;
            while (hour < 23 && hour_pick >= HOUR_WEIGHTS[hour]) {
                hour_pick -= HOUR_WEIGHTS[hour];
                ++hour;
            }
            // The base text is one of the sample prompts, drawn at random.
            const Sample &sample = SAMPLES[random.bounded(int(std::size(SAMPLES)))];
            QString text = QString::fromUtf8(sample.text);
            // Nine in ten texts get a running serial number, which makes them unique. The tenth
            // repeats a sample word for word, usually under another source.
            if (random.bounded(10) > 0) {  // most are new texts; the rest are typed again
                text += QStringLiteral(" (%1)").arg(++serial);
                // Adds up to three more sample texts, so lengths run from one prompt to several.
                for (int more = int(random.bounded(4)); more > 0; --more) {
                    text += QLatin1Char(' ') +
                            QString::fromUtf8(SAMPLES[random.bounded(int(std::size(SAMPLES)))].text);
                }
            }
            // The minute is random. The clock is set before saving, so the stored record takes
            // this day and hour.
            clock.set(QDateTime(day, QTime(hour, int(random.bounded(60)))));
            storage.save_prompt(text, QString::fromUtf8(sources[source]), std::nullopt, QString(), {}, true);
        }
    }
    clock.set(end);
}

}  // namespace

// Builds the application on a null desktop and a manual clock with capture off, fills the library,
// and saves each picture. It exits with 1 if any picture failed.
int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The arguments are checked before argv[1] and argv[2] are read.
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillnest-screenshots <zh|en> <output folder>\n");
        return 2;
    }
    const QString code = QString::fromLatin1(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    // Set before any window is built.
    lang::set_code(code);

    platform::NullDesktop desktop;
    // A fixed clock time makes every stored date, and so every picture, the same on each run.
    ManualClock clock(QDateTime::fromString(QStringLiteral("2026-03-14T16:20:00"), Qt::ISODate));
    app::Application::Options options;
    options.desktop = &desktop;
    options.clock = &clock;
    // No live capture, so the library holds only the prompts written here.
    options.start_capture = false;
    MainShell shell(options);
    MainWindow &window = shell.window();
    fill_library(window, clock);
    // The windows are refreshed only after filling, so they show the library that was just
    // written.
    window.refresh_sources();
    window.load_data();
    const QString prefix = code + u'-';
    bool ok = save(&window, out.filePath(prefix + QStringLiteral("main.png")));

    const PromptListView *list = window.widgets().prompt_list;
    // The detail of a record with more than one line.
    PromptRecord record;
    // Stops at the first shown record whose text has a line break. If none has one, the last shown
    // row is used.
    for (int row = 0; row < list->count() && !record.content.contains(u'\n'); ++row) {
        if (const PromptRecord *shown = list->record_at(row)) {
            record = *shown;
        }
    }
    DetailDialog detail(&window, window.i18n(), record);
    // Calling save before && ok means every picture is attempted even after an earlier failure.
    ok = save(&detail, out.filePath(prefix + QStringLiteral("detail.png"))) && ok;
    detail.close();

    HelpDialog help(&window, window.i18n(), &window.source_manager());
    ok = save(&help, out.filePath(prefix + QStringLiteral("help.png"))) && ok;
    help.close();

    SettingsDialog settings(&window, window.i18n(), window.source_manager(), desktop,
                            window.settings().values(), window.storage().db_path(),
                            shell.application().device_id(), &window.storage());
    // Only the first tab widget found is walked. Without one, no settings pictures are written.
    auto *tabs = settings.findChild<QTabWidget *>();
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // One file per tab, numbered from 1, in tab order.
        ok = save(&settings, out.filePath(prefix + QStringLiteral("settings-%1.png").arg(i + 1))) && ok;
    }
    settings.close();

    // The AI analysis over two records, on both of its tabs.
    std::vector<PromptRecord> chosen;
    // The first two shown rows are taken for the analysis.
    for (int row = 0; row < list->count() && chosen.size() < 2; ++row) {
        if (const PromptRecord *shown = list->record_at(row)) {
            chosen.push_back(*shown);
        }
    }
    LLMDialog analysis(&window, window.i18n(), chosen.front(), true, chosen, &window.storage(),
                       app::analysis_services());
    auto *ai_tabs = analysis.findChild<QTabWidget *>();
    for (int i = 0; ai_tabs != nullptr && i < ai_tabs->count(); ++i) {
        ai_tabs->setCurrentIndex(i);
        ok = save(&analysis, out.filePath(prefix + QStringLiteral("ai-%1.png").arg(i + 1))) && ok;
    }
    analysis.close();

    // The statistics of a year's library (added last: the pictures above show the small one).
    fill_history(window.storage(), clock);
    StatsView stats(window.i18n(), window.storage(), &window);
    // A fixed size keeps the statistics picture the same from run to run.
    stats.resize(1180, 860);
    stats.show_figures({}, clock.time.date());
    ok = save(&stats, out.filePath(prefix + QStringLiteral("stats.png"))) && ok;
    stats.close();
    // Exits with 0 only when every picture was saved.
    return ok ? 0 : 1;
}
