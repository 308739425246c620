// The library's reads that the list leans on: per-source counts kept between changes (and dropped by
// any change, here or through another connection), and records read alike whether or not the library
// has tags anywhere.

#include "core/library/database.h"
#include "manual_clock.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Stats = std::vector<std::pair<QString, qint64>>;

namespace {
// Serialises a record to its JSON text, so one QCOMPARE checks every field that two reads return.
QString json_of(const PromptRecord &record) {
    return QString::fromStdString(record.to_json().dump());
}
}  // namespace

// Each test function gets its own database file, named after the function, and a fresh store on a
// manual clock.
class TestLibraryReads : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<PromptStorage> store_;
    // Handed to store_, which takes the times of its saves from it instead of the system clock.
    ManualClock clock_;

    QString text(int n) const { return QStringLiteral("Prompt number %1, long enough to be kept.").arg(n); }

private Q_SLOTS:
    void init() {
        // Closes the previous test's store before the next one is opened on a new file.
        store_.reset();
        path_ = dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".db"));
        // A second later at every reading, from 09:00:01.
        clock_.set(QDateTime(QDate(2025, 3, 7), QTime(9, 0, 1)));
        // Each reading moves the clock one second on, so each save gets a later time than the one
        // before it.
        clock_.step_ms = 1000;
        store_ = std::make_unique<PromptStorage>(path_, clock_);
    }
    void cleanup() { store_.reset(); }

    void sourceCountsFollowEveryChange() {
        store_->save_prompt(text(1), QStringLiteral("Kimi"));
        QCOMPARE(store_->source_stats(), (Stats{{QStringLiteral("Kimi"), 1}}));

        const qint64 id = store_->save_prompt(text(2), QStringLiteral("Cursor"));
        store_->save_prompt(text(3), QStringLiteral("Cursor"));
        // Where counts differ they are expected largest first; the saves must replace whatever
        // counts the first read kept.
        QCOMPARE(store_->source_stats(), (Stats{{QStringLiteral("Cursor"), 2}, {QStringLiteral("Kimi"), 1}}));

        store_->delete_prompt(id);
        QCOMPARE(store_->source_stats(), (Stats{{QStringLiteral("Cursor"), 1}, {QStringLiteral("Kimi"), 1}}));

        // Another connection (another process, a sync of the file) changes the library.
        {
            // Opened without the manual clock and closed at the end of the block, before store_
            // reads the counts again.
            PromptStorage other(path_);
            other.save_prompt(text(4), QStringLiteral("Kimi"));
        }
        QCOMPARE(store_->source_stats(), (Stats{{QStringLiteral("Kimi"), 2}, {QStringLiteral("Cursor"), 1}}));

        store_->clear_all();
        // An empty library yields no entries at all, not sources with a count of zero.
        QCOMPARE(store_->source_stats(), Stats{});
    }

    void recordsReadAlikeWithAndWithoutTags() {
        const qint64 plain = store_->save_prompt(text(1), QStringLiteral("Kimi"));
        const qint64 tagged = store_->save_prompt(text(2), QStringLiteral("Kimi"));
        const auto untagged_read = store_->search_prompts();
        QCOMPARE(untagged_read.size(), size_t(2));
        for (const PromptRecord &record : untagged_read) {
            QVERIFY(record.tags.isEmpty());
            // An untagged record has a null tag_list, not an empty string.
            QVERIFY(record.tag_list.isNull());
            // The list read and the single-record read must give the same JSON for the same id.
            QCOMPARE(json_of(record), json_of(*store_->prompt_by_id(record.id)));
        }

        // A tag holding a comma and a non-ASCII tag must come back as the same two tags, in the
        // same order, not split on the comma.
        store_->update_tags(tagged, {QStringLiteral("a,b"), QStringLiteral("写作")});
        const auto read = store_->search_prompts();
        QCOMPARE(read.size(), size_t(2));
        for (const PromptRecord &record : read) {
            QCOMPARE(json_of(record), json_of(*store_->prompt_by_id(record.id)));
            if (record.id == tagged) {
                QCOMPARE(record.tags, (QStringList{QStringLiteral("a,b"), QStringLiteral("写作")}));
            } else {
                QCOMPARE(record.id, plain);
                QVERIFY(record.tags.isEmpty());
            }
        }
    }

    // Texts shared between rows and columns (source names, equal times) read as the stored values.
    void sharedTextsKeepTheirValues() {
        store_->save_prompt(text(1), QStringLiteral("Kimi"), QStringLiteral("Title A"));
        store_->save_prompt(text(2), QStringLiteral("Kimi"), std::nullopt);
        store_->save_prompt(text(3), QStringLiteral("Cursor"), QStringLiteral(""));
        // Only the first record's updated_at moves, far past the other records' times.
        store_->connection().exec("UPDATE prompts SET updated_at = '2030-01-01 00:00:00.000' WHERE id = 1");
        const auto read = store_->search_prompts();
        QCOMPARE(read.size(), size_t(3));
        // Rows come back in reverse order of saving, so the changed updated_at does not bring the
        // first record to the front.
        QCOMPARE(read[0].source_app, QStringLiteral("Cursor"));
        // An empty title stays empty, distinct from a missing one.
        QVERIFY(!read[0].window_title.isNull() && read[0].window_title.isEmpty());
        QVERIFY(read[1].window_title.isNull());
        // A record never updated reads with updated_at equal to created_at.
        QCOMPARE(read[1].updated_at, read[1].created_at);
        QCOMPARE(read[2].window_title, QStringLiteral("Title A"));
        QCOMPARE(read[2].updated_at, QStringLiteral("2030-01-01 00:00:00.000"));
        QVERIFY(read[2].updated_at != read[2].created_at);
    }
};

// Runs the test slots without a GUI application.
QTEST_GUILESS_MAIN(TestLibraryReads)
#include "test_library_reads.moc"
