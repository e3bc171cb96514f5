#pragma once
// A list model over a vector of rows that tells its views what changed: a new
// list is compared with the shown one by each row's key, and the difference
// goes out as row removals, insertions and data changes, never as a reset. A
// view then keeps its scroll position, its hover and the widgets of rows that
// stayed, and repaints only what changed.
//
// Row needs `key()` (unique within a list, comparable) and operator==.
#include <QAbstractListModel>

#include <algorithm>
#include <map>
#include <vector>

namespace orvel::design {

template <typename Row>
class ListRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<Row>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    const Row* rowAt(int row) const { return row >= 0 && row < int(rows_.size()) ? &rows_[size_t(row)] : nullptr; }

    // Shows `next`: rows whose key is gone (or that moved) are removed, new
    // ones inserted, and kept rows with a new value reported changed.
    void update(std::vector<Row> next) {
        // A refresh that changed nothing, and a list filled or emptied whole,
        // need no comparison by key.
        if (next == rows_) return;
        if (rows_.empty() || next.empty()) {
            if (!rows_.empty()) {
                beginRemoveRows({}, 0, int(rows_.size()) - 1);
                rows_.clear();
                endRemoveRows();
            } else {
                beginInsertRows({}, 0, int(next.size()) - 1);
                rows_ = std::move(next);
                endInsertRows();
            }
            return;
        }
        using Key = decltype(std::declval<const Row&>().key());
        std::map<Key, int> nextAt;
        for (int j = 0; j < int(next.size()); ++j) nextAt.emplace(next[size_t(j)].key(), j);

        // Kept: the longest run of old rows whose new positions still rise.
        std::vector<int> target(rows_.size(), -1);
        for (size_t i = 0; i < rows_.size(); ++i)
            if (auto found = nextAt.find(rows_[i].key()); found != nextAt.end()) target[i] = found->second;
        const std::vector<bool> keep = longestRising(target);

        // Removals, back to front, a contiguous run at a time.
        for (int i = int(rows_.size()) - 1; i >= 0;) {
            if (keep[size_t(i)]) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !keep[size_t(first - 1)]) --first;
            beginRemoveRows({}, first, i);
            rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
            endRemoveRows();
            i = first - 1;
        }
        std::vector<bool> present(next.size(), false);
        for (size_t i = 0; i < target.size(); ++i)
            if (keep[i]) present[size_t(target[i])] = true;

        // Insertions, front to back: every row before j is in place when j is reached.
        for (int j = 0; j < int(next.size());) {
            if (present[size_t(j)]) {
                ++j;
                continue;
            }
            int last = j;
            while (last + 1 < int(next.size()) && !present[size_t(last + 1)]) ++last;
            beginInsertRows({}, j, last);
            rows_.insert(rows_.begin() + j, next.begin() + j, next.begin() + last + 1);
            endInsertRows();
            j = last + 1;
        }

        // Changes of kept rows, a contiguous run at a time.
        for (int j = 0; j < int(next.size());) {
            if (!present[size_t(j)] || rows_[size_t(j)] == next[size_t(j)]) {
                ++j;
                continue;
            }
            int last = j;
            QList<int> roles = changedRoles(rows_[size_t(j)], next[size_t(j)]);
            rows_[size_t(j)] = std::move(next[size_t(j)]);
            while (last + 1 < int(next.size()) && present[size_t(last + 1)] &&
                   !(rows_[size_t(last + 1)] == next[size_t(last + 1)])) {
                ++last;
                const QList<int> more = changedRoles(rows_[size_t(last)], next[size_t(last)]);
                roles = roles.isEmpty() || more.isEmpty() ? QList<int>() : roles + more;
                rows_[size_t(last)] = std::move(next[size_t(last)]);
            }
            emit dataChanged(index(j), index(last), roles);
            j = last + 1;
        }
    }

protected:
    // The roles a change from `before` to `after` touches; empty means any
    // (the row's height included).
    virtual QList<int> changedRoles(const Row&, const Row&) const { return {}; }

    // For a subclass that changes rows in place and reports them itself.
    std::vector<Row>& mutableRows() { return rows_; }

private:
    // Marks the entries (>= 0) that form a longest strictly rising sequence.
    static std::vector<bool> longestRising(const std::vector<int>& values) {
        std::vector<int> tails; // index into values of the smallest tail of each length
        std::vector<int> previous(values.size(), -1);
        for (int i = 0; i < int(values.size()); ++i) {
            if (values[size_t(i)] < 0) continue;
            const auto at = std::lower_bound(tails.begin(), tails.end(), values[size_t(i)],
                                             [&](int index, int value) { return values[size_t(index)] < value; });
            if (at != tails.begin()) previous[size_t(i)] = *(at - 1);
            if (at == tails.end())
                tails.push_back(i);
            else
                *at = i;
        }
        std::vector<bool> keep(values.size(), false);
        for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)]) keep[size_t(i)] = true;
        return keep;
    }

    std::vector<Row> rows_;
};

} // namespace orvel::design
