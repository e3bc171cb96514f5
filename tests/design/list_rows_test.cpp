/*
 * Checks that a list model gets from one set of rows to the next through row signals a view can
 * follow, without a model reset. A Mirror applies those signals to its own copy, so one that is
 * missing, out of order or wrong in its range leaves the copy different from the list given to
 * update. The mirror must start out equal to the model, either both empty or filled by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "design/list_rows.h"

namespace orvel::design {
namespace {

// key() tells which row is meant, and == whether its content changed.
struct Row {
    std::string id;
    int value = 0;
    std::string key() const { return id; }
    bool operator==(const Row&) const = default;
};

// Follows a model through its row signals alone, as a view does, and counts them.
struct Mirror {
    std::vector<Row> rows;
    int removals = 0, insertions = 0, changes = 0, resets = 0;

    explicit Mirror(ListRows<Row>& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            // The last row is inclusive while erase wants one past the end: abcdef to aef removes
            // rows 1 to 3, so it erases [1, 4).
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            ++removals;
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this, &model](const QModelIndex&, int first, int last) {
                             // Reads the model while the signal runs, so the model must already
                             // hold the new rows. Going upwards puts each one at its own index.
                             for (int i = first; i <= last; ++i) rows.insert(rows.begin() + i, *model.rowAt(i));
                             ++insertions;
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this, &model](const QModelIndex& from, const QModelIndex& to) {
                             for (int i = from.row(); i <= to.row(); ++i) rows[size_t(i)] = *model.rowAt(i);
                             ++changes;
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
};

class Model : public ListRows<Row> {
public:
    QVariant data(const QModelIndex&, int) const override { return {}; }
};

std::vector<Row> rows(const std::string& ids, int value = 0) {
    std::vector<Row> list;
    for (char c : ids) list.push_back({std::string(1, c), value});
    return list;
}

TEST(ListRows, ReportsEachChangeAsRowSignalsAViewCanFollow) {
    struct Case {
        const char* name;
        std::vector<Row> before, after;
        int removals, insertions, changes;
    };
    auto changed = rows("abcd");
    changed[1].value = 7;
    changed[2].value = 7;
    // The counts are of signals, not rows. The filter drops a, c and e, which do not touch, hence
    // three removals; reversing can keep one end row and replace the other three as a single run.
    const Case cases[] = {
        {"from nothing", {}, rows("abc"), 0, 1, 0},
        {"to nothing", rows("abc"), {}, 1, 0, 0},
        {"a folded section", rows("abcdef"), rows("aef"), 1, 0, 0},
        {"a filter", rows("abcdef"), rows("bdf"), 3, 0, 0},
        {"an opened row", rows("abc"), rows("abxc"), 0, 1, 0},
        {"two values in a run", rows("abcd"), changed, 0, 0, 1},
        {"a row moved up", rows("abcd"), rows("dabc"), 1, 1, 0},
        {"reversed", rows("abcd"), rows("dcba"), 1, 1, 0},
        {"nothing changed", rows("abc"), rows("abc"), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        model.update(c.before);
        // Attached after the first update, so that filling the model is not counted.
        Mirror mirror(model);
        mirror.rows = c.before;
        model.update(c.after);
        EXPECT_EQ(mirror.rows, c.after);
        EXPECT_EQ(model.rows(), c.after);
        EXPECT_EQ(mirror.removals, c.removals);
        EXPECT_EQ(mirror.insertions, c.insertions);
        EXPECT_EQ(mirror.changes, c.changes);
        EXPECT_EQ(mirror.resets, 0);
    }
}

TEST(ListRows, AnyOrderOfKeysArrivesIntact) {
    std::mt19937 random(42);
    Model model;
    Mirror mirror(model);
    std::vector<std::string> pool;
    for (int i = 0; i < 30; ++i) pool.push_back("k" + std::to_string(i));
    for (int round = 0; round < 300; ++round) {
        std::shuffle(pool.begin(), pool.end(), random);
        // The first 0 to 30 keys of a shuffled pool hold no duplicates. Values from 0 to 2 let a
        // surviving key change in some rounds and stay equal in others.
        const size_t count = std::uniform_int_distribution<size_t>(0, pool.size())(random);
        std::vector<Row> next;
        for (size_t i = 0; i < count; ++i) next.push_back({pool[i], std::uniform_int_distribution<int>(0, 2)(random)});
        model.update(next);
        ASSERT_EQ(mirror.rows, next) << "round " << round;
    }
    EXPECT_EQ(mirror.resets, 0);
}

} // namespace
} // namespace orvel::design
