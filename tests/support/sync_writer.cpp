// Runs merge passes for one device in a loop, each exporting a new generation of large records, and
// prints every generation whose pass reported success. The crash test kills it at random moments.
//
//   sync_writer <sync dir> <device id> <records per generation> <first generation>
#include "core/sync/sync.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>

namespace {

// Generation g holds `base + g % 7` records, each naming g and the count in its text (the fields a record
// has, as a peer keeps only those), so a reader can tell a whole generation from a mixture or a cut.
class GenerationStore : public SyncRecordStore {
public:
    explicit GenerationStore(int base) : base_(base) {}
    int generation = 0;

    SyncRecords all_records_for_sync() override {
        SyncRecords out;
        const int count = base_ + generation % 7;
        const std::string padding(180, 'x');
        for (int i = 0; i < count; ++i) {
            SyncRecord r = SyncRecord::object();
            r["uuid"] = "g" + std::to_string(i);
            r["content"] = "generation " + std::to_string(generation) + " of " + std::to_string(count) +
                           " record " + std::to_string(i) + " 笔巢 " + padding;
            r["updated_at"] = "2025-01-01 00:00:00.000";
            out.push_back(std::move(r));
        }
        return out;
    }
    MergeOutcome upsert_sync_record(const SyncRecord &) override { return MergeOutcome::Kept; }

private:
    int base_;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(
            stderr,
            "usage: sync_writer <sync dir> <device id> <records per generation> <first generation>\n");
        return 2;
    }
    GenerationStore store(args[3].toInt());
    CloudFolderSync sync(store, args[2], args[1]);
    for (store.generation = args[4].toInt();; ++store.generation) {
        if (!sync.sync().ok) {
            return 1;
        }
        std::printf("%d\n", store.generation);
        std::fflush(stdout);
    }
}
